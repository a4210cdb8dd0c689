// Checks of a project file before a cluster sees it (`quarvel validate`,
// and `deploy` before it changes anything), and the JSON Schema of the file
// format (`quarvel schema`). Both work from the field descriptions of
// pkg/types, the same ones that the writer, the decoder and the templates use.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"

namespace quarvel::validate {

enum class Severity { Error, Warning };

// One finding about the file: where it is (1-based line and column of the
// key or value it is about; of the nearest written parent for an absent
// key), the key path ("deployment.replicas", "container.env[0].name",
// "configmap.data.app.conf") and what is wrong.
struct Finding {
  std::string file;
  int line = 1;
  int column = 1;
  Severity severity = Severity::Error;
  std::string field;
  std::string message;
};

// Checks the text of a project file named `file` (the name is only copied
// into the findings). A text that does not load by the loader's reading
// rules gives one error finding with the reader's message; otherwise every
// error and warning, in file order.
std::vector<Finding> ValidateText(std::string_view text, const std::string& file);

// Reads the file at `path` and checks it as ValidateText does. Fails only
// when the file cannot be read ("open <path>: <reason>").
Result<std::vector<Finding>> ValidateFile(const std::string& path);

// "project-ci.yaml:14:11: error: container.port: 70000 is not a valid port (1-65535)"
std::string FormatFinding(const Finding& finding);

// The findings as one JSON array of {file, line, column, severity, field,
// message} objects, followed by a line break.
std::string FindingsJSON(const std::vector<Finding>& findings);

// "1 error", "2 errors", "0 warnings": a count with its noun.
std::string Count(std::size_t n, std::string_view noun);

// deploy's check: validates the file at `path` and, when it has errors,
// writes each error finding on `err` and fails with "invalid configuration:
// N errors (see quarvel validate)". Warnings are not written. Fails with the
// read error when the file cannot be read.
Status RefuseInvalid(const std::string& path, std::ostream& err);

// The nearest of `known` to the mistyped `key` (a swap of neighbours counts
// as one edit, case aside), or "" when none is near enough to be a typo.
std::string NearestKey(std::string_view key, const std::vector<std::string_view>& known);

// Why `name` cannot name an application ("\"My Shop!\" is not a valid
// application name: a DNS-1123 label that starts with a letter (...)"), or ""
// when it can. The Service named after the application needs the letter.
std::string AppNameProblem(std::string_view name);

// Why `name` cannot be a namespace (a DNS-1123 label), or "" when it can.
std::string NamespaceProblem(std::string_view name);

// The JSON Schema (draft 2020-12) of project-ci.yaml, followed by a line
// break: types, allowed values, patterns and a description for every field.
std::string Schema();

}  // namespace quarvel::validate
