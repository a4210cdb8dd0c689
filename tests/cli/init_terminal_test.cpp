// End-to-end runs of init and reset at a terminal (a pseudo-terminal): the
// questions, line editing, the catalogue, the menu and Ctrl-C.
#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"
#include "tests/cli/init_texts.hpp"
#include "tests/cli/terminal.hpp"

namespace quarvel::testing {
namespace {

// Keys are written as the bytes a terminal sends for them; Enter goes as a carriage return, not a
// newline.
const char* const kEnter = "\r";
const char* const kLeft = "\x1b[D";
const char* const kUp = "\x1b[A";
const char* const kBackspace = "\x7f";
const char* const kCtrlC = "\x03";

// The trailing space is part of the prompt and must match too.
const std::string kTemplateQuestion = "Start from a template? [none] ";

// What the terminal shows, with its line ends as the program wrote them.
std::string shown(const TerminalRun& run) {
  std::string text = run.Transcript();
  // The terminal shows each "\n" as "\r\n". Erasing the "\r" leaves the "\n" at `at`, so the next
  // search starts there and moves on without skipping anything; a lone "\r" is kept.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

TEST(InitTerminalE2E, AnswersAreEditedAndEarlierOnesRecalled) {
  Sandbox box;
  TerminalRun run(box, {"init"});
  // Enter takes the [none] default, so no template is used.
  ASSERT_TRUE(run.WaitFor(kTemplateQuestion)) << run.Transcript();
  run.Type(kEnter);
  ASSERT_TRUE(run.WaitFor("📱 Application name: ")) << run.Transcript();
  // "hpx", the x rubbed out, back over the p for the o: "hop"; then to the
  // start for the s.
  run.Type(std::string("hpx") + kBackspace + kLeft + "o" + kLeft + kLeft + "s" + kEnter);
  ASSERT_TRUE(run.WaitFor("🏠 Namespace: [default] ")) << run.Transcript();
  run.Type(std::string(kUp) + kEnter);  // the name again, from the run's history
  ASSERT_TRUE(run.WaitFor("✨ Configuration created: project-ci.yaml")) << run.Transcript();
  EXPECT_EQ(run.Finish(), 0);
  // Name and namespace are both "shop", the second recalled with the up arrow, and the image is
  // derived from the name.
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("shop", "shop", "registry.example.com/shop"));
}

TEST(InitTerminalE2E, ARefusedNameIsAskedAgainThreeTimesAtMost) {
  Sandbox box;
  // Giving -n does not skip the name question; it only settles the namespace.
  TerminalRun run(box, {"init", "-n", "shop"});
  ASSERT_TRUE(run.WaitFor(kTemplateQuestion));
  run.Type(kEnter);
  ASSERT_TRUE(run.WaitFor("📱 Application name: "));
  run.Type(std::string("My Shop!") + kEnter);
  // The refusal ends in "\r\n" on screen, as every line does at the terminal.
  ASSERT_TRUE(
      run.WaitFor("❌ \"My Shop!\" is not a valid application name: a DNS-1123 label "
                  "that starts with a letter (at most 63 lower-case letters, digits or "
                  "'-', starting with a letter and ending with a letter or digit)\r\n"))
      << run.Transcript();
  ASSERT_TRUE(run.WaitFor("📱 Application name: "));
  // An empty answer counts as the second try, not as a request for a default.
  run.Type(kEnter);
  ASSERT_TRUE(run.WaitFor("❌ \"\" is not a valid application name"));
  ASSERT_TRUE(run.WaitFor("📱 Application name: "));
  // Upper case and the underscore break the rule, so this third refusal ends the run with exit 1
  // and no file.
  run.Type(std::string("Shop_1") + kEnter);
  EXPECT_EQ(run.Finish(), 1);
  EXPECT_NE(run.Transcript().find("Error: failed to get app name: no valid answer after 3 tries"),
            std::string::npos)
      << run.Transcript();
  EXPECT_FALSE(box.Exists("project-ci.yaml"));
}

TEST(InitTerminalE2E, TheCatalogueIsOfferedAndANearNameSuggested) {
  Sandbox box;
  // With the name given, the template question comes first, preceded by the catalogue.
  TerminalRun run(box, {"init", "shop"});
  ASSERT_TRUE(
      run.WaitFor("📋 Templates by category:\r\n"
                  "   application: web-app, api-service, microservice, worker, database, "
                  "static-site\r\n"
                  "   platform: platform-service, logging-agent\r\n"
                  "   processing: batch-job\r\n"
                  "   enterprise: sox-compliant, zero-trust, aws-optimized, "
                  "azure-optimized\r\n"
                  "   cloud: eks-optimized, aks-optimized, gke-optimized, networking\r\n"))
      << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kTemplateQuestion));
  // Wrong only in case: at a terminal the question is asked again with a suggestion, where
  // --template would fail the run.
  run.Type(std::string("Web-App") + kEnter);
  ASSERT_TRUE(run.WaitFor("❌ No template named \"Web-App\": did you mean web-app?"))
      << run.Transcript();
  ASSERT_TRUE(run.WaitFor(kTemplateQuestion));
  run.Type(std::string("web-app") + kEnter);
  // The overlays come next, as --with gives them.
  ASSERT_TRUE(
      run.WaitFor("🧩 Overlays: zero-trust, aws-optimized, azure-optimized, networking\r\n"
                  "Lay overlays over it, in order? [none] "))
      << run.Transcript();
  // One overlay from the list; the namespace question follows only after the overlays.
  run.Type(std::string("networking") + kEnter);
  ASSERT_TRUE(run.WaitFor("🏠 Namespace: [default] "));
  run.Type(std::string("shop") + kEnter);
  ASSERT_TRUE(run.WaitFor("🎨 Using template: web-app\r\n")) << run.Transcript();
  ASSERT_TRUE(run.WaitFor("🧩 With overlay: networking\r\n")) << run.Transcript();
  EXPECT_EQ(run.Finish(), 0);
  const std::string file = box.ReadFile("project-ci.yaml");
  // Single lines are checked rather than the whole file, since the merged result of template and
  // overlay is long.
  EXPECT_NE(file.find("  port: 3000\n"), std::string::npos) << file;
  EXPECT_NE(file.find("  className: alb\n"), std::string::npos) << file;
}

TEST(InitTerminalE2E, CtrlCLeavesNoFile) {
  Sandbox box;
  // Two runs in one sandbox: the first interrupts the namespace question with no file present; the
  // second writes kCustomized first, answers the namespace and interrupts the existing-file menu.
  for (const char* question : {"🏠 Namespace: [default] ", "Choice [1]: "}) {
    // The file must exist before the run so that the menu appears after the namespace question.
    if (std::string(question) == "Choice [1]: ") box.WriteFile("project-ci.yaml", kCustomized);
    TerminalRun run(box, {"init", "shop"});
    ASSERT_TRUE(run.WaitFor(kTemplateQuestion));
    run.Type(kEnter);
    ASSERT_TRUE(run.WaitFor("🏠 Namespace: [default] "));
    if (std::string(question) == "Choice [1]: ") {
      run.Type(kEnter);
      ASSERT_TRUE(run.WaitFor(question));
    }
    run.Type(kCtrlC);
    // Ctrl-C must end the program through the signal itself, not through a normal exit.
    EXPECT_EQ(run.Finish(), 128 + 2) << run.Transcript();  // ended by SIGINT
  }
  // The first run left nothing, the second left the file as it was.
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), kCustomized);
  EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
}

// The menu at a terminal, in today's words; choice 2 now keeps the backup
// that --force keeps.
TEST(InitTerminalE2E, TheMenuKeepsItsTextsAndEveryReplacementIsBackedUp) {
  // One case per menu answer, each run in a fresh sandbox holding the customised file at mode
  // 0640.
  struct Case {
    const char* answer;
    // Begins with the answer as the terminal echoed it.
    std::string after;  // what follows the menu
    // Whether the file was replaced by the defaults, with the old one kept as the backup.
    bool written;
  };
  // Namespace prod comes from -n; port 8080 and 3 replicas are the defaults.
  const std::string written = summary("shop", "prod", "registry.example.com/shop", 8080, 3);
  // An empty answer and "1" keep the file; "2", "force" and "3" all back it up first, and "3" adds
  // its own line before writing.
  const Case cases[] = {
      {"\r", "\n🛑 Init cancelled, keeping existing configuration\n", false},
      {"1\r", "1\n🛑 Init cancelled, keeping existing configuration\n", false},
      {"2\r", "2\n📄 Backup created: project-ci.yaml.backup\n" + written, true},
      {"force\r", "force\n📄 Backup created: project-ci.yaml.backup\n" + written, true},
      {"3\r",
       "3\n📄 Backup created: project-ci.yaml.backup\n"
       "✅ Backup created, proceeding with reset...\n" +
           written,
       true},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.WriteFile("project-ci.yaml", kCustomized, 0640);
    TerminalRun run(box, {"init", "shop", "-n", "prod"});
    ASSERT_TRUE(run.WaitFor(kTemplateQuestion));
    run.Type(kEnter);
    ASSERT_TRUE(run.WaitFor("Choice [1]: "));
    run.Type(c.answer);
    EXPECT_EQ(run.Finish(), 0);
    // shown gives "\n" line ends, so tail can be built from texts written for a plain stream.
    const std::string text = shown(run);
    std::string tail = "📱 App name: shop\n" + kCustomizedAnalysis;
    tail += kMenu;
    tail += c.after;
    // Only the end is compared, leaving out the banner and the questions before the app name line.
    EXPECT_TRUE(text.ends_with(tail)) << c.answer << "\n" << text;
    if (c.written) {
      EXPECT_EQ(box.ReadFile("project-ci.yaml"),
                defaultsFile("shop", "prod", "registry.example.com/shop"));
      EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), kCustomized);
      // The replaced file keeps the mode the old file had, rather than one derived from the umask.
      EXPECT_EQ(box.Mode("project-ci.yaml"), 0640u);
    } else {
      EXPECT_EQ(box.ReadFile("project-ci.yaml"), kCustomized);
      EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
    }
  }
}

TEST(InitTerminalE2E, YesAsksNothingAtATerminal) {
  Sandbox box;
  // With -y there is nothing to type, so Finish is called without waiting for any prompt.
  TerminalRun run(box, {"init", "shop", "-y"});
  EXPECT_EQ(run.Finish(), 0);
  // The whole screen is compared; kNoProjectFile, written to standard error, comes first because
  // both streams share the terminal.
  EXPECT_EQ(shown(run), kNoProjectFile + kBanner + "📱 App name: shop\n" +
                            summary("shop", "default", "registry.example.com/shop", 8080, 3));
}

TEST(ResetTerminalE2E, BacksUpThenAsksAsInitDoes) {
  Sandbox box;
  const std::string old = "app:\n  name: old\n";
  box.WriteFile("project-ci.yaml", old);
  // reset takes the name but still asks for the namespace and, since the file exists, shows the
  // menu.
  TerminalRun run(box, {"reset", "shop"});
  ASSERT_TRUE(run.WaitFor("🏠 Namespace: [default] ")) << run.Transcript();
  run.Type(kEnter);
  ASSERT_TRUE(run.WaitFor("Choice [1]: "));
  // Choice 2 replaces the file after a backup; the checks below make sure reset's own backup is
  // the only one made.
  run.Type("2\r");
  EXPECT_EQ(run.Finish(), 0);
  const std::string text = shown(run);
  // No catalogue question: reset writes the defaults. One backup, reset's.
  EXPECT_TRUE(
      text.starts_with("📄 Backup created: project-ci.yaml.backup\n"
                       "🔄 Resetting to default configuration...\n" +
                       kBanner + "📱 App name: shop\n🏠 Namespace: [default] "))
      << text;
  // The analysis is of the defaults, not of the old file, and the menu still comes before the
  // summary.
  EXPECT_TRUE(text.ends_with(kDefaultsAnalysis + kMenu + "2\n" +
                             summary("shop", "default", "registry.example.com/shop", 8080, 3)))
      << text;
  // The backup holds the original text, and the missing .backup.1 shows that choice 2 did not back
  // up a second time.
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), old);
  EXPECT_FALSE(box.Exists("project-ci.yaml.backup.1"));
}

}  // namespace
}  // namespace quarvel::testing
