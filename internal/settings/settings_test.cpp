/*
 * Tests the settings Store against files written into a fresh temporary directory for each test.
 * The fixture clears CONFIG.FILE before and after every test, because AutomaticEnv reads that
 * variable for the key config.file, and a value left by an earlier test would change what
 * GetString returns. Each test builds its own Store, so bindings and file values never carry over.
 */
#include "internal/settings/settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::settings {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<testutil::TempDir>("quarvel-settings");
    dir_ = temp_->Path();
    unsetenv("CONFIG.FILE");
  }
  void TearDown() override {
    temp_.reset();
    unsetenv("CONFIG.FILE");
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of the statement, so the file is fully written before
    // its path is returned.
    std::ofstream(path) << text;
    return path;
  }
  std::unique_ptr<testutil::TempDir> temp_;
  std::filesystem::path dir_;
};

// Climbs the precedence one level at a time: default, then file over default, an empty variable
// ignored, a set variable over the file, and a given option over all, even when empty.
TEST_F(SettingsTest, PrecedenceIsOptionThenEnvironmentThenFileThenDefault) {
  Store store;
  bool given = false;
  std::string value = "project-ci.yaml";
  store.BindOption(
      "config.file", [&] { return given; }, [&] { return value; });
  EXPECT_EQ(store.GetString("config.file"), "project-ci.yaml");

  ASSERT_TRUE(store.ReadConfigFile(Write("c.yaml", "config:\n  file: from-file.yaml\n")));
  EXPECT_EQ(store.GetString("config.file"), "from-file.yaml");

  store.AutomaticEnv();
  setenv("CONFIG.FILE", "", 1);  // set but empty: ignored
  EXPECT_EQ(store.GetString("config.file"), "from-file.yaml");
  setenv("CONFIG.FILE", "from-env.yaml", 1);
  EXPECT_EQ(store.GetString("config.file"), "from-env.yaml");

  given = true;
  value = "";  // given on the command line, even empty, wins
  EXPECT_EQ(store.GetString("config.file"), "");
  EXPECT_EQ(store.GetString("no.such.key"), "");
}

// The file points the key at another path, yet the bound default still answers; the file's other
// keys are read, and the environment still overrides.
TEST_F(SettingsTest, AKeyNotFromFileIgnoresTheFile) {
  Store store;
  store.BindOption(
      "config.file", [] { return false; }, [] { return std::string("project-ci.yaml"); });
  store.NotFromFile("config.file");
  ASSERT_TRUE(store.ReadConfigFile(Write("c.yaml", "config:\n  file: /etc/shadow\nx: 1\n")));
  EXPECT_EQ(store.GetString("config.file"), "project-ci.yaml");
  EXPECT_EQ(store.GetString("x"), "1");
  store.AutomaticEnv();
  setenv("CONFIG.FILE", "from-env.yaml", 1);
  EXPECT_EQ(store.GetString("config.file"), "from-env.yaml");
  unsetenv("CONFIG.FILE");
}

// A named missing file is a plain failure that carries the open error, not NotFound, so callers
// cannot take it for an empty search.
TEST_F(SettingsTest, ReadErrorsNameTheFile) {
  Store store;
  Status missing = store.ReadConfigFile("project-ci.yaml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().what(), "open project-ci.yaml: no such file or directory");
  EXPECT_FALSE(Store::IsNotFound(missing.error()));
}

// Only the .yml file exists, so the search must fall back to it after .yaml.
TEST_F(SettingsTest, SearchFindsYamlOrReportsNotFound) {
  Store store;
  Status none = store.SearchAndRead(dir_.string(), "project-ci");
  ASSERT_FALSE(none);
  EXPECT_TRUE(Store::IsNotFound(none.error()));
  Write("project-ci.yml", "log:\n  level: debug\n");
  ASSERT_TRUE(store.SearchAndRead(dir_.string(), "project-ci"));
  EXPECT_EQ(store.GetString("log.level"), "debug");
}

// The merge key copies base's Level into log, keys fold to lower case, 0x1F gives 31, 1.50 gives
// 1.5, True gives true, and null records nothing. Both 5000-character texts exceed 4096, so only
// bound config.file keeps its text.
TEST_F(SettingsTest, FileValuesAreTypedAndLongTextsKeptForBoundKeysOnly) {
  Store store;
  store.BindOption(
      "config.file", [] { return false; }, [] { return std::string("project-ci.yaml"); });
  const std::string long_x(5000, 'x');
  const std::string long_y(5000, 'y');
  ASSERT_TRUE(store.ReadConfigFile(Write("c.yaml",
                                         "base: &b {Level: debug}\nlog:\n  <<: *b\n"
                                         "n: 0x1F\nf: 1.50\nb: True\nnothing: ~\n"
                                         "config:\n  file: " +
                                             long_x + "\nother:\n  text: " + long_y + "\n")));
  EXPECT_EQ(store.GetString("log.level"), "debug");  // merged, key case folded
  EXPECT_EQ(store.GetString("base.level"), "debug");
  EXPECT_EQ(store.GetString("n"), "31");
  EXPECT_EQ(store.GetString("f"), "1.5");
  EXPECT_EQ(store.GetString("b"), "true");
  EXPECT_EQ(store.GetString("nothing"), "");
  EXPECT_EQ(store.GetString("config.file"), long_x);
  EXPECT_EQ(store.GetString("other.text"), "");
}

}  // namespace
}  // namespace quarvel::settings
