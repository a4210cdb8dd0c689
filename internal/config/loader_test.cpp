/*
 * Checks that Load gives back what the record writer wrote, that keys a file leaves out stay at
 * zero values rather than defaults, and that error texts come back unchanged. It also checks that
 * a file changed after the settings store's start-up read is read again. Each test runs in a fresh
 * temporary directory.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "internal/config/config.hpp"
#include "internal/config/testdir.hpp"
#include "internal/settings/settings.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::config {
namespace {

using LoadTest = TempDirTest;

TEST_F(LoadTest, ReadsWhatTheWriterWrote) {
  types::ProjectConfig c = types::NewProjectConfig();
  types::ApplyTemplate(c, "web-app", "true", "8080");
  // Keys whose text order differs from their number order, and a value with a leading space, must
  // survive the write and the read unchanged.
  c.App.Labels = {{"a10", "x"}, {"a2", " lead"}};
  // A value with embedded and trailing newlines must come back byte for byte.
  c.Container.Env.push_back({"MULTI", "one\ntwo\n\n", std::nullopt});
  put("project-ci.yaml", yaml::WriteRecord(c));
  auto loaded = Load("project-ci.yaml");
  ASSERT_TRUE(loaded) << loaded.error().what();
  EXPECT_EQ(*loaded, c);
}

TEST_F(LoadTest, StartsFromZeroValuesNotDefaults) {
  put("empty.yaml", "");
  auto empty = Load("empty.yaml");
  ASSERT_TRUE(empty) << empty.error().what();
  // An empty file decodes to nothing, so the result equals a value-initialised config.
  EXPECT_EQ(*empty, types::ProjectConfig{});

  // The expected record below ignores the unknown extra key, reads yes as true and Off as false,
  // and leaves the ~ host empty.
  put("partial.yaml",
      "app:\n  name: shop\n  extra:\n    deep: [1, 2]\ncronjob:\n  schedule: '* * * * *'\n"
      "deployment:\n  enabled: true\nservice:\n  enabled: yes\nroute:\n  enabled: Off\n"
      "  host: ~\n");
  auto partial = Load("partial.yaml");
  ASSERT_TRUE(partial) << partial.error().what();
  types::ProjectConfig expected;
  expected.App.Name = "shop";
  expected.Deployment.Enabled = true;
  expected.Service.Enabled = true;
  expected.CronJob.Schedule = "* * * * *";
  EXPECT_EQ(*partial, expected);
  // Probes the file does not mention stay unset rather than being filled in.
  EXPECT_FALSE(partial->Deployment.LivenessProbe.has_value());
  EXPECT_FALSE(partial->Deployment.ReadinessProbe.has_value());
}

TEST_F(LoadTest, ErrorsPassUnchanged) {
  struct Case {
    const char* content;
    const char* error;
  } cases[] = {
      {"container:\n  port: \"8080\"\n",
       "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `8080` into int64"},
      {"app:\n  name: a\n  name: b\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"name\" already defined at line 2"},
      {"app: [\n", nullptr},  // a syntax error: only its prefix is ours to check
  };
  for (const auto& c : cases) {
    put("bad.yaml", c.content);
    auto r = Load("bad.yaml");
    ASSERT_FALSE(r) << c.content;
    if (c.error != nullptr) {
      EXPECT_EQ(r.error().what(), c.error);
    } else {
      // rfind from position 0 matches only at the start, so this checks the message prefix.
      EXPECT_EQ(r.error().what().rfind("yaml: line ", 0), 0u) << r.error().what();
    }
  }
  auto missing = Load("project-ci.yaml");
  ASSERT_FALSE(missing);
  // A file that does not exist fails with the open error text.
  EXPECT_EQ(missing.error().what(), "open project-ci.yaml: no such file or directory");
}

// The start-up read (the settings store) keeps its parse for Load; a file
// changed in between must be read again, however it was changed.
TEST_F(LoadTest, ReadsAFileChangedSinceTheStartUpReadAgain) {
  const std::string path = "project-ci.yaml";
  auto setModified = [](const std::string& p, timespec t) {
    // UTIME_OMIT leaves the access time alone, so only the modification time is set.
    timespec times[2] = {{0, UTIME_OMIT}, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  auto modified = [](const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim;
  };
  struct Case {
    const char* how;
    std::function<void()> change;
    const char* name;  // app.name that Load must see
  } cases[] = {
      {"unchanged", [] {}, "old"},
      {"rewritten in place, same size, later time",
       [&] {
         timespec before = modified(path);
         put(path, "app:\n  name: new\n");
         // The new text has the same length, so only the modification time, pushed a second later,
         // shows the change.
         setModified(path, {before.tv_sec + 1, before.tv_nsec});
       },
       "new"},
      {"grown", [&] { put(path, "app:\n  name: newer\n"); }, "newer"},
      {"replaced by rename, same size and time",
       [&] {
         timespec before = modified(path);
         put("next.yaml", "app:\n  name: nxt\n");
         // Size and modification time match the old file, so neither can reveal the swap.
         setModified("next.yaml", before);
         ASSERT_EQ(std::rename("next.yaml", path.c_str()), 0);
       },
       "nxt"},
  };
  for (const Case& c : cases) {
    put(path, "app:\n  name: old\n");
    // Each case gets a fresh store, whose read keeps the parse that Load may take.
    settings::Store store;
    ASSERT_TRUE(store.ReadConfigFile(path));
    c.change();
    auto loaded = Load(path);
    ASSERT_TRUE(loaded) << c.how << ": " << loaded.error().what();
    EXPECT_EQ(loaded->App.Name, c.name) << c.how;
  }
}

}  // namespace
}  // namespace quarvel::config
