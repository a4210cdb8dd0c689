// The hidden man-page writer: the build runs it so that the pages come from
// the same command tree as help.
#include <fmt/format.h>

#include "cmd/buildinfo.hpp"
#include "cmd/commands.hpp"
#include "internal/cli/tree.hpp"
#include "internal/fsutil/fsutil.hpp"

namespace quarvel::cmd {

std::unique_ptr<cli::Command> NewManCommand() {
  auto cmd = std::make_unique<cli::Command>("__man FOLDER",
                                            "Write the man pages of every command into FOLDER");
  cmd->SetHidden(true);
  // The build runs it in its own folder: no project file is read.
  cmd->SetPersistentPreRun([](cli::Command&) {});
  cmd->SetHandler([](cli::Command& self, const std::vector<std::string>& args) -> Status {
    if (args.size() != 1) return Error("expected one folder");
    cli::Command& root = self.Root();
    std::string date = GetBuildInfo().date;
    cli::ManHeader header{date.substr(0, date.find('T')),
                          fmt::format("{} {}", root.Name(), root.Version()), "Quarvel Manual"};
    for (const cli::ManPage& page : cli::ManPages(root, header)) {
      Status st = fsutil::WriteFileAtomic(args[0] + "/" + page.file, page.text, 0644);
      if (!st) return st.error().wrap("failed to write man page");
    }
    return Ok();
  });
  return cmd;
}

}  // namespace quarvel::cmd
