#include "internal/templates/loader.hpp"
#include "internal/text/text.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/render/template.hpp"
#include "internal/templates/cloud.hpp"
#include "internal/templates/overlay.hpp"
#include "internal/templates/spellings.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::templates {

namespace {

// One step of the search: a category and, for the categories whose
// templates sit one folder deeper, its subfolders in search order.
struct SearchStep {
  std::string_view category;
  std::vector<std::string_view> subfolders;
};

// "infrastructure" has no folder, so its step never finds a file; it keeps
// its place so that every name walks the same six categories in order.
const std::vector<SearchStep>& searchOrder() {
  static const std::vector<SearchStep> steps = {
      {"application", {}},
      {"platform", {}},
      {"processing", {}},
      {"infrastructure", {}},
      {"enterprise", {"compliance", "security", "multi-cloud"}},
      {"cloud", {"aws", "azure", "gcp"}},
  };
  return steps;
}

// Exact lookup: a path is only found when it is byte for byte one of the
// embedded paths, so no trimming, case folding or "." / ".." resolving can
// reach a file.
std::optional<std::string_view> readFile(std::string_view path) {
  for (const TemplateFile& file : TemplateFiles()) {
    if (file.path == path) return file.text;
  }
  return std::nullopt;
}

std::optional<std::string_view> findTemplate(std::string_view name) {
  for (const SearchStep& step : searchOrder()) {
    if (step.subfolders.empty()) {
      if (auto text = readFile(fmt::format("{}/{}.yaml", step.category, name))) return text;
      continue;
    }
    for (std::string_view sub : step.subfolders) {
      if (auto text = readFile(fmt::format("{}/{}/{}.yaml", step.category, sub, name))) {
        return text;
      }
    }
  }
  return std::nullopt;
}

// What a value is called when it is refused: the four that init takes from
// the user by their meaning, the others by their field name.
std::string_view describe(const reflect::Field& field) {
  if (field.name == "AppName") return "application name";
  if (field.name == "Namespace") return "namespace";
  if (field.name == "Registry") return "registry";
  if (field.name == "Domain") return "domain";
  return field.name;
}

// Every substitution in the catalogue files stands inside a double-quoted
// scalar: each value is escaped for that context, so a quote, a line break or
// a control character stays part of the value instead of ending the scalar
// or adding keys. A value that is not UTF-8 has no such form and is refused.
Result<TemplateData> escapeForQuotedYaml(const TemplateData& data) {
  TemplateData escaped = data;
  reflect::Ref record = reflect::RefOf(escaped);
  for (const reflect::Field& field : record.type->fields) {
    std::string& value = record.FieldRef(field).AsString();
    std::string quoted = yaml::DoubleQuoted(value);
    if (!text::ValidUtf8(value)) {
      return Error::Format("{} {} is not valid UTF-8", describe(field), quoted);
    }
    value = quoted.substr(1, quoted.size() - 2);
  }
  return escaped;
}

// " (did you mean web-app?)" for a name near some of the catalogue's, or "".
std::string suggestion(std::string_view name) {
  std::vector<std::string> near = NearestTemplates(name);
  if (near.empty()) return "";
  std::string names = near.back();
  if (near.size() > 1) {
    names = fmt::format("{} or {}", fmt::join(near.begin(), near.end() - 1, ", "), near.back());
  }
  return fmt::format(" (did you mean {}?)", names);
}

}  // namespace

const reflect::Type& TemplateData::Reflect() {
  using reflect::MakeField;
  static const reflect::Type type = reflect::MakeRecord(
      "templates.TemplateData",
      {
          MakeField<&TemplateData::AppName>("AppName", "appname"),
          MakeField<&TemplateData::Namespace>("Namespace", "namespace"),
          MakeField<&TemplateData::Registry>("Registry", "registry"),
          MakeField<&TemplateData::Domain>("Domain", "domain"),
          MakeField<&TemplateData::Version>("Version", "version"),
          MakeField<&TemplateData::Project>("Project", "project"),
          MakeField<&TemplateData::CostCenter>("CostCenter", "costcenter"),
          MakeField<&TemplateData::AWSRegion>("AWSRegion", "awsregion"),
          MakeField<&TemplateData::AWSAccountId>("AWSAccountId", "awsaccountid"),
          MakeField<&TemplateData::KMSKeyId>("KMSKeyId", "kmskeyid"),
          MakeField<&TemplateData::EnableRDS>("EnableRDS", "enablerds"),
          MakeField<&TemplateData::ClusterName>("ClusterName", "clustername"),
          MakeField<&TemplateData::UseSpotInstances>("UseSpotInstances", "usespotinstances"),
          MakeField<&TemplateData::AzureSubscriptionId>("AzureSubscriptionId",
                                                        "azuresubscriptionid"),
          MakeField<&TemplateData::ResourceGroup>("ResourceGroup", "resourcegroup"),
          MakeField<&TemplateData::AzureLocation>("AzureLocation", "azurelocation"),
          MakeField<&TemplateData::DiskEncryptionSetId>("DiskEncryptionSetId",
                                                        "diskencryptionsetid"),
          MakeField<&TemplateData::WorkloadIdentityClientId>("WorkloadIdentityClientId",
                                                             "workloadidentityclientid"),
          MakeField<&TemplateData::EnablePostgreSQL>("EnablePostgreSQL", "enablepostgresql"),
          MakeField<&TemplateData::LogAnalyticsWorkspaceId>("LogAnalyticsWorkspaceId",
                                                            "loganalyticsworkspaceid"),
          MakeField<&TemplateData::AppInsightsKey>("AppInsightsKey", "appinsightskey"),
          MakeField<&TemplateData::KeyVaultName>("KeyVaultName", "keyvaultname"),
          MakeField<&TemplateData::UseSpotNodes>("UseSpotNodes", "usespotnodes"),
          MakeField<&TemplateData::Environment>("Environment", "environment"),
          MakeField<&TemplateData::SSLCertificateArn>("SSLCertificateArn", "sslcertificatearn"),
          MakeField<&TemplateData::SSLCertificateName>("SSLCertificateName", "sslcertificatename"),
          MakeField<&TemplateData::NodeInstanceType>("NodeInstanceType", "nodeinstancetype"),
          MakeField<&TemplateData::NodeGroupName>("NodeGroupName", "nodegroupname"),
          MakeField<&TemplateData::NodePoolName>("NodePoolName", "nodepoolname"),
          MakeField<&TemplateData::PublicSubnets>("PublicSubnets", "publicsubnets"),
          MakeField<&TemplateData::ALBSecurityGroup>("ALBSecurityGroup", "albsecuritygroup"),
          MakeField<&TemplateData::BackupBucket>("BackupBucket", "backupbucket"),
          MakeField<&TemplateData::GCPProjectId>("GCPProjectId", "gcpprojectid"),
          MakeField<&TemplateData::GCPRegion>("GCPRegion", "gcpregion"),
          MakeField<&TemplateData::GCPZones>("GCPZones", "gcpzones"),
          MakeField<&TemplateData::UsePreemptibleNodes>("UsePreemptibleNodes",
                                                        "usepreemptiblenodes"),
          MakeField<&TemplateData::CorporateIPRange>("CorporateIPRange", "corporateiprange"),
      });
  return type;
}

TemplateData NewTemplateData(std::string app_name, std::string ns, std::string registry,
                             std::string domain) {
  // The nil UUID stands in for every Azure identifier.
  const std::string nil_uuid = "00000000-0000-0000-0000-000000000000";
  TemplateData d;
  d.AppName = std::move(app_name);
  d.Namespace = std::move(ns);
  d.Registry = std::move(registry);
  d.Domain = std::move(domain);
  d.Version = "1.0.0";
  d.Project = "my-project";
  d.CostCenter = "engineering";
  d.AWSRegion = "us-west-2";
  d.AWSAccountId = "123456789012";
  d.KMSKeyId = "alias/app-encryption";
  d.EnableRDS = "true";
  d.ClusterName = "prod-cluster";
  d.UseSpotInstances = "false";
  d.AzureSubscriptionId = nil_uuid;
  d.ResourceGroup = "rg-prod";
  d.AzureLocation = "East US";
  d.DiskEncryptionSetId =
      "/subscriptions/sub/resourceGroups/rg/providers/Microsoft.Compute/diskEncryptionSets/des";
  d.WorkloadIdentityClientId = nil_uuid;
  d.EnablePostgreSQL = "true";
  d.LogAnalyticsWorkspaceId =
      "/subscriptions/sub/resourceGroups/rg/providers/Microsoft.OperationalInsights/workspaces/"
      "workspace";
  d.AppInsightsKey = nil_uuid;
  d.KeyVaultName = "kv-prod";
  d.UseSpotNodes = "false";
  d.Environment = "production";
  d.SSLCertificateArn =
      "arn:aws:acm:us-west-2:123456789012:certificate/12345678-1234-1234-1234-123456789012";
  d.SSLCertificateName = "app-ssl-cert";
  d.NodeInstanceType = "t3.medium";
  d.NodeGroupName = "primary-nodes";
  d.NodePoolName = "default-pool";
  d.PublicSubnets = "subnet-12345,subnet-67890";
  d.ALBSecurityGroup = "sg-12345678";
  d.BackupBucket = "app-backups-bucket";
  d.GCPProjectId = "my-gcp-project";
  d.GCPRegion = "us-central1";
  d.GCPZones = "us-central1-a,us-central1-b,us-central1-c";
  d.UsePreemptibleNodes = "false";
  d.CorporateIPRange = "10.0.0.0/8";
  return d;
}

namespace {

// The catalogue file called `name` rendered with `data`.
Result<std::string> renderTemplate(const std::string& name, const TemplateData& data) {
  std::optional<std::string_view> text = findTemplate(name);
  if (!text) return Error::Format("template not found: {}{}", name, suggestion(name));

  // Catalogue files only substitute fields, so the engine gets no functions.
  auto tmpl = render::Template::Parse(name, *text);
  if (!tmpl) return tmpl.error();
  auto escaped = escapeForQuotedYaml(data);
  if (!escaped) return escaped.error();
  std::string rendered;
  if (Status executed = tmpl->ExecuteRecord(*escaped, rendered); !executed) {
    return executed.error();
  }
  return rendered;
}

bool hasWorkload(const types::ProjectConfig& c) {
  return c.Deployment.Enabled || c.StatefulSet.Enabled || c.DaemonSet.Enabled || c.CronJob.Enabled;
}

}  // namespace

Result<LoadedTemplate> LoadCatalogueTemplate(const std::string& name, const TemplateData& data) {
  auto rendered = renderTemplate(name, data);
  if (!rendered) return rendered.error();

  // A default-constructed ProjectConfig holds zero values, never the
  // defaults of NewProjectConfig: what the file leaves out stays empty.
  LoadedTemplate loaded;
  if (Status decoded = yaml::DecodeInto(*rendered, loaded.Config); !decoded) {
    return decoded.error();
  }
  auto kept = ApplySpellings(*rendered, loaded.Config);
  if (!kept) return kept.error();
  auto root = yaml::Parse(*rendered);
  if (!root) return root.error();
  if (*root != nullptr) loaded.NotRendered = UnknownKeys(**root, *kept);
  return loaded;
}

namespace {

// Whether the application template itself writes a network policy.
bool hasNetworkPolicy(const std::string& name, const TemplateData& data) {
  auto alone = LoadCatalogueTemplate(name, data);
  return alone && types::NetworkPolicyRendered(alone->Config.NetworkPolicy);
}

// The overlays were written for an application on the default port: an
// ingress rule of theirs that lets in that port means the application's
// port, so it follows the port of the application template they lie on
// (web-app listens on 3000).
void letInTheApplicationPort(types::NetworkPolicyConfig& policy, std::int64_t port) {
  const std::int64_t assumed = types::NewProjectConfig().Container.Port;
  if (port != 0) types::MoveIngressPort(policy, assumed, port);
}

}  // namespace

Result<LoadedTemplate> LoadWithOverlays(const std::string& name,
                                        const std::vector<std::string>& overlays,
                                        const TemplateData& data) {
  if (overlays.empty()) return LoadCatalogueTemplate(name, data);
  auto rendered = renderTemplate(name, data);
  if (!rendered) return rendered.error();
  auto root = yaml::Parse(*rendered);
  if (!root) return root.error();
  std::shared_ptr<yaml::Node> merged = *root;
  if (merged == nullptr) {
    merged = std::make_shared<yaml::Node>();
    merged->kind = yaml::NodeKind::Mapping;
  }
  std::size_t size = rendered->size();
  OverlayOwners owners;
  // Each overlay's own text: the merge shares its nodes with the result,
  // where later overlays may change them.
  struct Layer {
    const std::string& name;
    std::string text;
  };
  std::vector<Layer> layers;
  for (const std::string& overlay : overlays) {
    auto text = renderTemplate(overlay, data);
    if (!text) return text.error();
    auto tree = yaml::Parse(*text);
    if (!tree) return tree.error();
    size += text->size();
    if (*tree == nullptr) continue;
    if (Status s = MergeOverlay(*merged, **tree, overlay, owners); !s) return s.error();
    layers.push_back({overlay, std::move(*text)});
  }
  LoadedTemplate loaded;
  if (Status decoded = yaml::DecodeNode(*merged, size, reflect::RefOf(loaded.Config)); !decoded) {
    return decoded.error();
  }
  auto kept = ApplySpellings(*merged, size, loaded.Config);
  if (!kept) return kept.error();
  // The cloud settings land on what the whole merge holds (its Service, its
  // claims), each overlay's in turn so that two of them cannot both decide.
  CloudOwners cloudOwners;
  for (const Layer& layer : layers) {
    auto tree = yaml::Parse(layer.text);
    if (!tree) return tree.error();
    auto cloud =
        ApplyCloudSettings(**tree, layer.text.size(), layer.name, loaded.Config, cloudOwners);
    if (!cloud) return cloud.error();
    kept->insert(kept->end(), cloud->begin(), cloud->end());
  }
  loaded.NotRendered = UnknownKeys(*merged, *kept);
  if (!hasNetworkPolicy(name, data))
    letInTheApplicationPort(loaded.Config.NetworkPolicy, loaded.Config.Container.Port);
  return loaded;
}

Result<bool> IsOverlay(const std::string& name) {
  auto loaded = LoadCatalogueTemplate(
      name, NewTemplateData("app", "default", types::kDefaultRegistry, types::kDefaultDomain));
  if (!loaded) return loaded.error();
  return !hasWorkload(loaded->Config);
}

Result<types::ProjectConfig> LoadTemplate(const std::string& name, const TemplateData& data) {
  auto loaded = LoadCatalogueTemplate(name, data);
  if (!loaded) return loaded.error();
  return std::move(loaded->Config);
}

std::vector<std::pair<std::string, std::vector<std::string>>> Catalogue() {
  return {
      {"application",
       {"web-app", "api-service", "microservice", "worker", "database", "static-site"}},
      {"platform", {"platform-service", "logging-agent"}},
      {"processing", {"batch-job"}},
      {"infrastructure", {}},
      {"enterprise", {"sox-compliant", "zero-trust", "aws-optimized", "azure-optimized"}},
      {"cloud", {"eks-optimized", "aks-optimized", "gke-optimized", "networking"}},
  };
}

std::unordered_map<std::string, std::vector<std::string>> ListTemplates() {
  auto catalogue = Catalogue();
  return {std::make_move_iterator(catalogue.begin()), std::make_move_iterator(catalogue.end())};
}

std::string GetTemplateDescription(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kDescriptions = {{
      {"web-app", "Frontend web application with public route and health checks"},
      {"api-service", "Backend API service with internal access only"},
      {"microservice", "Internal microservice with monitoring and health checks"},
      {"worker", "Background worker/processor with no external access"},
      {"database", "Stateful database service with persistent storage"},
      {"static-site", "Static website with nginx sidecar proxy"},
      {"platform-service", "High-availability platform infrastructure service"},
      {"logging-agent", "Log collection agent deployed as DaemonSet"},
      {"batch-job", "Scheduled batch processing job with CronJob"},
      {"eks-optimized", "AWS EKS optimized deployment with ALB, EBS CSI, and cost optimization"},
      {"aks-optimized",
       "Azure AKS optimized deployment with Application Gateway and managed identity"},
      {"gke-optimized",
       "Google GKE optimized deployment with Cloud Load Balancer and Workload Identity"},
      {"networking", "Cloud-specific networking configurations and load balancers"},
  }};
  for (const auto& [key, text] : kDescriptions) {
    if (key == name) return std::string(text);
  }
  return "No description available";
}

}  // namespace quarvel::templates
