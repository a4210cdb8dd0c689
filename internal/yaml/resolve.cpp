/*
 * Classifies and parses plain YAML scalar texts with hand-written scanners. Small predicates
 * recognise null and boolean words, infinities and NaN, float and integer forms, and timestamps.
 * ResolveWide and ResolveCore call these predicates in a fixed order, and the first match decides
 * the kind. ParseWideInt and ParseCoreInt share the digit check allDigits and pass the digits with
 * their sign to text::ParseInt, while ParseCoreFloat checks isFloatForm before calling strtod.
 * Underscores are removed only on the wide path. ShortTag and QuoteLiteral are independent string
 * helpers.
 */
#include "internal/yaml/resolve.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::yaml::detail {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNullWord(std::string_view t) {
  // Empty text counts as null, so callers that check this first can read the first character
  // afterwards.
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

bool isBoolWord(std::string_view t) {
  return t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE";
}

bool isInfOrNan(std::string_view t) {
  std::string_view body = t;
  // A sign is allowed only before .inf; the .nan words are compared against the whole text, so
  // "-.nan" does not match.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") return true;
  return t == ".nan" || t == ".NaN" || t == ".NAN";
}

// Digits of `base` from position `i` to the end, at least one.
bool allDigits(std::string_view t, std::size_t i, int base) {
  // An empty digit run is rejected, so "0x" is no integer.
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    // Letters map to 10 to 15 and anything else to 99, so one comparison rejects them for every
    // base up to 16; '8' in base 8 gives 8 >= 8.
    int v = isDigit(c)               ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : 99;
    if (v >= base) return false;
  }
  return true;
}

// The YAML float form [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isFloatForm(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  bool dot = false;
  if (i < t.size() && t[i] == '.') {
    dot = true;
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++frac_digits;
  }
  // At least one digit must come before or after the dot: "." and "+" fail, while "1." and ".5"
  // pass.
  if (int_digits == 0 && (!dot || frac_digits == 0)) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++exp_digits;
    // An "e" needs exponent digits, so "1e" fails.
    if (exp_digits == 0) return false;
  }
  // Any leftover character, as in "1.5x", rejects the whole text.
  return i == t.size();
}

// Splits an optional sign off an integer text; returns the base and where
// its digits start, or base 0 when the text has no integer form.
int wideIntBase(std::string_view t, std::size_t& start) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i >= t.size() || !isDigit(t[i])) return 0;
  // After a leading 0, a prefix letter picks the base. Otherwise "017" is read as octal from index
  // 1, and a lone "0" falls to the decimal case. "09" gives 0 because 9 is no octal digit.
  if (t[i] == '0' && i + 1 < t.size()) {
    char p = t[i + 1];
    int base = (p == 'x' || p == 'X')   ? 16
               : (p == 'o' || p == 'O') ? 8
               : (p == 'b' || p == 'B') ? 2
                                        : 0;
    if (base != 0) {
      start = i + 2;
      return allDigits(t, start, base) ? base : 0;
    }
    start = i + 1;  // 017: the older octal form
    return allDigits(t, start, 8) ? 8 : 0;
  }
  start = i;
  return allDigits(t, start, 10) ? 10 : 0;
}

// The integer of the digits from `start` on, negative when `t` starts with "-".
std::optional<std::int64_t> parseDigits(std::string_view t, std::size_t start, int base) {
  // The sign is taken from the first character while the digits start past the sign and any
  // prefix. For "-0x1F" with start 3, text::ParseInt gets "1F", base 16, negative.
  return text::ParseInt(t.substr(start), base, !t.empty() && t[0] == '-');
}

std::string withoutUnderscores(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    // Used only on the wide path, so "1_000" reads as 1000 there but stays text under the core
    // rules.
    if (c != '_') out.push_back(c);
  }
  return out;
}

// Reads 1 or 2 digits at `i` into `value`.
bool shortNumber(std::string_view t, std::size_t& i, int& value) {
  if (i >= t.size() || !isDigit(t[i])) return false;
  value = t[i++] - '0';
  // At most two digits are taken, so one-digit months and days are accepted, and a third digit is
  // left for the next check to reject.
  if (i < t.size() && isDigit(t[i])) value = value * 10 + (t[i++] - '0');
  return true;
}

int daysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not. The caller has already limited month to 1 to
  // 12 before this indexes kDays.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Dates 2001-12-14 and timestamps 2001-12-14T21:59:43.10Z,
// 2001-12-14t21:59:43+01:00 and 2001-12-14 21:59:43.
bool isTimestamp(std::string_view t) {
  // "2001-1-1" is the shortest date at 8 characters, and this size check also makes the reads of
  // t[0] to t[4] valid.
  if (t.size() < 8) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!isDigit(t[k])) return false;
  }
  if (t[4] != '-') return false;
  int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
  std::size_t i = 5;
  int month = 0, day = 0;
  if (!shortNumber(t, i, month) || month < 1 || month > 12) return false;
  if (i >= t.size() || t[i++] != '-') return false;
  if (!shortNumber(t, i, day) || day < 1 || day > daysIn(year, month)) return false;
  // A date alone, with nothing after the day, is enough.
  if (i == t.size()) return true;
  char sep = t[i++];
  if (sep != 'T' && sep != 't' && sep != ' ') return false;
  int hour = 0, minute = 0, second = 0;
  if (!shortNumber(t, i, hour) || hour > 23) return false;
  if (i >= t.size() || t[i++] != ':') return false;
  if (!shortNumber(t, i, minute) || minute > 59) return false;
  if (i >= t.size() || t[i++] != ':') return false;
  if (!shortNumber(t, i, second) || second > 59) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    if (digits == 0) return false;
  }
  // With a space separator no zone may follow; with T or t, a Z or a numeric offset is required.
  if (sep == ' ') return i == t.size();
  if (i < t.size() && t[i] == 'Z') return i + 1 == t.size();
  if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return false;
  ++i;
  int oh = 0, om = 0;
  // The offset must be exactly "hh:mm"; "+01:00" gives oh 1 and om 0.
  if (t.size() - i != 5 || !isDigit(t[i]) || !isDigit(t[i + 1]) || t[i + 2] != ':' ||
      !isDigit(t[i + 3]) || !isDigit(t[i + 4])) {
    return false;
  }
  oh = (t[i] - '0') * 10 + (t[i + 1] - '0');
  om = (t[i + 3] - '0') * 10 + (t[i + 4] - '0');
  return oh <= 24 && om <= 59;
}

}  // namespace

std::optional<bool> OldBool(std::string_view t) {
  // Only these sixteen spellings count; "YeS" gives nothing.
  if (t == "y" || t == "Y" || t == "yes" || t == "Yes" || t == "YES" || t == "on" || t == "On" ||
      t == "ON") {
    return true;
  }
  if (t == "n" || t == "N" || t == "no" || t == "No" || t == "NO" || t == "off" || t == "Off" ||
      t == "OFF") {
    return false;
  }
  return std::nullopt;
}

bool IsSexagesimal(std::string_view t) {
  // [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i >= t.size() || !isDigit(t[i])) return false;
  while (i < t.size() && (isDigit(t[i]) || t[i] == '_')) ++i;
  int groups = 0;
  while (i < t.size() && t[i] == ':') {
    ++i;
    std::size_t begin = i;
    while (i < t.size() && isDigit(t[i]) && i - begin < 2) ++i;
    std::size_t len = i - begin;
    if (len == 0 || (len == 2 && t[begin] > '5')) return false;
    ++groups;
  }
  // At least one colon group is needed, so "190" alone is not sexagesimal.
  if (groups == 0) return false;
  // The fraction may be empty, so "1:20." passes.
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && (isDigit(t[i]) || t[i] == '_')) ++i;
  }
  return i == t.size();
}

ScalarKind ResolveWide(std::string_view t) {
  if (isNullWord(t)) return ScalarKind::Null;
  if (isBoolWord(t)) return ScalarKind::Bool;
  if (isInfOrNan(t)) return ScalarKind::Float;
  // t is not empty here, because isNullWord has already taken the empty text.
  char first = t[0];
  // Of texts starting with ".", only float forms such as ".5" are numbers, since the .inf and .nan
  // words were handled above.
  if (first == '.') return isFloatForm(t) ? ScalarKind::Float : ScalarKind::String;
  if (!isDigit(first) && first != '+' && first != '-') return ScalarKind::String;
  if (isTimestamp(t)) return ScalarKind::Timestamp;
  // Underscores are removed before the integer and float checks, so "1_000" resolves as Int and
  // "1_0.5" as Float.
  std::string plain = withoutUnderscores(t);
  std::size_t start = 0;
  if (wideIntBase(plain, start) != 0) return ScalarKind::Int;
  // Texts that fail the integer forms can still be floats: "09" has no octal reading but passes
  // isFloatForm.
  if (isFloatForm(plain)) return ScalarKind::Float;
  return ScalarKind::String;
}

ScalarKind ResolveCore(std::string_view t) {
  if (isNullWord(t)) return ScalarKind::Null;
  if (isBoolWord(t)) return ScalarKind::Bool;
  if (isInfOrNan(t)) return ScalarKind::Float;
  // An integer text for which ParseCoreInt gives nothing still reaches the float check, and plain
  // decimal digits pass it, so such a text resolves as Float.
  if (ParseCoreInt(t)) return ScalarKind::Int;
  if (isFloatForm(t)) return ScalarKind::Float;
  return ScalarKind::String;
}

std::optional<std::int64_t> ParseWideInt(std::string_view t) {
  std::string plain = withoutUnderscores(t);
  std::size_t start = 0;
  int base = wideIntBase(plain, start);
  if (base == 0) return std::nullopt;
  return parseDigits(plain, start, base);
}

std::optional<std::int64_t> ParseCoreInt(std::string_view t) {
  // Only lowercase prefixes without a sign count. "0X1F" and "-0x1F" fall through to the decimal
  // check and fail it.
  if (t.size() > 2 && t[0] == '0' && t[1] == 'o') {
    return allDigits(t, 2, 8) ? parseDigits(t, 2, 8) : std::nullopt;
  }
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
    return allDigits(t, 2, 16) ? parseDigits(t, 2, 16) : std::nullopt;
  }
  // "+42" is read from index 1, and parseDigits takes the sign from the first character. "017"
  // reads as decimal 17.
  std::size_t start = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (!allDigits(t, start, 10)) return std::nullopt;
  return parseDigits(t, start, 10);
}

std::optional<double> ParseCoreFloat(std::string_view t) {
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (t == ".nan" || t == ".NaN" || t == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // isFloatForm also admits plain integers, so "42" gives 42.0.
  if (!isFloatForm(t)) return std::nullopt;
  // strtod needs a NUL-terminated string, and a string_view carries no terminator.
  std::string copy(t);
  errno = 0;
  double value = std::strtod(copy.c_str(), nullptr);
  return value;
}

std::string ShortTag(std::string_view tag) {
  constexpr std::string_view kLong = "tag:yaml.org,2002:";
  // For a tag shorter than the prefix, substr returns the whole tag, which then fails the
  // comparison. "tag:yaml.org,2002:int" becomes "!!int".
  if (tag.substr(0, kLong.size()) == kLong) return "!!" + std::string(tag.substr(kLong.size()));
  return std::string(tag);
}

std::string QuoteLiteral(std::string_view text) {
  return text::Quote(text, {.namedControls = true, .c1Controls = true});
}

}  // namespace quarvel::yaml::detail
