/*
 * Tests of the real runner's Output, driven through "sh -c" scripts: large input and output
 * flowing at once, any exit status given back as a result, the null device as input when none is
 * given, a reader that quits early, start failure and death by signal as errors, and the base
 * Runner refusing to capture.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/process/process.hpp"

namespace quarvel::process {
namespace {

Result<Captured> sh(const std::string& script, std::optional<std::string_view> input) {
  return SystemRunner().Output("sh", {"-c", script}, input);
}

TEST(CaptureTest, LargeInputAndOutputFlowAtOnce) {
  // Both far beyond a pipe buffer: feeding without draining would stall.
  std::string input(8 * 1024 * 1024, '\0');
  // i * 7 % 256 cycles through every byte value, zero included, so any lost or reordered byte
  // fails the comparison; i = 37 gives 259 % 256 = 3.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7 % 256);
  auto got = sh("cat", input);
  ASSERT_TRUE(got.has_value()) << got.error().what();
  EXPECT_EQ(got->exitCode, 0);
  EXPECT_TRUE(got->out == input);
}

TEST(CaptureTest, ExitStatusIsAResultNotAnError) {
  auto got = sh("echo differences; exit 1", std::nullopt);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->exitCode, 1);
  EXPECT_EQ(got->out, "differences\n");

  // An empty but present input is closed at once, so the child sees end of input.
  got = sh("exit 3", std::string_view());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->exitCode, 3);
  EXPECT_EQ(got->out, "");
}

TEST(CaptureTest, NoInputReadsTheNullDeviceAndAStoppedReaderEndsFeeding) {
  auto got = sh("cat; echo end", std::nullopt);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->out, "end\n");

  // head exits after five bytes; the rest of the input is no longer fed, and the exit code is
  // head's 0.
  got = sh("head -c 5", std::string(4 * 1024 * 1024, 'x'));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->exitCode, 0);
  EXPECT_EQ(got->out, "xxxxx");
}

TEST(CaptureTest, StartFailureAndSignalAreErrors) {
  auto got = SystemRunner().Output("no-such-program-quarvel", {}, std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(),
            "exec: \"no-such-program-quarvel\": executable file not found in $PATH");

  // $$ is the shell itself, so the child dies by SIGKILL.
  got = sh("kill -KILL $$", std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(), "signal: killed");
}

// RunOnly overrides only Run, so Output falls to the base version.
TEST(CaptureTest, ARunnerWithoutCaptureSaysSo) {
  struct RunOnly final : Runner {
    Status Run(const std::string&, const std::vector<std::string>&,
               std::optional<std::string_view>) const override {
      return Ok();
    }
  } runner;
  auto got = runner.Output("kubectl", {"get"}, std::nullopt);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(), "kubectl: this runner cannot capture output");
}

}  // namespace
}  // namespace quarvel::process
