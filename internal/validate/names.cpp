// The name rules of a project's application and namespace, for the answers
// init takes at a prompt: the same checks validate runs on the file.
#include <fmt/format.h>

#include "internal/validate/formats.hpp"
#include "internal/validate/validate.hpp"

namespace quarvel::validate {

using detail::Shown;

std::string AppNameProblem(std::string_view name) {
  // Every object is named after the application, the Service too, whose
  // name must start with a letter.
  if (detail::IsDNS1035Label(name)) return "";
  return fmt::format(
      "{} is not a valid application name: a DNS-1123 label that starts with a letter (at most "
      "63 lower-case letters, digits or '-', starting with a letter and ending with a letter or "
      "digit)",
      Shown(name));
}

std::string NamespaceProblem(std::string_view name) {
  if (detail::IsDNS1123Label(name)) return "";
  return fmt::format("{} is not a valid namespace: a {}", Shown(name),
                     detail::FindFormat("dns-label")->rule);
}

}  // namespace quarvel::validate
