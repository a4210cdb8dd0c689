// How the writer puts one text into a YAML file (not part of the package's
// public interface).
#pragma once

#include <string>
#include <string_view>

namespace quarvel::yaml::detail {

// Appends the form of `text` that follows "key: " (the blank already
// written) for a key at column `indent`, line break included: a plain,
// quoted or literal block scalar whose block lines stand `step` deeper.
void AppendScalar(std::string& out, std::string_view text, int indent, int step);

// The form of a map key: as QuoteScalar, a key with a line break in double
// quotes.
std::string QuoteKey(std::string_view key);

}  // namespace quarvel::yaml::detail
