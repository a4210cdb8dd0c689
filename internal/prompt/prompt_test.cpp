/*
 * Tests Prompter against string streams, with no terminal involved. The fixture's `ask_` reads
 * `in_` and writes `out_` and is not echoed, so Prompter itself writes the line break after each
 * answer, and the expected output strings include it. Feed loads the input for one test. The
 * helpers forward to `ask_`, so each test reads one stream in order. The last test swaps in a
 * ScriptedEditor to check which calls go through an editor and which still read the stream.
 */
#include "internal/prompt/prompt.hpp"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel::prompt {
namespace {

class PromptTest : public ::testing::Test {
 protected:
  // str replaces the buffer, and clear resets the eof and fail flags an earlier read may have set;
  // without clear, every later read would fail at once.
  void Feed(const std::string& text) {
    in_.str(text);
    in_.clear();
  }
  Result<std::string> Text(const std::string& message,
                           const std::optional<std::string>& default_value = std::nullopt) {
    return ask_.Text(message, default_value);
  }
  Result<bool> Confirm(const std::string& message, bool default_yes) {
    return ask_.Confirm(message, default_yes);
  }
  Result<std::string> ReadLine() { return ask_.ReadLine(); }
  std::istringstream in_;
  std::ostringstream out_;
  // Declared after `in_` and `out_` because members are built in declaration order and the
  // Prompter keeps references to both streams. `echoed` is left false.
  Prompter ask_{in_, out_};
};

// The first answer is the empty line, so it takes the default, and "prod" answers the second
// question. Each question in `out_` is followed by "\n" from endAnsweredLine.
TEST_F(PromptTest, TextShowsDefaultAndTakesItOnEmptyLine) {
  Feed("\nprod\n");
  auto first = Text("🏠 Namespace:", std::string("default"));
  auto second = Text("🏠 Namespace:", std::string("default"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "default");
  EXPECT_EQ(*second, "prod");
  EXPECT_EQ(out_.str(), "🏠 Namespace: [default] \n🏠 Namespace: [default] \n");
}

// Empty input yields the "EOF" error, and Confirm fails too rather than returning its default of
// true.
TEST_F(PromptTest, EndOfInputIsAFailureNotADefault) {
  Feed("");
  auto answer = Text("📱 Application name:");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().what(), "EOF");
  EXPECT_FALSE(Confirm("Deploy?", true));
}

// Traced: "YES" gives true, "n" gives false, "maybe" prints the retry message and asks again, "No"
// gives false, and "\r\n" loses its '\r' in ReadLine, leaving an empty line that takes the default
// true.
TEST_F(PromptTest, ConfirmAcceptsYesNoWordsAndAsksAgainOtherwise) {
  Feed("YES\nn\nmaybe\nNo\n\r\n");
  EXPECT_TRUE(*Confirm("q", false));
  EXPECT_FALSE(*Confirm("q", true));
  EXPECT_FALSE(*Confirm("q", true));  // "maybe" is asked again, then "No"
  EXPECT_TRUE(*Confirm("q", true));   // an empty line (CRLF) takes the default
  EXPECT_NE(out_.str().find("q [Y/n] "), std::string::npos);
}

// With `echoed` set, nothing follows the question, since the terminal is taken to have echoed the
// Enter.
TEST_F(PromptTest, AnEchoingTerminalEndsTheAnsweredLineItself) {
  Prompter terminal(in_, out_, true);
  Feed("n\n");
  EXPECT_FALSE(*terminal.Confirm("q", true));
  EXPECT_EQ(out_.str(), "q [Y/n] ");
}

// The unterminated "shop" is returned, and the next read finds nothing and fails.
TEST_F(PromptTest, LastLineWithoutLineBreakCounts) {
  Feed("shop");
  EXPECT_EQ(*ReadLine(), "shop");
  EXPECT_FALSE(ReadLine());
}

// Records the questions it is given and answers from a list.
class ScriptedEditor : public LineEditor {
 public:
  explicit ScriptedEditor(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  // Every question is recorded, including the one asked after the answers run out; an empty list
  // answers with EndOfInput.
  Result<std::string> Edit(const std::string& question) override {
    questions.push_back(question);
    if (answers_.empty()) return EndOfInput();
    std::string next = answers_.front();
    answers_.erase(answers_.begin());
    return next;
  }
  std::vector<std::string> questions;

 private:
  std::vector<std::string> answers_;
};

// While the editor is set, Prompter writes only the "\n" after the failed fourth Edit, and
// ReadLine still takes "2" from `in`. After UseEditor(nullptr), Text reads the exhausted stream
// and fails without asking the editor, so it keeps four questions.
TEST(LineEditorTest, QuestionsGoThroughTheEditorReadLineThroughTheInput) {
  ScriptedEditor editor({"", "prod", "y"});
  std::istringstream in("2\n");
  std::ostringstream out;
  Prompter ask(in, out);
  ask.UseEditor(&editor);
  EXPECT_EQ(*ask.Text("🏠 Namespace:", std::string("default")), "default");
  EXPECT_EQ(*ask.Text("📱 Application name:"), "prod");
  EXPECT_TRUE(*ask.Confirm("Deploy?", false));
  auto ended = ask.Text("again?");
  ASSERT_FALSE(ended);
  EXPECT_TRUE(IsEndOfInput(ended.error()));
  EXPECT_EQ(editor.questions,
            (std::vector<std::string>{"🏠 Namespace: [default] ",
                                      "📱 Application name: ", "Deploy? [y/N] ", "again? "}));
  // The editor shows the questions; only the line the end of input leaves
  // open is ended here.
  EXPECT_EQ(out.str(), "\n");
  EXPECT_EQ(*ask.ReadLine(), "2");

  ask.UseEditor(nullptr);
  EXPECT_FALSE(ask.Text("📱 Application name:"));
  EXPECT_EQ(editor.questions.size(), 4u);
}

}  // namespace
}  // namespace quarvel::prompt
