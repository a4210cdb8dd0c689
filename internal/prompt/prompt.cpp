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

std::istream& in() { return g_in != nullptr ? *g_in : std::cin; }
std::ostream& out() { return g_out != nullptr ? *g_out : std::cout; }

// A terminal echoes the Enter that ends an answer; piped answers are not
// echoed, so the line is ended here to keep the next message on its own line.
void endAnsweredLine() {
  if (g_in != nullptr || !isatty(STDIN_FILENO)) out() << "\n";
}

}  // namespace

bool IsEndOfInput(const Error& error) { return error.kind() == ErrorKind::EndOfInput; }

void SetStreams(std::istream* input, std::ostream* output) {
  g_in = input;
  g_out = output;
}

Result<std::string> ReadLine() {
  std::string line;
  if (!std::getline(in(), line)) {
    // A last line without its line break still counts as an answer.
    if (!line.empty()) return line;
    return Error(kEndOfInput, ErrorKind::EndOfInput);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Result<std::string> Text(const std::string& message,
                         const std::optional<std::string>& default_value) {
  out() << (default_value ? fmt::format("{} [{}] ", message, *default_value) : message + " ")
        << std::flush;
  auto line = ReadLine();
  if (!line) {
    out() << "\n";
    return line.error();
  }
  endAnsweredLine();
  if (line->empty() && default_value) return *default_value;
  return line;
}

Result<bool> Confirm(const std::string& message, bool default_yes) {
  for (;;) {
    out() << message << (default_yes ? " [Y/n] " : " [y/N] ") << std::flush;
    auto line = ReadLine();
    if (!line) {
      out() << "\n";
      return line.error();
    }
    endAnsweredLine();
    std::string answer = text::ToLower(*line);
    if (answer.empty()) return default_yes;
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    out() << "Please answer y or n.\n";
  }
}

}  // namespace quarvel::prompt
