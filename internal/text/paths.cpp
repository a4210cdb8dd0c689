/*
 * Splits a dotted path into keys while honouring backslash escapes, and joins keys back with dots
 * for messages.
 */
#include "internal/text/text.hpp"

namespace quarvel::text {

std::vector<std::string> SplitPath(std::string_view path) {
  // Starting with one empty key makes "" give [""] and "a." give ["a", ""].
  std::vector<std::string> keys(1);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    // Given the text `a\.b.c` this yields "a.b" and "c"; a backslash before any other character is
    // kept literally.
    if (c == '\\' && i + 1 < path.size() && (path[i + 1] == '.' || path[i + 1] == '\\')) {
      keys.back() += path[++i];
    } else if (c == '.') {
      keys.emplace_back();
    } else {
      keys.back() += c;
    }
  }
  return keys;
}

std::string JoinKeys(const std::vector<std::string>& keys, std::size_t count) {
  std::string out;
  // `count` must be at most keys.size(), because keys[i] is indexed without a check.
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '.';
    out += keys[i];
  }
  return out;
}

}  // namespace quarvel::text
