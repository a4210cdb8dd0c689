// The scalar rules of the writer: plain where the text reads back as the same
// text, double quotes where it would read back as another kind of value,
// single quotes where its characters cannot stand plain, a literal block for
// text with line breaks.

#include "internal/yaml/scalar.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "internal/text/text.hpp"
#include "internal/yaml/resolve.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace detail {
namespace {

constexpr char32_t kInvalid = kNotUtf8;  // a byte that is not valid UTF-8

struct Rune {
  char32_t cp;
  std::size_t offset;
  std::size_t size;
};

std::vector<Rune> decode(std::string_view s) {
  std::vector<Rune> runes;
  runes.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s.substr(i));
    runes.push_back({r.valid ? r.code : kInvalid, i, r.size});
    i += r.size;
  }
  return runes;
}

bool isBreak(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isBlankOrBreak(char32_t c) { return c == ' ' || c == '\t' || isBreak(c); }

// Characters that may appear unescaped. Unlike libyaml's emitter, characters
// beyond the Basic Multilingual Plane (emoji) count as printable.
bool printable(char32_t c) {
  return c == '\n' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool oneOf(char32_t c, std::string_view set) {
  return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Which styles can carry a text exactly, by the character rules of YAML.
struct Styles {
  bool plain = true;
  bool single = true;
  bool literal = true;
};

Styles analyse(std::string_view text, const std::vector<Rune>& runes) {
  Styles styles;
  if (runes.empty()) return styles;
  bool indicators = text.substr(0, 3) == "---" || text.substr(0, 3) == "...";
  bool special = false, breaks = false;
  bool leading_space = false, leading_break = false, trailing_space = false, trailing_break = false;
  bool break_space = false, space_break = false, previous_space = false, previous_break = false;
  bool preceded_by_blank = true;
  for (std::size_t i = 0; i < runes.size(); ++i) {
    char32_t c = runes[i].cp;
    bool first = i == 0, last = i + 1 == runes.size();
    bool followed_by_blank = last || isBlankOrBreak(runes[i + 1].cp);
    if (first) {
      if (oneOf(c, "#,[]{}&*!|>'\"%@`")) indicators = true;
      if (oneOf(c, "?:-") && followed_by_blank) indicators = true;
    } else {
      if (c == ':' && followed_by_blank) indicators = true;
      if (c == '#' && preceded_by_blank) indicators = true;
    }
    if (!printable(c)) special = true;
    if (c == ' ') {
      leading_space = leading_space || first;
      trailing_space = trailing_space || last;
      break_space = break_space || previous_break;
      previous_space = true;
      previous_break = false;
    } else if (isBreak(c)) {
      breaks = true;
      leading_break = leading_break || first;
      trailing_break = trailing_break || last;
      space_break = space_break || previous_space;
      previous_break = true;
      previous_space = false;
    } else {
      previous_space = previous_break = false;
    }
    preceded_by_blank = isBlankOrBreak(c);
  }
  styles.plain = !(leading_space || leading_break || trailing_space || trailing_break ||
                   break_space || space_break || special || breaks || indicators);
  styles.single = !(break_space || space_break || special || breaks);
  styles.literal = !(trailing_space || space_break || special);
  return styles;
}

// A text that, written plain, would read back as null, a yes/no value, a
// number or a time.
// [-+]?([0-9][0-9_]*)?(\.[0-9_]*)?[eE][-+]?[0-9]+: some YAML 1.1 readers take
// an exponent as a number even without digits before it ("e2", ".e5").
bool looseExponent(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&](bool underscores) {
    std::size_t start = i;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || (underscores && t[i] == '_'))) ++i;
    return i > start;
  };
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i < t.size() && t[i] >= '0' && t[i] <= '9') digits(true);
  if (i < t.size() && t[i] == '.') {
    ++i;
    digits(true);
  }
  if (i >= t.size() || (t[i] != 'e' && t[i] != 'E')) return false;
  ++i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  return digits(false) && i == t.size();
}

bool readsAsOtherKind(std::string_view text) {
  return ResolveWide(text) != ScalarKind::String || OldBool(text).has_value() ||
         IsSexagesimal(text) || looseExponent(text);
}

std::string doubleQuoted(std::string_view text, const std::vector<Rune>& runes) {
  std::string out = "\"";
  for (const Rune& r : runes) {
    char32_t c = r.cp;
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == kInvalid) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[r.offset]));
    } else if (printable(c) && c != '\n' && c != 0x2028 && c != 0x2029) {
      out.append(text.substr(r.offset, r.size));
    } else {
      switch (c) {
        case 0x00:
          out += "\\0";
          break;
        case 0x07:
          out += "\\a";
          break;
        case 0x08:
          out += "\\b";
          break;
        case 0x09:
          out += "\\t";
          break;
        case 0x0A:
          out += "\\n";
          break;
        case 0x0B:
          out += "\\v";
          break;
        case 0x0C:
          out += "\\f";
          break;
        case 0x0D:
          out += "\\r";
          break;
        case 0x1B:
          out += "\\e";
          break;
        case 0x85:
          out += "\\N";
          break;
        case 0x2028:
          out += "\\L";
          break;
        case 0x2029:
          out += "\\P";
          break;
        default:
          if (c <= 0xFF) {
            out += fmt::format("\\x{:02X}", static_cast<std::uint32_t>(c));
          } else {
            out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c));
          }
      }
    }
  }
  out += '"';
  return out;
}

std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string inlineForm(std::string_view text, const std::vector<Rune>& runes,
                       const Styles& styles) {
  if (readsAsOtherKind(text)) return doubleQuoted(text, runes);
  if (styles.plain) return std::string(text);
  if (styles.single) return singleQuoted(text);
  return doubleQuoted(text, runes);
}

// A literal block: "|", an indentation indicator when the first line starts
// with a blank or is empty (the reader could not find the indentation
// otherwise), and the chomping indicator that keeps the trailing line breaks
// exact: "-" for none, nothing for one, "+" for more.
void appendLiteral(std::string& out, std::string_view text, int indent, int step) {
  out += '|';
  if (text.front() == ' ' || text.front() == '\n') out += std::to_string(step);
  if (text.back() != '\n') {
    out += '-';
  } else if (text.size() == 1 || text[text.size() - 2] == '\n') {
    out += '+';
  }
  out += '\n';
  std::string_view rest = text;
  if (rest.back() == '\n') rest.remove_suffix(1);  // the last break ends the last line
  const std::string pad(static_cast<std::size_t>(indent + step), ' ');
  for (;;) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty()) {
      out += pad;
      out.append(line);
    }
    out += '\n';
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

void AppendScalar(std::string& out, std::string_view text, int indent, int step) {
  std::vector<Rune> runes = decode(text);
  Styles styles = analyse(text, runes);
  bool has_newline = text.find('\n') != std::string_view::npos;
  bool other_breaks = text.find("\u2028") != std::string_view::npos ||
                      text.find("\u2029") != std::string_view::npos;
  if (has_newline && styles.literal && !other_breaks && step >= 1 && step <= 9) {
    appendLiteral(out, text, indent, step);
    return;
  }
  out += inlineForm(text, runes, styles);
  out += '\n';
}

std::string QuoteKey(std::string_view key) { return QuoteScalar(key); }

}  // namespace detail

bool ReadsAsOtherKind(std::string_view text) { return detail::readsAsOtherKind(text); }

std::optional<char32_t> FirstNonPrintable(std::string_view text, bool allowTab) {
  // Character by character, without a decoded copy: the texts checked here
  // may be whole files of a config map.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (std::size_t i = 0; i < text.size();) {
    // Eight bytes at a time while all of them are printable ASCII: none
    // below 0x20, none from 0x7F on.
    if (text.size() - i >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, text.data() + i, 8);
      const std::uint64_t below = (w - 0x20 * kOnes) & ~w & kHigh;
      const std::uint64_t del = ((w ^ 0x7F * kOnes) - kOnes) & ~(w ^ 0x7F * kOnes) & kHigh;
      if ((below | del | (w & kHigh)) == 0) {
        i += 8;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(text[i]);
    if ((b >= 0x20 && b <= 0x7E) || b == '\n' || (b == '\t' && allowTab)) {
      ++i;
      continue;
    }
    const text::Rune r = text::DecodeRune(text.substr(i));
    if (!r.valid) return detail::kInvalid;
    if (!detail::printable(r.code)) return r.code;
    i += r.size;
  }
  return std::nullopt;
}

std::string QuoteScalar(std::string_view text) {
  std::vector<detail::Rune> runes = detail::decode(text);
  return detail::inlineForm(text, runes, detail::analyse(text, runes));
}

std::string DoubleQuoted(std::string_view text) {
  return detail::doubleQuoted(text, detail::decode(text));
}

}  // namespace quarvel::yaml
