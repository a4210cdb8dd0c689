#include "internal/fsutil/fsutil.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

namespace quarvel::fsutil {
namespace {

// Closes a descriptor when it goes out of scope unless released first.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result, so that a late write error surfaces.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

int writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string dirOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that no other writer in this folder picks at the same moment; the
// exclusive create below still guards against a clash.
std::string tempName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  unsigned long long seed = static_cast<unsigned long long>(ts.tv_nsec) ^
                            (static_cast<unsigned long long>(::getpid()) << 20) ^
                            (static_cast<unsigned long long>(counter.fetch_add(1)) << 40);
  std::string dir = dirOf(path);
  return fmt::format("{}/.{}.tmp{:x}", dir == "/" ? "" : dir, baseOf(path), seed);
}

// Writes straight into the target; used only when its folder takes no new file.
Status writeInPlace(const std::string& path, std::string_view content, mode_t new_mode,
                    bool owner_only) {
  Fd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, owner_only ? 0600 : new_mode));
  if (fd.get() < 0) return SystemError("open", path, errno);
  if (owner_only && ::fchmod(fd.get(), 0600) != 0) return SystemError("chmod", path, errno);
  if (int err = writeAll(fd.get(), content)) return SystemError("write", path, err);
  if (fd.close() != 0) return SystemError("write", path, errno);
  return Ok();
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return SystemError("open", path, errno);
  std::string content;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::array<char, 65536> buf{};
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (n == 0) break;
    content.append(buf.data(), static_cast<std::size_t>(n));
  }
  return content;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Status WriteFileAtomic(const std::string& path, std::string_view content, mode_t new_mode,
                       bool owner_only) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return SystemError("open", path, EISDIR);
  // Devices and pipes (/dev/stdout, a fifo) cannot be replaced, only written.
  if (exists && !S_ISREG(st.st_mode)) return writeInPlace(path, content, new_mode, owner_only);

  // Write through a symbolic link to the file it names: renaming over the
  // link itself would turn it into a plain file.
  std::string target = path;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return writeInPlace(path, content, new_mode, owner_only);
    target = resolved;
    std::free(resolved);
  }

  // A new file is created with the requested mode so that the umask applies;
  // otherwise the temporary file starts owner-only and gets its final mode
  // once it holds the content.
  mode_t create_mode = (exists || owner_only) ? 0600 : new_mode;
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = tempName(target);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) {
    int err = errno;
    if (err == EACCES || err == EROFS) {
      return writeInPlace(path, content, new_mode, owner_only);
    }
    return SystemError("open", path, err);
  }
  Fd fd(raw);
  auto fail = [&](std::string_view op, int err) {
    ::unlink(temp.c_str());
    return SystemError(op, path, err);
  };

  if (owner_only) {
    if (::fchmod(fd.get(), 0600) != 0) return fail("chmod", errno);
  } else if (exists) {
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) return fail("chmod", errno);
    // Keep the owner too when we may (running as root on a user's file);
    // failing to is harmless.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd.get(), st.st_uid, st.st_gid);
    }
  }
  if (int err = writeAll(fd.get(), content)) return fail("write", err);
  if (fd.close() != 0) return fail("write", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  return Ok();
}

}  // namespace quarvel::fsutil
