// quarvel init: creates project-ci.yaml from defaults or from a catalogue
// template, protecting an existing file with an analysis, a menu and a backup.
#include <ostream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/commands.hpp"
#include "cmd/init.hpp"
#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/prompt/prompt.hpp"
#include "internal/templates/loader.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"
#include "pkg/types/notrendered.hpp"

namespace quarvel::cmd {

namespace {

const char* const kConfigFile = "project-ci.yaml";
const char* const kInitLong =
    "🪄 Initialize a new Quarvel configuration\n\n"
    "This command creates a new project-ci.yaml configuration file with\n"
    "sensible defaults for your application deployment. You can either\n"
    "provide an app name as an argument or follow the interactive prompts.\n\n"
    "Examples:\n"
    "  quarvel init                    # Interactive mode\n"
    "  quarvel init my-app             # With app name specified\n"
    "  quarvel init --namespace prod   # With custom namespace";

void printCategory(std::ostream& out, const std::string& category,
                   const std::vector<std::string>& names) {
  out << fmt::format("🗂️  {}:\n", category);
  for (const std::string& name : names) {
    out << fmt::format("   {} - {}\n", name, templates::GetTemplateDescription(name));
  }
  out << "\n";
}

void listTemplates(std::ostream& out, const std::string& category) {
  auto table = templates::ListTemplates();
  out << "📋 Available Templates:\n\n";
  if (category == "all") {
    for (const auto& [name, names] : table) {
      if (!names.empty()) printCategory(out, name, names);
    }
  } else if (auto it = table.find(category); it != table.end() && !it->second.empty()) {
    printCategory(out, category, it->second);
  } else {
    out << fmt::format("❌ No templates found in category: {}\n", category);
    out << "Available categories: application, platform, processing, infrastructure, "
           "enterprise\n";
  }
  out << "Usage: quarvel init my-app --template web-app\n"
      << "       quarvel init --list-templates --category application\n";
}

// Every name of the catalogue, for completion.
std::vector<std::string> templateNames() {
  std::vector<std::string> names;
  for (const auto& [category, list] : templates::ListTemplates()) {
    names.insert(names.end(), list.begin(), list.end());
  }
  return names;
}

// The categories that hold templates, and "all", for completion.
std::vector<std::string> templateCategories() {
  std::vector<std::string> names = {"all"};
  for (const auto& [category, list] : templates::ListTemplates()) {
    if (!list.empty()) names.push_back(category);
  }
  return names;
}

Result<std::string> appName(const std::vector<std::string>& args) {
  if (!args.empty()) return args[0];
  auto answer = prompt::Text("📱 Application name:");
  if (!answer) return answer.error().wrap("failed to get app name");
  return answer;
}

Result<std::string> namespaceName(const std::string& given) {
  if (given != "default") return given;
  auto answer = prompt::Text("🏠 Namespace:", std::string("default"));
  if (!answer) return answer.error().wrap("failed to get namespace");
  return answer;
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

Result<types::ProjectConfig> templateRoad(std::ostream& out, const InitOptions& o,
                                          const std::vector<std::string>& args) {
  auto name = appName(args);
  if (!name) return name.error();
  auto ns = namespaceName(o.ns);
  if (!ns) return ns.error();
  templates::TemplateData data = templates::NewTemplateData(*name, *ns, o.registry, o.domain);
  out << fmt::format("🎨 Using template: {}\n", o.templateName);
  out << fmt::format("📄 {}\n\n", templates::GetTemplateDescription(o.templateName));
  auto loaded = templates::LoadCatalogueTemplate(o.templateName, data);
  if (!loaded) return loaded.error().wrap("failed to load template");
  out << fmt::format("📱 App name: {}\n", loaded->Config.App.Name);
  out << fmt::format("🏠 Namespace: {}\n", loaded->Config.App.Namespace);
  printNotRendered(out, loaded->NotRendered);
  return std::move(loaded->Config);
}

Result<types::ProjectConfig> plainRoad(std::ostream& out, const InitOptions& o,
                                       const std::vector<std::string>& args) {
  types::ProjectConfig config = types::NewProjectConfig();
  if (!args.empty()) {
    config.App.Name = args[0];
    out << fmt::format("📱 App name: {}\n", config.App.Name);
  } else {
    auto name = appName(args);
    if (!name) return name.error();
    config.App.Name = *name;
  }
  auto ns = namespaceName(o.ns);
  if (!ns) return ns.error();
  config.App.Namespace = *ns;
  config.Container.Image =
      !o.image.empty() ? o.image : fmt::format("{}/{}", types::kDefaultRegistry, config.App.Name);
  if (o.port != kDefaultPort) config.Container.Port = o.port;
  if (o.replicas != kDefaultReplicas) config.Deployment.Replicas = o.replicas;
  return config;
}

// What to do about an existing project-ci.yaml.
enum class Decision { Write, Cancel };

Result<Decision> protectExistingFile(std::ostream& out, bool force) {
  if (!fsutil::Exists(kConfigFile)) return Decision::Write;
  auto found = config::AnalyzeCustomizations(kConfigFile);
  std::vector<std::string> customizations;
  if (found) {
    customizations = *found;
  } else {
    out << fmt::format("⚠️ Warning: Could not analyze existing config: {}\n",
                       found.error().what());
  }
  out << "⚠️  project-ci.yaml already exists!\n";
  if (!customizations.empty()) {
    out << "🔍 Detected customizations:\n";
    for (const std::string& c : customizations) out << fmt::format("   • {}\n", c);
  } else {
    out << "🔍 File appears to use default values\n";
  }
  if (force) {
    // Overwriting without the copy would lose the user's file: refuse instead.
    if (Status backup = BackUp(out, kConfigFile); !backup) return backup.error();
    return Decision::Write;
  }
  out << "\nOptions:\n"
      << "  1. Cancel (keep existing) [default]\n"
      << "  2. Reset to defaults (--force)\n"
      << "  3. Create backup and reset\n"
      << "\nChoice [1]: " << std::flush;
  std::string choice;
  if (auto line = prompt::ReadLine(); line) std::istringstream(*line) >> choice;
  if (choice == "2" || choice == "force") return Decision::Write;
  if (choice == "3") {
    if (Status backup = BackUp(out, kConfigFile); !backup) return backup.error();
    out << "✅ Backup created, proceeding with reset...\n";
    return Decision::Write;
  }
  out << "🛑 Init cancelled, keeping existing configuration\n";
  return Decision::Cancel;
}

Status writeConfig(std::ostream& out, const types::ProjectConfig& config) {
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.indent = 2});
  if (Status written = fsutil::WriteFileAtomic(kConfigFile, text, 0666); !written) {
    return written.error().wrap("failed to create project-ci.yaml");
  }
  out << fmt::format(
      "✨ Configuration created: project-ci.yaml\n"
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
      config.App.Name, config.App.Namespace, config.Container.Image, config.Container.Port,
      config.Deployment.Replicas);
  return Ok();
}

}  // namespace

Status BackUp(std::ostream& out, const std::string& path) {
  auto said = config::CreateBackup(path);
  if (!said) return said.error();
  // Shown at once: a failure that follows goes to the error stream.
  out << *said << std::flush;
  return Ok();
}

Status runInit(cli::Command& cmd, const InitOptions& o, const std::vector<std::string>& args) {
  std::ostream& out = cmd.Out();
  if (o.listTemplates) {
    listTemplates(out, o.category);
    return Ok();
  }
  out << "🧭 QUARVEL 🧭\n🪄 Initializing your deployment magic...\n\n";
  auto config = o.templateName.empty() ? plainRoad(out, o, args) : templateRoad(out, o, args);
  if (!config) return config.error();
  auto decision = protectExistingFile(out, o.force);
  if (!decision) return decision.error();
  if (*decision == Decision::Cancel) return Ok();
  return writeConfig(out, *config);
}

std::unique_ptr<cli::Command> NewInitCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "init [app-name]", "🪄 Initialize a new Quarvel configuration", kInitLong);
  auto o = std::make_shared<InitOptions>();
  cmd->AddString("namespace", 'n', o->ns, "Target namespace for deployment");
  cmd->AddString("image", 'i', o->image,
                 fmt::format("Container image (defaults to {}/APP_NAME)", types::kDefaultRegistry));
  cmd->AddInt("port", 'p', o->port, "Container port");
  cmd->AddInt("replicas", 'r', o->replicas, "Number of replicas");
  cmd->AddBool("force", 0, o->force, "Force overwrite existing configuration");
  cmd->AddString("template", 't', o->templateName,
                 "Use a predefined template (web-app, api-service, microservice, worker)")
      .ValuesFrom(templateNames);
  cmd->AddString("registry", 0, o->registry, "Container registry prefix");
  cmd->AddString("domain", 0, o->domain, "Domain for routes");
  cmd->AddBool("list-templates", 0, o->listTemplates, "List available templates and exit");
  cmd->AddString("category", 0, o->category,
                 "Filter templates by category (application, platform, processing, "
                 "infrastructure, enterprise, all)")
      .ValuesFrom(templateCategories);
  cmd->SetHandler([o](cli::Command& self, const std::vector<std::string>& args) {
    return runInit(self, *o, args);
  });
  return cmd;
}

}  // namespace quarvel::cmd
