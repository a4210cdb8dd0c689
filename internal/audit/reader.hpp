// Reading an audit file back: its events, filtered, as a table or JSON.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/audit/logger.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::audit {

// Which events to show; an empty text matches every event.
struct LogFilter {
  std::optional<Time> Since;  // events at or after this time
  std::string Operation;
  std::string Environment;
  std::string Status;
};

// The events of the log read from `in` that pass `filter`, in file order,
// as their JSON objects. Fails with "line N is not an audit event" for a line
// that is not a JSON object with a timestamp (path added by the caller).
Result<std::vector<nlohmann::ordered_json>> ReadLog(std::istream& in, const LogFilter& filter);

// TIME, OPERATION, STATUS, USER, APPLICATION, ENVIRONMENT and DETAILS, one
// event a row.
std::string LogTable(const std::vector<nlohmann::ordered_json>& events);

// The time of an RFC 3339 timestamp as the events write it
// ("2026-12-14T22:16:30.3754Z", "...+02:00").
Result<Time> ParseTimestamp(std::string_view text);

}  // namespace quarvel::audit
