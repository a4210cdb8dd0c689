#include "internal/kube/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

extern char** environ;

namespace quarvel::kube {

namespace {

// Closes a descriptor once, on every path out of Run.
class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Lets a write into a pipe whose reader has gone fail with EPIPE instead of
// killing us: the child's exit status, not our death, must tell what happened.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved_);
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error startError(const std::string& program, int errnum) {
  if (errnum == ENOENT) {
    return Error::Format("exec: \"{}\": executable file not found in $PATH", program);
  }
  return Error::Format("exec: \"{}\": {}", program, lowerFirst(std::strerror(errnum)));
}

// Writes everything it can; stops quietly when the child closed its end,
// because then the exit status is the only meaningful outcome.
void feed(int fd, std::string_view input) {
  IgnoreSigpipe guard;
  while (!input.empty()) {
    ssize_t n = ::write(fd, input.data(), input.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // EPIPE or another failure: the child no longer reads.
    }
    input.remove_prefix(static_cast<std::size_t>(n));
  }
}

Status judge(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return Ok();
    return Error::Format("exit status {}", code);
  }
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + lowerFirst(::strsignal(WTERMSIG(status)));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return Error(text);
  }
  return Error::Format("unexpected wait status {}", status);
}

class PosixRunner final : public Runner {
 public:
  Status Run(const std::string& program, const std::vector<std::string>& args,
             std::optional<std::string_view> input) const override {
    // The child writes to the same terminal: our buffered lines must come first.
    std::cout.flush();
    std::fflush(nullptr);

    Fd read_end, write_end;
    if (input) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return SystemError("pipe", program, errno);
      read_end.Reset(fds[0]);
      write_end.Reset(fds[1]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
      posix_spawn_file_actions_adddup2(&actions, read_end.Get(), STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }

    // The child starts with default signal handling and an empty mask even
    // if we ignore SIGPIPE, so it dies of a broken pipe like any program.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return startError(program, rc);

    // Our copy of the read end must go, or the child never sees end of input
    // and a child that stops reading never makes our write fail.
    read_end.Close();
    if (input) {
      feed(write_end.Get(), *input);
      write_end.Close();
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return SystemError("wait", program, errno);
    }
    return judge(status);
  }

  Result<Captured> Output(const std::string& program, const std::vector<std::string>& args,
                          std::optional<std::string_view> input) const override {
    return CaptureOutput(program, args, input);
  }
};

}  // namespace

Result<Captured> Runner::Output(const std::string& program, const std::vector<std::string>&,
                                std::optional<std::string_view>) const {
  return Error::Format("{}: this runner cannot capture output", program);
}

const Runner& SystemRunner() {
  static const PosixRunner runner;
  return runner;
}

}  // namespace quarvel::kube
