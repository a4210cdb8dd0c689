// The catalogue's other spellings of what the model holds in one place, and
// the template keys that no manifest renders.
#pragma once

#include <string>
#include <vector>

#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::templates {

// Reads the other spellings from `rendered` (a rendered catalogue file) into
// `config` where the project file's own spelling left the place empty:
//   container.livenessProbe / readinessProbe {httpGet: {path, port}, ...}
//                                         -> deployment.livenessProbe / readinessProbe
//   autoscaling.hpa                       -> autoscaling
//   security.serviceAccount, aws.serviceAccount -> serviceAccount (created)
//   security.networkPolicy                -> networkPolicy
//   costOptimization.podDisruptionBudget  -> podDisruptionBudget
// Returns the key paths it read, which count as kept.
Result<std::vector<std::string>> ApplySpellings(std::string_view rendered,
                                                types::ProjectConfig& config);
// The same for a document parsed from texts of `size` bytes.
Result<std::vector<std::string>> ApplySpellings(const yaml::Node& root, std::size_t size,
                                                types::ProjectConfig& config);

// The key paths of `root` that the model does not hold, outermost first in
// file order ("aws", "monitoring.cloudWatch"); a path in `kept` and its
// keys are not named, and an unknown key that holds a kept one is named by
// its other keys.
std::vector<std::string> UnknownKeys(const yaml::Node& root, const std::vector<std::string>& kept);

}  // namespace quarvel::templates
