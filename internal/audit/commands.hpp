// What the audit commands do: save the audit settings, write the audit
// policy manifest and try the logger on sample events. Each writes its lines
// to `out`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"

namespace quarvel::audit {

// The settings of `audit enable` and `audit configure`, with the options'
// defaults.
struct SettingsRequest {
  bool enabled = true;
  std::string retention = "7y";
  std::string level = "request";
  std::string destination = "stdout";
};

// `audit enable`: saves the settings, enabled, to audit-config.yaml.
Status RunEnable(std::ostream& out, const SettingsRequest& request);

// `audit configure`: checks the level (one of Levels()) and saves the
// settings as given.
Status RunConfigure(std::ostream& out, const SettingsRequest& request);

// `audit generate`: the audit policy manifest of a compliance policy (sox,
// pci, gdpr), printed or written to `output`.
struct GenerateRequest {
  std::string policy;
  std::string output;
};
Status RunGenerate(std::ostream& out, const GenerateRequest& request);

// `audit test`: three sample events through an enabled logger.
Status RunTest(std::ostream& out);

// The audit levels, for the check of configure and for completion.
std::vector<std::string> Levels();

}  // namespace quarvel::audit
