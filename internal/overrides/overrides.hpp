// Overrides from the command line: `--set PATH=VALUE` and `--set-file
// PATH=FILE` change one field of a loaded project configuration, addressed
// by the YAML keys of project-ci.yaml. The file on disk is never touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::overrides {

struct Override {
  std::string option;  // "--set" or "--set-file", for messages
  std::string path;    // as written: "configmap.data.app\.properties"
  std::string value;   // the value itself (for --set-file, the file's content)
};

// Splits "PATH=VALUE" at its first "=". Fails with
// `--set "x": want PATH=VALUE` when there is none or the path is empty.
Result<Override> ParseSet(std::string_view argument);

// Splits "PATH=FILE" and reads the file as the value. Fails as ParseSet, or
// with `--set-file PATH: open FILE: <reason>`.
Result<Override> ParseSetFile(std::string_view argument);

// Sets the field the path names. Keys are separated by "." (a key holding a
// dot writes it as "\."); a map takes the rest of the path as its key; a
// list takes an index (the next free index appends); an absent optional
// record is created with zero values. A text field takes the value as it is,
// an integer or yes/no field reads it as the project file would. Fails with
// `--set PATH=VALUE: unknown field "PATH" (did you mean NEAR?)`,
// `--set PATH=VALUE: cannot unmarshal !!str `five` into int64` and the like.
Status Apply(types::ProjectConfig& config, const Override& override);

// The key path of the field an override sets, as findings name fields:
// "container.env[0].name" for "container.env.0.name", "configmap.data.app.conf"
// for "configmap.data.app\.conf". A path that names no field comes back with
// its escapes removed.
std::string FieldPath(std::string_view path);

// True when `path` names `key` or a field below it ("environments.dev.context"
// reaches "environments"), read as Apply reads paths.
bool Reaches(std::string_view path, std::string_view key);

// Applies every override in order.
Status ApplyAll(types::ProjectConfig& config, const std::vector<Override>& overrides);

}  // namespace quarvel::overrides
