// Hand-written checks of the Kubernetes text rules, as the API server
// applies them (DNS-1123 labels and subdomains, label keys and values,
// config-map keys, environment variable names, the quantity grammar), each
// in one pass over the text; the patterns beside them say the same to a
// JSON Schema validator, and a test holds the two together.
#include "internal/validate/formats.hpp"
#include "internal/text/text.hpp"

#include <array>
#include <cmath>
#include <regex>

#include <fmt/format.h>

namespace quarvel::validate::detail {

namespace {

// Each class tests ASCII ranges only, so every byte of a non-ASCII character such as "Ä" falls
// outside all five and the checks below refuse it.
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool lowerAlnum(char c) { return lower(c) || digit(c); }
bool alnum(char c) { return lower(c) || upper(c) || digit(c); }

// [a-z0-9]([-a-z0-9]*[a-z0-9])? of any length.
bool labelPart(std::string_view s) {
  // Checks the shape of one dot-free part with no length cap; IsDNS1123Label adds the 63 cap. The
  // empty test comes first so that front() and back() are never read on an empty text.
  if (s.empty() || !lowerAlnum(s.front()) || !lowerAlnum(s.back())) return false;
  for (char c : s) {
    if (!lowerAlnum(c) && c != '-') return false;
  }
  return true;
}

// ([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9], at most 63 characters.
bool labelName(std::string_view s) {
  // Letters of both cases pass here, unlike labelPart; a one-character text such as "a" passes
  // because its first and last characters are the same one.
  if (s.empty() || s.size() > 63 || !alnum(s.front()) || !alnum(s.back())) return false;
  for (char c : s) {
    if (!alnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// Splits at the first slash only: "example.com/tier" checks "example.com" as a subdomain and
// "tier" as a name, while "a/b/c" leaves the name "b/c", which fails on its slash, and "/a" fails
// on its empty prefix.
bool qualifiedName(std::string_view s) {
  std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return labelName(s);
  std::string_view prefix = s.substr(0, slash);
  return IsDNS1123Subdomain(prefix) && labelName(s.substr(slash + 1));
}

bool labelValue(std::string_view s) { return s.empty() || labelName(s); }

bool configMapKey(std::string_view s) {
  // Refuses exactly "." and any text starting with "..", so ".env" and "a.." pass while "..a" does
  // not; there is no rule on the last character.
  if (s.empty() || s.size() > 253 || s == "." || s.substr(0, 2) == "..") return false;
  for (char c : s) {
    if (!alnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool envName(std::string_view s) {
  // Only the first character is restricted, and only against digits: "1A" fails but "-x.y" and
  // "_x" pass.
  if (s.empty() || digit(s.front())) return false;
  for (char c : s) {
    if (!alnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool quantity(std::string_view s) { return QuantityValue(s).has_value(); }

bool httpPath(std::string_view s) { return !s.empty() && s.front() == '/'; }

// The Prometheus operator's duration: "0", or units y w d h m s ms, each at
// most once and in that order, each after a number.
bool promDuration(std::string_view s) {
  if (s == "0") return true;
  static constexpr std::array<std::string_view, 7> kUnits = {"y", "w", "d", "h", "m", "s", "ms"};
  std::size_t next_unit = 0;
  std::size_t i = 0;
  if (s.empty()) return false;
  // next_unit is the lowest index in kUnits still allowed, so units only move forward: in "1h30m",
  // "h" is found at 3 and "m" is then searched from 4, while "1m1h" fails because "h" is not found
  // from 5 on.
  while (i < s.size()) {
    std::size_t start = i;
    while (i < s.size() && digit(s[i])) ++i;
    // A number with no unit after it ("30", "0s0") or a unit with no number ("s") fails; "0" alone
    // was accepted above.
    if (i == start || i == s.size()) return false;
    // "ms" is taken whole, so "5ms" reads milliseconds rather than minutes and a stray "s"; any
    // other unit is one character, and one such as "." in "1.5s" is not in kUnits.
    std::string_view unit = s.substr(i, s.substr(i, 2) == "ms" ? 2 : 1);
    std::size_t u = next_unit;
    while (u < kUnits.size() && kUnits[u] != unit) ++u;
    if (u == kUnits.size()) return false;
    next_unit = u + 1;
    i += unit.size();
  }
  return true;
}

// A cron schedule as the CronJob controller reads it: five fields (minute,
// hour, day of month, month, day of week), each a list of *, values or
// ranges with an optional step, months and days also by their English
// abbreviations; or one of the @ shorthands. The grammar is regular, so the
// check is the schema's own pattern.
const std::string_view kCronPattern =
    R"(@(?:yearly|annually|monthly|weekly|daily|midnight|hourly)|(?:\*|(?:[0-5]?[0-9])(?:-(?:[0-5]?[0-9]))?)(?:/0*[1-9][0-9]*)?(?:,(?:\*|(?:[0-5]?[0-9])(?:-(?:[0-5]?[0-9]))?)(?:/0*[1-9][0-9]*)?)* +(?:\*|(?:[01]?[0-9]|2[0-3])(?:-(?:[01]?[0-9]|2[0-3]))?)(?:/0*[1-9][0-9]*)?(?:,(?:\*|(?:[01]?[0-9]|2[0-3])(?:-(?:[01]?[0-9]|2[0-3]))?)(?:/0*[1-9][0-9]*)?)* +(?:\*|\?|(?:0?[1-9]|[12][0-9]|3[01])(?:-(?:0?[1-9]|[12][0-9]|3[01]))?)(?:/0*[1-9][0-9]*)?(?:,(?:\*|\?|(?:0?[1-9]|[12][0-9]|3[01])(?:-(?:0?[1-9]|[12][0-9]|3[01]))?)(?:/0*[1-9][0-9]*)?)* +(?:\*|(?:0?[1-9]|1[0-2]|[Jj][Aa][Nn]|[Ff][Ee][Bb]|[Mm][Aa][Rr]|[Aa][Pp][Rr]|[Mm][Aa][Yy]|[Jj][Uu][Nn]|[Jj][Uu][Ll]|[Aa][Uu][Gg]|[Ss][Ee][Pp]|[Oo][Cc][Tt]|[Nn][Oo][Vv]|[Dd][Ee][Cc])(?:-(?:0?[1-9]|1[0-2]|[Jj][Aa][Nn]|[Ff][Ee][Bb]|[Mm][Aa][Rr]|[Aa][Pp][Rr]|[Mm][Aa][Yy]|[Jj][Uu][Nn]|[Jj][Uu][Ll]|[Aa][Uu][Gg]|[Ss][Ee][Pp]|[Oo][Cc][Tt]|[Nn][Oo][Vv]|[Dd][Ee][Cc]))?)(?:/0*[1-9][0-9]*)?(?:,(?:\*|(?:0?[1-9]|1[0-2]|[Jj][Aa][Nn]|[Ff][Ee][Bb]|[Mm][Aa][Rr]|[Aa][Pp][Rr]|[Mm][Aa][Yy]|[Jj][Uu][Nn]|[Jj][Uu][Ll]|[Aa][Uu][Gg]|[Ss][Ee][Pp]|[Oo][Cc][Tt]|[Nn][Oo][Vv]|[Dd][Ee][Cc])(?:-(?:0?[1-9]|1[0-2]|[Jj][Aa][Nn]|[Ff][Ee][Bb]|[Mm][Aa][Rr]|[Aa][Pp][Rr]|[Mm][Aa][Yy]|[Jj][Uu][Nn]|[Jj][Uu][Ll]|[Aa][Uu][Gg]|[Ss][Ee][Pp]|[Oo][Cc][Tt]|[Nn][Oo][Vv]|[Dd][Ee][Cc]))?)(?:/0*[1-9][0-9]*)?)* +(?:\*|\?|(?:0?[0-6]|[Ss][Uu][Nn]|[Mm][Oo][Nn]|[Tt][Uu][Ee]|[Ww][Ee][Dd]|[Tt][Hh][Uu]|[Ff][Rr][Ii]|[Ss][Aa][Tt])(?:-(?:0?[0-6]|[Ss][Uu][Nn]|[Mm][Oo][Nn]|[Tt][Uu][Ee]|[Ww][Ee][Dd]|[Tt][Hh][Uu]|[Ff][Rr][Ii]|[Ss][Aa][Tt]))?)(?:/0*[1-9][0-9]*)?(?:,(?:\*|\?|(?:0?[0-6]|[Ss][Uu][Nn]|[Mm][Oo][Nn]|[Tt][Uu][Ee]|[Ww][Ee][Dd]|[Tt][Hh][Uu]|[Ff][Rr][Ii]|[Ss][Aa][Tt])(?:-(?:0?[0-6]|[Ss][Uu][Nn]|[Mm][Oo][Nn]|[Tt][Uu][Ee]|[Ww][Ee][Dd]|[Tt][Hh][Uu]|[Ff][Rr][Ii]|[Ss][Aa][Tt]))?)(?:/0*[1-9][0-9]*)?)*)";
bool cron(std::string_view s) {
  // The pattern is wrapped in anchors and compiled once, on the first call; a function-local
  // static is initialised once even when first calls run concurrently.
  static const std::regex pattern("^(?:" + std::string(kCronPattern) + ")$");
  return std::regex_match(s.begin(), s.end(), pattern);
}

// A host of an Ingress rule: a DNS-1123 subdomain, with a leading "*." for
// every host under it.
bool ingressHost(std::string_view s) {
  // Only one leading "*." is removed, so "*.*.a" fails on its second star and "*." alone fails as
  // an empty subdomain.
  if (s.substr(0, 2) == "*.") s.remove_prefix(2);
  return IsDNS1123Subdomain(s);
}

bool absolutePath(std::string_view s) { return !s.empty() && s.front() == '/'; }

// The formats by name. Each pattern matches a whole text (the schema adds
// the anchors), the same texts that the check accepts.
const std::array<TextFormat, 13> kFormats = {{
    {"dns-label",
     "DNS-1123 label (at most 63 lower-case letters, digits or '-', starting and ending with a "
     "letter or digit)",
     R"([a-z0-9](?:[-a-z0-9]{0,61}[a-z0-9])?)", IsDNS1123Label},
    {"dns-subdomain",
     "DNS-1123 subdomain (at most 253 characters: lower-case letters, digits, '-' and '.', each "
     "dot-separated part starting and ending with a letter or digit)",
     R"((?=.{1,253}$)[a-z0-9](?:[-a-z0-9]*[a-z0-9])?(?:\.[a-z0-9](?:[-a-z0-9]*[a-z0-9])?)*)",
     IsDNS1123Subdomain},
    {"label-key",
     "label key (an optional DNS-1123 subdomain and '/', then at most 63 letters, digits, '-', "
     "'_' or '.', starting and ending with a letter or digit)",
     R"((?:(?=[^/]{1,253}/)[a-z0-9](?:[-a-z0-9]*[a-z0-9])?(?:\.[a-z0-9](?:[-a-z0-9]*[a-z0-9])?)*/)?)"
     R"([A-Za-z0-9](?:[-A-Za-z0-9_.]{0,61}[A-Za-z0-9])?)",
     qualifiedName},
    {"label-value",
     "label value (at most 63 letters, digits, '-', '_' or '.', starting and ending with a "
     "letter or digit)",
     R"((?:[A-Za-z0-9](?:[-A-Za-z0-9_.]{0,61}[A-Za-z0-9])?)?)", labelValue},
    {"configmap-key",
     "config-map key (at most 253 letters, digits, '-', '_' or '.'; not '.', and not starting "
     "with '..')",
     R"((?!\.\.)(?!\.$)[-._a-zA-Z0-9]{1,253})", configMapKey},
    {"env-name",
     "environment variable name (letters, digits, '_', '-' or '.', not starting with a digit)",
     R"([-._a-zA-Z][-._a-zA-Z0-9]*)", envName},
    {"quantity",
     "Kubernetes quantity (a number of 0 or more with an optional suffix, such as 500m, 2, "
     "512Mi or 1Gi)",
     R"(\+?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+|[numkMGTPE]|[KMGTPE]i)?)", quantity},
    {"http-path", "HTTP path (starting with \"/\")", R"(/[\s\S]*)", httpPath},
    {"duration", "Prometheus duration (such as 30s, 1m or 1h30m)",
     R"(0|(?=[0-9])(?:[0-9]+y)?(?:[0-9]+w)?(?:[0-9]+d)?(?:[0-9]+h)?(?:[0-9]+m)?(?:[0-9]+s)?)"
     R"((?:[0-9]+ms)?)",
     promDuration},
    {"cron",
     "cron schedule (minute, hour, day of month, month and day of week, such as \"0 2 * * *\", "
     "or @hourly, @daily, @weekly, @monthly, @yearly)",
     kCronPattern, cron},
    {"int-or-percent", "count or percentage (such as 2 or 50%)", R"([0-9]{1,9}%?)", IsIntOrPercent},
    {"ingress-host",
     "host name (a DNS-1123 subdomain in lower case, optionally starting with \"*.\")",
     R"((?:\*\.)?(?=.{1,253}$)[a-z0-9](?:[-a-z0-9]*[a-z0-9])?(?:\.[a-z0-9](?:[-a-z0-9]*[a-z0-9])?)*)",
     ingressHost},
    {"absolute-path", "absolute path (starting with \"/\")", R"(/[\s\S]*)", absolutePath},
}};

// [a-z0-9]+ joined by one '.', one or two '_', or any run of '-'.
bool pathComponent(std::string_view s) {
  // Alternates a run of [a-z0-9] with a run of anything else. The text must start and end with an
  // alphanumeric run, so "", "-a" and "a-" fail; each separator run must be all dashes or exactly
  // ".", "_" or "__". "a__b" passes, "a___b" fails, and a capital or a mixed run such as ".-"
  // fails too.
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < s.size() && lowerAlnum(s[i])) ++i;
    if (i == start) return false;
    if (i == s.size()) return true;
    std::size_t sep = i;
    while (i < s.size() && !lowerAlnum(s[i])) ++i;
    std::string_view run = s.substr(sep, i - sep);
    bool dashes = run.find_first_not_of('-') == std::string_view::npos;
    if (!dashes && run != "." && run != "_" && run != "__") return false;
  }
}

// host[:port], the host made of dot-separated [a-zA-Z0-9]([a-zA-Z0-9-]*[a-zA-Z0-9])?.
bool registry(std::string_view s) {
  // The first colon starts the port, which must be one or more digits: "localhost:5000" passes and
  // "registry.example.com:" fails on its empty port.
  std::size_t colon = s.find(':');
  if (colon != std::string_view::npos) {
    std::string_view port = s.substr(colon + 1);
    if (port.empty()) return false;
    for (char c : port) {
      if (!digit(c)) return false;
    }
    s = s.substr(0, colon);
  }
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Each dot-separated part must be non-empty and start and end with a letter or digit, capitals
    // allowed, so "a..b" and ".a" fail.
    if (part.empty() || !alnum(part.front()) || !alnum(part.back())) return false;
    for (char c : part) {
      if (!alnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool tag(std::string_view s) {
  // The tag is 1 to 128 characters; an empty one (from "demo:") fails, as does one starting with
  // '.' or '-' such as "-1".
  if (s.empty() || s.size() > 128 || s.front() == '.' || s.front() == '-') return false;
  for (char c : s) {
    if (!alnum(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

bool digest(std::string_view s) {
  std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view algorithm = s.substr(0, colon);
  std::string_view hex = s.substr(colon + 1);
  if (!lower(algorithm.front()) && !upper(algorithm.front())) return false;
  for (std::size_t i = 0; i < algorithm.size(); ++i) {
    char c = algorithm[i];
    if (alnum(c)) continue;
    // A separator must be followed by a letter: "sha256" passes, while "sha-256" fails on the
    // digit after '-' and "sha-" fails on its last character.
    bool separator = c == '-' || c == '_' || c == '+' || c == '.';
    if (!separator || i + 1 == algorithm.size() ||
        !(lower(algorithm[i + 1]) || upper(algorithm[i + 1]))) {
      return false;
    }
  }
  // At least 32 hex digits of either case, with no upper bound: "sha256:12" fails.
  if (hex.size() < 32) return false;
  for (char c : hex) {
    if (!digit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F')) return false;
  }
  return true;
}

}  // namespace

// Linear search over the table; the returned pointer points into the static kFormats, so it stays
// valid for the life of the program.
const TextFormat* FindFormat(std::string_view name) {
  for (const TextFormat& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool IsDNS1123Label(std::string_view s) { return s.size() <= 63 && labelPart(s); }

// The DNS-1123 check runs first, which also guarantees a non-empty text before front() is read;
// "8080" then fails for starting with a digit.
bool IsDNS1035Label(std::string_view s) { return IsDNS1123Label(s) && lower(s.front()); }

// "3" or "50%": at most nine digits, so that the count fits the API's integer.
bool IsIntOrPercent(std::string_view s) {
  // One trailing '%' is removed before counting digits, so "%" alone fails as empty and "50%%"
  // fails on its remaining '%'.
  if (!s.empty() && s.back() == '%') s.remove_suffix(1);
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

bool IsDNS1123Subdomain(std::string_view s) {
  // The 253 cap applies to the whole text; each part between dots goes through labelPart, which
  // refuses the empty parts of ".a", "a." and "a..b".
  if (s.empty() || s.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (!labelPart(s.substr(start, dot == std::string_view::npos ? dot : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Reads an optional '+', digits with an optional point, then an optional suffix. A leading '-' is
// not a digit, so "-1" has no digits and returns nothing.
std::optional<long double> QuantityValue(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '+') ++i;
  std::size_t digits = 0;
  long double value = 0;
  while (i < s.size() && digit(s[i])) {
    value = value * 10 + (s[i++] - '0');
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    long double scale = 0.1L;
    while (i < s.size() && digit(s[i])) {
      // Fraction digits are added at falling scales: "1.5" gives 1 + 0.1 × 5 = 1.5.
      value += scale * (s[i++] - '0');
      scale /= 10;
      ++digits;
    }
  }
  // digits counts both sides of the point together, so ".5" and "1." pass while "." and "Gi" fail.
  if (digits == 0) return std::nullopt;
  std::string_view suffix = s.substr(i);
  if (suffix.empty()) return value;
  struct Suffix {
    std::string_view text;
    long double factor;
  };
  static constexpr std::array<Suffix, 15> kSuffixes = {{
      {"n", 1e-9L},
      {"u", 1e-6L},
      {"m", 1e-3L},
      {"k", 1e3L},
      {"M", 1e6L},
      {"G", 1e9L},
      {"T", 1e12L},
      {"P", 1e15L},
      {"E", 1e18L},
      {"Ki", 0x1p10L},
      {"Mi", 0x1p20L},
      {"Gi", 0x1p30L},
      {"Ti", 0x1p40L},
      {"Pi", 0x1p50L},
      {"Ei", 0x1p60L},
  }};
  // The table is tried before the exponent form, so "1E" is the suffix E (1e18), not an exponent
  // with no digits; "1K", "1mi" and "1ki" match no entry.
  for (const Suffix& known : kSuffixes) {
    if (suffix == known.text) return value * known.factor;
  }
  // Only an exponent form remains: 'e' or 'E', an optional sign, then at least one digit; "1e" and
  // "1e+" return nothing, and "1e3" gives 1000.
  if (suffix.front() != 'e' && suffix.front() != 'E') return std::nullopt;
  std::size_t j = 1;
  bool negative = false;
  if (j < suffix.size() && (suffix[j] == '+' || suffix[j] == '-')) negative = suffix[j++] == '-';
  if (j == suffix.size()) return std::nullopt;
  long double exponent = 0;
  for (; j < suffix.size(); ++j) {
    if (!digit(suffix[j])) return std::nullopt;
    exponent = exponent * 10 + (suffix[j] - '0');
  }
  return value * std::pow(10.0L, negative ? -exponent : exponent);
}

bool IsImageReference(std::string_view s) {
  // Parts come off from the right: the digest after '@', then a tag, leaving the name, which is
  // checked last.
  std::size_t at = s.find('@');
  if (at != std::string_view::npos) {
    if (!digest(s.substr(at + 1))) return false;
    s = s.substr(0, at);
  }
  std::size_t colon = s.rfind(':');
  std::size_t slash = s.rfind('/');
  // A colon counts as a tag only after the last slash; in "localhost:5000/a" the colon comes
  // before the slash and stays in the registry's port.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash)) {
    if (!tag(s.substr(colon + 1))) return false;
    s = s.substr(0, colon);
  }
  if (s.empty() || s.size() > 255) return false;
  std::size_t first = s.find('/');
  std::size_t start = 0;
  if (first != std::string_view::npos) {
    // The first part names a registry when it looks like a host.
    std::string_view head = s.substr(0, first);
    // A first part with a dot or colon, "localhost", or any capital is read as a registry host;
    // otherwise it is a path component, as "library" in "library/nginx".
    bool host = head == "localhost" || head.find_first_of(".:") != std::string_view::npos;
    for (char c : head) host = host || upper(c);
    if (host) {
      if (!registry(head)) return false;
      start = first + 1;
    }
  }
  // Each component between slashes goes through pathComponent, so "a//b" fails on an empty one and
  // a capital in the path, as in "registry.example.com/Shop", fails.
  while (true) {
    std::size_t end = s.find('/', start);
    if (!pathComponent(s.substr(start, end == std::string_view::npos ? end : end - start))) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string Escaped(std::string_view s) { return text::Escape(s, {.unicodeBreaks = true}); }

std::string Shown(std::string_view s) {
  constexpr std::size_t kMax = 60;
  // The cut keeps at most 60 bytes without splitting a character; comparing sizes tells whether
  // anything was cut and so whether "..." is added.
  const std::string_view shown = text::CutAtCharacter(s, kMax);
  return fmt::format("\"{}{}\"", Escaped(shown), shown.size() < s.size() ? "..." : "");
}

}  // namespace quarvel::validate::detail
