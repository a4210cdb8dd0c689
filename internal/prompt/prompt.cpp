#include "internal/prompt/prompt.hpp"

#include <unistd.h>

#include <iostream>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::prompt {

namespace {

const char* const kEndOfInput = "EOF";

}  // namespace

bool IsEndOfInput(const Error& error) { return error.what() == kEndOfInput; }

Error EndOfInput() { return Error(kEndOfInput); }

Prompter Prompter::Terminal(std::ostream& out) {
  return Prompter(std::cin, out, isatty(STDIN_FILENO) != 0);
}

// A terminal echoes the Enter that ends an answer; piped answers are not
// echoed, so the line is ended here to keep the next message on its own line.
void Prompter::endAnsweredLine() {
  if (!echoed_) out_ << "\n";
}

Result<std::string> Prompter::ReadLine() {
  std::string line;
  if (!std::getline(in_, line)) {
    // A last line without its line break still counts as an answer.
    if (!line.empty()) return line;
    return EndOfInput();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Shows `question` and reads the answer: through the line editor when one
// is set (it ends the line itself), otherwise from the input stream.
Result<std::string> Prompter::answer(const std::string& question) {
  if (editor_ != nullptr) {
    out_ << std::flush;
    auto line = editor_->Edit(question);
    if (!line) out_ << "\n";
    return line;
  }
  out_ << question << std::flush;
  auto line = ReadLine();
  if (!line) {
    out_ << "\n";
    return line.error();
  }
  endAnsweredLine();
  return line;
}

Result<std::string> Prompter::Text(const std::string& message,
                                   const std::optional<std::string>& default_value) {
  auto line =
      answer(default_value ? fmt::format("{} [{}] ", message, *default_value) : message + " ");
  if (!line) return line.error();
  if (line->empty() && default_value) return *default_value;
  return line;
}

Result<bool> Prompter::Confirm(const std::string& message, bool default_yes) {
  for (;;) {
    auto line = answer(message + (default_yes ? " [Y/n] " : " [y/N] "));
    if (!line) return line.error();
    std::string reply = text::ToLower(*line);
    if (reply.empty()) return default_yes;
    if (reply == "y" || reply == "yes") return true;
    if (reply == "n" || reply == "no") return false;
    out_ << "Please answer y or n.\n";
  }
}

Result<std::string> ReadLine() { return Prompter::Terminal(std::cout).ReadLine(); }

Result<std::string> Text(const std::string& message,
                         const std::optional<std::string>& default_value) {
  return Prompter::Terminal(std::cout).Text(message, default_value);
}

Result<bool> Confirm(const std::string& message, bool default_yes) {
  return Prompter::Terminal(std::cout).Confirm(message, default_yes);
}

}  // namespace quarvel::prompt
