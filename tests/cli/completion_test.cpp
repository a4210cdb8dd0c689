// Value completion through the real bash completion script: each row sets
// COMP_WORDS as bash does for the typed line (bash splits "--env=st" at the
// "=") and reads COMPREPLY back.
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

struct Row {
  const char* words;  // the typed line as bash's word array, cursor on the last word
  const char* reply;  // COMPREPLY, joined by blanks
};

const Row kRows[] = {
    // Catalogue names and categories.
    {"quarvel init --template ''",
     "aks-optimized api-service aws-optimized azure-optimized batch-job database eks-optimized "
     "gke-optimized logging-agent microservice networking platform-service sox-compliant "
     "static-site web-app worker zero-trust"},
    {"quarvel init -t w", "web-app worker"},
    {"quarvel init --category ''", "all application cloud enterprise platform processing"},
    // Environments, in every option form.
    {"quarvel deploy --env ''", "dev prod staging"},
    {"quarvel deploy -e p", "prod"},
    {"quarvel deploy --env = st", "staging"},
    {"quarvel deploy --env =", "dev prod staging"},
    {"quarvel deploy --force --env x", ""},
    // Policy, auth and audit values; list filters by its own section keys.
    {"quarvel policy validate --compliance ''", "GDPR PCI SOX"},
    {"quarvel policy generate --compliance P", "PCI"},
    {"quarvel policy list --compliance ''", "gdpr pci sox"},
    {"quarvel policy generate --type ''", "compliance resource security"},
    {"quarvel policy list --type ''", "resource security"},
    {"quarvel policy generate --enforcement ''", "deny warn"},
    {"quarvel auth configure --provider ''", "azure-ad github google okta"},
    {"quarvel auth generate --provider g", "github google"},
    {"quarvel audit enable --level ''", "detailed metadata request"},
    {"quarvel audit configure --destination s", "stdout syslog"},
    {"quarvel audit generate --policy ''", "gdpr pci sox"},
    // Global options anywhere on the line, and yes/no values.
    {"quarvel --log-level ''", "debug error info warn"},
    {"quarvel preview -l w", "warn"},
    {"quarvel deploy --wait = f", "false"},
    {"quarvel completion ''", "bash fish powershell zsh"},
    // File names: YAML files first (then folders), every file when none fits.
    {"quarvel --config ''", "project-ci.yaml other.yml sub"},
    {"quarvel preview -c o", "other.yml"},
    {"quarvel deploy --config = p", "project-ci.yaml"},
    {"quarvel --config n", "notes.txt"},
    {"quarvel policy generate --output n", "notes.txt"},
    {"quarvel auth generate --output s", "sub"},
    {"quarvel policy apply --file ''", "project-ci.yaml other.yml sub"},
    // Commands and options still complete from the tree.
    {"quarvel ve", "version"},
    {"quarvel deploy --e", "--env"},
};

// Sources the bash script in `box`, runs `setup` and then completes each typed
// line of `rows`: the replies, one line each.
RunResult bashReplies(Sandbox& box, const std::string& setup, const std::vector<Row>& rows) {
  RunResult script = box.Run({"completion", "bash"});
  EXPECT_EQ(script.exitCode, 0);
  box.WriteFile("quarvel.bash", script.out);
  std::string probe = "source ./quarvel.bash\n" + setup +
                      "try() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=();\n"
                      "  _quarvel_complete; echo \"${COMPREPLY[*]}\"; }\n";
  for (const Row& row : rows) probe += std::string("try ") + row.words + "\n";
  box.WriteFile("probe.sh", probe);
  std::string bin_dir = QuarvelBinary().substr(0, QuarvelBinary().rfind('/'));
  return box.RunProgram("/bin/bash", {"probe.sh"}, "", {{"PATH", bin_dir + ":/usr/bin:/bin"}});
}

// Row by row, so that a failure names the typed line.
void expectReplies(const RunResult& r, const std::vector<Row>& rows) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string expected;
  std::size_t at = 0;
  for (const Row& row : rows) {
    expected += std::string(row.reply) + "\n";
    std::size_t end = r.out.find('\n', at);
    std::string got = end == std::string::npos ? r.out.substr(at) : r.out.substr(at, end - at);
    EXPECT_EQ(got, row.reply) << row.words;
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  EXPECT_EQ(r.out, expected);
}

TEST(CompletionE2E, BashCompletesOptionValues) {
  Sandbox box;
  std::vector<Row> rows(std::begin(kRows), std::end(kRows));
  expectReplies(bashReplies(box,
                            "mkdir -p work/sub && cd work && "
                            "touch project-ci.yaml other.yml notes.txt\n",
                            rows),
                rows);
}

// --env offers the environments the project file declares beside the
// built-in ones, on every command that takes it.
TEST(CompletionE2E, BashOffersTheProjectsEnvironments) {
  Sandbox box;
  box.WriteFile("project-ci.yaml",
                "app: {name: shop}\n"
                "environments:\n"
                "  qa: {namespace: shop-qa}\n"
                "  eu-prod: {class: prod, context: eu}\n"
                "  prod: {context: us}\n");
  std::vector<Row> rows = {
      {"quarvel deploy --env ''", "dev eu-prod prod qa staging"},
      {"quarvel history -e e", "eu-prod"},
      {"quarvel rollback --env q", "qa"},
      {"quarvel delete --env ''", "dev eu-prod prod qa staging"},
      {"quarvel policy apply --env eu", "eu-prod"},
      {"quarvel preview --env ''", "dev eu-prod prod qa staging"},
  };
  expectReplies(bashReplies(box, "", rows), rows);
}

// The zsh script in real zsh, with the completion system's builtins replaced
// by stand-ins that print what the script asks of them.
TEST(CompletionE2E, ZshAsksForValuesOrFiles) {
  Sandbox box;
  if (box.RunProgram("/bin/sh", {"-c", "command -v zsh"}).exitCode != 0) {
    GTEST_SKIP() << "zsh is not installed";
  }
  RunResult script = box.Run({"completion", "zsh"});
  ASSERT_EQ(script.exitCode, 0);
  box.WriteFile("_quarvel", script.out);
  const Row rows[] = {
      {"quarvel deploy --env ''", "compadd dev prod staging"},
      {"quarvel deploy --env=s", "compadd --env=staging"},
      {"quarvel --config ''", "_files -g *.(yaml|yml)"},
      {"quarvel preview --config=p", "compset -P *= | _files -g *.(yaml|yml)"},
      {"quarvel policy generate --output ''", "_files"},
      {"quarvel au", "compadd audit auth"},
  };
  std::string probe =
      "compdef() { :; }\n"
      "compadd() { [[ $1 == -- ]] && shift; calls+=(\"compadd $*\"); }\n"
      "compset() { calls+=(\"compset $*\"); }\n"
      "_files() { calls+=(\"_files${1:+ $*}\"); }\n"
      "source ./_quarvel\n"
      "try() { words=(\"$@\"); CURRENT=$#; calls=(); _quarvel; print -r -- ${(j: | :)calls}; }\n";
  std::string expected;
  for (const Row& row : rows) {
    probe += std::string("try ") + row.words + "\n";
    expected += std::string(row.reply) + "\n";
  }
  box.WriteFile("probe.zsh", probe);
  std::string bin_dir = QuarvelBinary().substr(0, QuarvelBinary().rfind('/'));
  RunResult r =
      box.RunProgram("zsh", {"-f", "probe.zsh"}, "", {{"PATH", bin_dir + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
}

}  // namespace
}  // namespace quarvel::testing
