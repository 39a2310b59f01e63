/*
 * Checks the arithmetic and state rules behind a native surface with plain numbers, without
 * opening a window. They cover whether a frame fits its buffer, row packing, pixel to DIP
 * conversion, paint and occlusion state, retry delays and timer deadlines. Where a rule has
 * several cases, a table is walked in a loop and the failure message names the row or its inputs.
 */
#include "framework/internal/windows/surface_logic.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::windows {
namespace {

TEST(FrameFits, Table) {
  constexpr int64_t kBig = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    size_t len;
    int64_t stride, width, height;
    bool want;
  };
  // A pixel takes four bytes, so a width of 2 needs a stride of at least 8, and three such rows
  // need 24 bytes: 24 passes and 23 fails. The last two rows defeat a plain multiplication: 2^40
  // times 2^30 is 2^70, which wraps to 0 in 64 bits and would seem to fit a 64-byte buffer.
  const Case kCases[] = {
      {"exact buffer", 8 * 3, 8, 2, 3, true},
      {"one byte short", 8 * 3 - 1, 8, 2, 3, false},
      {"wider stride honoured", 12 * 3, 12, 2, 3, true},
      {"width zero", 100, 8, 0, 3, false},
      {"height zero", 100, 8, 2, 0, false},
      {"stride below a row would read each row into the next", 100, 4, 2, 3, false},
      {"negative stride", 100, -8, 2, 3, false},
      {"negative width", 100, 8, -2, 3, false},
      {"stride times height wrapping 64 bits", 64, int64_t{1} << 40, 1, int64_t{1} << 30, false},
      {"width times four overflowing", 64, kBig, kBig / 2, 1, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(frameFits(c.len, c.stride, c.width, c.height), c.want) << c.name;
  }
}

TEST(PackRows, DropsStridePaddingAndReusesTheBuffer) {
  // Two rows of two pixels, a padding word after each row.
  const std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE,
                                   9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
  // Eight words are more than the four pixels need, and the size must stay at eight. A caller
  // therefore cannot read the frame's size from the buffer.
  std::vector<uint32_t> out(8, 0xFFFFFFFF);
  packRows(px, 12, 2, 2, out);
  ASSERT_EQ(out.size(), 8u) << "a large enough buffer is not replaced";
  // Bytes 1, 2, 3, 4 are read as a little-endian word, so the first byte lands in the low bits.
  // The third word starts at 9, which shows that the 0xEE padding was skipped.
  EXPECT_EQ(out[0], 0x04030201u);
  EXPECT_EQ(out[1], 0x08070605u);
  EXPECT_EQ(out[2], 0x0C0B0A09u);
  EXPECT_EQ(out[3], 0x100F0E0Du);
  std::vector<uint32_t> small;
  packRows(px, 12, 2, 2, small);
  EXPECT_EQ(small.size(), 4u);
}

TEST(SizeInDIPs, Table) {
  struct Case {
    int64_t w, h;
    uint32_t dpi;
    surfaceSize want;
  };
  // The scale is dpi / 96, so 144 gives 1.5 and 801 pixels become 534. Fractions are kept, and a
  // DPI of 0 counts as a scale of 1.
  const Case kCases[] = {
      {800, 600, 96, {800, 600, 1}},
      {801, 601, 144, {534, 400.6666666666667, 1.5}},
      {101, 1, 120, {80.8, 0.8, 1.25}},
      {100, 50, 0, {100, 50, 1}},
  };
  for (const auto& c : kCases) {
    const auto s = sizeInDIPs(c.w, c.h, c.dpi);
    EXPECT_DOUBLE_EQ(s.width, c.want.width) << c.w << "@" << c.dpi;
    EXPECT_DOUBLE_EQ(s.height, c.want.height) << c.h << "@" << c.dpi;
    EXPECT_DOUBLE_EQ(s.scale, c.want.scale) << c.dpi;
  }
}

TEST(WindowPaintState, UnpaintedAndOccluded) {
  struct Case {
    bool minimized, drawn, visible, unpainted, occluded;
  };
  const Case kCases[] = {
      {true, true, true, true, true},     // minimised always gets direct requests
      {false, true, false, false, true},  // drawn once: a hidden window waits for its show
      {false, false, false, true, true},  // hidden before the first frame
      {false, false, true, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(unpaintedWindow(c.minimized, c.drawn, c.visible), c.unpainted)
        << c.minimized << c.drawn << c.visible;
    EXPECT_EQ(occludedWindow(c.minimized, c.visible), c.occluded) << c.minimized << c.visible;
  }
}

TEST(RefreshFromFrequency, DefaultValuesMeanUnknown) {
  EXPECT_EQ(refreshFromFrequency(0), 0);
  EXPECT_EQ(refreshFromFrequency(1), 0);
  EXPECT_EQ(refreshFromFrequency(2), 2);
  EXPECT_EQ(refreshFromFrequency(144), 144);
}

TEST(CompositionBackoff, Schedules) {
  // The delay doubles from 1000 ms and is capped: six failures would give 64000, so 60000 is
  // returned.
  const int64_t kMake[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
  for (int64_t f = 0; f < 9; ++f) EXPECT_EQ(backoffMs(f), kMake[f]) << "after " << f << " failures";
  EXPECT_EQ(backoffMs(-1), 1000);
  // Doubling a thousand times would run far past 64 bits, so a large count must end at the cap
  // without overflowing.
  EXPECT_EQ(backoffMs(1000), 60000);
  // The first loss retries at once, the following ones wait 1, 2, 4 ... 60 s.
  const int64_t kLoss[] = {0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (int64_t f = 0; f < 9; ++f) EXPECT_EQ(lossRetryMs(f), kLoss[f]) << "after " << f << " losses";
}

TEST(ComposeTimer, DelayAndRearm) {
  EXPECT_EQ(timerDelayMs(0, 1), 1u) << "rounded up";
  EXPECT_EQ(timerDelayMs(0, 1000000), 1u);
  EXPECT_EQ(timerDelayMs(0, 1000001), 2u);
  EXPECT_EQ(timerDelayMs(5, 5), 0u);
  EXPECT_EQ(timerDelayMs(10, 5), 0u) << "a passed time fires at once";
  EXPECT_EQ(timerDelayMs(0, std::numeric_limits<int64_t>::max()),
            static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
  // The true gap is 2^64 - 1, which a signed 64-bit subtraction cannot hold.
  EXPECT_EQ(timerDelayMs(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
            static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
      << "the widest gap";
  EXPECT_TRUE(composeSooner(0, 100)) << "nothing armed";
  EXPECT_TRUE(composeSooner(200, 100)) << "earlier time re-arms";
  EXPECT_FALSE(composeSooner(200, 200));
  EXPECT_FALSE(composeSooner(200, 300)) << "later time keeps the earlier timer";
}

}  // namespace
}  // namespace vesk::windows
