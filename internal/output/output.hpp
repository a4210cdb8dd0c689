// Machine-readable forms of the rendered manifests, for `-o json`.
#pragma once

#include <ostream>
#include <string>

#include "internal/errors/error.hpp"

namespace quarvel::output {

// Writes the documents of a manifest text (each ended by a "---" line, as
// the generator renders them) as one JSON document
// {"apiVersion": "v1", "items": [...], "kind": "List"}, keys sorted and
// indented by four spaces as kubectl prints lists, then a line break. Values
// are typed as a YAML reader types them (numbers, true/false, null). Takes
// the text by value and releases each part once converted. Fails with the
// reader's error for a document that does not parse.
Status WriteJSONList(std::string manifests, std::ostream& out);

}  // namespace quarvel::output
