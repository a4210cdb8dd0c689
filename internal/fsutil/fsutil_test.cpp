/*
 * Tests of whole-file reads and atomic writes, each run in a fresh temporary folder under umask
 * 022 so that created modes are predictable. Each test builds files, links, pipes or locked
 * folders with plain system calls. It then calls ReadFile, WriteFileAtomic or Exists and checks
 * the exact error text, the resulting bytes and modes, and the folder's entry list, which shows
 * any temporary file a write left behind. The locked-folder tests run their write in a forked
 * child (for one test only when root), which switches to another user when root, since root passes
 * every permission check, and report through the exit code.
 */
#include "internal/fsutil/fsutil.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::fsutil {
namespace {

namespace fs = std::filesystem;

class FsutilTest : public ::testing::Test {
 protected:
  // Fixing the umask at 022 makes a new file's mode deterministic (a requested 0666 lands as
  // 0644); TearDown restores the old mask so later tests see the process's own.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  // Joins a name onto the test folder; names with a slash, such as "sub/keep", reach into
  // subfolders.
  std::string path(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  static void put(const std::string& p, const std::string& content) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the caller goes on; binary mode keeps the bytes as given.
    std::ofstream(p, std::ios::binary) << content;
  }
  static mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Only the permission, setuid, setgid and sticky bits are kept, dropping the file-type bits,
    // so results compare with plain octal modes such as 0644.
    return st.st_mode & 07777;
  }
  // Everything in the folder, so that a leftover temporary file shows up.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // Sorted because directory order is unspecified; expected lists are written in sorted order,
    // dot-names first.
    std::sort(names.begin(), names.end());
    return names;
  }

  testutil::TempDir temp_{"fsutil"};
  // Initialized from temp_, which is declared just above and so constructed first; swapping the
  // two declarations would read an unconstructed member.
  std::string dir_ = temp_.Path();
  mode_t old_umask_ = 0;
};

TEST_F(FsutilTest, ReadFileReturnsBytesOrSystemErrors) {
  // Seven bytes with a NUL in the middle, built with an explicit length, show that the read keeps
  // every byte past the NUL.
  put(path("a.yaml"), std::string("x: 1\n\0y", 7));
  auto ok = ReadFile(path("a.yaml"));
  ASSERT_TRUE(ok) << ok.error().what();
  EXPECT_EQ(*ok, std::string("x: 1\n\0y", 7));

  auto missing = ReadFile(path("none.yaml"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().what(), "open " + path("none.yaml") + ": no such file or directory");

  // A link whose target is missing is named with its target.
  ASSERT_EQ(::symlink("gone.yaml", path("link.yaml").c_str()), 0);
  auto dangling = ReadFile(path("link.yaml"));
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().what(), "open " + path("link.yaml") +
                                         ": no such file or directory (a link to gone.yaml, "
                                         "which does not exist)");
  // The error carries a kind as well as a text, so callers can tell a missing file from other
  // failures without parsing the message.
  EXPECT_EQ(dangling.error().kind(), ErrorKind::NotFound);

  auto dir = ReadFile(dir_);
  ASSERT_FALSE(dir);
  // A folder opens but cannot be read, so its error comes under "read", not "open".
  EXPECT_EQ(dir.error().what(), "read " + dir_ + ": is a directory");

  EXPECT_TRUE(Exists(path("a.yaml")));
  EXPECT_TRUE(Exists(dir_));
  EXPECT_FALSE(Exists(path("none.yaml")));
}

TEST_F(FsutilTest, NewFileGetsRequestedModeUnderUmask) {
  ASSERT_TRUE(WriteFileAtomic(path("new"), "hello"));
  EXPECT_EQ(modeOf(path("new")), 0644u);  // 0666 under umask 022
  ASSERT_TRUE(WriteFileAtomic(path("backup"), "b", 0640));
  // A mode the umask leaves untouched (0640 shares no bits with 022) comes through as given.
  EXPECT_EQ(modeOf(path("backup")), 0640u);
  EXPECT_EQ(*ReadFile(path("new")), "hello");
  EXPECT_EQ(entries(), (std::vector<std::string>{"backup", "new"}));
}

TEST_F(FsutilTest, ExistingFileKeepsModeAndIsReplacedWhole) {
  put(path("f"), "a much longer old content that must not survive in any part");
  ASSERT_EQ(::chmod(path("f").c_str(), 0604), 0);
  // The requested 0644 is ignored because the file exists: it keeps 0604, and the shorter content
  // replaces the longer one with no tail left over.
  ASSERT_TRUE(WriteFileAtomic(path("f"), "short", 0644));
  EXPECT_EQ(*ReadFile(path("f")), "short");
  EXPECT_EQ(modeOf(path("f")), 0604u);
  // Only "f" remains, so the temporary file was renamed over it rather than left beside it.
  EXPECT_EQ(entries(), (std::vector<std::string>{"f"}));
}

TEST_F(FsutilTest, OwnerOnlyOverridesExistingAndNewModes) {
  put(path("secret"), "old");
  ASSERT_EQ(::chmod(path("secret").c_str(), 0666), 0);
  // owner_only wins over both the old 0666 and the requested mode, for an existing file and a new
  // one alike.
  ASSERT_TRUE(WriteFileAtomic(path("secret"), "s1", 0666, true));
  EXPECT_EQ(modeOf(path("secret")), 0600u);
  ASSERT_TRUE(WriteFileAtomic(path("fresh"), "s2", 0666, true));
  EXPECT_EQ(modeOf(path("fresh")), 0600u);
}

TEST_F(FsutilTest, WritesThroughSymlinkToItsTarget) {
  put(path("real"), "old");
  fs::create_symlink("real", path("link"));
  ASSERT_TRUE(WriteFileAtomic(path("link"), "new"));
  // The link itself survives, and its target receives the new content.
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(*ReadFile(path("real")), "new");
}

TEST_F(FsutilTest, FailedWritesReportAndLeaveNothingBehind) {
  fs::create_directory(path("sub"));
  put(path("sub/keep"), "kept");
  put(path("file"), "plain");
  // Three targets that cannot be opened for writing: a folder, a path through a regular file, and
  // a path into a missing folder; each must fail at "open" with the system's reason.
  struct Case {
    std::string target;
    std::string message;
  } cases[] = {
      {path("sub"), "open " + path("sub") + ": is a directory"},
      {path("file/x.yaml"), "open " + path("file/x.yaml") + ": not a directory"},
      {path("missing/x.yaml"), "open " + path("missing/x.yaml") + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    auto st = WriteFileAtomic(c.target, "data");
    ASSERT_FALSE(st) << c.target;
    EXPECT_EQ(st.error().what(), c.message);
  }
  EXPECT_EQ(*ReadFile(path("sub/keep")), "kept");
  EXPECT_EQ(*ReadFile(path("file")), "plain");
  // None of the failed writes leaves a temporary file, and the existing files keep their content.
  EXPECT_EQ(entries(), (std::vector<std::string>{"file", "sub"}));
}

TEST_F(FsutilTest, PipesAreWrittenNotReplaced) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  std::string received;
  // The reader runs on its own thread because opening a FIFO for writing waits until a reader
  // opens it; reading to end of stream finishes once the writer closes.
  std::thread reader([&] {
    std::ifstream in(path("fifo"), std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  Status st = WriteFileAtomic(path("fifo"), "streamed");
  reader.join();
  ASSERT_TRUE(st) << st.error().what();
  EXPECT_EQ(received, "streamed");
  // The pipe is still a pipe: the content went through it, and no regular file was renamed over
  // its name.
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
}

// A folder that takes no new file: the write goes in place instead. Root
// passes every permission check, so the write then runs as another user.
TEST_F(FsutilTest, FallsBackToWritingInPlaceInALockedFolder) {
  // The user the child switches to when the test runs as root.
  const uid_t kNobody = 65534;
  put(path("f"), "old content that is longer");
  ASSERT_EQ(::chmod(path("f").c_str(), 0666), 0);
  // The folder starts readable and searchable by all, so another user can still reach the file;
  // without root it is then made read-only for its owner instead.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  bool root = ::geteuid() == 0;
  if (!root) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  }
  // Only root forks: without root the current process takes the child's branch (pid 0), with the
  // folder already locked.
  pid_t pid = root ? ::fork() : 0;
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    // Exit code 3 marks a failed user switch, 1 a failed rewrite and 2 a new file that should not
    // have been created.
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) code = 3;
    if (code == 0) code = WriteFileAtomic(path("f"), "new") ? 0 : 1;
    // A new file cannot be written in place, so writing "g" must fail in this folder.
    if (code == 0 && WriteFileAtomic(path("g"), "new")) code = 2;  // no new file here
    if (root) ::_exit(code);
    ::chmod(dir_.c_str(), 0755);
    ASSERT_EQ(code, 0);
  } else {
    int status = 0;
    // The parent learns the child's result only from its exit status.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(*ReadFile(path("f")), "new");
  // The in-place rewrite leaves no temporary file, and the folder gains no "g".
  EXPECT_EQ(entries(), (std::vector<std::string>{"f"}));
}

}  // namespace
}  // namespace quarvel::fsutil

namespace quarvel::fsutil {
namespace {

TEST_F(FsutilTest, ReadFileTakesOnlyRegularFilesUpToTheLimit) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  put(path("big"), std::string(2000, 'x'));
  // Both cases are refused by file type before any data is read.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/dev/zero", "read /dev/zero: not a regular file"},
      // A pipe nobody writes to must not make the read wait.
      {path("fifo"), "read " + path("fifo") + ": not a regular file"},
  };
  for (const auto& c : cases) {
    auto got = ReadFile(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().what(), c.message);
  }
  // Any limit at or above the file's 2000 bytes lets the read through.
  auto big = ReadFile(path("big"), 1024 * 1024 - 1);
  ASSERT_TRUE(big);
  // A limit one byte below the size fails, and the message names the limit in bytes.
  auto capped = ReadFile(path("big"), 1999);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().what(),
            "read " + path("big") + ": file is larger than the limit of 1999 bytes");
  // The default limit of 16 MiB takes the whole 2000 bytes.
  auto default_cap = ReadFile(path("big"));
  ASSERT_TRUE(default_cap);
  EXPECT_EQ(default_cap->size(), 2000u);
}

TEST_F(FsutilTest, ReplaceLinkWritesAFileOfItsOwn) {
  put(path("target"), "someone else's");
  // The link holds an absolute path to "target", so writing through it would change that file.
  fs::create_symlink(path("target"), path("copy"));
  ASSERT_TRUE(WriteFileAtomic(
      path("copy"), "ours",
      WriteOptions{.new_mode = 0644, .replace_link = true, .same_as = std::nullopt}));
  // With replace_link the link gives way to a new regular file with the requested mode, and the
  // old target is untouched.
  EXPECT_FALSE(fs::is_symlink(path("copy")));
  EXPECT_EQ(*ReadFile(path("copy")), "ours");
  EXPECT_EQ(*ReadFile(path("target")), "someone else's");
  EXPECT_EQ(modeOf(path("copy")), 0644u);
}

TEST_F(FsutilTest, TemporaryFilesOfAKilledRunAreRemovedByTheNextWrite) {
  put(path("f"), "old");
  // Left by a run that died between create and rename: older than us.
  put(path(".f.tmp1a2b"), "half");
  // Access and modification times both at second 1000 of the epoch, long before this process
  // started.
  timespec past[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path(".f.tmp1a2b").c_str(), past, 0), 0);
  // A fresh one may belong to a writer running now; other names are not ours.
  put(path(".f.tmpbeef"), "busy");
  // A suffix that is not hex is not this writer's temporary-file name, so it is kept though old.
  put(path(".f.tmpnothex"), "other");
  // The same form, but for target "g": kept though old.
  put(path(".g.tmp1a2b"), "other target");
  ASSERT_EQ(::utimensat(AT_FDCWD, path(".f.tmpnothex").c_str(), past, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, path(".g.tmp1a2b").c_str(), past, 0), 0);
  ASSERT_TRUE(WriteFileAtomic(path("f"), "new"));
  // Only the old ".f.tmp1a2b" is gone; the fresh one, the non-hex one and the other target's
  // remain.
  EXPECT_EQ(entries(), (std::vector<std::string>{".f.tmpbeef", ".f.tmpnothex", ".g.tmp1a2b", "f"}));
  EXPECT_EQ(*ReadFile(path("f")), "new");
}

// In a folder that takes no new file, a rewrite that runs out of space (here
// the file-size limit, as a full disk) must leave the old content whole.
TEST_F(FsutilTest, InPlaceRewriteWithoutSpaceKeepsTheOldFile) {
  const uid_t kNobody = 65534;
  const std::string old = "old content of the file\n";
  put(path("f"), old);
  ASSERT_EQ(::chmod(path("f").c_str(), 0666), 0);
  // The folder is locked before forking, so the child cannot create a temporary file and must
  // rewrite in place.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Root would pass the folder's permission check, so the child switches user; exit 3 marks a
    // failed switch.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    ::signal(SIGXFSZ, SIG_IGN);
    // A 4096-byte file-size limit, under the 3 × 4096 = 12288 bytes written below, makes the
    // rewrite run out of space.
    rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(4);
    Status st = WriteFileAtomic(path("f"), std::string(std::size_t{3} * 4096, 'n'));
    if (st) ::_exit(1);
    // Exit 1 means the write wrongly succeeded and 2 a different error text; only the expected
    // failure exits 0.
    if (st.error().what() != "write " + path("f") + ": file too large") ::_exit(2);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::chmod(dir_.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Because space is reserved before writing, the failed rewrite leaves the old 24-byte content
  // whole.
  EXPECT_EQ(*ReadFile(path("f")), old);
  EXPECT_EQ(entries(), (std::vector<std::string>{"f"}));
}

}  // namespace
}  // namespace quarvel::fsutil
