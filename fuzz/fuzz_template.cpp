// The template engine: any text parsed with the manifest functions and run
// against a project record and the catalogue's data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "internal/generator/manifests.hpp"
#include "internal/render/template.hpp"
#include "internal/templates/loader.hpp"
#include "pkg/types/config.hpp"

namespace {

// A fixed record: a name and namespace, and two ConfigMap entries, one a text of several lines and
// one an empty value, so that templates reaching those fields have data to walk.
quarvel::types::ProjectConfig sampleConfig() {
  quarvel::types::ProjectConfig c = quarvel::types::NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "team-a";
  c.ConfigMap.Data = {{"a.txt", "line\nnext\n"}, {"B", ""}};
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the record and the data are built once per process and reused for every input.
  static const quarvel::types::ProjectConfig config = sampleConfig();
  static const quarvel::templates::TemplateData values =
      quarvel::templates::NewTemplateData("shop", "team-a", "reg.example", "apps.example");
  std::string text(reinterpret_cast<const char*>(data), size);
  // Text that does not parse with the manifest functions is dropped; only templates that parse are
  // run.
  auto parsed = quarvel::render::Template::Parse("fuzz", text, quarvel::generator::ManifestFuncs());
  if (!parsed) return 0;
  std::string out;
  (void)parsed->ExecuteRecord(config, out);
  // Cleared so the second run, against the catalogue's data, starts from empty output.
  out.clear();
  (void)parsed->ExecuteRecord(values, out);
  return 0;
}
