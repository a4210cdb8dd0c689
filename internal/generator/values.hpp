// Checks that the texts a manifest template substitutes unquoted keep the
// structure of its document.
#pragma once

#include <string_view>

#include "internal/errors/error.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Checks every text that the template called `name` puts into its document.
// Fails with "unsafe value in <name> template: <field> <problem>", for
// example "unsafe value in deployment template: app.name holds a line break".
Status CheckValues(std::string_view name, const types::ProjectConfig& config);

}  // namespace quarvel::generator
