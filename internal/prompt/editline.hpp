// Line editing for the questions asked at a terminal, through libedit:
// arrows, backspace, word and line motions, and the answers given earlier in
// the run one arrow-up away.
#pragma once

#include <memory>

#include "internal/prompt/prompt.hpp"

namespace quarvel::prompt {

// While it lives, Text and Confirm read their answers through a line editor,
// when standard input and standard output are both terminals and no other
// streams are set; otherwise it changes nothing. Ctrl-C restores the
// terminal and ends the process as it would without the editor.
class TerminalEditing {
 public:
  TerminalEditing();
  ~TerminalEditing();
  TerminalEditing(const TerminalEditing&) = delete;
  TerminalEditing& operator=(const TerminalEditing&) = delete;

  // True when answers go through the editor.
  bool Active() const { return editor_ != nullptr; }

 private:
  std::unique_ptr<LineEditor> editor_;
};

}  // namespace quarvel::prompt
