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

// The updater keeps every path as UTF-8 text; a letter changed on the way into
// std::filesystem or back names another file.
TEST(Paths, Utf8TextSurvivesTheTripThroughAPath) {
  const char* const kCases[] = {
      "/opt/Orvan",
      "/home/Jos\xC3\xA9/Orvan",                 // Latin accent
      "/home/\xE7\x94\xA8\xE6\x88\xB7/Orvan",     // CJK
      "/home/\xF0\x9F\x8E\xAC/Orvan",           // outside the BMP
  };
  for (const char* text : kCases) {
    const std::filesystem::path p = PathFromUtf8(text);
    EXPECT_EQ(Utf8FromPath(p), text);
    EXPECT_EQ(Utf8FromPath(p / "app"), std::string(text) + "/app");
    EXPECT_EQ(Utf8FromPath(p.filename()), "Orvan") << text;
    EXPECT_EQ(Utf8FromPath(p.parent_path()), DirName(text));
  }
}

}  // namespace
}  // namespace vesk
