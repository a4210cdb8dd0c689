#include "internal/policy/source.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "internal/policy/nodes.hpp"
#include "internal/text/text.hpp"
#include "internal/yamlfile/yamlfile.hpp"

namespace quarvel::policy {

namespace {

// Fields of the workload templates that print a project value, after the
// container's path.
struct ContainerField {
  std::string_view field;
  std::string_view key;
};
constexpr std::array<ContainerField, 4> kContainerFields = {{
    {"resources.requests.cpu", "container.resources.requests.cpu"},
    {"resources.requests.memory", "container.resources.requests.memory"},
    {"resources.limits.cpu", "container.resources.limits.cpu"},
    {"resources.limits.memory", "container.resources.limits.memory"},
}};

constexpr std::string_view kContainer = "spec.template.spec.containers[0].";
constexpr std::string_view kJobContainer = "spec.jobTemplate.spec.template.spec.containers[0].";
constexpr std::string_view kIngressRule = "spec.rules[";

// The key of a container field: resources, or "env[N].value".
std::string containerKey(std::string_view field) {
  for (const ContainerField& known : kContainerFields) {
    if (field == known.field) return std::string(known.key);
  }
  if (field.starts_with("env[") && field.ends_with("].value")) {
    std::string_view index = field.substr(4, field.size() - 4 - 7);
    if (text::ParseInt(index)) return fmt::format("container.env.{}.value", index);
  }
  return "";
}

// The node at a dotted key path of the project tree (numbers index lists).
const yaml::Node* nodeAt(const yaml::Node* node, std::string_view dotted) {
  while (node != nullptr && !dotted.empty()) {
    std::size_t dot = dotted.find('.');
    std::string_view part = dotted.substr(0, dot);
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    const yaml::Node& here = node->Resolved();
    if (here.kind == yaml::NodeKind::Sequence) {
      auto index = text::ParseInt(part);
      if (!index || *index < 0 || static_cast<std::size_t>(*index) >= here.items.size()) {
        return nullptr;
      }
      node = &here.items[static_cast<std::size_t>(*index)]->Resolved();
    } else {
      node = nodes::Get(&here, part);
    }
  }
  return node;
}

}  // namespace

std::string ProjectKeyOf(std::string_view kind, std::string_view path) {
  if (path == "metadata.labels" || path == "spec.template.metadata.labels") return "app.labels";
  if (kind == "Route" && path == "spec.tls") return "route.tls.enabled";
  // Every workload runs the one container of the project's container section.
  if ((kind == "Deployment" || kind == "DaemonSet" || kind == "StatefulSet") &&
      path.starts_with(kContainer)) {
    return containerKey(path.substr(kContainer.size()));
  }
  if (kind == "CronJob" && path.starts_with(kJobContainer)) {
    return containerKey(path.substr(kJobContainer.size()));
  }
  // The Ingress has one rule per host, in the order of ingress.hosts.
  if (kind == "Ingress" && path.starts_with(kIngressRule) && path.ends_with("].host")) {
    std::string_view index =
        path.substr(kIngressRule.size(), path.size() - kIngressRule.size() - 6);
    if (text::ParseInt(index)) return fmt::format("ingress.hosts.{}.host", index);
  }
  return "";
}

Status PlaceViolations(const std::string& project_path,
                       const std::vector<overrides::Override>& overrides,
                       std::vector<Violation>& violations) {
  std::shared_ptr<yaml::Node> tree;
  bool read = false;
  for (Violation& v : violations) {
    if (!v.File.empty() || !v.Override.empty()) continue;
    std::string key = ProjectKeyOf(v.Kind, v.Path);
    if (key.empty()) continue;
    // The last override of the key, of a key within it or of a section
    // holding it is the one that counts.
    auto given =
        std::find_if(overrides.rbegin(), overrides.rend(), [&](const overrides::Override& o) {
          return o.path == key || o.path.starts_with(key + ".") || key.starts_with(o.path + ".");
        });
    if (given != overrides.rend()) {
      v.Override = fmt::format("{} {}", given->option, given->path);
      continue;
    }
    if (!read) {
      read = true;
      // Under the project file's own limit, as the render read it.
      auto parsed = yamlfile::Read(project_path);
      if (!parsed) return parsed.error();
      tree = (*parsed)->root;
    }
    if (const yaml::Node* node = nodeAt(tree.get(), key)) {
      v.File = project_path;
      v.Line = node->line;
    }
  }
  return Ok();
}

}  // namespace quarvel::policy
