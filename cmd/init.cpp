// quarvel init: creates project-ci.yaml from defaults or from a catalogue
// template, protecting an existing file with an analysis, a menu and a backup.
#include <iostream>
#include <sstream>

#include <fmt/format.h>

#include "cmd/commands.hpp"
#include "cmd/init.hpp"
#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/prompt/prompt.hpp"
#include "internal/templates/loader.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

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

constexpr std::int64_t kDefaultPort = 8080;
constexpr std::int64_t kDefaultReplicas = 3;

// The handler also runs under the reset command, which defines none of
// init's options: an option the command lacks takes init's default.
struct InitOptions {
  std::string ns = "default";
  std::string image;
  std::int64_t port = kDefaultPort;
  std::int64_t replicas = kDefaultReplicas;
  bool force = false;
  std::string templateName;
  std::string registry = types::kDefaultRegistry;
  std::string domain = types::kDefaultDomain;
  bool listTemplates = false;
  std::string category = "all";
};

InitOptions readOptions(const cli::Command& cmd) {
  InitOptions o;
  auto text = [&cmd](const char* name, std::string& target) {
    if (cmd.FindFlag(name) != nullptr) target = cmd.GetString(name);
  };
  auto number = [&cmd](const char* name, std::int64_t& target) {
    if (cmd.FindFlag(name) != nullptr) target = cmd.GetInt(name);
  };
  auto yes_no = [&cmd](const char* name, bool& target) {
    if (cmd.FindFlag(name) != nullptr) target = cmd.GetBool(name);
  };
  text("namespace", o.ns);
  text("image", o.image);
  number("port", o.port);
  number("replicas", o.replicas);
  yes_no("force", o.force);
  text("template", o.templateName);
  text("registry", o.registry);
  text("domain", o.domain);
  yes_no("list-templates", o.listTemplates);
  text("category", o.category);
  return o;
}

void printCategory(const std::string& category, const std::vector<std::string>& names) {
  std::cout << fmt::format("🗂️  {}:\n", category);
  for (const std::string& name : names) {
    std::cout << fmt::format("   {} - {}\n", name, templates::GetTemplateDescription(name));
  }
  std::cout << "\n";
}

void listTemplates(const std::string& category) {
  auto table = templates::ListTemplates();
  std::cout << "📋 Available Templates:\n\n";
  if (category == "all") {
    for (const auto& [name, names] : table) {
      if (!names.empty()) printCategory(name, names);
    }
  } else if (auto it = table.find(category); it != table.end() && !it->second.empty()) {
    printCategory(category, it->second);
  } else {
    std::cout << fmt::format("❌ No templates found in category: {}\n", category);
    std::cout << "Available categories: application, platform, processing, infrastructure, "
                 "enterprise\n";
  }
  std::cout << "Usage: quarvel init my-app --template web-app\n"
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

Result<types::ProjectConfig> templateRoad(const InitOptions& o,
                                          const std::vector<std::string>& args) {
  auto name = appName(args);
  if (!name) return name.error();
  auto ns = namespaceName(o.ns);
  if (!ns) return ns.error();
  templates::TemplateData data = templates::NewTemplateData(*name, *ns, o.registry, o.domain);
  std::cout << fmt::format("🎨 Using template: {}\n", o.templateName);
  std::cout << fmt::format("📄 {}\n\n", templates::GetTemplateDescription(o.templateName));
  auto config = templates::LoadTemplate(o.templateName, data);
  if (!config) return config.error().wrap("failed to load template");
  std::cout << fmt::format("📱 App name: {}\n", config->App.Name);
  std::cout << fmt::format("🏠 Namespace: {}\n", config->App.Namespace);
  return config;
}

Result<types::ProjectConfig> plainRoad(const InitOptions& o, const std::vector<std::string>& args) {
  types::ProjectConfig config = types::NewProjectConfig();
  if (!args.empty()) {
    config.App.Name = args[0];
    std::cout << fmt::format("📱 App name: {}\n", config.App.Name);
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

Result<Decision> protectExistingFile(bool force) {
  if (!fsutil::Exists(kConfigFile)) return Decision::Write;
  auto found = config::AnalyzeCustomizations(kConfigFile);
  std::vector<std::string> customizations;
  if (found) {
    customizations = *found;
  } else {
    std::cout << fmt::format("⚠️ Warning: Could not analyze existing config: {}\n",
                             found.error().what());
  }
  std::cout << "⚠️  project-ci.yaml already exists!\n";
  if (!customizations.empty()) {
    std::cout << "🔍 Detected customizations:\n";
    for (const std::string& c : customizations) std::cout << fmt::format("   • {}\n", c);
  } else {
    std::cout << "🔍 File appears to use default values\n";
  }
  if (force) {
    // Overwriting without the copy would lose the user's file: refuse instead.
    if (Status backup = config::CreateBackup(kConfigFile); !backup) {
      return backup.error().wrap("failed to create backup");
    }
    return Decision::Write;
  }
  std::cout << "\nOptions:\n"
            << "  1. Cancel (keep existing) [default]\n"
            << "  2. Reset to defaults (--force)\n"
            << "  3. Create backup and reset\n"
            << "\nChoice [1]: " << std::flush;
  std::string choice;
  if (auto line = prompt::ReadLine(); line) std::istringstream(*line) >> choice;
  if (choice == "2" || choice == "force") return Decision::Write;
  if (choice == "3") {
    if (Status backup = config::CreateBackup(kConfigFile); !backup) {
      return backup.error().wrap("failed to create backup");
    }
    std::cout << "✅ Backup created, proceeding with reset...\n";
    return Decision::Write;
  }
  std::cout << "🛑 Init cancelled, keeping existing configuration\n";
  return Decision::Cancel;
}

Status writeConfig(const types::ProjectConfig& config) {
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.indent = 2});
  if (Status written = fsutil::WriteFileAtomic(kConfigFile, text, 0666); !written) {
    return written.error().wrap("failed to create project-ci.yaml");
  }
  std::cout << fmt::format(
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

Status runInit(cli::Command& cmd, const std::vector<std::string>& args) {
  InitOptions o = readOptions(cmd);
  if (o.listTemplates) {
    listTemplates(o.category);
    return Ok();
  }
  std::cout << "🧭 QUARVEL 🧭\n🪄 Initializing your deployment magic...\n\n";
  auto config = o.templateName.empty() ? plainRoad(o, args) : templateRoad(o, args);
  if (!config) return config.error();
  auto decision = protectExistingFile(o.force);
  if (!decision) return decision.error();
  if (*decision == Decision::Cancel) return Ok();
  return writeConfig(*config);
}

std::unique_ptr<cli::Command> NewInitCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "init [app-name]", "🪄 Initialize a new Quarvel configuration", kInitLong);
  cmd->AddString("namespace", 'n', "default", "Target namespace for deployment");
  cmd->AddString("image", 'i', "",
                 fmt::format("Container image (defaults to {}/APP_NAME)", types::kDefaultRegistry));
  cmd->AddInt("port", 'p', kDefaultPort, "Container port");
  cmd->AddInt("replicas", 'r', kDefaultReplicas, "Number of replicas");
  cmd->AddBool("force", 0, false, "Force overwrite existing configuration");
  cmd->AddString("template", 't', "",
                 "Use a predefined template (web-app, api-service, microservice, worker)")
      .ValuesFrom(templateNames);
  cmd->AddString("registry", 0, types::kDefaultRegistry, "Container registry prefix");
  cmd->AddString("domain", 0, types::kDefaultDomain, "Domain for routes");
  cmd->AddBool("list-templates", 0, false, "List available templates and exit");
  cmd->AddString("category", 0, "all",
                 "Filter templates by category (application, platform, processing, "
                 "infrastructure, enterprise, all)")
      .ValuesFrom(templateCategories);
  cmd->SetHandler(runInit);
  return cmd;
}

}  // namespace quarvel::cmd
