// How much the YAML layer costs: loading and writing a typical project file
// (microseconds, far below the start of a process), and loading a 10 MB file
// whose config map holds large data, against libyaml's parser alone on the
// same bytes (the decode should stay within a small factor of it).

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "internal/config/config.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

namespace {

using quarvel::types::ProjectConfig;

ProjectConfig typicalConfig() {
  ProjectConfig c = quarvel::types::NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "default";
  c.Container.Image = "registry.example.com/shop";
  c.Container.Env.push_back({"LOG_LEVEL", "debug", std::nullopt});
  c.Secrets.push_back({"db-credentials", "/etc/db", false});
  c.Secrets.push_back({"api-keys", "", true});
  return c;
}

// A project file of about 10 MB: `entries` config map entries whose contents
// together make up the size, as multi-line texts like configuration files.
std::string largeFile(int entries) {
  constexpr std::size_t kTarget = std::size_t{10} * 1024 * 1024;
  const std::size_t per_entry = kTarget / static_cast<std::size_t>(entries);
  ProjectConfig c = typicalConfig();
  c.ConfigMap.Enabled = true;
  for (int i = 0; i < entries; ++i) {
    std::string content;
    for (int line = 0; content.size() < per_entry; ++line) {
      content += "setting." + std::to_string(line) + " = value " + std::to_string(i) + "\n";
    }
    c.ConfigMap.Data["file-" + std::to_string(i) + ".properties"] = content;
  }
  return quarvel::yaml::WriteRecord(c);
}

// libyaml's parser alone: every event of the document, nothing built.
void parseEvents(const std::string& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  for (bool done = false; !done;) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) break;
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
}

void BM_WriteTypical(benchmark::State& state) {
  ProjectConfig c = typicalConfig();
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::yaml::WriteRecord(c));
}
BENCHMARK(BM_WriteTypical);

void BM_DecodeTypical(benchmark::State& state) {
  std::string text = quarvel::yaml::WriteRecord(typicalConfig());
  for (auto _ : state) {
    ProjectConfig c;
    if (!quarvel::yaml::DecodeInto(text, c)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_DecodeTypical);

void BM_LoadTypicalFile(benchmark::State& state) {
  std::string path = "/tmp/quarvel-bench-" + std::to_string(::getpid()) + ".yaml";
  std::ofstream(path) << quarvel::yaml::WriteRecord(typicalConfig());
  for (auto _ : state) {
    auto loaded = quarvel::config::Load(path);
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadTypicalFile);

// Argument: the number of config map entries the 10 MB are spread over.
void BM_LibyamlEventsLarge(benchmark::State& state) {
  std::string text = largeFile(static_cast<int>(state.range(0)));
  for (auto _ : state) parseEvents(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibyamlEventsLarge)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DecodeLarge(benchmark::State& state) {
  std::string text = largeFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ProjectConfig c;
    if (!quarvel::yaml::DecodeInto(text, c)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeLarge)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteLarge(benchmark::State& state) {
  ProjectConfig c;
  if (!quarvel::yaml::DecodeInto(largeFile(static_cast<int>(state.range(0))), c)) {
    state.SkipWithError("decode failed");
  }
  for (auto _ : state) benchmark::DoNotOptimize(quarvel::yaml::WriteRecord(c));
}
BENCHMARK(BM_WriteLarge)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
