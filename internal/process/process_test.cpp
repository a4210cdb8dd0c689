/*
 * Tests SystemRunner's Run and RunWatched by running sh scripts that write what they received into
 * files, then reading those files back. Each test gets a fresh fixture, so the files go into a
 * temporary directory of its own. The sh helper passes the script after -c with "sh" as $0, so any
 * extra strings become the script's "$@". The cases cover large and empty input, argument passing,
 * a child that exits without reading its input, how exit codes and signals are reported, a program
 * missing from PATH, and a watch callback that stops a running child.
 */
#include "internal/process/process.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::process {
namespace {

class ProcessTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.Path(name); }
  std::string slurp(const std::string& name) const {
    // Binary mode, so the comparison with the input is byte for byte.
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Status sh(const std::string& script, std::optional<std::string_view> input,
            std::vector<std::string> extra = {}) const {
    // sh -c takes the word after the script as $0, so "sh" fills $0 and each extra string becomes
    // one positional parameter.
    std::vector<std::string> args = {"-c", script, "sh"};
    args.insert(args.end(), extra.begin(), extra.end());
    return SystemRunner().Run("sh", args, input);
  }

  testutil::TempDir dir_{"quarvel-proc"};
};

TEST_F(ProcessTest, FeedsLargeInputByteForByte) {
  // Far beyond a pipe buffer, with every byte value, so a stall or a lost or
  // altered byte shows.
  std::string input(10 * 1024 * 1024, '\0');
  // 7 and 256 share no factor, so every run of 256 positions holds all 256 byte values: i=0,1,2
  // give 0,7,14, and i=37 gives 259 mod 256 = 3.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 % 256);
  ASSERT_TRUE(sh("cat > '" + path("got") + "'", input).has_value());
  // EXPECT_TRUE on the comparison keeps a failure from printing both 10 MiB strings.
  EXPECT_TRUE(slurp("got") == input);
}

// An empty but present input and no input at all must both let cat see end of input at once;
// otherwise cat blocks and the test hangs.
TEST_F(ProcessTest, EmptyInputAndNoInputBothGiveImmediateEnd) {
  ASSERT_TRUE(sh("cat > '" + path("a") + "'", std::string_view()).has_value());
  ASSERT_TRUE(sh("cat > '" + path("b") + "'", std::nullopt).has_value());
  EXPECT_EQ(slurp("a"), "");
  EXPECT_EQ(slurp("b"), "");
}

TEST_F(ProcessTest, PassesEachArgumentUnchanged) {
  // Each argument must arrive as one word: the space is not split, the empty one is kept as [],
  // and the * is not expanded.
  ASSERT_TRUE(
      sh("printf '[%s]' \"$@\" > '" + path("args") + "'", std::nullopt, {"my context", "", "--x=*"})
          .has_value());
  EXPECT_EQ(slurp("args"), "[my context][][--x=*]");
}

TEST_F(ProcessTest, ChildThatStopsReadingDecidesTheOutcome) {
  // 4 MiB is more than a pipe buffer, so the runner is still writing when sh exits without
  // reading; the exit status, not the broken write, must decide the result.
  std::string input(4 * 1024 * 1024, 'x');
  // Reaching the assertions at all proves we were not killed by SIGPIPE.
  EXPECT_TRUE(sh("exit 0", input).has_value());
  auto failed = sh("exit 4", input);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().what(), "exit status 4");

  // Checked after both runs, so the runner's SIGPIPE handling during its writes does not outlast a
  // run.
  struct sigaction now {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "the SIGPIPE disposition must be restored";
}

TEST_F(ProcessTest, ReportsHowTheChildEnded) {
  struct Case {
    const char* script;
    const char* want;
  };
  // Exit codes up to 255 are reported as a status, and a death by signal is reported by the
  // signal's name.
  const Case cases[] = {
      {"exit 1", "exit status 1"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
  };
  for (const auto& c : cases) {
    auto got = sh(c.script, std::nullopt);
    ASSERT_FALSE(got.has_value()) << c.script;
    EXPECT_EQ(got.error().what(), c.want);
  }
}

TEST_F(ProcessTest, MissingProgramIsNamed) {
  // An unset PATH is saved as empty and restored that way.
  std::string saved = getenv("PATH") ? getenv("PATH") : "";
  // The temporary directory holds no kubectl, so the lookup must fail.
  setenv("PATH", dir_.Path().c_str(), 1);
  auto got = SystemRunner().Run("kubectl", {"version"}, std::string_view("x"));
  // Restored before any assertion, because a failed ASSERT returns at once and would leave PATH
  // pointing at the temporary directory for later tests.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(), "exec: \"kubectl\": executable file not found in $PATH");
}

// Looks come every interval while the child runs, none when it ends
// sooner; a look's error stops the child (and what it started) at once.
TEST_F(ProcessTest, WatchedRunLooksWhileTheChildRuns) {
  using namespace std::chrono_literals;
  int looks = 0;
  Watch watch{100ms, [&looks]() -> Status {
                ++looks;
                // Fails on the third look, which at a 100ms interval cannot come before about
                // 300ms.
                if (looks == 3) return Error("pod shop-1: CrashLoopBackOff");
                return Ok();
              }};
  auto start = std::chrono::steady_clock::now();
  Status got =
      SystemRunner().RunWatched("sh", {"-c", "sleep 30; echo late > '" + path("late") + "'"},
                                std::nullopt, std::nullopt, watch);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(), "pod shop-1: CrashLoopBackOff");
  EXPECT_EQ(looks, 3);
  EXPECT_GE(took, 300ms);
  // Far below the 30s sleep: the failing look stopped the child instead of waiting for it.
  EXPECT_LT(took, 5s);
  // The echo after the sleep never ran, so the shell was stopped, not left to finish.
  EXPECT_FALSE(std::filesystem::exists(path("late")));

  looks = 0;
  // The child exits before the first 100ms interval passes, so no look is taken.
  EXPECT_TRUE(SystemRunner().RunWatched("sh", {"-c", "exit 0"}, std::nullopt, std::nullopt, watch));
  EXPECT_EQ(looks, 0);
  looks = 0;
  // With looks reset, a 0.25s child sees about two looks, both Ok; the third, failing look would
  // come after it has exited.
  Status slow = SystemRunner().RunWatched("sh", {"-c", "sleep 0.25; exit 3"}, std::nullopt,
                                          std::nullopt, watch);
  EXPECT_EQ(slow.error().what(), "exit status 3");
  EXPECT_GE(looks, 1);  // and the child's own failure is the result
}

}  // namespace
}  // namespace quarvel::process
