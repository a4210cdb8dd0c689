/*
 * Checks that wrapping keeps the cause chain, the kind and the line, and how kinds give exit codes
 * and system errors.
 */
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
  // root() follows every cause, so two wraps still lead back to the innermost text.
  EXPECT_EQ(outer.wrap("deployment failed").root().what(), inner.what());
}

TEST(ErrorTest, WrapfPutsCauseLast) {
  // wrapf passes the inner message as the last format argument, after "nindent".
  Error e = Error("negative count").wrapf("error calling {}: {}", "nindent");
  EXPECT_EQ(e.what(), "error calling nindent: negative count");
}

TEST(ErrorTest, KindSurvivesWrappingAndGivesTheExitCode) {
  EXPECT_EQ(Error("boom").kind(), ErrorKind::Failed);
  EXPECT_EQ(Error("boom").exitCode(), 1);
  Error e = Error("timed out after 1s", ErrorKind::Cancelled).wrap("failed to get status");
  EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
  EXPECT_EQ(e.exitCode(), 1);
  // withKind changes only the outermost error: the wrapper exits 2 while its root still reports
  // Cancelled.
  Error unanswered = e.withKind(ErrorKind::Undetermined).wrapf("{}: {}", "ctx");
  EXPECT_EQ(unanswered.kind(), ErrorKind::Undetermined);
  EXPECT_EQ(unanswered.exitCode(), 2);
  EXPECT_FALSE(unanswered.quiet());
  ASSERT_NE(unanswered.cause(), nullptr);
  EXPECT_EQ(unanswered.root().kind(), ErrorKind::Cancelled);
  // Negative is quiet and still exits 1, unlike Undetermined.
  Error answer = Error::Negative();
  EXPECT_TRUE(answer.quiet());
  EXPECT_EQ(answer.exitCode(), 1);
}

TEST(ErrorTest, TheLineSurvivesWrapping) {
  Error e = Error("yaml: line 3: did not find expected key").atLine(3);
  EXPECT_EQ(e.line(), 3);
  EXPECT_EQ(e.wrap("failed to load config").line(), 3);
  // The line also survives wrapf and withKind, since both copy it.
  EXPECT_EQ(e.wrapf("{}: {}", "x").withKind(ErrorKind::Undetermined).line(), 3);
  EXPECT_EQ(Error("boom").line(), 0);
}

TEST(ErrorTest, SystemErrorKindFollowsTheReason) {
  EXPECT_EQ(SystemError("open", "x.yaml", ENOENT).kind(), ErrorKind::NotFound);
  EXPECT_EQ(SystemError("open", "x.yaml", EACCES).kind(), ErrorKind::Failed);
  EXPECT_EQ(SystemError("write", "x.yaml", ENOSPC, ErrorKind::WriteFailed).kind(),
            ErrorKind::WriteFailed);
}

TEST(ErrorTest, SystemErrorIsLowerCase) {
  // The capital that starts the reason is followed by a lower-case letter, so it is lowered.
  EXPECT_EQ(SystemError("open", "x.yaml", ENOENT).what(), "open x.yaml: no such file or directory");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> ok = 3;
  Result<int> bad = Error("boom");
  EXPECT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error().what(), "boom");
  // Unexpected converts to a failed Status, and Ok() is the successful one.
  Status st = Unexpected(Error("x"));
  EXPECT_FALSE(st);
  EXPECT_TRUE(Ok());
}

}  // namespace
}  // namespace quarvel
