// Helpers over the node tree shared by the two decoders of the yaml package
// (not part of the package's public interface).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml::detail {

// Limits how many nodes one decode may visit, so that a small document whose
// aliases refer to each other level upon level cannot expand without end.
class VisitBudget {
 public:
  explicit VisitBudget(std::size_t input_size) : left_(200'000 + 4 * input_size) {}
  // Counts one visit (or `cost` of them); false once the budget is spent.
  bool Spend(std::size_t cost = 1) {
    if (left_ < cost) {
      left_ = 0;
      exhausted_ = true;
      return false;
    }
    left_ -= cost;
    return true;
  }
  // A scalar reached again through an alias is copied again: its length
  // counts too, so that one long text aliased many times cannot fill memory.
  bool SpendScalar(const Node& node) { return Spend(1 + node.value.size() / 16); }
  bool Exhausted() const { return exhausted_; }
  static constexpr const char* kMessage = "yaml: document contains excessive aliasing";

 private:
  std::size_t left_;
  bool exhausted_ = false;
};

using Pair = std::pair<const Node*, const Node*>;

// The key/value pairs of a mapping with merge keys ("<<: *base") applied:
// each key once, a key written in the mapping before any merged one and an
// earlier merged mapping before a later one. Aliases are resolved.
std::vector<Pair> MappingPairs(const Node& mapping, VisitBudget& budget);

// True for a scalar that stands for null: a plain null word, or !!null.
bool IsNull(const Node& node);

}  // namespace quarvel::yaml::detail
