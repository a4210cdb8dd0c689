// Keys that catalogue templates hold and quarvel does not render: cloud and
// cluster infrastructure that other tools set up, and the few application
// settings the model does not hold yet. `init` names the ones a template
// holds instead of writing them; `validate` warns about one a user adds.
#pragma once

#include <string_view>

namespace quarvel::types {

struct NotRenderedKey {
  std::string_view path;    // YAML key path: "aws", "monitoring.cloudWatch"
  std::string_view reason;  // for people: "cluster infrastructure"
};

inline constexpr std::string_view kClusterInfrastructure = "cluster infrastructure";
inline constexpr std::string_view kNotSupportedYet = "not supported yet";

// The entry that covers the key at `path` ("aws.rds.engine" is covered by
// "aws"; list positions such as "[0]" are left out of the match), or nullptr.
const NotRenderedKey* FindNotRendered(std::string_view path);

// The project file's own key for a catalogue template's spelling of a
// setting inside a section the project file has ("security.networkPolicy"
// is written networkPolicy), or "" for any other path. init reads these
// spellings from templates; a project file holds only its own.
std::string_view OwnKeyOf(std::string_view path);

}  // namespace quarvel::types
