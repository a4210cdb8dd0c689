// Reading parsed manifest documents for the checks: keys, scalars, the pod
// template of a workload and its containers. Internal to the package.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/policy/check.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::policy::nodes {

// The value under `key` of a mapping node, or nullptr (also for a node that
// is no mapping).
const yaml::Node* Get(const yaml::Node* map, std::string_view key);

// Get along a dotted path of keys ("spec.template.spec").
const yaml::Node* At(const yaml::Node* map, std::string_view dotted);

// The scalar's text, or "" for a missing node, a null or a collection.
std::string Text(const yaml::Node* node);

// Whether the node is the scalar true.
bool IsTrue(const yaml::Node* node);

// Whether the node holds a value: present, not null and not an empty text.
bool IsSet(const yaml::Node* node);

// The pod template's spec of a workload, with its path ("spec.template.spec"
// for a Deployment, "spec" for a Pod); nullptr for other kinds.
struct PodSpec {
  const yaml::Node* spec = nullptr;
  const yaml::Node* labels = nullptr;  // the pods' labels
  std::string path;
  std::string labelsPath;
};
PodSpec PodSpecOf(const Object& object);

// Calls `visit` with every container of a pod spec (initContainers first,
// then containers) and its path ("spec.template.spec.containers[0]").
void ForEachContainer(const PodSpec& pod,
                      const std::function<void(const yaml::Node&, const std::string&)>& visit);

// The kinds that carry a pod template.
inline const std::vector<std::string_view> kWorkloadKinds = {
    "Deployment", "DaemonSet", "StatefulSet", "ReplicaSet", "Job", "CronJob", "Pod"};

}  // namespace quarvel::policy::nodes
