// One policy check of a rendered project: the policies it is asked for (named
// sets, files, the project's policy section), the audit settings beside the
// project file, the evaluation and the project file's line of each violation.
// Reads files; prints nothing.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/overrides/overrides.hpp"
#include "internal/policy/check.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::policy {

struct CheckRequest {
  std::vector<std::string> Compliance;  // standards asked for on the command line
  std::vector<std::string> Files;       // policy files asked for, relative to the working folder
  std::string ProjectPath;              // the project file the manifests were rendered from
  const types::ProjectConfig* Config = nullptr;  // the rendered record (its policy section)
  std::string Manifests;
  std::string Environment;
  std::string Description;
  std::vector<overrides::Override> Overrides;  // applied before rendering
  // Whether the manifests are the project file's render, so that a
  // violation's value can be found there; a stored revision's are not.
  bool RenderedFromProject = true;
};

// Whether anything asks for policies: the request or the project's section.
bool Configured(const CheckRequest& request);

// The policies of the request in this order: each named standard, each
// file, then the project's policy section (its standards, then its files,
// relative to the project file's folder), each standard and each file once
// however often it is named. Fails with the set's or the
// file's error ("policy file x.yaml: open x.yaml: no such file or directory").
Result<std::vector<PolicyConfig>> PoliciesOf(const CheckRequest& request);

// Evaluates the policies on the manifests and, when they were rendered from
// the project file, gives each violation whose value comes from that file
// its line there ("project-ci.yaml:12"), or "--set PATH" when an override
// gave it. Every failure means the check
// could not run.
Result<Report> RunCheck(const CheckRequest& request);

// The report for people: one line per violation, then a summary line.
std::string TextReport(const Report& report);

// "❌ deny sox-audit-logging Deployment/shop spec...: message (project-ci.yaml:12)"
std::string ViolationLine(const Violation& violation);

// The report as one JSON document and a line break.
void WriteJSON(const Report& report, std::ostream& out);

// The report as a SARIF 2.1.0 log: one rule per check, one result per
// violation, located in the project file when its line is known.
void WriteSARIF(const Report& report, const std::string& project_path, std::ostream& out);

// Splits what `deploy --policy` names into the request: a known compliance
// standard (any case) by name, anything else as a policy file.
void AddNamed(CheckRequest& request, const std::vector<std::string>& names);

// The gate of a deploy: nothing at all when no policy is configured;
// otherwise the report on `err`, and a refusal ("refused by policy: 1 deny
// violation") when a deny policy is violated. A check that cannot run
// refuses too ("policy check could not run: ...").
Status Gate(const CheckRequest& request, std::ostream& err);

}  // namespace quarvel::policy
