// Rendering cost of the manifests: the default project (microseconds), and a
// config map whose data holds 1, 10 and 100 MB of text. Time should grow in
// step with the data (compare the bytes_per_second column across sizes) and
// the peak resident memory should stay a small multiple of the data
// (peak_over_input). Sizes run in ascending order, so the process-wide peak
// read after each size belongs to that size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "internal/generator/manifests.hpp"
#include "pkg/types/config.hpp"

namespace {

using quarvel::types::ProjectConfig;

ProjectConfig shop() {
  ProjectConfig c = quarvel::types::NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "default";
  c.Container.Image = "registry.example.com/shop";
  return c;
}

double peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;  // ru_maxrss is in KiB on Linux
}

// 16 entries of configuration-file-like lines, `total` bytes in all.
ProjectConfig withData(std::size_t total) {
  ProjectConfig c = shop();
  c.Deployment.Enabled = false;
  c.Service.Enabled = false;
  c.ConfigMap.Enabled = true;
  const std::string line = "key.with.some.depth = a value of ordinary length # and a note\n";
  const std::size_t entries = 16;
  for (std::size_t i = 0; i < entries; ++i) {
    std::string value;
    value.reserve(total / entries + line.size());
    while (value.size() + line.size() <= total / entries) value += line;
    c.ConfigMap.Data["file-" + std::to_string(i) + ".properties"] = std::move(value);
  }
  return c;
}

void BM_PreviewDefaults(benchmark::State& state) {
  const ProjectConfig c = shop();
  for (auto _ : state) {
    auto r = quarvel::generator::GenerateManifests(c);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PreviewDefaults);

void BM_ConfigMapData(benchmark::State& state) {
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  const ProjectConfig c = withData(total);
  const double before = peakResidentBytes();
  std::size_t out = 0;
  for (auto _ : state) {
    auto r = quarvel::generator::GenerateManifests(c);
    if (!r) state.SkipWithError(r.error().what().c_str());
    out = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["input_MB"] = static_cast<double>(total) / (1 << 20);
  state.counters["output_MB"] = static_cast<double>(out) / (1 << 20);
  state.counters["peak_over_input"] = peakResidentBytes() / static_cast<double>(total);
  state.counters["peak_before_MB"] = before / (1 << 20);
}
BENCHMARK(BM_ConfigMapData)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
