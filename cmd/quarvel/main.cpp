// Entry point: runs the command tree and turns its error into exit status 1.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/commands.hpp"

int main(int argc, char** argv) {
  // A child (kubectl) that stops reading its input must not kill us: the
  // write fails with EPIPE instead and the child's exit status tells the rest.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  quarvel::Status status = quarvel::cmd::Execute(args);
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().what().c_str());
    return 1;
  }
  return 0;
}
