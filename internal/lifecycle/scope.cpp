#include "internal/lifecycle/scope.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace quarvel::lifecycle::detail {

Result<project::Rendered> Open(const Scope& scope, std::ostream& people) {
  if (Status governed = deployer::validateEnvironmentGovernance(scope.Environment, people);
      !governed) {
    return governed.error();
  }
  auto rendered = project::Render({scope.ConfigPath, {}, scope.Environment, scope.Context});
  if (!rendered) return rendered.error();
  if (rendered->Where.Bound) fmt::print(people, "{}", project::TargetLine(rendered->Where));
  return rendered;
}

kube::Client ClientOf(const project::Rendered& rendered) {
  return kube::NewClient(rendered.Where.Context, rendered.Where.Namespace);
}

std::string Known(const release::History& history) {
  std::string known;
  for (const release::Record& r : history.Records()) {
    known += (known.empty() ? "" : ", ") + std::to_string(r.Revision);
  }
  return known.empty() ? "none" : known;
}

}  // namespace quarvel::lifecycle::detail
