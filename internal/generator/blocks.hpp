// The manifest blocks rendered from the project's lists and maps (extra
// labels, environment, secrets, strategy, tolerations): each is absent when
// its fields are empty, so projects that set none render as before.
#pragma once

#include "internal/errors/error.hpp"
#include "internal/render/template.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Adds the block functions to a manifest function table:
//   labels INDENT MAP [SKIP...]   "\n<indent>key: value" per entry but SKIP and "app"
//   labelBlock INDENT MAP          "\n<indent>labels:" and the entries, or nothing
//   env INDENT ENV SECRETS         the container's env: and envFrom: lists
//   volumeMounts INDENT SECRETS    read-only mounts of the secrets with a mount path
//   volumes INDENT SECRETS         the pod's secret volumes
//   strategy DEPLOYMENT            spec.strategy when it differs from the default
//   tolerations INDENT LIST        the pod's tolerations
// Texts are written in the form that reads back as the same text.
void AddBlockFuncs(render::FuncMap& funcs);

// Fails with "deployment.maxSurge: not allowed with strategy Recreate" (or
// maxUnavailable) for a combination the API server refuses.
Status CheckStrategy(const types::DeploymentConfig& deployment);

// The name of the volume that holds a secret: the secret's name with dots
// made dashes (volume names are DNS labels).
std::string SecretVolumeName(const std::string& secret);

}  // namespace quarvel::generator
