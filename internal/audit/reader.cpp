/*
 * Reads audit lines back as JSON objects and shows them. ReadLog parses each line, requires a
 * timestamp that ParseTimestamp accepts, and keeps the events that pass the filter; LogTable lays
 * the kept events out in aligned columns. Fields are read only through textOf, so a missing or
 * non-string field reads as empty everywhere.
 */
#include "internal/audit/reader.hpp"

#include <array>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::audit {

namespace {

std::string textOf(const nlohmann::ordered_json& event, const char* key) {
  auto it = event.find(key);
  return it != event.end() && it->is_string() ? it->get<std::string>() : "";
}

bool passes(const nlohmann::ordered_json& event, Time when, const LogFilter& filter) {
  // Since is inclusive, so an event exactly at the bound passes. An empty text filter is skipped;
  // a non-empty one fails on a missing field, because that field reads as "".
  if (filter.Since && when < *filter.Since) return false;
  if (!filter.Operation.empty() && textOf(event, "operation") != filter.Operation) return false;
  if (!filter.Environment.empty() && textOf(event, "environment") != filter.Environment) {
    return false;
  }
  return filter.Status.empty() || textOf(event, "status") == filter.Status;
}

}  // namespace

Result<Time> ParseTimestamp(std::string_view text) {
  const std::string s(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n records how many characters the six fields used, so the fraction and the offset are read
  // from that point. %n does not count toward the six conversions.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &used) != 6) {
    return Error::Format("invalid timestamp \"{}\"", text);
  }
  std::size_t at = static_cast<std::size_t>(used);
  std::int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    int digits = 0;
    // Digits past the ninth are read but dropped, and shorter fractions are scaled up, so ".25"
    // gives 250000000 ns.
    for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++digits) {
      if (digits < 9) nanos = nanos * 10 + (s[at] - '0');
    }
    for (; digits < 9; ++digits) nanos *= 10;
  }
  long offset = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh = 0, om = 0;
    if (std::sscanf(s.c_str() + at + 1, "%2d:%2d", &oh, &om) != 2) {
      return Error::Format("invalid timestamp \"{}\"", text);
    }
    // The offset is subtracted from the wall time, so 17:35:09+05:30 becomes 12:05:09 UTC.
    offset = (s[at] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
  } else if (at >= s.size() || s[at] != 'Z') {
    return Error::Format("invalid timestamp \"{}\"", text);
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC and normalizes out-of-range values instead of refusing them.
  const std::time_t utc = ::timegm(&tm) - offset;
  return Time(std::chrono::seconds(utc)) +
         std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(nanos));
}

Result<std::vector<nlohmann::ordered_json>> ReadLog(std::istream& in, const LogFilter& filter) {
  std::vector<nlohmann::ordered_json> events;
  std::string line;
  // Line numbers start at 1, so the error names the line as an editor counts it.
  for (std::int64_t number = 1; std::getline(in, line); ++number) {
    // The non-throwing parse returns a discarded value instead of raising an exception. A blank
    // line is discarded too, and it ends the read with an error that drops the events kept so far.
    nlohmann::ordered_json event = nlohmann::ordered_json::parse(line, nullptr, false);
    auto when = event.is_object() ? ParseTimestamp(textOf(event, "timestamp"))
                                  : Result<Time>(Error("not an object"));
    if (event.is_discarded() || !when) {
      return Error(fmt::format("line {} is not an audit event", number), ErrorKind::InvalidInput);
    }
    if (passes(event, *when, filter)) events.push_back(std::move(event));
  }
  return events;
}

std::string LogTable(const std::vector<nlohmann::ordered_json>& events) {
  using Row = std::array<std::string, 7>;
  std::vector<Row> rows = {
      {"TIME", "OPERATION", "STATUS", "USER", "APPLICATION", "ENVIRONMENT", "DETAILS"}};
  for (const nlohmann::ordered_json& e : events) {
    std::string user = textOf(e, "user_id");
    if (std::string actor = textOf(e, "actor"); !actor.empty()) user += " (" + actor + ")";
    // One line per event, whatever a text holds: a line break (a refusal's
    // hint) or a control sequence (a cluster's error, a hand-edited file)
    // is shown escaped.
    Row row{textOf(e, "timestamp"),   textOf(e, "operation"),   textOf(e, "status"), user,
            textOf(e, "application"), textOf(e, "environment"), textOf(e, "details")};
    for (std::string& cell : row) cell = text::ForTerminal(cell);
    rows.push_back(std::move(row));
  }
  std::array<std::size_t, 7> width{};
  for (const Row& row : rows) {
    // Widths are measured in bytes of the escaped text, and the header row counts too.
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Each column is padded to its widest cell plus two spaces. The last column is not padded,
      // and trailing spaces left by empty cells are trimmed below.
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

}  // namespace quarvel::audit
