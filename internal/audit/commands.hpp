// What the audit commands do: save the audit settings, write the audit
// policy manifest, try the logger on sample events, check an audit file's
// hash chain and show its events. Each writes its lines to `out`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::audit {

// The settings of `audit enable` and `audit configure`, with the options'
// defaults.
struct SettingsRequest {
  bool enabled = true;
  std::string retention = "7y";
  std::string level = "request";
  std::string destination = "stdout";
};

// `audit enable`: saves the settings, enabled, to audit-config.yaml.
Status RunEnable(std::ostream& out, const SettingsRequest& request);

// `audit configure`: checks the level (one of Levels()) and the destination
// and saves the settings as given.
Status RunConfigure(std::ostream& out, const SettingsRequest& request);

// `audit generate`: the audit policy manifest of a compliance policy (sox,
// pci, gdpr), printed or written to `output`.
struct GenerateRequest {
  std::string policy;
  std::string output;
  bool force = false;  // an existing output file is replaced (a backup is kept)
};
Status RunGenerate(std::ostream& out, const GenerateRequest& request);

// `audit test`: three sample events through an enabled logger.
Status RunTest(std::ostream& out);

// `audit verify` and `audit log`: the audit file given (at most one of
// `files`), else the file of the audit settings (`auditConfig`, else those
// beside the project file at `configPath`).
struct LogRequest {
  std::string auditConfig;
  std::string configPath;
  std::vector<std::string> files;
  // audit log: json or a table, and the filters
  std::string output;
  duration::Duration since = duration::Duration::zero();
  std::string operation;
  std::string env;
  std::string status;
};

// `audit verify`: the hash chain of the file; a broken chain is told on
// `out` and ends as a negative answer.
Status RunVerify(std::ostream& out, const LogRequest& request);

// `audit log`: the events of the file that pass the filters.
Status RunLog(std::ostream& out, const LogRequest& request);

// The audit levels, for the check of configure and for completion.
std::vector<std::string> Levels();

}  // namespace quarvel::audit
