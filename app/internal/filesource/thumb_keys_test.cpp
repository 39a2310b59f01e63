/*
 * Fixes the exact text of thumbnail tags, the width buckets and the hash input of both keys.
 * Stored keys depend on these formats, so a failure here means that existing names would no longer
 * match.
 */
#include "app/internal/filesource/thumb_keys.h"

#include <gtest/gtest.h>

namespace orvan::filesource::internal {
namespace {

TEST(VideoThumbTag, MakeAndParse) {
  Entry e{"/a.mkv", "a.mkv", false, 1000, std::chrono::system_clock::time_point(std::chrono::seconds(1))};
  // 1000 bytes is 3e8 in hex, and one second is 1000000000 ns, which is 3b9aca00.
  EXPECT_EQ(makeVideoThumbTag(e), "vthumb:3e8-3b9aca00:/a.mkv");
  e.ModTime = std::chrono::system_clock::time_point(std::chrono::seconds(-1));
  e.Size = -1;
  // The first hyphen of the pair separates size from time; the second is the sign of the time.
  EXPECT_EQ(makeVideoThumbTag(e), "vthumb:-1--3b9aca00:/a.mkv");

  struct Case {
    const char* tag;
    bool ok;
    const char* version;
    const char* path;
  };
  // "vthumb:abc:" fails because its path is empty and "vthumb:abc" because it has no colon, while
  // a relative path with backslashes is accepted and cleaned.
  constexpr Case kCases[] = {
      {"vthumb:3e8-3b9aca00:/a.mkv", true, "3e8-3b9aca00", "/a.mkv"},
      {"vthumb:/Movies/a.mkv", true, "", "/Movies/a.mkv"},
      {"vthumb:v1:Movies\\b.mkv", true, "v1", "/Movies/b.mkv"},
      {"vthumb:abc:", false, "", ""},
      {"vthumb:", false, "", ""},
      {"vthumb:abc", false, "", ""},
      {"thumbs/a.jpg", false, "", ""},
      {"vthum", false, "", ""},
  };
  for (const auto& c : kCases) {
    auto got = parseVideoThumbTag(c.tag);
    ASSERT_EQ(got.has_value(), c.ok) << c.tag;
    if (!got) continue;
    EXPECT_EQ(got->version, c.version) << c.tag;
    EXPECT_EQ(got->path, c.path) << c.tag;
  }
  // A negative size survives the round trip as its version text.
  auto neg = parseVideoThumbTag(makeVideoThumbTag(e));
  ASSERT_TRUE(neg.has_value());
  EXPECT_EQ(neg->version, "-1--3b9aca00");
}

TEST(ThumbWidthBucket, Table) {
  struct Case {
    int64_t in;
    int want;
  };
  // 720 and 721 sit on either side of the bucket border.
  constexpr Case kCases[] = {{0, 640}, {300, 640}, {720, 640}, {721, 960}, {1920, 960}, {-5, 640}};
  for (const auto& c : kCases) EXPECT_EQ(ThumbWidthBucket(c.in), c.want) << c.in;
}

TEST(ThumbKeys, StableAndDistinct) {
  // Blanks around the address and a missing leading slash must not change the key, whereas version
  // and width must.
  std::string k = stableThumbKey(" smb://nas/share ", "Movies/a.mkv", "3e8-1", 640);
  EXPECT_EQ(k.size(), 32u);
  EXPECT_EQ(k, stableThumbKey("smb://nas/share", "/Movies/a.mkv", "3e8-1", 640));
  EXPECT_NE(k, stableThumbKey("smb://nas/share", "/Movies/a.mkv", "3e8-2", 640));
  EXPECT_NE(k, stableThumbKey("smb://nas/share", "/Movies/a.mkv", "3e8-1", 960));
  EXPECT_EQ(stableThumbKey("b", "/p", "v", 640), Sha256Hex16("v1|b|/p|v|640"));
  EXPECT_EQ(thumbFlightKey("src", 1, 2, 640), Sha256Hex16("v1|src|1|2|640"));
  // SHA-256 of "abc", first 16 bytes.
  EXPECT_EQ(Sha256Hex16("abc"), "ba7816bf8f01cfea414140de5dae2223");
}

}  // namespace
}  // namespace orvan::filesource::internal
