// Terminal prompts. One line reader over standard input serves every prompt,
// so answers piped in line by line reach the right question.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "internal/errors/error.hpp"

namespace quarvel::prompt {

// Reads one line (without its line break) from the shared reader over
// standard input. End of input before any character fails with "EOF".
Result<std::string> ReadLine();

// Writes "<message> " (or "<message> [<default>] " with a default) to
// standard output and reads one line; an empty line takes the default.
// End of input fails with "EOF".
Result<std::string> Text(const std::string& message,
                         const std::optional<std::string>& default_value = std::nullopt);

// Asks a yes/no question: "<message> [Y/n] " or "<message> [y/N] ".
// Accepts y, yes, n, no in any case; an empty line takes the default; any
// other answer asks again. End of input fails with "EOF".
Result<bool> Confirm(const std::string& message, bool default_yes);

// True for the error a prompt returns at the end of input.
bool IsEndOfInput(const Error& error);

// The error a prompt returns at the end of input.
Error EndOfInput();

// Points the prompts at other streams (tests); nullptr restores std::cin/std::cout.
void SetStreams(std::istream* in, std::ostream* out);

// A reader that shows a question itself and lets the user edit the answer
// (internal/prompt/editline.hpp gives the one for a terminal).
class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // Shows `question` and returns the line typed, without its line break. End
  // of input fails as ReadLine does.
  virtual Result<std::string> Edit(const std::string& question) = 0;
};

// Sends the questions of Text through `editor` (nullptr: back to the shared
// line reader). Streams set by SetStreams take precedence over an editor.
void SetLineEditor(LineEditor* editor);

}  // namespace quarvel::prompt
