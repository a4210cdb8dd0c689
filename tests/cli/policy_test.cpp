// End-to-end runs of "quarvel policy ...".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

using Args = std::vector<std::string>;

// The entry point's own report is the last line of standard error.
std::string lastErrorLine(const RunResult& r) {
  // Drops one trailing newline, then returns everything after the last newline that is followed by
  // "Error: ", or the whole stream when there is none. For a warning line followed by "Error: x"
  // and a newline, the result is "Error: x". A message that itself spans lines, like the YAML
  // unmarshal error below, comes back with all its lines.
  std::string err = r.err;
  if (!err.empty() && err.back() == '\n') err.pop_back();
  std::size_t pos = err.rfind("\nError: ");
  return pos == std::string::npos ? err : err.substr(pos + 1);
}

// This is the shared head of every compliance bundle: a ConfigMap whose namespace is left as the
// {{.Namespace}} placeholder that policy apply fills.
constexpr std::string_view kBundleHeader =
    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: policy-bundle\n"
    "  namespace: {{.Namespace}}\ndata:";

// Builds one data entry of a bundle, a PolicyRule with deny enforcement aimed at `target`. The two
// spaces after the type are part of the expected output and must be kept.
std::string bundleBlock(const std::string& name, const std::string& type,
                        const std::string& target) {
  return "\n  " + name + ".yaml: |\n    # Policy: " + name + "\n    # Type: " + type +
         "  \n    # Enforcement: deny\n    apiVersion: policy/v1\n    kind: PolicyRule\n"
         "    metadata:\n      name: " +
         name + "\n    spec:\n      enforcement: deny\n      targets: [" + target + "]";
}

// SOX yields two entries and PCI one. Neither string ends in a newline; the stdout expectations
// add one, and written files have none.
const std::string kSoxBundle =
    std::string(kBundleHeader) +
    bundleBlock("sox-audit-logging", "compliance", "apps/v1/Deployment") +
    bundleBlock("sox-change-control", "compliance", "apps/v1/Deployment");
const std::string kPciBundle =
    std::string(kBundleHeader) + bundleBlock("pci-encryption", "security", "v1/Secret");

TEST(PolicyCommandTest, GroupWithoutSubcommandShowsItsHelp) {
  Sandbox box;
  // The bare group prints its help on standard output and exits 0 rather than failing for want of
  // a subcommand.
  RunResult r = box.Run({"policy"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(
      r.out.find("🛡️ Manage policy as code and compliance rules\n\n"
                 "This command helps you create, validate, and manage Open Policy Agent "
                 "(OPA)\nand Gatekeeper policies for security, compliance, and governance.\n\n"
                 "Examples:\n  quarvel policy validate --compliance sox\n"
                 "  quarvel policy generate --type security\n"
                 "  quarvel policy apply --file policy-bundle.yaml"),
      std::string::npos)
      << r.out;
  // Each subcommand name must appear somewhere in the help; the search does not check that it sits
  // in the command list.
  for (const char* sub : {"validate", "generate", "apply", "list"}) {
    EXPECT_NE(r.out.find(sub), std::string::npos) << sub;
  }
}

TEST(PolicyValidateTest, ComplianceRoadReportsEveryPolicy) {
  Sandbox box;
  // --file is ignored on the compliance road: the missing file is never read.
  RunResult r = box.Run({"policy", "validate", "--compliance", "SOX", "--file", "missing.yaml"});
  // The command exits 0 and reports each of SOX's 2 policies by name, all on standard output.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "✅ Validating against SOX compliance standard\n"
            "📋 Found 2 policies to validate\n"
            "✅ Policy sox-audit-logging validated successfully\n"
            "✅ Policy sox-change-control validated successfully\n"
            "🎉 All SOX compliance policies validated successfully\n");
}

TEST(PolicyValidateTest, FileRoadDecodesAndChecksThePolicy) {
  Sandbox box;
  box.WriteFile("policy.yaml",
                "name: no-root\ntype: compliance\nenforcement: warn\nowner: team-a\n"
                "targets: [apps/v1/Deployment]\nparameters:\n  strict: true\n  level: high\n");
  // --type must equal the file's type. Of the decoded fields, only name, type and enforcement
  // appear in the report.
  RunResult r = box.Run({"policy", "validate", "--file", "policy.yaml", "--type", "compliance"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "✅ Policy file policy.yaml validated successfully\n"
            "📋 Policy: no-root (type: compliance, enforcement: warn)\n");
}

TEST(PolicyValidateTest, FailuresAreReportedWithTheirCause) {
  Sandbox box;
  box.WriteFile("empty.yaml", "");
  box.WriteFile("compliance.yaml", "name: p\ntype: compliance\nenforcement: deny\n");
  box.WriteFile("blocking.yaml", "name: p\ntype: security\nenforcement: block\n");
  box.WriteFile("params.yaml", "name: p\nparameters: [a, b]\n");
  struct Case {
    Args args;
    std::string error;
  };
  // Each failure exits 1 with nothing on standard output. The first two show that --type alone
  // chooses no road. An empty file fails on the missing name, enforcement must be a known action,
  // and parameters given as a list fail the decoding with the YAML library's two-line message.
  const Case cases[] = {
      {{}, "either --compliance or --file must be specified"},
      {{"--type", "security"}, "either --compliance or --file must be specified"},
      {{"--compliance", "hipaa"},
       "failed to generate compliance policy: unsupported compliance standard: hipaa (known: SOX, "
       "PCI, GDPR)"},
      {{"--file", "missing.yaml"},
       "failed to read policy file: open missing.yaml: no such file or directory"},
      {{"--file", "empty.yaml"}, "policy validation failed: policy name is required"},
      {{"--file", "compliance.yaml", "--type", "security"},
       "policy type mismatch: expected security, got compliance"},
      {{"--file", "blocking.yaml"}, "policy validation failed: invalid enforcement action: block"},
      {{"--file", "params.yaml"},
       "failed to parse policy file: yaml: unmarshal errors:\n"
       "  line 2: cannot unmarshal !!seq into map[string]interface {}"},
  };
  for (const Case& c : cases) {
    Args args = {"policy", "validate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = box.Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    EXPECT_EQ(lastErrorLine(r), "Error: " + c.error);
  }
}

constexpr std::string_view kSecurityConstraint =
    "apiVersion: constraints.gatekeeper.sh/v1beta1\nkind: SecurityConstraint\nmetadata:\n"
    "  name: {{.Name}}-security\nspec:\n  enforcementAction: {{.Enforcement}}\n  match:\n"
    "    kinds:\n      - apiGroups: [\"apps\"]\n        kinds: [\"Deployment\"]\n"
    "  parameters:\n    requireNonRoot: true\n    requireReadOnlyRootFilesystem: true\n"
    "    allowedCapabilities: []\n    requiredDropCapabilities: [\"ALL\"]";

constexpr std::string_view kConstraintTemplate =
    "apiVersion: templates.gatekeeper.sh/v1beta1\nkind: ConstraintTemplate\nmetadata:\n"
    "  name: {{.Name}}\nspec:\n  crd:\n    spec:\n      names:\n"
    "        kind: {{.Name | title}}\n      validation:\n        openAPIV3Schema:\n"
    "          type: object\n          properties:\n            enforcementAction:\n"
    "              type: string\n              enum: [\"warn\", \"deny\"]\n"
    "            parameters:\n              type: object\n  targets:\n"
    "    - target: admission.k8s.gatekeeper.sh\n      rego: |\n        package {{.Name}}\n"
    "        \n        violation[{\"msg\": msg}] {\n"
    "          input.review.kind.kind == \"Pod\"\n"
    "          not input.review.object.spec.securityContext.runAsNonRoot\n"
    "          msg := \"Containers must run as non-root user\"\n        }";

TEST(PolicyGenerateTest, DocumentsOnStandardOutput) {
  // Pins the lengths of the two literals, so an accidental edit to either fails here first with a
  // plain size mismatch.
  ASSERT_EQ(kSecurityConstraint.size(), 374u);
  ASSERT_EQ(kConstraintTemplate.size(), 710u);
  const std::string security(kSecurityConstraint), tmpl(kConstraintTemplate);
  struct Case {
    Args args;
    std::string out;
  };
  // The document says the enforcement it was generated with.
  auto withAction = [&](const std::string& action) {
    std::string text = security;
    // Replaces the one {{.Enforcement}} placeholder, 16 characters long, with the action.
    // {{.Name}} stays in the expected text because generate leaves it unfilled.
    text.replace(text.find("{{.Enforcement}}"), 16, action);
    return text;
  };
  // Without --enforcement, the security document says warn. Any other type, even an unknown one
  // like "my own", gets the generic template under a different heading. The standard is echoed in
  // the heading exactly as spelled on the command line.
  const Case cases[] = {
      {{"--type", "security"},
       "🛡️ Generated security policy with warn enforcement\n" + withAction("warn") + "\n"},
      {{"--type", "security", "--enforcement", "deny"},
       "🛡️ Generated security policy with deny enforcement\n" + withAction("deny") + "\n"},
      {{"--type", "resource"}, "📝 Generated resource policy template\n" + tmpl + "\n"},
      {{"--type", "my own", "--enforcement", "deny"},
       "📝 Generated my own policy template\n" + tmpl + "\n"},
      // The compliance road wins over --type.
      {{"--type", "security", "--compliance", "SOX"},
       "📦 Generated SOX compliance policy bundle\n" + kSoxBundle + "\n"},
      {{"--compliance", "PCI"}, "📦 Generated PCI compliance policy bundle\n" + kPciBundle + "\n"},
      // Standards in any case; --enforcement, when given, is what the bundle says.
      {{"--compliance", "sox"}, "📦 Generated sox compliance policy bundle\n" + kSoxBundle + "\n"},
      {{"--compliance", "pci", "--enforcement", "warn"},
       "📦 Generated pci compliance policy bundle\n" + std::string(kBundleHeader) +
           "\n  pci-encryption.yaml: |\n    # Policy: pci-encryption\n    # Type: security  \n"
           "    # Enforcement: warn\n    apiVersion: policy/v1\n    kind: PolicyRule\n"
           "    metadata:\n      name: pci-encryption\n    spec:\n      enforcement: warn\n"
           "      targets: [v1/Secret]\n"},
  };
  Sandbox box;
  // All cases share one sandbox; without --output, generate writes only to standard output, so the
  // cases cannot affect each other.
  for (const Case& c : cases) {
    Args args = {"policy", "generate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = box.Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(PolicyGenerateTest, OutputFileHoldsTheDocumentAlone) {
  Sandbox box;
  RunResult r = box.Run({"policy", "generate", "--compliance", "PCI", "--output", "pci.yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With --output, stdout keeps the heading plus a confirmation. The file gets the bundle alone,
  // without the trailing newline the stdout form adds.
  EXPECT_EQ(r.out,
            "📦 Generated PCI compliance policy bundle\n"
            "✅ Policy manifest written to pci.yaml\n");
  EXPECT_EQ(box.ReadFile("pci.yaml"), kPciBundle);
  // The written file is created with mode 0644.
  EXPECT_EQ(box.Mode("pci.yaml"), 0644u);

  // An existing file is replaced whole, with --force.
  box.WriteFile("tmpl.yaml", std::string(2000, 'x'));
  // The 2000-byte file is longer than the 710-byte template, so the equality below also shows no
  // old bytes were left past the new end.
  r = box.Run({"policy", "generate", "--type", "resource", "--output", "tmpl.yaml", "--force"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(box.ReadFile("tmpl.yaml"), kConstraintTemplate);
  // --force keeps the replaced contents under the same name with .backup appended.
  EXPECT_EQ(box.ReadFile("tmpl.yaml.backup"), std::string(2000, 'x'));
}

TEST(GenerateOutputTest, AnExistingFileIsRefusedWithoutForceAndBackedUpWithIt) {
  // Three generate commands from different groups share one output rule, so each is run against
  // the project file that init writes.
  const std::vector<std::vector<std::string>> commands = {
      {"policy", "generate", "--compliance", "SOX"},
      {"audit", "generate", "--policy", "sox"},
      {"auth", "generate", "--provider", "okta"}};
  for (const auto& command : commands) {
    Sandbox box;
    RunResult init = box.Run({"init", "keep", "-n", "ns", "--port", "9999"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string project = box.ReadFile("project-ci.yaml");

    std::vector<std::string> args = command;
    // Points the output at the project file itself, which already exists.
    args.insert(args.end(), {"--output", "project-ci.yaml"});
    RunResult r = box.Run(args);
    EXPECT_EQ(r.exitCode, 1) << command[0];
    EXPECT_NE(r.err.find("Error: failed to write output file: project-ci.yaml already exists "
                         "(use --force to replace it; a backup is kept)\n"),
              std::string::npos)
        << r.err;
    // The refusal leaves the existing file byte for byte unchanged.
    EXPECT_EQ(box.ReadFile("project-ci.yaml"), project) << command[0];

    args.push_back("--force");
    r = box.Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("📄 Backup created: project-ci.yaml.backup\n"), std::string::npos) << r.out;
    EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), project) << command[0];
    // With --force, the old project goes to project-ci.yaml.backup and the file itself is replaced
    // by the generated document.
    EXPECT_NE(box.ReadFile("project-ci.yaml"), project) << command[0];
  }
}

TEST(PolicyGenerateTest, FailuresWriteNothing) {
  Sandbox box;
  struct Case {
    Args args;
    std::string out;
    std::string error;
  };
  // All cases exit 1. A missing road, an unknown enforcement and a compliance type asked for in
  // gatekeeper format are refused before anything is written. Only the last case gets far enough
  // to print its heading before the write into a missing directory fails.
  const Case cases[] = {
      {{"--output", "out.yaml"}, "", "either --type or --compliance must be specified"},
      {{"--enforcement", "deny"}, "", "either --type or --compliance must be specified"},
      {{"--compliance", "hipaa", "--output", "out.yaml"},
       "",
       "failed to generate compliance policy: unsupported compliance standard: hipaa (known: "
       "SOX, PCI, GDPR)"},
      {{"--type", "security", "--enforcement", "block", "--output", "out.yaml"},
       "",
       "invalid enforcement action: block"},
      {{"--type", "compliance", "--format", "gatekeeper", "--output", "out.yaml"},
       "",
       "failed to generate compliance policy: no policy of type compliance can be enforced at "
       "admission (security, resource)"},
      {{"--type", "security", "--output", "no-such-dir/out.yaml"},
       "🛡️ Generated security policy with warn enforcement\n",
       "failed to write output file: open no-such-dir/out.yaml: no such file or directory"},
  };
  for (const Case& c : cases) {
    Args args = {"policy", "generate"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = box.Run(args);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(lastErrorLine(r), "Error: " + c.error);
  }
  // No case leaves out.yaml behind, and the failed write does not create the missing directory.
  EXPECT_FALSE(box.Exists("out.yaml"));
  EXPECT_FALSE(box.Exists("no-such-dir"));
}

// A kubectl stand-in first on PATH that records its arguments and standard
// input in the working folder and exits with $KUBECTL_EXIT.
class PolicyApplyTest : public ::testing::Test {
 protected:
  // The script writes to relative paths, so kubectl.args and kubectl.stdin land in its working
  // directory, where box_ reads them. Each call overwrites both files, so a test sees only the
  // latest call. The echoed line is what the tests expect to see passed through to stdout.
  void SetUp() override {
    std::filesystem::create_directory(box_.Path("bin"));
    box_.WriteFile("bin/kubectl",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$@\" > kubectl.args\n"
                   "cat > kubectl.stdin\n"
                   "echo 'policy applied by stand-in'\n"
                   "exit \"${KUBECTL_EXIT:-0}\"\n",
                   0755);
    // Every test starts with the SOX bundle on disk, still carrying its {{.Namespace}}
    // placeholder.
    box_.WriteFile("bundle.yaml", kSoxBundle);
  }

  RunResult run(const Args& args, const std::string& exit_code = "0") {
    Args full = {"policy", "apply"};
    full.insert(full.end(), args.begin(), args.end());
    // Putting bin first on PATH makes the script the kubectl that is found. KUBECTL_EXIT sets its
    // exit status, which is 0 unless a test asks otherwise.
    return box_.Run(full, "",
                    {{"PATH", box_.Path("bin") + ":/usr/bin:/bin"}, {"KUBECTL_EXIT", exit_code}});
  }

  // googletest builds a new fixture object for each test, so each test runs in its own sandbox.
  Sandbox box_;
};

// The bundle as it is sent: the placeholder filled with the namespace.
std::string filled(const std::string& ns) {
  std::string text = kSoxBundle;
  // Replaces the single {{.Namespace}}, 14 characters long, with `ns`, giving the exact bytes
  // kubectl should receive.
  text.replace(text.find("{{.Namespace}}"), 14, ns);
  return text;
}

TEST_F(PolicyApplyTest, SendsTheFileToKubectlWithTheNamespaceFilled) {
  RunResult r = run({"--file", "bundle.yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🛡️ Applying policy from bundle.yaml in namespace default\n"
            "policy applied by stand-in\n"
            "✅ Policy applied from bundle.yaml\n");
  // The arguments apply, -f and - make kubectl read the manifest from standard input, which is why
  // the filled bundle is compared against kubectl.stdin.
  EXPECT_EQ(box_.ReadFile("kubectl.args"), "apply\n-f\n-\n");
  EXPECT_EQ(box_.ReadFile("kubectl.stdin"), filled("default"));

  // -k as on every other command that talks to a cluster.
  for (const char* option : {"--context", "-k"}) {
    r = run({"--file", "bundle.yaml", option, "kind cluster"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(box_.ReadFile("kubectl.args"), "apply\n-f\n-\n--context\nkind cluster\n");
  }
}

// policy apply follows the environment as deploy does: its binding (dev's
// without --env) and, with --env, governance before kubectl runs.
TEST_F(PolicyApplyTest, FollowsTheEnvironmentsBindingAndGovernance) {
  // dev binds context kind-dev and namespace shop-dev. qa is a dev-class environment with its own
  // context and no namespace.
  box_.WriteFile("project-ci.yaml",
                 "app:\n  name: shop\n  namespace: shop\n"
                 "environments:\n  dev:\n    context: kind-dev\n    namespace: shop-dev\n"
                 "  qa:\n    class: dev\n    context: qa-cluster\n");
  // Without --env the command takes dev's binding, so kubectl gets --context kind-dev and the
  // bundle is filled with shop-dev.
  RunResult r = run({"--file", "bundle.yaml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(box_.ReadFile("kubectl.args"), "apply\n-f\n-\n--context\nkind-dev\n");
  EXPECT_EQ(box_.ReadFile("kubectl.stdin"), filled("shop-dev"));
  r = run({"--file", "bundle.yaml", "--env", "qa"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // rfind with position 0 is a prefix test: with --env, the governance line must come before the
  // applying line.
  EXPECT_EQ(r.out.rfind("🟢 CLI deployment allowed\n🛡️ Applying policy", 0), 0u) << r.out;
  EXPECT_EQ(box_.ReadFile("kubectl.args"), "apply\n-f\n-\n--context\nqa-cluster\n");

  // Removing the record lets each failing case below show that kubectl never ran.
  std::filesystem::remove(box_.Path("kubectl.args"));
  struct Case {
    Args args;
    // A --context that contradicts dev's binding, the staging environment and an undeclared name
    // are each refused with exit 1.
    std::string error;
  } cases[] = {
      {{"--context", "prod-cluster"},
       "environment dev is bound to context kind-dev, not prod-cluster"},
      {{"--env", "staging"}, "❌ Use pipeline for staging deployments"},
      {{"--env", "prd"},
       "unknown environment prd (dev, staging, prod, or declare it under environments in "
       "project-ci.yaml)"},
  };
  for (const Case& c : cases) {
    Args args = {"--file", "bundle.yaml"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = run(args);
    // c.args[1] is the option's value, named in the failure message.
    EXPECT_EQ(r.exitCode, 1) << c.args[1];
    EXPECT_THAT(r.err, ::testing::HasSubstr("Error: " + c.error + "\n")) << r.err;
    EXPECT_FALSE(box_.Exists("kubectl.args")) << c.args[1];
  }
}

TEST_F(PolicyApplyTest, NamespaceFromOptionElseProjectElseDefault) {
  struct Case {
    std::string project;  // project-ci.yaml, none when empty
    Args args;
    std::string ns;
  };
  // --namespace wins over app.namespace, which wins over default. A project without app.namespace,
  // or no project at all, falls back to default.
  const Case cases[] = {
      {"", {}, "default"},
      {"app:\n  name: shop\n  namespace: shop\n", {}, "shop"},
      {"app:\n  name: shop\n", {}, "default"},
      {"app:\n  name: shop\n  namespace: shop\n", {"--namespace", "team-a"}, "team-a"},
      {"", {"--namespace", "team-a"}, "team-a"},
  };
  for (const Case& c : cases) {
    if (c.project.empty()) {
      // remove on a path that is already gone returns false rather than throwing, so an earlier
      // case need not have written the file.
      std::filesystem::remove(box_.Path("project-ci.yaml"));
    } else {
      box_.WriteFile("project-ci.yaml", c.project);
    }
    Args args = {"--file", "bundle.yaml"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(box_.ReadFile("kubectl.stdin"), filled(c.ns)) << c.ns;
  }
}

// A --type document applies: its name, title and enforcement are filled
// (the name from --name, else the project's app.name).
TEST_F(PolicyApplyTest, TypeDocumentsHaveEveryPlaceholderFilled) {
  // Generate leaves {{.Name}} in both documents, so apply has to fill it.
  ASSERT_EQ(box_.Run({"policy", "generate", "--type", "resource", "--output", "t.yaml"}).exitCode,
            0);
  ASSERT_EQ(box_.Run({"policy", "generate", "--type", "security", "--output", "s.yaml"}).exitCode,
            0);
  // With no --name and no project, nothing supplies the name, so the command exits 1 before
  // kubectl runs.
  RunResult r = run({"--file", "t.yaml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(lastErrorLine(r), "Error: the policy file has {{.Name}}: give --name");
  box_.WriteFile("project-ci.yaml", "app:\n  name: shop-api\n  namespace: shop\n");
  // With app.name shop-api, the name is filled as it is, the kind in title form Shop-Api, and the
  // rego package as shop_api with the hyphen turned into an underscore. No {{ of any placeholder
  // may survive.
  r = run({"--file", "t.yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string sent = box_.ReadFile("kubectl.stdin");
  EXPECT_EQ(sent.find("{{"), std::string::npos) << sent;
  EXPECT_NE(sent.find("  name: shop-api\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("        kind: Shop-Api\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("        package shop_api\n"), std::string::npos) << sent;
  // --name gives the security document the name web-security, and the warn written at generate
  // time stays.
  r = run({"--file", "s.yaml", "--name", "web"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  sent = box_.ReadFile("kubectl.stdin");
  EXPECT_NE(sent.find("  name: web-security\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("  enforcementAction: warn\n"), std::string::npos) << sent;
  // A name with upper case and a space is refused under the 63-character name rule.
  r = run({"--file", "t.yaml", "--name", "Web App"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(lastErrorLine(r),
            "Error: invalid name \"Web App\": a name is at most 63 lower-case letters, digits and "
            "'-', and starts and ends with a letter or digit");
}

TEST_F(PolicyApplyTest, ANamespaceThatIsNoNameIsRefused) {
  const std::string why =
      "\": a namespace is at most 63 lower-case letters, digits and '-', and starts and ends "
      "with a letter or digit";
  // Upper case, a space, a newline, a leading hyphen and 64 characters (one over the 63 limit)
  // each fail the namespace rule.
  for (const std::string& ns : Args{"Team", "a b", "x\nkind: Secret", "-a", std::string(64, 'a')}) {
    RunResult r = run({"--file", "bundle.yaml", "--namespace", ns});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lastErrorLine(r), "Error: invalid namespace \"" + ns + why) << ns;
  }
  box_.WriteFile("project-ci.yaml", "app:\n  namespace: Shop\n");
  // The namespace taken from the project is checked too, even on a dry run.
  RunResult r = run({"--file", "bundle.yaml", "--dry-run"});
  EXPECT_EQ(lastErrorLine(r), "Error: invalid namespace \"Shop" + why);
  // A project that is not valid YAML stops the command before kubectl, because filling the
  // bundle's placeholder needs the project.
  box_.WriteFile("project-ci.yaml", "app: [\n");
  r = run({"--file", "bundle.yaml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(lastErrorLine(r).starts_with("Error: failed to load config: ")) << r.err;
  EXPECT_FALSE(box_.Exists("kubectl.args"));
}

TEST_F(PolicyApplyTest, AFileWithoutThePlaceholderIsSentUnchanged) {
  // This manifest has no {{.Namespace}}, so the project is never read. Its broken YAML causes no
  // error, and the applying line carries no namespace.
  const std::string text = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\n";
  box_.WriteFile("plain.yaml", text);
  box_.WriteFile("project-ci.yaml", "app: [\n");  // not even read
  RunResult r = run({"--file", "plain.yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🛡️ Applying policy from plain.yaml\npolicy applied by stand-in\n"
            "✅ Policy applied from plain.yaml\n");
  EXPECT_EQ(box_.ReadFile("kubectl.stdin"), text);
}

TEST_F(PolicyApplyTest, FailingKubectlFailsTheCommand) {
  RunResult r = run({"--file", "bundle.yaml"}, "3");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "🛡️ Applying policy from bundle.yaml in namespace default\n"
            "policy applied by stand-in\n");
  EXPECT_EQ(lastErrorLine(r), "Error: failed to apply policy: exit status 3");
}

TEST_F(PolicyApplyTest, DryRunPrintsWhatWouldBeSentAndRunsNoKubectl) {
  // A dry run prints the filled bundle after a header, adds a newline after it, and runs no
  // kubectl.
  RunResult r = run({"--file", "bundle.yaml", "--dry-run", "--namespace", "shop"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🔍 Dry run: would apply policy from bundle.yaml in namespace shop\nPolicy content:\n" +
                filled("shop") + "\n");
  EXPECT_FALSE(box_.Exists("kubectl.args"));
}

TEST_F(PolicyApplyTest, MissingFileIsRefusedInBothModes) {
  // Without --file, both modes fail the same way before anything is read.
  for (const Args& args : {Args{}, Args{"--dry-run"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lastErrorLine(r), "Error: policy file is required");
  }
  // A missing file fails with nothing on stdout, dry run or not.
  for (const Args& args : {Args{"--file", "gone.yaml"}, Args{"--file", "gone.yaml", "--dry-run"}}) {
    RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lastErrorLine(r),
              "Error: failed to read policy file: open gone.yaml: no such file or directory");
  }
  EXPECT_FALSE(box_.Exists("kubectl.args"));
}

// The catalogue sections of `policy list`, each with its trailing empty line.
const std::string kSox =
    "🏢 SOX Compliance Policies:\n  • sox-audit-logging - Audit logging requirements\n"
    "  • sox-change-control - Change control procedures\n\n";
const std::string kPci =
    "💳 PCI-DSS Policies:\n  • pci-encryption - Data encryption requirements\n"
    "  • pci-access-control - Access control policies\n\n";
const std::string kGdpr =
    "🇪🇺 GDPR Policies:\n  • gdpr-data-protection - Data protection policies\n"
    "  • gdpr-consent - Consent management\n\n";
// The security and resource sections are the type sections, while SOX, PCI and GDPR are the
// compliance sections.
const std::string kSecurity =
    "🛡️ Security Policies:\n  • pod-security-standards - Pod security constraints\n"
    "  • network-policies - Network isolation rules\n"
    "  • resource-quotas - Resource usage limits\n\n";
const std::string kResource =
    "📊 Resource Policies:\n  • cpu-limits - CPU usage constraints\n"
    "  • memory-limits - Memory usage constraints\n  • storage-quotas - Storage usage limits\n\n";

TEST(PolicyListTest, FiltersChooseTheirOwnSectionsIndependently) {
  const std::string head = "📋 Available Policy Templates:\n\n";
  const std::string tail =
      "💡 Use 'quarvel policy generate --type <type>' to generate policy templates\n"
      "💡 Use 'quarvel policy generate --compliance <standard>' for compliance policies\n";
  struct Case {
    Args args;
    std::string sections;
  };
  // --compliance keeps only its standard's section but leaves both type sections, matching the
  // standard in any case. --type keeps only its type's section but all compliance sections, and
  // given both, only the two chosen remain. --type compliance keeps just the compliance sections,
  // and an unknown type like network drops every type section without error.
  const Case cases[] = {
      {{}, kSox + kPci + kGdpr + kSecurity + kResource},
      {{"--compliance", "sox"}, kSox + kSecurity + kResource},
      {{"--compliance", "SOX"}, kSox + kSecurity + kResource},
      {{"--type", "security"}, kSox + kPci + kGdpr + kSecurity},
      {{"--type", "compliance"}, kSox + kPci + kGdpr},
      {{"--compliance", "gdpr", "--type", "resource"}, kGdpr + kResource},
      {{"--type", "network"}, kSox + kPci + kGdpr},
  };
  Sandbox box;
  for (const Case& c : cases) {
    Args args = {"policy", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = box.Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, head + c.sections + tail);
  }
  // An unknown standard exits 1 with nothing on stdout; this command lists the known standards in
  // lower case.
  RunResult unknown = box.Run({"policy", "list", "--compliance", "hipaa"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(lastErrorLine(unknown),
            "Error: unsupported compliance standard: hipaa (known: sox, pci, gdpr)");
}

}  // namespace
}  // namespace quarvel::testing
