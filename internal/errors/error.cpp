#include "internal/errors/error.hpp"

#include <cctype>
#include <cstring>

namespace quarvel {

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  // The C library capitalises its reasons; messages here are lower case.
  if (!reason.empty() && std::isupper(static_cast<unsigned char>(reason[0])) &&
      (reason.size() < 2 || !std::isupper(static_cast<unsigned char>(reason[1])))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Error(fmt::format("{} {}: {}", op, path, reason));
}

}  // namespace quarvel
