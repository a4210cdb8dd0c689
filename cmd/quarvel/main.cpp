// Entry point: runs the command tree and turns its error into exit status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/commands.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  quarvel::Status status = quarvel::cmd::Execute(args);
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().what().c_str());
    return 1;
  }
  return 0;
}
