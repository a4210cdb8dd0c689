// The manifest generator: turns a project configuration into the Kubernetes
// manifests of its enabled sections, one YAML document each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/render/template.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Renders the documents of the enabled sections (deployment, service, route,
// configmap, daemonset, servicemonitor, in that order), each followed by
// "---\n"; all sections disabled gives "". Fails, with no text at all, with
// "failed to parse|execute <name> template: ...", with "unsafe value in
// <name> template: ..." when a value would change the structure of a
// document, or with the port errors of ResolvePorts (ports.hpp).
Result<std::string> GenerateManifests(const types::ProjectConfig& project);

// The names of the templates that GenerateManifests renders for `config`
// ("deployment", "service", ...), in document order.
std::vector<std::string_view> RenderedTemplates(const types::ProjectConfig& config);

// Puts `count` spaces in front of every non-empty line of `text`; adds no
// line break of its own. Fails for a negative count or one above 1000.
Result<std::string> Nindent(std::int64_t count, std::string_view text);

// A config map value as it follows "key: " for a key indented by `indent`:
// a literal block ("|", "|2" when the text starts with a blank, "-" added
// when it does not end with a line break) or, for an empty text or one
// ending with a blank, a double-quoted scalar; both read back as `text`
// exactly. Fails for an indentation out of range.
Result<std::string> ConfigMapValue(std::int64_t indent, std::string_view text);

// The function table of the manifest templates: "nindent".
render::FuncMap ManifestFuncs();

}  // namespace quarvel::generator
