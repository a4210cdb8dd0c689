// The deployer: renders the project's manifests and applies them through the
// cluster client, under the environment governance.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"
#include "internal/overrides/overrides.hpp"
#include "internal/process/process.hpp"
#include "internal/rollout/rollout.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::deployer {

// What the deploy command asks for.
struct DeployOptions {
  std::string Environment;
  bool DryRun = false;
  bool Wait = false;
  duration::Duration Timeout{0};
  bool Force = false;
  std::string Context;
  // Applied in order to the loaded project before it is rendered.
  std::vector<overrides::Override> Overrides;
  bool Diff = false;  // show kubectl diff before the question (or before applying)
  // Limit for kubectl apply and the rollout wait together; zero means the
  // rollout timeout plus kDeadlineMargin.
  duration::Duration Deadline{0};
  // When the rollout wait gives up on a pod early.
  rollout::StopRules Rules;
  // Time between two looks at the pods while the rollout runs.
  duration::Duration LookEvery = std::chrono::seconds(2);
  // Create the target namespace when it is missing (--create-namespace).
  bool CreateNamespace = false;
};

// What the default deadline adds to the rollout timeout: time for kubectl
// apply and for kubectl to start and report.
inline constexpr duration::Duration kDeadlineMargin = std::chrono::minutes(1);

// Where a command acts: the kube context (empty: kubectl's current one) and
// the namespace.
struct Target {
  std::string Context;
  std::string Namespace;
  bool Bound = false;            // the chosen environment has a binding in the project file
  bool CreateNamespace = false;  // the environment says createNamespace: true
};

// A loaded project, the manifests it renders and where they go: what
// preview shows and what deploy, diff and status send to the cluster.
struct Rendered {
  types::ProjectConfig Config;
  std::string Manifests;
  Target Where;
};

// Loads the project file, applies the overrides in order and renders its
// manifests; fails with "failed to load config: ...", an override's error or
// "failed to generate manifests: ...". The target is `context` and
// app.namespace.
Result<Rendered> Render(const std::string& config_path,
                        const std::vector<overrides::Override>& overrides = {});

// Render for an environment. When the project binds `environment` (under
// environments), its namespace replaces app.namespace before rendering and
// its context is the target's; a `context` given that differs from the bound
// one fails with "environment dev is bound to context dev-cluster, not
// prod-cluster". An environment without a binding targets `context` and
// app.namespace.
Result<Rendered> Render(const std::string& config_path,
                        const std::vector<overrides::Override>& overrides,
                        const std::string& environment, const std::string& context);

// Applies the binding of `environment` to a loaded project as Render does:
// the bound namespace replaces app.namespace; returns the target, or the
// error for a `context` that differs from the bound one.
Result<Target> Bind(types::ProjectConfig& config, const std::string& environment,
                    const std::string& context);

// "🎯 Target: context dev-cluster, namespace shop-dev", with "kubectl's
// current context" for an empty context.
std::string TargetLine(const Target& target);

// "nothing to <verb>: no resource is enabled in <config_path>" when the
// manifests are empty, else success: kubectl gets nothing to act on.
Status RequireManifests(const Rendered& rendered, const std::string& verb,
                        const std::string& config_path);

// The environment names that governance knows, in its order ("dev",
// "staging", "prod"): what completion offers for --env.
std::vector<std::string> KnownEnvironments();

// Checks the environment name against the governance table: "dev" prints
// "🟢 CLI deployment allowed", "staging" and "prod" fail with "❌ <message>",
// any other name passes silently.
Status validateEnvironmentGovernance(const std::string& environment, std::ostream& out);

// Where deploy writes: its progress lines on `out`, the explanation of
// failing pods and the findings of a refused check on `err`.
struct Streams {
  std::ostream& out;
  std::ostream& err;
};

// Runs a deployment of the project file at `config_path`: governance, load,
// render for the environment (a bound one prints its target line), then a
// dry-run print or confirmation, apply, optional wait for the Deployment and
// the DaemonSet (explaining failing pods on `streams.err`) and the closing
// lines on `streams.out`. Fails with the first failing step's error;
// a kubectl still running at the deadline is stopped ("deployment failed:
// timed out after 6m0s"); end of input at the confirmation fails with
// "confirmation needed but input ended (use --force to deploy without asking)".
Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams);

// Deploy with the child processes started through `runner`.
Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams,
              const process::Runner& runner);

}  // namespace quarvel::deployer
