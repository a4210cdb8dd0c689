// Overlays: catalogue templates without a workload (security, cloud and
// networking settings) layered on an application template.
#pragma once

#include <map>
#include <string>

#include "internal/errors/error.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::templates {

// Which overlay set each value an overlay gave so far, by key path.
using OverlayOwners = std::map<std::string, std::string>;

// Lays `overlay`, the rendered overlay called `name`, over `base`: mappings
// merge key by key, and a list, a scalar or a mapping that meets something
// else replaces what `base` has. A value that an earlier overlay in `owners`
// set (itself or a key inside it) and that this one sets differently is a
// conflict, refused as "overlays A and B both set PATH; ...", never guessed.
Status MergeOverlay(yaml::Node& base, const yaml::Node& overlay, const std::string& name,
                    OverlayOwners& owners);

}  // namespace quarvel::templates
