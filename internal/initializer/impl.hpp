// The pieces of init's road, shared by the package's files and its tests.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/initializer/initializer.hpp"
#include "internal/prompt/prompt.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::initializer::detail {

// An image reference as init stores it: the repository in container.image
// and the tag in container.tag. A reference with a digest stays whole in
// image, since the tag is joined with ":" and a digest needs "@".
struct ImageReference {
  std::string image;
  std::string tag;         // "" when the reference names none
  bool versioned = false;  // it names a tag or a digest: the project's tag is replaced
};
ImageReference SplitImage(std::string_view reference);

// Puts the options given on the command line over the road's values: the
// image (split), the port (the probe and target ports that followed the old
// port follow the new one), the replicas and the namespace.
void ApplyGiven(types::ProjectConfig& config, const Options& options, const std::string& ns);

// The questions. Each refused answer is told on `out` with the rule and asked
// again, three times at most; an empty answer takes the default shown.
Result<std::string> AskAppName(prompt::Prompter& ask, std::ostream& out);
Result<std::string> AskNamespace(prompt::Prompter& ask, std::ostream& out);
// The catalogue by category, then "Start from a template? [none]": the name
// chosen, or "" for none.
Result<std::string> AskTemplate(prompt::Prompter& ask, std::ostream& out);
// The overlays of the catalogue, then "Lay overlays over it, in order?
// [none]": the names chosen for `application`, in the order given (none for
// "none" or an empty answer). Names that are not overlays, and overlays in
// conflict, are refused and asked again.
Result<std::vector<std::string>> AskOverlays(prompt::Prompter& ask, std::ostream& out,
                                             const std::string& application);
// The names of an answer, separated by commas, spaces or tabs.
std::vector<std::string> SplitNames(std::string_view answer);

// What to do about an existing project file.
enum class Decision { Write, Cancel };

// Analyses an existing file at options.path and decides: write when there is
// none; with force, back it up (unless `backed_up`) and write; without
// questions, refuse; otherwise the menu.
Result<Decision> ProtectExisting(prompt::Prompter& ask, std::ostream& out, const Options& options,
                                 bool backed_up);

// The refusal to replace the file at `path` when no question may be asked.
Error ReplaceRefused(const std::string& path);

// Copies the file at `path` to its backup and tells `out`. Fails with
// "failed to create backup: ..." having changed nothing.
Status BackUp(std::ostream& out, const std::string& path);

}  // namespace quarvel::initializer::detail
