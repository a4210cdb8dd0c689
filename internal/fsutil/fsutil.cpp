#include "internal/fsutil/fsutil.hpp"
#include "internal/fsutil/fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::fsutil {
namespace {

// An opened file that did not take its bytes, told apart from a file that
// could not be created.
Error writeError(const std::string& path, int err) {
  return SystemError("write", path, err, ErrorKind::WriteFailed);
}

// The moment this process started, on the clock the file system stamps files
// with: a temporary file older than this cannot be one of ours.
const timespec kStartTime = [] {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return ts;
}();

int writeAll(int fd, std::string_view content, off_t offset = -1) {
  while (!content.empty()) {
    ssize_t n = offset < 0 ? ::write(fd, content.data(), content.size())
                           : ::pwrite(fd, content.data(), content.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    content.remove_prefix(static_cast<std::size_t>(n));
    if (offset >= 0) offset += n;
  }
  return 0;
}

// Flushes a file's bytes and what is needed to read them back (its size).
int syncFd(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno == EINTR) continue;
    // Pipes and devices cannot be synced; only real failures count.
    if (errno == EINVAL || errno == EROFS) return 0;
    return errno;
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

std::string tempPrefix(const std::string& path) { return "." + baseOf(path) + ".tmp"; }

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
  return fmt::format("{}/{}{:x}", dir == "/" ? "" : dir, tempPrefix(path), seed);
}

bool olderThanStart(const timespec& t) {
  return t.tv_sec < kStartTime.tv_sec ||
         (t.tv_sec == kStartTime.tv_sec && t.tv_nsec < kStartTime.tv_nsec);
}

// Removes the temporary files of `path` that a killed run left behind: named
// as ours, regular, and older than this process.
void removeStaleTemps(const std::string& path) {
  const std::string dir = dirOf(path);
  const std::string prefix = tempPrefix(path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    if (name.substr(prefix.size()).find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || !olderThanStart(st.st_mtim)) continue;
    ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

// Flushes a folder's entries (a rename) to the disk. Some file systems cannot
// sync a folder; the file itself is already on the disk then.
void syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] int ignored = syncFd(fd);
  ::close(fd);
}

// Rewrites a regular file in place; used only when its folder takes no new
// file. The space for the new content is reserved before any byte changes,
// so a full disk leaves the old content; a write that fails half-way puts the
// old content back (when we may read it).
Status rewriteRegular(const std::string& path, int fd, bool readable, std::string_view content) {
  std::string old;
  if (readable) {
    std::array<char, 65536> buf{};
    for (off_t at = 0;;) {
      ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return SystemError("read", path, errno);
      if (n == 0) break;
      old.append(buf.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return writeError(path, errno);
  const auto old_size = st.st_size;
  if (static_cast<off_t>(content.size()) > old_size) {
    int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(content.size()));
    if (rc != 0) {
      // A partial reservation may have grown the file: give the space back.
      [[maybe_unused]] int ignored = ::ftruncate(fd, old_size);
      return writeError(path, rc);
    }
  }
  if (int err = writeAll(fd, content, 0)) {
    if (readable && writeAll(fd, old, 0) == 0 && ::ftruncate(fd, old_size) == 0) {
      return writeError(path, err);
    }
    return Error(writeError(path, err).what() + " (the file may be incomplete)",
                 ErrorKind::WriteFailed);
  }
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
    return writeError(path, errno);
  }
  if (int err = syncFd(fd)) return writeError(path, err);
  return Ok();
}

// Writes straight into the target: a device or pipe, or a file whose folder
// takes no new file.
Status writeInPlace(const std::string& path, std::string_view content, const WriteOptions& o) {
  int flags = O_CREAT | O_CLOEXEC | (o.replace_link ? O_NOFOLLOW : 0);
  mode_t mode = o.owner_only ? 0600 : o.new_mode;
  // A pipe is opened for writing only, so that the open waits for its reader.
  struct stat pre {};
  bool regular = ::stat(path.c_str(), &pre) != 0 || S_ISREG(pre.st_mode);
  bool readable = regular;
  int raw = ::open(path.c_str(), flags | (regular ? O_RDWR : O_WRONLY), mode);
  if (raw < 0 && errno == EACCES && regular) {
    // A file or device we may only write to.
    readable = false;
    raw = ::open(path.c_str(), flags | O_WRONLY, mode);
  }
  if (raw < 0) return SystemError("open", path, errno);
  Fd fd(raw);
  if (o.owner_only && ::fchmod(fd.get(), 0600) != 0) return SystemError("chmod", path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return SystemError("open", path, errno);
  if (S_ISREG(st.st_mode)) {
    if (Status s = rewriteRegular(path, fd.get(), readable, content); !s) return s;
  } else if (int err = writeAll(fd.get(), content)) {
    return writeError(path, err);
  }
  if (fd.close() != 0) return writeError(path, errno);
  return Ok();
}

}  // namespace

namespace {

FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A failed open; one of a link whose target is missing names the target,
// which "no such file or directory" alone would hide behind the link's name.
Error openError(const std::string& path, int err) {
  Error failed = SystemError("open", path, err);
  struct stat st {};
  if (err != ENOENT || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return failed;
  std::array<char, PATH_MAX> target{};
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
  if (n < 0) return failed;
  return Error(fmt::format("{} (a link to {}, which does not exist)", failed.what(),
                           text::ForTerminal(std::string_view(target.data(), n))),
               failed.kind());
}

Error tooLarge(const std::string& path, std::size_t max_size) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  std::string limit = max_size % kMiB == 0 ? fmt::format("{} MiB", max_size / kMiB)
                                           : fmt::format("{} bytes", max_size);
  return Error(fmt::format("read {}: file is larger than the limit of {}", path, limit));
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identityOf(st);
}

Result<FileReader> FileReader::Open(const std::string& path, std::size_t max_size) {
  // Without O_NONBLOCK, opening a pipe that nobody writes to would wait forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return openError(path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return SystemError("read", path, errno);
  if (S_ISDIR(st.st_mode)) return SystemError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(fmt::format("read {}: not a regular file", path));
  if (static_cast<std::uint64_t>(st.st_size) > max_size) return tooLarge(path, max_size);
  FileReader reader(fd.get(), path, max_size, identityOf(st));
  fd.release();
  return reader;
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      max_size_(other.max_size_),
      read_(other.read_),
      identity_(other.identity_) {}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FileReader::Read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path_, errno);
    }
    // The file may grow while it is read.
    if (read_ + static_cast<std::size_t>(n) > max_size_) return tooLarge(path_, max_size_);
    read_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }
}

Result<std::string> ReadFile(const std::string& path, std::size_t max_size) {
  Result<FileReader> reader = FileReader::Open(path, max_size);
  if (!reader) return reader.error();
  std::string content;
  content.reserve(static_cast<std::size_t>(reader->Identity().size));
  std::array<char, 65536> buf{};
  for (;;) {
    Result<std::size_t> n = reader->Read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) break;
    content.append(buf.data(), *n);
  }
  return content;
}

Result<FileOwner> OwnerOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
  return FileOwner{st.st_mode & 07777, st.st_uid, st.st_gid};
}

Status CheckLinkOwner(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return Ok();
  struct stat dir {};
  if (::stat(dirOf(path).c_str(), &dir) != 0) return Ok();
  bool others_write = (dir.st_mode & S_IWOTH) != 0;
  if (!others_write || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid) return Ok();
  return Error(fmt::format("refusing to follow {}: a link owned by another user in a folder "
                           "others can write",
                           path),
               ErrorKind::Failed);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool Missing(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

namespace {

// The mode (and, when we may, the owner) of the file written at `path`
// through `fd`: owner-only, those of `options.same_as`, or those of the file
// it replaces (`old`, nullptr for a new file, which keeps its creation mode).
Status giveMode(int fd, const std::string& path, const WriteOptions& options,
                const struct stat* old) {
  if (options.owner_only) {
    if (::fchmod(fd, 0600) != 0) return SystemError("chmod", path, errno);
    return Ok();
  }
  std::optional<FileOwner> like = options.same_as;
  if (!like && old != nullptr) like = FileOwner{old->st_mode & 07777, old->st_uid, old->st_gid};
  if (!like) return Ok();
  // The owner first: a change of owner clears set-id bits that the mode then
  // puts back. Failing to give the file away (not root) is harmless: it
  // stays ours, with the mode of its source.
  if (like->uid != ::geteuid() || like->gid != ::getegid()) {
    [[maybe_unused]] int ignored = ::fchown(fd, like->uid, like->gid);
  }
  if (::fchmod(fd, like->mode) != 0) return SystemError("chmod", path, errno);
  return Ok();
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view content,
                       const WriteOptions& options) {
  std::string target = path;
  struct stat st {};
  bool exists = false;
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0) {
    if (S_ISLNK(lst.st_mode) && !options.replace_link) {
      if (Status safe = CheckLinkOwner(path); !safe) return safe;
      // Write through a symbolic link to the file it names: renaming over
      // the link itself would turn it into a plain file.
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return writeInPlace(path, content, options);
      target = resolved;
      std::free(resolved);
      exists = ::stat(target.c_str(), &st) == 0;
    } else {
      st = lst;
      exists = true;
    }
  }
  if (exists && S_ISDIR(st.st_mode)) return SystemError("open", path, EISDIR);
  // Devices and pipes (/dev/stdout, a fifo) cannot be replaced, only written;
  // a file we create replaces whatever stands at its name.
  bool ours = exists && S_ISREG(st.st_mode);
  if (exists && !ours && !options.replace_link) return writeInPlace(path, content, options);

  removeStaleTemps(target);

  // A new file is created with the requested mode so that the umask applies;
  // otherwise the temporary file starts owner-only and gets its final mode
  // once it holds the content.
  mode_t create_mode = (ours || options.owner_only || options.same_as) ? 0600 : options.new_mode;
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = tempName(target);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) {
    int err = errno;
    if (err == EACCES || err == EROFS) return writeInPlace(path, content, options);
    return SystemError("open", path, err);
  }
  Fd fd(raw);
  auto fail = [&](Error error) {
    ::unlink(temp.c_str());
    return error;
  };

  if (Status moded = giveMode(fd.get(), path, options, ours ? &st : nullptr); !moded) {
    return fail(moded.error());
  }
  if (int err = writeAll(fd.get(), content)) return fail(writeError(path, err));
  // The bytes must be on the disk before the name points at them, or a power
  // loss right after the rename leaves an empty file.
  if (int err = syncFd(fd.get())) return fail(writeError(path, err));
  if (fd.close() != 0) return fail(writeError(path, errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(SystemError("rename", path, errno));
  syncDir(dirOf(target));
  return Ok();
}

}  // namespace quarvel::fsutil
