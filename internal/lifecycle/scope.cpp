#include "internal/lifecycle/scope.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace quarvel::lifecycle::detail {

Result<project::Rendered> Open(const Scope& scope, std::ostream& people) {
  auto project = deployer::Govern(scope.ConfigPath, scope.Environment, scope.Given, people);
  if (!project) return project.error();
  project::Request request{scope.ConfigPath, {}, scope.Environment, scope.Context};
  auto rendered = *project ? project::Render(std::move(**project), request)
                           : project::Render(request);
  if (!rendered) return rendered.error();
  const project::Target& where = rendered->Where;
  if (Status one = project::RequireOneContext(where, scope.Environment); !one) {
    return one.error();
  }
  if (where.Bound || scope.Given.Pipeline.InPipeline) {
    fmt::print(people, "{}", deployer::TargetLine(where, scope.Given.Pipeline));
  }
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
