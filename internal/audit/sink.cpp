#include "internal/audit/sink.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "internal/audit/chain.hpp"
#include "internal/fsutil/fd.hpp"

namespace quarvel::audit {

namespace {

using fsutil::Fd;

std::string joinPath(const std::string& dir, std::string_view path) {
  if (path.starts_with('/') || dir.empty() || dir == ".") return std::string(path);
  return dir + "/" + std::string(path);
}

// The last line of the file open on `fd` (without its line feed), read
// backwards in pieces so that a long log is not read whole. `size` is the
// file's size and ends with a line feed.
Result<std::string> lastLine(int fd, off_t size, const std::string& path) {
  constexpr off_t kPiece = off_t{64} * 1024;
  std::string tail;
  off_t end = size - 1;  // the final line feed stays out
  while (end > 0) {
    const off_t start = end > kPiece ? end - kPiece : 0;
    std::string piece(static_cast<std::size_t>(end - start), '\0');
    ssize_t n = ::pread(fd, piece.data(), piece.size(), start);
    if (n != static_cast<ssize_t>(piece.size()))
      return SystemError("read", path, n < 0 ? errno : EIO);
    tail.insert(0, piece);
    if (std::size_t nl = piece.rfind('\n'); nl != std::string::npos) {
      return tail.substr(nl + 1);
    }
    end = start;
  }
  return tail;
}

// Where the chain of the locked file stands.
Result<ChainHead> headOf(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error::Format("{}: not a regular file", path);
  if (st.st_size == 0) return ChainHead{};
  char final = 0;
  if (::pread(fd, &final, 1, st.st_size - 1) != 1) return SystemError("read", path, errno);
  if (final != '\n') {
    return Error::Format("{}: its last line is incomplete (see quarvel audit verify)", path);
  }
  auto line = lastLine(fd, st.st_size, path);
  if (!line) return line.error();
  auto head = HeadAfter(*line);
  if (!head) return head.error().wrapf("{}: {} (see quarvel audit verify)", path);
  return head;
}

}  // namespace

Result<Destination> ParseDestination(std::string_view text, const std::string& base_dir) {
  if (text.empty() || text == "stdout") return Destination{};
  if (text == "syslog") return Destination{Destination::Kind::Syslog, ""};
  if (text == "file")
    return Destination{Destination::Kind::File, joinPath(base_dir, kDefaultLogFile)};
  if (text.starts_with("file:") && text.size() > 5) {
    return Destination{Destination::Kind::File, joinPath(base_dir, text.substr(5))};
  }
  return Error(
      fmt::format("unknown audit destination \"{}\" (stdout, file, file:PATH, syslog)", text),
      ErrorKind::InvalidInput);
}

quarvel::Status FileSink::Write(std::string_view json) {
  Fd fd(::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return SystemError("open", path_, errno);
  // The lock makes the read of the last line and the append one step, so
  // writers in other processes never fork the chain.
  if (::flock(fd.get(), LOCK_EX) != 0) return SystemError("lock", path_, errno);
  auto head = headOf(fd.get(), path_);
  if (!head) return head.error();
  const std::string line = ChainLine(json, *head);
  ssize_t n = ::write(fd.get(), line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size())) {
    return SystemError("write", path_, n < 0 ? errno : EIO, ErrorKind::WriteFailed);
  }
  if (::fsync(fd.get()) != 0) return SystemError("sync", path_, errno, ErrorKind::WriteFailed);
  return Ok();
}

SyslogSink::SyslogSink() : socket_("/dev/log") {
  if (const char* path = std::getenv("QUARVEL_AUDIT_SYSLOG_SOCKET"); path && *path) socket_ = path;
}

quarvel::Status SyslogSink::Write(std::string_view json) {
  // Facility authpriv (10) and severity info (6): the facility meant for
  // records of who did what, which system loggers keep apart from others.
  constexpr int kPriority = 10 * 8 + 6;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_.size() >= sizeof addr.sun_path) {
    return Error::Format("syslog socket {}: path too long", socket_);
  }
  std::memcpy(addr.sun_path, socket_.c_str(), socket_.size() + 1);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  const std::string message =
      fmt::format("<{}>{} quarvel[{}]: AUDIT: {}", kPriority, stamp, ::getpid(), json);
  // The local logger listens on a datagram socket as a rule; some listen on
  // a stream socket, where a message ends with a NUL.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    Fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return SystemError("socket", socket_, errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      if (errno == EPROTOTYPE && type == SOCK_DGRAM) continue;
      return SystemError("connect", socket_, errno);
    }
    const std::string wire = type == SOCK_STREAM ? message + '\0' : message;
    ssize_t n = ::send(fd.get(), wire.data(), wire.size(), MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(wire.size())) {
      return SystemError("send", socket_, n < 0 ? errno : EIO, ErrorKind::WriteFailed);
    }
    return Ok();
  }
  return Error::Format("syslog socket {}: not a socket the logger listens on", socket_);
}

}  // namespace quarvel::audit
