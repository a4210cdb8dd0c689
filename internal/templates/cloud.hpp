// The cloud overlays' settings that land on the application's own objects:
// the load balancer's annotations (on the Service, or on an Ingress of the
// cloud's class), the workload identity of the service account, and the
// storage class the claims ask for. What configures the cluster itself (the
// controllers, the StorageClass objects, networks, node pools) stays named as
// not rendered.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::templates {

// Which overlay set each project value so far, by its project key path.
using CloudOwners = std::map<std::string, std::string>;

// The class of the Ingress that the load balancer controller of the alb
// section serves.
inline constexpr const char* kAlbIngressClass = "alb";

// Reads the cloud settings of `overlay` (the rendered overlay called `name`,
// parsed from a text of `size` bytes) into `config`, which holds the
// application template with every overlay merged:
//   aws.loadBalancer, azure.loadBalancer.annotations -> service.annotations
//       (when the project has a Service; they act once its type is LoadBalancer)
//   alb -> ingress.className "alb" and ingress.annotations, on the project's
//       Ingress, or on one that takes the place of its Route (same host)
//   azure.workloadIdentity -> the project's service account, created, with
//       the client-id annotation, and the pod label the identity webhook reads
//   aws.storage.storageClass, azure.storage.storageClass,
//   ebsCsi.storageClass.name -> storageClass of the project's claims
// A value that an earlier overlay in `owners` set differently is refused as
// MergeOverlay refuses it. Returns the overlay's key paths that were read into
// the record, which count as kept; a setting with nothing to land on is not.
Result<std::vector<std::string>> ApplyCloudSettings(const yaml::Node& overlay, std::size_t size,
                                                    const std::string& name,
                                                    types::ProjectConfig& config,
                                                    CloudOwners& owners);

}  // namespace quarvel::templates
