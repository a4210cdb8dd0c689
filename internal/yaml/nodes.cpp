/*
 * Applies merge keys and recognises null scalars for both decoders. MappingPairs first scans for a
 * merge key. Without one, it returns the pairs in written order at no budget cost. With one,
 * collect keeps the mapping's own keys first, then recurses into the merged mappings in order. A
 * shared seen-set makes the first occurrence of each text key win, and every pair on that path
 * spends a visit from the caller's budget.
 */
#include "internal/yaml/nodes.hpp"

#include <string_view>
#include <unordered_set>

#include "internal/yaml/resolve.hpp"

namespace quarvel::yaml::detail {
namespace {

// Only a plain untagged "<<" or one tagged !!merge counts; a quoted '<<' is an ordinary key.
bool isMergeKey(const Node& key) {
  return key.kind == NodeKind::Scalar && key.value == "<<" &&
         ((key.tag.empty() && key.style == ScalarStyle::Plain) || key.tag == "!!merge");
}

// A merge applies only to a mapping or a sequence of mappings; any other
// value leaves "<<" an ordinary key.
bool mergeable(const Node& value) {
  if (value.kind == NodeKind::Mapping) return true;
  if (value.kind != NodeKind::Sequence) return false;
  for (const auto& item : value.items) {
    if (item->Resolved().kind != NodeKind::Mapping) return false;
  }
  return true;
}

void collect(const Node& mapping, VisitBudget& budget, std::unordered_set<std::string_view>& seen,
             std::vector<Pair>& out, int depth) {
  std::vector<const Node*> merges;
  for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2) {
    if (!budget.Spend()) return;
    const Node& key = mapping.items[i]->Resolved();
    const Node& value = mapping.items[i + 1]->Resolved();
    // Merges are deferred until all of the mapping's own keys are taken. So in {<<: *p, path:
    // /ready} the written path wins and only port comes from p. Below depth 64, nested merges
    // still apply; past it, "<<" becomes an ordinary key.
    if (isMergeKey(key) && mergeable(value) && depth < 64) {
      merges.push_back(&value);
      continue;
    }
    // Only scalar keys are deduplicated; a later duplicate, from this mapping or a merge, is
    // skipped.
    if (key.kind == NodeKind::Scalar && !seen.insert(key.value).second) continue;
    out.emplace_back(&key, &value);
  }
  for (const Node* merge : merges) {
    if (merge->kind == NodeKind::Mapping) {
      collect(*merge, budget, seen, out, depth + 1);
    } else {
      for (const auto& item : merge->items) collect(item->Resolved(), budget, seen, out, depth + 1);
    }
  }
}

}  // namespace

std::vector<Pair> MappingPairs(const Node& mapping, VisitBudget& budget) {
  std::vector<Pair> out;
  out.reserve(mapping.items.size() / 2);
  bool has_merge = false;
  for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2) {
    if (isMergeKey(mapping.items[i]->Resolved())) has_merge = true;
  }
  if (!has_merge) {
    // The common case: keys are already unique (the reader refuses
    // duplicates), so no set is needed.
    for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2) {
      out.emplace_back(&mapping.items[i]->Resolved(), &mapping.items[i + 1]->Resolved());
    }
    return out;
  }
  std::unordered_set<std::string_view> seen;
  collect(mapping, budget, seen, out, 0);
  return out;
}

bool IsNull(const Node& node) {
  if (node.kind != NodeKind::Scalar) return false;
  // An explicit !!null tag is null whatever the text; otherwise only a plain untagged scalar that
  // ResolveWide reads as null counts.
  if (node.tag == "!!null") return true;
  return node.tag.empty() && node.style == ScalarStyle::Plain &&
         ResolveWide(node.value) == ScalarKind::Null;
}

}  // namespace quarvel::yaml::detail
