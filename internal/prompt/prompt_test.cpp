#include "internal/prompt/prompt.hpp"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel::prompt {
namespace {

class PromptTest : public ::testing::Test {
 protected:
  void Feed(const std::string& text) {
    in_.str(text);
    in_.clear();
    SetStreams(&in_, &out_);
  }
  void TearDown() override { SetStreams(nullptr, nullptr); }
  std::istringstream in_;
  std::ostringstream out_;
};

TEST_F(PromptTest, TextShowsDefaultAndTakesItOnEmptyLine) {
  Feed("\nprod\n");
  auto first = Text("🏠 Namespace:", std::string("default"));
  auto second = Text("🏠 Namespace:", std::string("default"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "default");
  EXPECT_EQ(*second, "prod");
  EXPECT_EQ(out_.str(), "🏠 Namespace: [default] \n🏠 Namespace: [default] \n");
}

TEST_F(PromptTest, EndOfInputIsAFailureNotADefault) {
  Feed("");
  auto answer = Text("📱 Application name:");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().what(), "EOF");
  EXPECT_FALSE(Confirm("Deploy?", true));
}

TEST_F(PromptTest, ConfirmAcceptsYesNoWordsAndAsksAgainOtherwise) {
  Feed("YES\nn\nmaybe\nNo\n\r\n");
  EXPECT_TRUE(*Confirm("q", false));
  EXPECT_FALSE(*Confirm("q", true));
  EXPECT_FALSE(*Confirm("q", true));  // "maybe" is asked again, then "No"
  EXPECT_TRUE(*Confirm("q", true));   // an empty line (CRLF) takes the default
  EXPECT_NE(out_.str().find("q [Y/n] "), std::string::npos);
}

TEST_F(PromptTest, LastLineWithoutLineBreakCounts) {
  Feed("shop");
  EXPECT_EQ(*ReadLine(), "shop");
  EXPECT_FALSE(ReadLine());
}

// Records the questions it is given and answers from a list.
class ScriptedEditor : public LineEditor {
 public:
  explicit ScriptedEditor(std::vector<std::string> answers) : answers_(std::move(answers)) {}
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

TEST(LineEditorTest, QuestionsGoThroughTheEditorUnlessStreamsAreSet) {
  ScriptedEditor editor({"", "prod", "y"});
  std::ostringstream out;
  SetStreams(nullptr, &out);
  SetLineEditor(&editor);
  EXPECT_EQ(*Text("🏠 Namespace:", std::string("default")), "default");
  EXPECT_EQ(*Text("📱 Application name:"), "prod");
  EXPECT_TRUE(*Confirm("Deploy?", false));
  auto ended = Text("again?");
  ASSERT_FALSE(ended);
  EXPECT_TRUE(IsEndOfInput(ended.error()));
  EXPECT_EQ(editor.questions,
            (std::vector<std::string>{"🏠 Namespace: [default] ",
                                      "📱 Application name: ", "Deploy? [y/N] ", "again? "}));
  // The editor shows the questions; only the line the end of input leaves open is ended.
  EXPECT_EQ(out.str(), "\n");

  // Streams set for a run win over the editor.
  std::istringstream in("shop\n");
  SetStreams(&in, &out);
  EXPECT_EQ(*Text("📱 Application name:"), "shop");
  EXPECT_EQ(editor.questions.size(), 4u);
  SetLineEditor(nullptr);
  SetStreams(nullptr, nullptr);
}

}  // namespace
}  // namespace quarvel::prompt
