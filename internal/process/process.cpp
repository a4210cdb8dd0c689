#include "internal/process/process.hpp"
#include "internal/fsutil/fd.hpp"
#include "internal/process/posix.hpp"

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

namespace quarvel::process {

namespace {

using detail::IgnoreSigpipe;
using detail::lowerFirst;

using fsutil::Fd;

Status judge(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return Ok();
    return Error(fmt::format("exit status {}", code));
  }
  return detail::AbnormalEnd(status);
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
  int NextStop() const {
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

// The wait for one child, in one poll loop: the deadline, the looks of a
// watch, stop signals passed on, and the child's input fed as it reads.
class ChildWait {
 public:
  ChildWait(pid_t pid, const std::optional<Deadline>& deadline, const Watch& watch, Fd& input,
            std::string_view pending, Fd& output, std::string* collected)
      : pid_(pid),
        deadline_(deadline),
        watch_(watch),
        input_(input),
        pending_(pending),
        output_(output),
        collected_(collected),
        watching_(watch.look && watch.every > duration::Duration::zero()),
        look_at_(Clock::now() + watch.every) {}

  // Waits until the child has ended and gives its wait status.
  Result<int> Run(SignalWatch& signals, const std::string& program) {
    for (;;) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // What the child wrote before it ended is in the pipe; a descendant
        // that still holds the pipe open is not waited for.
        drainOutput(false);
        return status;
      }
      if (done < 0 && errno != EINTR) return SystemError("wait", program, errno);

      const Clock::time_point now = Clock::now();
      // A child already stopped for a look's reason keeps that reason.
      if (deadline_ && !timed_out_ && !looked_ && now >= deadline_->at) {
        timed_out_ = true;
        stop(now);
      }
      if (mayLook() && now >= look_at_) {
        look();
        continue;  // the child may have ended meanwhile
      }
      if (killing_ && now >= kill_at_) {
        ::kill(-pid_, SIGKILL);
        killing_ = false;
      }

      // A closed descriptor (-1) is left out by poll.
      pollfd fds[3] = {
          {signals.Fd(), POLLIN, 0}, {input_.get(), POLLOUT, 0}, {output_.get(), POLLIN, 0}};
      if (::poll(fds, 3, pollTimeout(now)) < 0 && errno != EINTR) {
        return SystemError("poll", program, errno);
      }
      if (fds[0].revents != 0) {
        if (int sig = signals.NextStop()) passOn(sig);
      }
      if (fds[1].revents != 0) feedInput();
      if (fds[2].revents != 0) drainOutput(true);
    }
  }

  int StopSignal() const { return stop_signal_; }
  bool TimedOut() const { return timed_out_; }
  const std::optional<Error>& Looked() const { return looked_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool mayLook() const { return watching_ && !timed_out_ && !looked_ && stop_signal_ == 0; }

  // Asks the child to end; it is killed if it still runs after the grace.
  void stop(Clock::time_point now) {
    ::kill(-pid_, SIGTERM);
    kill_at_ = now + kGrace;
    killing_ = true;
  }

  // The next look counts from the end of this one: a slow look never makes
  // looks pile up.
  void look() {
    Status seen = watch_.look();
    const Clock::time_point now = Clock::now();
    look_at_ = now + watch_.every;
    if (!seen) {
      looked_ = seen.error();
      stop(now);
    }
  }

  // A second signal while the child winds down stops it at once.
  void passOn(int sig) {
    ::kill(-pid_, stop_signal_ != 0 ? SIGKILL : sig);
    if (stop_signal_ == 0) {
      kill_at_ = Clock::now() + kGrace;
      killing_ = true;
    }
    stop_signal_ = sig;
  }

  // The input ends after the last byte; a child that stopped reading (EPIPE
  // or another failure) gets no more, its exit status tells.
  void feedInput() {
    ssize_t n = ::write(input_.get(), pending_.data(), pending_.size());
    if (n > 0) pending_.remove_prefix(static_cast<std::size_t>(n));
    if (pending_.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) input_.close();
  }

  // Reads what the child wrote: one read while it runs (`once`), all that
  // is there once it has ended. The end of the output closes our end.
  void drainOutput(bool once) {
    if (output_.get() < 0) return;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
      if (n > 0) {
        collected_->append(buffer, static_cast<std::size_t>(n));
        if (once) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) output_.close();
      return;
    }
  }

  // Until the nearest moment something is due: the deadline, the kill or the
  // next look; -1 (no limit) when nothing is.
  int pollTimeout(Clock::time_point now) const {
    int timeout_ms = -1;
    auto until = [&](Clock::time_point t) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
      int bounded = static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60'000));
      timeout_ms = timeout_ms < 0 ? bounded : std::min(timeout_ms, bounded);
    };
    if (deadline_ && !timed_out_) until(deadline_->at);
    if (killing_) until(kill_at_);
    if (mayLook()) until(look_at_);
    return timeout_ms;
  }

  const pid_t pid_;
  const std::optional<Deadline>& deadline_;
  const Watch& watch_;
  Fd& input_;
  std::string_view pending_;
  Fd& output_;
  std::string* collected_;
  const bool watching_;
  Clock::time_point look_at_;
  Clock::time_point kill_at_{};  // when a stopped child gets SIGKILL
  bool killing_ = false;         // kill_at_ is set
  bool timed_out_ = false;
  int stop_signal_ = 0;
  std::optional<Error> looked_;  // what a look stopped the child for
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
    Result<int> status = runChild(program, args, input, deadline, watch, nullptr);
    if (!status) return status.error();
    return judge(*status);
  }

  Result<Captured> Output(const std::string& program, const std::vector<std::string>& args,
                          std::optional<std::string_view> input) const override {
    return OutputUntil(program, args, input, std::nullopt);
  }

  Result<Captured> OutputUntil(const std::string& program, const std::vector<std::string>& args,
                               std::optional<std::string_view> input,
                               const std::optional<Deadline>& deadline) const override {
    Captured result;
    Result<int> status = runChild(program, args, input, deadline, Watch{}, &result.out);
    if (!status) return status.error();
    if (!WIFEXITED(*status)) return detail::AbnormalEnd(*status);
    result.exitCode = WEXITSTATUS(*status);
    return result;
  }

 private:
  // Runs one child in a process group of its own and waits for it: the
  // deadline, the watch's looks and our stop signals reach the whole group.
  // With `collected` its standard output is read into it, else it shares
  // ours. Gives the child's wait status; fails when it timed out, a look
  // stopped it or it could not be started. A stop signal ends this process
  // by that signal once the child has ended.
  static Result<int> runChild(const std::string& program, const std::vector<std::string>& args,
                              std::optional<std::string_view> input,
                              const std::optional<Deadline>& deadline, const Watch& watch,
                              std::string* collected) {
    // The child writes to the same terminal: our buffered lines must come first.
    std::cout.flush();
    std::fflush(nullptr);

    SignalWatch signals;
    if (signals.Fd() < 0) return SystemError("signalfd", program, errno);
    // A write into a pipe whose reader has gone must fail with EPIPE instead
    // of killing us: the child's exit status tells what happened.
    IgnoreSigpipe no_sigpipe;

    Fd read_end, write_end, out_read, out_write;
    if (input) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return SystemError("pipe", program, errno);
      read_end.reset(fds[0]);
      write_end.reset(fds[1]);
    }
    if (collected != nullptr) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return SystemError("pipe", program, errno);
      out_read.reset(fds[0]);
      out_write.reset(fds[1]);
      ::fcntl(out_read.get(), F_SETFL, ::fcntl(out_read.get(), F_GETFL) | O_NONBLOCK);
    }
    Result<pid_t> pid = detail::SpawnChild(
        program, args, {input ? read_end.get() : -1, collected ? out_write.get() : -1, true});
    if (!pid) return pid.error();

    // Our copies of the child's ends must go, or the child never sees end of
    // input, a child that stops reading never makes our write fail, and the
    // output never ends.
    read_end.close();
    out_write.close();
    std::string_view pending = input.value_or(std::string_view());
    if (input) {
      ::fcntl(write_end.get(), F_SETFL, ::fcntl(write_end.get(), F_GETFL) | O_NONBLOCK);
      if (pending.empty()) write_end.close();
    }

    ChildWait wait(*pid, deadline, watch, write_end, pending, out_read, collected);
    Result<int> status = wait.Run(signals, program);
    write_end.close();
    if (!status) return status.error();
    if (wait.StopSignal() != 0) signals.Obey(wait.StopSignal());
    if (wait.TimedOut()) {
      return Error("timed out after " + duration::Format(deadline->span), ErrorKind::Cancelled);
    }
    if (wait.Looked()) return *wait.Looked();
    return *status;
  }
};

}  // namespace

namespace detail {

Result<pid_t> SpawnChild(const std::string& program, const std::vector<std::string>& args,
                         const ChildEnds& ends) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (ends.in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, ends.in, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (ends.out >= 0) posix_spawn_file_actions_adddup2(&actions, ends.out, STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (ends.ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return StartError(program, rc);
  return pid;
}

Error StartError(const std::string& program, int errnum) {
  if (errnum == ENOENT) {
    return Error(fmt::format("exec: \"{}\": executable file not found in $PATH", program));
  }
  return Error(fmt::format("exec: \"{}\": {}", program, lowerFirst(std::strerror(errnum))));
}

Error AbnormalEnd(int status) {
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + lowerFirst(::strsignal(WTERMSIG(status)));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return Error(text);
  }
  return Error(fmt::format("unexpected wait status {}", status));
}

}  // namespace detail

Result<Captured> Runner::Output(const std::string& program, const std::vector<std::string>&,
                                std::optional<std::string_view>) const {
  return Error::Format("{}: this runner cannot capture output", program);
}

const Runner& SystemRunner() {
  static const PosixRunner runner;
  return runner;
}

}  // namespace quarvel::process
