// The parsed form of a template: a tree of text, actions, conditions and
// loops. Private to the package; Parse builds it and Execute walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarvel::render::detail {

struct Pipe;

// One operand of a command: a field chain, a variable, a constant, a
// function name or a parenthesised pipeline.
struct Arg {
  enum class Kind { Dot, Field, Variable, Int, String, Bool, Nil, Function, Pipe };
  Kind kind = Kind::Dot;
  std::size_t pos = 0;              // byte offset that error messages point at
  std::string text;                 // the operand as written: ".App.Name", "$value", "4"
  std::string variable;             // Variable: its name with the "$"
  std::vector<std::string> fields;  // Field and Variable: field names to follow
  std::int64_t integer = 0;         // Int
  bool boolean = false;             // Bool
  std::string string;               // String: the unquoted text
  std::shared_ptr<Pipe> pipe;       // Pipe
};

// A function call or a single operand; a function name comes first.
struct Command {
  std::size_t pos = 0;
  std::vector<Arg> args;
  std::string Text() const;
};

struct Pipe {
  std::size_t pos = 0;
  std::vector<std::string> decl;  // variables declared with ":="
  std::vector<Command> cmds;
  std::string Text() const;
};

struct Node {
  enum class Kind { Text, Action, If, Range };
  Kind kind = Kind::Text;
  std::size_t pos = 0;
  std::string text;  // Text: copied to the output unchanged
  Pipe pipe;         // Action, If, Range
  std::vector<Node> body;
  std::vector<Node> elseBody;
};

}  // namespace quarvel::render::detail
