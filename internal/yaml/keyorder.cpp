// The order of map entries in written files: text order, except that runs of
// digits compare by their value, so that "a2" comes before "a10".

#include <cstdint>
#include <vector>

#include "internal/text/text.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace {

// The characters of `s`; a byte that is not part of a character stands for
// itself.
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  while (!s.empty()) {
    text::Rune r = text::DecodeRune(s);
    out.push_back(r.code);
    s.remove_prefix(r.size);
  }
  return out;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Letters: ASCII letters and, roughly, the letters of other scripts;
// punctuation, symbols and emoji outside ASCII are not letters.
bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c < 0x100)
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  if (c >= 0x2000 && c <= 0x2BFF) return false;    // punctuation, symbols, arrows, shapes
  if (c >= 0x3000 && c <= 0x303F) return false;    // CJK punctuation
  if (c >= 0xFF00 && c <= 0xFF20) return false;    // full-width punctuation and digits
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;  // emoji and pictographs
  return true;
}

}  // namespace

bool KeyLess(std::string_view a_text, std::string_view b_text) {
  std::vector<char32_t> a = codePoints(a_text), b = codePoints(b_text);
  bool after_digit = false;  // was the last common character a digit?
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      after_digit = isDigit(a[i]);
      continue;
    }
    bool a_letter = isLetter(a[i]), b_letter = isLetter(b[i]);
    if (a_letter && b_letter) return a[i] < b[i];
    if (a_letter || b_letter) return after_digit ? a_letter : b_letter;
    // Two non-letters: compare the digit runs starting here by value. When a
    // run starts with 0 and the common beginning ends in a number that is not
    // all zeros, the zero belongs to that number and counts as a digit.
    std::uint64_t a_value = 0, b_value = 0;  // wraps on absurdly long runs
    if (a[i] == '0' || b[i] == '0') {
      for (std::size_t j = i; j-- > 0 && isDigit(a[j]);) {
        if (a[j] != '0') {
          a_value = b_value = 1;
          break;
        }
      }
    }
    std::size_t a_end = i, b_end = i;
    for (; a_end < a.size() && isDigit(a[a_end]); ++a_end)
      a_value = a_value * 10 + (a[a_end] - U'0');
    for (; b_end < b.size() && isDigit(b[b_end]); ++b_end)
      b_value = b_value * 10 + (b[b_end] - U'0');
    if (a_value != b_value) return a_value < b_value;
    if (a_end != b_end) return a_end < b_end;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

}  // namespace quarvel::yaml
