#include "internal/templates/cloud.hpp"

#include <functional>
#include <optional>

#include <fmt/format.h>

#include "internal/reflect/reflect.hpp"

namespace quarvel::templates {

namespace {

using reflect::MakeField;
using reflect::MakeRecord;

// The annotation that named an Ingress's class before ingressClassName;
// the API server refuses an Ingress that sets both.
constexpr const char* kIngressClassAnnotation = "kubernetes.io/ingress.class";
// Workload identity on Azure: the account names the identity's client, and
// the identity webhook only changes pods that carry the label.
constexpr const char* kAzureClientIdAnnotation = "azure.workload.identity/client-id";
constexpr const char* kAzureUseLabel = "azure.workload.identity/use";

struct LoadBalancerSpelling {
  reflect::StringMap Annotations;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.LoadBalancerSpelling",
                   {MakeField<&LoadBalancerSpelling::Annotations>("Annotations", "annotations")});
    return t;
  }
};

struct StorageSpelling {
  std::string StorageClass;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.StorageSpelling",
                   {MakeField<&StorageSpelling::StorageClass>("StorageClass", "storageClass")});
    return t;
  }
};

struct IdentitySpelling {
  bool Enabled = false;
  std::string ClientId;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.IdentitySpelling",
                   {MakeField<&IdentitySpelling::Enabled>("Enabled", "enabled"),
                    MakeField<&IdentitySpelling::ClientId>("ClientId", "clientId")});
    return t;
  }
};

// aws: and azure: of the multi-cloud overlays.
struct ProviderSpelling {
  std::optional<LoadBalancerSpelling> LoadBalancer;
  std::optional<StorageSpelling> Storage;
  std::optional<IdentitySpelling> WorkloadIdentity;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord(
        "templates.ProviderSpelling",
        {MakeField<&ProviderSpelling::LoadBalancer>("LoadBalancer", "loadBalancer"),
         MakeField<&ProviderSpelling::Storage>("Storage", "storage"),
         MakeField<&ProviderSpelling::WorkloadIdentity>("WorkloadIdentity", "workloadIdentity")});
    return t;
  }
};

// alb: the application load balancer that serves the project's Ingress.
struct AlbSpelling {
  bool Enabled = false;
  reflect::StringMap Annotations;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.AlbSpelling",
                   {MakeField<&AlbSpelling::Enabled>("Enabled", "enabled"),
                    MakeField<&AlbSpelling::Annotations>("Annotations", "annotations")});
    return t;
  }
};

struct ClassNameSpelling {
  std::string Name;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord(
        "templates.ClassNameSpelling", {MakeField<&ClassNameSpelling::Name>("Name", "name")});
    return t;
  }
};

// ebsCsi: the block storage driver; only its class's name concerns the claims.
struct DriverSpelling {
  std::optional<ClassNameSpelling> StorageClass;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        MakeRecord("templates.DriverSpelling",
                   {MakeField<&DriverSpelling::StorageClass>("StorageClass", "storageClass")});
    return t;
  }
};

struct CloudSpellings {
  ProviderSpelling Aws;
  ProviderSpelling Azure;
  std::optional<AlbSpelling> Alb;
  DriverSpelling EbsCsi;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = MakeRecord(
        "templates.CloudSpellings", {MakeField<&CloudSpellings::Aws>("Aws", "aws"),
                                     MakeField<&CloudSpellings::Azure>("Azure", "azure"),
                                     MakeField<&CloudSpellings::Alb>("Alb", "alb"),
                                     MakeField<&CloudSpellings::EbsCsi>("EbsCsi", "ebsCsi")});
    return t;
  }
};

class Apply {
 public:
  Apply(const std::string& name, types::ProjectConfig& config, CloudOwners& owners)
      : name_(name), config_(config), owners_(owners) {}

  // Sets `slot` (the project's value at `path`) to `value`, unless another
  // overlay set it to something else.
  Status Set(std::string& slot, const std::string& value, const std::string& path) {
    auto [it, added] = owners_.emplace(path, name_);
    if (!added && it->second != name_ && slot != value) {
      return Error(
          fmt::format("overlays {} and {} both set {}; use one of them, or set the value "
                      "in the project file after init",
                      it->second, name_, path));
    }
    slot = value;
    return Ok();
  }

  Status Annotate(reflect::StringMap& into, const reflect::StringMap& from,
                  const std::string& path) {
    for (const auto& [key, value] : from) {
      if (Status s = Set(into[key], value, fmt::format("{}.{}", path, key)); !s) return s;
    }
    return Ok();
  }

  // The load balancer's annotations on the Service it is made for.
  Status ServiceAnnotations(const std::optional<LoadBalancerSpelling>& lb, const char* kept) {
    if (!lb || lb->Annotations.empty() || !config_.Service.Enabled) return Ok();
    if (Status s = Annotate(config_.Service.Annotations, lb->Annotations, "service.annotations");
        !s) {
      return s;
    }
    Kept.emplace_back(kept);
    return Ok();
  }

  // The project's Ingress, of the load balancer's class. A project reached
  // through a Route is reached through the Ingress instead, at the same host:
  // the cloud's load balancer is the way in, and a cluster of that cloud
  // serves no Route. A project with neither stays unreachable from outside.
  Status Ingress(const std::optional<AlbSpelling>& alb) {
    if (!alb || !alb->Enabled) return Ok();
    types::ProjectConfig& c = config_;
    const bool fromRoute =
        !c.Ingress.Enabled && c.Route.Enabled && !c.Route.Host.empty() && c.Service.Enabled;
    if (!c.Ingress.Enabled && !fromRoute) return Ok();
    if (fromRoute) {
      c.Ingress.Enabled = true;
      c.Ingress.Hosts = {types::IngressHost{.Host = c.Route.Host, .Paths = {}}};
      c.Route.Enabled = false;
    }
    if (Status s = Set(c.Ingress.ClassName, kAlbIngressClass, "ingress.className"); !s) return s;
    reflect::StringMap annotations = alb->Annotations;
    annotations.erase(kIngressClassAnnotation);
    c.Ingress.Annotations.erase(kIngressClassAnnotation);
    if (Status s = Annotate(c.Ingress.Annotations, annotations, "ingress.annotations"); !s) {
      return s;
    }
    Kept.emplace_back("alb");
    return Ok();
  }

  // The identity's client on the project's own account, which exists for it.
  Status AzureIdentity(const std::optional<IdentitySpelling>& identity) {
    if (!identity || !identity->Enabled || identity->ClientId.empty()) return Ok();
    types::ServiceAccountConfig& account = config_.ServiceAccount;
    account.Create = true;
    if (Status s = Set(account.Annotations[kAzureClientIdAnnotation], identity->ClientId,
                       fmt::format("serviceAccount.annotations.{}", kAzureClientIdAnnotation));
        !s) {
      return s;
    }
    // The pods carry the project's labels.
    config_.App.Labels[kAzureUseLabel] = "true";
    Kept.emplace_back("azure.workloadIdentity");
    return Ok();
  }

  // The class every claim of the project asks for; the class itself is the
  // cluster's.
  Status StorageClass(const std::string& name, const char* kept) {
    if (name.empty()) return Ok();
    types::ProjectConfig& c = config_;
    bool set = false;
    if (c.StatefulSet.Enabled && c.StatefulSet.VolumeClaimTemplate) {
      if (Status s = Set(c.StatefulSet.VolumeClaimTemplate->StorageClass, name,
                         "statefulset.volumeClaimTemplate.storageClass");
          !s) {
        return s;
      }
      set = true;
    }
    for (types::ClaimConfig& claim : c.Storage.Claims) {
      if (Status s = Set(claim.StorageClass, name, "storage.claims.storageClass"); !s) return s;
      set = true;
    }
    if (set) Kept.emplace_back(kept);
    return Ok();
  }

  std::vector<std::string> Kept;

 private:
  const std::string& name_;
  types::ProjectConfig& config_;
  CloudOwners& owners_;
};

}  // namespace

Result<std::vector<std::string>> ApplyCloudSettings(const yaml::Node& overlay, std::size_t size,
                                                    const std::string& name,
                                                    types::ProjectConfig& config,
                                                    CloudOwners& owners) {
  CloudSpellings s;
  if (Status decoded = yaml::DecodeNode(overlay, size, reflect::RefOf(s)); !decoded) {
    return decoded.error();
  }
  Apply apply(name, config, owners);
  const std::function<Status()> steps[] = {
      [&] { return apply.ServiceAnnotations(s.Aws.LoadBalancer, "aws.loadBalancer"); },
      [&] {
        return apply.ServiceAnnotations(s.Azure.LoadBalancer, "azure.loadBalancer.annotations");
      },
      [&] { return apply.Ingress(s.Alb); },
      [&] { return apply.AzureIdentity(s.Azure.WorkloadIdentity); },
      [&] {
        return apply.StorageClass(s.Aws.Storage ? s.Aws.Storage->StorageClass : "",
                                  "aws.storage.storageClass");
      },
      [&] {
        return apply.StorageClass(s.Azure.Storage ? s.Azure.Storage->StorageClass : "",
                                  "azure.storage.storageClass");
      },
      [&] {
        return apply.StorageClass(s.EbsCsi.StorageClass ? s.EbsCsi.StorageClass->Name : "",
                                  "ebsCsi.storageClass.name");
      },
  };
  for (const auto& step : steps) {
    if (Status done = step(); !done) return done.error();
  }
  return std::move(apply.Kept);
}

}  // namespace quarvel::templates
