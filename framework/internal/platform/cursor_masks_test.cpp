/*
 * Checks the drawn size, the mask sizes and hot spots, and then single pixels chosen near the
 * borders of the shapes. The pixel helper turns the two mask bits back into one letter, so the
 * expectations read as colours.
 */
#include "framework/internal/platform/cursor_masks.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

// 'w' white, 'b' black, '.' transparent, at column j, row i.
char pixel(const cursorMask& m, int n, int i, int j) {
  const size_t byte = static_cast<size_t>(i) * static_cast<size_t>(n / 8) + static_cast<size_t>(j / 8);
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (j % 8));
  const bool a = m.andMask[byte] & bit, x = m.xorMask[byte] & bit;
  // Both bits set would invert the screen below the cursor, which the drawing must not produce.
  if (a) return x ? '?' : '.';
  return x ? 'w' : 'b';
}

TEST(DrawnCursorSize, ClampedAndRoundedDown) {
  const int kCases[][2] = {{0, 32}, {32, 32}, {40, 32}, {47, 32}, {48, 48}, {100, 96}, {256, 256}, {1000, 256}};
  for (const auto& c : kCases) EXPECT_EQ(drawnCursorSize(c[0]), c[1]) << c[0];
}

TEST(CursorMasks, SizesAndHotSpots) {
  struct Case {
    uint8_t value;
    int n, hot;
  };
  const Case kCases[] = {{kCursorPlus, 32, 16}, {kCursorZoomIn, 32, 13}, {kCursorZoomOut, 32, 13},
                         {kCursorPlus, 96, 48}, {kCursorZoomIn, 96, 39}, {kCursorZoomOut, 48, 19}};
  for (const auto& c : kCases) {
    const auto m = cursorMasks(c.value, c.n);
    ASSERT_EQ(m.andMask.size(), static_cast<size_t>(c.n * c.n / 8)) << int(c.value) << "@" << c.n;
    ASSERT_EQ(m.xorMask.size(), m.andMask.size());
    EXPECT_EQ(m.hotX, c.hot) << int(c.value) << "@" << c.n;
    EXPECT_EQ(m.hotY, c.hot) << int(c.value) << "@" << c.n;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) ASSERT_NE(pixel(m, c.n, i, j), '?') << "inverted pixel at " << i << "," << j;
  }
  // 25 is one below the first cursor value drawn here.
  EXPECT_TRUE(cursorMasks(25, 32).andMask.empty());
  EXPECT_TRUE(cursorMasks(kCursorPlus, 40).andMask.empty()) << "not a multiple of 16";
}

TEST(CursorMasks, Shapes) {
  const auto plus = cursorMasks(kCursorPlus, 32);
  EXPECT_EQ(pixel(plus, 32, 16, 16), 'w') << "centre";
  // Row 5 has its centre at 5.5, exactly 10.5 from the middle and so still on the white arm. Row 4
  // is 11.5 away, past the arm but inside the 11.75 outline.
  EXPECT_EQ(pixel(plus, 32, 16, 5), 'w') << "arm";
  EXPECT_EQ(pixel(plus, 32, 16, 4), 'b') << "outline at the arm's end";
  EXPECT_EQ(pixel(plus, 32, 0, 0), '.') << "corner";
  EXPECT_EQ(pixel(plus, 32, 10, 10), '.') << "between the arms";

  const auto in = cursorMasks(kCursorZoomIn, 32);
  const auto out = cursorMasks(kCursorZoomOut, 32);
  // Lens centre is design (12, 12): pixel 13 at scale 0.75.
  EXPECT_EQ(pixel(in, 32, 13, 13), 'b') << "plus bars cross";
  EXPECT_EQ(pixel(out, 32, 13, 13), 'b') << "minus bar";
  EXPECT_EQ(pixel(in, 32, 10, 13), 'b') << "vertical bar of the plus";
  // Row 10 maps to about 3.3 units above the lens centre: within the plus's vertical bar, outside
  // the minus, and inside the ring.
  EXPECT_EQ(pixel(out, 32, 10, 13), 'w') << "glass above the minus";
  EXPECT_EQ(pixel(out, 32, 13, 6), 'b') << "ring";
  EXPECT_EQ(pixel(out, 32, 20, 20), 'b') << "handle";
  // Maps to design 30, about 4.2 units from the handle's end at 27, where the radius is 2.25.
  EXPECT_EQ(pixel(out, 32, 26, 26), '.') << "past the handle's end";
  EXPECT_EQ(pixel(out, 32, 0, 31), '.') << "far corner";
  EXPECT_EQ(pixel(out, 32, 31, 0), '.');
}

}  // namespace
}  // namespace vesk::platform
