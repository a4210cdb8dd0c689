// One owned file descriptor, closed on every path out of its scope.
#pragma once

#include <unistd.h>

namespace quarvel::fsutil {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  // Owns `fd` from now on, closing the one held before.
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  // Gives up ownership: the descriptor stays open.
  void release() { fd_ = -1; }
  // Closes now and reports the result, so that a late write error surfaces.
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_ = -1;
};

}  // namespace quarvel::fsutil
