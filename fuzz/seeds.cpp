// Writes the seed corpora of the fuzz targets into <folder>/<target>/: the
// catalogue files as written and as rendered, the manifest templates, the
// default project, durations and command lines. The examples folder is
// added by fuzz/run.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "internal/generator/texts.hpp"
#include "internal/templates/loader.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

namespace {

namespace fs = std::filesystem;

// Creates the folder and its parents first; binary mode writes the bytes as given, NUL separators
// included.
void put(const fs::path& dir, const std::string& name, std::string_view text) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << text;
}

// Turns a catalogue path into one file name by replacing each slash with a dash, e.g.
// "web/app.yaml" becomes "web-app.yaml".
std::string flat(std::string path) {
  for (char& c : path) c = c == '/' ? '-' : c;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // The output folder is the only argument; anything else prints the usage and returns 2.
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  using namespace quarvel;
  // The values each catalogue template is loaded with below.
  const auto data = templates::NewTemplateData("shop", "team-a", "reg.example", "apps.example");
  // Project texts that seed three corpora; the default record, as written, comes first.
  std::vector<std::pair<std::string, std::string>> projects = {
      {"defaults.yaml", yaml::WriteRecord(types::NewProjectConfig())}};
  // Each catalogue file seeds the template corpus under its flattened name and the project corpora
  // raw. When it loads under its stem, the file name without folder or extension, the written
  // record is one more seed. A file that fails to load adds only its raw form.
  for (const templates::TemplateFile& file : templates::TemplateFiles()) {
    std::string name = flat(std::string(file.path));
    put(out / "template", name, file.text);
    projects.emplace_back("raw-" + name, std::string(file.text));
    std::string stem = fs::path(file.path).stem().string();
    if (auto loaded = templates::LoadTemplate(stem, data)) {
      projects.emplace_back("loaded-" + name, yaml::WriteRecord(*loaded));
    }
  }
  // Each project text goes to the yaml, project_file and preview corpora, under the same name in
  // each.
  for (const auto& [name, text] : projects) {
    for (const char* target : {"yaml", "project_file", "preview"}) put(out / target, name, text);
  }
  const std::pair<const char*, std::string_view> manifests[] = {
      {"deployment", generator::kDeploymentTemplate},
      {"service", generator::kServiceTemplate},
      {"route", generator::kRouteTemplate},
      {"configmap", generator::kConfigMapTemplate},
      {"daemonset", generator::kDaemonSetTemplate},
      {"servicemonitor", generator::kServiceMonitorTemplate}};
  // The generator's manifest templates join the template corpus, named by kind.
  for (const auto& [name, text] : manifests) put(out / "template", name, text);
  // Widths the indenting functions must refuse: negative and unreasonable.
  const std::pair<const char*, std::string_view> widths[] = {
      {"width-volumes-negative", "{{volumes -1 .Secrets}}"},
      {"width-env-negative", "{{env -8 .Container.Env .Secrets}}"},
      {"width-tolerations-huge", "{{tolerations 99999999999 .DaemonSet.Tolerations}}"},
      {"width-labels-huge", "{{labels 1001 .App.Labels}}"},
      {"width-labelblock-negative", "{{labelBlock -2 .App.Labels}}"},
      {"width-volumemounts-huge", "{{volumeMounts 9223372036854775807 .Secrets}}"}};
  for (const auto& [name, text] : widths) put(out / "template", name, text);

  // Duration seeds are named by number, "1" for the first.
  int n = 0;
  for (const char* d : {"5m0s", "1m30s", "1.5h", "300ms", "-1.5µs", "0", "2h45m10.5s", "10ns",
                        "9223372036s", ".5us"}) {
    put(out / "duration", std::to_string(++n), d);
  }
  // Command lines for the options target, each a list of words that is joined below.
  const std::vector<std::vector<std::string>> lines = {
      {"init", "shop", "--template", "web-app", "-n", "prod"},
      {"init", "--list-templates", "--category=cloud"},
      {"deploy", "--timeout", "1m30s", "--dry-run", "-k", "ctx", "--wait=false"},
      {"-c", "other.yaml", "preview", "--verbose"},
      {"policy", "generate", "--compliance", "sox", "--output", "x.yaml"},
      {"audit", "configure", "--help"},
      {"help", "deploy"},
      {"completion", "bash"},
      {"init", "-p8081", "-r", "0x10", "--force=false"},
      {"auth", "ldap", "--version"}};
  // The count restarts, so the option seeds are also named from "1".
  n = 0;
  for (const auto& words : lines) {
    std::string text;
    // A NUL byte goes only between words, the separator fuzz_options splits on: {"help", "deploy"}
    // becomes "help", NUL, "deploy".
    for (const std::string& w : words) text += (text.empty() ? "" : std::string(1, '\0')) + w;
    put(out / "options", std::to_string(++n), text);
  }
  return 0;
}
