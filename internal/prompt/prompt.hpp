// Terminal prompts. A prompter asks on a command's output and reads the
// answers line by line from its input, so answers piped in line by line
// reach the right question.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "internal/errors/error.hpp"

namespace quarvel::prompt {

// A reader that shows a question itself and lets the user edit the answer
// (internal/prompt/editline.hpp gives the one for a terminal).
class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // Shows `question` and returns the line typed, without its line break. End
  // of input fails as ReadLine does.
  virtual Result<std::string> Edit(const std::string& question) = 0;
};

class Prompter {
 public:
  // Questions on `out`, answers from `in`. `echoed`: the input is a terminal,
  // which echoes the Enter that ends an answer.
  Prompter(std::istream& in, std::ostream& out, bool echoed = false)
      : in_(in), out_(out), echoed_(echoed) {}

  // Answers from standard input (echoed when it is a terminal), questions on
  // `out`.
  static Prompter Terminal(std::ostream& out);

  // Reads one line (without its line break). End of input before any
  // character fails with "EOF".
  Result<std::string> ReadLine();

  // Writes "<message> " (or "<message> [<default>] " with a default) and
  // reads one line; an empty line takes the default. End of input fails with
  // "EOF".
  Result<std::string> Text(const std::string& message,
                           const std::optional<std::string>& default_value = std::nullopt);

  // Asks a yes/no question: "<message> [Y/n] " or "<message> [y/N] ".
  // Accepts y, yes, n, no in any case; an empty line takes the default; any
  // other answer asks again. End of input fails with "EOF".
  Result<bool> Confirm(const std::string& message, bool default_yes);

  // Sends the questions of Text and Confirm through `editor`, which shows
  // them and reads the answers (nullptr: back to the input stream). ReadLine
  // keeps reading the input stream.
  void UseEditor(LineEditor* editor) { editor_ = editor; }

 private:
  void endAnsweredLine();
  Result<std::string> answer(const std::string& question);

  std::istream& in_;
  std::ostream& out_;
  bool echoed_;
  LineEditor* editor_ = nullptr;
};

// The prompts of Prompter::Terminal(std::cout), for the commands whose output
// is the process's own.
Result<std::string> ReadLine();
Result<std::string> Text(const std::string& message,
                         const std::optional<std::string>& default_value = std::nullopt);
Result<bool> Confirm(const std::string& message, bool default_yes);

// True for the error a prompt returns at the end of input.
bool IsEndOfInput(const Error& error);

// The error a prompt returns at the end of input.
Error EndOfInput();

}  // namespace quarvel::prompt
