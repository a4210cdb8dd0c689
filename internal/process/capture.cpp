// Running a child whose standard output we read (kubectl get -o json, diff):
// its input is fed and its output drained in one poll loop, so neither side
// can stall on a full pipe whatever the sizes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "internal/process/posix.hpp"
#include "internal/process/process.hpp"

namespace quarvel::process {

namespace {

using detail::IgnoreSigpipe;

// Owns the descriptors of the pipes; closes each once.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Feeds `input` into `in` (when open) and reads `out` to its end.
void serve(Pipe& in, Pipe& out, std::string_view input, std::string& collected) {
  IgnoreSigpipe guard;
  if (in.write >= 0) ::fcntl(in.write, F_SETFL, ::fcntl(in.write, F_GETFL) | O_NONBLOCK);
  if (in.write >= 0 && input.empty()) in.closeWrite();
  char buffer[65536];
  while (out.read >= 0) {
    pollfd fds[2] = {{out.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    int count = in.write >= 0 ? 2 : 1;
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && fds[1].revents != 0) {
      ssize_t n = ::write(in.write, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // EPIPE (the child stopped reading) or all written: end of input.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) in.closeWrite();
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::read(out.read, buffer, sizeof buffer);
      if (n > 0) {
        collected.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        out.closeRead();
      }
    }
  }
  in.closeWrite();
}

}  // namespace

Result<Captured> CaptureOutput(const std::string& program, const std::vector<std::string>& args,
                               std::optional<std::string_view> input) {
  // The child's standard error is ours: our buffered lines must come first.
  std::cout.flush();
  std::fflush(nullptr);

  Pipe in, out;
  if ((input && !in.open()) || !out.open()) return SystemError("pipe", program, errno);

  Result<pid_t> pid = detail::SpawnChild(program, args, {input ? in.read : -1, out.write, false});
  if (!pid) return pid.error();

  // Our copies of the child's ends must go, or neither side ever sees the end.
  in.closeRead();
  out.closeWrite();
  Captured result;
  serve(in, out, input.value_or(std::string_view()), result.out);

  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return SystemError("wait", program, errno);
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    return result;
  }
  return detail::AbnormalEnd(status);
}

}  // namespace quarvel::process
