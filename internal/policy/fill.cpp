/*
 * Detects and fills the template placeholders of policy documents by exact text search and
 * replacement. FillPlaceholders derives the Rego package and title forms from the name first, then
 * replaces in a fixed order. Placeholders whose value is empty are left in the text.
 */
#include "internal/policy/fill.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quarvel::policy {

namespace {

constexpr std::string_view kNamespace = "{{.Namespace}}";
constexpr std::string_view kName = "{{.Name}}";
constexpr std::string_view kTitle = "{{.Name | title}}";
constexpr std::string_view kEnforcement = "{{.Enforcement}}";
// A Rego package is a name without '-': the name there takes '_' instead.
constexpr std::string_view kPackage = "package {{.Name}}";

// Letters, digits and '_' continue a word; anything else starts a new one.
bool inWord(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void replaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

PlaceholderUse PlaceholdersIn(std::string_view text) {
  PlaceholderUse use;
  use.Namespace = text.find(kNamespace) != std::string_view::npos;
  use.Name =
      text.find(kName) != std::string_view::npos || text.find(kTitle) != std::string_view::npos;
  use.Enforcement = text.find(kEnforcement) != std::string_view::npos;
  return use;
}

std::string Title(std::string_view name) {
  std::string out(name);
  bool start = true;
  for (char& c : out) {
    // Worked example for "web2app-x": 'w' starts a word and becomes 'W'; "eb2app" continue the
    // word; '-' ends it, so 'x' becomes 'X'.
    if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    start = !inWord(c);
  }
  return out;
}

std::string FillPlaceholders(std::string text, const Placeholders& values) {
  std::string package = values.Name;
  std::replace(package.begin(), package.end(), '-', '_');
  // Order matters. "package {{.Name}}" and "{{.Name | title}}" are replaced before the bare
  // "{{.Name}}", which would otherwise swallow the name inside them. For "my-app" the Rego line
  // becomes "package my_app", while other places get "my-app".
  const std::array<std::pair<std::string_view, std::string>, 5> fills = {{
      {kNamespace, values.Namespace},
      {kPackage, values.Name.empty() ? "" : "package " + package},
      {kTitle, values.Name.empty() ? "" : Title(values.Name)},
      {kName, values.Name},
      {kEnforcement, values.Enforcement},
  }};
  for (const auto& [placeholder, value] : fills) {
    if (!value.empty()) replaceAll(text, placeholder, value);
  }
  return text;
}

}  // namespace quarvel::policy
