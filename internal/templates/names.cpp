/*
 * Flattens the template catalogue into one list of names. For a name the user typed, it picks up
 * to three close catalogue names as suggestions, ranked by edit distance and then by position in
 * the catalogue.
 */
#include <algorithm>

#include "internal/templates/loader.hpp"
#include "internal/text/text.hpp"

namespace quarvel::templates {

std::vector<std::string> TemplateNames() {
  std::vector<std::string> names;
  for (auto& [category, list] : Catalogue()) {
    names.insert(names.end(), std::make_move_iterator(list.begin()),
                 std::make_move_iterator(list.end()));
  }
  return names;
}

std::vector<std::string> NearestTemplates(std::string_view typed) {
  const std::string wanted = text::ToLower(typed);
  if (wanted.empty()) return {};
  struct Candidate {
    std::size_t distance;
    std::size_t order;
    std::string name;
  };
  std::vector<Candidate> near;
  std::vector<std::string> names = TemplateNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t distance = text::EditDistance(wanted, names[i]);
    // "web" for web-app; two letters at least, or every name would do.
    bool starts = wanted.size() >= 2 && names[i].rfind(wanted, 0) == 0;
    // Typed "web" is four edits from "web-app", so only the prefix test admits it, and it ranks
    // behind any name within two edits.
    if (distance <= 2 || starts) near.push_back({distance, i, names[i]});
  }
  // Every candidate has a different order, so equal distances keep catalogue order even though
  // std::sort is not stable.
  std::sort(near.begin(), near.end(), [](const Candidate& a, const Candidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
  });
  std::vector<std::string> result;
  for (std::size_t i = 0; i < near.size() && i < 3; ++i) result.push_back(near[i].name);
  return result;
}

}  // namespace quarvel::templates
