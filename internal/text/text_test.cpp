/*
 * Tests the text helpers with tables of byte strings. It covers UTF-8 decoding and validation,
 * cutting without splitting a character, and escaping under each option. It also covers
 * terminal-safe rendering, case folding limited to ASCII, and integer parsing at the 64-bit limits
 * and on malformed input.
 */
#include "internal/text/text.hpp"

#include <gtest/gtest.h>

namespace quarvel::text {
namespace {

// Each case gives the expected code, size and validity; an invalid input reports only its lead
// byte, with size 1.
TEST(DecodeRuneTest, ReadsCharactersAndRefusesWhatIsNotUtf8) {
  struct Case {
    std::string_view bytes;
    char32_t code;
    std::size_t size;
    bool valid;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9x", U'\u00E9', 2, true},
      {"\xE2\x80\xA8", U'\u2028', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\x80", 0x80, 1, false},              // a continuation byte alone
      {"\xC3", 0xC3, 1, false},              // cut short
      {"\xC3(", 0xC3, 1, false},             // not followed by a continuation byte
      {"\xC0\x80", 0xC0, 1, false},          // overlong NUL
      {"\xE0\x80\xAF", 0xE0, 1, false},      // overlong "/"
      {"\xED\xA0\x80", 0xED, 1, false},      // surrogate half
      {"\xF4\x90\x80\x80", 0xF4, 1, false},  // beyond U+10FFFF
      {"\xFF", 0xFF, 1, false},
  };
  for (const Case& c : cases) {
    Rune r = DecodeRune(c.bytes);
    EXPECT_EQ(r.code, c.code) << c.bytes;
    EXPECT_EQ(r.size, c.size) << c.bytes;
    EXPECT_EQ(r.valid, c.valid) << c.bytes;
    // ValidUtf8 sees only the bytes DecodeRune consumed. So "\xC3\xA9x" is checked on two bytes,
    // and each invalid case on its lone lead byte.
    EXPECT_EQ(ValidUtf8(c.bytes.substr(0, c.size)), c.valid) << c.bytes;
  }
  EXPECT_TRUE(ValidUtf8(""));
  EXPECT_TRUE(ValidUtf8("naïve-日本"));
  EXPECT_FALSE(ValidUtf8("ok\xFFok"));
}

TEST(CutAtCharacterTest, NeverEndsInsideACharacter) {
  EXPECT_EQ(CutAtCharacter("short", 7), "short");
  EXPECT_EQ(CutAtCharacter("a-very-long-value", 7), "a-very-");
  // "ééé" is six bytes; a cut at seven bytes in "éééé" falls inside the fourth.
  EXPECT_EQ(CutAtCharacter("\u00e9\u00e9\u00e9\u00e9", 7), "\u00e9\u00e9\u00e9");
  // The emoji fills bytes 1 to 4, so a cut at 3 steps back to byte 1 and leaves "a".
  EXPECT_EQ(CutAtCharacter("a\U0001F600bcdef", 3), "a");
}

TEST(EscapeTest, BaseRulesAndOptions) {
  EXPECT_EQ(Quote("a\"b\\c\nd\re\tf"), R"("a\"b\\c\nd\re\tf")");
  // The string is built with length 4 so that the final NUL byte is kept. Without namedControls,
  // \a comes out as \x07.
  EXPECT_EQ(Escape(std::string("\x01\x7f\a\0", 4)), R"(\x01\x7f\x07\x00)");
  EXPECT_EQ(Escape("\a\b\f\v", {.namedControls = true}), R"(\a\b\f\v)");
  // Beyond ASCII nothing changes unless asked, and invalid bytes pass as they are.
  EXPECT_EQ(Escape("é\xC2\x85\xE2\x80\xA8\xFF"), "é\xC2\x85\xE2\x80\xA8\xFF");
  // c1Controls escapes U+0085 and U+00A0 but leaves U+2028. The next case, unicodeBreaks, escapes
  // U+0085 and U+2029 but leaves U+00A0.
  EXPECT_EQ(Escape("é\xC2\x85\xC2\xA0\xE2\x80\xA8", {.c1Controls = true}),
            "é\\u0085\\u00a0\xE2\x80\xA8");
  EXPECT_EQ(Escape("é\xC2\x85\xC2\xA0\xE2\x80\xA9", {.unicodeBreaks = true}),
            "é\\u0085\xC2\xA0\\u2029");
}

TEST(ForTerminalTest, ControlsAndInvalidBytesNeverReachTheTerminal) {
  EXPECT_EQ(ForTerminal("Back-off \"x\" ok"), "Back-off \"x\" ok");
  // ESC and BEL become visible text, so neither the title change nor the screen clear reaches the
  // terminal.
  EXPECT_EQ(ForTerminal("\x1b]0;title\a\x1b[2J"), "\\x1b]0;title\\x07\\x1b[2J");
  EXPECT_EQ(ForTerminal("a\tb\nc\x7f"), "a\\x09b\\x0ac\\x7f");
  // The literal is split so that "31m" is not read as more hex digits of \x9b.
  EXPECT_EQ(ForTerminal("\xc2\x9b"
                        "31m \xe2\x80\xa8 bad\xff \xc3\xa9"),
            "\\u009b31m \\u2028 bad\\xff \xc3\xa9");
}

TEST(ToLowerTest, OnlyAsciiLetters) {
  EXPECT_EQ(ToLower("Hello-WORLD_09"), "hello-world_09");
  EXPECT_EQ(ToLower("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // "Été": bytes beyond ASCII kept
}

TEST(ParseIntTest, WholeTextInItsBase) {
  EXPECT_EQ(ParseInt("42"), 42);
  EXPECT_EQ(ParseInt("-42"), -42);
  // The magnitude 9223372036854775808 fits only with a minus sign, as INT64_MIN.
  EXPECT_EQ(ParseInt("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInt("1F", 16, false), 31);
  EXPECT_EQ(ParseInt("ff", 16, true), -255);
  EXPECT_EQ(ParseInt("101", 2, false), 5);
  // "+1" fails because ParseMagnitude takes no sign, and "0x10" fails because no base prefix is
  // recognised.
  for (std::string_view bad : {"", "-", "+1", "1 ", " 1", "1_000", "9223372036854775808",
                               "-9223372036854775809", "99999999999999999999999", "0x10"}) {
    EXPECT_EQ(ParseInt(bad), std::nullopt) << bad;
  }
  // 8 is not an octal digit.
  EXPECT_EQ(ParseInt("8", 8, false), std::nullopt);
}

TEST(ParseMagnitudeTest, TellsSyntaxFromRange) {
  EXPECT_EQ(ParseMagnitude("18446744073709551615", 10).value, UINT64_MAX);
  EXPECT_EQ(ParseMagnitude("18446744073709551616", 10).error, NumberError::Range);
  // With both overflow and a stray character, Syntax wins: from_chars stops before "x", so the end
  // check fails first.
  EXPECT_EQ(ParseMagnitude("18446744073709551616x", 10).error, NumberError::Syntax);
  EXPECT_EQ(ParseMagnitude("", 10).error, NumberError::Syntax);
  EXPECT_EQ(ParseMagnitude("-1", 10).error, NumberError::Syntax);
  EXPECT_EQ(ParseMagnitude("12", 2).error, NumberError::Syntax);
}

}  // namespace
}  // namespace quarvel::text
