/*
 * Turns audit events into compact JSON lines and writes them through a logger's sink. MarshalEvent
 * builds each line from fields passed through QuoteJSON and a local RFC 3339 time from
 * FormatTimestamp, then splices in Fact values that are already JSON. LogEvent stamps and tags a
 * copy of the event before marshalling it, and StreamSink prefixes each line with "AUDIT: ".
 */
#include "internal/audit/logger.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::audit {

// The function-local static is built on the first call, and every later call returns that same
// object.
const reflect::Type& AuditConfig::Reflect() {
  // The side file is written under the lower-case field names, so those are
  // the keys given here.
  static const reflect::Type type = reflect::MakeRecord(
      "audit.AuditConfig",
      {reflect::MakeField<&AuditConfig::Enabled>("Enabled", "enabled"),
       reflect::MakeField<&AuditConfig::Retention>("Retention", "retention"),
       reflect::MakeField<&AuditConfig::LogLevel>("LogLevel", "loglevel"),
       reflect::MakeField<&AuditConfig::Destination>("Destination", "destination")});
  return type;
}

std::string QuoteJSON(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  // The loop walks bytes, not characters: the switch handles ASCII bytes, and a byte of 0x80 or
  // more starts a UTF-8 sequence that is copied whole when it is valid.
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      text::Rune r = text::DecodeRune(text.substr(i));
      const std::size_t n = r.valid ? r.size : 0;
      // An invalid byte consumes only itself, so "\xe2\x82" yields two replacement escapes, and
      // the next byte is tried afresh.
      if (n == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      std::string_view seq = text.substr(i, n);
      // The line and paragraph separators end lines in JavaScript source, so
      // they are escaped like line feeds.
      if (seq == "\u2028") {
        out += "\\u2028";
      } else if (seq == "\u2029") {
        out += "\\u2029";
      } else {
        out += seq;
      }
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Escaped so that the line can be embedded in HTML safely.
      case '<':
      case '>':
      case '&':
        out += fmt::format("\\u{:04x}", c);
        break;
      default:
        // DEL (0x7f) is not below 0x20, so it is copied unchanged.
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

Result<std::string> FormatTimestamp(Time t) {
  // Using floor rather than truncation keeps the fraction non-negative before the epoch: -0.75 s
  // floors to -1 s with 250000000 ns left, which prints as 23:59:59.25.
  auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds).count();
  auto secs = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) {
    return Error("timestamp cannot be converted to local time");
  }
  // tm_year counts from 1900 and is widened before the addition, so the range check cannot
  // overflow.
  long long year = static_cast<long long>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) {
    return Error("timestamp year outside of range [0,9999]");
  }
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09d}", nanos);
    // Trailing zeros are cut: 512345600 ns prints as "512345600" and becomes ".5123456". Because
    // nanos is non-zero here, at least one digit always stays.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += '.';
    out += fraction;
  }
  // tm_gmtoff is the offset east of UTC in seconds. For example, 19800 gives 330 minutes and
  // "+05:30", and -12600 gives -210 minutes and "-03:30".
  long offset_minutes = tm.tm_gmtoff / 60;
  if (offset_minutes == 0) {
    out += 'Z';
  } else {
    char sign = offset_minutes < 0 ? '-' : '+';
    long magnitude = std::labs(offset_minutes);
    out += fmt::format("{}{:02d}:{:02d}", sign, magnitude / 60, magnitude % 60);
  }
  return out;
}

Fact Fact::Text(std::string key, std::string_view value) {
  return {std::move(key), QuoteJSON(value)};
}

Fact Fact::Number(std::string key, std::int64_t value) {
  return {std::move(key), std::to_string(value)};
}

Fact Fact::Flag(std::string key, bool value) { return {std::move(key), value ? "true" : "false"}; }

Fact Fact::List(std::string key, const std::vector<std::string>& values) {
  std::string json = "[";
  for (const std::string& v : values) {
    // Before the first element only the bracket is present, so commas start with the second
    // element; an empty vector gives "[]".
    if (json.size() > 1) json += ',';
    json += QuoteJSON(v);
  }
  json += ']';
  return {std::move(key), std::move(json)};
}

Result<std::string> MarshalEvent(const AuditEvent& event) {
  auto timestamp = FormatTimestamp(event.Timestamp);
  if (!timestamp) return timestamp.error();
  std::string json = fmt::format(
      R"({{"timestamp":{},"user_id":{},"operation":{},"resource":{},"status":{},"details":{},"compliance_tag":{})",
      QuoteJSON(*timestamp), QuoteJSON(event.UserID), QuoteJSON(event.Operation),
      QuoteJSON(event.Resource), QuoteJSON(event.Status), QuoteJSON(event.Details),
      QuoteJSON(event.ComplianceTag));
  // Each fact's JSON is inserted unquoted, in vector order, after compliance_tag.
  for (const Fact& fact : event.Facts)
    json += fmt::format(",{}:{}", QuoteJSON(fact.Key), fact.JSON);
  json += '}';
  return json;
}

quarvel::Status StreamSink::Write(std::string_view json) {
  // One formatted write keeps the line whole; its outcome is not examined.
  std::string line = fmt::format("AUDIT: {}\n", json);
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
  return Ok();
}

std::string AuditLogger::inferComplianceTag(std::string_view operation) {
  if (operation == "list" || operation == "view") return "SOX-READ";
  if (operation == "delete" || operation == "deploy" || operation == "modify") {
    return "SOX-CRITICAL";
  }
  return "SOX-GENERAL";
}

quarvel::Status AuditLogger::LogEvent(AuditEvent event) const {
  // The method returns before stamping, so a disabled logger neither reads the clock nor marshals
  // the event.
  if (!config_.Enabled) return Ok();
  // The event is a by-value copy, so the caller's own timestamp and tag are left as they were.
  event.Timestamp = std::chrono::system_clock::now();
  if (event.ComplianceTag.empty()) event.ComplianceTag = inferComplianceTag(event.Operation);
  auto json = MarshalEvent(event);
  if (!json) return json.error().wrap("failed to marshal audit event");
  return sink_->Write(*json);
}

// The StreamSink keeps a pointer to `out`, so the stream must outlive the logger and every copy
// that shares its sink.
AuditLogger NewAuditLogger(const AuditConfig& config, std::ostream& out) {
  return AuditLogger(config, out);
}

}  // namespace quarvel::audit
