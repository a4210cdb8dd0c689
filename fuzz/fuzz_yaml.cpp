// The YAML reader: the node tree, the generic decode and the typed decode
// into a project record. A record that decodes is written, and the written
// file must read back to a record that is written the same way (what the
// writer leaves out, an empty optional section, is lost by design).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quarvel::yaml::DecodeGeneric(text);
  quarvel::types::ProjectConfig config;
  if (!quarvel::yaml::DecodeInto(text, config)) return 0;
  std::string written = quarvel::yaml::WriteRecord(config);
  quarvel::types::ProjectConfig again;
  if (!quarvel::yaml::DecodeInto(written, again)) std::abort();
  if (quarvel::yaml::WriteRecord(again) != written) std::abort();
  return 0;
}
