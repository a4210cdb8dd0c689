// The manifest templates put texts in place unquoted. A text that a YAML
// reader would not take as one plain scalar at that place (a line break, a
// comment, a nested mapping, an anchor or alias, a flow collection...) would
// silently change what is applied to the cluster, so it is refused here,
// before rendering. Ordinary, empty and number-like texts pass unchanged.
#include "internal/generator/values.hpp"

#include <fmt/format.h>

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

// Returns what keeps `s` from standing as one plain scalar at `place`.
std::optional<std::string> problem(std::string_view s, Place place) {
  if (holdsLineBreak(s)) return "holds a line break";
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == ':' && isBlank(s[i + 1])) return "holds " + shown(s.substr(i, 2));
    if (isBlank(s[i]) && s[i + 1] == '#') return "holds " + shown(s.substr(i, 2));
  }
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

void addImage(std::vector<Use>& uses, const types::ProjectConfig& c) {
  uses.push_back({"container.image", c.Container.Image, Place::ValueHead});
  uses.push_back({"container.tag", c.Container.Tag, Place::ValueTail});
}

// The texts each template substitutes, in the order they appear in it.
std::vector<Use> usesOf(std::string_view name, const types::ProjectConfig& c) {
  std::vector<Use> uses;
  if (name == "deployment") {
    addName(uses, c, Place::Value);
    addImage(uses, c);
    const types::ResourceRequirements& r = c.Container.Resources;
    uses.push_back({"container.resources.requests.cpu", r.Requests.CPU, Place::Value});
    uses.push_back({"container.resources.requests.memory", r.Requests.Memory, Place::Value});
    uses.push_back({"container.resources.limits.cpu", r.Limits.CPU, Place::Value});
    uses.push_back({"container.resources.limits.memory", r.Limits.Memory, Place::Value});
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
    // The data values go into literal block scalars indented by nindent, where
    // any text is safe; only the keys stand plain.
    for (const auto& entry : c.ConfigMap.Data) {
      uses.push_back({"a key of configmap.data", entry.first, Place::Key});
    }
  } else if (name == "daemonset") {
    addName(uses, c, Place::Value);
    for (const auto& [key, value] : c.DaemonSet.NodeSelector) {
      uses.push_back({"a key of daemonset.nodeSelector", key, Place::Key});
      uses.push_back({"daemonset.nodeSelector." + key, value, Place::Value});
    }
    addImage(uses, c);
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
