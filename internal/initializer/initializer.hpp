// init and reset: a project file from the defaults or from a catalogue
// template, the questions asked at a terminal (none off one), and the
// protection of a file that already exists.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/prompt/prompt.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::initializer {

// What init and reset were asked for. Optional values are those given on the
// command line; the others hold the options' defaults.
struct Options {
  std::string path = "project-ci.yaml";  // the project file written and protected
  std::string ns = "default";            // "default" is asked at a terminal
  std::string image;                     // "" for the registry's image of the app
  std::optional<std::int64_t> port;
  std::optional<std::int64_t> replicas;
  bool force = false;  // replace an existing file (a backup is kept)
  std::string templateName;
  std::vector<std::string> overlays;  // laid over the template in order (--with)
  std::string registry = types::kDefaultRegistry;
  std::string domain = types::kDefaultDomain;
  // Questions may be asked: standard input is a terminal and --yes was not
  // given. Otherwise each shown default is taken and nothing is read.
  bool ask = true;
};

// quarvel init: builds the project from the defaults or from the template,
// with the name from `args` (or asked through `ask`), protects an existing
// file and writes the file at options.path, telling `out` each step. Without questions, a
// missing name fails at once ("app name needed: pass it as an argument (init
// NAME)") and an existing file is replaced only with force.
Status Init(prompt::Prompter& ask, std::ostream& out, const Options& options,
            const std::vector<std::string>& args);

// quarvel reset: keeps a backup of the file at options.path, then runs init's
// road with the defaults (no template, no catalogue question). A missing file
// is told, changes nothing and fails quietly (exit 1).
Status Reset(prompt::Prompter& ask, std::ostream& out, const Options& options,
             const std::vector<std::string>& args);

// The overlays of the catalogue (templates without a workload), in catalogue
// order.
std::vector<std::string> OverlayNames();

// init --list-templates: the catalogue by category ("all" or one name), the
// overlays marked.
void ListTemplates(std::ostream& out, const std::string& category);

// "all" and the categories that hold templates, for completion.
std::vector<std::string> TemplateCategories();

}  // namespace quarvel::initializer
