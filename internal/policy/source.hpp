// Where the value of a violation was written: the project key that renders a
// manifest field, found in the project file or among the overrides.
// Internal to the package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/overrides/overrides.hpp"
#include "internal/policy/check.hpp"

namespace quarvel::policy {

// The project key ("container.resources.limits.cpu") whose value the
// generator puts at `path` of an object of `kind`; "" when the field is the
// generator's own.
std::string ProjectKeyOf(std::string_view kind, std::string_view path);

// Gives every violation without a source whose field the project renders the
// place its value came from: "--set <path>" when an override set it, else
// "<project_path>:<line>" when the project file holds the key. Reads the
// project file only when some violation needs it.
Status PlaceViolations(const std::string& project_path,
                       const std::vector<overrides::Override>& overrides,
                       std::vector<Violation>& violations);

}  // namespace quarvel::policy
