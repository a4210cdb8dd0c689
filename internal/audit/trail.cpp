/*
 * Turns the audit settings into a Trail and writes events through it. The settings file is found
 * beside the project or named outright, decoded, and its destination is resolved against that
 * file's folder to pick a sink for an AuditLogger. Trail::Write builds each event from the local
 * user, the operation id, the pipeline identity and the Subject. An Operation holds a reference to
 * its Trail, which must outlive it, and pairs one start event with one outcome event under a
 * shared random id.
 */
#include "internal/audit/trail.hpp"

#include <random>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/audit/sink.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/pipeline/pipeline.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::audit {

namespace {

// The folder part of a path: "ci/p.yaml" gives "ci", "p.yaml" gives ".", and "/p.yaml" gives "/"
// rather than an empty string.
std::string dirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Pairs an operation's start and outcome among the events of concurrent runs.
std::string newOperationId() {
  // Two draws, each zero-padded to at least eight hex digits, are joined into one id.
  std::random_device random;
  return fmt::format("{:08x}{:08x}", random(), random());
}

// Empty values are dropped, so an unset field is absent from the event instead of present as an
// empty string.
void addText(std::vector<Fact>& facts, const char* key, const std::string& value) {
  if (!value.empty()) facts.push_back(Fact::Text(key, value));
}

// Who acted: the host and, in a pipeline, its actor, run and commit.
void addWho(std::vector<Fact>& facts) {
  addText(facts, "host", pipeline::HostName());
  pipeline::Identity ci = pipeline::Current();
  addText(facts, "actor", ci.Actor);
  addText(facts, "pipeline_run", ci.RunId);
  addText(facts, "pipeline_url", ci.RunUrl);
  addText(facts, "commit", ci.Commit);
}

// A zero Revision or RollbackTo and a false DryRun count as unset too, so a start event written
// before Revision is known has no revision key.
void addWhat(std::vector<Fact>& facts, const Subject& what) {
  addText(facts, "application", what.Application);
  addText(facts, "environment", what.Environment);
  addText(facts, "context", what.Context);
  addText(facts, "namespace", what.Namespace);
  if (!what.Images.empty()) facts.push_back(Fact::List("images", what.Images));
  addText(facts, "manifest_sha256", what.ManifestSha256);
  if (what.Revision > 0) facts.push_back(Fact::Number("revision", what.Revision));
  if (what.RollbackTo > 0) facts.push_back(Fact::Number("rollback_to", what.RollbackTo));
  addText(facts, "approval", what.Approval);
  if (what.DryRun) facts.push_back(Fact::Flag("dry_run", true));
}

// Any kind other than File and Syslog, Stdout among them, writes to `out`; the file path arrives
// already resolved by ParseDestination.
std::shared_ptr<Sink> sinkFor(const Destination& destination, std::ostream& out) {
  switch (destination.kind) {
    case Destination::Kind::File:
      return std::make_shared<FileSink>(destination.Path);
    case Destination::Kind::Syslog:
      return std::make_shared<SyslogSink>();
    case Destination::Kind::Stdout:
      break;
  }
  return std::make_shared<StreamSink>(out);
}

const char* statusOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Success:
      return "success";
    case Outcome::Failed:
      return "failed";
    case Outcome::Refused:
      return "refused";
    case Outcome::Cancelled:
      return "cancelled";
  }
  return "failed";
}

// Changes to a cluster are critical and reads are reads, whatever the
// command is called: the logger's own rule knows deploy and delete only.
constexpr const char* kChangeTag = "SOX-CRITICAL";
constexpr const char* kReadTag = "SOX-READ";

}  // namespace

// An explicit SettingsPath wins; otherwise "ci/p.yaml" gives "ci/audit-config.yaml", and a bare
// "p.yaml" or an empty ProjectPath gives the bare file name.
std::string SettingsPathOf(const Source& source) {
  if (!source.SettingsPath.empty()) return source.SettingsPath;
  const std::string dir = dirOf(source.ProjectPath.empty() ? "." : source.ProjectPath);
  return dir == "." ? kSettingsFile : dir + "/" + kSettingsFile;
}

namespace {

// The settings of `source`; nothing when there is no file to read.
Result<std::optional<AuditConfig>> readSettings(const Source& source, const std::string& path) {
  // Without settings nothing is audited; a file named on purpose must exist.
  if (source.SettingsPath.empty() && !fsutil::Exists(path)) return std::optional<AuditConfig>();
  auto text = fsutil::ReadFile(path);
  if (!text) return text.error();
  AuditConfig config;
  // Decode errors read "<path>: <cause>"; read errors pass through as ReadFile reports them.
  if (Status decoded = yaml::DecodeInto(*text, config); !decoded) {
    return decoded.error().wrapf("{}: {}", path);
  }
  return std::optional<AuditConfig>(std::move(config));
}

}  // namespace

Result<std::string> LogFileOf(const Source& source) {
  const std::string path = SettingsPathOf(source);
  auto config = readSettings(source, path);
  if (!config) return config.error();
  // Unlike Trail::Open, an unparseable destination is not an error here; it and any non-file
  // destination fall back to the default file.
  if (*config) {
    auto destination = ParseDestination((*config)->Destination, dirOf(path));
    if (destination && destination->kind == Destination::Kind::File) return destination->Path;
  }
  // The plain "file" form parses, so the result is used unchecked; with settings in the working
  // folder this is "quarvel-audit.log".
  auto file = ParseDestination("file", dirOf(path));
  return file->Path;
}

Result<Trail> Trail::Open(const Source& source, std::ostream& out) {
  const std::string path = SettingsPathOf(source);
  auto settings = readSettings(source, path);
  if (!settings) return settings.error();
  // Returning before the destination is parsed lets enabled: false with an unknown destination
  // still open an off trail.
  if (!*settings || !(*settings)->Enabled) return Trail();
  const AuditConfig& config = **settings;
  auto destination = ParseDestination(config.Destination, dirOf(path));
  if (!destination) return destination.error().wrapf("{}: {}", path);
  Trail trail;
  // The logger is shared, so copies of this Trail write through one sink.
  trail.logger_ = std::make_shared<const AuditLogger>(config, sinkFor(*destination, out));
  trail.detailed_ = config.LogLevel == "detailed";
  return trail;
}

Status Trail::Write(const std::string& operation, const std::string& status,
                    const std::string& details, const std::string& tag, const Subject& what,
                    const std::string& operation_id) const {
  if (!logger_) return Ok();
  AuditEvent event;
  event.UserID = pipeline::LocalUser();
  event.Operation = operation;
  event.Resource = what.Application;
  event.Status = status;
  event.Details = details;
  event.ComplianceTag = tag;
  // An empty id, as RecordRead passes, adds no fact.
  addText(event.Facts, "operation_id", operation_id);
  addWho(event.Facts);
  addWhat(event.Facts, what);
  return logger_->LogEvent(std::move(event));
}

Status Trail::RecordRead(const std::string& command, const Subject& what,
                         const Status& result) const {
  if (!detailed_) return Ok();
  // A successful read is detailed as "read", a failed one by its error text.
  return Write(command, result ? "success" : "failed", result ? "read" : result.error().what(),
               kReadTag, what, "");
}

Operation::Operation(const Trail& trail, std::string name, std::string done)
    : trail_(trail), name_(std::move(name)), done_(std::move(done)) {
  if (trail_.Enabled()) id_ = newOperationId();
}

Status Operation::Start() {
  // Setting started_ before the write means a failed start is not retried, by Start or by Finish.
  if (started_) return Ok();
  started_ = true;
  Status written = trail_.Write(name_, "started", name_ + " started", kChangeTag, what_, id_);
  if (!written) {
    return Error(
        fmt::format("audit trail unavailable: {}; nothing was {}", written.error().what(), done_));
  }
  return Ok();
}

Status Operation::Finish(Outcome outcome, Status result, std::ostream& err) {
  if (!trail_.Enabled()) return result;
  Status written = Ok();
  // When Start was never called the start event is written here, so an outcome always follows a
  // start with the same id.
  if (!started_) {
    started_ = true;
    written = trail_.Write(name_, "started", name_ + " started", kChangeTag, what_, id_);
  }
  if (written) {
    std::string details;
    // Error text comes first, then cancellation, then dry run: with done_ "deployed" and DryRun
    // set, a success reads "dry run: nothing was deployed".
    if (!result) {
      details = result.error().what();
    } else if (outcome == Outcome::Cancelled) {
      details = fmt::format("cancelled: nothing was {}", done_);
    } else if (what_.DryRun) {
      details = fmt::format("dry run: nothing was {}", done_);
    } else {
      details = done_;
    }
    written = trail_.Write(name_, statusOf(outcome), details, kChangeTag, what_, id_);
  }
  if (written) return result;
  // A failed command keeps its own error and only warns of the lost outcome; a success is turned
  // into a failure below.
  if (!result) {
    fmt::print(err, "⚠️ Audit outcome not recorded: {}\n", written.error().what());
    return result;
  }
  return Error(fmt::format("audit trail unavailable: {}; the outcome was not recorded",
                           written.error().what()));
}

}  // namespace quarvel::audit
