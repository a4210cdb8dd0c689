// The init handler and its options, shared with the reset command.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "internal/cli/command.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::cmd {

// Port and replicas that init leaves to the project defaults.
inline constexpr std::int64_t kDefaultPort = 8080;
inline constexpr std::int64_t kDefaultReplicas = 3;

// The fields of init's options. Their initial values are the options'
// defaults; reset, which has none of these options, runs with them as they
// are.
struct InitOptions {
  std::string ns = "default";
  std::string image;
  std::int64_t port = kDefaultPort;
  std::int64_t replicas = kDefaultReplicas;
  bool force = false;
  std::string templateName;
  std::string registry = types::kDefaultRegistry;
  std::string domain = types::kDefaultDomain;
  bool listTemplates = false;
  std::string category = "all";
};

// Copies the file at `path` to its backup and tells `out` about it.
// Fails with "failed to create backup: ..." having changed nothing.
Status BackUp(std::ostream& out, const std::string& path);

// Creates project-ci.yaml as the options say; output goes to `cmd`'s streams.
Status runInit(cli::Command& cmd, const InitOptions& options, const std::vector<std::string>& args);

}  // namespace quarvel::cmd
