/*
 * Writes generated content to a path atomically with mode 0644. An existing regular file is
 * refused unless force is set, in which case a backup is made first and its message is printed to
 * out.
 */
#include <sys/stat.h>

#include <ostream>

#include <fmt/format.h>

#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"

namespace quarvel::config {

Status WriteOutputFile(std::ostream& out, const std::string& path, std::string_view content,
                       bool force) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (!force) {
      return Error(fmt::format("failed to write output file: {} already exists (use --force to "
                               "replace it; a backup is kept)",
                               path),
                   ErrorKind::InvalidInput);
    }
    auto said = CreateBackup(path);
    if (!said) return said.error();
    // Flushed so the backup notice shows before the write that may fail.
    out << *said << std::flush;
  }
  if (Status written = fsutil::WriteFileAtomic(path, content, 0644); !written) {
    return written.error().wrap("failed to write output file");
  }
  return Ok();
}

}  // namespace quarvel::config
