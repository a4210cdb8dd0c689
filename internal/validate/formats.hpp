// The text formats that field descriptions name ("dns-label", "quantity",
// ...): the check that validate runs, the rule its message names and the
// pattern that the schema prints. Internal to the validate package.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvel::validate::detail {

struct TextFormat {
  std::string_view name;     // as field descriptions name it
  std::string_view rule;     // what messages call a valid text: "DNS-1123 label (...)"
  std::string_view pattern;  // ECMA-262 pattern of the whole text, without anchors
  bool (*valid)(std::string_view text);
};

// The format called `name`, or nullptr for an unknown name.
const TextFormat* FindFormat(std::string_view name);

// Each format by itself, for the special rules.
bool IsDNS1123Label(std::string_view s);
bool IsDNS1035Label(std::string_view s);

// A count or a percentage, such as 2 or 50%.
bool IsIntOrPercent(std::string_view s);
bool IsDNS1123Subdomain(std::string_view s);

// The value of a Kubernetes quantity ("500m" is 0.5, "1Ki" is 1024), or
// nothing for a text that is not one (negative ones included).
std::optional<long double> QuantityValue(std::string_view s);

// True for an image reference that the container runtime can pull:
// [registry[:port]/]path[:tag][@algorithm:hex].
bool IsImageReference(std::string_view s);

// A text with quotes, backslashes, control characters and line breaks
// escaped as in a double-quoted string, so that it stays on one line.
std::string Escaped(std::string_view s);

// A text as messages show it: in double quotes, escaped, and a long text cut
// ("..." at the end).
std::string Shown(std::string_view s);

}  // namespace quarvel::validate::detail
