#include "internal/kube/process.hpp"
#include "internal/kube/posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

extern char** environ;

namespace quarvel::kube {

namespace {

using detail::IgnoreSigpipe;
using detail::lowerFirst;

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

Error startError(const std::string& program, int errnum) {
  if (errnum == ENOENT) {
    return Error::Format("exec: \"{}\": executable file not found in $PATH", program);
  }
  return Error::Format("exec: \"{}\": {}", program, lowerFirst(std::strerror(errnum)));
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

// The signals that stop a run: passed on to the child, then obeyed.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// How long a child may take to end after it was asked to, before it is killed.
constexpr auto kGrace = std::chrono::seconds(5);

// For the length of one run: the stop signals that we do not ignore and
// SIGCHLD are blocked and read from a descriptor instead, so that the wait
// can watch them, the child, the deadline and the input all at once.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&set_);
    for (int sig : kStopSignals) {
      struct sigaction current {};
      // A signal the user told us to ignore (nohup) stays ignored.
      if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        sigaddset(&set_, sig);
      }
    }
    sigaddset(&set_, SIGCHLD);
    // With SIGCHLD ignored the child would be reaped behind our back.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGCHLD, &dfl, &saved_chld_);
    ::sigprocmask(SIG_BLOCK, &set_, &saved_mask_);
    fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch() {
    if (fd_ >= 0) ::close(fd_);
    ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    ::sigaction(SIGCHLD, &saved_chld_, nullptr);
  }
  int Fd() const { return fd_; }
  // The next stop signal that arrived (0 for none); SIGCHLD is only drained.
  int NextStop() {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (static_cast<int>(info.ssi_signo) != SIGCHLD) return static_cast<int>(info.ssi_signo);
    }
    return 0;
  }
  // Ends this process by `sig`, as if the signal had reached it unhandled.
  [[noreturn]] void Obey(int sig) {
    std::cout.flush();
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::_exit(128 + sig);
  }

 private:
  sigset_t set_{};
  sigset_t saved_mask_{};
  struct sigaction saved_chld_ {};
  int fd_ = -1;
};

class PosixRunner final : public Runner {
 public:
  Status Run(const std::string& program, const std::vector<std::string>& args,
             std::optional<std::string_view> input) const override {
    return RunUntil(program, args, input, std::nullopt);
  }

  Status RunUntil(const std::string& program, const std::vector<std::string>& args,
                  std::optional<std::string_view> input,
                  const std::optional<Deadline>& deadline) const override {
    return RunWatched(program, args, input, deadline, Watch{});
  }

  Status RunWatched(const std::string& program, const std::vector<std::string>& args,
                    std::optional<std::string_view> input, const std::optional<Deadline>& deadline,
                    const Watch& watch) const override {
    // The child writes to the same terminal: our buffered lines must come first.
    std::cout.flush();
    std::fflush(nullptr);

    SignalWatch signals;
    if (signals.Fd() < 0) return SystemError("signalfd", program, errno);
    // A write into a pipe whose reader has gone must fail with EPIPE instead
    // of killing us: the child's exit status tells what happened.
    IgnoreSigpipe no_sigpipe;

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

    // The child starts with default handling of SIGPIPE and an empty mask
    // even though we ignore or block signals, and in a process group of its
    // own, so that stopping it reaches whatever it started too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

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
    std::string_view pending = input.value_or(std::string_view());
    if (input) {
      ::fcntl(write_end.Get(), F_SETFL, ::fcntl(write_end.Get(), F_GETFL) | O_NONBLOCK);
      if (pending.empty()) write_end.Close();
    }

    using Clock = std::chrono::steady_clock;
    Clock::time_point kill_at{};  // when a stopped child gets SIGKILL
    bool killing = false;         // kill_at is set
    bool timed_out = false;
    int stop_signal = 0;
    int status = 0;
    const bool watching = watch.look && watch.every > duration::Duration::zero();
    Clock::time_point look_at = Clock::now() + watch.every;
    std::optional<Error> looked;  // what a look stopped the child for
    for (;;) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return SystemError("wait", program, errno);

      Clock::time_point now = Clock::now();
      // A child already stopped for a look's reason keeps that reason.
      if (deadline && !timed_out && !looked && now >= deadline->at) {
        timed_out = true;
        ::kill(-pid, SIGTERM);
        kill_at = now + kGrace;
        killing = true;
      }
      if (watching && !timed_out && !looked && stop_signal == 0 && now >= look_at) {
        Status seen = watch.look();
        // The next look counts from the end of this one: a slow look never
        // makes looks pile up.
        now = Clock::now();
        look_at = now + watch.every;
        if (!seen) {
          looked = seen.error();
          ::kill(-pid, SIGTERM);
          kill_at = now + kGrace;
          killing = true;
        }
        continue;  // the child may have ended meanwhile
      }
      if (killing && now >= kill_at) {
        ::kill(-pid, SIGKILL);
        killing = false;
      }

      int timeout_ms = -1;
      auto until = [&](Clock::time_point t) {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
        int bounded = static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60'000));
        timeout_ms = timeout_ms < 0 ? bounded : std::min(timeout_ms, bounded);
      };
      if (deadline && !timed_out) until(deadline->at);
      if (killing) until(kill_at);
      if (watching && !timed_out && !looked && stop_signal == 0) until(look_at);

      pollfd fds[2] = {{signals.Fd(), POLLIN, 0}, {write_end.Get(), POLLOUT, 0}};
      int count = write_end.Get() >= 0 ? 2 : 1;
      if (::poll(fds, static_cast<nfds_t>(count), timeout_ms) < 0 && errno != EINTR) {
        return SystemError("poll", program, errno);
      }
      if (fds[0].revents != 0) {
        if (int sig = signals.NextStop()) {
          // A second signal while the child winds down: stop it at once.
          ::kill(-pid, stop_signal != 0 ? SIGKILL : sig);
          if (stop_signal == 0) {
            kill_at = Clock::now() + kGrace;
            killing = true;
          }
          stop_signal = sig;
        }
      }
      if (count == 2 && fds[1].revents != 0) {
        ssize_t n = ::write(write_end.Get(), pending.data(), pending.size());
        if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
        // The input ends after the last byte; a child that stopped reading
        // (EPIPE or another failure) gets no more, its exit status tells.
        if (pending.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) write_end.Close();
      }
    }
    write_end.Close();
    if (stop_signal != 0) signals.Obey(stop_signal);
    if (timed_out) return Error("timed out after " + duration::Format(deadline->span));
    if (looked) return *looked;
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
