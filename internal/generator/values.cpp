// The manifest templates put texts in place unquoted. A text that a YAML
// reader would not take as one plain scalar at that place (a line break, a
// comment, a nested mapping, an anchor or alias, a flow collection...) would
// silently change what is applied to the cluster, so it is refused. The
// template engine reports every value of the data that reaches a document;
// the guard judges each at the place it landed, so no template and no field
// can pass a text unchecked. Ordinary, empty and number-like texts pass
// unchanged.
#include "internal/generator/values.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/yaml/yaml.hpp"

namespace quarvel::generator {

namespace {

enum class Place {
  Value,      // after "key: ", nothing follows on the line
  ValueHead,  // after "key: ", more template text follows ("-config", ":<tag>")
  ValueTail,  // inside a scalar after template text (the tag after "image:")
  Key,        // a mapping key at the start of a line
  Block,      // the content of a literal block scalar
  Quoted,     // written in the form that reads back as the same text
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Line breaks as YAML readers count them: LF, CR, NEL, LS and PS.
bool holdsLineBreak(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xC2\x85") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

std::string shown(std::string_view s) {
  std::string out = "\"";
  for (char c : s) out += c == '\t' ? std::string("\\t") : std::string(1, c);
  return out + "\"";
}

// Control characters and the like: a YAML reader refuses them, and a
// terminal showing the preview would obey them.
std::optional<std::string> unprintable(std::string_view s, bool allowTab) {
  std::optional<char32_t> c = yaml::FirstNonPrintable(s, allowTab);
  if (!c) return std::nullopt;
  if (*c == yaml::kNotUtf8) return std::string("is not valid UTF-8");
  const bool control = *c < 0x20 || (*c >= 0x7F && *c <= 0x9F);
  return fmt::format("holds a {} character (U+{:04X})", control ? "control" : "non-printable",
                     static_cast<std::uint32_t>(*c));
}

// A literal block keeps every character but the line breaks other than LF,
// which a reader would turn into LF or take as the end of a line.
std::optional<std::string> blockProblem(std::string_view s) {
  if (s.find('\r') != std::string_view::npos || s.find("\xC2\x85") != std::string_view::npos ||
      s.find("\xE2\x80\xA8") != std::string_view::npos ||
      s.find("\xE2\x80\xA9") != std::string_view::npos) {
    return std::string("holds a line break other than LF");
  }
  return unprintable(s, true);
}

// Returns what keeps `s` from standing as one plain scalar at `place`.
std::optional<std::string> problem(std::string_view s, Place place) {
  if (place == Place::Block) return blockProblem(s);
  if (holdsLineBreak(s)) return "holds a line break";
  if (place == Place::Quoted) return unprintable(s, false);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == ':' && isBlank(s[i + 1])) return "holds " + shown(s.substr(i, 2));
    if (isBlank(s[i]) && s[i + 1] == '#') return "holds " + shown(s.substr(i, 2));
  }
  if (std::optional<std::string> p = unprintable(s, false)) return p;
  const bool endsLine = place == Place::Value || place == Place::ValueTail;
  if (endsLine && !s.empty() && s.back() == ':') return "ends with \":\"";
  if (place == Place::ValueTail) {
    // After template text a blank would split the scalar, or end a key with
    // the ":" before it (the tag of an image).
    if (!s.empty() && isBlank(s[0])) return std::string("starts with a blank");
    return std::nullopt;
  }

  std::size_t first = 0;
  if (place == Place::Key) {
    // Blanks in front of a key would change the mapping's indentation.
    if (!s.empty() && isBlank(s[0])) return std::string("starts with a blank");
  } else {
    // The reader skips blanks after "key: " and looks at what comes next.
    while (first < s.size() && isBlank(s[first])) ++first;
  }
  if (first >= s.size()) return std::nullopt;
  const char c = s[first];
  const std::string_view indicators = "[]{},#&*!|>'\"%@`";
  bool bad = indicators.find(c) != std::string_view::npos;
  if (c == '-' || c == '?' || c == ':') {
    // These start a plain scalar only when a non-blank follows them; the
    // template's own text may be what follows ("-config", ": |").
    bool last = first + 1 == s.size();
    bad = last ? place == Place::Value : isBlank(s[first + 1]);
  }
  if (bad) return "starts with " + shown(s.substr(first, 1));
  return std::nullopt;
}

// The field as the user names it: the YAML keys of the file joined by ".",
// list items by their number; for a map key, the map, with `key` set.
std::string fieldName(const render::Path& path, bool& key) {
  std::string name;
  key = false;
  for (const render::PathStep& step : path) {
    if (step.kind == render::PathStep::Kind::MapKey) {
      key = true;
      break;
    }
    if (!name.empty()) name += '.';
    switch (step.kind) {
      case render::PathStep::Kind::Field:
        name += step.field->key;
        break;
      case render::PathStep::Kind::Index:
        name += std::to_string(step.index);
        break;
      default:
        name += step.key;
        break;
    }
  }
  return name;
}

// The place of the bytes [begin, end) that an action wrote, judged from the
// finished document around them.
Place placeOf(std::string_view output, std::size_t begin, std::size_t end) {
  const std::size_t lineStart = begin == 0 ? 0 : output.rfind('\n', begin - 1) + 1;
  const std::string_view before = output.substr(lineStart, begin - lineStart);
  const std::size_t lineEnd = output.find('\n', end);
  const std::string_view after = output.substr(
      end, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - end);
  if (before.find_first_not_of(" \t") == std::string_view::npos) return Place::Key;
  if (!isBlank(before.back())) return Place::ValueTail;  // inside a scalar begun before it
  return after.empty() ? Place::Value : Place::ValueHead;
}

// One text that reached the document, at one place.
struct Use {
  render::Path path;
  std::string_view text;
  Place place;
};

// Adds every text inside `value` (map keys included) at `place`.
void addTexts(std::vector<Use>& uses, reflect::Ref value, render::Path& path, Place place) {
  switch (value.kind()) {
    case reflect::Kind::String:
      uses.push_back({path, value.AsString(), place});
      return;
    case reflect::Kind::StringMap:
      for (const auto& [key, text] : value.AsStringMap()) {
        path.push_back({render::PathStep::Kind::MapKey, nullptr, 0, key});
        uses.push_back({path, key, place});
        path.back().kind = render::PathStep::Kind::MapValue;
        uses.push_back({path, text, place});
        path.pop_back();
      }
      return;
    case reflect::Kind::List:
      for (std::size_t i = 0; i < value.ListSize(); ++i) {
        path.push_back({render::PathStep::Kind::Index, nullptr, i, {}});
        addTexts(uses, value.ListAt(i), path, place);
        path.pop_back();
      }
      return;
    case reflect::Kind::Optional:
      if (reflect::Ref inner = value.OptionalValue(); inner.ptr != nullptr) {
        addTexts(uses, inner, path, place);
      }
      return;
    case reflect::Kind::Record:
      for (const reflect::Field& field : value.type->fields) {
        path.push_back({render::PathStep::Kind::Field, &field, 0, {}});
        addTexts(uses, value.FieldRef(field), path, place);
        path.pop_back();
      }
      return;
    case reflect::Kind::RecordMap:
      for (const std::string& key : value.MapKeys()) {
        path.push_back({render::PathStep::Kind::MapValue, nullptr, 0, key});
        addTexts(uses, value.MapFind(key), path, place);
        path.pop_back();
      }
      return;
    case reflect::Kind::Int:
    case reflect::Kind::Bool:
      return;  // numbers and yes/no values print as themselves
  }
}

// The text a function was given as its argument number `argument` in the
// same action, when it came from the data.
const render::Input* sibling(const render::Substitution& sub, std::string_view function,
                             std::size_t argument) {
  for (const render::Input& input : sub.inputs) {
    if (input.function == function && input.argument == argument) return &input;
  }
  return nullptr;
}

}  // namespace

// One value of the data that an action wrote, and how it was placed.
struct ValueGuard::Input {
  reflect::Ref value;
  render::Path path;
  std::optional<Place> place;  // set by its function; otherwise where the action's text landed
  bool head = false;           // the start of the action's text, more of the data after it
};

// What one action wrote: the bytes [begin, end) of the document.
struct ValueGuard::Action {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Input> inputs;
};

namespace {

// The order in which the places of one field are judged: the strictest
// first, so that a field is refused with the problem its strictest place
// finds.
constexpr std::array<Place, 6> kStrictness = {Place::Value,     Place::ValueHead, Place::Key,
                                              Place::ValueTail, Place::Quoted,    Place::Block};

// Config map keys as the API server takes them: letters, digits, "-", "_"
// and ".", at most 253 characters, neither "." nor "..".
bool validConfigMapKey(std::string_view key) {
  if (key.empty() || key.size() > 253 || key == "." || key == "..") return false;
  for (char ch : key) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<Placing> PlacingOf(std::string_view function) {
  static const std::map<std::string_view, Placing> kPlacings = {
      {"scalar", Placing::Span},
      {"image", Placing::Image},
      {"nindent", Placing::Block},
      {"indentIndicator", Placing::Block},
      {"configValue", Placing::Block},
      {"labels", Placing::Quoted},
      {"labelBlock", Placing::Quoted},
      {"env", Placing::Quoted},
      {"volumeMounts", Placing::Quoted},
      {"volumes", Placing::Quoted},
      {"strategy", Placing::Quoted},
      {"tolerations", Placing::Quoted},
      {"quote", Placing::Quoted},
      {"count", Placing::Quoted},
      {"yamlBlock", Placing::Quoted},
      {"annotations", Placing::Quoted},
      {"resources", Placing::Quoted},
      {"serviceAccount", Placing::Quoted},
      {"volumeClaimTemplates", Placing::Quoted},
      {"ingressRules", Placing::Quoted},
      {"metrics", Placing::Quoted},
      {"claims", Placing::Quoted},
      {"networkPolicyRules", Placing::Quoted},
  };
  auto it = kPlacings.find(function);
  if (it == kPlacings.end()) return std::nullopt;
  return it->second;
}

ValueGuard::ValueGuard() = default;
ValueGuard::~ValueGuard() = default;

render::SubstitutionHook ValueGuard::Hook() {
  return [this](const render::Substitution& sub) {
    Action action{sub.begin, sub.end, {}};
    for (const render::Input& input : sub.inputs) {
      Input& in = action.inputs.emplace_back(Input{input.value, input.path, std::nullopt, false});
      if (input.function.empty()) continue;  // printed as it is
      switch (PlacingOf(input.function).value_or(Placing::Span)) {
        case Placing::Span:
          break;
        case Placing::Block:
          in.place = Place::Block;
          break;
        case Placing::Quoted:
          in.place = Place::Quoted;
          break;
        case Placing::Image:
          if (input.argument == 1) {
            in.place = Place::ValueTail;
          } else if (const render::Input* tag = sibling(sub, input.function, 1);
                     tag == nullptr || !reflect::IsEmpty(tag->value)) {
            in.head = true;  // without a tag the image is the whole text
          }
          break;
      }
    }
    actions_.push_back(std::move(action));
  };
}

std::vector<UnsafeValue> ValueGuard::Problems(std::string_view output) const {
  std::vector<Use> uses;
  for (const Action& action : actions_) {
    const Place span = placeOf(output, action.begin, action.end);
    for (const Input& input : action.inputs) {
      Place place = input.place.value_or(span);
      // What follows the head of a text that ends the line keeps the head
      // from ending it.
      if (input.head && span == Place::Value) place = Place::ValueHead;
      render::Path path = input.path;
      addTexts(uses, input.value, path, place);
    }
  }
  // Each text once, at its first place in the document, with all its places.
  struct Field {
    const Use* first;
    std::array<bool, kStrictness.size()> at{};
  };
  std::vector<Field> fields;
  std::map<const char*, std::size_t> index;
  for (const Use& use : uses) {
    auto [it, added] = index.emplace(use.text.data(), fields.size());
    if (added) fields.push_back(Field{&use, {}});
    Field& field = fields[it->second];
    for (std::size_t i = 0; i < kStrictness.size(); ++i) {
      if (kStrictness[i] == use.place) field.at[i] = true;
    }
  }
  std::vector<UnsafeValue> found;
  for (const Field& field : fields) {
    for (std::size_t i = 0; i < kStrictness.size(); ++i) {
      if (!field.at[i]) continue;
      if (std::optional<std::string> p = problem(field.first->text, kStrictness[i])) {
        bool key = false;
        std::string name = fieldName(field.first->path, key);
        found.push_back({std::move(name), key, std::string(field.first->text), std::move(*p)});
        break;
      }
    }
  }
  return found;
}

void ValueGuard::KeepTexts(std::string& output) const {
  // From the end, so that each action's place in `output` still holds.
  for (auto action = actions_.rbegin(); action != actions_.rend(); ++action) {
    if (action->begin >= action->end) continue;
    const std::string_view written =
        std::string_view(output).substr(action->begin, action->end - action->begin);
    if (written.find('\n') != std::string_view::npos) continue;
    if (placeOf(output, action->begin, action->end) != Place::Value) continue;
    const bool blanks = isBlank(written.front()) || isBlank(written.back());
    // Only a text of the data printed as it is may be quoted for spelling
    // null: a template's own null stays what it is.
    bool null = false;
    if (action->inputs.size() == 1 && !action->inputs[0].place &&
        action->inputs[0].value.kind() == reflect::Kind::String &&
        action->inputs[0].value.AsString() == written) {
      null = written == "~" || written == "null" || written == "Null" || written == "NULL";
    }
    if (!blanks && !null) continue;
    output.replace(action->begin, written.size(), yaml::QuoteScalar(written));
  }
}

Error UnsafeValueError(std::string_view name, const UnsafeValue& unsafe) {
  return Error(
      fmt::format("unsafe value in {} template: {} {}", name, unsafe.Named(), unsafe.problem));
}

Status CheckConfigMapKeys(const types::ProjectConfig& c) {
  for (const auto& entry : c.ConfigMap.Data) {
    const std::string& key = entry.first;
    if (key.empty())
      return Error("unsafe value in configmap template: configmap.data has an empty key");
    if (!validConfigMapKey(key)) {
      return Error(fmt::format(
          "unsafe value in configmap template: configmap.data key {} is not a valid config map "
          "key (letters, digits, \"-\", \"_\" and \".\")",
          yaml::QuoteScalar(key)));
    }
  }
  return Ok();
}

}  // namespace quarvel::generator
