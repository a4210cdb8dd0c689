// The generic decode: a node tree read by the YAML 1.2 core schema.

#include "internal/yaml/nodes.hpp"
#include "internal/yaml/resolve.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {

// The tag decides the kind. Only an untagged plain scalar is resolved from its text by the core
// schema, so a quoted "true" stays a string. A tagged bool whose text is not true or false in one
// of three casings falls through to the string: "!!bool yes" gives "yes".
Value ScalarValue(const Node& node) {
  const std::string& text = node.value;
  detail::ScalarKind kind = detail::ScalarKind::String;
  if (node.tag == "!!null") {
    return Value{};
  } else if (node.tag == "!!bool") {
    kind = detail::ScalarKind::Bool;
  } else if (node.tag == "!!int") {
    kind = detail::ScalarKind::Int;
  } else if (node.tag == "!!float") {
    kind = detail::ScalarKind::Float;
  } else if (node.tag.empty() && node.style == ScalarStyle::Plain) {
    kind = detail::ResolveCore(text);
  }
  switch (kind) {
    case detail::ScalarKind::Null:
      return Value{};
    case detail::ScalarKind::Bool:
      if (text == "true" || text == "True" || text == "TRUE") return Value{true};
      if (text == "false" || text == "False" || text == "FALSE") return Value{false};
      break;
    case detail::ScalarKind::Int:
      if (auto v = detail::ParseCoreInt(text)) return Value{*v};
      // A number too wide for the core parse is tried by ParseWideInt before falling back to a
      // float.
      if (auto v = detail::ParseWideInt(text)) return Value{*v};
      // An integer beyond 64 bits is kept as the nearest float.
      if (auto f = detail::ParseCoreFloat(text)) return Value{*f};
      break;
    case detail::ScalarKind::Float:
      if (auto f = detail::ParseCoreFloat(text)) return Value{*f};
      break;
    default:
      break;
  }
  return Value{text};
}

namespace {

// Aliases are resolved first, so each alias copies its target anew. Each node costs one visit and
// scalars their length too. Once the budget is spent, the partial result is returned and ToValue
// discards it.
Value toValue(const Node& start, detail::VisitBudget& budget) {
  const Node& node = start.Resolved();
  if (!budget.Spend()) return Value{};
  switch (node.kind) {
    case NodeKind::Sequence: {
      List list;
      list.reserve(node.items.size());
      for (const auto& item : node.items) {
        list.push_back(toValue(*item, budget));
        if (budget.Exhausted()) break;
      }
      return Value{std::move(list)};
    }
    case NodeKind::Mapping: {
      Map map;
      for (const auto& [key, value] : detail::MappingPairs(node, budget)) {
        // Keys that are sequences or mappings are dropped, since Map is keyed by text.
        if (key->kind != NodeKind::Scalar) continue;
        map.insert_or_assign(key->value, toValue(*value, budget));
        if (budget.Exhausted()) break;
      }
      return Value{std::move(map)};
    }
    default:
      if (!budget.SpendScalar(node)) return Value{};
      return ScalarValue(node);
  }
}

// toValue's walk, visit for visit (so that the budget runs out alike),
// keeping references where toValue copies.
MappedScalars toMapped(const Node& start, detail::VisitBudget& budget) {
  const Node& node = start.Resolved();
  MappedScalars out;
  if (!budget.Spend()) return out;
  switch (node.kind) {
    case NodeKind::Sequence:
      for (const auto& item : node.items) {
        // Items' results are dropped; the call only keeps the budget's spending in step with
        // toValue.
        toMapped(*item, budget);
        if (budget.Exhausted()) break;
      }
      return out;
    case NodeKind::Mapping:
      for (const auto& [key, value] : detail::MappingPairs(node, budget)) {
        if (key->kind != NodeKind::Scalar) continue;
        out.entries.insert_or_assign(key->value, toMapped(*value, budget));
        if (budget.Exhausted()) break;
      }
      return out;
    default:
      // On a spent budget the scalar stays null, and the caller reports exhaustion instead.
      if (budget.SpendScalar(node)) out.scalar = &node;
      return out;
  }
}

}  // namespace

// The budget grows with the input, 200,000 visits plus 4 per byte, so larger documents may expand
// more before being refused.
Result<Value> ToValue(const Node& node, std::size_t input_size) {
  detail::VisitBudget budget(input_size);
  // Built in place: moving a finished Value into the Result trips a false
  // uninitialised-use warning of g++ 12 at -O2.
  Result<Value> result(Value{});
  result.value() = toValue(node, budget);
  if (budget.Exhausted()) return Error(detail::VisitBudget::kMessage);
  return result;
}

Result<MappedScalars> ToMappedScalars(const Node& node, std::size_t input_size) {
  detail::VisitBudget budget(input_size);
  MappedScalars result = toMapped(node, budget);
  if (budget.Exhausted()) return Error(detail::VisitBudget::kMessage);
  return result;
}

Result<Value> DecodeGeneric(std::string_view text) {
  auto root = Parse(text);
  if (!root) return Unexpected(root.error());
  // A null root means the text held no document, for example empty input, and decodes to a null
  // Value.
  if (*root == nullptr) return Result<Value>(Value{});
  return ToValue(**root, text.size());
}

}  // namespace quarvel::yaml
