/*
 * Tests the backup and the analysis of the project file through relative file names inside the
 * fixture's folder. The backup tests call CreateBackup several times in a row, and each step
 * depends on the files the steps before it left behind. They check the returned lines, which
 * numbered copies exist, and the bytes and modes of those copies. The analysis tests check the
 * fixed order of the reported departures and that values of another kind are skipped. They also
 * check that reader errors come back word for word and name a value by the same tag as Load.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "internal/config/config.hpp"
#include "internal/config/testdir.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::config {
namespace {

using BackupTest = TempDirTest;
using AnalyzeTest = TempDirTest;

// Only the permission bits (07777) are kept, so the file-type bits of st_mode do not spoil
// comparisons with 0644 or 0600. stat follows links. A failed stat is recorded as a test failure,
// and the zeroed mode is returned.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(BackupTest, CopiesBytesAndReplacesTheOldBackup) {
  put("project-ci.yaml", "app:\n  name: first\n");
  auto said = CreateBackup("project-ci.yaml");
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "📄 Backup created: project-ci.yaml.backup\n");
  EXPECT_EQ(modeOf("project-ci.yaml.backup"), 0644u);

  put("project-ci.yaml", "app:\n  name: second\n");
  // The source becomes owner-only between the two backups. The new backup must follow it to 0600,
  // while the older backup, moved aside, keeps the 0644 it was written with.
  ASSERT_EQ(::chmod("project-ci.yaml", 0600), 0);
  said = CreateBackup("project-ci.yaml");
  ASSERT_TRUE(said);
  // The older backup holds other bytes: it is kept under the first free number.
  EXPECT_EQ(*said,
            "📄 Backup created: project-ci.yaml.backup\n"
            "📄 Older backup kept: project-ci.yaml.backup.1\n");
  EXPECT_EQ(get("project-ci.yaml.backup"), "app:\n  name: second\n");
  EXPECT_EQ(get("project-ci.yaml.backup.1"), "app:\n  name: first\n");
  EXPECT_EQ(get("project-ci.yaml"), "app:\n  name: second\n");
  // A backup is readable by exactly those who may read its source: an
  // owner-only file never gets a backup others may read.
  EXPECT_EQ(modeOf("project-ci.yaml.backup"), 0600u);
  // The older backup reaches .1 as a hard link, or through copyAside with its own mode, so either
  // way it still has 0644.
  EXPECT_EQ(modeOf("project-ci.yaml.backup.1"), 0644u);

  // The same bytes again keep nothing; new bytes take the next free number.
  said = CreateBackup("project-ci.yaml");
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "📄 Backup created: project-ci.yaml.backup\n");
  put("project-ci.yaml", "app:\n  name: third\n");
  // The only numbered copy is .1, so the next name is the highest number plus one: .2.
  said = CreateBackup("project-ci.yaml");
  ASSERT_TRUE(said);
  EXPECT_EQ(*said,
            "📄 Backup created: project-ci.yaml.backup\n"
            "📄 Older backup kept: project-ci.yaml.backup.2\n");
  EXPECT_EQ(get("project-ci.yaml.backup.1"), "app:\n  name: first\n");
  EXPECT_EQ(get("project-ci.yaml.backup.2"), "app:\n  name: second\n");
  EXPECT_EQ(get("project-ci.yaml.backup"), "app:\n  name: third\n");
}

// Trace of the first loop. Turn 1 keeps "a" as .1, and turn 2 keeps "b" as .2. From turn 3 on, the
// outgoing backup's bytes are always found in .1 or .2, so nothing more is kept.
TEST_F(BackupTest, NumberedCopiesAreDistinctAndOnlyTheNewestTenStay) {
  // Two files in turn: each text is kept once, not once per turn.
  for (int turn = 0; turn < 6; ++turn) {
    put("project-ci.yaml", turn % 2 == 0 ? "a: 1\n" : "b: 2\n");
    ASSERT_TRUE(CreateBackup("project-ci.yaml"));
  }
  EXPECT_EQ(get("project-ci.yaml.backup"), "b: 2\n");
  EXPECT_EQ(get("project-ci.yaml.backup.1"), "a: 1\n");
  EXPECT_EQ(get("project-ci.yaml.backup.2"), "b: 2\n");
  EXPECT_FALSE(std::filesystem::exists("project-ci.yaml.backup.3"));

  // Many different texts: the numbers go on, the oldest copies go. The
  // first text finds "b" already kept, so the copies run from .3 to .13.
  for (int n = 0; n < 12; ++n) {
    // The first text finds "b" in .2, so nothing is kept. Each later text keeps the previous one
    // under the highest number plus one, giving .3 through .13, which is 11 copies in all.
    // dropOldestCopies deletes from the lowest number after each call, so freed numbers are never
    // reused.
    put("project-ci.yaml", "n: " + std::to_string(n) + "\n");
    ASSERT_TRUE(CreateBackup("project-ci.yaml"));
  }
  for (int n = 1; n <= 3; ++n) {
    EXPECT_FALSE(std::filesystem::exists("project-ci.yaml.backup." + std::to_string(n))) << n;
  }
  for (int n = 4; n <= 13; ++n) {
    EXPECT_TRUE(std::filesystem::exists("project-ci.yaml.backup." + std::to_string(n))) << n;
  }
  EXPECT_FALSE(std::filesystem::exists("project-ci.yaml.backup.14"));
  // .13 holds the text that was replaced last, "n: 10", and the backup holds the newest one.
  EXPECT_EQ(get("project-ci.yaml.backup.13"), "n: 10\n");
  EXPECT_EQ(get("project-ci.yaml.backup"), "n: 11\n");
}

// The link is not a regular file, so keepOlderBackup keeps nothing and no "kept" line is added.
// The write then replaces the link itself, which leaves the file it pointed to unchanged.
TEST_F(BackupTest, ALinkAtTheBackupNameIsReplacedNotWrittenThrough) {
  put("other-users-file", "precious\n");
  std::filesystem::create_symlink("other-users-file", "project-ci.yaml.backup");
  put("project-ci.yaml", "app:\n  name: shop\n");
  auto said = CreateBackup("project-ci.yaml");
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "📄 Backup created: project-ci.yaml.backup\n");
  EXPECT_FALSE(std::filesystem::is_symlink("project-ci.yaml.backup"));
  EXPECT_EQ(get("project-ci.yaml.backup"), "app:\n  name: shop\n");
  EXPECT_EQ(modeOf("project-ci.yaml.backup"), 0644u);
  EXPECT_EQ(get("other-users-file"), "precious\n");
}

// A missing source gives an empty string: no lines to print, and no file is created.
TEST_F(BackupTest, MissingFileIsNoErrorAndNoBackup) {
  auto said = CreateBackup("project-ci.yaml");
  ASSERT_TRUE(said);
  EXPECT_EQ(*said, "");
  EXPECT_FALSE(std::filesystem::exists("project-ci.yaml.backup"));
}

// A directory as the source fails at the read. That error gets two wrappers: the read context,
// then the backup context.
TEST_F(BackupTest, FailuresAreWrappedAndLeaveFilesIntact) {
  std::filesystem::create_directory("conf");
  auto dir = CreateBackup("conf");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().what(),
            "failed to create backup: failed to read config file: read conf: is a directory");
  EXPECT_FALSE(std::filesystem::exists("conf.backup"));

  // The backup target is a folder: the write fails and nothing is touched.
  put("project-ci.yaml", "app:\n  name: shop\n");
  // A folder at the backup name is not a regular file, so nothing is kept aside. The failure comes
  // from the atomic write's open.
  std::filesystem::create_directory("project-ci.yaml.backup");
  put("project-ci.yaml.backup/inside", "old");
  auto st = CreateBackup("project-ci.yaml");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(),
            "failed to create backup: open project-ci.yaml.backup: is a directory");
  EXPECT_EQ(get("project-ci.yaml.backup/inside"), "old");
  EXPECT_EQ(get("project-ci.yaml"), "app:\n  name: shop\n");
  // Only conf, project-ci.yaml and the backup folder remain at the top level. The file inside the
  // backup folder is not counted by a non-recursive iterator.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                          std::filesystem::directory_iterator()),
            3);  // no temporary file left behind
}

// The memory limit equals the default "512Mi", so it is not reported. The other lines follow the
// order the code checks: env, cpu, memory, configmap, monitoring, secrets.
TEST_F(AnalyzeTest, ReportsDeparturesInOrder) {
  put("project-ci.yaml", R"(container:
  env:
    - name: A
      value: "1"
    - name: B
  resources:
    limits:
      cpu: 1000m
      memory: 512Mi
configmap:
  enabled: true
monitoring:
  enabled: true
secrets:
  - name: db
)");
  auto r = AnalyzeCustomizations("project-ci.yaml");
  ASSERT_TRUE(r) << r.error().what();
  EXPECT_EQ(*r, (std::vector<std::string>{"2 environment variables", "custom CPU limits",
                                          "ConfigMap enabled", "monitoring enabled",
                                          "1 secret references"}));
}

// A project file above the general 16 MiB read limit (a large config map)
// renders and deploys: its analysis and its backup must take it too.
TEST_F(AnalyzeTest, ALargeProjectFileIsAnalysedAndBackedUp) {
  // 17 MiB goes past the general 16 MiB limit. Both the analysis and the backup read with
  // yamlfile::kMaxFileSize instead.
  std::string big = "configmap:\n  enabled: true\n  data:\n    blob: \"";
  big.append(std::size_t{17} * 1024 * 1024, 'x');
  big += "\"\n";
  put("project-ci.yaml", big);
  auto r = AnalyzeCustomizations("project-ci.yaml");
  ASSERT_TRUE(r) << r.error().what();
  EXPECT_EQ(*r, std::vector<std::string>{"ConfigMap enabled"});
  auto said = CreateBackup("project-ci.yaml");
  ASSERT_TRUE(said) << said.error().what();
  EXPECT_EQ(get("project-ci.yaml.backup").size(), big.size());
}

// An empty text parses to no root, and "~" decodes to null. Both are treated as an empty map. In
// the last case, container is a list, so nothing below it is looked at. "configmap: true" is a
// bool rather than a map, so it is skipped too.
TEST_F(AnalyzeTest, DefaultsAndOtherKindsGiveNothing) {
  types::ProjectConfig c = types::NewProjectConfig();
  types::ApplyTemplate(c, "web-app", "shop", "default");
  struct Case {
    std::string content;
    std::vector<std::string> found;
  } cases[] = {
      {yaml::WriteRecord(c), {}},
      {"", {}},
      {"~\n", {}},
      // Values of another kind are skipped: numbers, quoted flags, YAML 1.1 words.
      {"container:\n  env: {}\n  resources:\n    limits:\n      cpu: 1\n      memory: 1Gi\n"
       "configmap:\n  enabled: \"true\"\nmonitoring:\n  enabled: yes\nsecrets: []\n",
       {"custom memory limits"}},
      {"container: [a]\nconfigmap: true\nmonitoring:\n  enabled: True\nsecrets: x\n",
       {"monitoring enabled"}},
  };
  for (const auto& k : cases) {
    put("project-ci.yaml", k.content);
    auto r = AnalyzeCustomizations("project-ci.yaml");
    ASSERT_TRUE(r) << k.content << r.error().what();
    EXPECT_EQ(*r, k.found) << k.content;
  }
  auto none = AnalyzeCustomizations("missing.yaml");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The first two errors come from decodeTopLevel's mismatch report for a top level that is not a
// map. The duplicate key error comes from the reader.
TEST_F(AnalyzeTest, ReaderErrorsPassUnchanged) {
  struct Case {
    const char* content;
    const char* error;
  } cases[] = {
      {"- a\n- b\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map[string]interface {}"},
      {"just some words here\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `just so...` into "
       "map[string]interface {}"},
      // The cut never splits a character.
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `\u00e9\u00e9\u00e9...` into "
       "map[string]interface {}"},
      {"a: 1\na: 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"a\" already defined at line 1"},
  };
  for (const auto& c : cases) {
    put("project-ci.yaml", c.content);
    auto r = AnalyzeCustomizations("project-ci.yaml");
    ASSERT_FALSE(r) << c.content;
    EXPECT_EQ(r.error().what(), c.error);
  }
  // An unclosed flow sequence is a syntax error. Only its "yaml: line " prefix is checked.
  put("project-ci.yaml", "a: [\n");
  auto syntax = AnalyzeCustomizations("project-ci.yaml");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().what().rfind("yaml: line ", 0), 0u) << syntax.error().what();

  std::filesystem::create_directory("d");
  // Unlike CreateBackup, the analysis returns the read error with no wrapper.
  auto dir = AnalyzeCustomizations("d");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().what(), "read d: is a directory");
}

// init's analysis and the loader behind preview name a value by the same
// tag: one rule reads "0b101" as an integer and a date as a time for both.
TEST_F(AnalyzeTest, NamesValuesAsTheLoaderDoes) {
  // The tag and value of a one-line report; the target types differ.
  auto named = [](const std::string& report) {
    // The text from "cannot unmarshal " up to " into " holds the tag and the value, so the
    // different target types of the two reports drop out. A report without that phrase is compared
    // whole.
    const std::size_t from = report.find("cannot unmarshal ");
    return from == std::string::npos ? report : report.substr(from, report.find(" into ") - from);
  };
  for (const char* content :
       {"0b101\n", "017\n", "1_000\n", "2001-12-14\n", "yes\n", "'0b101'\n"}) {
    put("project-ci.yaml", content);
    auto analysed = AnalyzeCustomizations("project-ci.yaml");
    auto loaded = Load("project-ci.yaml");
    ASSERT_FALSE(analysed) << content;
    ASSERT_FALSE(loaded) << content;
    EXPECT_EQ(named(analysed.error().what()), named(loaded.error().what())) << content;
  }
  // "0b101" is tagged as an integer, not as a string.
  put("project-ci.yaml", "0b101\n");
  EXPECT_EQ(AnalyzeCustomizations("project-ci.yaml").error().what(),
            "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `0b101` into "
            "map[string]interface {}");
}

TEST_F(AnalyzeTest, AliasBombFailsFast) {
  // Each level lists ten aliases of the level before it. Fully expanded, a8 alone would hold 10^9
  // scalars, so the reader must refuse the document instead of expanding it.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  put("project-ci.yaml", text);
  auto r = AnalyzeCustomizations("project-ci.yaml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().what(), "yaml: document contains excessive aliasing");
}

// Neither a character device nor a fifo is a regular file. Both must be refused with the same
// message.
TEST_F(AnalyzeTest, LoadRefusesWhatIsNotARegularFile) {
  auto zero = Load("/dev/zero");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().what(), "read /dev/zero: not a regular file");
  ASSERT_EQ(::mkfifo("fifo.yaml", 0644), 0);
  auto fifo = Load("fifo.yaml");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().what(), "read fifo.yaml: not a regular file");
}

}  // namespace
}  // namespace quarvel::config
