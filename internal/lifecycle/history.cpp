// quarvel history: the revisions as a table or as JSON.
#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <nlohmann/json.hpp>

#include "internal/lifecycle/scope.hpp"
#include "internal/text/text.hpp"

namespace quarvel::lifecycle {

namespace {

// Builds one header row and one row per record, then pads each column to its widest cell plus two
// spaces; the last column is never padded, so it can be as long as it likes.
std::string table(const std::vector<release::Record>& records) {
  using Row = std::array<std::string, 6>;
  std::vector<Row> rows = {{"REVISION", "UPDATED", "STATUS", "IMAGE", "BY", "DESCRIPTION"}};
  for (const release::Record& r : records) {
    std::string image;
    // Joins the images with commas and no leading comma: {"a", "b"} gives "a,b", and a record with
    // no images gives an empty cell.
    for (const std::string& i : r.Images) image += (image.empty() ? "" : ",") + i;
    // Every field was read from a Secret in the cluster.
    rows.push_back({std::to_string(r.Revision), text::ForTerminal(r.Time),
                    text::ForTerminal(r.Status), text::ForTerminal(image),
                    text::ForTerminal(r.User), text::ForTerminal(r.Description)});
  }
  // Each column's width is the byte length of its longest cell, header included, so the REVISION
  // column is at least 8 wide.
  std::array<std::size_t, 6> width{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // With a width of 8, "REVISION" gets 2 spaces after it and "3" gets 9, so the next column
      // starts at the same offset on every line.
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    // Removes the trailing spaces left when the last cells are empty, such as an empty
    // DESCRIPTION.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

// Unlike the table, this emits every record field, the objects and the outcome, host and hash,
// without passing them through ForTerminal.
std::string json(const std::vector<release::Record>& records) {
  nlohmann::json list = nlohmann::json::array();
  for (const release::Record& r : records) {
    nlohmann::json objects = nlohmann::json::array();
    for (const release::Object& o : r.Objects) {
      objects.push_back({{"apiVersion", o.ApiVersion}, {"kind", o.Kind}, {"name", o.Name}});
    }
    list.push_back({{"revision", r.Revision},
                    {"updated", r.Time},
                    {"status", r.Status},
                    {"outcome", r.Outcome},
                    {"images", r.Images},
                    {"user", r.User},
                    {"host", r.Host},
                    {"description", r.Description},
                    {"environment", r.Environment},
                    {"context", r.Context},
                    {"namespace", r.Namespace},
                    {"projectSha256", r.ProjectSha256},
                    {"objects", objects}});
    // As in the record: present only when the run had one.
    if (!r.Approval.empty()) list.back()["approval"] = r.Approval;
    // These keys are left out entirely rather than written as empty strings.
    if (!r.Pipeline.empty()) list.back()["pipeline"] = r.Pipeline;
  }
  // Two-space indentation with a final newline; no records gives "[]\n".
  return list.dump(2) + "\n";
}

}  // namespace

Status History(const Scope& scope, bool as_json, deployer::Streams streams,
               const process::Runner& runner) {
  // Machine output keeps standard output to itself.
  std::ostream& people = as_json ? streams.err : streams.out;
  auto rendered = detail::Open(scope, people);
  if (!rendered) return rendered.error();
  // Only the contexts are handed on, with no extra arguments, so each context lists its own
  // history. Open returns a render with several contexts only when FanOut is set.
  if (!rendered->Where.Contexts.empty()) return scope.FanOut({rendered->Where.Contexts});
  const std::string& app = rendered->Config.App.Name;
  auto history = release::History::Read(detail::ClientOf(*rendered), app, runner);
  if (!history) return history.error().wrap("failed to read release history");
  // JSON is printed even for an empty history; only the table prints the "No revisions" line
  // instead.
  if (as_json) {
    fmt::print(streams.out, "{}", json(history->Records()));
    return Ok();
  }
  if (history->Records().empty()) {
    fmt::print(streams.out, "No revisions of {} in namespace {}\n", app, rendered->Where.Namespace);
    return Ok();
  }
  fmt::print(streams.out, "{}", table(history->Records()));
  return Ok();
}

}  // namespace quarvel::lifecycle
