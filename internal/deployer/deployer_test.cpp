#include "internal/deployer/deployer.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::deployer {
namespace {

using namespace std::chrono_literals;

// Records the deadline of every kubectl call instead of running it.
class DeadlineRunner final : public process::Runner {
 public:
  Status Run(const std::string&, const std::vector<std::string>&,
             std::optional<std::string_view>) const override {
    return Ok();
  }
  Status RunUntil(const std::string&, const std::vector<std::string>&,
                  std::optional<std::string_view>,
                  const std::optional<process::Deadline>& deadline) const override {
    spans.push_back(deadline ? deadline->span : duration::Duration(-1));
    return Ok();
  }
  mutable std::vector<duration::Duration> spans;
};

TEST(DeployTest, ApplyAndWaitShareOneDeadline) {
  testutil::TempDir dir("deployer");
  const std::string path = dir.Path("project-ci.yaml");
  std::ofstream(path)
      << "app:\n  name: shop\n  namespace: shop\ncontainer:\n  image: shop\n  port: 8080\n"
         "deployment:\n  enabled: true\n"
         "  livenessProbe:\n    path: /health\n  readinessProbe:\n    path: /ready\n";
  struct Case {
    duration::Duration timeout, deadline, want;
  } cases[] = {
      {5min, 0s, 6min},  // the rollout timeout plus the margin
      {90s, 0s, 150s},
      {0s, 0s, -1ns},    // a timeout of 0 is kubectl's "no limit": no deadline either
      {0s, 20s, 20s},    // unless one is given
      {5min, 10s, 10s},  // a deadline given applies as it is
  };
  for (const Case& c : cases) {
    DeployOptions options;
    options.Environment = "test";
    options.Force = true;
    options.Wait = true;
    options.Timeout = c.timeout;
    options.Deadline = c.deadline;
    DeadlineRunner runner;
    std::ostringstream out, err;
    Status st = Deploy(path, options, Streams{out, err}, runner);
    ASSERT_TRUE(st) << st.error().what();
    EXPECT_EQ(runner.spans, (std::vector<duration::Duration>{c.want, c.want}));
  }
}

TEST(BindTest, TheChosenEnvironmentsBindingSetsTheTarget) {
  struct Case {
    std::string environment, context;
    types::EnvironmentBinding dev;
    Target want;  // Context, Namespace, Bound
    std::string error;
  } cases[] = {
      {"dev", "", {"dev-cluster", "shop-dev"}, {"dev-cluster", "shop-dev", true}, ""},
      {"dev", "dev-cluster", {"dev-cluster", ""}, {"dev-cluster", "shop", true}, ""},
      {"dev", "mine", {"", "shop-dev"}, {"mine", "shop-dev", true}, ""},
      {"dev",
       "prod-cluster",
       {"dev-cluster", "shop-dev"},
       {},
       "environment dev is bound to "
       "context dev-cluster, not "
       "prod-cluster"},
      {"dev", "mine", {"", ""}, {"mine", "shop", false}, ""},  // an empty binding binds nothing
      {"qa", "", {"dev-cluster", "shop-dev"}, {"", "shop", false}, ""},
      {"Dev", "", {"dev-cluster", "shop-dev"}, {"", "shop", false}, ""},  // names match exactly
  };
  for (const Case& c : cases) {
    types::ProjectConfig config;
    config.App.Namespace = "shop";
    config.Environments.Dev = c.dev;
    auto got = Bind(config, c.environment, c.context);
    std::string label = c.environment + " " + c.context;
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().what(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << label << ": " << got.error().what();
    EXPECT_EQ(got->Context, c.want.Context) << label;
    EXPECT_EQ(got->Namespace, c.want.Namespace) << label;
    EXPECT_EQ(got->Bound, c.want.Bound) << label;
    EXPECT_EQ(config.App.Namespace, c.want.Namespace) << label << ": the manifests' namespace";
  }
  EXPECT_EQ(TargetLine({"dev-cluster", "shop-dev", true}),
            "🎯 Target: context dev-cluster, namespace shop-dev\n");
  EXPECT_EQ(TargetLine({"", "", true}),
            "🎯 Target: kubectl's current context, kubectl's current namespace\n");
}

}  // namespace
}  // namespace quarvel::deployer
