#pragma once

// Who is running quarvel: a person at a terminal, or a CI pipeline. Governance
// opens the pipeline road only to a pipeline, and the target line, release
// records and audit events name the run that made a change.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::pipeline {

// Reads one environment variable; nullopt when it is unset.
using Lookup = std::function<std::optional<std::string>(std::string_view)>;

struct Identity {
  // CI is "true" and standard input is not a terminal: nobody can answer a
  // question, and the run is what a pipeline started.
  bool InPipeline = false;
  std::string RunId;   // the pipeline's run or build number
  std::string RunUrl;  // where the run's log is
  std::string Commit;  // the revision the run built
  std::string Actor;   // who started or approved the run

  // "run 42 by alice at 1a2b3c4 (https://ci.example/run/42)", leaving out what
  // the CI system did not say; empty when it said nothing.
  [[nodiscard]] std::string Describe() const;
};

// The identity from the variables the common CI systems set. Values are kept
// printable (control characters become '?') and bounded, since they reach
// terminals, logs and records.
Identity Detect(const Lookup& env, bool stdin_is_terminal);

// Detect() over this process's environment and standard input.
Identity Current();

// The local user's name as the environment gives it (USER, then LOGNAME), or
// the numeric user id: the user database would need the system's name-service
// libraries, which a static binary cannot load.
std::string LocalUser();

// This host's name; empty when it cannot be read.
std::string HostName();

}  // namespace quarvel::pipeline
