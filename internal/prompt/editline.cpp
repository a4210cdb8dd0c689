#include "internal/prompt/editline.hpp"

#include <histedit.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace quarvel::prompt {

namespace {

// libedit measures the question and the answer in characters of the
// character set the locale names; under the C locale it cannot decode the
// emoji of our questions. The editor runs with a UTF-8 character set
// (the user's own when it is one) and gives the previous setting back.
class Utf8Characters {
 public:
  Utf8Characters() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current != nullptr) saved_ = current;
    if (std::setlocale(LC_CTYPE, "") != nullptr && utf8()) return;
    ok_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && utf8();
  }
  ~Utf8Characters() {
    if (!saved_.empty()) std::setlocale(LC_CTYPE, saved_.c_str());
  }
  Utf8Characters(const Utf8Characters&) = delete;
  Utf8Characters& operator=(const Utf8Characters&) = delete;

  bool Ok() const { return ok_; }

 private:
  static bool utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }
  std::string saved_;
  bool ok_ = true;
};

// A stream of its own onto the terminal for the editor: the program's
// stdout is a stream without a descriptor (cmd/quarvel/main.cpp), and the
// editor needs one to drive the terminal.
FILE* terminalOutput() {
  int fd = ::dup(STDOUT_FILENO);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) ::close(fd);
  return file;
}

class Editline : public LineEditor {
 public:
  Editline()
      : out_(terminalOutput()),
        el_(out_ != nullptr ? el_init("quarvel", stdin, out_, stderr) : nullptr),
        history_(history_init()) {
    if (el_ == nullptr || history_ == nullptr) return;
    HistEvent event;
    history(history_, &event, H_SETSIZE, 100);
    el_set(el_, EL_HIST, history, history_);
    el_set(el_, EL_EDITOR, "emacs");
    // Restores the terminal on a stop signal, then lets the signal act.
    el_set(el_, EL_SIGNAL, 1);
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_PROMPT, &Editline::question);
  }
  ~Editline() override {
    if (el_ != nullptr) el_end(el_);
    if (history_ != nullptr) history_end(history_);
    if (out_ != nullptr) std::fclose(out_);
  }
  Editline(const Editline&) = delete;
  Editline& operator=(const Editline&) = delete;

  bool Ok() const { return characters_.Ok() && el_ != nullptr && history_ != nullptr; }

  Result<std::string> Edit(const std::string& question) override {
    question_ = question;
    int count = 0;
    const char* typed = el_gets(el_, &count);
    if (typed == nullptr || count <= 0) return EndOfInput();
    std::string line(typed, static_cast<std::size_t>(count));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty()) {
      HistEvent event;
      history(history_, &event, H_ENTER, line.c_str());
    }
    return line;
  }

 private:
  static char* question(EditLine* el) {
    void* self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    return static_cast<Editline*>(self)->question_.data();
  }

  Utf8Characters characters_;  // set before libedit reads the locale
  FILE* out_;
  EditLine* el_;
  History* history_;
  std::string question_;
};

}  // namespace

TerminalEditing::TerminalEditing(Prompter& prompter) : prompter_(prompter) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return;
  auto editor = std::make_unique<Editline>();
  if (!editor->Ok()) return;
  editor_ = std::move(editor);
  prompter_.UseEditor(editor_.get());
}

TerminalEditing::~TerminalEditing() {
  if (editor_ != nullptr) prompter_.UseEditor(nullptr);
}

}  // namespace quarvel::prompt
