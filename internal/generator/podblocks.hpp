// The manifest blocks of the pod and container details and of the kinds
// beyond the Deployment: each renders nothing when its fields are empty, so
// projects that set none render as before.
#pragma once

#include <string>

#include "internal/render/template.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Adds to a manifest function table:
//   quote TEXT                     the text in the form that reads back as the same text
//   count TEXT                     a count as a number, a percentage as a text ("50%")
//   yamlBlock INDENT KEY VALUE     "\n<indent>KEY:" and VALUE written as YAML below it
//                                  (a scalar after "KEY: "), or nothing when VALUE is empty
//   annotations INDENT MAP...      "\n<indent>annotations:" and the maps' entries (a later
//                                  map wins), or nothing
//   resources INDENT RESOURCES     the container's requests and limits that are set
//   serviceAccount INDENT SA APP   the pod's serviceAccountName and token mount
//   volumeClaimTemplates INDENT CLAIM   a StatefulSet's claim template
//   ingressRules INDENT INGRESS APP     the Ingress's rules to the service's http port
//   metrics INDENT AUTOSCALING     the autoscaler's CPU and memory targets
//   claims APP STORAGE             one PersistentVolumeClaim document per storage claim
// The secret blocks of blocks.hpp (volumeMounts, volumes) take further
// lists: the container's mounts, the storage claims and a claim template.
void AddPodBlockFuncs(render::FuncMap& funcs);

// The volume mounts and volumes beyond the secrets' (see AddPodBlockFuncs).
std::string ExtraMounts(const std::string& pad, const std::vector<render::Value>& args,
                        std::size_t first);
std::string ExtraVolumes(const std::string& pad, const std::vector<render::Value>& args,
                         std::size_t first);

// The name of a claim and of its volume ("data" when unnamed), and where it
// is mounted ("/data" when unset).
std::string ClaimName(const types::ClaimConfig& claim);
std::string ClaimMountPath(const types::ClaimConfig& claim);

// The service account the pods run as: its name, the application's when
// created without one, or "" for the namespace's default.
std::string ServiceAccountName(const types::ServiceAccountConfig& account, const std::string& app);

// The name of a StatefulSet's headless Service.
std::string HeadlessServiceName(const types::ProjectConfig& config);

}  // namespace quarvel::generator
