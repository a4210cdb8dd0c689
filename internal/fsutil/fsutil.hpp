// Whole-file reads and safe whole-file writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/errors/error.hpp"

namespace quarvel::fsutil {

// The largest file ReadFile takes unless told otherwise: project and policy
// files are a few kilobytes, and a reader that grows without bound could be
// pointed at a device.
inline constexpr std::size_t kMaxReadSize = std::size_t{16} * 1024 * 1024;

// What tells one version of a file from another without reading it: the
// file (device and inode), its size and the times of its last content and
// inode changes, to the nanosecond.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileIdentity& other) const;
};

// The identity of the file at `path` now (a link is followed); nothing when
// it cannot be examined.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// A regular file opened to be read in pieces, with the checks and errors of
// ReadFile: the caller never needs the whole content at once.
class FileReader {
 public:
  // Opens `path`; fails as ReadFile does before it reads a byte.
  static Result<FileReader> Open(const std::string& path, std::size_t max_size = kMaxReadSize);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  FileReader(const FileReader&) = delete;
  ~FileReader();

  // Reads up to `size` bytes into `buffer`: the count read, 0 at the end.
  // Fails with "read <path>: <reason>", also when the file has grown past
  // the limit since it was opened.
  Result<std::size_t> Read(char* buffer, std::size_t size);
  // The file as it was when opened.
  const FileIdentity& Identity() const { return identity_; }
  std::size_t BytesRead() const { return read_; }

 private:
  FileReader(int fd, std::string path, std::size_t max_size, const FileIdentity& identity)
      : fd_(fd), path_(std::move(path)), max_size_(max_size), identity_(identity) {}
  int fd_;
  std::string path_;
  std::size_t max_size_;
  std::size_t read_ = 0;
  FileIdentity identity_;
};

// Reads a whole regular file of at most `max_size` bytes. Fails with
// "open <path>: <reason>", "read <path>: <reason>" (a folder: "is a
// directory"; a device or pipe: "not a regular file"; a larger file: "file
// is larger than the limit of 16 MiB").
Result<std::string> ReadFile(const std::string& path, std::size_t max_size = kMaxReadSize);

// True when something exists at `path` (stat succeeds).
bool Exists(const std::string& path);

// True only when `path` definitely names nothing ("no such file"); a path
// that cannot be looked up for another reason (a symbolic-link loop, a
// folder we may not search) is not missing: its read names the real cause.
bool Missing(const std::string& path);

// Permission bits and owner a written file takes (those of the file it
// copies).
struct FileOwner {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The mode and owner of the file at `path` (a link is followed).
Result<FileOwner> OwnerOf(const std::string& path);

// Ok unless `path` is a symbolic link that must not be followed: one owned by
// another user (neither us nor the folder's owner) in a folder that others
// can write, where anyone may plant a link to a file only we may change.
// This is the kernel's protected-symlinks rule, applied whatever the
// system's setting. Fails with "refusing to follow <path>: a link owned by
// another user in a folder others can write".
Status CheckLinkOwner(const std::string& path);

struct WriteOptions {
  // Permission bits of a new file, before the umask.
  mode_t new_mode = 0666;
  // 0600 whatever existed before; the temporary file is owner-only from its
  // creation, so the content is never readable by others.
  bool owner_only = false;
  // The file at `path` is one we create (a backup): a symbolic link or any
  // other non-folder at its name is replaced, never written through.
  bool replace_link = false;
  // The written file takes these mode bits and this owner (when we may give
  // it away), whatever existed before: a copy keeps its source's.
  std::optional<FileOwner> same_as;
};

// Writes `content` to `path` so that neither a failed write nor a power loss
// leaves a truncated file behind: the bytes go to a temporary file in the same
// folder, are flushed to the disk and the file is renamed over the target
// (the folder is flushed too). A new file gets `new_mode` before the umask; an
// existing file keeps its mode and owner. A symbolic link is written through
// to the file it names unless `replace_link`. Temporary files of the same
// target left by a killed run (older than this process) are removed first.
// When the folder cannot take a new file the file is rewritten in place, with
// its space reserved first: a failure then leaves the old content. Errors read
// "open <path>: <reason>" (or "write ...", "chmod ...", "rename ..."); a link
// that CheckLinkOwner refuses is not written through.
Status WriteFileAtomic(const std::string& path, std::string_view content,
                       const WriteOptions& options);
inline Status WriteFileAtomic(const std::string& path, std::string_view content,
                              mode_t new_mode = 0666, bool owner_only = false) {
  return WriteFileAtomic(path, content,
                         WriteOptions{.new_mode = new_mode,
                                      .owner_only = owner_only,
                                      .replace_link = false,
                                      .same_as = std::nullopt});
}

}  // namespace quarvel::fsutil
