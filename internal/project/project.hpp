// The project a command acts on: the project file read once, the --set
// overrides applied, the chosen environment's binding, the manifests
// rendered, and the checks of the record that is rendered. preview, deploy,
// status, diff and validate all go through here, so what is checked is what
// is shown and applied.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/overrides/overrides.hpp"
#include "internal/validate/validate.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::project {

// Where a command acts: the kube context (empty: kubectl's current one) and
// the namespace.
struct Target {
  std::string Context;
  std::string Namespace;
  bool Bound = false;            // the chosen environment has a binding in the project file
  bool CreateNamespace = false;  // the environment says createNamespace: true
  // Every context the environment names when it names several and no
  // --context chose one of them: the command runs once per context.
  std::vector<std::string> Contexts;
};

// What a command asks for: the project file, the overrides in the order
// given, the environment (empty: none is bound) and the context given.
struct Request {
  std::string Path;
  std::vector<overrides::Override> Overrides;
  std::string Environment;
  std::string Context;
};

// A project with its overrides applied and its environment bound, and the
// findings about it: those of the file's tree and those of the final record.
struct Bound {
  types::ProjectConfig Config;
  Target Where;
  std::vector<validate::Finding> Findings;
};

// A loaded project, the manifests it renders and where they go: what
// preview shows and what deploy, diff and status send to the cluster, with
// the findings of the record rendered.
struct Rendered {
  types::ProjectConfig Config;
  std::string Manifests;
  Target Where;
  std::vector<validate::Finding> Findings;
};

// Reads the project file at `path` once. Fails with the read error, or with
// the reader's error for a text that does not load (unwrapped, for the
// caller to name).
Result<validate::Project> Read(const std::string& path);

// "unknown environment prd (dev, staging, prod, or declare it under
// environments in project-ci.yaml)", the file named as `path`; an empty name
// is shown as "".
Error UnknownEnvironment(const std::string& environment, const std::string& path);

// Fails with UnknownEnvironment when `environment` is neither built in nor
// declared by `config`; an empty name asks for no environment and passes.
Status RequireKnown(const types::ProjectConfig& config, const std::string& environment,
                    const std::string& path);

// Checks the environment, applies its values (`set`), then the overrides of
// `request` in order, then the environment's binding (Bind), and checks the
// final record: the findings name `--set PATH` for a value an override
// holds and the entry under `set` for one the environment holds. Fails with
// RequireKnown's error, a value's or an override's error, or the binding's.
Result<Bound> Prepare(validate::Project project, const Request& request);

// Prepare, then the manifests. `rendered` findings leave out the generator's
// unsafe values: the render refuses those itself. Fails as Prepare, or with
// "failed to generate manifests: ...".
Result<Rendered> Render(validate::Project project, const Request& request);

// Read and Render, the load error as "failed to load config: ...".
Result<Rendered> Render(const Request& request);

// Applies the binding of `environment` to a record: when the project binds
// it (under environments), the bound namespace replaces app.namespace and
// the bound context is the target's; a `context` given that differs from the
// bound one fails with "environment dev is bound to context dev-cluster, not
// prod-cluster". An environment bound to several contexts targets the one
// `context` names among them, or all of them (Target::Contexts) when none is
// given. An environment without a binding targets `context` and
// app.namespace.
Result<Target> Bind(types::ProjectConfig& config, const std::string& environment,
                    const std::string& context);

// Fails with "environment eu-prod is bound to several contexts (eu, us):
// name one with --context" when `where` is several contexts, for a command
// that acts on one cluster.
Status RequireOneContext(const Target& where, const std::string& environment);

// "🎯 Target: context dev-cluster, namespace shop-dev", with "kubectl's
// current context" for an empty context.
std::string TargetLine(const Target& target);

// "nothing to <verb>: no resource is enabled in <config_path>" when the
// manifests are empty, else success: kubectl gets nothing to act on.
Status RequireManifests(const Rendered& rendered, const std::string& verb,
                        const std::string& config_path);

}  // namespace quarvel::project
