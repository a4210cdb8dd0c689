/*
 * Runs the quarvel binary on a pseudo-terminal and collects everything it writes. The constructor
 * builds the environment and argument arrays, then forkpty starts the child in the sandbox folder.
 * readSome is the only reader of the master side and appends to transcript_. WaitFor searches from
 * seen_ and moves it past each match, so successive waits walk forward through the output. Finish
 * drains the remaining output before it reaps the child, and the destructor kills a child that was
 * never finished.
 */
#include "tests/cli/terminal.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace quarvel::testing {

TerminalRun::TerminalRun(const Sandbox& box, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  // These are defaults. Each key in env replaces the same key here, and HOME points at the sandbox
  // folder.
  std::map<std::string, std::string> vars = {{"PATH", "/usr/bin:/bin"},
                                             {"HOME", box.Dir()},
                                             {"TZ", "UTC"},
                                             {"LANG", "C.UTF-8"},
                                             {"TERM", "xterm"}};
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_strings;
  env_strings.reserve(vars.size());
  for (const auto& [k, v] : vars) env_strings.push_back(std::string(k).append("=").append(v));
  std::vector<std::string> argv_strings = {QuarvelBinary()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());

  // Everything the child needs is built before the fork.
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  // The pointers point into env_strings and argv_strings, which live until the constructor
  // returns. Building everything before the fork leaves the child only chdir, execve and _exit to
  // call.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.reserve(argv_strings.size() + 1);
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string& dir = box.Dir();

  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // If chdir or execve fails the child exits 127, and Finish reports 127.
    if (chdir(dir.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

TerminalRun::~TerminalRun() {
  // Finish sets pid_ to -1, so only a run that was never finished is killed and reaped here.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

TerminalRun::Read TerminalRun::readSome(int timeout_ms) {
  struct pollfd p {
    master_, POLLIN, 0
  };
  int ready = poll(&p, 1, timeout_ms);
  if (ready == 0) return Read::Nothing;
  // A poll cut short by a signal counts as nothing read, so callers poll again. Any other poll
  // error ends the reading.
  if (ready < 0) return errno == EINTR ? Read::Nothing : Read::End;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return Read::End;  // EIO once the child and its terminal are gone
  transcript_.append(buffer, static_cast<std::size_t>(n));
  return Read::Some;
}

bool TerminalRun::WaitFor(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::size_t at = transcript_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    // Each pass waits at most 100 ms for output, so the 10-second deadline is checked often. Text
    // read just before the end is still searched on the next pass, before End is returned.
    if (std::chrono::steady_clock::now() >= deadline || readSome(100) == Read::End) return false;
  }
}

void TerminalRun::Type(const std::string& keys) const {
  std::size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    // A partial write carries on from `done`, and EINTR retries. Any other failure throws.
    if (n < 0 && errno != EINTR) throw std::runtime_error("cannot type on the terminal");
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

int TerminalRun::Finish() {
  // The rest of the output first: a child blocked on a full terminal would
  // never end.
  while (readSome(10000) == Read::Some) {
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A normal exit gives its status, and a run ended by a signal gives 128 plus that signal, as a
  // shell reports it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quarvel::testing
