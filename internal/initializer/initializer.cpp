// The road of init and reset: name, namespace and template, the project
// built from them, the existing file, and the write.
#include "internal/initializer/initializer.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/fsutil/fsutil.hpp"
#include "internal/initializer/impl.hpp"
#include "internal/prompt/editline.hpp"
#include "internal/templates/loader.hpp"
#include "internal/text/text.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/notrendered.hpp"

namespace quarvel::initializer {

namespace {

using detail::Decision;

// How the road runs for the command that takes it.
struct Road {
  const char* command;  // named when the app name is missing
  bool offerTemplates;  // init asks for a template at a terminal; reset does not
  bool backedUp;        // reset has kept its copy before the road starts
};

Error appNameNeeded(const Road& road) {
  return Error(fmt::format("app name needed: pass it as an argument ({} NAME)", road.command),
               ErrorKind::InvalidInput);
}

Result<std::string> appName(prompt::Prompter& ask, std::ostream& out,
                            const std::vector<std::string>& args) {
  if (!args.empty()) return args[0];
  return detail::AskAppName(ask, out);
}

// The namespace option; its default is a question at a terminal and taken
// as it is off one.
Result<std::string> namespaceName(prompt::Prompter& ask, std::ostream& out, const Options& o) {
  if (o.ns != "default" || !o.ask) return o.ns;
  return detail::AskNamespace(ask, out);
}

// One line per reason naming the template's keys that stay out of the file.
void printNotRendered(std::ostream& out, const std::vector<std::string>& keys) {
  for (std::string_view reason : {types::kClusterInfrastructure, types::kNotSupportedYet}) {
    std::vector<std::string> named;
    for (const std::string& key : keys) {
      const types::NotRenderedKey* entry = types::FindNotRendered(key);
      if ((entry != nullptr ? entry->reason : types::kNotSupportedYet) == reason) {
        named.push_back(key);
      }
    }
    if (!named.empty()) {
      out << fmt::format("📝 Not rendered by quarvel ({}): {}\n", reason, fmt::join(named, ", "));
    }
  }
}

Result<types::ProjectConfig> templateRoad(prompt::Prompter& ask, std::ostream& out,
                                          const Options& o, const std::string& name_of_template,
                                          const std::vector<std::string>& args) {
  auto name = appName(ask, out, args);
  if (!name) return name.error();
  auto ns = namespaceName(ask, out, o);
  if (!ns) return ns.error();
  templates::TemplateData data = templates::NewTemplateData(*name, *ns, o.registry, o.domain);
  out << fmt::format("🎨 Using template: {}\n", name_of_template);
  out << fmt::format("📄 {}\n\n", templates::GetTemplateDescription(name_of_template));
  for (const std::string& overlay : o.overlays) {
    out << fmt::format("🧩 With overlay: {}\n", overlay);
  }
  if (!o.overlays.empty()) out << "\n";
  auto loaded = templates::LoadWithOverlays(name_of_template, o.overlays, data);
  if (!loaded) return loaded.error().wrap("failed to load template");
  detail::ApplyGiven(loaded->Config, o, *ns);
  out << fmt::format("📱 App name: {}\n", loaded->Config.App.Name);
  out << fmt::format("🏠 Namespace: {}\n", loaded->Config.App.Namespace);
  printNotRendered(out, loaded->NotRendered);
  return std::move(loaded->Config);
}

Result<types::ProjectConfig> plainRoad(prompt::Prompter& ask, std::ostream& out, const Options& o,
                                       const std::vector<std::string>& args) {
  types::ProjectConfig config = types::NewProjectConfig();
  auto name = appName(ask, out, args);
  if (!name) return name.error();
  config.App.Name = *name;
  if (!args.empty()) out << fmt::format("📱 App name: {}\n", config.App.Name);
  auto ns = namespaceName(ask, out, o);
  if (!ns) return ns.error();
  // The default image is the default registry's, whatever --registry says.
  config.Container.Image = fmt::format("{}/{}", types::kDefaultRegistry, config.App.Name);
  detail::ApplyGiven(config, o, *ns);
  return config;
}

Status writeConfig(std::ostream& out, const std::string& path, const types::ProjectConfig& config) {
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.indent = 2});
  if (Status written = fsutil::WriteFileAtomic(path, text, 0666); !written) {
    return written.error().wrap(fmt::format("failed to create {}", path));
  }
  out << fmt::format(
      "✨ Configuration created: {}\n"
      "\n"
      "📋 Summary:\n"
      "  App:       {}\n"
      "  Namespace: {}\n"
      "  Image:     {}\n"
      "  Port:      {}\n"
      "  Replicas:  {}\n"
      "\n"
      "🚀 Next steps:\n"
      "  quarvel preview    # Preview generated manifests\n"
      "  quarvel validate   # Validate configuration\n"
      "  quarvel deploy     # Deploy to cluster\n"
      "\n",
      path, config.App.Name, config.App.Namespace, config.Container.Image, config.Container.Port,
      config.Deployment.Replicas);
  return Ok();
}

std::string exampleApp(const std::vector<std::string>& args) {
  return args.empty() ? std::string("my-app") : args[0];
}

// An overlay is not a project on its own, and --with takes overlays only.
Status checkLayers(const Options& o, const std::vector<std::string>& args) {
  if (!o.templateName.empty()) {
    // A name that is not in the catalogue is the road's to report.
    if (auto overlay = templates::IsOverlay(o.templateName); overlay && *overlay) {
      return Error(
          fmt::format("{0} is an overlay and needs an application template: quarvel init "
                      "{1} --template web-app --with {0}",
                      o.templateName, exampleApp(args)));
    }
  }
  if (o.overlays.empty()) return Ok();
  if (o.templateName.empty()) {
    return Error(
        fmt::format("--with needs an application template: quarvel init {} --template "
                    "web-app --with {}",
                    exampleApp(args), o.overlays.front()));
  }
  for (const std::string& name : o.overlays) {
    auto overlay = templates::IsOverlay(name);
    if (!overlay) return overlay.error().wrap("failed to load template");
    if (!*overlay) {
      return Error(fmt::format("{} is an application template, not an overlay: --with takes {}",
                               name, fmt::join(OverlayNames(), ", ")));
    }
  }
  return Ok();
}

Status run(prompt::Prompter& ask, std::ostream& out, const Options& o,
           const std::vector<std::string>& args, const Road& road) {
  out << "🧭 QUARVEL 🧭\n🪄 Initializing your deployment magic...\n\n";
  // Line editing for the answers, when a terminal is there to edit on.
  std::optional<prompt::TerminalEditing> editing;
  if (o.ask) editing.emplace(ask);
  std::string chosen = o.templateName;
  Options layered = o;
  if (chosen.empty() && o.ask && road.offerTemplates) {
    auto answer = detail::AskTemplate(ask, out);
    if (!answer) return answer.error();
    chosen = *answer;
    // A template chosen here may take overlays, as --with gives them.
    if (!chosen.empty() && layered.overlays.empty()) {
      auto overlays = detail::AskOverlays(ask, out, chosen);
      if (!overlays) return overlays.error();
      layered.overlays = std::move(*overlays);
    }
  }
  auto config =
      chosen.empty() ? plainRoad(ask, out, o, args) : templateRoad(ask, out, layered, chosen, args);
  if (!config) return config.error();
  auto decision = detail::ProtectExisting(ask, out, o, road.backedUp);
  if (!decision) return decision.error();
  if (*decision == Decision::Cancel) return Ok();
  return writeConfig(out, o.path, *config);
}

// A text that is not UTF-8 cannot be written as itself: the file would name
// something else ("bad\xFFname" reads back as "badÿname").
Status givenTextsAreUtf8(const Options& o, const std::vector<std::string>& args) {
  const std::pair<const char*, const std::string*> given[] = {
      {"app name", args.empty() ? nullptr : &args[0]},
      {"namespace", &o.ns},
      {"image", &o.image},
      {"registry", &o.registry},
      {"domain", &o.domain},
  };
  for (const auto& [what, value] : given) {
    if (value != nullptr && !text::ValidUtf8(*value)) {
      return Error(
          fmt::format("invalid {} \"{}\": not valid UTF-8", what, text::ForTerminal(*value)),
          ErrorKind::InvalidInput);
    }
  }
  return Ok();
}

}  // namespace

Status Init(prompt::Prompter& ask, std::ostream& out, const Options& options,
            const std::vector<std::string>& args) {
  const Road road{.command = "init", .offerTemplates = true, .backedUp = false};
  if (Status utf8 = givenTextsAreUtf8(options, args); !utf8) return utf8;
  if (Status layers = checkLayers(options, args); !layers) return layers;
  if (!options.ask && args.empty()) return appNameNeeded(road);
  return run(ask, out, options, args, road);
}

Status Reset(prompt::Prompter& ask, std::ostream& out, const Options& options,
             const std::vector<std::string>& args) {
  const Road road{.command = "reset", .offerTemplates = false, .backedUp = true};
  if (Status utf8 = givenTextsAreUtf8(options, args); !utf8) return utf8;
  // Only "no such file" means there is nothing to reset; a file that cannot
  // be looked up for another reason goes on to the backup, whose read
  // failure names the real cause.
  if (fsutil::Missing(options.path)) {
    // Nothing was reset: a script must not take this for success.
    out << fmt::format("❌ No {} found to reset\n", options.path);
    return Error::Negative();
  }
  // Without questions, what would stop the road stops it before the backup.
  if (!options.ask && args.empty()) return appNameNeeded(road);
  if (!options.ask && !options.force) return detail::ReplaceRefused(options.path);
  if (Status backup = detail::BackUp(out, options.path); !backup) return backup;
  out << "🔄 Resetting to default configuration...\n";
  // The defaults: reset takes none of init's values.
  Options defaults;
  defaults.path = options.path;
  defaults.force = options.force;
  defaults.ask = options.ask;
  return run(ask, out, defaults, args, road);
}

}  // namespace quarvel::initializer
