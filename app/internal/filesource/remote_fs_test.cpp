/*
 * Pins path cleaning with a table of inputs and checks that the closed-driver error keeps its
 * category and text when wrapped.
 */
#include "app/internal/filesource/remote_fs.h"

#include <gtest/gtest.h>

namespace orvan::filesource {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // In "a\b\..\c" the backslashes become slashes first, so ".." is a part of its own and removes
  // "b", leaving "/a/c".
  constexpr Case kCases[] = {
      {"", "/"},           {".", "/"},          {"   ", "/"},           {"/", "/"},
      {"a\\b\\..\\c", "/a/c"}, {"/../x", "/x"}, {"//a//b/", "/a/b"},    {" Movies/ ", "/Movies"},
      {"../../etc", "/etc"}, {"a/./b/.", "/a/b"}, {"/a/b/../../..", "/"}, {"..", "/"},
      {"/a b/c", "/a b/c"},
  };
  for (const auto& c : kCases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(ClosedError, KeepsItsCategoryThroughWraps) {
  auto wrapped = vesk::Error::Wrap(vesk::Error::Wrap(ClosedError(), "smb read"), "proxy");
  EXPECT_TRUE(wrapped.Is(vesk::ErrorCode::kClosed));
  EXPECT_EQ(wrapped.Message(), "proxy: smb read: use of closed network connection");
}

}  // namespace
}  // namespace orvan::filesource
