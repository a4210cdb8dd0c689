/*
 * Converts text such as "1m30s" or "-1.5h" to a count of nanoseconds, and back. Parse reads one
 * number-and-unit segment at a time and adds each magnitude in unsigned 64-bit arithmetic capped
 * at 2^63, applying the sign only at the end so that both ends of the signed range can be reached.
 * Format splits the magnitude into hours, minutes and seconds, or picks one sub-second unit, and
 * uses formatFraction for the digits after the point.
 */
#include "internal/duration/duration.hpp"

#include <cstdint>
#include <limits>

namespace quarvel::duration {

namespace {

constexpr std::uint64_t kNanosecond = 1;
constexpr std::uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr std::uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr std::uint64_t kSecond = 1000 * kMillisecond;
constexpr std::uint64_t kMinute = 60 * kSecond;
// An hour is 3,600,000,000,000 ns, so a whole number of hours can be at most 2^63 divided by that,
// about 2,562,047.
constexpr std::uint64_t kHour = 60 * kMinute;

// Magnitudes are accumulated unsigned so that the most negative value
// (one more than the largest positive one) can still be expressed.
constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

Error invalid(std::string_view original) {
  return Error::Format("time: invalid duration {}", quote(original));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads leading decimal digits into `value`; false on overflow.
bool leadingInt(std::string_view& s, std::uint64_t& value) {
  std::size_t i = 0;
  value = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Checked before multiplying, so value * 10 + 9 cannot wrap. The next check then rejects
    // anything above 2^63, a value that only a negative duration can use.
    if (value > (kMaxMagnitude - 1) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (value > kMaxMagnitude) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Reads the fraction digits after the point as value/scale, dropping the
// digits that no longer fit instead of failing: they are far below a nanosecond.
void leadingFraction(std::string_view& s, std::uint64_t& value, double& scale) {
  std::size_t i = 0;
  bool overflow = false;
  value = 0;
  scale = 1;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    if (overflow) continue;
    // Once the fraction would leave the int64 range, the remaining digits are skipped together
    // with their powers of ten, so value/scale keeps the leading digits.
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 + static_cast<std::uint64_t>(s[i] - '0');
    scale *= 10;
  }
  s.remove_prefix(i);
}

std::uint64_t unitValue(std::string_view unit) {
  if (unit == "ns") return kNanosecond;
  if (unit == "us" || unit == "\xC2\xB5s" /* micro sign */ || unit == "\xCE\xBCs" /* mu */) {
    return kMicrosecond;
  }
  if (unit == "ms") return kMillisecond;
  if (unit == "s") return kSecond;
  if (unit == "m") return kMinute;
  if (unit == "h") return kHour;
  // 0 marks an unknown unit, and Parse reports it together with the unit text.
  return 0;
}

// Writes the fraction digits of v/10^prec into the end of buf, leaving out
// trailing zeros (and the point when nothing remains); returns v/10^prec.
std::uint64_t formatFraction(std::string& out, std::uint64_t v, int prec) {
  // Peels prec low decimal digits off v and drops zeros until the first non-zero one from the
  // right. For v=1500 and prec 3 the digits 0, 0, 5 give ".5", which is put in front of the tail,
  // and 1 is returned.
  std::string digits;
  bool printing = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    printing = printing || digit != 0;
    if (printing) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (printing) out.insert(0, "." + digits);
  return v;
}

}  // namespace

Result<Duration> Parse(std::string_view text) {
  const std::string_view original = text;
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // "0" alone, with or without a sign, is the only number accepted without a unit. A sign with
  // nothing after it is invalid.
  if (s == "0") return Duration(0);
  if (s.empty()) return invalid(original);

  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s.front() == '.' || isDigit(s.front()))) return invalid(original);

    std::size_t before = s.size();
    std::uint64_t whole = 0;
    if (!leadingInt(s, whole)) return invalid(original);
    bool had_whole = s.size() != before;

    std::uint64_t fraction = 0;
    double scale = 1;
    bool had_fraction = false;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      std::size_t fraction_start = s.size();
      leadingFraction(s, fraction, scale);
      had_fraction = s.size() != fraction_start;
    }
    // A segment needs digits on at least one side of the point: "1.s" and ".5s" pass, ".s" does
    // not.
    if (!had_whole && !had_fraction) return invalid(original);

    // The unit runs up to the next digit or point, so "5 m" gives the unit " m" and "1m-5s" gives
    // "m-".
    std::size_t unit_len = 0;
    while (unit_len < s.size() && s[unit_len] != '.' && !isDigit(s[unit_len])) ++unit_len;
    std::string_view unit = s.substr(0, unit_len);
    s.remove_prefix(unit_len);
    if (unit.empty()) {
      return Error::Format("time: missing unit in duration {}", quote(original));
    }
    std::uint64_t multiplier = unitValue(unit);
    if (multiplier == 0) {
      return Error::Format("time: unknown unit {} in duration {}", quote(unit), quote(original));
    }

    // Checked by division so that the product cannot wrap. "3000000h" fails because 3,000,000
    // exceeds about 2,562,047.
    if (whole > kMaxMagnitude / multiplier) return invalid(original);
    std::uint64_t value = whole * multiplier;
    // The fraction is scaled in floating point. For "1.5h", 3.6e12 + 5 * (3.6e12 / 10) = 5.4e12
    // ns, which is ninety minutes.
    if (fraction > 0) {
      value += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                          (static_cast<double>(multiplier) / scale));
      if (value > kMaxMagnitude) return invalid(original);
    }
    total += value;
    if (total > kMaxMagnitude) return invalid(original);
  }

  // A magnitude of 2^63 negates through unsigned wrap to INT64_MIN. Only the positive side must
  // stay at or below 2^63 - 1, so "9223372036854775808ns" fails without a minus sign.
  if (negative) return Duration(static_cast<std::int64_t>(0 - total));
  if (total > kMaxMagnitude - 1) return invalid(original);
  return Duration(static_cast<std::int64_t>(total));
}

std::string Format(Duration d) {
  std::int64_t count = d.count();
  if (count == 0) return "0s";
  bool negative = count < 0;
  // Negating through unsigned arithmetic keeps the most negative value exact.
  std::uint64_t u =
      negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string out;
  if (u < kSecond) {
    // Below a second the largest fitting sub-second unit is used, with a fraction.
    if (u < kMicrosecond) {
      out = std::to_string(u) + "ns";
    } else if (u < kMillisecond) {
      std::string tail = "\xC2\xB5s";
      std::uint64_t whole = formatFraction(tail, u, 3);
      out = std::to_string(whole) + tail;
    } else {
      std::string tail = "ms";
      // formatFraction returns the whole units and leaves the fraction in the tail: 1,500,000 ns
      // with 6 digits gives 1 and ".5ms".
      std::uint64_t whole = formatFraction(tail, u, 6);
      out = std::to_string(whole) + tail;
    }
  } else {
    std::string seconds = "s";
    // Nine fraction digits turn nanoseconds into whole seconds, and the rest is split by 60: 90 s
    // gives "30s" and then 1 minute, "1m30s". Once a larger unit appears, seconds are always
    // written, so two hours read "2h0m0s".
    u = formatFraction(seconds, u, 9);
    out = std::to_string(u % 60) + seconds;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace quarvel::duration
