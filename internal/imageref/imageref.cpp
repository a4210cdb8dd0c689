/*
 * Validates container image references of the form [registry/]path[:tag][@algorithm:hex],
 * returning the first problem found as a sentence, or an empty string when there is none. Problem
 * splits off the digest, then the tag, and hands the rest to nameProblem, which decides whether
 * the first component is a registry. Check joins the container's Image and Tag. It first refuses
 * unexpanded "${...}" variables, then an empty value left by the latest image or tag override,
 * then any Problem. Each refusal ends with a --set hint naming the field to fix.
 */
#include "internal/imageref/imageref.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace quarvel::imageref {

namespace {

// The name limit covers the whole name, registry included; the tag limit covers the tag alone.
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxTag = 128;

bool lowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
// The unsigned char cast keeps std::isalnum defined for bytes above 127.
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool word(char c) { return alnum(c) || c == '_'; }

// Always returns at least one part: "" gives {""} and "a//b" gives "a", "", "b". The component
// checks refuse those empty parts.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// A DNS component: letters (either case) and digits, with inner dashes.
bool hostComponent(std::string_view s) {
  // A single letter or digit passes; a dash is allowed only inside.
  if (s.empty() || !alnum(s.front()) || !alnum(s.back())) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return alnum(c) || c == '-'; });
}

// A bracketed host must hold only hex digits and ':' and may be followed only by ":port".
// Otherwise the text before the first ':' must be dot-separated host components, e.g.
// "localhost:5000" gives name "localhost" and port "5000".
std::string hostProblem(std::string_view host) {
  std::string_view name = host;
  if (!host.empty() && host.front() == '[') {  // an IPv6 address
    std::size_t close = host.find(']');
    if (close == std::string_view::npos)
      return fmt::format("the registry \"{}\" is not a host", host);
    std::string_view inside = host.substr(1, close - 1);
    if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':';
        })) {
      return fmt::format("the registry \"{}\" is not a host", host);
    }
    name = {};
    host = host.substr(close + 1);
    if (!host.empty() && host.front() != ':') {
      return fmt::format("the registry \"{}\" is not a host", host);
    }
  } else {
    std::size_t colon = host.find(':');
    name = host.substr(0, colon);
    host = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
    for (std::string_view part : split(name, '.')) {
      if (!hostComponent(part)) {
        return fmt::format(
            "the registry \"{}\" is not a host name (letters, digits and inner '-' between dots)",
            name);
      }
    }
  }
  // `host` now holds only the ":port" suffix or nothing; a bare "registry:" has an empty port and
  // is refused.
  if (!host.empty()) {  // ":port"
    std::string_view port = host.substr(1);
    if (port.empty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fmt::format("the registry port \"{}\" is not a number", port);
    }
  }
  return "";
}

// A path component: lower-case letters and digits, joined by one '.', one
// or two '_', or any number of '-'.
bool pathComponent(std::string_view s) {
  if (s.empty() || !lowerAlnum(s.front()) || !lowerAlnum(s.back())) return false;
  // Walks runs of separator characters between letters or digits: "a__b" and "a---b" pass, while
  // "a___b", "a..b" and "a._b" fail. Front and back were checked first, so every run ends before
  // the string does.
  for (std::size_t i = 0; i < s.size();) {
    if (lowerAlnum(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && !lowerAlnum(s[j])) ++j;
    std::string_view sep = s.substr(i, j - i);
    const bool dashes = std::all_of(sep.begin(), sep.end(), [](char c) { return c == '-'; });
    if (!(sep == "." || sep == "_" || sep == "__" || dashes)) return false;
    i = j;
  }
  return true;
}

std::string tagProblem(std::string_view tag) {
  const char* const rule =
      "up to 128 letters, digits, '_', '.' and '-', not starting with '.' or '-'";
  if (tag.empty()) return fmt::format("the tag is empty (a tag is {})", rule);
  // E.g. "v1.2-rc" and "_x" pass, while ".x", "-x" and "v 1" fail.
  if (tag.size() > kMaxTag || !word(tag.front()) ||
      !std::all_of(tag.begin(), tag.end(),
                   [](char c) { return word(c) || c == '.' || c == '-'; })) {
    return fmt::format("the tag \"{}\" is not a tag ({})", tag, rule);
  }
  return "";
}

std::string digestProblem(std::string_view digest) {
  std::size_t colon = digest.find(':');
  if (colon == std::string_view::npos) {
    return fmt::format("the digest \"{}\" is not algorithm:hex", digest);
  }
  std::string_view hex = digest.substr(colon + 1);
  // A second ':' in the digest is read as a tag written after '@', e.g. "shop@sha256:<hex>:v1".
  if (hex.find(':') != std::string_view::npos) {
    return fmt::format("a tag follows the digest \"{}\" (a tag goes before '@')", digest);
  }
  std::string_view algorithm = digest.substr(0, colon);
  const bool algorithm_ok =
      !algorithm.empty() && std::isalpha(static_cast<unsigned char>(algorithm.front())) != 0 &&
      std::all_of(algorithm.begin(), algorithm.end(),
                  [](char c) { return alnum(c) || c == '+' || c == '.' || c == '-' || c == '_'; });
  // At least 32 hex digits, in either case.
  const bool hex_ok = hex.size() >= 32 && std::all_of(hex.begin(), hex.end(), [](char c) {
                        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                      });
  if (!algorithm_ok || !hex_ok) {
    return fmt::format("the digest \"{}\" is not algorithm:hex (32 or more hex digits)", digest);
  }
  return "";
}

// The first component is a registry when another follows and it looks like
// a host: a dot, a port, upper case, or localhost.
bool isRegistry(std::string_view first) {
  // "docker.io/x", "host:5000/x", "localhost/x" and "Reg/x" take their first part as a registry;
  // "library/x" does not. It is only consulted when another part follows.
  return first.find_first_of(".:[") != std::string_view::npos || first == "localhost" ||
         std::any_of(first.begin(), first.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string nameProblem(std::string_view name) {
  if (name.empty()) return "the repository is empty";
  if (name.size() > kMaxName) {
    return fmt::format("the name is {} characters long (at most {})", name.size(), kMaxName);
  }
  std::vector<std::string_view> parts = split(name, '/');
  std::size_t first_path = 0;
  if (parts.size() > 1 && isRegistry(parts[0])) {
    if (std::string host = hostProblem(parts[0]); !host.empty()) return host;
    first_path = 1;
  }
  // The path skips the registry and its slash: for "localhost:5000/team/app" it is "team/app".
  std::string_view path = name.substr(first_path == 0 ? 0 : parts[0].size() + 1);
  // Upper case is checked before the components, so it gets its own, more specific message.
  if (std::any_of(path.begin(), path.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return fmt::format("the repository \"{}\" must be lower case", path);
  }
  for (std::size_t i = first_path; i < parts.size(); ++i) {
    if (!pathComponent(parts[i])) {
      return fmt::format(
          "the repository \"{}\" is not a path of lower-case letters and digits (joined by '.', "
          "'_' or '-') between slashes",
          path);
    }
  }
  return "";
}

}  // namespace

std::string Problem(std::string_view reference) {
  if (reference.empty()) return "it is empty";
  std::string_view name = reference;
  // The digest is split off at the first '@' and checked before anything else.
  std::size_t at = reference.find('@');
  if (at != std::string_view::npos) {
    if (std::string digest = digestProblem(reference.substr(at + 1)); !digest.empty()) {
      return digest;
    }
    name = reference.substr(0, at);
  }
  const std::size_t slash = name.rfind('/');
  const std::size_t colon = name.rfind(':');
  // A colon counts as a tag separator only after the last slash, so "registry:5000/shop" has no
  // tag while "shop:v1:v2" is refused as having two tags.
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon > slash)) {
    std::string_view tag = name.substr(colon + 1);
    name = name.substr(0, colon);
    const std::size_t earlier = name.rfind(':');
    if (earlier != std::string_view::npos && (slash == std::string_view::npos || earlier > slash)) {
      return fmt::format("it has two tags (\"{}\" and \"{}\"); a reference has at most one",
                         name.substr(earlier + 1), tag);
    }
    if (std::string t = tagProblem(tag); !t.empty()) return t;
  }
  return nameProblem(name);
}

// Returns each "${...}" once, with its delimiters, in order of first appearance: "${A}-${B}-${A}"
// gives "${A}", "${B}". An unclosed "${" ends the scan.
std::vector<std::string> Variables(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find("${"); at != std::string_view::npos;
       at = text.find("${", at + 2)) {
    std::size_t close = text.find('}', at + 2);
    if (close == std::string_view::npos) break;
    std::string variable(text.substr(at, close - at + 1));
    if (std::find(out.begin(), out.end(), variable) == out.end()) out.push_back(variable);
  }
  return out;
}

Status Check(const types::ContainerConfig& container,
             const std::vector<overrides::Override>& given) {
  // The ":" is added only for a non-empty tag, so an image with no tag is checked alone.
  const std::string reference =
      container.Tag.empty() ? container.Image : container.Image + ":" + container.Tag;
  auto refuse = [&](const std::string& rule, const char* field) {
    return Error(fmt::format("invalid image reference \"{}\": {}; fix: --set {}=...", reference,
                             rule, field),
                 ErrorKind::InvalidInput);
  };
  // A variable left as written is the commonest cause: name it first.
  for (const auto& [field, value] :
       {std::pair<const char*, const std::string&>{"container.tag", container.Tag},
        {"container.image", container.Image}}) {
    std::vector<std::string> variables = Variables(value);
    if (variables.empty()) continue;
    std::string names;
    for (const std::string& v : variables) names += (names.empty() ? "" : ", ") + v;
    return refuse(fmt::format("{} holds {}, which is not expanded (the project file is used as "
                              "written); give the value when deploying",
                              field, names),
                  field);
  }
  // An override that left a field empty: in CI, an unset variable.
  for (auto it = given.rbegin(); it != given.rend(); ++it) {
    const bool tag = it->path == "container.tag";
    if (!tag && it->path != "container.image") continue;
    if (!it->value.empty()) break;
    if (tag && container.Tag.empty()) {
      return refuse(fmt::format("{} {}= left the tag empty (an unset variable?), and an image "
                                "without a tag pulls whatever is latest",
                                it->option, it->path),
                    "container.tag");
    }
    if (!tag && container.Image.empty()) {
      return refuse(
          fmt::format("{} {}= left the image empty (an unset variable?)", it->option, it->path),
          "container.image");
    }
    break;
  }
  std::string problem = Problem(reference);
  if (problem.empty()) return Ok();
  // The tag's own field when the image alone is a valid reference without a tag.
  const bool tag_at_fault = !container.Tag.empty() && Problem(container.Image).empty() &&
                            container.Image.find('@') == std::string::npos &&
                            Problem(container.Image + ":x").empty();
  return refuse(problem, tag_at_fault ? "container.tag" : "container.image");
}

}  // namespace quarvel::imageref
