// Line editing for the questions asked at a terminal, through libedit:
// arrows, backspace, word and line motions, and the answers given earlier in
// the run one arrow-up away.
#pragma once

#include <memory>

#include "internal/prompt/prompt.hpp"

namespace quarvel::prompt {

// While it lives, the Text and Confirm questions of `prompter` go through a
// line editor, when standard input and standard output are both terminals;
// otherwise it changes nothing. Ctrl-C restores the terminal and ends the
// process as it would without the editor.
class TerminalEditing {
 public:
  explicit TerminalEditing(Prompter& prompter);
  ~TerminalEditing();
  TerminalEditing(const TerminalEditing&) = delete;
  TerminalEditing& operator=(const TerminalEditing&) = delete;

  // True when answers go through the editor.
  bool Active() const { return editor_ != nullptr; }

 private:
  Prompter& prompter_;
  std::unique_ptr<LineEditor> editor_;
};

}  // namespace quarvel::prompt
