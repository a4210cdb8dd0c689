/*
 * Writes a generated document to a path. An existing regular file is overwritten only when forced,
 * and it is backed up first.
 */
#include "cmd/outputfile.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "cmd/init.hpp"
#include "internal/fsutil/fsutil.hpp"

namespace quarvel::cmd {

Status WriteOutputFile(std::ostream& out, const std::string& path, std::string_view content,
                       bool force) {
  struct stat st {};
  // Only an existing regular file counts. A missing path, a device, a pipe or a failed stat goes
  // straight to the write.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (!force) {
      return Error(fmt::format("failed to write output file: {} already exists (use --force to "
                               "replace it; a backup is kept)",
                               path),
                   ErrorKind::InvalidInput);
    }
    if (Status backup = BackUp(out, path); !backup) return backup;
  }
  if (Status written = fsutil::WriteFileAtomic(path, content, 0644); !written) {
    return written.error().wrap("failed to write output file");
  }
  return Ok();
}

}  // namespace quarvel::cmd
