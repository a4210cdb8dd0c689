// Runs the built quarvel binary in a fresh temporary folder with a
// controlled environment, for end-to-end tests.
#pragma once

#include <sys/types.h>
#include <map>
#include <string>
#include <vector>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::testing {

struct RunResult {
  int exitCode = -1;  // exit status, or 128 + signal number
  std::string out;    // standard output
  std::string err;    // standard error
};

// A temporary working folder, removed with everything in it on destruction.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteFile(const std::string& name, const std::string& content, mode_t mode = 0644) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  mode_t Mode(const std::string& name) const;  // permission bits

  // Runs quarvel with `args` in this folder, `input` on standard input.
  // The environment holds PATH=/usr/bin:/bin, HOME=<folder>, TZ=UTC and
  // LANG=C.UTF-8, then `env` on top (a value replaces, it is never merged).
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "",
                const std::map<std::string, std::string>& env = {}) const;

  // Like Run for any program.
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "",
                       const std::map<std::string, std::string>& env = {}) const;

  // Like Run, without waiting: returns the process id for Finish (one run
  // at a time per folder).
  pid_t Start(const std::vector<std::string>& args, const std::string& input = "",
              const std::map<std::string, std::string>& env = {}) const;
  // Waits for a run that Start began and collects what it wrote.
  RunResult Finish(pid_t pid) const;

 private:
  std::string sidePath(const std::string& name) const;
  pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, const std::map<std::string, std::string>& env) const;

  testutil::TempDir root_;
  std::string dir_;
};

// The path of the quarvel binary under test.
std::string QuarvelBinary();

// The file-mode mask the tests (and the binaries they start) run under.
mode_t ProcessUmask();

// Expects exit status 1 with the entry point's "Error: <message>" as the
// last line of standard error.
void ExpectFailure(const RunResult& result, const std::string& message);

// The usage text of a command ("Usage:" to the end of its help), by the
// words that name it ({"policy", "apply"}).
std::string UsageOf(const std::vector<std::string>& command);

// Standard error after the start-up read when `command` fails with
// `message` (a bad option or its handler's error): the error with the
// command's usage and a blank line, then the entry point's error line.
std::string CommandFailure(const std::vector<std::string>& command, const std::string& message);

// A piece of a stand-in kubectl script (after `dir=$(dirname "$0")`): it
// answers deploy's looks before anything changes, and ends the script.
// "api-resources" saves its arguments in "look.api-resources" and prints the
// file "served" when there is one, else a table of every kind the generator
// renders; "get namespace NS" saves its arguments in "look.namespace" and
// prints "namespace/NS", or nothing when the file "missing-namespace"
// exists. Neither counts as a call.
extern const char* const kStandInLooks;

// The start-up read's line in a folder without a project file.
inline constexpr const char* kNoProjectFile =
    "Error reading config file: open project-ci.yaml: no such file or directory\n";

}  // namespace quarvel::testing
