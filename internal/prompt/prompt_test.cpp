#include "internal/prompt/prompt.hpp"

#include <sstream>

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
  EXPECT_TRUE(IsEndOfInput(answer.error()));
  EXPECT_FALSE(IsEndOfInput(Error("EOF")));  // told by its kind, not its words
  auto confirmed = Confirm("Deploy?", true);
  ASSERT_FALSE(confirmed);
  EXPECT_TRUE(IsEndOfInput(confirmed.error()));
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

}  // namespace
}  // namespace quarvel::prompt
