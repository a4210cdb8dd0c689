/*
 * Runs this same program once per context as child processes, at most `parallel` at a time, and
 * records how each ended. Each child gets its standard output, its standard error and a report
 * pipe on descriptor 3. A single poll loop reads them all, writing whole lines with a "[context] "
 * prefix, and watches a signalfd so that a stop signal is forwarded to each child's process group
 * and obeyed by this process once all children have ended. A child whose three pipes have closed
 * is waited on and stored as an Outcome at its context's index. PrintSummary, Judge and Answer
 * read those outcomes; RunAgain builds its plan from Self, and ReportRevision is what a child
 * calls to write "revision N" on its pipe.
 */
#include "internal/fanout/fanout.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "internal/duration/duration.hpp"
#include "internal/fsutil/fsutil.hpp"

extern char** environ;

namespace quarvel::fanout {

namespace {

using Clock = std::chrono::steady_clock;

// The signals passed on to the children.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The descriptor a child finds its report pipe on.
constexpr int kReportFd = 3;

// One stream of one child: what it wrote since its last whole line.
struct Stream {
  // Set to -1 once the pipe has ended; reap waits for this on all three streams.
  int fd = -1;
  std::string partial;
  // Null when the stream is collected instead of printed: always for the report, and for standard
  // output under keepOut, whose text finish hands back as output.
  std::ostream* to = nullptr;
};

struct Child {
  std::size_t index = 0;
  pid_t pid = -1;
  Stream out, err, report;
  Clock::time_point started;
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes each whole line of `text` with the prefix; keeps the rest for later.
void emitLines(Stream& s, const std::string& prefix, bool final) {
  std::size_t start = 0;
  // Each complete line, newline included, is written and flushed at once, so output of different
  // children mixes only at line boundaries. On the final call an unfinished tail is given a
  // newline.
  for (std::size_t nl = s.partial.find('\n'); nl != std::string::npos;
       nl = s.partial.find('\n', start)) {
    *s.to << prefix << std::string_view(s.partial).substr(start, nl - start + 1);
    s.to->flush();
    start = nl + 1;
  }
  s.partial.erase(0, start);
  if (final && !s.partial.empty()) {
    *s.to << prefix << s.partial << '\n';
    s.to->flush();
    s.partial.clear();
  }
}

// The report a child wrote: "revision N".
std::optional<std::int64_t> revisionIn(const std::string& report) {
  std::int64_t revision = 0;
  // Anything other than "revision" followed by a number leaves the revision unknown, which the
  // summary shows as "-".
  if (std::sscanf(report.c_str(), "revision %ld", &revision) == 1) return revision;
  return std::nullopt;
}

// The environment of a child: ours, with the report descriptor named.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  const std::string key = std::string(kReportVariable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // An inherited value of the variable is dropped, so each child sees exactly one, naming
    // descriptor 3.
    if (std::strncmp(*e, key.c_str(), key.size()) != 0) env.emplace_back(*e);
  }
  env.push_back(key + std::to_string(kReportFd));
  return env;
}

// Points into the strings' own buffers and ends with a null pointer, so `strings` must outlive the
// result.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  p.reserve(strings.size() + 1);
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Starts one child with its three pipes; -1 pid when it could not start.
Result<Child> start(const Plan& plan, std::size_t index, std::ostream& out, std::ostream& err) {
  int pipes[3][2];
  for (auto& p : pipes) {
    if (::pipe2(p, O_CLOEXEC) != 0) {
      return Error::Format("cannot make a pipe: {}", std::strerror(errno));
    }
  }
  // The child's command line is this program's arguments, then "--context" and the context, then
  // the extra arguments for every child, then those given for this context alone.
  std::vector<std::string> args{plan.program};
  args.insert(args.end(), plan.args.begin(), plan.args.end());
  args.emplace_back("--context");
  args.push_back(plan.contexts[index]);
  args.insert(args.end(), plan.extra.begin(), plan.extra.end());
  if (auto own = plan.extraOf.find(plan.contexts[index]); own != plan.extraOf.end()) {
    args.insert(args.end(), own->second.begin(), own->second.end());
  }
  std::vector<std::string> env = childEnvironment();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so no child reads from the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipes[0][1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes[1][1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes[2][1], kReportFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : kStopSignals) sigaddset(&defaults, sig);
  sigaddset(&defaults, SIGPIPE);
  // The parent blocks the stop signals for its signalfd. The child starts with nothing blocked and
  // with the stop signals and SIGPIPE at their default action, whatever this process inherited.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A group of its own: a Ctrl-C at the terminal reaches the children once,
  // through us, rather than twice.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  Child child;
  child.index = index;
  child.started = Clock::now();
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  int failed =
      ::posix_spawn(&child.pid, plan.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes its copies of the write ends, so each read end reaches end of file once the
  // child, the last writer, has closed it.
  for (auto& p : pipes) ::close(p[1]);
  child.out = {pipes[0][0], "", plan.keepOut ? nullptr : &out};
  child.err = {pipes[1][0], "", &err};
  child.report = {pipes[2][0], "", nullptr};
  if (failed != 0) {
    fmt::print(err, "[{}] cannot start {}: {}\n", plan.contexts[index], plan.program,
               std::strerror(failed));
    child.pid = -1;
    closeFd(child.out.fd);
    closeFd(child.err.fd);
    closeFd(child.report.fd);
  }
  return child;
}

// Blocks the stop signals for the length of the run and reads them from a
// descriptor, so that the loop can pass them on.
class Signals {
 public:
  // Only signals that are not ignored on entry are taken over, so a run started with SIGHUP
  // ignored keeps ignoring it.
  Signals() {
    sigemptyset(&set_);
    for (int sig : kStopSignals) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        sigaddset(&set_, sig);
      }
    }
    ::sigprocmask(SIG_BLOCK, &set_, &saved_);
    // The signals are blocked before the signalfd is made, so they queue for it instead of taking
    // their default action.
    fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;
  ~Signals() {
    if (fd_ >= 0) ::close(fd_);
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
  }
  int Fd() const { return fd_; }
  // Returns 0 when no complete record could be read, which Run treats as no signal.
  int Next() const {
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      return static_cast<int>(info.ssi_signo);
    }
    return 0;
  }
  // Restores the default action and the mask saved at construction, then raises the signal so this
  // process ends by it. If raise returns, the process exits with 128 plus the signal number.
  [[noreturn]] void Obey(int sig) {
    std::cout.flush();
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
  }

 private:
  sigset_t set_{};
  sigset_t saved_{};
  int fd_ = -1;
};

// Reads what is waiting on one stream; false at its end.
bool drain(Stream& s, const std::string& prefix) {
  char buffer[4096];
  ssize_t n = ::read(s.fd, buffer, sizeof buffer);
  // EINTR and EAGAIN leave the stream open. Zero bytes or any other error count as its end, and a
  // printed stream then writes its unfinished last line.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    closeFd(s.fd);
    if (s.to != nullptr) emitLines(s, prefix, true);
    return false;
  }
  s.partial.append(buffer, static_cast<std::size_t>(n));
  if (s.to != nullptr) emitLines(s, prefix, false);
  return true;
}

Outcome finish(const Plan& plan, Child& child) {
  Outcome outcome;
  outcome.context = plan.contexts[child.index];
  if (child.pid > 0) {
    int status = 0;
    // Retried on EINTR. A child that did not exit normally gets exit code -1, which the summary
    // shows as stopped and Answer counts as 2.
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  outcome.took = Clock::now() - child.started;
  outcome.revision = revisionIn(child.report.partial);
  if (child.out.to == nullptr) outcome.output = std::move(child.out.partial);
  return outcome;
}

// The descriptors to wait on: the signals first, then every open stream.
std::vector<pollfd> watched(const Signals& signals, const std::vector<Child>& running) {
  std::vector<pollfd> fds;
  // The signalfd goes first because Run checks index 0 for a signal.
  fds.push_back({signals.Fd(), POLLIN, 0});
  for (const Child& c : running) {
    for (const Stream* s : {&c.out, &c.err, &c.report}) {
      if (s->fd >= 0) fds.push_back({s->fd, POLLIN, 0});
    }
  }
  return fds;
}

// Reads every stream of `running` that poll found ready.
void readReady(const Plan& plan, std::vector<Child>& running, const std::vector<pollfd>& fds) {
  for (Child& c : running) {
    const std::string prefix = fmt::format("[{}] ", plan.contexts[c.index]);
    for (Stream* s : {&c.out, &c.err, &c.report}) {
      if (s->fd < 0) continue;
      auto it =
          std::find_if(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == s->fd; });
      // Any event, POLLHUP included, leads to a read, and the read that returns zero is what
      // closes the stream.
      if (it != fds.end() && it->revents != 0) drain(*s, prefix);
    }
  }
}

// Waits for the children whose streams have all ended and notes how each did.
void reap(const Plan& plan, std::vector<Child>& running, std::vector<Outcome>& outcomes) {
  for (auto it = running.begin(); it != running.end();) {
    // A child counts as done only when all three pipes have ended; waitpid then blocks until it
    // has exited.
    if (it->out.fd < 0 && it->err.fd < 0 && it->report.fd < 0) {
      outcomes[it->index] = finish(plan, *it);
      it = running.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

Result<std::vector<Outcome>> Run(const Plan& plan, std::ostream& out, std::ostream& err) {
  Signals signals;
  // Outcomes are indexed by context position, so they keep the plan's order whatever order the
  // children finish in.
  std::vector<Outcome> outcomes(plan.contexts.size());
  std::vector<Child> running;
  std::size_t next = 0;
  int stopped = 0;
  // A parallel of zero or less runs one child at a time.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(plan.parallel, 1));
  while (next < plan.contexts.size() || !running.empty()) {
    // After a stop signal no new child starts.
    if (stopped != 0) next = plan.contexts.size();
    while (running.size() < limit && next < plan.contexts.size()) {
      auto child = start(plan, next++, out, err);
      if (!child) return child.error();
      running.push_back(std::move(*child));
    }
    std::vector<pollfd> fds = watched(signals, running);
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      return Error::Format("poll: {}", std::strerror(errno));
    }
    if (int sig = (fds[0].revents & POLLIN) != 0 ? signals.Next() : 0; sig != 0) {
      stopped = sig;
      for (const Child& c : running) {
        // The negative pid addresses the child's own process group, set up at spawn, so the
        // child's descendants get the signal too.
        if (c.pid > 0) ::kill(-c.pid, sig);
      }
    }
    readReady(plan, running, fds);
    reap(plan, running, outcomes);
  }
  // Reached only after every running child has ended; this process then ends by the same signal.
  if (stopped != 0) signals.Obey(stopped);
  return outcomes;
}

void PrintSummary(const std::vector<Outcome>& outcomes, std::ostream& out, const Results& results) {
  std::vector<std::array<std::string, 4>> rows{{"CONTEXT", "RESULT", "DURATION", "REVISION"}};
  for (const Outcome& o : outcomes) {
    auto word = results.find(o.exitCode);
    std::string result = word != results.end() ? word->second
                         : o.exitCode < 0      ? "failed (stopped)"
                                               : fmt::format("failed (exit status {})", o.exitCode);
    // Hundredths of a second are precise enough for people.
    auto took = std::chrono::round<std::chrono::duration<std::int64_t, std::centi>>(o.took);
    // Rounding to hundredths: 1.234567 s becomes 123 centiseconds and is formatted as "1.23s".
    rows.push_back({o.context, result,
                    duration::Format(std::chrono::duration_cast<duration::Duration>(took)),
                    o.revision ? std::to_string(*o.revision) : "-"});
  }
  std::array<std::size_t, 4> width{};
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Each column except the last is padded to its widest cell plus three spaces.
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 3, ' ');
    }
    fmt::print(out, "{}\n", line);
  }
  out.flush();
}

Status Judge(const std::vector<Outcome>& outcomes, const std::string& verb) {
  std::vector<std::string> failed;
  for (const Outcome& o : outcomes) {
    if (!o.Succeeded()) failed.push_back(o.context);
  }
  if (failed.empty()) return Ok();
  // With verb "deploy" and only "b" failing out of three: "deploy failed on 1 of 3 contexts: b".
  return Error(fmt::format("{} failed on {} of {} contexts: {}", verb, failed.size(),
                           outcomes.size(), fmt::join(failed, ", ")),
               ErrorKind::Failed);
}

Status Answer(const std::vector<Outcome>& outcomes, const std::string& verb) {
  int highest = 0;
  std::vector<std::string> unknown;
  for (const Outcome& o : outcomes) {
    // A negative code counts as 2, and the highest code decides. Codes 0, 1 and -1 give 2 and name
    // only the third context; all zeros mean yes, and a highest of 1 is the quiet no.
    const int code = o.exitCode < 0 ? 2 : o.exitCode;
    highest = std::max(highest, code);
    if (code >= 2) unknown.push_back(o.context);
  }
  if (highest == 0) return Ok();
  if (highest == 1) return Error::Negative();
  return Error(fmt::format("{} could not tell for {} of {} contexts: {}", verb, unknown.size(),
                           outcomes.size(), fmt::join(unknown, ", ")),
               ErrorKind::Undetermined);
}

Result<std::vector<Outcome>> RunAgain(const Again& again, std::ostream& out, std::ostream& err,
                                      std::ostream& table) {
  auto plan = Self();
  if (!plan) return plan.error();
  // Looks the context up among the outcomes settled earlier; those contexts are not run again.
  auto settled = [&again](const std::string& context) {
    return std::find_if(again.settled.begin(), again.settled.end(),
                        [&](const Outcome& o) { return o.context == context; });
  };
  for (const std::string& context : again.contexts) {
    if (settled(context) == again.settled.end()) plan->contexts.push_back(context);
  }
  plan->extra = again.extra;
  plan->extraOf = again.extraOf;
  plan->parallel = again.parallel;
  plan->keepOut = again.keepOut;
  auto ran = Run(*plan, out, err);
  if (!ran) return ran.error();
  out.flush();
  std::vector<Outcome> outcomes;
  auto next = ran->begin();
  // Rebuilt in the order of again.contexts: a settled outcome where one exists, otherwise the next
  // one from the run. This works because Run returns outcomes in the order the contexts were
  // added.
  for (const std::string& context : again.contexts) {
    auto early = settled(context);
    outcomes.push_back(early != again.settled.end() ? *early : *next++);
  }
  PrintSummary(outcomes, table, again.results);
  return outcomes;
}

void PrintJsonByContext(const std::vector<Outcome>& outcomes, std::ostream& out) {
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  for (const Outcome& o : outcomes) {
    // Parsed without exceptions: output that is not JSON becomes null under its context, and
    // ordered_json keeps the contexts in outcome order.
    all[o.context] = nlohmann::ordered_json::parse(o.output, nullptr, false);
    if (all[o.context].is_discarded()) all[o.context] = nullptr;
  }
  out << all.dump(2) << '\n';
  out.flush();
}

Result<Plan> Self() {
  auto cmdline = fsutil::ReadFile("/proc/self/cmdline");
  if (!cmdline) return cmdline.error().wrap("cannot read this program's arguments");
  Plan plan;
  char path[4096];
  // readlink does not terminate the path, hence the explicit length. The link names the running
  // executable even when argv[0] is a bare name.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return Error::Format("cannot find this program: {}", std::strerror(errno));
  plan.program.assign(path, static_cast<std::size_t>(n));
  std::size_t start = 0;
  bool first = true;
  // The arguments are NUL-separated. The first one, the program name, is dropped because program
  // already holds the path.
  while (start < cmdline->size()) {
    std::size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    if (!first) plan.args.push_back(cmdline->substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return plan;
}

void ReportRevision(std::int64_t revision) {
  const char* fd = std::getenv(kReportVariable);
  if (fd == nullptr || *fd == '\0') return;
  const std::string line = fmt::format("revision {}\n", revision);
  int target = std::atoi(fd);
  // Descriptors 0 to 2 are never written to, and a value atoi cannot read gives 0 and is refused
  // as well.
  if (target < 3) return;
  (void)!::write(target, line.data(), line.size());
}

}  // namespace quarvel::fanout
