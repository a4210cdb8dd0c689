/*
 * Renders text in printable form. Escape applies fixed backslash rules to quotes and common
 * controls, then adds the named, C1 and Unicode line-break escapes that EscapeOptions asks for.
 * Quote wraps that result in double quotes. ForTerminal escapes every control byte and every
 * invalid UTF-8 byte for display.
 */
#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::text {

std::string Escape(std::string_view s, const EscapeOptions& options) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    // These four cases win over every option, so a line feed always becomes \n and never \x0a.
    switch (c) {
      case '"':
      case '\\':
        out += '\\';
        out += c;
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (options.namedControls) {
      const char* name = c == '\a'   ? "\\a"
                         : c == '\b' ? "\\b"
                         : c == '\f' ? "\\f"
                         : c == '\v' ? "\\v"
                                     : nullptr;
      if (name != nullptr) {
        out += name;
        continue;
      }
    }
    // This covers the remaining C0 controls and DEL; for example, 0x07 without namedControls
    // becomes \x07.
    if (u < 0x20 || u == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", u);
      continue;
    }
    // Bytes from 0x80 up are decoded only when an option needs code points. Otherwise invalid
    // bytes and multi-byte characters are copied one byte at a time.
    if (u >= 0x80 && (options.c1Controls || options.unicodeBreaks)) {
      Rune r = DecodeRune(s.substr(i));
      // The range reaches 0xA0, so the no-break space is included; ForTerminal stops at 0x9F.
      // U+0085 matches both flags.
      const bool c1 = options.c1Controls && r.valid && r.code >= 0x80 && r.code <= 0xA0;
      const bool lineBreak = options.unicodeBreaks && r.valid &&
                             (r.code == 0x85 || r.code == 0x2028 || r.code == 0x2029);
      if (c1 || lineBreak) {
        fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<std::uint32_t>(r.code));
        // This skips the continuation bytes, and the loop's ++i passes the last one; for the
        // 3-byte U+2028, i advances 2 here.
        i += r.size - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string Quote(std::string_view s, const EscapeOptions& options) {
  return "\"" + Escape(s, options) + "\"";
}

std::string ForTerminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u < 0x20 || u == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", u);
      continue;
    }
    if (u < 0x80) {
      out += s[i];
      continue;
    }
    Rune r = DecodeRune(s.substr(i));
    // An invalid lead byte is escaped alone, and the bytes after it are judged on later
    // iterations.
    if (!r.valid) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", u);
      continue;
    }
    // C1 controls start escape sequences on some terminals; the line breaks
    // beyond ASCII would break the line the text is shown on.
    if ((r.code >= 0x80 && r.code <= 0x9F) || r.code == 0x2028 || r.code == 0x2029) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<std::uint32_t>(r.code));
    } else {
      out.append(s.substr(i, r.size));
    }
    // Both branches have handled the whole character, so its continuation bytes are skipped here.
    i += r.size - 1;
  }
  return out;
}

}  // namespace quarvel::text
