// Small text helpers shared across packages: UTF-8 decoding, the escaped
// form of a text in messages, ASCII case, edit distance and integer parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::text {

// ---- UTF-8 ------------------------------------------------------------------

// One character read from UTF-8.
struct Rune {
  char32_t code = 0;  // the code point; for an invalid byte, the byte's value
  std::size_t size = 1;
  bool valid = true;
};

// The multi-byte case of DecodeRune.
Rune DecodeMultiByteRune(std::string_view s);

// Reads the character at the start of `s` (which must not be empty). A byte
// that does not start a valid sequence (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a value beyond U+10FFFF) comes
// back alone: valid false, size 1, its own value as the code.
inline Rune DecodeRune(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  return lead < 0x80 ? Rune{lead, 1, true} : DecodeMultiByteRune(s);
}

// True when every byte of `s` belongs to a valid UTF-8 sequence.
bool ValidUtf8(std::string_view s);

// The first `max` bytes of `s`, or fewer so as not to end inside a
// character; `s` itself when it is not longer than `max`.
std::string_view CutAtCharacter(std::string_view s, std::size_t max);

// ---- escaping ---------------------------------------------------------------

// What Escape writes besides its base rules.
struct EscapeOptions {
  // \a, \b, \f and \v by their names instead of as \xNN.
  bool namedControls = false;
  // The C1 controls and the no-break space (U+0080 to U+00A0) as \u0080.
  bool c1Controls = false;
  // The line breaks beyond ASCII (U+0085, U+2028, U+2029) as \u0085, which
  // would otherwise break the line the text is shown on.
  bool unicodeBreaks = false;
};

// A text as it is shown inside double quotes in messages: `"` and `\` with a
// backslash in front, line feed, carriage return and tab as \n, \r and \t,
// the other C0 controls and DEL as \xNN (lower-case hex digits); every other
// byte as it is, plus what `options` adds.
std::string Escape(std::string_view s, const EscapeOptions& options = {});

// Escape(s, options) between double quotes.
std::string Quote(std::string_view s, const EscapeOptions& options = {});

// A text from outside (the cluster, the command line) as every message
// shows it, so that it can never act on the terminal: control characters
// (escape sequences included) as \xNN, C1 controls and the line breaks
// beyond ASCII as \uNNNN, bytes that are not UTF-8 as \xNN; every other
// character, quotes included, as it is.
std::string ForTerminal(std::string_view s);

// ---- case -------------------------------------------------------------------

// `s` with the ASCII letters A to Z in lower case; every other byte as it is,
// whatever the locale.
std::string ToLower(std::string_view s);

// `s` with the ASCII letters a to z in upper case; every other byte as it is.
std::string ToUpper(std::string_view s);

// ---- distance -----------------------------------------------------------------

// How a swap of two neighbouring letters counts in EditDistance.
enum class Swaps { CountTwo, CountOne };

// The least number of single-letter insertions, deletions and replacements
// (and, with Swaps::CountOne, swaps of neighbours, each letter moved once)
// that turn `a` into `b`, ASCII letters compared without case.
std::size_t EditDistance(std::string_view a, std::string_view b, Swaps swaps);

// ---- numbers ----------------------------------------------------------------

// The integer that `digits` spell in `base` (2 to 36, letters in either
// case), negated when `negative`. Nothing when `digits` is empty, holds
// anything but digits of the base (a sign included), or the value does not
// fit in 64 bits.
std::optional<std::int64_t> ParseInt(std::string_view digits, int base, bool negative);

// An integer in `base` with an optional leading "-", the whole text.
std::optional<std::int64_t> ParseInt(std::string_view s, int base = 10);

// The result of ParseMagnitude: the value, or why there is none.
enum class NumberError { None, Syntax, Range };
struct Magnitude {
  std::uint64_t value = 0;
  NumberError error = NumberError::None;
};

// The unsigned value that `digits` spell in `base`: Syntax when they are
// empty or hold anything but digits of the base, Range when they do not fit
// in 64 bits (a digit that is not of the base counts first).
Magnitude ParseMagnitude(std::string_view digits, int base);

// The keys of a dotted field path such as a --set path: split at "." unless
// escaped; "\." is a dot and "\\" a backslash inside a key.
std::vector<std::string> SplitPath(std::string_view path);

// The first `count` keys joined with ".", as a path is shown in messages.
std::string JoinKeys(const std::vector<std::string>& keys, std::size_t count);

}  // namespace quarvel::text
