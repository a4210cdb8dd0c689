// Image references the kubelet can pull: the reference grammar of container
// registries, and deploy's rule for the image that the project renders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/overrides/overrides.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::imageref {

// What breaks the reference grammar in `reference`, as a rule to read
// ("the repository \"Shop\" must be lower case", "it has two tags, ...");
// empty when it is a valid reference:
//   [host[:port]/]path[:tag][@algorithm:hex]
// host: DNS components (letters in either case, digits, inner '-') joined by
// '.', or "localhost"; path: components of lower-case letters and digits
// joined by '.', '_', "__" or dashes, separated by '/'; tag: up to 128
// letters, digits, '_', '.', '-', not starting with '.' or '-'; the name
// at most 255 characters.
std::string Problem(std::string_view reference);

// The variables written "${NAME}" in `text`, in order, each once.
std::vector<std::string> Variables(std::string_view text);

// Deploy's rule for the image of `container` (container.image joined with
// container.tag as the manifests join them): fails, before anything runs,
// for an unexpanded "${NAME}" (naming the variable and its field), an
// empty tag left by an override (`given`, such as an unset variable in
// --set container.tag=$TAG), or a reference that breaks the grammar; each
// message holds the value, the rule and the fix (--set container.tag=...).
Status Check(const types::ContainerConfig& container,
             const std::vector<overrides::Override>& given);

}  // namespace quarvel::imageref
