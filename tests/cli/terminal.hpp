// quarvel run on a pseudo-terminal, for end-to-end tests of what a user at a
// terminal sees and types: questions, line editing, Ctrl-C.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {

class TerminalRun {
 public:
  // Starts quarvel with `args` in the sandbox's folder, its standard input,
  // output and error on a new pseudo-terminal (80 columns, TERM=xterm), with
  // the sandbox's environment and `env` on top.
  TerminalRun(const Sandbox& box, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});
  ~TerminalRun();  // a run still going is killed
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads what the program writes until `text` has appeared after the place
  // the last wait stopped at; false after 10 seconds without it, or at the
  // end of the run.
  bool WaitFor(const std::string& text);
  // Types `keys` as they are ("\r" is Enter, "\x03" Ctrl-C, "\x1b[D" left).
  void Type(const std::string& keys) const;
  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int Finish();
  // Everything written to the terminal so far, line ends as "\r\n".
  const std::string& Transcript() const { return transcript_; }

 private:
  enum class Read { Some, Nothing, End };
  Read readSome(int timeout_ms);

  int master_ = -1;
  pid_t pid_ = -1;
  std::string transcript_;
  std::size_t seen_ = 0;  // where the next WaitFor starts looking
};

}  // namespace quarvel::testing
