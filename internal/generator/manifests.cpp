#include "internal/generator/manifests.hpp"

#include <fmt/format.h>

#include <array>

#include "internal/generator/texts.hpp"
#include "internal/generator/values.hpp"

namespace quarvel::generator {

namespace {

constexpr std::int64_t kMaxIndent = 1000;

struct ManifestTemplate {
  const char* name;
  std::string_view text;
  bool (*condition)(const types::ProjectConfig&);
};

// The order of the entries is the order of the documents in the output.
const std::array<ManifestTemplate, 6> manifestTemplates = {{
    {"deployment", kDeploymentTemplate,
     [](const types::ProjectConfig& c) { return c.Deployment.Enabled; }},
    {"service", kServiceTemplate, [](const types::ProjectConfig& c) { return c.Service.Enabled; }},
    {"route", kRouteTemplate, [](const types::ProjectConfig& c) { return c.Route.Enabled; }},
    {"configmap", kConfigMapTemplate,
     [](const types::ProjectConfig& c) { return c.ConfigMap.Enabled; }},
    {"daemonset", kDaemonSetTemplate,
     [](const types::ProjectConfig& c) { return c.DaemonSet.Enabled; }},
    {"servicemonitor", kServiceMonitorTemplate,
     [](const types::ProjectConfig& c) {
       return c.Monitoring.Enabled && c.Monitoring.ServiceMonitor.Enabled;
     }},
}};

}  // namespace

Result<std::string> Nindent(std::int64_t count, std::string_view text) {
  if (count < 0) return Error(fmt::format("negative indentation count {}", count));
  // Every line gets `count` bytes: a huge count from a template must fail, not exhaust memory.
  if (count > kMaxIndent) return Error(fmt::format("indentation count {} too large", count));
  const std::string pad(static_cast<std::size_t>(count), ' ');
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  std::string out;
  out.reserve(text.size() + lines * pad.size());
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!piece.empty()) out += pad;
    out += piece;
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

tmpl::FuncMap ManifestFuncs() {
  tmpl::FuncMap funcs;
  funcs["nindent"] = [](const std::vector<tmpl::Value>& args) -> Result<tmpl::Value> {
    if (args.size() != 2) {
      return Error(fmt::format("wrong number of args: want 2 got {}", args.size()));
    }
    std::optional<std::int64_t> count = tmpl::IntOf(args[0]);
    std::optional<std::string_view> text = tmpl::TextOf(args[1]);
    if (!count || !text) return Error("want an integer count and a text");
    Result<std::string> r = Nindent(*count, *text);
    if (!r) return r.error();
    return tmpl::Value(std::move(r).value());
  };
  return funcs;
}

Result<std::string> GenerateManifests(const types::ProjectConfig& config) {
  const tmpl::FuncMap funcs = ManifestFuncs();
  std::string out;
  for (const ManifestTemplate& entry : manifestTemplates) {
    if (!entry.condition(config)) continue;
    // Values go into the documents unquoted, so one that would change their
    // structure is refused before anything is rendered for the cluster.
    if (Status s = CheckValues(entry.name, config); !s) return s.error();
    Result<tmpl::Template> t = tmpl::Template::Parse(entry.name, entry.text, funcs);
    if (!t) return t.error().wrapf("failed to parse {} template: {}", entry.name);
    if (Status s = t->ExecuteRecord(config, out); !s) {
      return s.error().wrapf("failed to execute {} template: {}", entry.name);
    }
    out += "---\n";
  }
  return out;
}

}  // namespace quarvel::generator
