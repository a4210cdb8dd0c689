// Reading a policy document. The typed fields go through the YAML layer's
// typed decode; parameters may hold values of any kind, which the typed decode
// cannot describe, so they are taken from the node tree here and their
// mismatches are merged into the same "unmarshal errors" report.
#include <algorithm>
#include <utility>

#include "internal/policy/opa.hpp"

namespace quarvel::policy {

namespace {

constexpr std::string_view kParametersType = "map[string]interface {}";

// Fails only when the parameters' aliases would expand without bound.
Status decodeParameters(const yaml::Node& raw, std::size_t input_size, yaml::Map& out,
                        std::vector<yaml::Mismatch>& problems) {
  const yaml::Node& node = raw.Resolved();
  if (node.kind == yaml::NodeKind::Scalar) {
    if (yaml::TagOf(node) != "!!null") problems.push_back(yaml::MismatchOf(node, kParametersType));
    return Ok();  // null leaves the map empty
  }
  if (node.kind != yaml::NodeKind::Mapping) {
    problems.push_back(yaml::MismatchOf(node, kParametersType));
    return Ok();
  }
  for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
    const yaml::Node& key = node.items[i]->Resolved();
    if (key.kind != yaml::NodeKind::Scalar) {
      problems.push_back(yaml::MismatchOf(key, "string"));
      return Ok();
    }
  }
  auto value = yaml::ToValue(node, input_size);
  if (!value) return value.error();
  if (value->Is<yaml::Map>()) out = value->As<yaml::Map>();
  return Ok();
}

const yaml::Node* findKey(const yaml::Node& mapping, std::string_view key) {
  for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2) {
    const yaml::Node& k = mapping.items[i]->Resolved();
    if (k.kind == yaml::NodeKind::Scalar && k.value == key) return mapping.items[i + 1].get();
  }
  return nullptr;
}

}  // namespace

Result<PolicyConfig> DecodePolicy(std::string_view text) {
  auto tree = yaml::Parse(text);
  if (!tree) return tree.error();

  PolicyConfig policy;
  std::vector<yaml::Mismatch> problems;
  if (const yaml::Node* root = tree->get(); root != nullptr) {
    if (Status typed =
            yaml::DecodeNodeCollecting(*root, text.size(), reflect::RefOf(policy), problems);
        !typed) {
      return typed.error();
    }
    const yaml::Node& doc = root->Resolved();
    if (doc.kind == yaml::NodeKind::Mapping) {
      if (const yaml::Node* params = findKey(doc, "parameters")) {
        if (Status s = decodeParameters(*params, text.size(), policy.Parameters, problems); !s) {
          return s.error();
        }
      }
    }
  }
  if (problems.empty()) return policy;

  // The reader reports in document order; keep that order across both sources.
  std::stable_sort(
      problems.begin(), problems.end(),
      [](const yaml::Mismatch& a, const yaml::Mismatch& b) { return a.line < b.line; });
  return yaml::MismatchReport(problems);
}

}  // namespace quarvel::policy
