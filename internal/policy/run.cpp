// The policies a check is asked for, the audit settings it reads, and where
// each violation's value was written.
#include "internal/policy/run.hpp"

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "internal/fsutil/fsutil.hpp"
#include "internal/policy/nodes.hpp"
#include "internal/policy/opa.hpp"
#include "internal/policy/source.hpp"

namespace quarvel::policy {

namespace {

// What has been added so far: a standard or a policy file named twice (on
// the command line and in the project's section, say) is checked once, so
// that its violations are neither listed nor counted twice.
struct Added {
  std::set<std::string> standards;  // known names, "SOX"
  std::set<std::string> files;      // absolute, normalised paths
};

Status addStandard(const std::string& standard, Added& added, std::vector<PolicyConfig>& policies) {
  auto set = CompliancePoliciesToCheck(standard);
  if (!set) return set.error();
  if (!added.standards.insert(StandardName(standard).value_or(standard)).second) return Ok();
  for (PolicyConfig& p : *set) policies.push_back(std::move(p));
  return Ok();
}

Status addFile(const std::string& path, Added& added, std::vector<PolicyConfig>& policies) {
  std::error_code ignored;
  std::string key = std::filesystem::absolute(path, ignored).lexically_normal().string();
  if (added.files.contains(key)) return Ok();
  auto content = fsutil::ReadFile(path);
  if (!content) return content.error().wrapf("policy file {}: {}", path);
  auto decoded = DecodePolicy(*content);
  if (!decoded) return decoded.error().wrapf("policy file {}: {}", path);
  added.files.insert(std::move(key));
  policies.push_back(std::move(*decoded));
  return Ok();
}

// The project file's folder, for the paths the project names.
std::filesystem::path folderOf(const std::string& project_path) {
  return std::filesystem::path(project_path).parent_path();
}

// The audit settings beside the project file: `enabled` and `retention`
// with their lines.
Status readAudit(const std::string& project_path, CheckContext& context) {
  std::filesystem::path file = folderOf(project_path) / "audit-config.yaml";
  context.AuditFile = file.string();
  if (!fsutil::Exists(context.AuditFile)) return Ok();
  auto content = fsutil::ReadFile(context.AuditFile);
  if (!content) return content.error();
  auto tree = yaml::Parse(*content);
  if (!tree) return tree.error().wrapf("{}: {}", context.AuditFile);
  context.AuditFound = true;
  const yaml::Node* root = tree->get();
  const yaml::Node* enabled = nodes::Get(root, "enabled");
  const yaml::Node* retention = nodes::Get(root, "retention");
  context.AuditEnabled = nodes::IsTrue(enabled);
  context.AuditEnabledLine = enabled != nullptr ? enabled->line : 0;
  context.AuditRetention = nodes::Text(retention);
  context.AuditRetentionLine = retention != nullptr ? retention->line : 0;
  return Ok();
}

}  // namespace

bool Configured(const CheckRequest& request) {
  if (!request.Compliance.empty() || !request.Files.empty()) return true;
  return request.Config != nullptr &&
         (!request.Config->Policy.Compliance.empty() || !request.Config->Policy.Files.empty());
}

Result<std::vector<PolicyConfig>> PoliciesOf(const CheckRequest& request) {
  std::vector<PolicyConfig> policies;
  Added seen;
  for (const std::string& standard : request.Compliance) {
    if (Status added = addStandard(standard, seen, policies); !added) return added.error();
  }
  for (const std::string& file : request.Files) {
    if (Status added = addFile(file, seen, policies); !added) return added.error();
  }
  if (request.Config == nullptr) return policies;
  const types::PolicySection& section = request.Config->Policy;
  for (const std::string& standard : section.Compliance) {
    if (Status added = addStandard(standard, seen, policies); !added) {
      return added.error().wrapf("{} policy.compliance: {}", request.ProjectPath);
    }
  }
  for (const std::string& file : section.Files) {
    std::string path = (folderOf(request.ProjectPath) / file).string();
    if (Status added = addFile(path, seen, policies); !added) {
      return added.error().wrapf("{} policy.files: {}", request.ProjectPath);
    }
  }
  return policies;
}

Result<Report> RunCheck(const CheckRequest& request) {
  auto policies = PoliciesOf(request);
  if (!policies) return policies.error();
  auto objects = ParseObjects(request.Manifests);
  if (!objects) return objects.error();
  CheckContext context;
  context.Environment = request.Environment;
  context.Description = request.Description;
  if (Status audit = readAudit(request.ProjectPath, context); !audit) return audit.error();
  auto report = Evaluate(*policies, *objects, context);
  if (!report) return report.error();
  if (!request.RenderedFromProject) return report;
  if (Status placed = PlaceViolations(request.ProjectPath, request.Overrides, report->Violations);
      !placed) {
    return placed.error();
  }
  return report;
}

}  // namespace quarvel::policy
