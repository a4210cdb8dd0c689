#include "internal/errors/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(ErrorTest, WrapKeepsCauseReachable) {
  Error inner("open project-ci.yaml: no such file or directory");
  Error outer = inner.wrap("failed to load config");
  EXPECT_EQ(outer.what(), "failed to load config: open project-ci.yaml: no such file or directory");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->what(), inner.what());
  EXPECT_EQ(outer.wrap("deployment failed").root().what(), inner.what());
}

TEST(ErrorTest, WrapfPutsCauseLast) {
  Error e = Error("negative count").wrapf("error calling {}: {}", "nindent");
  EXPECT_EQ(e.what(), "error calling nindent: negative count");
}

TEST(ErrorTest, ExitCodeDefaultsToOneAndSurvivesWrapping) {
  EXPECT_EQ(Error("boom").exitCode(), 1);
  Error e = Error("exit status 1").withExitCode(2).wrap("failed to get status");
  EXPECT_EQ(e.exitCode(), 2);
  EXPECT_FALSE(e.quiet());
  EXPECT_EQ(Error("x").withExitCode(2).wrapf("{}: {}", "ctx").exitCode(), 2);
  Error answer = Error::Quiet(1);
  EXPECT_TRUE(answer.quiet());
  EXPECT_EQ(answer.exitCode(), 1);
}

TEST(ErrorTest, SystemErrorIsLowerCase) {
  EXPECT_EQ(SystemError("open", "x.yaml", ENOENT).what(), "open x.yaml: no such file or directory");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> ok = 3;
  Result<int> bad = Error("boom");
  EXPECT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error().what(), "boom");
  Status st = Unexpected(Error("x"));
  EXPECT_FALSE(st);
  EXPECT_TRUE(Ok());
}

}  // namespace
}  // namespace quarvel
