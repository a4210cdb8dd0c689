// Entry point: runs the command tree and turns its error into exit status 1.
#include <fcntl.h>
#include <unistd.h>

#include <ext/stdio_sync_filebuf.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cmd/commands.hpp"

namespace {

// The first error a write to standard output met. The C library keeps only a
// flag, and errno is long overwritten when the run ends and reports it.
int g_stdout_error = 0;

ssize_t writeStdout(void* /*cookie*/, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (g_stdout_error == 0) g_stdout_error = n < 0 ? errno : EIO;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Sends stdio and std::cout through one stream that records why a write
// failed; both keep their order, as they share the buffer.
void captureStdoutErrors() {
  cookie_io_functions_t io{};
  io.write = writeStdout;
  FILE* out = ::fopencookie(nullptr, "w", io);
  if (out == nullptr) return;
  ::setvbuf(out, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  stdout = out;
  // Never destroyed: std::cout is flushed after every static object is gone.
  static auto* buffer = new __gnu_cxx::stdio_sync_filebuf<char>(out);
  std::cout.rdbuf(buffer);
}

// A standard stream that the caller closed must not be taken by the next file
// we open (output would land in project-ci.yaml): it is held by the null
// device, opened so that using the stream fails as a closed one does.
void holdClosedStandardStreams() {
  const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int held = ::open("/dev/null", modes[fd] | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// Output that never reached its destination (a full disk, a closed stream)
// must not end in a success status.
int flushStandardOutput() {
  std::cout.flush();
  std::fflush(stdout);
  if (g_stdout_error == 0 && !std::ferror(stdout) && std::cout.good()) return 0;
  int error = g_stdout_error != 0 ? g_stdout_error : EIO;
  if (error == EPIPE) {
    // The reader went away, as with `quarvel preview | head`, while the
    // signal was ignored: end the way command-line filters do.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  std::fprintf(stderr, "Error: %s\n",
               quarvel::SystemError("write", "/dev/stdout", error).what().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  holdClosedStandardStreams();
  captureStdoutErrors();
  // A closed pipe on standard output ends the run quietly, by the signal, as
  // it does for any filter; writes to kubectl's input guard against it.
  std::signal(SIGPIPE, SIG_DFL);
  std::vector<std::string> args(argv + 1, argv + argc);
  quarvel::Status status = quarvel::cmd::Execute(args);
  if (!status) {
    // A quiet error is an answer (diff's "differences found"): its exit
    // status says everything. Output is flushed first all the same.
    if (status.error().quiet()) {
      int flushed = flushStandardOutput();
      return flushed != 0 ? flushed : status.error().exitCode();
    }
    std::fprintf(stderr, "Error: %s\n", status.error().what().c_str());
    return status.error().exitCode();
  }
  return flushStandardOutput();
}
