// Audit records and the audit logger: one audited action becomes one line of
// compact JSON on the stream the logger writes to, stamped with the time and a compliance tag.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/reflect/reflect.hpp"

namespace quarvel::audit {

// Audit settings as saved by the audit commands. The record's declared JSON
// keys are enabled, retention, log_level and destination; its YAML form uses
// the field names in lower case.
struct AuditConfig {
  bool Enabled = false;
  std::string Retention;    // free text such as "7y", never interpreted
  std::string LogLevel;     // "metadata", "request" or "detailed" where validated
  std::string Destination;  // free text such as "stdout", never acted on

  static const reflect::Type& Reflect();
};

// A point in time with nanosecond precision; rendered in the local time zone.
using Time = std::chrono::system_clock::time_point;

// A fact an event carries besides the seven fields: its key and its value
// already in JSON form. Facts are written after the seven keys, in order.
struct Fact {
  std::string Key;
  std::string JSON;

  static Fact Text(std::string key, std::string_view value);
  static Fact Number(std::string key, std::int64_t value);
  static Fact Flag(std::string key, bool value);
  static Fact List(std::string key, const std::vector<std::string>& values);
  bool operator==(const Fact&) const = default;
};

// One audited action. The JSON keys follow the field order.
struct AuditEvent {
  Time Timestamp{};           // timestamp
  std::string UserID;         // user_id
  std::string Operation;      // operation: decides the compliance tag
  std::string Resource;       // resource
  std::string Status;         // status
  std::string Details;        // details
  std::string ComplianceTag;  // compliance_tag: filled by LogEvent when empty
  std::vector<Fact> Facts;    // written after compliance_tag, when there are any
};

// Where a logger's lines go. One call writes one whole event.
class Sink {
 public:
  virtual ~Sink() = default;
  // Writes the event given as its compact JSON object; fails when the
  // destination did not take it.
  virtual quarvel::Status Write(std::string_view json) = 0;
};

// "AUDIT: <json>\n" on a stream, in one write whose outcome is not examined.
class StreamSink : public Sink {
 public:
  explicit StreamSink(std::ostream& out) : out_(&out) {}
  quarvel::Status Write(std::string_view json) override;

 private:
  std::ostream* out_;
};

// Writes audit events to a sink (the caller's standard output, as a rule)
// when its configuration enables it.
class AuditLogger {
 public:
  AuditLogger(AuditConfig config, std::ostream& out)
      : config_(std::move(config)), sink_(std::make_shared<StreamSink>(out)) {}
  AuditLogger(AuditConfig config, std::shared_ptr<Sink> sink)
      : config_(std::move(config)), sink_(std::move(sink)) {}

  // The settings the logger was made with; only Enabled is consulted.
  const AuditConfig& config() const { return config_; }

  // Stamps a copy of `event` with the current time, fills an empty tag from
  // the operation and hands its JSON to the sink (a stream gets
  // "AUDIT: <json>\n" in one write). Writes nothing when disabled. Fails with
  // "failed to marshal audit event: <cause>" when the event cannot be
  // encoded, and with the sink's error when the sink did not take it.
  quarvel::Status LogEvent(AuditEvent event) const;

  // The compliance tag of an operation, by exact, case-sensitive match:
  // list/view give "SOX-READ", delete/deploy/modify "SOX-CRITICAL", anything
  // else "SOX-GENERAL". Serves LogEvent; public so it can be checked alone.
  static std::string inferComplianceTag(std::string_view operation);

 private:
  AuditConfig config_;
  std::shared_ptr<Sink> sink_;
};

// Makes a logger holding a copy of `config` that writes to `out`.
AuditLogger NewAuditLogger(const AuditConfig& config, std::ostream& out);

// The event as one compact JSON object with all seven keys in field order,
// then its facts.
// Fails only when the timestamp's year lies outside 0 to 9999.
Result<std::string> MarshalEvent(const AuditEvent& event);

// The RFC 3339 form of `t` in the local time zone, with the fraction of the
// second trimmed of trailing zeros (left out when zero) and "Z" for a zero
// offset. Fails when the year lies outside 0 to 9999.
Result<std::string> FormatTimestamp(Time t);

// `text` as a JSON string literal, quotes included: the short escapes for
// \" \\ \b \f \n \r \t, \u00xx for other control characters, <, > and & and
// U+2028/U+2029 as \u escapes, and \ufffd for each byte that is not valid UTF-8.
std::string QuoteJSON(std::string_view text);

}  // namespace quarvel::audit
