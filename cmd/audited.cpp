/*
 * Registers the shared --audit-config option and records read commands in the audit trail.
 * RecordRead opens the trail from the project path and the settings, records the command with its
 * environment, and then decides whether a trail failure changes the command's own outcome.
 */
#include "cmd/audited.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "cmd/target.hpp"
#include "internal/audit/trail.hpp"

namespace quarvel::cmd {

void AddAuditConfigFlag(cli::Command& cmd, std::string& path) {
  cmd.AddString("audit-config", 0, path,
                "Audit settings file (default: audit-config.yaml beside the project file)")
      .Files({"yaml", "yml"});
}

Status RecordRead(cli::Command& cmd, const ReadAudit& read, Status result) {
  // With -o the read's data goes to standard output, so the trail's messages go to standard error
  // to keep that data parseable.
  std::ostream& events = read.dataOnStdout ? cmd.Err() : cmd.Out();
  auto trail = audit::Trail::Open({ConfigPath(), read.settings}, events);
  Status written = trail ? Ok() : Status(trail.error());
  if (trail) {
    audit::Subject what;
    what.Environment = read.environment;
    // diff's "there are differences" is an answer, not a failure.
    const bool negative = !result && result.error().kind() == ErrorKind::Negative;
    written = trail->RecordRead(read.command, what, negative ? Ok() : result);
  }
  if (written) return result;
  // When the read itself failed, a trail failure is only a warning, and the read's own error is
  // what gets returned.
  if (!result) {
    fmt::print(cmd.Err(), "⚠️ Audit event not recorded: {}\n", written.error().what());
    return result;
  }
  return Error(fmt::format("audit trail unavailable: {}; the {} was not recorded",
                           written.error().what(), read.command));
}

}  // namespace quarvel::cmd
