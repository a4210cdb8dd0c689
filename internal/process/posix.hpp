// Small POSIX helpers shared by the two ways of running a child
// (process.cpp, capture.cpp); not part of the package's interface.
#pragma once

#include <signal.h>

#include <string>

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

// "exec: "<program>": <reason>" for a child that could not be started.
Error StartError(const std::string& program, int errnum);

// How a child ended that did not exit: "signal: killed", with
// " (core dumped)" when it left a core, or the raw wait status.
Error AbnormalEnd(int status);

}  // namespace quarvel::process::detail
