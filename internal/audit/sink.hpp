// The destinations of audit events besides a stream: an append-only file
// with a hash chain, and the system logger.
#pragma once

#include <string>
#include <string_view>

#include "internal/audit/logger.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::audit {

// Where an enabled audit trail writes.
struct Destination {
  enum class Kind { Stdout, File, Syslog };
  Kind kind = Kind::Stdout;
  std::string Path;  // the file of Kind::File
};

// The file that "file" without a path names, beside the settings file.
inline constexpr const char* kDefaultLogFile = "quarvel-audit.log";

// Reads a destination setting: "stdout" (or empty), "file" (kDefaultLogFile
// in `base_dir`), "file:PATH" (a relative PATH from `base_dir`) or "syslog".
// Anything else fails with "unknown audit destination "x" (stdout, file,
// file:PATH, syslog)".
Result<Destination> ParseDestination(std::string_view text, const std::string& base_dir);

// Appends each event as one chained line (see chain.hpp): the file is opened
// for appending (created 0600), locked for the read of its last line and the
// write, written in one call and synced. It is never truncated or rewritten;
// a file whose last line is not a chained event is refused.
class FileSink : public Sink {
 public:
  explicit FileSink(std::string path) : path_(std::move(path)) {}
  quarvel::Status Write(std::string_view json) override;

 private:
  std::string path_;
};

// Sends each event to the system logger's socket as one message of facility
// authpriv, severity info. The socket is /dev/log unless
// QUARVEL_AUDIT_SYSLOG_SOCKET names another (tests point it at their own).
// Fails when the logger cannot be reached or does not take the message.
class SyslogSink : public Sink {
 public:
  SyslogSink();
  quarvel::Status Write(std::string_view json) override;

 private:
  std::string socket_;
};

}  // namespace quarvel::audit
