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

class Template {
 public:
  // Parses `text` into a template called `name`; functions must all be in
  // `funcs`. Fails with "template: <name>:<line>: <reason>".
  static Result<Template> Parse(const std::string& name, std::string_view text, FuncMap funcs = {});

  // Renders against `data`, appending to `out`. Stops at the first error
  // ("template: <name>:<line>:<col>: executing "<name>" at <<action>>: <reason>");
  // what was written before stays in `out`.
  Status Execute(reflect::Ref data, std::string& out) const;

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
