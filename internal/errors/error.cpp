/*
 * Maps error kinds to exit statuses and builds errors for failed system calls from the C library's
 * reason.
 */
#include "internal/errors/error.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace quarvel {

// Only Undetermined exits 2; every other kind, Negative included, exits 1.
int ExitCodeOf(ErrorKind kind) { return kind == ErrorKind::Undetermined ? 2 : 1; }

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  return SystemError(op, path, errnum, errnum == ENOENT ? ErrorKind::NotFound : ErrorKind::Failed);
}

Error SystemError(std::string_view op, std::string_view path, int errnum, ErrorKind kind) {
  std::string reason = std::strerror(errnum);
  // The C library capitalises its reasons; messages here are lower case.
  if (!reason.empty() && std::isupper(static_cast<unsigned char>(reason[0])) &&
      (reason.size() < 2 || !std::isupper(static_cast<unsigned char>(reason[1])))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Error(fmt::format("{} {}: {}", op, path, reason), kind);
}

}  // namespace quarvel
