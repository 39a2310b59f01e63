#include "framework/internal/windows/frame_math.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(FrameBorder, Table) {
  EXPECT_EQ(frameBorder(true, false, 19045, true), 1);
  EXPECT_EQ(frameBorder(true, false, 22000, true), 0);
  EXPECT_EQ(frameBorder(true, true, 19045, true), 0);
  EXPECT_EQ(frameBorder(true, false, 19045, false), 0);
  EXPECT_EQ(frameBorder(false, false, 19045, true), 0);
}

TEST(FrameClient, Table) {
  // The default calculation insets a resizable window by 8 on three sides and
  // takes 31 for the caption.
  const pixelBox proposed{100, 100, 900, 700};
  const pixelBox computed{108, 131, 892, 692};
  const pixelBox work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    bool maximized, thick, hidden;
    uint32_t build;
    std::optional<pixelBox> work;
    pixelBox want;
  };
  const Case kCases[] = {
      {"windows 10 frameless: a pixel wider on three sides, up to the top", false, true, false, 19045, work,
       {107, 100, 893, 693}},
      {"windows 11 hidden title bar keeps the top row as frame", false, true, true, 22000, work,
       {108, 101, 892, 692}},
      {"maximised takes the work area, so the taskbar stays visible", true, true, false, 19045, work, work},
      {"maximised off every monitor stays proposed", true, true, false, 19045, std::nullopt, proposed},
      {"without a thick frame the whole window is client", false, false, false, 19045, work, proposed},
  };
  for (const auto& c : kCases) {
    const int64_t border = frameBorder(true, false, c.build, c.thick);
    EXPECT_EQ(frameClient(proposed, computed, c.maximized, c.work, c.thick, c.hidden, c.build, border), c.want)
        << c.name;
  }
}

TEST(FrameAround, InvertsFrameClient) {
  struct Case {
    bool hidden;
    uint32_t build;
  };
  const Case kCases[] = {{false, 19045}, {true, 19045}, {true, 22000}, {false, 22631}};
  for (const auto& c : kCases) {
    const pixelBox window{100, 100, 900, 700};
    const pixelBox computed{108, 131, 892, 692};
    const int64_t border = frameBorder(true, false, c.build, true);
    const auto client = frameClient(window, computed, false, std::nullopt, true, c.hidden, c.build, border);
    // AdjustWindowRectEx grows a client rectangle by the same default frame.
    const pixelBox adjusted{client.left - 8, client.top - 31, client.right + 8, client.bottom + 8};
    EXPECT_EQ(frameAround(client, adjusted, c.hidden, c.build, border), window) << c.hidden << c.build;
  }
}

TEST(MaximizeInWorkArea, Table) {
  const pixelBox monitor{0, 0, 1920, 1080};
  const pixelBox work{0, 0, 1920, 1040};
  // The system's maximised rectangle overhangs the monitor by 8 on each side.
  EXPECT_EQ(maximizeInWorkArea({-8, -8, 1928, 1088}, monitor, work), (pixelBox{-8, -8, 1928, 1048}));
  EXPECT_EQ(maximizeInWorkArea({-8, -8, 1928, 1088}, monitor, monitor), std::nullopt);
  EXPECT_EQ(maximizeInWorkArea({10, 10, 500, 500}, monitor, work), std::nullopt);
  const pixelBox left_bar{60, 0, 1920, 1080};
  EXPECT_EQ(maximizeInWorkArea({0, 0, 1920, 1080}, monitor, left_bar), (pixelBox{60, 0, 1920, 1080}));
}

TEST(FitWorkArea, VisibleFrameCoversWorkArea) {
  const pixelBox monitor{0, 0, 1920, 1080};
  const pixelBox work{0, 0, 1920, 1040};
  const pixelBox window{-7, 0, 1927, 1087};
  const pixelBox frame{0, 0, 1920, 1080};
  EXPECT_EQ(fitWorkArea(window, frame, monitor, work), (pixelBox{-7, 0, 1927, 1047}));
  EXPECT_EQ(fitWorkArea(window, work, monitor, work), std::nullopt);
  EXPECT_EQ(fitWorkArea(window, frame, monitor, monitor), std::nullopt);
  // An empty visible frame stands for the window rectangle.
  EXPECT_EQ(fitWorkArea({0, 0, 1920, 1080}, {}, monitor, work), (pixelBox{0, 0, 1920, 1040}));
}

TEST(KeepSizeLimits, Table) {
  struct Case {
    int64_t w, h;
    sizeLimits l;
    int64_t dpi, ww, wh;
  };
  const Case kCases[] = {
      {100, 100, {200, 150, 0, 0}, 96, 200, 150},
      {1000, 1000, {0, 0, 400, 300}, 144, 600, 450},
      {1000, 1000, {800, 0, 400, 0}, 96, 800, 1000},  // minimum wins over a smaller maximum
      {50, 50, {0, 0, 0, 0}, 96, 50, 50},
  };
  for (const auto& c : kCases) EXPECT_EQ(keepSizeLimits(c.w, c.h, c.l, c.dpi), std::make_pair(c.ww, c.wh));
}

TEST(MinMaxTrack, Table) {
  struct Case {
    sizeLimits l;
    int64_t dpi;
    trackSizes want;
  };
  const Case kCases[] = {
      {{0, 0, 0, 0}, 96, {}},
      {{400, 0, 0, 0}, 144, {true, 600, 0, std::nullopt, std::nullopt}},
      {{0, 0, 1000, 0}, 96, {false, 0, 0, 1000, std::nullopt}},
      // Limits that overflow when scaled are clamped, not wrapped to negatives.
      {{INT64_MAX, 0, 0, INT64_MAX / 3}, 480, {true, INT32_MAX, 0, std::nullopt, INT32_MAX}},
  };
  for (const auto& c : kCases) EXPECT_EQ(minMaxTrack(c.l, c.dpi), c.want);
}

TEST(AspectRect, Table) {
  const aspectInput free16x9{16, 39, 0, 0, 0, 0, 16.0 / 9};
  aspectInput capped = free16x9;
  capped.maxH = 600;
  struct Case {
    const char* name;
    pixelBox r;
    int64_t edge;
    aspectInput in;
    pixelBox want;
  };
  const Case kCases[] = {
      {"right edge to 1600 gives 900", {0, 0, 1616, 500}, 2, free16x9, {0, 0, 1616, 939}},
      {"left edge moves the left side", {0, 0, 1616, 500}, 1, free16x9, {0, 0, 1616, 939}},
      {"bottom drives the width", {0, 0, 500, 939}, 6, free16x9, {0, 0, 1616, 939}},
      {"top-left moves left and top", {100, 100, 1716, 600}, 4, free16x9, {100, -339, 1716, 600}},
      {"cut at the maximum height", {0, 0, 1616, 500}, 2, capped, {0, 0, 1083, 639}},
      {"client below 1 changes nothing", {0, 0, 10, 10}, 2, free16x9, {0, 0, 10, 10}},
  };
  for (const auto& c : kCases) EXPECT_EQ(aspectRect(c.r, c.edge, c.in), c.want) << c.name;

  aspectInput none = free16x9;
  none.ratio = 0;
  EXPECT_EQ(aspectRect({0, 0, 800, 600}, 2, none), (pixelBox{0, 0, 800, 600}));
}

TEST(AspectRect, HostileRectangles) {
  const aspectInput in{16, 39, 0, 0, 0, 0, 16.0 / 9};
  // Inverted and huge rectangles from another process stay in 32 bits.
  const auto r = aspectRect({INT64_MIN, 0, INT64_MAX, 10}, 2, in);
  EXPECT_GE(r.left, INT32_MIN);
  EXPECT_LE(r.right, INT32_MAX);
  EXPECT_LE(r.bottom, INT32_MAX);
  EXPECT_EQ(aspectRect({500, 500, 100, 100}, 2, in), (pixelBox{500, 500, 500, 500}));
}

TEST(ClientLimit, Table) {
  EXPECT_EQ(clientLimit(0, 96, 16), 0);
  EXPECT_EQ(clientLimit(10, 96, 16), 1);
  EXPECT_EQ(clientLimit(400, 144, 16), 584);
}

TEST(SaneBox, Table) {
  EXPECT_EQ(saneBox({10, 10, 5, 5}), (pixelBox{10, 10, 10, 10}));
  EXPECT_EQ(saneBox({INT64_MIN, 0, INT64_MAX, 1}), (pixelBox{INT32_MIN, 0, INT32_MAX, 1}));
}

}  // namespace
}  // namespace vesk::windows
