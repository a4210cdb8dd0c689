// init --list-templates: the catalogue by category with descriptions.
#include <fmt/format.h>

#include "internal/initializer/initializer.hpp"
#include "internal/templates/loader.hpp"

namespace quarvel::initializer {

namespace {

// A name counts as an overlay only when IsOverlay gives an answer and that answer is true;
// otherwise it is printed without the mark.
void printCategory(std::ostream& out, const std::string& category,
                   const std::vector<std::string>& names) {
  out << fmt::format("🗂️  {}:\n", category);
  for (const std::string& name : names) {
    auto overlay = templates::IsOverlay(name);
    const char* mark = overlay && *overlay ? " (overlay)" : "";
    out << fmt::format("   {}{} - {}\n", name, mark, templates::GetTemplateDescription(name));
  }
  out << "\n";
}

}  // namespace

void ListTemplates(std::ostream& out, const std::string& category) {
  auto table = templates::ListTemplates();
  out << "📋 Available Templates:\n\n";
  // "all" prints every non-empty category in the table's iteration order. A named category that is
  // missing or empty falls through to the error message.
  if (category == "all") {
    for (const auto& [name, names] : table) {
      if (!names.empty()) printCategory(out, name, names);
    }
  } else if (auto it = table.find(category); it != table.end() && !it->second.empty()) {
    printCategory(out, category, it->second);
  } else {
    out << fmt::format("❌ No templates found in category: {}\n", category);
    out << "Available categories: application, platform, processing, infrastructure, "
           "enterprise\n";
  }
  // The usage lines are printed in every case, including after an unknown category.
  out << "Usage: quarvel init my-app --template web-app\n"
      << "       quarvel init my-app --template web-app --with zero-trust\n"
      << "       quarvel init --list-templates --category application\n";
}

// Keeps the order of TemplateNames; this is the list the overlays question accepts and shows.
std::vector<std::string> OverlayNames() {
  std::vector<std::string> names;
  for (const std::string& name : templates::TemplateNames()) {
    if (auto overlay = templates::IsOverlay(name); overlay && *overlay) names.push_back(name);
  }
  return names;
}

std::vector<std::string> TemplateCategories() {
  // "all" comes first so callers can offer it alongside each category that has templates.
  std::vector<std::string> names = {"all"};
  for (const auto& [category, list] : templates::Catalogue()) {
    if (!list.empty()) names.push_back(category);
  }
  return names;
}

}  // namespace quarvel::initializer
