// The typed decode: a node tree read into a described record by the reading
// rules of the project file (zero values, exact keys, unknown keys skipped,
// every mismatch collected).

#include <fmt/format.h>

#include <iterator>
#include <utility>
#include <vector>

#include "internal/text/text.hpp"
#include "internal/yaml/nodes.hpp"
#include "internal/yaml/resolve.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace {

using detail::ScalarKind;

// How a scalar reads: its kind under the reading rules, honouring an
// explicit tag.
ScalarKind kindOf(const Node& node) {
  // An explicit tag decides the kind before the text is looked at, so `!!str 42` reads as a string
  // even though a plain `42` would not.
  if (node.tag == "!!str") return ScalarKind::String;
  if (node.tag == "!!int") return ScalarKind::Int;
  if (node.tag == "!!bool") return ScalarKind::Bool;
  if (node.tag == "!!float") return ScalarKind::Float;
  if (node.tag == "!!null") return ScalarKind::Null;
  if (node.tag == "!!timestamp") return ScalarKind::Timestamp;
  // Any other tag, or a quoted or block scalar, reads as text: `'true'` is a String here. Only
  // plain untagged scalars reach ResolveWide.
  if (!node.tag.empty() || node.style != ScalarStyle::Plain) return ScalarKind::String;
  return detail::ResolveWide(node.value);
}

// One Decoder serves one decode. Its budget is shared by the node visits, the scalar charges and
// the MappingPairs walks. Mismatches are collected and the walk goes on, so every wrong value in
// the file is reported together.
class Decoder {
 public:
  // A taking decoder moves each text that no alias reaches out of its node.
  Decoder(std::size_t input_size, bool taking) : budget_(input_size), taking_(taking) {}

  // The budget is spent before aliases are resolved. When it runs out the walk stops without a
  // message, and the caller learns of it through Exhausted.
  void Decode(const Node& start, reflect::Ref target) {
    if (!budget_.Spend()) return;
    const Node& node = start.Resolved();
    if (detail::IsNull(node)) return;  // null leaves the zero value
    switch (target.kind()) {
      case reflect::Kind::String:
        if (node.kind != NodeKind::Scalar) return mismatch(node, target);
        // A scalar's text is charged as well. When the charge is refused, the string keeps its
        // earlier value.
        if (!budget_.SpendScalar(node)) return;
        // Moving out of a const node is possible because taking decoders only get trees their
        // callers own: Decode parses its own, and DecodeNodeTaking takes a non-const Node.
        if (taking_ && !node.shared) {
          target.AsString() = std::move(const_cast<Node&>(node).value);
        } else {
          target.AsString() = node.value;
        }
        return;
      case reflect::Kind::Int:
        return decodeInt(node, target);
      case reflect::Kind::Bool:
        return decodeBool(node, target);
      case reflect::Kind::StringMap:
        return decodeMap(node, target);
      case reflect::Kind::List:
        if (node.kind != NodeKind::Sequence) return mismatch(node, target);
        // ListAppend runs before the item is read. Whatever it adds stays in place even when the
        // item is null or mismatched.
        for (const auto& item : node.items) Decode(*item, target.ListAppend());
        return;
      case reflect::Kind::Optional: {
        // An optional that already holds a value is read into in place rather than re-created. A
        // null never gets here, so null leaves the optional as it was.
        reflect::Ref value = target.OptionalValue();
        Decode(node, value.ptr != nullptr ? value : target.OptionalEmplace());
        return;
      }
      case reflect::Kind::Record:
        return decodeRecord(node, target);
      case reflect::Kind::RecordMap:
        return decodeRecordMap(node, target);
    }
  }

  // A mutable reference, so decodeCollecting can move the collected mismatches out.
  std::vector<Mismatch>& Errors() { return errors_; }
  bool Exhausted() const { return budget_.Exhausted(); }

 private:
  void mismatch(const Node& node, reflect::Ref target) {
    errors_.push_back(MismatchOf(node, target.type->name));
  }

  // The scalar must read as Int and ParseWideInt must accept it. A quoted `"5"` and a `!!int` tag
  // on unparsable text both end in a mismatch.
  void decodeInt(const Node& node, reflect::Ref target) {
    if (node.kind == NodeKind::Scalar && kindOf(node) == ScalarKind::Int) {
      if (auto v = detail::ParseWideInt(node.value)) {
        target.AsInt() = *v;
        return;
      }
    }
    mismatch(node, target);
  }

  // Among Bool-kind scalars only the three spellings of true and of false are taken; any other
  // Bool-kind text is a mismatch. String-kind scalars, quoted ones included, are offered to
  // OldBool.
  void decodeBool(const Node& node, reflect::Ref target) {
    if (node.kind == NodeKind::Scalar) {
      ScalarKind kind = kindOf(node);
      if (kind == ScalarKind::Bool) {
        const std::string& v = node.value;
        if (v == "true" || v == "True" || v == "TRUE") return void(target.AsBool() = true);
        if (v == "false" || v == "False" || v == "FALSE") return void(target.AsBool() = false);
      } else if (kind == ScalarKind::String) {
        if (auto old = detail::OldBool(node.value)) return void(target.AsBool() = *old);
      }
    }
    mismatch(node, target);
  }

  // insert_or_assign lets a repeated key replace the earlier entry, so the last value written
  // wins.
  void decodeMap(const Node& node, reflect::Ref target) {
    if (node.kind != NodeKind::Mapping) return mismatch(node, target);
    static const reflect::Type& kText = reflect::TypeOf<std::string>::Get();
    reflect::StringMap& map = target.AsStringMap();
    for (const auto& [key, value] : detail::MappingPairs(node, budget_)) {
      std::string k, v;
      // Keys stay in the tree: the places of findings are looked up by them.
      const bool taking = std::exchange(taking_, false);
      Decode(*key, reflect::Ref{&kText, &k});
      // The flag is restored before the value is read, so values may still be moved while keys
      // stay in the tree.
      taking_ = taking;
      Decode(*value, reflect::Ref{&kText, &v});
      map.insert_or_assign(std::move(k), std::move(v));
    }
  }

  // A map of records: each key names an entry, read as a record.
  void decodeRecordMap(const Node& node, reflect::Ref target) {
    if (node.kind != NodeKind::Mapping) return mismatch(node, target);
    static const reflect::Type& kText = reflect::TypeOf<std::string>::Get();
    // Unlike decodeRecord, non-scalar keys are not skipped here: they go through the String decode
    // and end in a mismatch.
    for (const auto& [key, value] : detail::MappingPairs(node, budget_)) {
      std::string k;
      const bool taking = std::exchange(taking_, false);
      Decode(*key, reflect::Ref{&kText, &k});
      taking_ = taking;
      Decode(*value, target.MapInsert(k));
    }
  }

  // Keys must match a field key exactly. Non-scalar and unknown keys are passed over, the same way
  // the Walker in walk.cpp passes over them, so the places it records match what is loaded.
  void decodeRecord(const Node& node, reflect::Ref target) {
    if (node.kind != NodeKind::Mapping) return mismatch(node, target);
    for (const auto& [key, value] : detail::MappingPairs(node, budget_)) {
      if (key->kind != NodeKind::Scalar) continue;
      const reflect::Field* field = target.type->FieldByKey(key->value);
      if (field == nullptr) continue;  // unknown keys are skipped with their values
      Decode(*value, target.FieldRef(*field));
    }
  }

  detail::VisitBudget budget_;
  bool taking_;
  std::vector<Mismatch> errors_;
};

// A spent budget wins over mismatches: the budget error is returned and what was collected is
// dropped. Otherwise mismatches are appended without clearing, so several decodes can share one
// list.
Status decodeCollecting(const Node& root, std::size_t input_size, reflect::Ref target, bool taking,
                        std::vector<Mismatch>& mismatches) {
  Decoder decoder(input_size, taking);
  decoder.Decode(root, target);
  if (decoder.Exhausted()) return Error(detail::VisitBudget::kMessage);
  std::move(decoder.Errors().begin(), decoder.Errors().end(), std::back_inserter(mismatches));
  return Ok();
}

Status decodeNode(const Node& root, std::size_t input_size, reflect::Ref target, bool taking) {
  std::vector<Mismatch> mismatches;
  if (Status s = decodeCollecting(root, input_size, target, taking, mismatches); !s) return s;
  if (!mismatches.empty()) return MismatchReport(mismatches);
  return Ok();
}

}  // namespace

// An explicit tag is returned as written. Without one, the tag follows the kind: quoted `'42'`
// gives `!!str`, a mapping gives `!!map`.
std::string TagOf(const Node& start) {
  const Node& node = start.Resolved();
  if (!node.tag.empty()) return node.tag;
  if (node.kind == NodeKind::Mapping) return "!!map";
  if (node.kind == NodeKind::Sequence) return "!!seq";
  switch (kindOf(node)) {
    case ScalarKind::Null:
      return "!!null";
    case ScalarKind::Bool:
      return "!!bool";
    case ScalarKind::Int:
      return "!!int";
    case ScalarKind::Float:
      return "!!float";
    case ScalarKind::Timestamp:
      return "!!timestamp";
    default:
      return "!!str";
  }
}

Mismatch MismatchOf(const Node& start, std::string_view target) {
  const Node& node = start.Resolved();
  std::string shown;
  if (node.kind == NodeKind::Scalar) {
    // Long values are cut to their first seven bytes (never inside a
    // character) so that one line of the error stays readable.
    std::string_view value = node.value;
    // With 11 or more bytes, a 12-byte `abcdefghijkl` shows as `abcdefg...`. A 10-byte value is
    // shown whole. Mappings and sequences show no value at all.
    if (value.size() > 10) {
      shown = fmt::format(" `{}...`", text::CutAtCharacter(value, 7));
    } else {
      shown = fmt::format(" `{}`", value);
    }
  }
  return Mismatch{node.line,
                  fmt::format("cannot unmarshal {}{} into {}", TagOf(node), shown, target),
                  node.kind};
}

// The error carries the first problem's line, or 0 for an empty list. oneLine in walk.cpp later
// folds these continuation lines into one.
Error MismatchReport(const std::vector<Mismatch>& problems) {
  std::string report = "yaml: unmarshal errors:";
  for (const Mismatch& p : problems) report += fmt::format("\n  line {}: {}", p.line, p.text);
  return Error(std::move(report)).atLine(problems.empty() ? 0 : problems.front().line);
}

Status Decode(std::string_view text, reflect::Ref target) {
  auto root = Parse(text);
  if (!root) return root.error();
  // A document with no root node decodes to Ok and leaves the target untouched.
  if (*root == nullptr) return Ok();
  // The tree is this call's own: its texts may move into the record.
  return decodeNode(**root, text.size(), target, true);
}

// A non-taking decode leaves every text in the tree, so the walk and the finding lookups can still
// read it.
Status DecodeNode(const Node& root, std::size_t input_size, reflect::Ref target) {
  return decodeNode(root, input_size, target, false);
}

Status DecodeNodeCollecting(const Node& root, std::size_t input_size, reflect::Ref target,
                            std::vector<Mismatch>& mismatches) {
  return decodeCollecting(root, input_size, target, false, mismatches);
}

Status DecodeNodeTaking(Node& root, std::size_t input_size, reflect::Ref target) {
  return decodeNode(root, input_size, target, true);
}

Status DecodeNodeTaking(Node& root, std::size_t input_size, reflect::Ref target,
                        std::vector<Mismatch>& mismatches) {
  return decodeCollecting(root, input_size, target, true, mismatches);
}

}  // namespace quarvel::yaml
