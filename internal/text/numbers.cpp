#include <charconv>
#include <limits>

#include "internal/text/text.hpp"

namespace quarvel::text {

Magnitude ParseMagnitude(std::string_view digits, int base) {
  std::uint64_t value = 0;
  const char* end = digits.data() + digits.size();
  // from_chars takes a leading "-" for signed types only; the digits of a
  // magnitude come without a sign.
  auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
  if (digits.empty() || ptr != end || ec == std::errc::invalid_argument) {
    return Magnitude{0, NumberError::Syntax};
  }
  if (ec == std::errc::result_out_of_range) return Magnitude{0, NumberError::Range};
  return Magnitude{value, NumberError::None};
}

std::optional<std::int64_t> ParseInt(std::string_view digits, int base, bool negative) {
  Magnitude m = ParseMagnitude(digits, base);
  if (m.error != NumberError::None) return std::nullopt;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (m.value > limit) return std::nullopt;
  // Two's complement: negating the magnitude as unsigned gives INT64_MIN too.
  return negative ? static_cast<std::int64_t>(0 - m.value) : static_cast<std::int64_t>(m.value);
}

std::optional<std::int64_t> ParseInt(std::string_view s, int base) {
  const bool negative = !s.empty() && s[0] == '-';
  return ParseInt(negative ? s.substr(1) : s, base, negative);
}

}  // namespace quarvel::text
