// Policies evaluated on rendered manifests: the objects of a manifest text,
// the built-in checks (each a small function over one object), the checks a
// policy selects and the report of what they found. Pure: the caller reads
// the files and prints the report.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/policy/opa.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::policy {

// One object of a manifest text, with its parsed document.
struct Object {
  std::string ApiVersion;
  std::string Kind;
  std::string Name;
  std::string Namespace;
  std::shared_ptr<yaml::Node> Root;  // the document's mapping

  // "Deployment/shop", as kubectl names an object.
  std::string Ref() const { return Kind + "/" + Name; }
};

// Splits a manifest text (documents separated by "---" lines, as the
// generator renders them) into its objects; empty documents are skipped.
// Fails with "manifest document N: <the reader's error>".
Result<std::vector<Object>> ParseObjects(std::string_view manifests);

// What the checks know besides the objects.
struct CheckContext {
  std::string Environment;  // the environment rendered for ("dev", "prod", ...)
  std::string Description;  // the change's description, when one was given
  // The audit settings beside the project file.
  bool AuditFound = false;
  bool AuditEnabled = false;
  std::string AuditRetention;
  int AuditEnabledLine = 0;    // line of `enabled` in the audit file, 0 when absent
  int AuditRetentionLine = 0;  // line of `retention`, 0 when absent
  std::string AuditFile = "audit-config.yaml";
};

// One problem a check found in one object: the field path in the object
// ("spec.template.spec.containers[0].resources.limits.cpu") and what is wrong.
// `file` and `line` name a place in another file when the value comes from
// there (audit-config.yaml); the project file's lines are found by the caller.
struct Finding {
  std::string path;
  std::string message;
  std::string file = {};
  int line = 0;
};

// A check's function: appends what it finds in `object` to `found`.
using CheckFunction = void (*)(const Object& object, const std::vector<Object>& all,
                               const PolicyConfig& policy, const CheckContext& context,
                               std::vector<Finding>& found);

// One built-in check: its stable name, its one-line meaning and the kinds it
// reads (empty: every kind).
struct Check {
  std::string_view name;
  std::string_view meaning;
  std::vector<std::string_view> kinds;
  CheckFunction run;
};

// The built-in checks in the order they are reported.
const std::vector<Check>& Checks();

// The checks `policy` selects: those its name stands for (a check's own name
// or a built-in policy's), else those its parameters name. Empty when it
// selects none.
std::vector<const Check*> ChecksOf(const PolicyConfig& policy);

// One violation: a policy's check found a problem in an object.
struct Violation {
  std::string Policy;
  std::string Enforcement;
  std::string Check;
  std::string Kind;
  std::string Object;  // "Deployment/shop"
  std::string Path;
  std::string Message;
  // Where the value was written: a file and its line (0: the file alone),
  // or the override that gave it ("--set container.resources.limits.cpu").
  std::string File;
  int Line = 0;
  std::string Override;

  // "project-ci.yaml:12", "--set PATH", or "" when unknown.
  std::string Source() const;
};

struct Report {
  std::size_t Policies = 0;
  std::size_t Objects = 0;
  std::vector<Violation> Violations;

  std::size_t Denied() const;
  std::size_t Warned() const;
};

// Runs every policy's checks on the objects its targets select ("apps/v1/
// Deployment" or the kind alone; no targets: every object), policies in
// order, objects in document order. Fails with "invalid policy <name>:
// <cause>" for a policy that ValidatePolicy refuses and "policy <name>
// selects no check (...)" for one that names no check.
Result<Report> Evaluate(const std::vector<PolicyConfig>& policies,
                        const std::vector<Object>& objects, const CheckContext& context);

// The policies of a compliance standard as `policy check` evaluates them:
// the set of GenerateCompliancePolicy without its targets, since its checks
// read every kind they know (a Route's TLS, a Deployment's env).
Result<std::vector<PolicyConfig>> CompliancePoliciesToCheck(std::string_view standard);

}  // namespace quarvel::policy
