// quarvel's template language: text with {{actions}} rendered against a
// described record (see internal/reflect).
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

namespace quarvel::tmpl {

// A value passed to or returned from a template function.
using Value = std::variant<std::monostate, std::string, std::int64_t, bool, reflect::Ref>;

// A template function: gets its arguments (pipeline value last) and returns
// a value or an error (reported as "error calling <name>: <error>").
using Function = std::function<Result<Value>(const std::vector<Value>& args)>;
using FuncMap = std::map<std::string, Function>;

// The text held by a function argument (a text, or a text field of the
// data); nullopt for any other kind of value.
std::optional<std::string_view> TextOf(const Value& value);
// The integer held by a function argument; nullopt for any other kind.
std::optional<std::int64_t> IntOf(const Value& value);

// ---- substitutions -----------------------------------------------------------

// One step from a value of the data to a value inside it.
struct PathStep {
  enum class Kind { Field, Index, MapValue, MapKey };
  Kind kind = Kind::Field;
  const reflect::Field* field = nullptr;  // Field: the record's field
  std::size_t index = 0;                  // Index: the list item
  std::string_view key;                   // MapValue, MapKey: the entry's key, in the data
};
// Where a value sits in the data a template renders; empty for the data itself.
using Path = std::vector<PathStep>;

// A value of the data that an action which prints reads: printed as it is,
// or handed to a function (directly, or through the result of another
// function it was handed to).
struct Input {
  reflect::Ref value;
  Path path;
  std::string_view function;  // the function it is handed to; empty when printed as it is
  std::size_t argument = 0;   // its position among that function's arguments
};

// What one action put into the output: the bytes [begin, end) of the output,
// and every value of the data that went into them. `function` and the map
// keys of a path stay valid while the template and the data live.
struct Substitution {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Input> inputs;
};

// Called after every action that printed anything taken from the data, in
// the order of the output.
using SubstitutionHook = std::function<void(Substitution)>;

class Template {
 public:
  // Parses `text` into a template called `name`; functions must all be in
  // `funcs`. Fails with "template: <name>:<line>: <reason>".
  static Result<Template> Parse(const std::string& name, std::string_view text, FuncMap funcs = {});

  // Renders against `data`, appending to `out`. Stops at the first error
  // ("template: <name>:<line>:<col>: executing "<name>" at <<action>>: <reason>");
  // what was written before stays in `out`.
  Status Execute(reflect::Ref data, std::string& out) const;
  // Execute, telling `hook` of every value of the data that reaches `out`.
  Status Execute(reflect::Ref data, std::string& out, const SubstitutionHook& hook) const;

  template <typename T>
  Status ExecuteRecord(const T& data, std::string& out) const {
    return Execute(reflect::RefOf(data), out);
  }

  const std::string& Name() const;

  struct Impl;

 private:
  explicit Template(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace quarvel::tmpl
