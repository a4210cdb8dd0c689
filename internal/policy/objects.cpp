// The objects of a manifest text and the node reading the checks share.
#include <fmt/format.h>

#include <algorithm>

#include "internal/policy/check.hpp"
#include "internal/policy/nodes.hpp"

namespace quarvel::policy {

namespace {

// Whether the line at `at` (up to its line break) is a document separator.
bool isSeparator(std::string_view text, std::size_t at, std::size_t end) {
  // The line runs from `at` up to, but not including, its line break at `end`.
  std::string_view line = text.substr(at, end - at);
  // Dropping a trailing carriage return lets CRLF text mark a separator with "---\r" too.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A separator is "---" alone or followed by a space or tab: "--- # next" counts, while "----" or
  // "---x" stay inside the document.
  if (line.substr(0, 3) != "---") return false;
  line.remove_prefix(3);
  return line.empty() || line.front() == ' ' || line.front() == '\t';
}

// Parses one document and appends it as an Object when its root is a mapping; `number` is the
// document's 1-based position, used only in the error text.
Status addObject(std::string_view document, int number, std::vector<Object>& objects) {
  auto tree = yaml::Parse(document);
  if (!tree) return tree.error().wrapf("manifest document {}: {}", number);
  // A document holding nothing, such as the text before a leading "---", parses to null and is
  // skipped without error.
  if (*tree == nullptr) return Ok();
  const yaml::Node& root = (*tree)->Resolved();
  // Roots that are scalars or sequences are dropped without error as well.
  if (root.kind != yaml::NodeKind::Mapping) return Ok();
  Object object;
  // Missing keys give "" through Text, so every field is always set.
  object.ApiVersion = nodes::Text(nodes::Get(&root, "apiVersion"));
  object.Kind = nodes::Text(nodes::Get(&root, "kind"));
  object.Name = nodes::Text(nodes::At(&root, "metadata.name"));
  object.Namespace = nodes::Text(nodes::At(&root, "metadata.namespace"));
  // The fields are read before ownership of the tree passes to the object, which keeps it for
  // later reads such as PodSpecOf.
  object.Root = std::move(*tree);
  objects.push_back(std::move(object));
  return Ok();
}

}  // namespace

// Scans line by line; `start` is the first byte of the current document and `number` counts
// documents for error messages.
Result<std::vector<Object>> ParseObjects(std::string_view manifests) {
  std::vector<Object> objects;
  std::size_t start = 0;
  int number = 1;
  // `at` is the start of the current line; the loop ends once the last line, the one reaching the
  // text's end, has been checked.
  for (std::size_t at = 0;;) {
    std::size_t end = manifests.find('\n', at);
    if (end == std::string_view::npos) end = manifests.size();
    // For "a: 1\n---\nb: 2" the separator line runs from 5 to 8, so "a: 1\n" is added as document
    // 1 and `start` becomes 9.
    if (isSeparator(manifests, at, end)) {
      if (Status added = addObject(manifests.substr(start, at - start), number++, objects);
          !added) {
        return added.error();
      }
      // The min keeps `start` within the text when the separator is the last line and has no line
      // break.
      start = std::min(end + 1, manifests.size());
    }
    if (end == manifests.size()) break;
    at = end + 1;
  }
  // The text after the last separator, or the whole text if there is none, is always added; if it
  // is empty it is skipped as a null document.
  if (Status added = addObject(manifests.substr(start), number, objects); !added) {
    return added.error();
  }
  return objects;
}

namespace nodes {

// Returns the Resolved() node of the value under `key`, or nullptr for a null argument or a node
// that is not a mapping.
const yaml::Node* Get(const yaml::Node* map, std::string_view key) {
  if (map == nullptr) return nullptr;
  const yaml::Node& node = map->Resolved();
  if (node.kind != yaml::NodeKind::Mapping) return nullptr;
  // Items alternate key, value; the `i + 1` bound skips an unpaired last key, and with duplicate
  // keys the first match wins.
  for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
    const yaml::Node& k = node.items[i]->Resolved();
    if (k.kind == yaml::NodeKind::Scalar && k.value == key) return &node.items[i + 1]->Resolved();
  }
  return nullptr;
}

// "metadata.name" does Get(root, "metadata") and then Get on that with "name"; an empty path
// returns `map` itself, and any missing step yields nullptr.
const yaml::Node* At(const yaml::Node* map, std::string_view dotted) {
  const yaml::Node* node = map;
  while (node != nullptr && !dotted.empty()) {
    std::size_t dot = dotted.find('.');
    node = Get(node, dotted.substr(0, dot));
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
  }
  return node;
}

std::string Text(const yaml::Node* node) {
  if (node == nullptr || node->kind != yaml::NodeKind::Scalar) return "";
  // Only plain scalars that read as null give ""; a quoted null keeps its text.
  if (node->style == yaml::ScalarStyle::Plain && yaml::ScalarValue(*node).IsNull()) return "";
  return node->value;
}

bool IsTrue(const yaml::Node* node) {
  if (node == nullptr || node->kind != yaml::NodeKind::Scalar) return false;
  yaml::Value value = yaml::ScalarValue(*node);
  // True only when ScalarValue types the scalar as a bool and that bool is true.
  return value.Is<bool>() && value.As<bool>();
}

bool IsSet(const yaml::Node* node) {
  if (node == nullptr) return false;
  // Mappings and sequences count as set even when they are empty.
  if (node->kind != yaml::NodeKind::Scalar) return true;
  return !Text(node).empty();
}

// Other kinds return empty paths and null nodes; a known kind whose template is missing returns
// its paths with null nodes.
PodSpec PodSpecOf(const Object& object) {
  const yaml::Node* root = object.Root.get();
  PodSpec pod;
  if (object.Kind == "Pod") {
    pod.path = "spec";
    pod.labelsPath = "metadata.labels";
  } else if (object.Kind == "CronJob") {
    pod.path = "spec.jobTemplate.spec.template.spec";
    pod.labelsPath = "spec.jobTemplate.spec.template.metadata.labels";
  } else if (object.Kind == "Deployment" || object.Kind == "DaemonSet" ||
             object.Kind == "StatefulSet" || object.Kind == "ReplicaSet" || object.Kind == "Job") {
    pod.path = "spec.template.spec";
    pod.labelsPath = "spec.template.metadata.labels";
  } else {
    return pod;
  }
  pod.spec = At(root, pod.path);
  pod.labels = At(root, pod.labelsPath);
  return pod;
}

void ForEachContainer(const PodSpec& pod,
                      const std::function<void(const yaml::Node&, const std::string&)>& visit) {
  // initContainers are visited before containers, giving paths such as
  // "spec.template.spec.initContainers[0]".
  for (std::string_view list : {"initContainers", "containers"}) {
    const yaml::Node* containers = Get(pod.spec, list);
    // A null spec makes Get return nullptr, so a PodSpec for a kind without a template visits
    // nothing.
    if (containers == nullptr || containers->kind != yaml::NodeKind::Sequence) continue;
    for (std::size_t i = 0; i < containers->items.size(); ++i) {
      visit(containers->items[i]->Resolved(), fmt::format("{}.{}[{}]", pod.path, list, i));
    }
  }
}

}  // namespace nodes

}  // namespace quarvel::policy
