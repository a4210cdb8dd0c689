// Whole-file reads and safe whole-file writes.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

#include "internal/errors/error.hpp"

namespace quarvel::fsutil {

// Reads a whole file. Fails with "open <path>: <reason>" or "read <path>: <reason>".
Result<std::string> ReadFile(const std::string& path);

// True when something exists at `path` (stat succeeds).
bool Exists(const std::string& path);

// Writes `content` to `path` so that a failed write never leaves a truncated
// file behind: the bytes go to a temporary file in the same folder that is
// then renamed over the target. A new file gets `new_mode` before the umask;
// an existing file keeps its mode. With `owner_only` the result is 0600
// whatever existed before, and the temporary file is owner-only from its
// creation, so the content is never readable by others. Falls back to writing
// in place when the folder cannot take a new file. Errors read
// "open <path>: <reason>" (or "write ...", "chmod ...", "rename ...").
Status WriteFileAtomic(const std::string& path, std::string_view content, mode_t new_mode = 0666,
                       bool owner_only = false);

}  // namespace quarvel::fsutil
