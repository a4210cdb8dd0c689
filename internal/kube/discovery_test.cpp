/*
 * Checks the resource-table parser on well-formed and malformed text. It also checks the argument
 * lists and answer handling of Served, NamespaceExists and CreateNamespace against a fake runner
 * that never starts kubectl.
 */
#include "internal/kube/discovery.hpp"

#include <gtest/gtest.h>

namespace quarvel::kube {
namespace {

using Args = std::vector<std::string>;

// Answers every capture with a chosen output and exit status; records the
// arguments.
class Answering final : public process::Runner {
 public:
  // The test relies on the base RunUntil and OutputUntil reaching these overrides, since it reads
  // calls after Served, NamespaceExists and CreateNamespace.
  Status Run(const std::string& program, const Args& args,
             std::optional<std::string_view> in) const override {
    calls.push_back(args);
    (void)program;
    // A run without input records an empty string.
    input = in ? std::string(*in) : "";
    return Ok();
  }
  Result<process::Captured> Output(const std::string&, const Args& args,
                                   std::optional<std::string_view>) const override {
    calls.push_back(args);
    return answer;
  }
  // These members are mutable because Run and Output are const overrides.
  mutable std::vector<Args> calls;
  mutable std::string input;
  process::Captured answer;
};

TEST(DiscoveryTest, ReadsTheResourceTable) {
  auto served = ParseAPIResources(
      "bindings                                         v1                  true         Binding\n"
      "componentstatuses                 cs             v1                  false        "
      "ComponentStatus\n"
      "deployments                       deploy         apps/v1             true         "
      "Deployment\n"
      "horizontalpodautoscalers          hpa            autoscaling/v2      true         "
      "HorizontalPodAutoscaler\n");
  ASSERT_TRUE(served) << served.error().what();
  EXPECT_TRUE(served->Serves("apps/v1", "Deployment"));
  EXPECT_TRUE(served->Serves("v1", "ComponentStatus"));
  EXPECT_TRUE(served->Serves("autoscaling/v2", "HorizontalPodAutoscaler"));
  EXPECT_FALSE(served->Serves("autoscaling/v1", "HorizontalPodAutoscaler"));
  EXPECT_FALSE(served->Serves("route.openshift.io/v1", "Route"));

  // Each text breaks a different rule: no rows (the first two), three fields, the header line
  // (NAMESPACED is neither true nor false), a bad namespaced value, and a single JSON field.
  for (const char* text :
       {"", "\n", "kubectl api-resources ran\n", "NAME SHORTNAMES APIVERSION NAMESPACED KIND\n",
        "deployments deploy apps/v1 maybe Deployment\n", "{\"kind\":\"APIResourceList\"}\n"}) {
    EXPECT_FALSE(ParseAPIResources(text)) << text;
  }
}

TEST(DiscoveryTest, ArgumentListsAndAnswers) {
  Answering runner;
  Client client{"my ctx", "shop", std::nullopt};
  runner.answer = {0, "deployments deploy apps/v1 true Deployment\n"};
  auto served = Served(client, runner);
  ASSERT_TRUE(served);
  EXPECT_EQ(runner.calls.back(), (Args{"api-resources", "--no-headers", "--request-timeout=10s",
                                       "--context", "my ctx"}));
  // Valid output with exit status 1 still fails, because the exit status is checked before the
  // text is parsed.
  runner.answer = {1, "deployments deploy apps/v1 true Deployment\n"};
  served = Served(client, runner);
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().what(), "exit status 1");

  struct Case {
    process::Captured answer;
    std::optional<bool> exists;  // nothing: cannot tell
  };
  // A failed exit and unexpected text both yield an error, shown as nullopt; empty output means
  // the namespace is absent.
  const Case cases[] = {{{0, "namespace/shop\n"}, true},
                        {{0, ""}, false},
                        {{1, ""}, std::nullopt},
                        {{0, "kubectl get ran\n"}, std::nullopt}};
  for (const Case& c : cases) {
    runner.answer = c.answer;
    // An empty context adds no --context, as the expected list shows.
    auto exists = NamespaceExists(Client{"", "shop", std::nullopt}, runner);
    EXPECT_EQ(exists ? std::optional<bool>(*exists) : std::nullopt, c.exists) << c.answer.out;
    EXPECT_EQ(runner.calls.back(), (Args{"get", "namespace", "shop", "-o", "name",
                                         "--ignore-not-found", "--request-timeout=10s"}));
  }
  // CreateNamespace goes through Run, whose fake succeeds and keeps the piped manifest in input.
  ASSERT_TRUE(CreateNamespace(client, runner));
  EXPECT_EQ(runner.calls.back(), (Args{"create", "-f", "-", "--context", "my ctx"}));
  EXPECT_EQ(runner.input,
            "{\"apiVersion\":\"v1\",\"kind\":\"Namespace\",\"metadata\":{\"name\":"
            "\"shop\"}}\n");
  // A quote in the name is escaped so the JSON stays one string.
  EXPECT_EQ(NamespaceManifest("a\"b"),
            "{\"apiVersion\":\"v1\",\"kind\":\"Namespace\",\"metadata\":{\"name\":\"a\\\"b\"}}\n");
}

}  // namespace
}  // namespace quarvel::kube
