/*
 * Tests how Read, Keep, Take and TakeOrRead work together: a kept parse is handed over once, and
 * only when asked for by a file with the same identity. Each test writes its inputs into a fresh
 * temporary folder.
 */
#include "internal/yamlfile/yamlfile.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::yamlfile {
namespace {

class YamlFileTest : public ::testing::Test {
 protected:
  // Keep stores into one slot shared by the whole process, so clearing it keeps a parse kept by
  // one test from reaching the next.
  void TearDown() override { Keep(nullptr); }
  std::string put(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // Binary mode writes the text byte for byte, so the sizes the tests expect match the text's
    // length.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  testutil::TempDir folder_{"yamlfile"};
  std::filesystem::path dir_{folder_.Path()};
};

TEST_F(YamlFileTest, TakeHandsTheKeptParseOverOnce) {
  const std::string path = put("p.yaml", "a: 1\nb: [x, y]\n");
  // Another name of the same file (linked before the read: a new link
  // changes the file's inode time).
  std::filesystem::create_hard_link(path, dir_ / "link.yaml");
  auto parsed = Read(path);
  ASSERT_TRUE(parsed) << parsed.error().what();
  ASSERT_NE((*parsed)->root, nullptr);
  // "a: 1\n" is 5 bytes and "b: [x, y]\n" is 10, so the size is 15.
  EXPECT_EQ((*parsed)->size, 15u);
  Keep(*parsed);

  // A different file fails the identity check without matching device and inode, so Take returns
  // nullptr and leaves the kept parse in place.
  EXPECT_EQ(Take(put("other.yaml", "a: 1\n")), nullptr);  // another file: still kept
  // The hard link has the same device, inode, size and times, so its identity matches and the kept
  // parse is handed over.
  EXPECT_EQ(Take((dir_ / "link.yaml").string()), *parsed);
  EXPECT_EQ(Take(path), nullptr);  // handed over, no longer kept

  auto again = TakeOrRead(path);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *parsed);  // read anew
  EXPECT_EQ((*again)->root->items.size(), 4u);
}

TEST_F(YamlFileTest, ReadFailsAsTheFileReaderAndTheParserDo) {
  auto missing = Read((dir_ / "none.yaml").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().what(),
            "open " + (dir_ / "none.yaml").string() + ": no such file or directory");
  auto folder = Read(dir_.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().what(), "read " + dir_.string() + ": is a directory");
  auto broken = Read(put("bad.yaml", "a: 1\na: 2\n"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().what(),
            "yaml: unmarshal errors:\n  line 2: mapping key \"a\" already defined at line 1");
  // An empty file is not an error: it parses to no document, so root is nullptr.
  auto empty = Read(put("empty.yaml", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)->root, nullptr);
}

}  // namespace
}  // namespace quarvel::yamlfile
