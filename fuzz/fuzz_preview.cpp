// The preview road: the bytes of a project file to the manifest text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/generator/manifests.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  quarvel::types::ProjectConfig config;
  if (!quarvel::yaml::DecodeInto(text, config)) return 0;
  (void)quarvel::generator::GenerateManifests(config);
  return 0;
}
