// End-to-end runs of the root command: banner, version, failures, global
// options and the start-up read of the configuration file.
#include <utility>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

// Runs the quarvel binary end to end through a Sandbox and checks the root command's behavior.
// This covers the banner and usage of a bare call, the version line, how unknown commands and bad
// options fail, help for a command group, and the startup read of the configuration file with its
// messages. It also covers write failures on stdout, a closed pipe, config paths that are not
// regular files, and bash completion. Some tests run the binary through /bin/sh or /bin/bash, with
// PATH led by the binary's directory, so that real redirections and pipes act on the process.
TEST(RootE2E, NoArgumentsShowsBannerAndUsage) {
  Sandbox box;
  RunResult r = box.Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");  // no configuration file is read
  EXPECT_EQ(
      r.out.rfind("\n🧭 QUARVEL "
                  "🧭\n╭─────────────────────╮\n",
                  0),
      0u)
      << r.out;
  EXPECT_NE(r.out.find("application configurations \ninto production-ready"), std::string::npos);
  EXPECT_NE(r.out.find("(automated testing)  \n"), std::string::npos);
  EXPECT_NE(r.out.find("  quarvel validate               # Validate configuration\n\nUsage:\n"
                       "  quarvel [flags]\n  quarvel [command]\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("  -c, --config string      Configuration file path (default "
                       "\"project-ci.yaml\")\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nUse \"quarvel [command] --help\" for more information about a "
                       "command.\n"),
            std::string::npos);
}

TEST(RootE2E, VersionPrintsOneLine) {
  Sandbox box;
  // The long and the short flag must each print exactly the one version line and nothing on
  // stderr.
  for (const char* flag : {"--version", "-v"}) {
    RunResult r = box.Run({flag});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "quarvel version v0.1.0\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(RootE2E, UnknownCommandIsReportedTwice) {
  Sandbox box;
  // `status`, advertised by the root help, is a command now; other words are not.
  RunResult r = box.Run({"frobnicate"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // The error line is printed both before and after the usage hint, so the whole of stderr is
  // matched exactly.
  EXPECT_EQ(r.err,
            "Error: unknown command \"frobnicate\" for \"quarvel\"\n"
            "Run 'quarvel --help' for usage.\n"
            "Error: unknown command \"frobnicate\" for \"quarvel\"\n");

  r = box.Run({"resett"});
  EXPECT_EQ(r.exitCode, 1);
  // A near miss of an existing command adds a "Did you mean this?" block. That block is part of
  // the text that appears twice.
  std::string text = "unknown command \"resett\" for \"quarvel\"\n\nDid you mean this?\n\treset\n";
  EXPECT_EQ(r.err, "Error: " + text + "\nRun 'quarvel --help' for usage.\nError: " + text + "\n");
}

TEST(RootE2E, BadOptionsFailWithExitOne) {
  Sandbox box;
  // The three cases are an unknown long option, --config with no value after a subcommand, and an
  // unknown short option. Each must fail with nothing on stdout and usage on stderr.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--bogus"}, {"audit", "--config"}, {"-x"}}) {
    RunResult r = box.Run(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage:\n"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST(RootE2E, GroupWithoutSubcommandShowsHelp) {
  Sandbox box;
  // Global options placed after a group's name are accepted. A group given without a subcommand
  // prints its own help and exits 0.
  RunResult r = box.Run({"audit", "--log-level", "debug", "--verbose"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Usage:\n  quarvel audit [command]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Global Flags:\n  -c, --config string"), std::string::npos);
}

TEST(RootE2E, StartupReadReportsMissingFileButGoesOn) {
  Sandbox box;
  // A missing file at startup produces one stderr line but does not stop help from succeeding.
  RunResult r = box.Run({"help", "audit"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Error reading config file: open project-ci.yaml: no such file or directory\n");
  EXPECT_NE(r.out.find("Usage:\n  quarvel audit [command]"), std::string::npos);

  // Global options are accepted before and after the command name.
  r = box.Run({"help", "-c", "other.yaml"});
  EXPECT_EQ(r.err, "Error reading config file: open other.yaml: no such file or directory\n");
  r = box.Run({"--config", "other.yaml", "help"});
  EXPECT_EQ(r.err, "Error reading config file: open other.yaml: no such file or directory\n");
  // The CONFIG.FILE environment variable also names the file that the startup read opens.
  r = box.Run({"help"}, "", {{"CONFIG.FILE", "env.yaml"}});
  EXPECT_EQ(r.err, "Error reading config file: open env.yaml: no such file or directory\n");

  // An empty --config searches silently.
  r = box.Run({"help", "--config", ""});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");

  // Malformed YAML is reported with the parser's message; only its fixed prefix is checked, since
  // the rest holds the parser's position.
  box.WriteFile("project-ci.yaml", "app: [unclosed\n");
  r = box.Run({"help"});
  EXPECT_EQ(r.err.rfind("Error reading config file: yaml: line ", 0), 0u) << r.err;
  // A valid file leaves stderr empty.
  box.WriteFile("project-ci.yaml", "app:\n  name: shop\n");
  r = box.Run({"help"});
  EXPECT_EQ(r.err, "");
}

TEST(RootE2E, OutputThatCannotBeWrittenIsAFailureNamingItsCause) {
  Sandbox box;
  // Everything before the last "/" is the binary's directory. It goes first on PATH so the shell
  // finds quarvel by name.
  std::string bin_dir = QuarvelBinary().substr(0, QuarvelBinary().rfind('/'));
  for (const auto& [redirect, reason] :
       {std::pair{">/dev/full", "no space left on device"}, {">&-", "bad file descriptor"}}) {
    RunResult r = box.RunProgram("/bin/sh", {"-c", std::string("quarvel policy list ") + redirect},
                                 "", {{"PATH", bin_dir + ":/usr/bin:/bin"}});
    EXPECT_EQ(r.exitCode, 1) << redirect;
    EXPECT_TRUE(r.err.ends_with(std::string("\nError: write /dev/stdout: ") + reason + "\n"))
        << redirect << r.err;
  }
}

TEST(RootE2E, ClosedPipeEndsTheRunQuietlyAsAFilterDoes) {
  // More output than a pipe holds, so the write meets the closed pipe.
  Sandbox box;
  std::string data;
  // Each line is about 70 bytes, so 4000 lines make roughly 280 KB. That is far more than a pipe
  // buffer, so quarvel is still writing when head exits.
  for (int i = 0; i < 4000; ++i)
    data += "    k" + std::to_string(i) + ": " + std::string(60, 'v') + "\n";
  box.WriteFile("project-ci.yaml",
                "app:\n  name: shop\nconfigmap:\n  enabled: true\n  data:\n" + data);
  std::string bin_dir = QuarvelBinary().substr(0, QuarvelBinary().rfind('/'));
  RunResult r = box.RunProgram(
      "/bin/bash", {"-c", "quarvel preview | head -1; echo \"status ${PIPESTATUS[0]}\""}, "",
      {{"PATH", bin_dir + ":/usr/bin:/bin"}});
  // head keeps only the first line. PIPESTATUS[0] is quarvel's own status; 141 is 128 + 13, the
  // status a shell reports for a process ended by SIGPIPE, and stderr stays empty.
  EXPECT_EQ(r.out, "🔮 Your wish is my command!\nstatus 141\n");
  EXPECT_EQ(r.err, "");
}

TEST(RootE2E, ConfigFilesMustBeRegularFiles) {
  Sandbox box;
  RunResult r = box.Run({"preview", "-c", "/dev/zero"});
  // A device given with -c fails with a "not a regular file" message.
  ExpectFailure(r, "failed to load config from /dev/zero: read /dev/zero: not a regular file");
  // A project file whose config.file key names a device: the file cannot
  // name the file that is read, so project-ci.yaml itself is loaded.
  box.WriteFile("project-ci.yaml", "config:\n  file: /dev/zero\n");
  r = box.Run({"preview"});
  EXPECT_EQ(r.err.find("/dev/zero"), std::string::npos) << r.err;
}

TEST(RootE2E, BashCompletionCompletesFromTheTree) {
  Sandbox box;
  RunResult script = box.Run({"completion", "bash"});
  ASSERT_EQ(script.exitCode, 0);
  box.WriteFile("quarvel.bash", script.out);
  std::string bin_dir = QuarvelBinary().substr(0, QuarvelBinary().rfind('/'));
  // try sets COMP_WORDS and COMP_CWORD as bash would for the given words, with the cursor on the
  // last one. It then calls the generated function and echoes the candidates on one line.
  std::string probe =
      "source ./quarvel.bash\n"
      "try() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=();\n"
      "  _quarvel_complete; echo \"${COMPREPLY[*]}\"; }\n"
      "try quarvel au\n"
      "try quarvel audit \"\"\n"
      "try quarvel audit --con\n";
  box.WriteFile("probe.sh", probe);
  RunResult r =
      box.RunProgram("/bin/bash", {"probe.sh"}, "", {{"PATH", bin_dir + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // One line per probe: the commands starting with "au", audit's subcommands for an empty word,
  // and the global option matching "--con".
  EXPECT_EQ(r.out, "audit auth\nconfigure enable generate log test verify\n--config\n");
}

}  // namespace
}  // namespace quarvel::testing
