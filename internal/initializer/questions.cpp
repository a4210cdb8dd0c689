// The questions init asks at a terminal, each answer checked where it is
// given so that a name validate would refuse never reaches the file.
#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/initializer/impl.hpp"
#include "internal/prompt/prompt.hpp"
#include "internal/templates/loader.hpp"
#include "internal/validate/validate.hpp"

namespace quarvel::initializer::detail {

namespace {

// The number of refused answers askChecked accepts before it gives up.
constexpr int kTries = 3;

// Why an answer is refused, or "" when it is taken.
using Check = std::function<std::string(const std::string&)>;

// A prompt failure is returned unchanged, and the first answer the check accepts is returned. Each
// refusal is printed and flushed so it appears before the question is asked again. After the third
// refusal it fails without asking once more.
Result<std::string> askChecked(prompt::Prompter& ask, std::ostream& out, const std::string& message,
                               const std::optional<std::string>& default_value,
                               const Check& check) {
  for (int attempt = 1;; ++attempt) {
    auto answer = ask.Text(message, default_value);
    if (!answer) return answer;
    std::string problem = check(*answer);
    if (problem.empty()) return answer;
    out << fmt::format("❌ {}\n", problem) << std::flush;
    if (attempt == kTries) {
      return Error(fmt::format("no valid answer after {} tries", kTries), ErrorKind::InvalidInput);
    }
  }
}

}  // namespace

Result<std::string> AskAppName(prompt::Prompter& ask, std::ostream& out) {
  // With no default, an empty answer reaches the check and is refused like any other invalid name.
  auto answer = askChecked(ask, out, "📱 Application name:", std::nullopt,
                           [](const std::string& name) { return validate::AppNameProblem(name); });
  if (!answer) return answer.error().wrap("failed to get app name");
  return answer;
}

Result<std::string> AskNamespace(prompt::Prompter& ask, std::ostream& out) {
  auto answer = askChecked(ask, out, "🏠 Namespace:", std::string("default"),
                           [](const std::string& ns) { return validate::NamespaceProblem(ns); });
  if (!answer) return answer.error().wrap("failed to get namespace");
  return answer;
}

Result<std::string> AskTemplate(prompt::Prompter& ask, std::ostream& out) {
  out << "📋 Templates by category:\n";
  for (const auto& [category, names] : templates::Catalogue()) {
    if (!names.empty()) out << fmt::format("   {}: {}\n", category, fmt::join(names, ", "));
  }
  const std::vector<std::string> known = templates::TemplateNames();
  // "none" is always accepted. A known overlay is refused here, and an unknown name gets the
  // nearest names as a hint when there are any.
  auto check = [&known](const std::string& name) -> std::string {
    if (name == "none") return "";
    if (std::find(known.begin(), known.end(), name) != known.end()) {
      // An overlay is offered in the next question, over an application.
      auto overlay = templates::IsOverlay(name);
      if (overlay && *overlay) {
        return fmt::format("{} is an overlay: choose an application template first", name);
      }
      return "";
    }
    std::vector<std::string> near = templates::NearestTemplates(name);
    std::string hint = near.empty() ? "one of the names above, or none"
                                    : fmt::format("did you mean {}?", fmt::join(near, ", "));
    return fmt::format("No template named {:?}: {}", name, hint);
  };
  auto answer = askChecked(ask, out, "Start from a template?", std::string("none"), check);
  if (!answer) return answer.error().wrap("failed to choose a template");
  // "none" becomes the empty string, which is what callers receive when no template was chosen.
  return *answer == "none" ? std::string() : *answer;
}

Result<std::vector<std::string>> AskOverlays(prompt::Prompter& ask, std::ostream& out,
                                             const std::string& application) {
  const std::vector<std::string> overlays = OverlayNames();
  out << fmt::format("🧩 Overlays: {}\n", fmt::join(overlays, ", "));
  std::vector<std::string> chosen;
  // The check overwrites chosen on each answer, so once askChecked succeeds it holds the split
  // names of the accepted answer; that is why chosen is returned rather than the raw text.
  auto check = [&](const std::string& answer) -> std::string {
    chosen = SplitNames(answer);
    // Only a lone "none" means no overlays; "none" listed with other names is checked as an
    // overlay name and refused.
    if (chosen.size() == 1 && chosen[0] == "none") chosen.clear();
    for (const std::string& name : chosen) {
      if (std::find(overlays.begin(), overlays.end(), name) == overlays.end()) {
        return fmt::format("No overlay named {:?}: one of the overlays above, or none", name);
      }
    }
    // Zero or one overlay cannot conflict with another, so nothing is loaded.
    if (chosen.size() < 2) return "";
    // Two overlays that set one value differently are refused here, where
    // another choice can still be made.
    auto loaded = templates::LoadWithOverlays(
        application, chosen,
        templates::NewTemplateData("app", "default", types::kDefaultRegistry,
                                   types::kDefaultDomain));
    return loaded ? "" : loaded.error().what();
  };
  auto answer = askChecked(ask, out, "Lay overlays over it, in order?", std::string("none"), check);
  if (!answer) return answer.error().wrap("failed to choose overlays");
  return chosen;
}

// Splits on commas, spaces and tabs, and separator runs leave no empty names. For example,
// "networking, zero-trust" gives {"networking", "zero-trust"}, and an empty answer gives an empty
// vector.
std::vector<std::string> SplitNames(std::string_view answer) {
  std::vector<std::string> names;
  std::string name;
  for (char c : answer) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(std::move(name));
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(std::move(name));
  return names;
}

}  // namespace quarvel::initializer::detail
