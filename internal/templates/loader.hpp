// The catalogue of project templates: the built-in files that init turns
// into a starting project-ci.yaml, their names by category, their
// descriptions, and the loader that renders and decodes one of them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/reflect/reflect.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::templates {

// The values substituted into a catalogue file. Every field is text, also
// the yes/no settings, which hold "true" or "false".
struct TemplateData {
  std::string AppName;
  std::string Namespace;
  std::string Registry;
  std::string Domain;
  std::string Version;
  std::string Project;
  std::string CostCenter;
  std::string AWSRegion;
  std::string AWSAccountId;
  std::string KMSKeyId;
  std::string EnableRDS;
  std::string ClusterName;
  std::string UseSpotInstances;
  std::string AzureSubscriptionId;
  std::string ResourceGroup;
  std::string AzureLocation;
  std::string DiskEncryptionSetId;
  std::string WorkloadIdentityClientId;
  std::string EnablePostgreSQL;
  std::string LogAnalyticsWorkspaceId;
  std::string AppInsightsKey;
  std::string KeyVaultName;
  std::string UseSpotNodes;
  std::string Environment;
  std::string SSLCertificateArn;
  std::string SSLCertificateName;
  std::string NodeInstanceType;
  std::string NodeGroupName;
  std::string NodePoolName;
  std::string PublicSubnets;
  std::string ALBSecurityGroup;
  std::string BackupBucket;
  std::string GCPProjectId;
  std::string GCPRegion;
  std::string GCPZones;
  std::string UsePreemptibleNodes;
  std::string CorporateIPRange;
  static const reflect::Type& Reflect();
};

// Returns the data init fills in: the four given values and the fixed sample
// values of the other 33 fields.
TemplateData NewTemplateData(std::string app_name, std::string ns, std::string registry,
                             std::string domain);

// One file of the built-in catalogue tree: its path ("application/web-app.yaml")
// and its text.
struct TemplateFile {
  std::string_view path;
  std::string_view text;
};

// Returns the 19 catalogue files, embedded into the program at build time.
std::span<const TemplateFile> TemplateFiles();

// Finds the template called `name` in the category search order, renders it
// with `data` (each value escaped for the double-quoted scalar it stands in,
// so it reads back unchanged) and decodes the result into a zero-valued
// ProjectConfig. Fails with "template not found: <name>" (followed by
// " (did you mean <names>?)" when some are near), with
// "<value's name> "<value>" is not valid UTF-8", or with the template
// engine's or the YAML reader's error unchanged.
Result<types::ProjectConfig> LoadTemplate(const std::string& name, const TemplateData& data);

// A catalogue file read into the model: the record, with the catalogue's
// other spellings in their one place (see spellings.hpp), and the key paths
// of the file that the model does not hold, which no manifest renders.
struct LoadedTemplate {
  types::ProjectConfig Config;
  std::vector<std::string> NotRendered;
};

// LoadTemplate, with the keys left out.
Result<LoadedTemplate> LoadCatalogueTemplate(const std::string& name, const TemplateData& data);

// LoadCatalogueTemplate of the application template `name` with each of
// `overlays` laid over it in order (see MergeOverlay in overlay.hpp): the
// overlays' conflicts are refused. Without overlays, LoadCatalogueTemplate.
Result<LoadedTemplate> LoadWithOverlays(const std::string& name,
                                        const std::vector<std::string>& overlays,
                                        const TemplateData& data);

// Whether the template called `name` is an overlay: it enables no workload
// (Deployment, StatefulSet, DaemonSet or CronJob), so it only adds to an
// application template. Fails as LoadCatalogueTemplate does.
Result<bool> IsOverlay(const std::string& name);

// Returns a new table of template names by category; each list is in
// catalogue order, the map's walk order is unspecified.
std::unordered_map<std::string, std::vector<std::string>> ListTemplates();

// The categories in the order the loader searches them, each with its
// template names in catalogue order ("infrastructure" holds none).
std::vector<std::pair<std::string, std::vector<std::string>>> Catalogue();

// Every template name, category by category in the order of Catalogue.
std::vector<std::string> TemplateNames();

// Up to three template names close to `typed`, nearest first: an edit
// distance of at most 2 or a shared beginning, case aside. Empty when none is.
std::vector<std::string> NearestTemplates(std::string_view typed);

// Returns the one-line description of a template, or "No description available".
std::string GetTemplateDescription(std::string_view name);

}  // namespace quarvel::templates
