// Execution: walk the parsed tree against a data value and append to a sink.
// Values from the data stay references into it, so a large text is never
// copied on its way to the output.
#include <fmt/format.h>

#include "internal/render/impl.hpp"

namespace quarvel::render {

namespace {

using detail::Arg;
using detail::Command;
using detail::Node;
using detail::Pipe;

// Lets a map key or value be handled as a data reference without copying it; the Ref points at
// `s`, so `s` must outlive every use of the result.
reflect::Ref stringRef(const std::string& s) {
  return reflect::Ref{&reflect::TypeOf<std::string>::Get(), const_cast<std::string*>(&s)};
}

// Empty text, zero, false and nil are false; a record is always true, an optional is true when
// set, and other references (lists, maps, text) are true when not empty.
bool truth(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return !s->empty();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* r = std::get_if<reflect::Ref>(&v)) {
    switch (r->kind()) {
      case reflect::Kind::Record:
        return true;
      case reflect::Kind::Optional:
        return r->OptionalValue().ptr != nullptr;
      default:
        return !reflect::IsEmpty(*r);
    }
  }
  return false;
}

void printRef(const reflect::Ref& r, std::string& out);

// A nil value (no alternative matched) prints as "<no value>".
void print(const Value& v, std::string& out) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    out += *s;
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    fmt::format_to(std::back_inserter(out), "{}", *i);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (const auto* r = std::get_if<reflect::Ref>(&v)) {
    printRef(*r, out);
  } else {
    out += "<no value>";
  }
}

// Text, integers and yes/no values print plainly; the composite kinds get a
// readable form for templates that print them whole.
void printRef(const reflect::Ref& r, std::string& out) {
  switch (r.kind()) {
    case reflect::Kind::String:
      out += r.AsString();
      return;
    case reflect::Kind::Int:
      fmt::format_to(std::back_inserter(out), "{}", r.AsInt());
      return;
    case reflect::Kind::Bool:
      out += r.AsBool() ? "true" : "false";
      return;
    // Entries appear in the map's own key order, separated by blanks: {"a":"1","b":"2"} prints
    // "map[a:1 b:2]".
    case reflect::Kind::StringMap: {
      out += "map[";
      bool first = true;
      for (const auto& [k, v] : r.AsStringMap()) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        out += v;
      }
      out += ']';
      return;
    }
    // A list of 1 and 2 prints "[1 2]"; elements recurse, so nested lists nest their brackets.
    case reflect::Kind::List:
      out += '[';
      for (std::size_t i = 0; i < r.ListSize(); ++i) {
        if (i > 0) out += ' ';
        printRef(r.ListAt(i), out);
      }
      out += ']';
      return;
    // An unset optional prints "<nil>", a set one its value after "&", e.g. "&5".
    case reflect::Kind::Optional:
      if (r.OptionalValue().ptr == nullptr) {
        out += "<nil>";
      } else {
        out += '&';
        printRef(r.OptionalValue(), out);
      }
      return;
    case reflect::Kind::RecordMap: {
      out += "map[";
      bool first = true;
      for (const std::string& key : r.MapKeys()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        printRef(r.MapFind(key), out);
      }
      out += ']';
      return;
    }
    // Only field values are printed, in declared order and without names: a record holding "web"
    // and 3 prints "{web 3}".
    case reflect::Kind::Record:
      out += '{';
      for (std::size_t i = 0; i < r.type->fields.size(); ++i) {
        if (i > 0) out += ' ';
        printRef(r.FieldRef(r.type->fields[i]), out);
      }
      out += '}';
      return;
  }
}

// Called only for values that are not data references, so a reference never reaches the final
// "<nil>".
const char* kindName(const Value& v) {
  if (std::holds_alternative<std::string>(v)) return "string";
  if (std::holds_alternative<std::int64_t>(v)) return "int64";
  if (std::holds_alternative<bool>(v)) return "bool";
  return "<nil>";
}

// A value during execution, with where it came from: the place in the data
// of a value read from it, or the values of the data that a function's
// result was made from.
struct Traced {
  Value value;
  std::optional<Path> path;  // set for a value of the data
  // Accumulates over nested calls, so a function of a function's result still reports the original
  // data.
  std::vector<Input> from;   // what a computed value was made from

  // What this value brings into the output when printed or handed to
  // `function` as its argument number `argument`.
  void AddInputs(std::vector<Input>& inputs, std::string_view function,
                 std::size_t argument) const {
    // Only a value read from the data names itself; a computed value passes on what it was made
    // from, and a constant adds nothing.
    if (path) {
      if (const auto* r = std::get_if<reflect::Ref>(&value)) {
        inputs.push_back(Input{*r, *path, function, argument});
      }
    }
    inputs.insert(inputs.end(), from.begin(), from.end());
  }

  // A value inside this one, reached by `step`.
  Traced Inner(Value inner, PathStep step) const {
    // The path grows only when the parent has one, i.e. when tracing is on.
    Traced t{std::move(inner), std::nullopt, from};
    if (path) {
      t.path = *path;
      t.path->push_back(step);
    }
    return t;
  }
};

// Walks the node tree once, appending to out_. Variables live on the stack vars_; if and range
// record its size first and cut back to it afterwards, which scopes the names they declare.
class Executor {
 public:
  Executor(const Template::Impl& t, std::string& out, const SubstitutionHook* hook)
      : t_(t), out_(out), hook_(hook) {}

  Status Run(reflect::Ref data) {
    // Without a hook nobody asks where a value came from: no paths are kept.
    Traced root{data, std::nullopt, {}};
    // A hook that is set but empty counts as none.
    if (hook_ != nullptr && *hook_) root.path = Path{};
    // "$" is pushed first and every scope cuts back to a mark at or above it, so "$" stays visible
    // for the whole run.
    vars_.emplace_back("$", root);
    return walk(t_.root, root);
  }

 private:
  Error errorAt(std::size_t pos, std::string_view context, std::string_view reason) const {
    return Error(fmt::format("template: {}: executing {} at <{}>: {}", location(pos),
                             detail::Quote(t_.name), context, reason));
  }

  // "name:line:col", the column counted in bytes from 0 at the line's start.
  std::string location(std::size_t pos) const {
    std::size_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < pos && i < t_.text.size(); ++i) {
      if (t_.text[i] == '\n') {
        ++line;
        lineStart = i + 1;
      }
    }
    return fmt::format("{}:{}:{}", t_.name, line, pos - lineStart);
  }

  // Stops at the first failing node; what earlier nodes appended to out_ stays.
  Status walk(const std::vector<Node>& nodes, const Traced& dot) {
    for (const Node& n : nodes) {
      Status s = walkNode(n, dot);
      if (!s) return s;
    }
    return Ok();
  }

  Status walkNode(const Node& n, const Traced& dot) {
    switch (n.kind) {
      case Node::Kind::Text:
        out_ += n.text;
        return Ok();
      case Node::Kind::Action: {
        Traced v;
        if (Status s = evalPipe(dot, n.pipe, v); !s) return s;
        // A declaring action binds instead of printing; the variable stays until the enclosing if
        // or range cuts vars_ back.
        if (!n.pipe.decl.empty()) {
          vars_.emplace_back(n.pipe.decl[0], std::move(v));
        } else {
          printTraced(v);
        }
        return Ok();
      }
      case Node::Kind::If: {
        // A variable declared in the condition is visible in both branches and removed afterwards.
        const std::size_t mark = vars_.size();
        Traced v;
        if (Status s = evalPipe(dot, n.pipe, v); !s) return s;
        if (!n.pipe.decl.empty()) vars_.emplace_back(n.pipe.decl[0], v);
        Status s = walk(truth(v.value) ? n.body : n.elseBody, dot);
        vars_.resize(mark);
        return s;
      }
      case Node::Kind::Range:
        return walkRange(n, dot);
    }
    return Ok();
  }

  // Prints a value and tells the hook what of the data went into it.
  void printTraced(const Traced& v) {
    // The substitution covers the bytes from begin to out_'s new end, i.e. exactly the printed
    // text.
    const std::size_t begin = out_.size();
    print(v.value, out_);
    if (hook_ == nullptr || !*hook_) return;
    Substitution sub{begin, out_.size(), {}};
    v.AddInputs(sub.inputs, {}, 0);
    // Plain constants and text bring no inputs, so they produce no hook call.
    if (!sub.inputs.empty()) (*hook_)(std::move(sub));
  }

  Status walkRange(const Node& n, const Traced& dot) {
    // Every exit cuts vars_ back to this mark so loop variables do not outlive the range.
    const std::size_t mark = vars_.size();
    Traced v;
    if (Status s = evalPipe(dot, n.pipe, v); !s) return s;
    std::size_t count = 0;
    auto iteration = [&](const Traced& key, const Traced& elem) -> Status {
      ++count;
      // Cutting back each time drops the previous iteration's variables and those its body
      // declared.
      vars_.resize(mark);
      // One declared name binds the element; two bind key (or list index) and element. Dot becomes
      // the element.
      if (n.pipe.decl.size() == 1) vars_.emplace_back(n.pipe.decl[0], elem);
      if (n.pipe.decl.size() == 2) {
        vars_.emplace_back(n.pipe.decl[0], key);
        vars_.emplace_back(n.pipe.decl[1], elem);
      }
      return walk(n.body, elem);
    };
    Status status;
    if (const auto* r = std::get_if<reflect::Ref>(&v.value)) {
      reflect::Ref target = *r;
      // A set optional is ranged over as its value; an unset one has a null pointer and visits
      // nothing.
      if (target.kind() == reflect::Kind::Optional) target = target.OptionalValue();
      if (target.ptr == nullptr) {
        // an absent record has nothing to visit
      } else if (target.kind() == reflect::Kind::StringMap) {
        // std::map keeps its keys in byte order, which is the visiting order.
        for (const auto& [key, elem] : target.AsStringMap()) {
          PathStep keyStep{PathStep::Kind::MapKey, nullptr, 0, key};
          PathStep valueStep{PathStep::Kind::MapValue, nullptr, 0, key};
          // Key and value get separate path steps, so the hook can tell which of the two a printed
          // text came from.
          status = iteration(v.Inner(stringRef(key), keyStep), v.Inner(stringRef(elem), valueStep));
          if (!status) break;
        }
      } else if (target.kind() == reflect::Kind::List) {
        // The "&& status" condition stops the loop after the first failing iteration.
        for (std::size_t i = 0; i < target.ListSize() && status; ++i) {
          // A list index is a plain integer with no path, so printing it reports no data input.
          Traced index{static_cast<std::int64_t>(i), std::nullopt, {}};
          status = iteration(
              index, v.Inner(target.ListAt(i), PathStep{PathStep::Kind::Index, nullptr, i, {}}));
        }
      } else {
        std::string shown;
        print(v.value, shown);
        return errorAt(n.pipe.pos, n.pipe.Text(),
                       fmt::format("range can't iterate over {}", shown));
      }
    } else if (!std::holds_alternative<std::monostate>(v.value)) {
      std::string shown;
      print(v.value, shown);
      return errorAt(n.pipe.pos, n.pipe.Text(), fmt::format("range can't iterate over {}", shown));
    }
    vars_.resize(mark);
    if (!status) return status;
    // The else body runs only when nothing was visited, with the outer dot, not an element.
    if (count == 0) {
      status = walk(n.elseBody, dot);
      vars_.resize(mark);
    }
    return status;
  }

  // Each command after the first gets the previous result as its last argument: "X | f 1" calls
  // f(1, X).
  Status evalPipe(const Traced& dot, const Pipe& pipe, Traced& result) {
    for (std::size_t i = 0; i < pipe.cmds.size(); ++i) {
      Traced next;
      Status s = evalCommand(dot, pipe.cmds[i], i > 0 ? &result : nullptr, next);
      if (!s) return s;
      result = std::move(next);
    }
    return Ok();
  }

  // Arguments are evaluated left to right; an evaluation error stops before the function runs.
  Status evalCommand(const Traced& dot, const Command& cmd, const Traced* piped, Traced& result) {
    const Arg& first = cmd.args[0];
    // A command that does not start with a function is just its operand.
    if (first.kind != Arg::Kind::Function) return evalArg(dot, first, result);
    std::vector<Traced> args;
    for (std::size_t i = 1; i < cmd.args.size(); ++i) {
      Traced a;
      if (Status s = evalArg(dot, cmd.args[i], a); !s) return s;
      args.push_back(std::move(a));
    }
    if (piped != nullptr) args.push_back(*piped);
    return call(first.text, args, cmd.pos, cmd.Text(), result);
  }

  Status call(const std::string& name, const std::vector<Traced>& args, std::size_t pos,
              std::string_view context, Traced& result) {
    std::vector<Value> values;
    values.reserve(args.size());
    for (const Traced& a : args) values.push_back(a.value);
    // Functions see bare values; the tracing stays here and is rebuilt on the result.
    Result<Value> r = t_.funcs.at(name)(values);
    if (!r) {
      return r.error().wrapf("template: {}: executing {} at <{}>: error calling {}: {}",
                             location(pos), detail::Quote(t_.name), context, name);
    }
    result = Traced{std::move(r).value(), std::nullopt, {}};
    // Each argument's inputs are tagged with the function name and its position: in "f .A 2", .A
    // is recorded as argument 0 and the constant 2 adds nothing.
    for (std::size_t i = 0; i < args.size(); ++i) args[i].AddInputs(result.from, name, i);
    return Ok();
  }

  Status evalArg(const Traced& dot, const Arg& arg, Traced& result) {
    switch (arg.kind) {
      case Arg::Kind::Dot:
        result = dot;
        return Ok();
      case Arg::Kind::Field:
        return walkFields(dot, arg, result);
      case Arg::Kind::Variable:
        // Searched from the newest binding, so an inner declaration hides an outer one of the same
        // name.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->first == arg.variable) return walkFields(it->second, arg, result);
        }
        return errorAt(arg.pos, arg.text, fmt::format("undefined variable: {}", arg.variable));
      case Arg::Kind::Int:
        result = Traced{arg.integer, std::nullopt, {}};
        return Ok();
      case Arg::Kind::String:
        result = Traced{arg.string, std::nullopt, {}};
        return Ok();
      case Arg::Kind::Bool:
        result = Traced{arg.boolean, std::nullopt, {}};
        return Ok();
      case Arg::Kind::Nil:
        result = Traced{};
        return Ok();
      // A function named alone as an operand is called with no arguments.
      case Arg::Kind::Function:
        return call(arg.text, {}, arg.pos, arg.text, result);
      case Arg::Kind::Pipe:
        return evalPipe(dot, *arg.pipe, result);
    }
    return Ok();
  }

  // Follows arg.fields from `start`; an absent optional record or a missing
  // field stops the walk with the reason the user needs to fix the data.
  Status walkFields(const Traced& start, const Arg& arg, Traced& result) {
    Traced cur = start;
    for (const std::string& name : arg.fields) {
      const auto* r = std::get_if<reflect::Ref>(&cur.value);
      if (r == nullptr) {
        // Fields of nil report a nil pointer; fields of text, integers or yes/no values report
        // their kind.
        std::string reason =
            std::holds_alternative<std::monostate>(cur.value)
                ? fmt::format("nil pointer evaluating <nil>.{}", name)
                : fmt::format("can't evaluate field {} in type {}", name, kindName(cur.value));
        return errorAt(arg.pos, arg.text, reason);
      }
      reflect::Ref ref = *r;
      // One optional level is unwrapped per step before the field is looked up.
      if (ref.kind() == reflect::Kind::Optional) {
        reflect::Ref inner = ref.OptionalValue();
        if (inner.ptr == nullptr) {
          return errorAt(arg.pos, arg.text,
                         fmt::format("nil pointer evaluating {}.{}", ref.type->name, name));
        }
        ref = inner;
      }
      // Only records have fields; lists, maps and text all fail with their type's name.
      const reflect::Field* field =
          ref.kind() == reflect::Kind::Record ? ref.type->FieldByName(name) : nullptr;
      if (field == nullptr) {
        return errorAt(arg.pos, arg.text,
                       fmt::format("can't evaluate field {} in type {}", name, ref.type->name));
      }
      cur = cur.Inner(ref.FieldRef(*field), PathStep{PathStep::Kind::Field, field, 0, {}});
    }
    result = std::move(cur);
    return Ok();
  }

  const Template::Impl& t_;
  std::string& out_;
  const SubstitutionHook* hook_;
  // Name and value pairs; lookups scan from the end, scopes cut from the end.
  std::vector<std::pair<std::string, Traced>> vars_;
};

}  // namespace

Result<Template> Template::Parse(const std::string& name, std::string_view text, FuncMap funcs) {
  auto impl = std::make_shared<Impl>();
  impl->name = name;
  impl->text = std::string(text);
  impl->funcs = std::move(funcs);
  detail::ParseFailure failure;
  // The stored copy is parsed, so node offsets refer to the same text that location() later scans.
  if (!detail::ParseText(impl->text, impl->funcs, impl->root, failure)) {
    return Error(fmt::format("template: {}:{}: {}", name, failure.line, failure.reason));
  }
  return Template(std::move(impl));
}

// Without a hook no paths are built; output is appended to `out`, which keeps partial output when
// execution fails.
Status Template::Execute(reflect::Ref data, std::string& out) const {
  return Executor(*impl_, out, nullptr).Run(data);
}

Status Template::Execute(reflect::Ref data, std::string& out, const SubstitutionHook& hook) const {
  return Executor(*impl_, out, &hook).Run(data);
}

const std::string& Template::Name() const { return impl_->name; }

// Accepts literal text or a reference to text in the data; a null reference or any other kind
// gives nothing.
std::optional<std::string_view> TextOf(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* r = std::get_if<reflect::Ref>(&value)) {
    if (r->ptr != nullptr && r->kind() == reflect::Kind::String) return r->AsString();
  }
  return std::nullopt;
}

// Like TextOf, for literal integers and integer references in the data.
std::optional<std::int64_t> IntOf(const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* r = std::get_if<reflect::Ref>(&value)) {
    if (r->ptr != nullptr && r->kind() == reflect::Kind::Int) return r->AsInt();
  }
  return std::nullopt;
}

}  // namespace quarvel::render
