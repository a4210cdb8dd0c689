// What the commands share about the audit trail: the --audit-config option
// and the record of a read.
#pragma once

#include <string>

#include "internal/cli/command.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::cmd {

// Adds --audit-config PATH, bound to `path`.
void AddAuditConfigFlag(cli::Command& cmd, std::string& path);

// What a read names in its audit event.
struct ReadAudit {
  std::string command;        // "status", "diff", "history", "preview"
  std::string settings;       // --audit-config, or empty
  std::string environment;    // --env
  bool dataOnStdout = false;  // -o: the event goes to standard error
};

// After a read: records it when the audit trail is detailed, and returns
// the read's own result. A trail that cannot be opened or written is
// reported on standard error and fails a read that succeeded.
Status RecordRead(cli::Command& cmd, const ReadAudit& read, Status result);

}  // namespace quarvel::cmd
