// What the build wrote into the program: its version, commit and date.
#pragma once

namespace quarvel::cmd {

struct BuildInfo {
  const char* version;  // "v0.1.0", or the git tag the build was made from
  const char* commit;   // the full commit id, or "unknown" outside a git checkout
  const char* date;     // UTC, "2026-12-14T10:10:53Z": the commit's time unless SOURCE_DATE_EPOCH
};

// Defined in a source file that the build writes (cmake/BuildInfo.cmake), the
// only file that changes from one commit to the next.
const BuildInfo& GetBuildInfo();

}  // namespace quarvel::cmd
