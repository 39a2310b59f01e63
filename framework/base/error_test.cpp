/*
 * Checks that categories and texts survive wrapping, that errno values map to the expected
 * categories, and that the propagation macros hand errors on unchanged. The three small functions
 * ahead of the tests exist to run those macros in functions returning a value and a plain status.
 * No test touches a file or the network: errno values are passed in directly.
 */
#include "framework/base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vesk {
namespace {

Result<int> ParsePositive(int v) {
  if (v <= 0) return Failf(ErrorCode::kInvalidArgument, "not positive: {}", v);
  return v;
}

Result<int> Doubled(int v) {
  ASSIGN_OR_RETURN(int x, ParsePositive(v));
  return 2 * x;
}

Status CheckBoth(int a, int b) {
  // The macro passes on only the error, so a Result<int> can be checked inside a function
  // returning Status.
  RETURN_IF_ERROR(ParsePositive(a));
  RETURN_IF_ERROR(ParsePositive(b));
  return Ok();
}

TEST(Error, WrapChainsMessagesAndKeepsCategory) {
  Error root = Error::FromErrno(ENOENT, "open /x");
  Error mid = Error::Wrap(root, "smb dial nas");
  Error top = Error::Wrap(mid, "filesource");
  EXPECT_EQ(top.Message(), "filesource: smb dial nas: open /x: No such file or directory");
  EXPECT_TRUE(top.IsNotFound());
  EXPECT_EQ(top.Code(), ErrorCode::kNotFound);
  EXPECT_FALSE(top.IsCancelled());
  // Compares addresses: Root() returns the stored node two causes below top, not a copy.
  EXPECT_EQ(&top.Root(), top.Cause()->Cause());
  EXPECT_EQ(top.Root().Message(), "open /x: No such file or directory");
}

TEST(Error, OuterCategoryAddsToChain) {
  Error cancelled(ErrorCode::kCancelled, "context canceled");
  Error wrapped = Error::Wrap(ErrorCode::kClosed, cancelled, "mpv");
  // The outer category wins in Code(), while Is() below still finds the inner one.
  EXPECT_EQ(wrapped.Code(), ErrorCode::kClosed);
  EXPECT_TRUE(wrapped.IsCancelled());
  EXPECT_TRUE(wrapped.Is(ErrorCode::kClosed));
  EXPECT_FALSE(wrapped.IsNotFound());
}

TEST(Error, WithTextKeepsCauseUnderOwnText) {
  Error cause(ErrorCode::kDeadlineExceeded, "timeout");
  Error e = Error::WithText(cause, "request (timeout) failed");
  // The cause's text is not appended, unlike with Wrap.
  EXPECT_EQ(e.Message(), "request (timeout) failed");
  EXPECT_TRUE(e.IsDeadline());
}

TEST(Error, ErrnoCategories) {
  struct Case { int err; ErrorCode code; };
  // EIO and ECONNRESET stand for the values without a mapping, which fall back to kOther.
  constexpr Case kCases[] = {
      {ENOENT, ErrorCode::kNotFound},      {EACCES, ErrorCode::kPermissionDenied},
      {EPERM, ErrorCode::kPermissionDenied}, {EEXIST, ErrorCode::kExists},
      {EIO, ErrorCode::kOther},            {ECONNREFUSED, ErrorCode::kConnectionRefused},
      {ECONNRESET, ErrorCode::kOther},
  };
  for (const auto& c : kCases) EXPECT_EQ(Error::FromErrno(c.err, "op").Code(), c.code) << c.err;
  // Callers ask along the chain, below any number of wraps with their own texts.
  Error dial = Error::Wrap(Error::Wrap(Error::FromErrno(ECONNREFUSED, "dial"), "smb connect nas"), "add share");
  EXPECT_TRUE(dial.IsConnectionRefused());
  EXPECT_EQ(ErrorCodeName(dial.Code()), "connection refused");
  EXPECT_FALSE(Error::Wrap(Error::FromErrno(EHOSTUNREACH, "dial"), "x").IsConnectionRefused());
}

TEST(Error, PropagationMacros) {
  EXPECT_EQ(Doubled(4).value(), 8);
  // The error leaves Doubled before the multiplication, with its text unchanged.
  auto bad = Doubled(-1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "not positive: -1");
  EXPECT_TRUE(CheckBoth(1, 2));
  // The first argument passes, so the message naming 0 proves that the second check ran.
  EXPECT_EQ(CheckBoth(1, 0).error().Message(), "not positive: 0");
  EXPECT_EQ(fmt::format("{}", Error("x")), "x");
}

}  // namespace
}  // namespace vesk
