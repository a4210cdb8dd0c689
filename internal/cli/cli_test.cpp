/*
 * Drives the command tree end to end through a fixture that each test builds fresh, then runs with
 * Execute through Exec and inspects three things: the bound fields in `o`, the captured output and
 * error streams, and the pre-run counter. A parsed value shows up in its field, while FindFlag
 * exposes the option's printed value and its changed mark. Completion, suggestions and man pages
 * are checked through the free functions from tree.hpp, and the completion test calls PrepareTree
 * before its first Complete.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "internal/cli/command.hpp"
#include "internal/cli/tree.hpp"

namespace quarvel::cli {
namespace {

// A small tree: root with a persistent option, a runnable command with
// options of every kind, and a group with one subcommand.
struct Tree {
  // The fields the options are bound to, with their defaults.
  struct Options {
    // Each value here becomes that option's default, because the Add* calls in the constructor
    // read the field when the option is declared. A field still holding it after Exec means no
    // value was accepted for it.
    std::string config = "project-ci.yaml";
    bool verbose = false;
    std::string env;
    std::int64_t port = 8080;
    bool wait = true;
    duration::Duration timeout = std::chrono::minutes(5);
  } o;
  // The first word of "tool" is the name that appears in every usage, error and man-page line the
  // tests expect.
  Command root{"tool", "Tool short", "Tool long"};
  // Both pointers refer to children owned by `root` through unique_ptr, so they stay valid for the
  // fixture's lifetime.
  Command* run = nullptr;
  Command* group = nullptr;
  // The positional arguments the deploy handler last received, in command-line order.
  std::vector<std::string> seen_args;
  // Counts runs of the root's persistent pre-run hook. The tests expect 0 after help, version,
  // group help and every parse failure, and 1 for each handler that ran.
  int pre_runs = 0;

  Tree() {
    root.SetVersion("v1.2.3");
    // Persistent, so deploy and audit inherit `--config`/`-c` and `--verbose`. Deploy's help lists
    // them under "Global Flags".
    root.AddString("config", 'c', o.config, "Configuration file path", true);
    root.AddBool("verbose", 0, o.verbose, "Enable verbose output", true);
    root.SetPersistentPreRun([this](Command&) { ++pre_runs; });
    auto r = std::make_unique<Command>("deploy", "Deploy it");
    r->AddString("env", 'e', o.env, "Target environment");
    r->AddInt("port", 'p', o.port, "Port");
    r->AddBool("wait", 0, o.wait, "Wait");
    r->AddDuration("timeout", 't', o.timeout, "Timeout");
    r->SetHandler([this](Command&, const std::vector<std::string>& args) -> Status {
      seen_args = args;
      return Ok();
    });
    // AddCommand takes ownership of `r` and returns a reference to the stored child, which is why
    // `run` can keep its address.
    run = &root.AddCommand(std::move(r));
    auto g = std::make_unique<Command>("audit", "Audit things");
    auto sub = std::make_unique<Command>("enable", "Enable it");
    sub->SetHandler([](Command&, const std::vector<std::string>&) { return Ok(); });
    g->AddCommand(std::move(sub));
    // `audit` has no handler, so running it, even with an unknown word after it, prints its help
    // instead of failing.
    group = &root.AddCommand(std::move(g));
  }

  // Both streams are cleared so each call's output is checked alone. The fields in `o` are not
  // reset, so a later Exec on the same Tree starts from what an earlier one stored.
  Status Exec(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return root.Execute(args, out, err);
  }
  std::ostringstream out, err;
};

TEST(CliTest, ParsesEveryOptionForm) {
  Tree t;
  // `-c a.yaml` before the command word sets config. `x` and `y` are positionals mixed with
  // options, `-p9090` attaches a shorthand value, and `--` ends option parsing so
  // `--not-an-option` becomes a positional.
  ASSERT_TRUE(t.Exec({"-c", "a.yaml", "deploy", "x", "--env=dev", "-p9090", "--wait=false", "-t",
                      "90s", "--verbose", "y", "--", "--not-an-option"}));
  EXPECT_EQ(t.o.config, "a.yaml");
  EXPECT_EQ(t.o.env, "dev");
  EXPECT_EQ(t.o.port, 9090);
  EXPECT_FALSE(t.o.wait);
  EXPECT_TRUE(t.o.verbose);
  EXPECT_EQ(t.o.timeout, std::chrono::seconds(90));
  EXPECT_TRUE(t.run->FindFlag("env")->changed);
  EXPECT_EQ(t.run->FindFlag("port")->value, "9090");
  // A fresh Tree shows that `changed` stays false for an option that was never given.
  EXPECT_FALSE(Tree().run->FindFlag("env")->changed);
  EXPECT_EQ(t.seen_args, (std::vector<std::string>{"x", "y", "--not-an-option"}));
  EXPECT_EQ(t.pre_runs, 1);
}

TEST(CliTest, FieldsKeepTheirDefaultUntilAValueIsAcceptedAndRepeatsKeepTheirOrder) {
  Tree t;
  // "80x" is rejected, so port keeps 8080, and config and wait, which were not given, keep their
  // defaults too.
  ASSERT_FALSE(t.Exec({"deploy", "--port", "80x"}));
  EXPECT_EQ(t.o.port, 8080);
  EXPECT_EQ(t.o.config, "project-ci.yaml");
  EXPECT_TRUE(t.o.wait);

  // Two repeatable options: every value, each with its place among both.
  std::vector<Occurrence> set, files;
  auto cmd = std::make_unique<Command>("render", "Render it");
  cmd->AddStringArray("set", 0, set, "Set a value");
  cmd->AddStringArray("set-file", 0, files, "Set a value from a file");
  cmd->SetHandler([](Command&, const std::vector<std::string>&) { return Ok(); });
  Command& render = t.root.AddCommand(std::move(cmd));
  // The place counter is shared by both options: a=1, then b=f, then c=2 get increasing places,
  // which the ordering checks below rely on.
  ASSERT_TRUE(t.Exec({"render", "--set", "a=1", "--set-file=b=f", "--set", "c=2"}));
  ASSERT_EQ(set.size(), 2u);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(set[0].value, "a=1");
  EXPECT_EQ(files[0].value, "b=f");
  EXPECT_EQ(set[1].value, "c=2");
  EXPECT_LT(set[0].place, files[0].place);
  EXPECT_LT(files[0].place, set[1].place);
  // An array option's printed value joins its values with commas inside brackets.
  EXPECT_EQ(render.FindFlag("set")->value, "[a=1,c=2]");
}

TEST(CliTest, BadOptionsFailWithUsageOnStderr) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"deploy", "--nope"}, "unknown flag: --nope"},
      {{"deploy", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"deploy", "--env"}, "flag needs an argument: --env"},
      {{"deploy", "-e"}, "flag needs an argument: 'e' in -e"},
      {{"deploy", "--port", "abc"},
       "invalid argument \"abc\" for \"-p, --port\" flag: strconv.ParseInt: parsing \"abc\": "
       "invalid syntax"},
      {{"deploy", "--wait=maybe"},
       "invalid argument \"maybe\" for \"--wait\" flag: strconv.ParseBool: parsing \"maybe\": "
       "invalid syntax"},
      {{"deploy", "-t", "soon"},
       "invalid argument \"soon\" for \"-t, --timeout\" flag: time: invalid duration \"soon\""},
      {{"deploy", "-t", "-1s"},
       "invalid argument \"-1s\" for \"-t, --timeout\" flag: negative duration \"-1s\""},
  };
  // A fresh Tree per case keeps one failure's field values and stream contents from reaching the
  // next.
  for (const Case& c : cases) {
    Tree t;
    Status st = t.Exec(c.args);
    ASSERT_FALSE(st) << c.error;
    EXPECT_EQ(st.error().what(), c.error);
    // rfind with position 0 checks a prefix: the error stream must begin with the "Error: " line
    // followed by deploy's usage.
    EXPECT_EQ(t.err.str().rfind("Error: " + c.error + "\nUsage:\n  tool deploy [flags]\n", 0), 0u)
        << t.err.str();
    // A parse failure writes nothing to standard output and never reaches the hook.
    EXPECT_EQ(t.out.str(), "");
    EXPECT_EQ(t.pre_runs, 0);
  }
}

TEST(CliTest, OptionsBeforeTheCommandWordDecideWhichCommandIsFound) {
  // While the command is found, help, version and unknown options take the
  // next word as their value, so that word is not a command.
  struct Case {
    std::vector<std::string> args;
    std::string out;  // start of standard output
    std::string err;  // start of standard error
  };
  // For example, in `--help deploy` the word deploy is taken as the value of `--help`, so root
  // help is printed. With `--nope=1` the value is attached, so deploy is still found and its usage
  // follows the error.
  const Case cases[] = {
      {{"--help", "deploy"}, "Tool long\n\nUsage:\n  tool [flags]\n", ""},
      {{"-h", "status"}, "Tool long\n\nUsage:\n  tool [flags]\n", ""},
      {{"-v", "deploy"}, "tool version v1.2.3\n", ""},
      {{"audit", "-h", "enable"}, "Audit things\n\nUsage:\n  tool audit [command]\n", ""},
      {{"deploy", "--help"}, "Deploy it\n\nUsage:\n  tool deploy [flags]\n", ""},
      {{"--nope", "deploy"}, "", "Error: unknown flag: --nope\nUsage:\n  tool [flags]\n"},
      {{"-x", "deploy"}, "", "Error: unknown shorthand flag: 'x' in -x\nUsage:\n  tool [flags]\n"},
      {{"--nope=1", "deploy"}, "", "Error: unknown flag: --nope\nUsage:\n  tool deploy [flags]\n"},
  };
  for (const Case& c : cases) {
    Tree t;
    Status st = t.Exec(c.args);
    // Success is expected exactly when no error text is expected.
    EXPECT_EQ(static_cast<bool>(st), c.err.empty()) << c.args[0];
    EXPECT_EQ(t.out.str().rfind(c.out, 0), 0u) << t.out.str();
    EXPECT_EQ(t.err.str().rfind(c.err, 0), 0u) << t.err.str();
    if (c.out.empty()) {
      EXPECT_EQ(t.out.str(), "");
    }
    if (c.err.empty()) {
      EXPECT_EQ(t.err.str(), "");
    }
    EXPECT_EQ(t.pre_runs, 0);
  }
  // A yes/no option does not take the next word: the command runs.
  Tree t;
  // `--verbose` is a yes/no option, so `deploy` is read as the command and the hook runs once.
  ASSERT_TRUE(t.Exec({"--verbose", "deploy"}));
  EXPECT_EQ(t.pre_runs, 1);
}

TEST(CliTest, IntegerOptionsTakeEveryIntegerNotation) {
  // Notations accepted: a sign, 0x, 0o, a leading-zero octal, 0b, and an underscore right after a
  // base prefix. Both int64 limits parse exactly.
  const std::pair<const char*, std::int64_t> good[] = {{"42", 42},
                                                       {"-7", -7},
                                                       {"+7", 7},
                                                       {"0x1F", 31},
                                                       {"0o17", 15},
                                                       {"017", 15},
                                                       {"0b101", 5},
                                                       {"0x_1f", 31},
                                                       {"0", 0},
                                                       {"-9223372036854775808", INT64_MIN},
                                                       {"9223372036854775807", INT64_MAX}};
  for (const auto& [text, want] : good) {
    Tree t;
    ASSERT_TRUE(t.Exec({"deploy", "--port", text})) << text;
    EXPECT_EQ(t.o.port, want) << text;
  }
  // Rejected as syntax errors: an empty word, an underscore without a base prefix, a prefix with
  // no digits, 8 in octal, fractions, a doubled sign and a bad binary digit.
  for (const char* text : {"", "abc", "1_000", "0x", "08", "1.5", "--1", "0x_", "0b12"}) {
    Tree t;
    Status st = t.Exec({"deploy", "--port", text});
    ASSERT_FALSE(st) << text;
    EXPECT_NE(st.error().what().find(": invalid syntax"), std::string::npos) << text;
  }
  Tree t;
  // One past INT64_MAX is well-formed but reports a range error rather than invalid syntax.
  Status st = t.Exec({"deploy", "--port", "9223372036854775808"});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().what().find("value out of range"), std::string::npos);
}

TEST(CliTest, UnknownCommandSuggestsCloseNames) {
  Tree t;
  // "deplyo" is close enough to "deploy" that the message adds a suggestion block.
  Status st = t.Exec({"deplyo"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(),
            "unknown command \"deplyo\" for \"tool\"\n\nDid you mean this?\n\tdeploy\n");
  // For an unknown command, the error stream ends with a hint to run help instead of the usage
  // text.
  EXPECT_EQ(t.err.str(), "Error: " + st.error().what() + "\nRun 'tool --help' for usage.\n");

  // "status" has no close command name, so the message has no suggestion block.
  st = t.Exec({"status"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(), "unknown command \"status\" for \"tool\"");
}

TEST(CliTest, HelpVersionAndGroupsNeverRunHooks) {
  Tree t;
  // With no arguments the handler-less root prints its full help. The listing includes the help
  // and completion commands and the help and version options that the tree adds by itself, all
  // sorted by name.
  ASSERT_TRUE(t.Exec({}));
  EXPECT_EQ(t.out.str(),
            "Tool long\n\n"
            "Usage:\n  tool [flags]\n  tool [command]\n\n"
            "Available Commands:\n"
            "  audit       Audit things\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  deploy      Deploy it\n"
            "  help        Help about any command\n\n"
            "Flags:\n"
            "  -c, --config string   Configuration file path (default \"project-ci.yaml\")\n"
            "  -h, --help            help for tool\n"
            "      --verbose         Enable verbose output\n"
            "  -v, --version         version for tool\n\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  ASSERT_TRUE(t.Exec({"--version"}));
  EXPECT_EQ(t.out.str(), "tool version v1.2.3\n");
  // A group without a handler shows its help and succeeds, even with an unknown word after it.
  ASSERT_TRUE(t.Exec({"audit", "bogus"}));
  EXPECT_NE(t.out.str().find("Usage:\n  tool audit [command]\n"), std::string::npos);
  ASSERT_TRUE(t.Exec({"deploy", "-h"}));
  EXPECT_NE(t.out.str().find("Flags:\n  -e, --env string         Target environment\n"),
            std::string::npos)
      << t.out.str();
  // Root help, version, group help and `deploy -h` together leave the hook count at 0.
  EXPECT_EQ(t.pre_runs, 0);
  // A subcommand shows the inherited options apart, durations and ints with defaults.
  EXPECT_NE(t.out.str().find("  -t, --timeout duration   Timeout (default 5m0s)\n"),
            std::string::npos)
      << t.out.str();
  EXPECT_NE(t.out.str().find("Global Flags:\n  -c, --config string"), std::string::npos);
  // The version option belongs to the root only.
  EXPECT_FALSE(t.Exec({"deploy", "--version"}));
}

TEST(CliTest, HelpCommandShowsTheTopicOrReportsAnUnknownOne) {
  Tree t;
  // Words after a command that was found are ignored, as when running it.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"help", "deploy"}, {"help", "deploy", "extra"}, {"help", "-c", "x", "deploy"}}) {
    ASSERT_TRUE(t.Exec(args));
    EXPECT_EQ(t.out.str().rfind("Deploy it\n\nUsage:\n  tool deploy [flags]\n", 0), 0u)
        << t.out.str();
    EXPECT_EQ(t.err.str(), "");
  }
  // `audit` is found and the unknown `nope` after it is ignored, so audit's help is shown.
  ASSERT_TRUE(t.Exec({"help", "audit", "nope"}));
  EXPECT_EQ(t.out.str().rfind("Audit things\n\nUsage:\n  tool audit [command]\n", 0), 0u);

  // A word the root does not know goes to the error stream with the usage.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"help", "status"}, "Unknown help topic [`status`]\n"},
      {{"help", "st", "x"}, "Unknown help topic [`st` `x`]\n"},
      {{"help", "a`b"}, "Unknown help topic [\"a`b\"]\n"},
  };
  for (const Case& c : cases) {
    // An unknown topic still returns success, but its line and the root usage go to the error
    // stream.
    ASSERT_TRUE(t.Exec(c.args));
    EXPECT_EQ(t.out.str(), "");
    // Topic words are quoted with backticks, and with double quotes when a word itself contains a
    // backtick.
    EXPECT_EQ(t.err.str(), c.line + t.root.UsageText());
  }
  // 7 = three topic runs + one audit run + three unknown-topic runs, each passing through the
  // hook.
  EXPECT_EQ(t.pre_runs, 7);  // help is a command with an action: the hook runs
}

TEST(CliTest, CompletesCommandsOptionsAndDeclaredValues) {
  Tree t;
  // Config completes to file names, with .yaml and .yml preferred, while env offers a fixed list.
  t.root.FindFlag("config")->Files({"yaml", "yml"});
  t.run->FindFlag("env")->Values({"prod", "dev", "staging"});
  PrepareTree(t.root);
  using Mode = Completions::Mode;
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    Words candidates;
    Mode mode;
  };
  const Case cases[] = {
      {{"d"}, {"deploy"}, Mode::Default},
      {{"audit", ""}, {"enable"}, Mode::Default},
      {{"deploy", "--t"}, {"--timeout"}, Mode::Default},
      {{"-c", "x.yaml", "deploy", "--c"}, {"--config"}, Mode::Default},
      // Values: sorted, filtered by what is typed, nothing else offered.
      {{"deploy", "--env", ""}, {"dev", "prod", "staging"}, Mode::NoFiles},
      {{"deploy", "-e", "st"}, {"staging"}, Mode::NoFiles},
      {{"deploy", "--env=p"}, {"--env=prod"}, Mode::NoFiles},
      {{"deploy", "--wait="}, {"--wait=false", "--wait=true"}, Mode::NoFiles},
      {{"deploy", "--env", "x"}, {}, Mode::NoFiles},
      // Files for a persistent option anywhere on the line.
      {{"deploy", "--config", ""}, {}, Mode::Files},
      {{"-c", ""}, {}, Mode::Files},
      {{"deploy", "--config=a"}, {}, Mode::Files},
      // No declaration: the shell's default.
      {{"deploy", "--port", ""}, {}, Mode::Default},
  };
  for (const Case& c : cases) {
    Completions got = Complete(t.root, c.words);
    EXPECT_EQ(got.candidates, c.candidates) << c.words.back();
    EXPECT_EQ(got.mode, c.mode) << c.words.back();
  }
  // The formatted answer is one line per candidate, then one directive line for the mode.
  EXPECT_EQ(FormatCompletions(Complete(t.root, {"deploy", "--env", "d"})), "dev\n:nofiles\n");
  EXPECT_EQ(FormatCompletions(Complete(t.root, {"--config", ""})), ":files yaml yml\n");
  EXPECT_EQ(FormatCompletions(Complete(t.root, {"x"})), ":default\n");
}

TEST(CliTest, HiddenCommandsRunButAreNotShown) {
  Tree t;
  auto hidden = std::make_unique<Command>("__tool", "Internal");
  hidden->SetHidden(true);
  bool ran = false;
  hidden->SetHandler([&ran](Command&, const std::vector<std::string>&) -> Status {
    ran = true;
    return Ok();
  });
  t.root.AddCommand(std::move(hidden));
  ASSERT_TRUE(t.Exec({"__tool"}));
  EXPECT_TRUE(ran);
  EXPECT_EQ(t.root.HelpText().find("__tool"), std::string::npos);
  EXPECT_TRUE(Complete(t.root, {"__"}).candidates.empty());
  EXPECT_TRUE(Suggestions(t.root, "__too").empty());
  // Pages are generated for the whole tree, and no file name may mention the hidden command.
  for (const ManPage& page : ManPages(t.root, {"2026-01-02", "tool v1.2.3", "Tool Manual"})) {
    EXPECT_EQ(page.file.find("__tool"), std::string::npos);
  }
}

TEST(CliTest, ManPagesFollowTheTree) {
  Tree t;
  std::vector<ManPage> pages = ManPages(t.root, {"2026-01-02", "tool v1.2.3", "Tool Manual"});
  std::vector<std::string> files;
  for (const ManPage& p : pages) files.push_back(p.file);
  // Order is depth-first with each command before its children, in the order they were added. The
  // help and completion commands come after the user's commands.
  EXPECT_EQ(files,
            (std::vector<std::string>{"tool.1", "tool-deploy.1", "tool-audit.1",
                                      "tool-audit-enable.1", "tool-help.1", "tool-completion.1",
                                      "tool-completion-bash.1", "tool-completion-zsh.1",
                                      "tool-completion-fish.1", "tool-completion-powershell.1"}));
  // Index 1 is deploy's page, as the order above shows.
  const std::string& deploy = pages[1].text;
  // Every hyphen in roff text is written as \- , in names, dates and option names alike.
  for (const char* part : {
           ".TH \"TOOL\\-DEPLOY\" \"1\" \"2026\\-01\\-02\" \"tool v1.2.3\" \"Tool Manual\"\n",
           ".SH NAME\ntool\\-deploy \\- Deploy it\n",
           ".SH SYNOPSIS\n.B tool deploy\n[flags]\n",
           ".SH OPTIONS\n",
           ".TP\n\\fB\\-t\\fR, \\fB\\-\\-timeout\\fR \\fIduration\\fR\nTimeout (default 5m0s)\n",
           ".SH GLOBAL OPTIONS\n",
           ".TP\n\\fB\\-c\\fR, \\fB\\-\\-config\\fR \\fIstring\\fR\nConfiguration file path "
           "(default \"project\\-ci.yaml\")\n",
           ".SH SEE ALSO\n.BR tool (1)\n",
       }) {
    EXPECT_NE(deploy.find(part), std::string::npos) << part << "\n" << deploy;
  }
  const std::string& audit = pages[2].text;
  EXPECT_NE(audit.find(".SH COMMANDS\n.TP\n.BR tool\\-audit\\-enable (1)\nEnable it\n"),
            std::string::npos)
      << audit;
  EXPECT_NE(audit.find(".SH SEE ALSO\n.BR tool (1),\n.BR tool\\-audit\\-enable (1)\n"),
            std::string::npos)
      << audit;
}

TEST(CliTest, ManPageTextIsEscapedForRoff) {
  // The long description starts with a newline, and it has a line starting with a dot, a
  // backslash, a line with trailing spaces and a blank line.
  Command root{"tool", "🧭 Tool", "\n🧭 Banner ╭─╮\n.dot first\n  a\\b --flag  \n\nlast"};
  std::vector<ManPage> pages = ManPages(root, {"d", "s", "m"});
  ASSERT_EQ(pages.size(), 1u);
  // The NAME line drops the short description's leading symbol and its space.
  EXPECT_NE(pages[0].text.find(".SH NAME\ntool \\- Tool\n"), std::string::npos) << pages[0].text;
  // The description is kept as written inside .nf/.fi, but with these changes: the leading newline
  // is dropped, characters outside ASCII become \[u...] code-point escapes, the dot line is
  // guarded with \&, the backslash becomes \e, dashes become \-, trailing spaces are trimmed and
  // the blank line becomes .sp.
  EXPECT_NE(pages[0].text.find(".SH DESCRIPTION\n.nf\n"
                               "\\[u1F9ED] Banner \\[u256D]\\[u2500]\\[u256E]\n"
                               "\\&.dot first\n"
                               "  a\\eb \\-\\-flag\n"
                               ".sp\n"
                               "last\n"
                               ".fi\n"),
            std::string::npos)
      << pages[0].text;
}

}  // namespace
}  // namespace quarvel::cli
