// The report of a policy check for people and as JSON.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/policy/run.hpp"

namespace quarvel::policy {

namespace {

// The singular form is used only for exactly one, so 0 gives "0 policies".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

std::string ViolationLine(const Violation& v) {
  // Any enforcement other than "deny" gets the warning mark.
  std::string line = fmt::format("{} {} {} {}", v.Enforcement == "deny" ? "❌" : "⚠️",
                                 v.Enforcement, v.Policy, v.Object);
  if (!v.Path.empty()) line += " " + v.Path;
  line += ": " + v.Message;
  // The violation's Source() is added in parentheses only when it is non-empty.
  if (std::string source = v.Source(); !source.empty()) line += fmt::format(" ({})", source);
  return line;
}

std::string TextReport(const Report& report) {
  std::string text;
  for (const Violation& v : report.Violations) text += ViolationLine(v) + "\n";
  const std::string scope = fmt::format("{}, {}", counted(report.Policies, "policy", "policies"),
                                        counted(report.Objects, "object", "objects"));
  if (report.Violations.empty()) {
    return text + fmt::format("✅ Policy check passed: {}, no violations\n", scope);
  }
  const std::string counts = fmt::format(
      "{} ({} deny, {} warn)", counted(report.Violations.size(), "violation", "violations"),
      report.Denied(), report.Warned());
  // At least one deny fails the check; warnings alone still pass, with their own summary line.
  if (report.Denied() > 0)
    return text + fmt::format("❌ Policy check failed: {}, {}\n", scope, counts);
  return text + fmt::format("⚠️ Policy check passed with warnings: {}, {}\n", scope, counts);
}

void WriteJSON(const Report& report, std::ostream& out) {
  // Starting from array() makes an empty list dump as [] rather than null.
  nlohmann::ordered_json violations = nlohmann::ordered_json::array();
  for (const Violation& v : report.Violations) {
    violations.push_back(
        {{"policy", v.Policy},
         {"enforcement", v.Enforcement},
         {"check", v.Check},
         {"object", v.Object},
         {"path", v.Path},
         {"message", v.Message},
         {"file",
          v.File.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.File)},
         {"line", v.Line > 0 ? nlohmann::ordered_json(v.Line) : nlohmann::ordered_json(nullptr)},
         {"override", v.Override.empty() ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(v.Override)}});
  }
  // "passed" follows Denied() == 0, so a report with only warnings passes.
  nlohmann::ordered_json doc = {
      {"passed", report.Denied() == 0}, {"policies", report.Policies},
      {"objects", report.Objects},      {"deny", report.Denied()},
      {"warn", report.Warned()},        {"violations", std::move(violations)}};
  // Invalid UTF-8 in the values is replaced rather than making dump throw.
  out << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace quarvel::policy
