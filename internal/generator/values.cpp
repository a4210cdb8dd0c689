// The manifest templates put texts in place unquoted. A text that a YAML
// reader would not take as one plain scalar at that place (a line break, a
// comment, a nested mapping, an anchor or alias, a flow collection...) would
// silently change what is applied to the cluster, so it is refused here,
// before rendering. Ordinary, empty and number-like texts pass unchanged.
#include "internal/generator/values.hpp"

#include "internal/yaml/yaml.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel::generator {

namespace {

enum class Place {
  Value,      // after "key: ", nothing follows on the line
  ValueHead,  // after "key: ", more template text follows ("-config", ":<tag>")
  ValueTail,  // inside a scalar after template text (the tag after "image:")
  Key,        // a mapping key at the start of a line
  Block,      // the content of a literal block scalar
  Quoted,     // written in the form that reads back as the same text
};

struct Use {
  std::string field;  // how the user names it: the YAML keys of the file
  std::string_view text;
  Place place;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Line breaks as YAML readers count them: LF, CR, NEL, LS and PS.
bool holdsLineBreak(std::string_view s) {
  return s.find_first_of("\n\r") != std::string_view::npos ||
         s.find("\xC2\x85") != std::string_view::npos ||
         s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

std::string shown(std::string_view s) {
  std::string out = "\"";
  for (char c : s) out += c == '\t' ? std::string("\\t") : std::string(1, c);
  return out + "\"";
}

// Control characters and the like: a YAML reader refuses them, and a
// terminal showing the preview would obey them.
std::optional<std::string> unprintable(std::string_view s, bool allowTab) {
  std::optional<char32_t> c = yaml::FirstNonPrintable(s, allowTab);
  if (!c) return std::nullopt;
  if (*c == yaml::kNotUtf8) return std::string("is not valid UTF-8");
  const bool control = *c < 0x20 || (*c >= 0x7F && *c <= 0x9F);
  return fmt::format("holds a {} character (U+{:04X})", control ? "control" : "non-printable",
                     static_cast<std::uint32_t>(*c));
}

// A literal block keeps every character but the line breaks other than LF,
// which a reader would turn into LF or take as the end of a line.
std::optional<std::string> blockProblem(std::string_view s) {
  if (s.find('\r') != std::string_view::npos || s.find("\xC2\x85") != std::string_view::npos ||
      s.find("\xE2\x80\xA8") != std::string_view::npos ||
      s.find("\xE2\x80\xA9") != std::string_view::npos) {
    return std::string("holds a line break other than LF");
  }
  return unprintable(s, true);
}

// Returns what keeps `s` from standing as one plain scalar at `place`.
std::optional<std::string> problem(std::string_view s, Place place) {
  if (place == Place::Block) return blockProblem(s);
  if (holdsLineBreak(s)) return "holds a line break";
  if (place == Place::Quoted) return unprintable(s, false);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == ':' && isBlank(s[i + 1])) return "holds " + shown(s.substr(i, 2));
    if (isBlank(s[i]) && s[i + 1] == '#') return "holds " + shown(s.substr(i, 2));
  }
  if (std::optional<std::string> p = unprintable(s, false)) return p;
  const bool endsLine = place == Place::Value || place == Place::ValueTail;
  if (endsLine && !s.empty() && s.back() == ':') return "ends with \":\"";
  if (place == Place::ValueTail) return std::nullopt;

  std::size_t first = 0;
  if (place == Place::Key) {
    // Blanks in front of a key would change the mapping's indentation.
    if (!s.empty() && isBlank(s[0])) return std::string("starts with a blank");
  } else {
    // The reader skips blanks after "key: " and looks at what comes next.
    while (first < s.size() && isBlank(s[first])) ++first;
  }
  if (first >= s.size()) return std::nullopt;
  const char c = s[first];
  const std::string_view indicators = "[]{},#&*!|>'\"%@`";
  bool bad = indicators.find(c) != std::string_view::npos;
  if (c == '-' || c == '?' || c == ':') {
    // These start a plain scalar only when a non-blank follows them; the
    // template's own text may be what follows ("-config", ": |").
    bool last = first + 1 == s.size();
    bad = last ? place == Place::Value : isBlank(s[first + 1]);
  }
  if (bad) return "starts with " + shown(s.substr(first, 1));
  return std::nullopt;
}

void addName(std::vector<Use>& uses, const types::ProjectConfig& c, Place name) {
  uses.push_back({"app.name", c.App.Name, name});
  uses.push_back({"app.namespace", c.App.Namespace, Place::Value});
}

// The image stands alone on its line when there is no tag to follow it.
void addImage(std::vector<Use>& uses, const types::ProjectConfig& c) {
  if (c.Container.Tag.empty()) {
    uses.push_back({"container.image", c.Container.Image, Place::Value});
    return;
  }
  uses.push_back({"container.image", c.Container.Image, Place::ValueHead});
  uses.push_back({"container.tag", c.Container.Tag, Place::ValueTail});
}

// Config map keys as the API server takes them: letters, digits, "-", "_"
// and ".", at most 253 characters, neither "." nor "..".
bool validConfigMapKey(std::string_view key) {
  if (key.empty() || key.size() > 253 || key == "." || key == "..") return false;
  for (char ch : key) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

Status checkConfigMapKeys(const types::ProjectConfig& c) {
  for (const auto& entry : c.ConfigMap.Data) {
    const std::string& key = entry.first;
    if (key.empty())
      return Error("unsafe value in configmap template: configmap.data has an empty key");
    if (!validConfigMapKey(key)) {
      return Error(fmt::format(
          "unsafe value in configmap template: configmap.data key {} is not a valid config map "
          "key (letters, digits, \"-\", \"_\" and \".\")",
          yaml::QuoteScalar(key)));
    }
  }
  return Ok();
}

void addLabels(std::vector<Use>& uses, const types::ProjectConfig& c) {
  for (const auto& [key, value] : c.App.Labels) {
    uses.push_back({"a key of app.labels", key, Place::Quoted});
    uses.push_back({"app.labels." + key, value, Place::Quoted});
  }
}

void addEnvAndSecrets(std::vector<Use>& uses, const types::ProjectConfig& c) {
  for (std::size_t i = 0; i < c.Container.Env.size(); ++i) {
    const types::EnvironmentVariable& v = c.Container.Env[i];
    const std::string at = fmt::format("container.env.{}.", i);
    uses.push_back({at + "name", v.Name, Place::Quoted});
    uses.push_back({at + "value", v.Value, Place::Quoted});
    if (v.ValueFrom && v.ValueFrom->SecretKeyRef) {
      uses.push_back(
          {at + "valueFrom.secretKeyRef.name", v.ValueFrom->SecretKeyRef->Name, Place::Quoted});
      uses.push_back(
          {at + "valueFrom.secretKeyRef.key", v.ValueFrom->SecretKeyRef->Key, Place::Quoted});
    }
  }
  for (std::size_t i = 0; i < c.Secrets.size(); ++i) {
    uses.push_back({fmt::format("secrets.{}.name", i), c.Secrets[i].Name, Place::Quoted});
    uses.push_back({fmt::format("secrets.{}.mount", i), c.Secrets[i].Mount, Place::Quoted});
  }
}

// The texts each template substitutes, in the order they appear in it.
std::vector<Use> usesOf(std::string_view name, const types::ProjectConfig& c) {
  std::vector<Use> uses;
  addLabels(uses, c);
  if (name == "deployment") {
    addName(uses, c, Place::Value);
    addImage(uses, c);
    const types::ResourceRequirements& r = c.Container.Resources;
    uses.push_back({"container.resources.requests.cpu", r.Requests.CPU, Place::Value});
    uses.push_back({"container.resources.requests.memory", r.Requests.Memory, Place::Value});
    uses.push_back({"container.resources.limits.cpu", r.Limits.CPU, Place::Value});
    uses.push_back({"container.resources.limits.memory", r.Limits.Memory, Place::Value});
    uses.push_back({"deployment.strategy", c.Deployment.Strategy, Place::Quoted});
    addEnvAndSecrets(uses, c);
    // An absent probe is the template's own execution error.
    if (c.Deployment.LivenessProbe) {
      uses.push_back(
          {"deployment.livenessProbe.path", c.Deployment.LivenessProbe->Path, Place::Value});
    }
    if (c.Deployment.ReadinessProbe) {
      uses.push_back(
          {"deployment.readinessProbe.path", c.Deployment.ReadinessProbe->Path, Place::Value});
    }
  } else if (name == "service") {
    addName(uses, c, Place::Value);
    uses.push_back({"service.type", c.Service.Type, Place::Value});
  } else if (name == "route") {
    addName(uses, c, Place::Value);
    uses.push_back({"route.host", c.Route.Host, Place::Value});
    if (c.Route.TLS.Enabled) {
      uses.push_back({"route.tls.termination", c.Route.TLS.Termination, Place::Value});
    }
  } else if (name == "configmap") {
    addName(uses, c, Place::ValueHead);
    // The keys stand plain; the values go into literal blocks indented by
    // nindent, which keep any printable text.
    for (const auto& entry : c.ConfigMap.Data) {
      uses.push_back({"a key of configmap.data", entry.first, Place::Key});
      uses.push_back({"configmap.data." + entry.first, entry.second, Place::Block});
    }
  } else if (name == "daemonset") {
    addName(uses, c, Place::Value);
    for (const auto& [key, value] : c.DaemonSet.NodeSelector) {
      uses.push_back({"a key of daemonset.nodeSelector", key, Place::Key});
      uses.push_back({"daemonset.nodeSelector." + key, value, Place::Value});
    }
    addImage(uses, c);
    addEnvAndSecrets(uses, c);
    for (std::size_t i = 0; i < c.DaemonSet.Tolerations.size(); ++i) {
      const types::Toleration& t = c.DaemonSet.Tolerations[i];
      const std::string at = fmt::format("daemonset.tolerations.{}.", i);
      uses.push_back({at + "key", t.Key, Place::Quoted});
      uses.push_back({at + "operator", t.Operator, Place::Quoted});
      uses.push_back({at + "value", t.Value, Place::Quoted});
      uses.push_back({at + "effect", t.Effect, Place::Quoted});
    }
  } else if (name == "servicemonitor") {
    addName(uses, c, Place::Value);
    const types::ServiceMonitorConfig& sm = c.Monitoring.ServiceMonitor;
    uses.push_back({"monitoring.serviceMonitor.path", sm.Path, Place::Value});
    uses.push_back({"monitoring.serviceMonitor.interval", sm.Interval, Place::Value});
  }
  return uses;
}

}  // namespace

Status CheckValues(std::string_view name, const types::ProjectConfig& config) {
  for (const Use& use : usesOf(name, config)) {
    if (std::optional<std::string> p = problem(use.text, use.place)) {
      return Error(fmt::format("unsafe value in {} template: {} {}", name, use.field, *p));
    }
  }
  if (name == "configmap") return checkConfigMapKeys(config);
  return Ok();
}

std::vector<UnsafeValue> UnsafeValues(std::string_view name, const types::ProjectConfig& config) {
  std::vector<UnsafeValue> found;
  for (const Use& use : usesOf(name, config)) {
    if (std::optional<std::string> p = problem(use.text, use.place)) {
      found.push_back({use.field, use.text, std::move(*p)});
    }
  }
  return found;
}

}  // namespace quarvel::generator
