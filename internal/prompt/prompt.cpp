#include "internal/prompt/prompt.hpp"

#include <unistd.h>

#include <iostream>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::prompt {

namespace {

const char* const kEndOfInput = "EOF";

std::istream* g_in = nullptr;
std::ostream* g_out = nullptr;
LineEditor* g_editor = nullptr;

std::istream& in() { return g_in != nullptr ? *g_in : std::cin; }
std::ostream& out() { return g_out != nullptr ? *g_out : std::cout; }

// A terminal echoes the Enter that ends an answer; piped answers are not
// echoed, so the line is ended here to keep the next message on its own line.
void endAnsweredLine() {
  if (g_in != nullptr || !isatty(STDIN_FILENO)) out() << "\n";
}

// Shows `question` and reads the answer: through the line editor when one
// is set (it ends the line itself), otherwise from the shared reader.
Result<std::string> answer(const std::string& question) {
  if (g_editor != nullptr && g_in == nullptr) {
    out() << std::flush;
    auto line = g_editor->Edit(question);
    if (!line) out() << "\n";
    return line;
  }
  out() << question << std::flush;
  auto line = ReadLine();
  if (!line) {
    out() << "\n";
    return line.error();
  }
  endAnsweredLine();
  return line;
}

}  // namespace

bool IsEndOfInput(const Error& error) { return error.what() == kEndOfInput; }

Error EndOfInput() { return Error(kEndOfInput); }

void SetStreams(std::istream* input, std::ostream* output) {
  g_in = input;
  g_out = output;
}

void SetLineEditor(LineEditor* editor) { g_editor = editor; }

Result<std::string> ReadLine() {
  std::string line;
  if (!std::getline(in(), line)) {
    // A last line without its line break still counts as an answer.
    if (!line.empty()) return line;
    return EndOfInput();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<std::string> Text(const std::string& message,
                         const std::optional<std::string>& default_value) {
  auto line =
      answer(default_value ? fmt::format("{} [{}] ", message, *default_value) : message + " ");
  if (!line) return line.error();
  if (line->empty() && default_value) return *default_value;
  return line;
}

Result<bool> Confirm(const std::string& message, bool default_yes) {
  for (;;) {
    auto line = answer(message + (default_yes ? " [Y/n] " : " [y/N] "));
    if (!line) return line.error();
    std::string reply = text::ToLower(*line);
    if (reply.empty()) return default_yes;
    if (reply == "y" || reply == "yes") return true;
    if (reply == "n" || reply == "no") return false;
    out() << "Please answer y or n.\n";
  }
}

}  // namespace quarvel::prompt
