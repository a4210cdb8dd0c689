#include "internal/generator/manifests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "internal/generator/blocks.hpp"
#include "internal/generator/kinds.hpp"
#include "internal/generator/podblocks.hpp"
#include "internal/generator/ports.hpp"
#include "internal/generator/security.hpp"
#include "internal/generator/texts.hpp"
#include "internal/generator/values.hpp"
#include "internal/memhint/memhint.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::generator {

namespace {

constexpr std::int64_t kMaxIndent = 1000;

struct ManifestTemplate {
  const char* name;
  std::string_view text;
  bool (*condition)(const types::ProjectConfig&);
};

// The order of the entries is the order of the documents in the output: the
// service account and the claims come before the pods that use them, and the
// network policy before the pods it isolates.
const std::array<ManifestTemplate, 15> manifestTemplates = {{
    {"serviceaccount", kServiceAccountTemplate,
     [](const types::ProjectConfig& c) { return c.ServiceAccount.Create; }},
    {"persistentvolumeclaim", kClaimsTemplate,
     [](const types::ProjectConfig& c) { return !c.Storage.Claims.empty(); }},
    {"networkpolicy", kNetworkPolicyTemplate,
     [](const types::ProjectConfig& c) { return types::NetworkPolicyRendered(c.NetworkPolicy); }},
    {"deployment", kDeploymentTemplate,
     [](const types::ProjectConfig& c) { return c.Deployment.Enabled; }},
    {"statefulset", kStatefulSetTemplate,
     [](const types::ProjectConfig& c) { return c.StatefulSet.Enabled; }},
    {"headless-service", kHeadlessServiceTemplate,
     [](const types::ProjectConfig& c) { return c.StatefulSet.Enabled; }},
    {"cronjob", kCronJobTemplate, [](const types::ProjectConfig& c) { return c.CronJob.Enabled; }},
    {"service", kServiceTemplate, [](const types::ProjectConfig& c) { return c.Service.Enabled; }},
    {"ingress", kIngressTemplate, [](const types::ProjectConfig& c) { return c.Ingress.Enabled; }},
    {"route", kRouteTemplate, [](const types::ProjectConfig& c) { return c.Route.Enabled; }},
    {"configmap", kConfigMapTemplate,
     [](const types::ProjectConfig& c) { return c.ConfigMap.Enabled; }},
    {"daemonset", kDaemonSetTemplate,
     [](const types::ProjectConfig& c) { return c.DaemonSet.Enabled; }},
    {"servicemonitor", kServiceMonitorTemplate,
     [](const types::ProjectConfig& c) {
       return c.Monitoring.Enabled && c.Monitoring.ServiceMonitor.Enabled;
     }},
    {"autoscaler", kAutoscalerTemplate,
     [](const types::ProjectConfig& c) {
       return c.Autoscaling.Enabled && (c.Deployment.Enabled || c.StatefulSet.Enabled);
     }},
    {"poddisruptionbudget", kDisruptionBudgetTemplate,
     [](const types::ProjectConfig& c) { return c.PodDisruptionBudget.Enabled; }},
}};

Result<render::Value> textArgs(const std::vector<render::Value>& args, std::size_t want,
                               std::vector<std::string_view>& texts) {
  if (args.size() != want) {
    return Error(fmt::format("wrong number of args: want {} got {}", want, args.size()));
  }
  for (const render::Value& arg : args) {
    std::optional<std::string_view> text = render::TextOf(arg);
    if (!text) return Error("want a text");
    texts.push_back(*text);
  }
  return render::Value();
}

// The first line that holds anything but line breaks starts with a blank:
// the reader would take that blank as indentation.
bool needsIndentIndicator(std::string_view text) {
  std::size_t start = text.find_first_not_of('\n');
  return start != std::string_view::npos && text[start] == ' ';
}

// Renders one manifest template from `data` into `out`, with the guard's
// hook installed.
Status renderManifest(const ManifestTemplate& entry, const types::ProjectConfig& data,
                      const render::FuncMap& funcs, std::string& out, ValueGuard* guard) {
  Result<render::Template> t = render::Template::Parse(entry.name, entry.text, funcs);
  if (!t) return t.error().wrapf("failed to parse {} template: {}", entry.name);
  if (Status s = t->Execute(reflect::RefOf(data), out, guard->Hook()); !s) {
    return s.error().wrapf("failed to execute {} template: {}", entry.name);
  }
  return Ok();
}

// More room than the documents take: the config map's data with its
// indentation and quoted keys, and a margin for everything else. Room that
// is reserved but never written costs no memory.
std::size_t outputBound(const types::ProjectConfig& config) {
  std::size_t bound = std::size_t{1024} * 1024;
  if (!config.ConfigMap.Enabled) return bound;
  for (const auto& [key, value] : config.ConfigMap.Data) {
    const auto lines = static_cast<std::size_t>(std::count(value.begin(), value.end(), '\n')) + 1;
    bound += 4 * key.size() + value.size() + 4 * lines + 32;
  }
  return bound;
}

}  // namespace

Result<std::string> Nindent(std::int64_t count, std::string_view text) {
  if (count < 0) return Error(fmt::format("negative indentation count {}", count));
  // Every line gets `count` bytes: a huge count from a template must fail, not exhaust memory.
  if (count > kMaxIndent) return Error(fmt::format("indentation count {} too large", count));
  const std::string pad(static_cast<std::size_t>(count), ' ');
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  std::string out;
  memhint::ReserveText(out, text.size() + lines * pad.size());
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

Result<std::string> ConfigMapValue(std::int64_t indent, std::string_view text) {
  if (indent < 0 || indent > kMaxIndent - 2) {
    return Error(fmt::format("indentation count {} out of range", indent));
  }
  // A block cannot end with blanks that the reader would keep apart from
  // its lines, and an empty block reads as nothing at all.
  const bool blank_tail = !text.empty() && (text.back() == ' ' || text.back() == '\t');
  if (text.empty() || blank_tail) return yaml::DoubleQuoted(text);
  const bool ends_with_break = text.back() == '\n';
  std::string head = "|";
  if (needsIndentIndicator(text)) head += "2";
  // Values that end with a line break keep the block they always had.
  if (!ends_with_break) head += "-";
  Result<std::string> body = Nindent(indent + 2, text);
  if (!body) return body.error();
  return head + "\n" + *body;
}

render::FuncMap ManifestFuncs() {
  render::FuncMap funcs;
  funcs["nindent"] = [](const std::vector<render::Value>& args) -> Result<render::Value> {
    if (args.size() != 2) {
      return Error(fmt::format("wrong number of args: want 2 got {}", args.size()));
    }
    std::optional<std::int64_t> count = render::IntOf(args[0]);
    std::optional<std::string_view> text = render::TextOf(args[1]);
    if (!count || !text) return Error("want an integer count and a text");
    Result<std::string> r = Nindent(*count, *text);
    if (!r) return r.error();
    return render::Value(std::move(r).value());
  };
  // A text that YAML would read as null, a yes/no value or a number goes in
  // double quotes; an empty text stays empty, as the templates always had it.
  funcs["scalar"] = [](const std::vector<render::Value>& args) -> Result<render::Value> {
    std::vector<std::string_view> t;
    if (Result<render::Value> r = textArgs(args, 1, t); !r) return r;
    if (t[0].empty() || !yaml::ReadsAsOtherKind(t[0])) return render::Value(std::string(t[0]));
    return render::Value(yaml::QuoteScalar(t[0]));
  };
  // An image reference: the image alone when there is no tag.
  funcs["image"] = [](const std::vector<render::Value>& args) -> Result<render::Value> {
    std::vector<std::string_view> t;
    if (Result<render::Value> r = textArgs(args, 2, t); !r) return r;
    if (t[1].empty()) return render::Value(std::string(t[0]));
    return render::Value(fmt::format("{}:{}", t[0], t[1]));
  };
  // The indentation indicator a literal block of `text` needs, relative to
  // its key: nothing, or `count` when the text starts with a blank.
  funcs["indentIndicator"] = [](const std::vector<render::Value>& args) -> Result<render::Value> {
    if (args.size() != 2) {
      return Error(fmt::format("wrong number of args: want 2 got {}", args.size()));
    }
    std::optional<std::int64_t> count = render::IntOf(args[0]);
    std::optional<std::string_view> text = render::TextOf(args[1]);
    if (!count || !text) return Error("want an integer count and a text");
    return render::Value(needsIndentIndicator(*text) ? std::to_string(*count) : std::string());
  };
  // A config map value after "key: ", as a literal block indented under the
  // key (`count` is the key's indentation) or, where a block cannot hold it,
  // quoted. A value without a final line break strips the one a block adds.
  funcs["configValue"] = [](const std::vector<render::Value>& args) -> Result<render::Value> {
    if (args.size() != 2) {
      return Error(fmt::format("wrong number of args: want 2 got {}", args.size()));
    }
    std::optional<std::int64_t> count = render::IntOf(args[0]);
    std::optional<std::string_view> text = render::TextOf(args[1]);
    if (!count || !text) return Error("want an integer count and a text");
    Result<std::string> value = ConfigMapValue(*count, *text);
    if (!value) return value.error();
    return render::Value(std::move(value).value());
  };
  AddBlockFuncs(funcs);
  AddPodBlockFuncs(funcs);
  AddSecurityFuncs(funcs);
  return funcs;
}

Result<std::string> GenerateManifests(const types::ProjectConfig& project) {
  // The pod security profile is rendered as the settings it stands for.
  const std::optional<types::ProjectConfig> secured = WithPodSecurity(project);
  const types::ProjectConfig& config = secured ? *secured : project;
  // Every template is rendered with the value guard watching; the output is
  // given out only when no text would change the structure of its document.
  // The errors keep their order: unsafe values (all templates), the
  // strategy, the ports, then parse and execution errors.
  Result<types::ProjectConfig> resolved = ResolvePorts(config);
  const render::FuncMap funcs = ManifestFuncs();
  std::string out;
  // Room for the whole text at once: growing it step by step would copy a
  // large config map several times over.
  memhint::ReserveText(out, outputBound(config));
  std::optional<Error> failure;
  for (const ManifestTemplate& entry : manifestTemplates) {
    if (!entry.condition(config)) continue;
    // The config map is the one document that reads the data the resolved
    // record leaves out; it uses no ports. Without resolved ports the others
    // render from the record as it is, for the guard alone.
    const bool configMap = std::string_view(entry.name) == "configmap";
    const types::ProjectConfig& data = configMap || !resolved ? config : *resolved;
    ValueGuard guard;
    Status rendered = renderManifest(entry, data, funcs, out, &guard);
    if (std::vector<UnsafeValue> unsafe = guard.Problems(out); !unsafe.empty()) {
      return UnsafeValueError(entry.name, unsafe.front());
    }
    guard.KeepTexts(out);
    if (configMap) {
      if (Status s = CheckConfigMapKeys(config); !s) return s.error();
    }
    if (!rendered && !failure) failure = rendered.error();
    out += "---\n";
  }
  if (config.Deployment.Enabled) {
    if (Status s = CheckStrategy(config.Deployment); !s) return s.error();
  }
  if (!resolved) return resolved.error();
  if (failure) return *failure;
  return out;
}

std::vector<UnsafeValue> UnsafeValues(std::string_view name, const types::ProjectConfig& project) {
  const std::optional<types::ProjectConfig> secured = WithPodSecurity(project);
  const types::ProjectConfig& config = secured ? *secured : project;
  for (const ManifestTemplate& entry : manifestTemplates) {
    if (entry.name != name) continue;
    std::string document;
    ValueGuard guard;
    // An execution error stops the render; what it wrote before is judged.
    (void)renderManifest(entry, config, ManifestFuncs(), document, &guard);
    return guard.Problems(document);
  }
  return {};
}

std::vector<std::string_view> RenderedTemplates(const types::ProjectConfig& config) {
  std::vector<std::string_view> names;
  for (const ManifestTemplate& entry : manifestTemplates) {
    if (entry.condition(config)) names.emplace_back(entry.name);
  }
  return names;
}

}  // namespace quarvel::generator
