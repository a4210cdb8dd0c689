// The deployer: renders the project's manifests and applies them through the
// cluster client, under the environment governance, in named steps.
#pragma once

#include <cstdint>
#include <functional>

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/deployer/governance.hpp"
#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"
#include "internal/overrides/overrides.hpp"
#include "internal/pipeline/pipeline.hpp"
#include "internal/process/process.hpp"
#include "internal/project/project.hpp"
#include "internal/rollout/rollout.hpp"

namespace quarvel::deployer {

// Arguments by context name.
using ContextArgs = std::map<std::string, std::vector<std::string>>;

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
  // Limit for kubectl diff, and for kubectl apply and the rollout wait
  // together; zero means the rollout timeout plus kDeadlineMargin (no limit
  // when the timeout is zero too).
  duration::Duration Deadline{0};
  // When the rollout wait gives up on a pod early.
  rollout::StopRules Rules;
  // Time between two looks at the pods while the rollout runs.
  duration::Duration LookEvery = std::chrono::seconds(2);
  // Policies checked on the manifests besides the project's policy section:
  // compliance standards by name, or policy files.
  std::vector<std::string> Policies;
  // Create the target namespace when it is missing (--create-namespace).
  bool CreateNamespace = false;
  // Delete what the deployed revision listed and this one no longer renders.
  bool Prune = true;
  // The release record's description.
  std::string Description;
  // The change or approval reference (--approval) a prod environment needs
  // in a pipeline; shown, and kept in the release record. Empty: none.
  std::string Approval;
  // Who runs the deploy: a pipeline opens the pipeline road of governance
  // and is named in the target line and the release record.
  pipeline::Identity Pipeline;
  // Why the --set and --set-file options could not be read: the run fails
  // with it in place of the render, after governance.
  std::optional<Error> OverridesError;
  // The audit settings file (--audit-config); empty: audit-config.yaml
  // beside the project file, when there is one.
  std::string AuditConfig;
  // Deploys once to each context of an environment bound to several, after
  // governance, the render, the checks and the one confirmation; the run
  // ends with what it returns. `extraOf` holds arguments for one context's
  // run only (--diff=false where its changes were shown before the
  // question). Unset: such an environment is refused.
  std::function<Status(const std::vector<std::string>& contexts, const ContextArgs& extraOf)>
      FanOut;
  // Told the revision the release record gave this deploy.
  std::function<void(std::int64_t revision)> OnRevision;
};

// What the default deadline adds to the rollout timeout: time for kubectl
// apply and for kubectl to start and report.
inline constexpr duration::Duration kDeadlineMargin = std::chrono::minutes(1);

// The limit of a kubectl run that starts now: `deadline` when it is given
// (above zero), else `timeout` plus kDeadlineMargin; none when both are zero
// (a timeout of 0 is kubectl's "no limit").
std::optional<process::Deadline> LimitFromNow(duration::Duration deadline,
                                              duration::Duration timeout);

// What completion offers for --env: the names every project knows ("dev",
// "staging", "prod"), then those the project file at `config_path` declares
// under environments. A file that cannot be read adds none and says nothing,
// since the shell is asking.
std::vector<std::string> KnownEnvironments(const std::string& config_path);

// The target line with who deploys: project::TargetLine, and in a pipeline
// ", pipeline run 42 by alice at 1a2b3c4 (https://ci.example/run/42)" before
// its end.
std::string TargetLine(const project::Target& where, const pipeline::Identity& pipeline);

// Where deploy writes and reads: its progress lines and the question on
// `out`, the findings of the checks and the explanation of failing pods on
// `err`, the answer from `in` (`echoed`: a terminal, which echoes the Enter
// that ends it).
struct Streams {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool echoed = false;
};

// The names of deploy's steps, in the order they run: "governance",
// "render", "audit", "policy", "check", "target", "dry run", "preflight",
// "diff", "confirm", "history", "apply", "wait", "report".
std::vector<std::string> StepNames();

// Runs a deployment of the project file at `config_path`, step by step:
// governance; load, overrides and render for the environment; the audit
// start event when auditing is enabled (a trail that cannot take it refuses
// with "audit trail unavailable: <cause>; nothing was deployed"); the policy
// gate; the checks of `quarvel validate` on the rendered record (findings on
// `streams.err`, errors refuse); a bound environment's target line; then a dry-run print or
// the diff and the confirmation, apply, optional wait for the Deployment and
// the DaemonSet (explaining failing pods on `streams.err`) and the closing
// lines on `streams.out`. Fails with the first failing step's error;
// a kubectl still running at the deadline is stopped ("deployment failed:
// timed out after 6m0s"); end of input at the confirmation fails with
// "confirmation needed but input ended (use --force to deploy without asking)".
// An enabled audit trail gets the outcome event however the run ends.
Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams);

// Deploy with the child processes started through `runner`.
Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams,
              const process::Runner& runner);

}  // namespace quarvel::deployer
