// Small POSIX helpers shared by the two ways of running a child
// (process.cpp, capture.cpp); not part of the package's interface.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "internal/errors/error.hpp"

namespace quarvel::process::detail {

// Lets a write into a pipe whose reader has gone fail with EPIPE instead of
// killing us: the child's exit status, not our death, must tell what happened.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

// The C library's texts in lower case, as error messages word them.
inline std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// The descriptors a child starts with: standard input from `in` (the null
// device when -1), standard output into `out` (ours when -1); with
// `ownGroup` in a process group of its own, so that stopping it reaches
// whatever it started too.
struct ChildEnds {
  int in = -1;
  int out = -1;
  bool ownGroup = false;
};

// Starts `program` (looked up in PATH) with `args`. The child starts with
// default handling of SIGPIPE and an empty mask even though we ignore or
// block signals.
Result<pid_t> SpawnChild(const std::string& program, const std::vector<std::string>& args,
                         const ChildEnds& ends);

// "exec: "<program>": <reason>" for a child that could not be started.
Error StartError(const std::string& program, int errnum);

// How a child ended that did not exit: "signal: killed", with
// " (core dumped)" when it left a core, or the raw wait status.
Error AbnormalEnd(int status);

}  // namespace quarvel::process::detail
