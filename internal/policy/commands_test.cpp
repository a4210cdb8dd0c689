/*
 * Tests RunApply through a runner that only records the program, arguments and stdin it is given,
 * so the assertions see exactly what kubectl would receive. The first test fills the placeholders
 * from a project file and sends the result. The second checks that an invalid namespace or name
 * fails before anything runs or prints.
 */
#include "internal/policy/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::policy {
namespace {

// Records what kubectl would be asked.
class RecordingRunner final : public process::Runner {
 public:
  // Records its inputs instead of starting a process and always returns Ok, so RunApply carries on
  // as if kubectl had succeeded. The members are mutable because Run is const.
  Status Run(const std::string& name, const std::vector<std::string>& arguments,
             std::optional<std::string_view> stdin_text) const override {
    program = name;
    args = arguments;
    // Absent stdin is stored as "", the same as empty stdin.
    input = stdin_text ? std::string(*stdin_text) : "";
    return Ok();
  }
  mutable std::string program;
  mutable std::vector<std::string> args;
  mutable std::string input;
};

// The request sets no namespace and no target, so the namespace and name come from the project
// file's app section. The expected input shows "title" turning "my-shop" into "My-Shop", and the
// rego package line using "my_shop".
TEST(RunApplyTest, FillsThePlaceholdersFromTheProjectAndSendsTheResult) {
  testutil::TempDir dir;
  std::ofstream(dir.Path("bundle.yaml"))
      << "metadata:\n  name: {{.Name}}\n  namespace: {{.Namespace}}\nkind: {{.Name | title}}\n"
         "rego: package {{.Name}}\naction: {{.Enforcement}}\n";
  std::ofstream(dir.Path("project-ci.yaml")) << "app:\n  name: my-shop\n  namespace: shop-dev\n";
  RecordingRunner runner;
  std::ostringstream out;
  ApplyRequest request;
  request.file = dir.Path("bundle.yaml");
  request.context = "dev-cluster";
  request.enforcement = "deny";
  request.configPath = dir.Path("project-ci.yaml");
  Status st = RunApply(out, request, runner);
  ASSERT_TRUE(st) << st.error().what();
  EXPECT_EQ(runner.program, "kubectl");
  // "-f -" makes kubectl read the bundle from stdin, which is what `input` captures.
  EXPECT_EQ(runner.args,
            (std::vector<std::string>{"apply", "-f", "-", "--context", "dev-cluster"}));
  EXPECT_EQ(runner.input,
            "metadata:\n  name: my-shop\n  namespace: shop-dev\nkind: My-Shop\n"
            "rego: package my_shop\naction: deny\n");
  EXPECT_EQ(out.str(), "🛡️ Applying policy from " + request.file +
                           " in namespace shop-dev\n✅ Policy applied from " + request.file + "\n");
}

TEST(RunApplyTest, ANameOrNamespaceThatIsNoLabelStartsNothing) {
  testutil::TempDir dir;
  std::ofstream(dir.Path("bundle.yaml")) << "namespace: {{.Namespace}}\nname: {{.Name}}\n";
  struct Case {
    std::string ns;
    std::string name;
    std::string error;
  };
  // Each case breaks a DNS-1123 label in a different way: uppercase, an underscore, a leading
  // hyphen, and template braces.
  const std::vector<Case> cases = {
      {"Shop", "shop", "invalid namespace \"Shop\""},
      {"shop_1", "shop", "invalid namespace \"shop_1\""},
      {"shop", "-shop", "invalid name \"-shop\""},
      {"shop", "a{{b}}", "invalid name \"a{{b}}\""},
  };
  for (const Case& c : cases) {
    RecordingRunner runner;
    std::ostringstream out;
    ApplyRequest request;
    request.file = dir.Path("bundle.yaml");
    request.ns = c.ns;
    request.name = c.name;
    // The config path names a file that does not exist, so no project values take part.
    request.configPath = dir.Path("none.yaml");
    Status st = RunApply(out, request, runner);
    ASSERT_FALSE(st) << c.error;
    // Only the start of the message is compared, so the error may add more after it.
    EXPECT_EQ(st.error().what().substr(0, c.error.size()), c.error);
    // An empty program means Run was never called.
    EXPECT_TRUE(runner.program.empty()) << c.error;
    EXPECT_EQ(out.str(), "") << c.error;
  }
}

}  // namespace
}  // namespace quarvel::policy
