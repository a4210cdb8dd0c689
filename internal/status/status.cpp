/*
 * Turns rendered manifests and one JSON answer from kubectl into per-object statuses, then into
 * text. ObjectsOf splits the manifest text into documents and reads each object's identity.
 * Evaluate parses the answer and pairs each identity with the live item of the same kind, name and
 * API group. It then hands that item to a kind-specific judge, which fills in replica counts,
 * Service ports or Route admission. AllReady, FormatLines, Summary and FormatJson only read the
 * ObjectStatus values Evaluate returns. TemplateImagesOf shares the document splitting and YAML
 * helpers but stands apart from the status path.
 */
#include "internal/status/status.hpp"
#include "internal/text/text.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "internal/yaml/yaml.hpp"

namespace quarvel::status {

namespace {

using Json = nlohmann::json;

// A scalar of the generic YAML tree as text ("" for null, lists and maps).
std::string text(const yaml::Value* value) {
  // A missing value reads as "". An integer becomes its decimal digits and a bool becomes "true"
  // or "false". Any other value type falls through to the final empty return.
  if (value == nullptr) return "";
  if (value->Is<std::string>()) return value->As<std::string>();
  if (value->Is<std::int64_t>()) return std::to_string(value->As<std::int64_t>());
  if (value->Is<bool>()) return value->As<bool>() ? "true" : "false";
  return "";
}

// A non-map value and an absent key both give nullptr, so chained lookups such as field(*metadata,
// "name") stop quietly at the first gap.
const yaml::Value* field(const yaml::Value& map, const std::string& key) {
  if (!map.Is<yaml::Map>()) return nullptr;
  auto it = map.As<yaml::Map>().find(key);
  return it == map.As<yaml::Map>().end() ? nullptr : &it->second;
}

// The document texts between "---" lines (the generator ends each with one).
std::vector<std::string_view> documents(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t pos = 0;
  // Uses pos <= size so that a last line without a newline is still examined. For "a\n---\nb\n",
  // the "---" line closes the piece "a\n" and start jumps past it. The remainder "b\n" is then
  // pushed after the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Only a line that is exactly "---" or begins with "--- " counts, so an indented "    ---"
    // inside a block scalar stays in its document.
    if (line == "---" || line.starts_with("--- ")) {
      out.push_back(text.substr(start, pos - start));
      start = end + 1;
    }
    pos = end + 1;
  }
  // A text that ends in a separator leaves start equal to size, so no empty final piece is added.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// "apps/v1" gives "apps", while a core "v1" has no slash and gives "". The version itself
// therefore never takes part in matching.
std::string group(std::string_view api_version) {
  auto slash = api_version.find('/');
  return slash == std::string_view::npos ? "" : std::string(api_version.substr(0, slash));
}

// The value at a path of keys, or nullptr.
const Json* at(const Json& json, std::initializer_list<const char*> path) {
  const Json* node = &json;
  for (const char* key : path) {
    // Every step needs an object, so an array or scalar partway along ends the walk with nullptr.
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

std::int64_t number(const Json& json, std::initializer_list<const char*> path,
                    std::int64_t fallback = 0) {
  const Json* node = at(json, path);
  // Only a JSON integer counts. An absent key, a string or a floating-point number gives the
  // fallback, which is how spec.replicas defaults to 1.
  return node != nullptr && node->is_number_integer() ? node->get<std::int64_t>() : fallback;
}

std::string string(const Json& json, std::initializer_list<const char*> path) {
  const Json* node = at(json, path);
  return node != nullptr && node->is_string() ? node->get<std::string>() : "";
}

const Json* condition(const Json& object, const std::string& type) {
  const Json* conditions = at(object, {"status", "conditions"});
  if (conditions == nullptr || !conditions->is_array()) return nullptr;
  for (const Json& c : *conditions) {
    // The first entry whose type matches wins; later entries of the same type are ignored.
    if (c.is_object() && c.value("type", "") == type) return &c;
  }
  return nullptr;
}

// As kubectl rollout status judges a Deployment.
void judgeDeployment(const Json& live, ObjectStatus& s) {
  // Evaluate has already set Ready to true, and this judge overwrites it with the rollout verdict.
  s.Workload = true;
  s.Desired = number(live, {"spec", "replicas"}, 1);
  s.Updated = number(live, {"status", "updatedReplicas"});
  s.ReadyReplicas = number(live, {"status", "readyReplicas"});
  s.Available = number(live, {"status", "availableReplicas"});
  // Failed comes only from the Progressing reason. Without that condition, Failed stays false and
  // Condition stays empty.
  if (const Json* progressing = condition(live, "Progressing")) {
    s.Condition = progressing->value("reason", "");
    s.Failed = s.Condition == "ProgressDeadlineExceeded";
  }
  // When both generations are absent they read as 0, and 0 >= 0 counts as observed.
  bool observed =
      number(live, {"status", "observedGeneration"}) >= number(live, {"metadata", "generation"});
  // More total replicas than updated ones means pods of an older revision remain. For example,
  // status.replicas 4 with 3 updated is not ready even when 3 are available.
  bool no_old_replicas = number(live, {"status", "replicas"}) <= s.Updated;
  s.Ready = observed && !s.Failed && s.Updated >= s.Desired && no_old_replicas &&
            s.Available >= s.Desired;
}

void judgeDaemonSet(const Json& live, ObjectStatus& s) {
  s.Workload = true;
  // The desired count comes from status, with no fallback. A DaemonSet reporting 0 scheduled nodes
  // is therefore ready once its generation is observed.
  s.Desired = number(live, {"status", "desiredNumberScheduled"});
  s.Updated = number(live, {"status", "updatedNumberScheduled"});
  s.ReadyReplicas = number(live, {"status", "numberReady"});
  s.Available = number(live, {"status", "numberAvailable"});
  bool observed =
      number(live, {"status", "observedGeneration"}) >= number(live, {"metadata", "generation"});
  s.Ready = observed && s.Updated >= s.Desired && s.Available >= s.Desired;
}

// As kubectl rollout status judges a StatefulSet: every pod ready and of
// the current revision.
void judgeStatefulSet(const Json& live, ObjectStatus& s) {
  s.Workload = true;
  s.Desired = number(live, {"spec", "replicas"}, 1);
  s.Updated = number(live, {"status", "updatedReplicas"});
  s.ReadyReplicas = number(live, {"status", "readyReplicas"});
  s.Available = number(live, {"status", "availableReplicas"});
  const std::int64_t observedGeneration = number(live, {"status", "observedGeneration"});
  // Unlike the other judges, an observedGeneration of 0 or absent means not yet observed.
  bool observed =
      observedGeneration != 0 && observedGeneration >= number(live, {"metadata", "generation"});
  std::string strategy = string(live, {"spec", "updateStrategy", "type"});
  bool current =
      string(live, {"status", "updateRevision"}) == string(live, {"status", "currentRevision"});
  // An empty strategy is treated as rolling, so the two revisions must agree. Any other named
  // strategy skips the revision check.
  if (!strategy.empty() && strategy != "RollingUpdate") current = true;  // OnDelete: no rollout
  // Available is shown but not required. With 2 desired, 2 ready and 2 updated, the StatefulSet
  // still waits while updateRevision "db-2" differs from currentRevision "db-1".
  s.Ready = observed && s.ReadyReplicas >= s.Desired && s.Updated >= s.Desired && current;
}

void judgeService(const Json& live, ObjectStatus& s) {
  // Ready keeps Evaluate's true, because this judge only records the type and ports.
  s.ServiceType = string(live, {"spec", "type"});
  if (s.ServiceType.empty()) s.ServiceType = "ClusterIP";
  const Json* ports = at(live, {"spec", "ports"});
  if (ports == nullptr || !ports->is_array()) return;
  for (const Json& p : *ports) {
    // {port 80, nodePort 30080, TCP} gives "80:30080/TCP", and {port 9090} with no nodePort or
    // protocol gives "9090/TCP". A port entry without a port prints 0.
    std::string port = std::to_string(number(p, {"port"}));
    if (std::int64_t node_port = number(p, {"nodePort"}); node_port != 0) {
      port += ":" + std::to_string(node_port);
    }
    std::string protocol = string(p, {"protocol"});
    s.Ports.push_back(port + "/" + (protocol.empty() ? "TCP" : protocol));
  }
}

// A Route is admitted when a router says so; its host is the one it serves.
void judgeRoute(const Json& live, ObjectStatus& s) {
  // Ready is left as Evaluate set it, so an unadmitted Route still counts as ready and only its
  // icon warns.
  s.Route = true;
  // The spec host is only the fallback. The first admitted ingress entry's host replaces it, even
  // if that entry has no host and so reads as "".
  s.Host = string(live, {"spec", "host"});
  const Json* ingress = at(live, {"status", "ingress"});
  if (ingress == nullptr || !ingress->is_array()) return;
  for (const Json& entry : *ingress) {
    const Json* conditions = at(entry, {"conditions"});
    if (conditions == nullptr || !conditions->is_array()) continue;
    for (const Json& c : *conditions) {
      if (c.value("type", "") == "Admitted" && c.value("status", "") == "True") {
        s.Admitted = true;
        s.Host = string(entry, {"host"});
        return;
      }
    }
  }
}

const char* icon(const ObjectStatus& s) {
  // The checks run from most to least severe, so only a present, ready Route reaches the admission
  // check.
  if (!s.Present || s.Failed) return "❌";
  if (!s.Ready) return "⏳";
  if (s.Route && !s.Admitted) return "⚠️";
  return "✅";
}

std::string describe(const ObjectStatus& s) {
  if (!s.Present) return "missing";
  // Workload counts come first. ServiceType is set only by judgeService, so a non-empty value
  // marks a Service.
  if (s.Workload) {
    std::string line = fmt::format("{}/{} ready, {}/{} updated, {}/{} available", s.ReadyReplicas,
                                   s.Desired, s.Updated, s.Desired, s.Available, s.Desired);
    if (!s.Condition.empty()) line += fmt::format(" ({})", s.Condition);
    return line;
  }
  if (!s.ServiceType.empty()) return fmt::format("{} {}", s.ServiceType, fmt::join(s.Ports, ", "));
  if (s.Route) return s.Admitted ? "admitted host " + s.Host : "not admitted yet";
  return "present";
}

// 1 gives "1 object", while 0 and 4 give "0 objects" and "4 objects".
std::string objects(std::size_t n) { return n == 1 ? "1 object" : fmt::format("{} objects", n); }

}  // namespace

Result<std::vector<ObjectRef>> ObjectsOf(std::string_view manifests, const std::string& ns) {
  std::vector<ObjectRef> refs;
  for (std::string_view doc : documents(manifests)) {
    auto value = yaml::DecodeGeneric(doc);
    // One unreadable document fails the whole list, whereas TemplateImagesOf skips such a
    // document.
    if (!value) return value.error().wrap("failed to read the manifests");
    if (value->IsNull()) continue;
    const yaml::Value* metadata = field(*value, "metadata");
    ObjectRef ref{text(field(*value, "apiVersion")), text(field(*value, "kind")),
                  metadata ? text(field(*metadata, "name")) : "",
                  metadata ? text(field(*metadata, "namespace")) : ""};
    if (ref.Kind.empty() || ref.Name.empty()) {
      return Error("failed to read the manifests: a document has no kind or name");
    }
    // A null namespace reads as "" through text, so it also takes ns.
    if (ref.Namespace.empty()) ref.Namespace = ns;
    refs.push_back(std::move(ref));
  }
  return refs;
}

std::vector<std::string> TemplateImagesOf(std::string_view manifests, std::string_view kind,
                                          std::string_view name) {
  for (std::string_view doc : documents(manifests)) {
    auto value = yaml::DecodeGeneric(doc);
    if (!value || value->IsNull()) continue;
    const yaml::Value* metadata = field(*value, "metadata");
    // Kind is compared without regard to case, but name must match exactly. The first matching
    // document ends the search, even when it has no pod template.
    if (text::ToLower(text(field(*value, "kind"))) != text::ToLower(kind) || metadata == nullptr ||
        text(field(*metadata, "name")) != name) {
      continue;
    }
    const yaml::Value* tmpl = field(*value, "spec");
    tmpl = tmpl ? field(*tmpl, "template") : nullptr;
    const yaml::Value* pod = tmpl ? field(*tmpl, "spec") : nullptr;
    std::vector<std::string> images;
    for (const char* list : {"initContainers", "containers"}) {
      const yaml::Value* containers = pod ? field(*pod, list) : nullptr;
      if (containers == nullptr || !containers->Is<yaml::List>()) continue;
      // A container without an image adds "", which keeps one entry per container.
      for (const yaml::Value& c : containers->As<yaml::List>())
        images.push_back(text(field(c, "image")));
    }
    return images;
  }
  return {};
}

Result<std::vector<ObjectStatus>> Evaluate(const std::vector<ObjectRef>& objects,
                                           std::string_view answer) {
  Json items = Json::array();
  // An answer of only whitespace leaves items empty, so every object comes out missing instead of
  // causing an error.
  if (answer.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    Json parsed;
    try {
      parsed = Json::parse(answer);
    } catch (const Json::exception& e) {
      return Error::Format("failed to read kubectl's answer: {}", e.what());
    }
    // A List supplies its items, and a single object becomes the one item. Any other JSON, such as
    // a bare array, yields no items.
    if (const Json* list = at(parsed, {"items"}); list != nullptr && list->is_array()) {
      items = *list;
    } else if (parsed.is_object()) {
      items.push_back(parsed);
    }
  }

  std::vector<ObjectStatus> out;
  for (const ObjectRef& ref : objects) {
    ObjectStatus s;
    s.Ref = ref;
    for (const Json& live : items) {
      if (string(live, {"kind"}) != ref.Kind || string(live, {"metadata", "name"}) != ref.Name ||
          group(string(live, {"apiVersion"})) != group(ref.ApiVersion)) {
        continue;
      }
      std::string live_ns = string(live, {"metadata", "namespace"});
      // A namespace excludes a match only when both sides name one and they differ. The live
      // namespace, when present, replaces the reference's in the result.
      if (!ref.Namespace.empty() && !live_ns.empty() && live_ns != ref.Namespace) continue;
      if (!live_ns.empty()) s.Ref.Namespace = live_ns;
      // Only the Deployment, DaemonSet and StatefulSet judges clear Ready, so any other kind is
      // ready as soon as it is found.
      s.Present = true;
      s.Ready = true;
      if (ref.Kind == "Deployment") judgeDeployment(live, s);
      if (ref.Kind == "DaemonSet") judgeDaemonSet(live, s);
      if (ref.Kind == "StatefulSet") judgeStatefulSet(live, s);
      if (ref.Kind == "Service") judgeService(live, s);
      if (ref.Kind == "Route") judgeRoute(live, s);
      // The first matching live item is used, and later duplicates are ignored.
      break;
    }
    out.push_back(std::move(s));
  }
  return out;
}

bool AllReady(const std::vector<ObjectStatus>& statuses) {
  // std::all_of returns true on an empty list.
  return std::all_of(statuses.begin(), statuses.end(),
                     [](const ObjectStatus& s) { return s.Ready; });
}

std::string FormatLines(const std::vector<ObjectStatus>& statuses) {
  std::size_t width = 0;
  // For example, "ConfigMap/shop-config" is 21 characters, so "Deployment/shop" (15) gets six
  // padding spaces before the two-space gap.
  for (const auto& s : statuses) width = std::max(width, s.Ref.Kind.size() + 1 + s.Ref.Name.size());
  std::string out;
  for (const auto& s : statuses) {
    // Reasons, types, ports and hosts come from the cluster: shown escaped.
    out += fmt::format("{} {:<{}}  {}\n", icon(s), s.Ref.Kind + "/" + s.Ref.Name, width,
                       text::ForTerminal(describe(s)));
  }
  return out;
}

std::string Summary(const std::vector<ObjectStatus>& statuses) {
  std::size_t missing = 0, failed = 0, rolling = 0;
  for (const auto& s : statuses) {
    // Each status lands in at most one bucket, checked in the order missing, failed, rolling. A
    // failed rollout is therefore never also counted as not yet available.
    if (!s.Present) {
      ++missing;
    } else if (s.Failed) {
      ++failed;
    } else if (!s.Ready) {
      ++rolling;
    }
  }
  if (missing + failed + rolling == 0) {
    return fmt::format("✅ Ready: {} present, every workload available\n", objects(statuses.size()));
  }
  std::vector<std::string> parts;
  // Buckets at zero are left out and the rest keep this order. For example, 2 missing and 1
  // rolling give "2 missing, 1 not yet available of 4 objects".
  if (missing > 0) parts.push_back(fmt::format("{} missing", missing));
  if (rolling > 0) parts.push_back(fmt::format("{} not yet available", rolling));
  if (failed > 0) parts.push_back(fmt::format("{} failed", failed));
  return fmt::format("⏳ Not ready: {} of {}\n", fmt::join(parts, ", "), objects(statuses.size()));
}

std::string FormatJson(const std::vector<ObjectStatus>& statuses) {
  // ordered_json keeps insertion order, so the identity keys always come before the kind-specific
  // ones.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& s : statuses) {
    nlohmann::ordered_json entry = {{"kind", s.Ref.Kind},   {"apiVersion", s.Ref.ApiVersion},
                                    {"name", s.Ref.Name},   {"namespace", s.Ref.Namespace},
                                    {"present", s.Present}, {"ready", s.Ready}};
    // A missing object carries only the six base keys.
    if (s.Present && s.Workload) {
      entry["replicas"] = {{"desired", s.Desired},
                           {"ready", s.ReadyReplicas},
                           {"updated", s.Updated},
                           {"available", s.Available}};
      entry["condition"] = s.Condition;
      entry["failed"] = s.Failed;
    }
    if (s.Present && !s.ServiceType.empty()) {
      entry["type"] = s.ServiceType;
      entry["ports"] = s.Ports;
    }
    if (s.Present && s.Route) {
      entry["admitted"] = s.Admitted;
      entry["host"] = s.Host;
    }
    out.push_back(std::move(entry));
  }
  // The replace handler substitutes invalid UTF-8 in text taken from the cluster instead of
  // throwing.
  return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace quarvel::status
