// quarvel's YAML layer: libyaml's parser turned into a node tree, a generic
// decode by the YAML 1.2 core rules, a typed decode into described records,
// and our own writer for the project file format.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/reflect/reflect.hpp"

namespace quarvel::yaml {

// ---- node tree --------------------------------------------------------------

enum class NodeKind { Scalar, Sequence, Mapping, Alias };
enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// One node of a parsed document. Aliases are resolved while building the tree:
// an alias node shares (points to) the anchored node, kept in `target`.
struct Node {
  NodeKind kind = NodeKind::Scalar;
  int line = 0;     // 1-based line of the node's start
  int column = 0;   // 1-based column of the node's start
  std::string tag;  // explicit tag as written ("!!str", "!custom"), empty when none
  ScalarStyle style = ScalarStyle::Plain;  // scalars only
  std::string value;                       // scalars only: the scalar's text
  std::vector<std::shared_ptr<Node>>
      items;                     // sequences: items; mappings: key, value, key, value...
  std::shared_ptr<Node> target;  // aliases only: the anchored node
  bool shared = false;  // anchored, or inside an anchored node: an alias may reach it again

  // The node itself, or the anchored node for an alias.
  const Node& Resolved() const { return kind == NodeKind::Alias ? *target : *this; }
};

// Which documents of a stream are read: the first (the rest is never read),
// or the only one (a second fails with "yaml: line N: a second document is
// not allowed here", N where it starts).
enum class Documents { First, Only };

// Parses the first YAML document of `text`. Empty input gives a null result
// (nullptr). Syntax errors read "yaml: line N: <libyaml's problem text>" (the
// line as YAML tooling reports it, left out when it is 0; the error carries
// the line of each failure that names one). A key given twice
// in one mapping, anywhere in the document, fails with
// "yaml: unmarshal errors:\n  line L: mapping key "k" already defined at line M"
// (one line per repetition); an alias before its anchor fails with
// "yaml: unknown anchor 'a' referenced"; nesting deeper than 1000 levels fails.
Result<std::shared_ptr<Node>> Parse(std::string_view text, Documents documents = Documents::First);

// Supplies input piece by piece: reads up to `size` bytes into `buffer` and
// returns how many, 0 at the end, or a read error.
using Reader = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Parse for input pulled from `read` as the parser needs it, so that the
// whole text is never held at once: the same results and errors, and a read
// error returned unchanged. With Documents::First reading stops after the
// first document.
Result<std::shared_ptr<Node>> ParseStream(const Reader& read,
                                          Documents documents = Documents::First);

// ---- generic decode ---------------------------------------------------------

struct Value;
using List = std::vector<Value>;
using Map = std::map<std::string, Value>;

// A YAML value decoded by the 1.2 core schema: plain null / true / false /
// integers / floats are typed, everything else (yes, no, on, off included) is
// text; quoted scalars are always text.
struct Value {
  std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map> data;

  bool IsNull() const { return std::holds_alternative<std::monostate>(data); }
  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(data);
  }
  template <typename T>
  const T& As() const {
    return std::get<T>(data);
  }
};

// Decodes a whole document generically. Non-text mapping keys are written
// as their scalar text; merge keys ("<<: *base") are applied. Fails with the
// errors of Parse, or when aliases would expand the document without bound.
Result<Value> DecodeGeneric(std::string_view text);
// Decodes one parsed node generically, with the bound on alias expansion
// that DecodeGeneric sets for a text of `input_size` bytes; fails with
// "yaml: document contains excessive aliasing".
Result<Value> ToValue(const Node& node, std::size_t input_size);

// The generic decode of one scalar node (the rules of ToValue).
Value ScalarValue(const Node& node);

// What the generic decode of a document holds in its mappings, without a
// copy of any text: a scalar by its node, a mapping by its entries (keys as
// written, a later key of the same text replacing an earlier one, as
// merged). Null scalars stay; sequences and empty mappings hold nothing.
struct MappedScalars {
  const Node* scalar = nullptr;
  std::map<std::string_view, MappedScalars> entries;
};

// MappedScalars of a parsed document, with the bound on alias expansion and
// the failure of ToValue. The result points into `node`.
Result<MappedScalars> ToMappedScalars(const Node& node, std::size_t input_size);

// ---- typed decode -----------------------------------------------------------

// Decodes `text` into the described record `target`, which the caller
// provides at its zero values. Unknown keys are skipped at any depth; null
// leaves the zero value; a text field takes any scalar, an integer field an
// integer scalar, a yes/no field true/false or y/yes/on/n/no/off; mismatches
// are collected and reported together as
// "yaml: unmarshal errors:\n  line N: cannot unmarshal !!str `8080` into int64"
// (one indented line per mismatch; no value shown for !!map and !!seq, values
// over 10 bytes cut to 7 and "..."). Parse errors are returned unchanged.
Status Decode(std::string_view text, reflect::Ref target);

// Decode for a document already parsed from a text of `input_size` bytes
// (which bounds alias expansion as in Decode); the same rules and errors.
Status DecodeNode(const Node& root, std::size_t input_size, reflect::Ref target);

// The tag of a node as every report of the YAML layer names it: the tag
// written on the node ("!!str", "!custom"), "!!map" or "!!seq" for a
// collection, and for a scalar the kind the typed decode reads it as: a
// quoted scalar is !!str, a plain one resolves by the wide rule (the YAML
// 1.2 core forms plus the 1.1 integer forms such as 0b101, 017 and 1_000,
// and dates and times), so "0b101" is !!int and "~" is !!null. Aliases name
// the tag of their anchored node.
std::string TagOf(const Node& start);

// DecodeNode that moves texts out of the tree into `target` where no alias
// can reach them again: afterwards the tree holds its structure, its places
// and its keys (record keys and map keys), not its values.
Status DecodeNodeTaking(Node& root, std::size_t input_size, reflect::Ref target);

// One problem of a report: the line it is on, its text after "line N: " and
// the kind of the node it is about.
struct Mismatch {
  int line = 0;
  std::string text;
  NodeKind kind = NodeKind::Scalar;
};

// A value that does not fit its target, as the reader reports it:
// "cannot unmarshal <TagOf(node)> `<value>` into <target>" (the value only
// for scalars; one over 10 bytes cut to its first 7, never inside a
// character, and "...").
Mismatch MismatchOf(const Node& start, std::string_view target);

// The reader's report of problems:
// "yaml: unmarshal errors:\n  line N: <text>", one line per problem; the
// error carries the first problem's line.
Error MismatchReport(const std::vector<Mismatch>& problems);

// DecodeNode that gives its mismatches to the caller, in document order,
// instead of failing with their report; other failures still fail.
Status DecodeNodeCollecting(const Node& root, std::size_t input_size, reflect::Ref target,
                            std::vector<Mismatch>& mismatches);

// DecodeNodeTaking that gives its mismatches to the caller, as
// DecodeNodeCollecting does.
Status DecodeNodeTaking(Node& root, std::size_t input_size, reflect::Ref target,
                        std::vector<Mismatch>& mismatches);

// Parse that gives the keys repeated in a mapping to the caller, as
// problems "mapping key "k" already defined at line M", instead of failing
// with their report; other failures still fail.
Result<std::shared_ptr<Node>> ParseCollecting(std::string_view text,
                                              std::vector<Mismatch>& repeated);

template <typename T>
Status DecodeInto(std::string_view text, T& target) {
  return Decode(text, reflect::RefOf(target));
}

// ---- writer -----------------------------------------------------------------

struct WriteOptions {
  int indent = 2;
  // Write every field under its field name in lower case instead of its key
  // (the side settings files use this form).
  bool lowerCaseFieldNames = false;
};

// Writes a described record as a YAML document in the project file format.
// The result ends with a line break.
std::string Write(reflect::Ref record, const WriteOptions& options = {});

template <typename T>
std::string WriteRecord(const T& record, const WriteOptions& options = {}) {
  return Write(reflect::RefOf(record), options);
}

// The scalar form of a text as the writer puts it after "key: " (plain,
// double-quoted, single-quoted); a text with a line break comes back
// double-quoted here, where Write uses a literal block.
std::string QuoteScalar(std::string_view text);

// Whether `text`, written plain, would read back as null, a yes/no value, a
// number or a time instead of a text (the cases QuoteScalar double-quotes).
bool ReadsAsOtherKind(std::string_view text);

// The first character of `text` that a document may not hold as it is: a
// control character other than line feed (and tab when `allowTab`), DEL, a
// C1 control, a non-character or a byte that is not valid UTF-8 (reported as
// kNotUtf8). Nothing when every character may stand.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;
std::optional<char32_t> FirstNonPrintable(std::string_view text, bool allowTab);
// A text as a double-quoted scalar, with every character that cannot stand
// there escaped ("\"", "\\", "\n", "\t", "\x7F", ...); a byte that is not
// UTF-8 is written as "\xNN", which reads back as another character.
std::string DoubleQuoted(std::string_view text);

// The ordering of map keys in written files: digit runs compare by value
// ("a2" before "a10").
bool KeyLess(std::string_view a, std::string_view b);

}  // namespace quarvel::yaml
