// The application's life after its deploys: its history, a rollback to an
// earlier revision and its removal, each under the environment governance
// and the bound environments as deploy is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/deployer/deployer.hpp"
#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"
#include "internal/process/process.hpp"
#include "internal/project/project.hpp"

namespace quarvel::lifecycle {

// How a command runs once per context of an environment bound to several.
struct Fan {
  std::vector<std::string> Contexts;  // the environment's, in its order
  // Added to every context's command line: {"--force"} once the one
  // question was answered.
  std::vector<std::string> Extra{};
  // Added to one context's command line: the revision it was asked about.
  std::map<std::string, std::vector<std::string>> ExtraOf{};
  // Contexts that failed before anything ran (their error is printed): not
  // run, and counted as failed.
  std::vector<std::string> Failed{};
};

// Where a command acts: the project file, the environment and --context.
struct Scope {
  std::string ConfigPath = "project-ci.yaml";
  std::string Environment = "dev";
  std::string Context;
  // The audit settings file (--audit-config); empty: audit-config.yaml
  // beside the project file, when there is one.
  std::string AuditConfig;
  // Who asks (a pipeline or not) and the approval reference given.
  deployer::Approval Given;
  // Runs the command once per context of an environment bound to several;
  // unset: such an environment is refused.
  std::function<Status(const Fan& fan)> FanOut;
};

// Prints the revisions of the project's application, newest last: a table
// (REVISION, UPDATED, STATUS, IMAGE, BY, DESCRIPTION) or, with `json`, an
// array on `out` (people's lines then go to `err`). Fails with governance's
// refusal, the render's error or "failed to read release history: ...".
Status History(const Scope& scope, bool json, deployer::Streams streams,
               const process::Runner& runner = process::SystemRunner());

struct RollbackOptions {
  std::int64_t Revision = 0;  // 0: the deployed revision before the current one
  bool DryRun = false;
  bool Force = false;
  bool Wait = true;
  duration::Duration Timeout = std::chrono::minutes(5);
  bool Prune = true;
  rollout::StopRules Rules;
  duration::Duration LookEvery = std::chrono::seconds(2);
  // Told the revision the rollback was recorded as.
  std::function<void(std::int64_t revision)> OnRevision;
};

// Applies a recorded revision's manifests again, prunes what it does not
// hold, waits as deploy does and records a new revision "rollback to N".
// An unknown revision fails with "revision 9 not found (known revisions: 1,
// 2, 3)". An enabled audit trail records the start once the revision is
// chosen (refusing with "audit trail unavailable: <cause>; nothing was
// rolled back" when it cannot) and the outcome. An environment bound to
// several contexts chooses the revision of each, asks once naming them all,
// then rolls each back through the scope's FanOut.
Status Rollback(const Scope& scope, const RollbackOptions& options, deployer::Streams streams,
                const process::Runner& runner = process::SystemRunner());

struct DeleteOptions {
  bool DryRun = false;
  bool Force = false;
  bool Wait = false;  // wait for the objects to be gone
  bool KeepHistory = false;
};

// Deletes the objects of the deployed revision and of the current render,
// then the release records (unless kept), after a confirmation that names
// the context, the namespace and every object. An enabled audit trail
// records the start once the objects are named (refusing with "audit trail
// unavailable: <cause>; nothing was deleted" when it cannot) and the outcome.
// An environment bound to several contexts names the objects of each and
// asks once, then deletes from each through the scope's FanOut.
Status Delete(const Scope& scope, const DeleteOptions& options, deployer::Streams streams,
              const process::Runner& runner = process::SystemRunner());

}  // namespace quarvel::lifecycle
