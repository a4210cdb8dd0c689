// Entry point: runs the command tree and turns its error into exit status 1.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/commands.hpp"

namespace {

// Output that never reached its destination (a full disk, a closed pipe)
// must not end in a success status.
int flushStandardOutput() {
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return 0;
  int error = errno != 0 ? errno : EIO;
  if (error == EPIPE) {
    // The reader went away, as with `quarvel preview | head`: end the way
    // command-line programs conventionally do in that case.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  std::fprintf(stderr, "Error: %s\n",
               quarvel::SystemError("write", "/dev/stdout", error).what().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A child (kubectl) that stops reading its input must not kill us: the
  // write fails with EPIPE instead and the child's exit status tells the rest.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  quarvel::Status status = quarvel::cmd::Execute(args);
  if (!status) {
    // A quiet error is an answer (diff's "differences found"): its exit
    // status says everything. Output is flushed first all the same.
    if (status.error().quiet()) {
      int flushed = flushStandardOutput();
      return flushed != 0 ? flushed : status.error().exitCode();
    }
    std::fprintf(stderr, "Error: %s\n", status.error().what().c_str());
    return status.error().exitCode();
  }
  return flushStandardOutput();
}
