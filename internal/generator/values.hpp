// Checks that the texts a manifest template substitutes unquoted keep the
// structure of its document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Checks every text that the template called `name` puts into its document.
// Fails with "unsafe value in <name> template: <field> <problem>", for
// example "unsafe value in deployment template: app.name holds a line break".
Status CheckValues(std::string_view name, const types::ProjectConfig& config);

// One text that CheckValues refuses: the field as CheckValues names it
// ("app.name", "a key of configmap.data"), the text itself (a view into the
// configuration) and the problem ("holds a line break").
struct UnsafeValue {
  std::string field;
  std::string_view text;
  std::string problem;
};

// Every text of the template called `name` that CheckValues would refuse, in
// the template's order (CheckValues fails with the first of them).
std::vector<UnsafeValue> UnsafeValues(std::string_view name, const types::ProjectConfig& config);

}  // namespace quarvel::generator
