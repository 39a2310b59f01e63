#include "framework/base/paths.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Paths, Table) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
  };
  constexpr Case kCases[] = {
      {"/a/b/c.mkv", "/a/b", "c.mkv", ".mkv"},
      {"c.tar.gz", ".", "c.tar.gz", ".gz"},
      {"/c", "/", "c", ""},
      {"/a/b/", "/a/b", "b", ""},
      {".hidden", ".", ".hidden", ""},
      {"", ".", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DirName(c.path), c.dir) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(Extension(c.path), c.ext) << c.path;
  }
}

TEST(Paths, JoinAddsOneSeparator) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
}

}  // namespace
}  // namespace vesk
