// The decision about a project file that already exists: its analysis, then
// a backup and the write (--force), a refusal (no questions), or the menu.
#include <sstream>

#include <fmt/format.h>

#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/initializer/impl.hpp"
#include "internal/prompt/prompt.hpp"

namespace quarvel::initializer::detail {

namespace {

void analyse(std::ostream& out, const std::string& path) {
  auto found = config::AnalyzeCustomizations(path);
  std::vector<std::string> customizations;
  if (found) {
    customizations = *found;
  } else {
    out << fmt::format("⚠️ Warning: Could not analyze existing config: {}\n",
                       found.error().what());
  }
  out << fmt::format("⚠️  {} already exists!\n", path);
  if (!customizations.empty()) {
    out << "🔍 Detected customizations:\n";
    for (const std::string& c : customizations) out << fmt::format("   • {}\n", c);
  } else {
    out << "🔍 File appears to use default values\n";
  }
}

// Replacing the file without its copy would lose the user's work: a backup
// that fails stops the write. Reset has made its copy already.
Result<Decision> replace(std::ostream& out, const std::string& path, bool backed_up) {
  if (!backed_up) {
    if (Status backup = BackUp(out, path); !backup) return backup.error();
  }
  return Decision::Write;
}

}  // namespace

Error ReplaceRefused(const std::string& path) {
  return Error(fmt::format("{} exists; pass --force to replace it (a backup is kept)", path),
               ErrorKind::InvalidInput);
}

Status BackUp(std::ostream& out, const std::string& path) {
  auto said = config::CreateBackup(path);
  // CreateBackup's errors already say "failed to create backup".
  if (!said) return said.error();
  // Shown at once: a failure that follows goes to the error stream.
  out << *said << std::flush;
  return Ok();
}

Result<Decision> ProtectExisting(prompt::Prompter& ask, std::ostream& out, const Options& options,
                                 bool backed_up) {
  const std::string& path = options.path;
  if (!fsutil::Exists(path)) return Decision::Write;
  analyse(out, path);
  if (options.force) return replace(out, path, backed_up);
  if (!options.ask) return ReplaceRefused(path);
  out << "\nOptions:\n"
      << "  1. Cancel (keep existing) [default]\n"
      << "  2. Reset to defaults (--force)\n"
      << "  3. Create backup and reset\n"
      << "\nChoice [1]: " << std::flush;
  std::string choice;
  if (auto line = ask.ReadLine(); line) std::istringstream(*line) >> choice;
  // Choice 2 names --force, so it keeps the same backup --force keeps.
  if (choice == "2" || choice == "force") return replace(out, path, backed_up);
  if (choice == "3") {
    if (Status backup = BackUp(out, path); !backup) return backup.error();
    out << "✅ Backup created, proceeding with reset...\n";
    return Decision::Write;
  }
  out << "🛑 Init cancelled, keeping existing configuration\n";
  return Decision::Cancel;
}

}  // namespace quarvel::initializer::detail
