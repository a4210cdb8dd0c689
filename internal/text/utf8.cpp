/*
 * Decodes UTF-8 sequences of two to four bytes and rejects malformed ones. Validation, cutting at
 * a character boundary and ASCII case mapping are built on DecodeRune.
 */
#include "internal/text/text.hpp"

namespace quarvel::text {

Rune DecodeMultiByteRune(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  const Rune invalid{lead, 1, false};
  // The lead byte's high bits give the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives
  // 4. Continuation bytes and 0xF8 upward give 0.
  const std::size_t n = (lead >> 5) == 0x6    ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
  if (n == 0 || n > s.size()) return invalid;
  // 0x7F >> n keeps the payload bits of the lead byte: the mask is 0x1F for n=2, 0x0F for n=3 and
  // 0x07 for n=4.
  char32_t code = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return invalid;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not characters.
  const bool overlong =
      (n == 2 && code < 0x80) || (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
  // For example, C0 80 decodes to 0 in two bytes, below 0x80, so it is refused as overlong.
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return invalid;
  return Rune{code, n, true};
}

bool ValidUtf8(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

std::string_view CutAtCharacter(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace quarvel::text
