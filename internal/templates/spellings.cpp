/*
 * Pulls a fixed set of keys out of a rendered template into a project config and reports the
 * template keys that nothing accounts for. ApplySpellings decodes the tree into the Spellings
 * records, lists which of the seven known paths were present, and copies each into the config only
 * where the config holds nothing yet. UnknownKeys takes that list and walks the tree against
 * ProjectConfig's reflected type. It reports keys that neither the type nor a kept path covers.
 */
#include "internal/templates/spellings.hpp"

#include <algorithm>
#include <optional>

#include "internal/reflect/reflect.hpp"

namespace quarvel::templates {

namespace {

using reflect::kOmitEmpty;
using reflect::MakeField;
using reflect::MakeRecord;

// container.livenessProbe as the cloud templates write it.
struct HttpGetSpelling {
  std::string Path;
  std::int64_t Port = 0;
  // As in each record here, the type is built once on first call and then shared by every decode.
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord("templates.HttpGetSpelling",
                                              {MakeField<&HttpGetSpelling::Path>("Path", "path"),
                                               MakeField<&HttpGetSpelling::Port>("Port", "port")});
    return t;
  }
};

struct ProbeSpelling {
  std::optional<HttpGetSpelling> HttpGet;
  std::int64_t InitialDelaySeconds = 0;
  std::int64_t PeriodSeconds = 0;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.ProbeSpelling",
                   {MakeField<&ProbeSpelling::HttpGet>("HttpGet", "httpGet", kOmitEmpty),
                    MakeField<&ProbeSpelling::InitialDelaySeconds>("InitialDelaySeconds",
                                                                   "initialDelaySeconds"),
                    MakeField<&ProbeSpelling::PeriodSeconds>("PeriodSeconds", "periodSeconds")});
    return t;
  }
};

struct ContainerSpelling {
  std::optional<ProbeSpelling> LivenessProbe;
  std::optional<ProbeSpelling> ReadinessProbe;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord(
        "templates.ContainerSpelling",
        {MakeField<&ContainerSpelling::LivenessProbe>("LivenessProbe", "livenessProbe"),
         MakeField<&ContainerSpelling::ReadinessProbe>("ReadinessProbe", "readinessProbe")});
    return t;
  }
};

struct AutoscalingSpelling {
  std::optional<types::AutoscalingConfig> Hpa;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord("templates.AutoscalingSpelling",
                                              {MakeField<&AutoscalingSpelling::Hpa>("Hpa", "hpa")});
    return t;
  }
};

struct AccountHolder {
  std::optional<types::ServiceAccountConfig> ServiceAccount;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.AccountHolder",
                   {MakeField<&AccountHolder::ServiceAccount>("ServiceAccount", "serviceAccount")});
    return t;
  }
};

// security: the application's account and its network policy.
struct SecuritySpelling {
  std::optional<types::ServiceAccountConfig> ServiceAccount;
  std::optional<types::NetworkPolicyConfig> NetworkPolicy;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord(
        "templates.SecuritySpelling",
        {MakeField<&SecuritySpelling::ServiceAccount>("ServiceAccount", "serviceAccount"),
         MakeField<&SecuritySpelling::NetworkPolicy>("NetworkPolicy", "networkPolicy")});
    return t;
  }
};

struct CostSpelling {
  std::optional<types::PodDisruptionBudgetConfig> PodDisruptionBudget;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.CostSpelling", {MakeField<&CostSpelling::PodDisruptionBudget>(
                                                 "PodDisruptionBudget", "podDisruptionBudget")});
    return t;
  }
};

// Both security and aws may carry a service account; ApplySpellings merges the two into the one
// config account.
struct Spellings {
  ContainerSpelling Container;
  AutoscalingSpelling Autoscaling;
  SecuritySpelling Security;
  AccountHolder Aws;
  CostSpelling CostOptimization;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord(
        "templates.Spellings",
        {MakeField<&Spellings::Container>("Container", "container"),
         MakeField<&Spellings::Autoscaling>("Autoscaling", "autoscaling"),
         MakeField<&Spellings::Security>("Security", "security"),
         MakeField<&Spellings::Aws>("Aws", "aws"),
         MakeField<&Spellings::CostOptimization>("CostOptimization", "costOptimization")});
    return t;
  }
};

// A probe already in the config wins. Otherwise the template's probe is flattened, so httpGet
// {path: /healthz, port: 8080} becomes Path /healthz and Port 8080, and a probe without httpGet
// keeps ProbeConfig's default Path and Port.
void takeProbe(const std::optional<ProbeSpelling>& from, std::optional<types::ProbeConfig>& to) {
  if (!from || to) return;
  types::ProbeConfig probe;
  if (from->HttpGet) {
    probe.Path = from->HttpGet->Path;
    probe.Port = from->HttpGet->Port;
  }
  probe.InitialDelaySeconds = from->InitialDelaySeconds;
  probe.PeriodSeconds = from->PeriodSeconds;
  to = probe;
}

void takeAccount(const std::optional<types::ServiceAccountConfig>& from,
                 types::ServiceAccountConfig& to) {
  if (!from) return;
  // An empty config account takes the template's account whole; a non-empty one, whether from the
  // config or from an earlier template account, only gains annotations.
  if (!reflect::IsEmpty(reflect::RefOf(to))) {
    // Overlays may describe one account twice (a security profile, a cloud's
    // workload identity): the identity annotations of the later one join
    // those already there, which keep their values.
    to.Annotations.insert(from->Annotations.begin(), from->Annotations.end());
    return;
  }
  to = *from;
  // A template's account settings describe the application's own account.
  to.Create = true;
}

// True when kept is path itself or lies below it: covered("aws", "aws.serviceAccount") holds, but
// covered("aw", "aws.serviceAccount") does not, since the next character is not a dot.
bool covered(const std::string& path, const std::string& kept) {
  return path == kept || (kept.size() > path.size() && kept.compare(0, path.size(), path) == 0 &&
                          kept[path.size()] == '.');
}

// Walks a YAML tree beside a reflected type and collects the dotted paths of keys that the type
// has no field for and that no kept path accounts for.
class UnknownWalk {
 public:
  explicit UnknownWalk(const std::vector<std::string>& kept) : kept_(kept) {}

  void Walk(const yaml::Node& start, const reflect::Type* type, const std::string& path) {
    const yaml::Node& node = start.Resolved();
    // One Optional layer is unwrapped, and list items are walked with the element type under the
    // list's own path, with no index added.
    if (type != nullptr && type->kind == reflect::Kind::Optional) type = type->elem;
    if (type != nullptr && type->kind == reflect::Kind::List) {
      if (node.kind != yaml::NodeKind::Sequence) return;
      for (const auto& item : node.items) Walk(*item, type->elem, path);
      return;
    }
    if (node.kind != yaml::NodeKind::Mapping) return;
    // Typed nodes that are not records, such as free-form maps, are not looked into, so their keys
    // are never reported.
    if (type != nullptr && type->kind != reflect::Kind::Record) return;
    for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
      const yaml::Node& key = node.items[i]->Resolved();
      if (key.kind != yaml::NodeKind::Scalar) continue;
      const std::string child = path.empty() ? key.value : path + "." + key.value;
      const reflect::Field* field = type == nullptr ? nullptr : type->FieldByKey(key.value);
      if (field != nullptr) {
        Walk(*node.items[i + 1], field->type, child);
        continue;
      }
      // A kept path was already decoded by ApplySpellings, so nothing under it is reported.
      if (std::find(kept_.begin(), kept_.end(), child) != kept_.end()) continue;
      const bool holdsKept = std::any_of(kept_.begin(), kept_.end(),
                                         [&](const std::string& k) { return covered(child, k); });
      // A key with no field that holds a kept path is walked untyped. For example, if
      // ProjectConfig's type had no aws field, aws.serviceAccount would be skipped as kept, while
      // a sibling aws.region would be reported.
      if (holdsKept) {
        Walk(*node.items[i + 1], nullptr, child);  // its other keys, one by one
      } else {
        found.push_back(child);
      }
    }
  }

  std::vector<std::string> found;

 private:
  const std::vector<std::string>& kept_;
};

}  // namespace

Result<std::vector<std::string>> ApplySpellings(std::string_view rendered,
                                                types::ProjectConfig& config) {
  auto root = yaml::Parse(rendered);
  if (!root) return root.error();
  // A parse that gives no root node yields no kept paths and leaves config untouched.
  if (*root == nullptr) return std::vector<std::string>{};
  return ApplySpellings(**root, rendered.size(), config);
}

Result<std::vector<std::string>> ApplySpellings(const yaml::Node& root, std::size_t size,
                                                types::ProjectConfig& config) {
  Spellings s;
  // A decode failure is returned before config is touched.
  if (Status decoded = yaml::DecodeNode(root, size, reflect::RefOf(s)); !decoded) {
    return decoded.error();
  }
  std::vector<std::string> kept;
  auto keep = [&kept](bool present, const char* path) {
    if (present) kept.emplace_back(path);
  };
  // kept lists, in this fixed order, only the paths the template actually had; UnknownKeys takes
  // it to skip those subtrees.
  keep(s.Container.LivenessProbe.has_value(), "container.livenessProbe");
  keep(s.Container.ReadinessProbe.has_value(), "container.readinessProbe");
  keep(s.Autoscaling.Hpa.has_value(), "autoscaling.hpa");
  keep(s.Security.ServiceAccount.has_value(), "security.serviceAccount");
  keep(s.Security.NetworkPolicy.has_value(), "security.networkPolicy");
  keep(s.Aws.ServiceAccount.has_value(), "aws.serviceAccount");
  keep(s.CostOptimization.PodDisruptionBudget.has_value(), "costOptimization.podDisruptionBudget");

  // Each value goes into config only where config has none yet, so values already in config win
  // over the template.
  takeProbe(s.Container.LivenessProbe, config.Deployment.LivenessProbe);
  takeProbe(s.Container.ReadinessProbe, config.Deployment.ReadinessProbe);
  // Autoscaling, network policy and disruption budget are copied whole, never merged field by
  // field.
  if (s.Autoscaling.Hpa && reflect::IsEmpty(reflect::RefOf(config.Autoscaling))) {
    config.Autoscaling = *s.Autoscaling.Hpa;
  }
  // Security's account is applied before aws's, so on an empty config security's account is copied
  // whole and aws's only adds annotations.
  takeAccount(s.Security.ServiceAccount, config.ServiceAccount);
  takeAccount(s.Aws.ServiceAccount, config.ServiceAccount);
  if (s.Security.NetworkPolicy && reflect::IsEmpty(reflect::RefOf(config.NetworkPolicy))) {
    config.NetworkPolicy = *s.Security.NetworkPolicy;
  }
  if (s.CostOptimization.PodDisruptionBudget &&
      reflect::IsEmpty(reflect::RefOf(config.PodDisruptionBudget))) {
    config.PodDisruptionBudget = *s.CostOptimization.PodDisruptionBudget;
  }
  // The kept list is returned even when nothing was copied because config already held every
  // value.
  return kept;
}

std::vector<std::string> UnknownKeys(const yaml::Node& root, const std::vector<std::string>& kept) {
  UnknownWalk walk(kept);
  // The walk starts at the root with ProjectConfig's reflected type and an empty path, so
  // top-level keys carry no leading dot.
  walk.Walk(root, &types::ProjectConfig::Reflect(), "");
  return walk.found;
}

}  // namespace quarvel::templates
