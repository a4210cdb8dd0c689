// quarvel init: creates the project file from defaults or from a catalogue
// template (internal/initializer).
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/initializer/initializer.hpp"
#include "internal/prompt/prompt.hpp"
#include "internal/templates/loader.hpp"

namespace quarvel::cmd {

namespace {

// Long help of init; the last example lays an overlay over a template with --with.
const char* const kInitLong =
    "🪄 Initialize a new Quarvel configuration\n\n"
    "This command creates a new project-ci.yaml configuration file with\n"
    "sensible defaults for your application deployment. You can either\n"
    "provide an app name as an argument or follow the interactive prompts.\n\n"
    "Examples:\n"
    "  quarvel init                    # Interactive mode\n"
    "  quarvel init my-app             # With app name specified\n"
    "  quarvel init --namespace prod   # With custom namespace\n"
    "  quarvel init my-app --template web-app --with zero-trust   # With an overlay";

// The fields the options are parsed into; their initial values are the
// options' defaults.
struct InitFlags {
  std::string ns = "default";
  std::string image;
  std::int64_t port = 8080;
  std::int64_t replicas = 3;
  bool force = false;
  std::string templateName;
  // Each --with occurrence in the order given; only their values reach the initializer.
  std::vector<cli::Occurrence> overlays;
  std::string registry = types::kDefaultRegistry;
  std::string domain = types::kDefaultDomain;
  bool listTemplates = false;
  std::string category = "all";
  bool yes = false;
};

// Builds the initializer's options from the parsed fields and hands them, with the positional app
// name, to initializer::Init.
Status runInit(cli::Command& cmd, const InitFlags& f, const std::vector<std::string>& args) {
  // Listing templates ends the run at once: every other option is ignored and no file is written.
  if (f.listTemplates) {
    initializer::ListTemplates(cmd.Out(), f.category);
    return Ok();
  }
  // Tells whether an option was typed on the command line. It is called only with names this
  // command registers, so FindFlag finds them.
  auto given = [&cmd](const char* name) { return cmd.FindFlag(name)->changed; };
  // Port and replicas stay empty unless given. For example, init --template web-app without -p
  // hands no port to Init, even though the field holds 8080.
  initializer::Options o{
      .path = ConfigPath(),
      .ns = f.ns,
      .image = f.image,
      .port = given("port") ? std::optional(f.port) : std::nullopt,
      .replicas = given("replicas") ? std::optional(f.replicas) : std::nullopt,
      .force = f.force,
      .templateName = f.templateName,
      .overlays = {},
      .registry = f.registry,
      .domain = f.domain,
      .ask = !f.yes && isatty(STDIN_FILENO) != 0,
  };
  for (const cli::Occurrence& overlay : f.overlays) o.overlays.push_back(overlay.value);
  // Questions are written to the command's standard output.
  auto ask = prompt::Prompter::Terminal(cmd.Out());
  return initializer::Init(ask, cmd.Out(), o, args);
}

}  // namespace

// The usage string names the optional positional app name, which reaches runInit as args.
std::unique_ptr<cli::Command> NewInitCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "init [app-name]", "🪄 Initialize a new Quarvel configuration", kInitLong);
  auto f = std::make_shared<InitFlags>();
  cmd->AddString("namespace", 'n', f->ns, "Target namespace for deployment");
  cmd->AddString("image", 'i', f->image,
                 fmt::format("Container image (defaults to {}/APP_NAME)", types::kDefaultRegistry));
  cmd->AddInt("port", 'p', f->port, "Container port");
  cmd->AddInt("replicas", 'r', f->replicas, "Number of replicas");
  cmd->AddBool("force", 0, f->force, "Force overwrite existing configuration");
  cmd->AddString(
         "template", 't', f->templateName,
         fmt::format("Use a predefined template ({})", fmt::join(templates::TemplateNames(), ", ")))
      .ValuesFrom(templates::TemplateNames);
  // Repeatable, so each --with adds one occurrence; completion offers the overlay names.
  cmd->AddStringArray("with", 0, f->overlays,
                      "Lay an overlay template over --template (repeatable; see --list-templates)")
      .ValuesFrom(initializer::OverlayNames);
  cmd->AddString("registry", 0, f->registry, "Container registry prefix");
  cmd->AddString("domain", 0, f->domain, "Domain for routes");
  cmd->AddBool("list-templates", 0, f->listTemplates, "List available templates and exit");
  cmd->AddString("category", 0, f->category,
                 "Filter templates by category (application, platform, processing, "
                 "infrastructure, enterprise, all)")
      .ValuesFrom(initializer::TemplateCategories);
  // With --yes nothing is asked and each default is taken, which is why the help says the app name
  // must then be given.
  cmd->AddBool("yes", 'y', f->yes, "Ask nothing: take each default (the app name must be given)");
  cmd->SetHandler([f](cli::Command& self, const std::vector<std::string>& args) {
    return runInit(self, *f, args);
  });
  return cmd;
}

}  // namespace quarvel::cmd
