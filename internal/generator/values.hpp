// The value guard: every text of the project that a manifest template puts
// into its document must keep that document's structure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/render/template.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// One text that the guard refuses: the field as the user names it
// ("app.name", "container.env.0.value"; for a map key, the map:
// "configmap.data"), whether the text is a key of that map, the text itself
// and the problem ("holds a line break").
struct UnsafeValue {
  std::string field;
  bool key = false;
  std::string text;  // owned: the render may work on a copy of the project
  std::string problem;

  // The field as messages name it: "app.name", "a key of configmap.data".
  std::string Named() const { return key ? "a key of " + field : field; }
};

// How a manifest function puts the texts of the data it is given into what
// it returns.
enum class Placing {
  Span,    // as the whole of its result, or in the quoted form of it (scalar)
  Image,   // an image and its tag joined by ":", the image alone without a tag
  Block,   // as the content of a literal block scalar
  Quoted,  // each text, map keys included, in the form that reads back as the same text
};

// The placing of a manifest function; nothing for a function the guard does
// not know, whose texts it then judges as if printed at its action's place.
std::optional<Placing> PlacingOf(std::string_view function);

// Collects every value of the data that a template's render puts into its
// output (installed as the render's substitution hook), then judges each text
// at the place it landed in that output.
class ValueGuard {
 public:
  ValueGuard();
  ~ValueGuard();
  ValueGuard(const ValueGuard&) = delete;
  ValueGuard& operator=(const ValueGuard&) = delete;

  // The hook to render with; it refers to this guard.
  render::SubstitutionHook Hook();

  // The texts that would change the structure of `output` (the text the
  // render appended to, the render's own lines included), in the order of
  // the document, each field once: a field printed at several places is
  // judged at each, the strictest first.
  std::vector<UnsafeValue> Problems(std::string_view output) const;

  // Writes in quoted form, in `output`, each text that a reader would take
  // as something else when printed plain as a whole value after "key: ": one
  // with blanks at its start or end (a reader drops them) and a text that
  // spells null ("~", "null"). Call it once, after Problems found nothing.
  void KeepTexts(std::string& output) const;

 private:
  struct Input;
  struct Action;
  std::vector<Action> actions_;
};

// "unsafe value in <template> template: <field> <problem>".
Error UnsafeValueError(std::string_view name, const UnsafeValue& unsafe);

// Config map keys as the API server takes them: fails with "unsafe value in
// configmap template: configmap.data has an empty key" or "... configmap.data
// key <key> is not a valid config map key (...)".
Status CheckConfigMapKeys(const types::ProjectConfig& config);

// Every text of the template called `name`, rendered from `project` (with its
// pod security profile applied), that the guard refuses (see
// ValueGuard::Problems).
std::vector<UnsafeValue> UnsafeValues(std::string_view name, const types::ProjectConfig& project);

}  // namespace quarvel::generator
