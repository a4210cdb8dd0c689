// The options given on the command line, put over the values of the road
// taken: what the user asked for wins over a template's or the defaults'.
#include "internal/initializer/impl.hpp"

namespace quarvel::initializer::detail {

namespace {

// The container port moves, and with it every port that pointed at it: the
// probes, the Service's target port and the network policy's ingress ports
// (left behind, they would let in a port nothing listens on). A port left at
// 0 already follows the container port when the manifests are rendered.
void setPort(types::ProjectConfig& config, std::int64_t port) {
  const std::int64_t old = config.Container.Port;
  config.Container.Port = port;
  for (auto* probe : {&config.Deployment.LivenessProbe, &config.Deployment.ReadinessProbe}) {
    if (*probe && (*probe)->Port == old) (*probe)->Port = port;
  }
  if (config.Service.TargetPort == old) config.Service.TargetPort = port;
  if (old != 0) types::MoveIngressPort(config.NetworkPolicy, old, port);
}

}  // namespace

ImageReference SplitImage(std::string_view reference) {
  if (reference.find('@') != std::string_view::npos) return {std::string(reference), "", true};
  // A colon before the last slash belongs to a registry's port.
  std::size_t slash = reference.rfind('/');
  std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == reference.size() ||
      (slash != std::string_view::npos && colon < slash)) {
    return {std::string(reference), "", false};
  }
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1)), true};
}

void ApplyGiven(types::ProjectConfig& config, const Options& options, const std::string& ns) {
  config.App.Namespace = ns;
  if (!options.image.empty()) {
    ImageReference image = SplitImage(options.image);
    config.Container.Image = image.image;
    if (image.versioned) config.Container.Tag = image.tag;
  }
  if (options.port) setPort(config, *options.port);
  if (options.replicas) {
    config.Deployment.Replicas = *options.replicas;
    // A template whose pods run in a StatefulSet (database) counts them there.
    if (config.StatefulSet.Enabled) config.StatefulSet.Replicas = *options.replicas;
  }
}

}  // namespace quarvel::initializer::detail
