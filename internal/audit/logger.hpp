// Audit records and the audit logger: one audited action becomes one line of
// compact JSON on the stream the logger writes to, stamped with the time and a compliance tag.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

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

// One audited action. The JSON keys follow the field order.
struct AuditEvent {
  Time Timestamp{};           // timestamp
  std::string UserID;         // user_id
  std::string Operation;      // operation: decides the compliance tag
  std::string Resource;       // resource
  std::string Status;         // status
  std::string Details;        // details
  std::string ComplianceTag;  // compliance_tag: filled by LogEvent when empty
};

// Writes audit events to a stream (the caller's standard output, as a rule)
// when its configuration enables it.
class AuditLogger {
 public:
  AuditLogger(AuditConfig config, std::ostream& out) : config_(std::move(config)), out_(&out) {}

  // The settings the logger was made with; only Enabled is consulted.
  const AuditConfig& config() const { return config_; }

  // Stamps a copy of `event` with the current time, fills an empty tag from
  // the operation and writes "AUDIT: <json>\n" to the logger's stream in
  // one write. Writes nothing when disabled. Fails with
  // "failed to marshal audit event: <cause>" when the event cannot be encoded.
  quarvel::Status LogEvent(AuditEvent event) const;

  // The compliance tag of an operation, by exact, case-sensitive match:
  // list/view give "SOX-READ", delete/deploy/modify "SOX-CRITICAL", anything
  // else "SOX-GENERAL". Serves LogEvent; public so it can be checked alone.
  static std::string inferComplianceTag(std::string_view operation);

 private:
  AuditConfig config_;
  std::ostream* out_;
};

// Makes a logger holding a copy of `config` that writes to `out`.
AuditLogger NewAuditLogger(const AuditConfig& config, std::ostream& out);

// The event as one compact JSON object with all seven keys in field order.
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
