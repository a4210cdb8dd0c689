// The placeholders that policy documents carry for the cluster they are
// applied to ({{.Namespace}}, {{.Name}}, {{.Name | title}}, {{.Enforcement}})
// and their filling.
#pragma once

#include <string>
#include <string_view>

namespace quarvel::policy {

struct Placeholders {
  std::string Namespace;
  std::string Name;
  std::string Enforcement;
};

// Which of the placeholders `text` holds.
struct PlaceholderUse {
  bool Namespace = false;
  bool Name = false;  // {{.Name}} or {{.Name | title}}
  bool Enforcement = false;
};
PlaceholderUse PlaceholdersIn(std::string_view text);

// Puts the values in place of every placeholder the text holds (one whose
// value is empty stays as it is); {{.Name |
// title}} takes the name with the first letter of each word in upper case
// ("my-app" gives "My-App", whose lower case is the name again), and the
// Rego line "package {{.Name}}" the name with '_' for '-'.
std::string FillPlaceholders(std::string text, const Placeholders& values);

// "my-app" -> "My-App": the first letter of each word in upper case (words
// are runs of letters, digits and '_').
std::string Title(std::string_view name);

}  // namespace quarvel::policy
