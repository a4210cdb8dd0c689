// The handler of a command that makes one call: the record its options are
// parsed into, handed with the command's standard output to `run`.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/cli/command.hpp"

namespace quarvel::cmd {

template <typename Request>
void SetRequestHandler(cli::Command& cmd, const std::shared_ptr<Request>& request,
                       Status (*run)(std::ostream&, const Request&)) {
  cmd.SetHandler([request, run](cli::Command& self, const std::vector<std::string>&) {
    return run(self.Out(), *request);
  });
}

}  // namespace quarvel::cmd
