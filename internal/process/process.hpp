// Child processes: start an executable found through PATH, feed its standard
// input from memory, let it share our standard output and error, and report
// how it ended.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::process {

// What a program printed on its standard output, and how it ended.
struct Captured {
  int exitCode = 0;
  std::string out;
};

// The moment a child still running is stopped, and the whole span that
// moment ends ("timed out after <span>").
struct Deadline {
  std::chrono::steady_clock::time_point at;
  duration::Duration span{0};
};

// Looks taken while a child runs (RunWatched): `look` is called every
// `every`, the first time `every` after the start and never when the child
// ends sooner. An error it returns stops the child as the deadline does and
// becomes the run's result.
struct Watch {
  duration::Duration every{0};
  std::function<Status()> look;
};

// Starts programs and waits for them; the cluster client calls one so that
// tests can record the calls instead of running anything.
class Runner {
 public:
  virtual ~Runner() = default;

  // Runs `program` (looked up in PATH) with `args` and waits for it to end.
  // `input` given: it is the child's standard input, then end of input;
  // absent: the child reads from the null device. Fails when the program
  // cannot be started, exits non-zero ("exit status N") or is killed by a
  // signal ("signal: killed").
  virtual Status Run(const std::string& program, const std::vector<std::string>& args,
                     std::optional<std::string_view> input) const = 0;

  // Like Run, but collects the child's standard output instead of sharing
  // ours (standard error is still shared), and reports any exit status as a
  // result: kubectl diff's 1 means "differences", not failure. Fails only
  // when the program cannot be started or is killed by a signal. This base
  // version fails with "<program>: this runner cannot capture output".
  virtual Result<Captured> Output(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<std::string_view> input) const;
  // Like Run, and a child still running at `deadline` is stopped and the
  // call fails with "timed out after <span>". The real runner also starts
  // the child in a process group of its own and passes it an interrupt,
  // terminate, hang-up or quit signal we get, waits for it and then ends
  // this process by the same signal. This default ignores the deadline.
  virtual Status RunUntil(const std::string& program, const std::vector<std::string>& args,
                          std::optional<std::string_view> input,
                          const std::optional<Deadline>& deadline) const {
    (void)deadline;
    return Run(program, args, input);
  }
  // Like Output, and a child still running at `deadline` is stopped (its
  // whole process group) and the call fails with "timed out after <span>";
  // the real runner passes stop signals on as RunUntil does. This default
  // ignores the deadline.
  virtual Result<Captured> OutputUntil(const std::string& program,
                                       const std::vector<std::string>& args,
                                       std::optional<std::string_view> input,
                                       const std::optional<Deadline>& deadline) const {
    (void)deadline;
    return Output(program, args, input);
  }
  // Like RunUntil, with `watch` looked at while the child runs. This default
  // never looks.
  virtual Status RunWatched(const std::string& program, const std::vector<std::string>& args,
                            std::optional<std::string_view> input,
                            const std::optional<Deadline>& deadline, const Watch& watch) const {
    (void)watch;
    return RunUntil(program, args, input, deadline);
  }
};

// The runner that starts real child processes.
const Runner& SystemRunner();

}  // namespace quarvel::process
