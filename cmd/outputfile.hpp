// The --output file of the generate commands.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "internal/errors/error.hpp"

namespace quarvel::cmd {

// Writes a generated document to `path`. An existing regular file is never
// replaced in silence: without `force` the write is refused, with it the
// file is first copied to its numbered backup as init does (told on `out`).
// Devices and pipes (/dev/stdout) are written as before. Fails with "failed to
// write output file: ..." or the backup's error.
Status WriteOutputFile(std::ostream& out, const std::string& path, std::string_view content,
                       bool force);

}  // namespace quarvel::cmd
