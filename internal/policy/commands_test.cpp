#include "internal/policy/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/policy/opa.hpp"
#include "internal/testutil/tempdir.hpp"

namespace quarvel::policy {
namespace {

TEST(FillNamespaceTest, FillsEveryPlaceholderAndKeepsTheRest) {
  auto bundle = GeneratePolicyBundle(*GenerateCompliancePolicy("SOX"));
  ASSERT_TRUE(bundle);
  auto filled = FillNamespace(*bundle, "shop");
  ASSERT_TRUE(filled) << filled.error().what();
  std::string expected = *bundle;
  expected.replace(expected.find("{{.Namespace}}"), 14, "shop");
  EXPECT_EQ(*filled, expected);

  // Blanks, brackets and a text without a final line break stay as they are.
  auto twice = FillNamespace("a: [\"{{.Namespace}}\"]\n  b: {{.Namespace}}  ", "team-a");
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, "a: [\"team-a\"]\n  b: team-a  ");
}

TEST(FillNamespaceTest, OtherPlaceholdersAreRefusedNotSentHalfFilled) {
  EXPECT_FALSE(FillNamespace("ns: {{.Namespace}}\nname: {{.Name}}\n", "shop"));
  EXPECT_FALSE(FillNamespace("ns: {{.Namespace}}\nx: {{ broken\n", "shop"));
}

// Records what kubectl would be asked.
class RecordingRunner final : public process::Runner {
 public:
  Status Run(const std::string& name, const std::vector<std::string>& arguments,
             std::optional<std::string_view> stdin_text) const override {
    program = name;
    args = arguments;
    input = stdin_text ? std::string(*stdin_text) : "";
    return Ok();
  }
  mutable std::string program;
  mutable std::vector<std::string> args;
  mutable std::string input;
};

TEST(RunApplyTest, SendsTheBundleFilledWithTheProjectsNamespace) {
  testutil::TempDir dir;
  std::ofstream(dir.Path("bundle.yaml")) << "metadata:\n  namespace: {{.Namespace}}\n";
  std::ofstream(dir.Path("project-ci.yaml")) << "app:\n  name: shop\n  namespace: shop-dev\n";
  RecordingRunner runner;
  std::ostringstream out;
  Status st = RunApply(
      out,
      ApplyRequest{dir.Path("bundle.yaml"), false, "dev-cluster", "", dir.Path("project-ci.yaml")},
      runner);
  ASSERT_TRUE(st) << st.error().what();
  EXPECT_EQ(runner.program, "kubectl");
  EXPECT_EQ(runner.args,
            (std::vector<std::string>{"apply", "-f", "-", "--context", "dev-cluster"}));
  EXPECT_EQ(runner.input, "metadata:\n  namespace: shop-dev\n");
  EXPECT_EQ(out.str(), "🛡️ Applying policy from " + dir.Path("bundle.yaml") +
                           " in namespace shop-dev\n✅ Policy applied from " +
                           dir.Path("bundle.yaml") + "\n");
}

TEST(RunApplyTest, ANamespaceThatIsNoLabelStartsNothing) {
  testutil::TempDir dir;
  std::ofstream(dir.Path("bundle.yaml")) << "namespace: {{.Namespace}}\n";
  for (const char* ns : {"Shop", "-shop", "shop_1", "a{{b}}"}) {
    RecordingRunner runner;
    std::ostringstream out;
    Status st = RunApply(out, ApplyRequest{dir.Path("bundle.yaml"), false, "", ns, ""}, runner);
    ASSERT_FALSE(st) << ns;
    EXPECT_EQ(st.error().what().rfind(std::string("invalid namespace \"") + ns, 0), 0U);
    EXPECT_TRUE(runner.program.empty()) << ns;
    EXPECT_EQ(out.str(), "") << ns;
  }
}

}  // namespace
}  // namespace quarvel::policy
