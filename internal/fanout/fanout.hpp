// Running one command against several clusters: the same program once per
// context, a few at a time, each child's lines prefixed with its context and
// a summary of how each ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"

namespace quarvel::fanout {

// The environment variable that names the descriptor a child may write its
// result line to ("revision N"); absent when the child runs on its own.
inline constexpr const char* kReportVariable = "QUARVEL_FANOUT_REPORT_FD";

struct Plan {
  std::string program;            // absolute path of the program to run
  std::vector<std::string> args;  // after the program name, without --context
  std::vector<std::string> contexts;
  std::vector<std::string> extra;  // added after "--context C"
  // Added after `extra` for one context only (e.g. the revision it goes to).
  std::map<std::string, std::vector<std::string>> extraOf;
  std::int64_t parallel = 4;  // children running at most at once
  // Each child's standard output kept whole in its outcome instead of
  // prefixed line by line (a JSON document, which prefixes would break).
  bool keepOut = false;
};

// How one child ended.
struct Outcome {
  std::string context;
  int exitCode = -1;  // -1: killed by a signal or never started
  std::chrono::steady_clock::duration took{};
  std::optional<std::int64_t> revision;
  std::string output{};  // its standard output, when the plan keeps it
  bool Succeeded() const { return exitCode == 0; }
};

// Runs the plan: each child starts with the null device as its standard
// input, and each line it writes to standard output or error reaches `out`
// or `err` whole, prefixed with "[context] ". A stop signal we get is passed
// on to the running children, no new child starts, and once they have ended
// this process ends by the same signal. Fails only when a pipe cannot be made.
Result<std::vector<Outcome>> Run(const Plan& plan, std::ostream& out, std::ostream& err);

// The words of the result column by exit status ({0, "succeeded"}); a
// status without one reads "failed (exit status N)".
using Results = std::map<int, std::string>;

// The table that follows the run: context, result, duration, revision.
void PrintSummary(const std::vector<Outcome>& outcomes, std::ostream& out,
                  const Results& results = {{0, "succeeded"}});

// Ok when every child succeeded, else "<verb> failed on N of M contexts: a, b".
Status Judge(const std::vector<Outcome>& outcomes, const std::string& verb);

// For commands whose exit status is an answer (0 yes, 1 no, 2 could not
// tell): the highest status among the children, as the quiet "no" for 1 and
// "<verb> could not tell for N of M contexts: a, b" above it.
Status Answer(const std::vector<Outcome>& outcomes, const std::string& verb);

// How this program runs itself once per context.
struct Again {
  std::vector<std::string> contexts;
  std::int64_t parallel = 4;
  std::vector<std::string> extra;  // e.g. {"--force"}: what must not be asked again
  Results results{{0, "succeeded"}};
  std::map<std::string, std::vector<std::string>> extraOf{};  // as Plan's
  // Contexts that already ended, before any child was started (a check
  // that failed for them): they are not run, and stand in the table.
  std::vector<Outcome> settled{};
  bool keepOut = false;  // as Plan's
};

// Runs this program again with its own arguments once per context (but the
// settled ones), then the table on `table`, in the order of `contexts`;
// gives the outcomes.
Result<std::vector<Outcome>> RunAgain(const Again& again, std::ostream& out, std::ostream& err,
                                      std::ostream& table);

// The JSON that each context printed, as one object by context in the
// order of `outcomes`: {"eu": [...], "us": [...]}; null for a context whose
// output is not JSON (one that failed before it printed).
void PrintJsonByContext(const std::vector<Outcome>& outcomes, std::ostream& out);

// The program's own path and its arguments after the name, as it was started.
Result<Plan> Self();

// Writes "revision N" to the descriptor the parent named, when it named one.
void ReportRevision(std::int64_t revision);

}  // namespace quarvel::fanout
