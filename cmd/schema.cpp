// quarvel schema: prints the JSON Schema of project-ci.yaml, for editors.
#include <ostream>

#include "cmd/commands.hpp"
#include "internal/validate/validate.hpp"

namespace quarvel::cmd {

namespace {

const char* const kSchemaLong =
    "📋 Print the JSON Schema of project-ci.yaml\n"
    "\n"
    "Prints a JSON Schema (draft 2020-12) of the project configuration, made from\n"
    "the same field descriptions that quarvel reads and writes the file with:\n"
    "types, allowed values, patterns and a description of every field. Point your\n"
    "editor's YAML language server at it to get completion and checks as you type.\n"
    "\n"
    "Examples:\n"
    "  quarvel schema > project-ci.schema.json\n"
    "  # then, first line of project-ci.yaml:\n"
    "  # yaml-language-server: $schema=project-ci.schema.json";

// Arguments are ignored and the result is always Ok. The flush sends the schema out before the
// command returns, even when output is redirected to a file.
Status runSchema(cli::Command& cmd, const std::vector<std::string>&) {
  cmd.Out() << validate::Schema() << std::flush;
  return Ok();
}

}  // namespace

// The command has no options of its own, so runSchema is installed directly as the handler.
std::unique_ptr<cli::Command> NewSchemaCommand() {
  auto cmd = std::make_unique<cli::Command>("schema", "📋 Print the JSON Schema of project-ci.yaml",
                                            kSchemaLong);
  cmd->SetHandler(runSchema);
  return cmd;
}

}  // namespace quarvel::cmd
