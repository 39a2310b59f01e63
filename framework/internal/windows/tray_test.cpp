/*
 * Checks the tray and taskbar decisions against worked numbers, without a window or a notification
 * area. The PNG cases encode a small image in memory and then cut or alter its bytes, so no image
 * file is needed.
 */
#include "framework/internal/windows/tray.h"

#include <gtest/gtest.h>

#include "framework/internal/windows/png_codec.h"
#include "framework/internal/windows/taskbar.h"

namespace vesk::windows {
namespace {

TEST(TrayFlags, Table) {
  EXPECT_EQ(trayFlags(false, false, 0), kNifMessage);
  EXPECT_EQ(trayFlags(true, false, 0), kNifMessage | kNifIcon);
  // A tooltip brings two flags, kNifTip and kNifShowTip.
  EXPECT_EQ(trayFlags(true, true, kNifInfo), kNifMessage | kNifIcon | kNifTip | kNifShowTip | kNifInfo);
}

TEST(CopyUTF16, CutsWithoutSplittingAPair) {
  std::array<char16_t, kTipUnits> buf{};
  // 128 units leave room for 127 letters, with the NUL at index 127.
  EXPECT_EQ(copyUTF16(buf, std::string(200, 'a')), 127u);
  EXPECT_EQ(buf[126], u'a');
  EXPECT_EQ(buf[127], 0);
  // 126 units, then a pair that would straddle the limit.
  const std::string pair_last = std::string(126, 'a') + "\U0001F600";
  EXPECT_EQ(copyUTF16(buf, pair_last), 126u);
  EXPECT_EQ(buf[126], 0);
  // 125 letters and a whole pair make exactly 127 units, so nothing is cut.
  EXPECT_EQ(copyUTF16(buf, std::string(125, 'a') + "\U0001F600"), 127u);
  // The explicit length keeps the inner NUL in the string; copyUTF16 then drops it.
  EXPECT_EQ(copyUTF16(buf, std::string("a\0b", 3)), 2u);
  EXPECT_EQ(buf[1], u'b');
  // With no room even for the NUL, nothing may be written.
  EXPECT_EQ(copyUTF16({}, "x"), 0u);
}

TEST(TrayMenuAt, ByEdge) {
  const rect32 icon{100, 1000, 120, 1020};
  const rect32 tb{0, 990, 1920, 1030};
  // The icon's centre is (110, 1010). A bottom bar puts the menu at 990 − 18 = 972 and stretches
  // the excluded rectangle up to there.
  EXPECT_EQ(trayMenuAt(icon, tb, 3, 18), (trayPlacement{110, 972, 0x64, {0, 972, 1920, 1030}}));
  EXPECT_EQ(trayMenuAt(icon, tb, 1, 18), (trayPlacement{110, 1048, 0x44, {0, 990, 1920, 1048}}));
  EXPECT_EQ(trayMenuAt(icon, tb, 0, 12), (trayPlacement{1932, 1010, 0x10, {0, 990, 1932, 1030}}));
  EXPECT_EQ(trayMenuAt(icon, tb, 2, 12), (trayPlacement{-12, 1010, 0x18, {-12, 990, 1920, 1030}}));
  EXPECT_TRUE(overlaps(icon, tb));
  EXPECT_FALSE(overlaps({0, 0, 10, 10}, {10, 0, 20, 10}));  // touching is no overlap
}

TEST(RefusalLog, OncePerRun) {
  refusalLog r;
  EXPECT_TRUE(r.added(false));
  EXPECT_FALSE(r.added(false));
  // A success logs nothing but ends the run, so the next failure is logged again.
  EXPECT_FALSE(r.added(true));
  EXPECT_FALSE(r.refused);
  EXPECT_TRUE(r.added(false));
}

TEST(IconPixels, RefusesBadData) {
  rgbaImage img;
  img.width = 3;
  img.height = 2;
  img.pix.assign(3 * 2 * 4, static_cast<char>(0xFF));
  const auto png = encodePNG(img);
  ASSERT_TRUE(png);
  EXPECT_EQ(iconPixels(*png, 0).value(), 3u);
  EXPECT_EQ(iconPixels(*png, 32).value(), 32u);
  EXPECT_FALSE(iconPixels("", 16));
  // Twelve bytes hold the PNG signature and a chunk length, but not the dimensions.
  EXPECT_FALSE(iconPixels(png->substr(0, 12), 16));
  // A header claiming 2^31 pixels is refused before anything decodes it.
  std::string huge = *png;
  const unsigned char dims[8] = {0, 1, 0, 0, 0, 0, 0x80, 0};
  // Bytes 16 to 23 of a PNG hold width and height, high byte first: 65536 × 32768 = 2^31.
  std::copy(dims, dims + 8, huge.begin() + 16);
  EXPECT_FALSE(iconPixels(huge, 16));
}

TEST(Progress, FlagsAndValues) {
  struct C {
    const char* state;
    double value;
    progressCall want;
  };
  // States match case-sensitively, so "Normal" gets flag 0 like the empty one. 0.33339 gives 3333,
  // which shows truncation and not rounding.
  const C cases[] = {
      {"normal", 0.5, {2, 5000}},   {"indeterminate", 0.5, {1, std::nullopt}}, {"paused", 1, {8, 10000}},
      {"error", 0.25, {4, 2500}},   {"", 0.5, {0, std::nullopt}},              {"Normal", 0.5, {0, std::nullopt}},
      {"normal", -3, {2, 0}},       {"normal", 7, {2, 10000}},                 {"normal", std::nan(""), {2, 0}},
      {"normal", 0.33339, {2, 3333}},
  };
  for (const auto& c : cases) EXPECT_EQ(progressFor(c.state, c.value), c.want) << c.state << " " << c.value;
}

TEST(IconSize, SystemOrScaled) {
  EXPECT_EQ(iconSize(std::nullopt, 16, 144), 24);
  EXPECT_EQ(iconSize(std::nullopt, 32, 144), 48);
  // A metric of 0 counts as no answer, so the base is scaled.
  EXPECT_EQ(iconSize(0, 32, 96), 32);
  EXPECT_EQ(iconSize(20, 16, 96), 20);
}

}  // namespace
}  // namespace vesk::windows
