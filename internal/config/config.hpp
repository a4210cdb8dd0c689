// The file store of the project configuration: load, backup and the
// analysis of how an existing file departs from the defaults; the
// generated documents written beside it with the same backup rule.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::config {

// Reads and decodes the file at `path` into a record of zero values; read and
// decode errors are returned unchanged. Nothing is validated or defaulted.
// The parse the start-up read kept of the same, unchanged file is used
// instead of reading it again (internal/yamlfile, which also sets the size
// limit).
Result<types::ProjectConfig> Load(const std::string& path);

// Copies the file at `path` byte for byte to `path` + ".backup" and returns
// the lines that tell the user, for the caller to print: "📄 Backup created:
// <backup path>\n". A backup holding other bytes is first kept under the
// first free numbered name (".backup.1", ...), told as "📄 Older backup kept:
// <name>\n", unless a numbered copy already holds those bytes; only the
// newest 10 numbered copies are kept. The backup takes the file's mode and
// owner. A link at the backup's name is replaced, never written through; a
// link at `path` that another user planted in a folder others can write is
// refused. A missing file is no error and gives no line. Fails with "failed
// to create backup: ..." having changed nothing.
Result<std::string> CreateBackup(const std::string& path);

// Writes a generated document to `path` (the --output of the generate
// commands). An existing regular file is never replaced in silence: without
// `force` the write is refused, with it the file is first copied to its
// numbered backup as CreateBackup does (its lines on `out`). Devices and
// pipes (/dev/stdout) are written as before. Fails with "failed to write
// output file: ..." or the backup's error.
Status WriteOutputFile(std::ostream& out, const std::string& path, std::string_view content,
                       bool force);

// Lists, in a fixed order, the ways the file departs from the defaults
// ("2 environment variables", "custom CPU limits", ...). A missing file gives
// an empty list; read and decode errors are returned unchanged.
Result<std::vector<std::string>> AnalyzeCustomizations(const std::string& path);

}  // namespace quarvel::config
