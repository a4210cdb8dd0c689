// Validation cost in process. First the example project, validated and
// previewed (decode and render, what `preview` does besides printing):
// validate should stay within 1.2x of preview. Then against the number of
// config-map keys, 1 000 to 100 000, all valid and then all invalid (each
// refused twice over, by its format and by the generator's guard, and
// reported once): the fitted complexity should read O(N), ns_per_key
// growing no faster than the decode's own per-key cost (yaml_load_bench).

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "internal/generator/manifests.hpp"
#include "internal/validate/validate.hpp"
#include "internal/yaml/yaml.hpp"

namespace {

// The example project (examples/shop): the defaults with a name, a
// namespace and an image, as init writes them.
std::string example() {
  quarvel::types::ProjectConfig config = quarvel::types::NewProjectConfig();
  config.App.Name = "shop";
  config.App.Namespace = "default";
  config.Container.Image = "shop-image";
  return quarvel::yaml::WriteRecord(config);
}

void BM_PreviewExample(benchmark::State& state) {
  const std::string text = example();
  for (auto _ : state) {
    quarvel::types::ProjectConfig config;
    auto loaded = quarvel::yaml::DecodeInto(text, config);
    auto manifests = quarvel::generator::GenerateManifests(config);
    benchmark::DoNotOptimize(loaded);
    benchmark::DoNotOptimize(manifests);
  }
}
BENCHMARK(BM_PreviewExample);

void BM_ValidateExample(benchmark::State& state) {
  const std::string text = example();
  for (auto _ : state) {
    auto findings = quarvel::validate::ValidateText(text, "project-ci.yaml");
    benchmark::DoNotOptimize(findings);
  }
}
BENCHMARK(BM_ValidateExample);

std::string projectWithKeys(std::size_t keys, bool valid) {
  std::string text =
      "app:\n  name: shop\n  namespace: shop\n"
      "container:\n  image: registry.example.com/shop\n  tag: \"1.0\"\n  port: 8080\n"
      "deployment:\n  enabled: false\n"
      "configmap:\n  enabled: true\n  data:\n";
  text.reserve(text.size() + keys * 40);
  for (std::size_t i = 0; i < keys; ++i) {
    text += valid ? fmt::format("    key-{}.properties: value {}\n", i, i)
                  : fmt::format("    \"key: {}\": value {}\n", i, i);
  }
  return text;
}

void run(benchmark::State& state, bool valid) {
  const auto keys = static_cast<std::size_t>(state.range(0));
  const std::string text = projectWithKeys(keys, valid);
  std::size_t findings = 0;
  for (auto _ : state) {
    auto result = quarvel::validate::ValidateText(text, "project-ci.yaml");
    findings = result.size();
    benchmark::DoNotOptimize(result);
  }
  if (findings != (valid ? 0 : keys)) state.SkipWithError("unexpected number of findings");
  state.SetComplexityN(state.range(0));
  state.counters["ns_per_key"] = benchmark::Counter(
      static_cast<double>(keys) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ValidateConfigMapKeys(benchmark::State& state) { run(state, true); }
void BM_ValidateBadConfigMapKeys(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_ValidateConfigMapKeys)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ValidateBadConfigMapKeys)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
