// The audit trail of quarvel's own commands: the settings in
// audit-config.yaml decide whether and where events go, and an Operation
// records one change to a cluster as a start event and an outcome event.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/audit/logger.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::audit {

// The settings file that audit enable and audit configure write.
inline constexpr const char* kSettingsFile = "audit-config.yaml";

// Where a command looks for the settings.
struct Source {
  std::string ProjectPath;   // the project file: the settings are looked for beside it
  std::string SettingsPath;  // --audit-config: this file instead, which must exist
};

// The settings file of `source`.
std::string SettingsPathOf(const Source& source);

// The audit file of `source`: the file its settings send events to, else
// quarvel-audit.log beside the settings file. Fails as Trail::Open when the
// settings cannot be read.
Result<std::string> LogFileOf(const Source& source);

// What an event says about the change it records; empty values are left out.
struct Subject {
  std::string Application;
  std::string Environment;
  std::string Context;
  std::string Namespace;
  std::vector<std::string> Images;
  std::string ManifestSha256;  // of the manifest text, as preview -o yaml prints it
  std::int64_t Revision = 0;   // the release revision the change was recorded as
  std::int64_t RollbackTo = 0;
  std::string Approval;  // the approval reference the change was made under
  bool DryRun = false;
};

// An open trail: off, or enabled with its destination.
class Trail {
 public:
  Trail() = default;

  // Reads the settings of `source`. No settings file beside the project (and
  // no SettingsPath) or enabled: false gives an off trail. Fails with
  // "<settings file>: <cause>" when the file cannot be read or decoded, or
  // names an unknown destination. A stdout destination writes to `out`.
  static Result<Trail> Open(const Source& source, std::ostream& out);

  bool Enabled() const { return logger_ != nullptr; }
  // loglevel: detailed, which records reads as well.
  bool Detailed() const { return detailed_; }

  // Writes one event of `operation` about `what`, with the current user and
  // the pipeline's identity; nothing when off.
  Status Write(const std::string& operation, const std::string& status, const std::string& details,
               const std::string& tag, const Subject& what, const std::string& operation_id) const;

  // Records a read (status, diff, history, preview) with its outcome when
  // the trail is detailed; nothing otherwise.
  Status RecordRead(const std::string& command, const Subject& what, const Status& result) const;

 private:
  std::shared_ptr<const AuditLogger> logger_;
  bool detailed_ = false;
};

enum class Outcome { Success, Failed, Refused, Cancelled };

// One change to a cluster as the trail sees it: a start event before the
// change, then one outcome event. Made at the start of deploy, rollback and
// delete; `What()` is filled in as the command learns it.
class Operation {
 public:
  // `name`: "deploy", "rollback" or "delete"; `done`: "deployed", "rolled
  // back" or "deleted", for the texts.
  Operation(const Trail& trail, std::string name, std::string done);

  Subject& What() { return what_; }

  // Writes the start event, once. Fails, when the trail cannot take it, with
  // "audit trail unavailable: <cause>; nothing was <done>": the caller then
  // stops before it changes anything.
  Status Start();

  // Writes the outcome (after the start event when Start was never reached)
  // and returns `result`. When the event cannot be written the command fails
  // all the same: a failed result is returned as it is, with the audit
  // failure printed on `err`; a success becomes "audit trail unavailable:
  // <cause>; the outcome was not recorded".
  Status Finish(Outcome outcome, Status result, std::ostream& err);

 private:
  const Trail& trail_;
  std::string name_;
  std::string done_;
  std::string id_;
  Subject what_;
  bool started_ = false;
};

}  // namespace quarvel::audit
