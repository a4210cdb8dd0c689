/*
 * Turns a read project and a command's request into what the command acts on. apply works in a
 * fixed order: it checks the environment name, applies the environment's own set values, then the
 * request's overrides, then Bind, and notes in project.origins where each value came from. Prepare
 * stops there and returns the bound config with its findings. Render also generates the manifests
 * before checking, so the findings describe the record that was rendered. check adds the final
 * record's findings only when the tree was read whole.
 */
#include "internal/project/project.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/text/text.hpp"

#include "internal/generator/manifests.hpp"

namespace quarvel::project {

namespace {

// The environment's values, as --set paths over the file's. They may not
// reach environments: an environment's values cannot rebind one.
Status applyEnvironmentValues(validate::Project& project, const std::string& environment) {
  const types::EnvironmentBinding* declared = types::DeclarationOf(project.config, environment);
  // An environment without a declaration carries no values, so there is nothing to apply.
  if (declared == nullptr) return Ok();
  // Prefix for both errors and origins, e.g. "environments.qa.set".
  const std::string option = fmt::format("environments.{}.set", environment);
  // A copy: a value may change the environments it is read from.
  const reflect::StringMap values = declared->Set;
  for (const auto& [path, value] : values) {
    // Refused before anything is applied, so a value like environments.qa.context never reaches
    // the record.
    if (overrides::Reaches(path, "environments")) {
      return Error(
          fmt::format("{} {}: an environment's values cannot change environments", option, path),
          ErrorKind::Refused);
    }
    // The Override carries the option, so Apply's errors name the entry, as in
    // "environments.qa.set deployment.replcas: unknown field ...".
    if (Status set = overrides::Apply(project.config, {option, path, value}); !set) {
      return set.error();
    }
    // SetFrom ties the field to the entry under set, so a finding on it is placed at that line of
    // the file, not at a --set option.
    project.origins.SetFrom(overrides::FieldPath(path), fmt::format("{}.{}", option, path));
  }
  return Ok();
}

// The environment's values, the overrides and the binding, in that order (so
// that --set environments.dev.namespace=... counts), each noted among the
// origins.
Result<Target> apply(validate::Project& project, const Request& request) {
  // An unknown name is refused before any value changes the record.
  if (Status known = RequireKnown(project.config, request.Environment, request.Path); !known) {
    return known.error();
  }
  if (Status values = applyEnvironmentValues(project, request.Environment); !values) {
    return values.error();
  }
  for (const overrides::Override& o : request.Overrides) {
    // Overrides apply in order, so a later one for the same field replaces the earlier value, and
    // its SetBy replaces the earlier origin.
    if (Status set = overrides::Apply(project.config, o); !set) return set.error();
    project.origins.SetBy(overrides::FieldPath(o.path), fmt::format("{} {}", o.option, o.path));
  }
  // Bind runs last, so it sees the record as the environment's values and the overrides left it.
  auto where = Bind(project.config, request.Environment, request.Context);
  if (!where) return where.error();
  const types::EnvironmentBinding* bound = types::BindingOf(project.config, request.Environment);
  // Bind has copied the bound namespace into app.namespace; noting it as a copy places a finding
  // at environments.<env>.namespace and keeps it from being reported a second time under
  // app.namespace.
  if (bound != nullptr && !bound->Namespace.empty()) {
    project.origins.CopiedFrom("app.namespace",
                               fmt::format("environments.{}.namespace", request.Environment));
  }
  return where;
}

// The findings of the tree, and of the final record when the tree was read
// whole.
std::vector<validate::Finding> check(validate::Project& project, bool rendered) {
  // A tree that was not read whole has no final record worth checking, so only the tree's own
  // findings are returned.
  if (!project.complete) return std::move(project.findings);
  return validate::Merge(std::move(project.findings),
                         validate::CheckRecord(project.config, project.origins, rendered));
}

}  // namespace

Result<validate::Project> Read(const std::string& path) {
  auto project = validate::ReadProject(path);
  if (!project) return project.error();
  // A read can succeed and still carry a failure for text that did not load; that failure becomes
  // the error.
  if (project->failure) return *project->failure;
  return project;
}

Result<Bound> Prepare(validate::Project project, const Request& request) {
  auto where = apply(project, request);
  if (!where) return where.error();
  // false: no render follows, so the check itself reports values the generator would refuse, such
  // as a probe path holding " #".
  std::vector<validate::Finding> findings = check(project, false);
  return Bound{std::move(project.config), std::move(*where), std::move(findings)};
}

Result<Rendered> Render(validate::Project project, const Request& request) {
  auto where = apply(project, request);
  if (!where) return where.error();
  // The manifests are generated before the check, so a value the generator refuses fails the
  // render instead of becoming a finding.
  auto manifests = generator::GenerateManifests(project.config);
  if (!manifests) return manifests.error().wrap("failed to generate manifests");
  std::vector<validate::Finding> findings = check(project, true);
  return Rendered{std::move(project.config), std::move(*manifests), std::move(*where),
                  std::move(findings)};
}

Result<Rendered> Render(const Request& request) {
  auto project = Read(request.Path);
  if (!project) return project.error().wrap("failed to load config");
  return Render(std::move(*project), request);
}

Status RequireKnown(const types::ProjectConfig& config, const std::string& environment,
                    const std::string& path) {
  // An empty name asks for no environment and always passes.
  if (environment.empty() || types::KnownEnvironment(config, environment)) return Ok();
  return UnknownEnvironment(environment, path);
}

Error UnknownEnvironment(const std::string& environment, const std::string& path) {
  std::string shown = text::Escape(environment);
  // Without this an empty name would read "unknown environment  (...".
  if (shown.empty()) shown = "\"\"";
  return Error(fmt::format("unknown environment {} ({}, or declare it under environments in {})",
                           shown, fmt::join(types::BuiltInEnvironments(), ", "), path),
               ErrorKind::Refused);
}

Result<Target> Bind(types::ProjectConfig& config, const std::string& environment,
                    const std::string& context) {
  // Starts as the given context, no namespace and not bound; an environment without a binding
  // keeps these apart from the namespace.
  Target where{context, "", false, false, {}};
  if (const types::EnvironmentBinding* bound = types::BindingOf(config, environment)) {
    where.Bound = true;
    // Example with contexts {eu, us}: context "" targets all of them with Context "eu", "us"
    // targets only us, and "ap" is refused; a single bound context fills an empty context.
    const std::vector<std::string> contexts = types::ContextsOf(*bound);
    if (!contexts.empty()) {
      const bool named = std::find(contexts.begin(), contexts.end(), context) != contexts.end();
      if (!context.empty() && !named) {
        return Error(
            fmt::format("environment {} is bound to context{} {}, not {}", environment,
                        contexts.size() > 1 ? "s" : "", fmt::join(contexts, ", "), context),
            ErrorKind::Refused);
      }
      if (context.empty() && contexts.size() > 1) {
        where.Contexts = contexts;
        where.Context = contexts.front();
      } else {
        where.Context = context.empty() ? contexts.front() : context;
      }
    }
    // The bound namespace replaces app.namespace in the config itself, so the manifests use it;
    // where.Namespace and CreateNamespace are read only after this.
    if (!bound->Namespace.empty()) config.App.Namespace = bound->Namespace;
  }
  where.Namespace = config.App.Namespace;
  where.CreateNamespace = types::CreatesNamespace(config, environment);
  return where;
}

Status RequireOneContext(const Target& where, const std::string& environment) {
  // No Contexts means the target is already a single context.
  if (where.Contexts.empty()) return Ok();
  return Error(fmt::format("environment {} is bound to several contexts ({}): name one with "
                           "--context",
                           environment, fmt::join(where.Contexts, ", ")),
               ErrorKind::InvalidInput);
}

std::string TargetLine(const Target& target) {
  std::string context =
      target.Context.empty() ? "kubectl's current context" : "context " + target.Context;
  std::string ns =
      target.Namespace.empty() ? "kubectl's current namespace" : "namespace " + target.Namespace;
  return fmt::format("🎯 Target: {}, {}\n", context, ns);
}

Status RequireManifests(const Rendered& rendered, const std::string& verb,
                        const std::string& config_path) {
  // Empty manifests would give kubectl nothing to act on.
  if (!rendered.Manifests.empty()) return Ok();
  return Error::Format("nothing to {}: no resource is enabled in {}", verb, config_path);
}

}  // namespace quarvel::project
