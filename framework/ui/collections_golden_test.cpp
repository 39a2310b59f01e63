// Scroll bars, dividers, the drag count badge and the insertion line drawn with
// the CPU renderer and compared with reference images in testdata/. Run with
// VESK_UPDATE_GOLDENS=1 to rewrite the references after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/ui/dividers.h"
#include "framework/ui/item_drag.h"
#include "framework/ui/list_bindings.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::PaintWin;
using testing::Rgb;
using testing::Sized;

// One pixel and the colour expected there, so that a few key points are checked without relying on
// a reference image.
struct Probe {
  int x, y;
  uint8_t r, g, b;
};

// One picture: the window size, the function that fills the window before its frame is painted,
// and the pixels to probe.
struct Golden {
  const char* name;
  float w, h;
  std::function<void(PaintWin&)> build;
  std::vector<Probe> probes;
};

// A white 100 × 120 scroller holding 400 of content, under the pointer.
nodeID Scroller(PaintWin& w) {
  cstyle s = Filled(100, 120, Rgb(255, 255, 255));
  s.Overflow = style::OverflowMode::ScrollY;
  const nodeID sc = w.Box(w.e.root, s);
  w.Box(sc, Sized(100, 400));
  w.e.under = sc;
  return sc;
}

void Bars(PaintWin& w) {
  const nodeID sc = Scroller(w);
  w.Lay();
  // 400 of content in a box of 120 can scroll by 280, so 140 is halfway. The thumb then covers y
  // 60 and leaves y 20 white, as the probes expect.
  w.e.x(sc).scrollY = 140;
}

void DraggedBar(PaintWin& w) {
  const nodeID sc = Scroller(w);
  w.Lay();
  // The drag state is planted directly, without pointer events. The scroll offset is left alone,
  // so the thumb stays at the top and covers y 20.
  w.e.scrollSys->drag = {sc, w.e.n(sc).gen, false, 0, 0, 80, 280};
}

void DividedRow(PaintWin& w) {
  cstyle row = Filled(160, 40, Rgb(255, 255, 255));
  row.Direction = style::Axis::Row;
  row.Padding = testing::All(4);
  row.Gap = 8;
  const nodeID r = w.Box(w.e.root, row);
  // The first box spans x 4 to 44 and the next starts at 52 after the gap. A rule 2 wide centred
  // between them covers 47 to 49, which the probe at x 48 hits.
  for (int i = 0; i < 3; i++) w.Box(r, Filled(40, 32, Rgb(40, 120, 220)));
  Dividers(Element(&w.e, r), Rule{2, Rgb(220, 40, 40)});
}

void Overlay(PaintWin& w, std::function<void(Painter&)> fn) {
  // The hook runs when the frame is painted, after this function has returned, so it keeps its own
  // copy of fn.
  const nodeID top = w.Box(w.e.root, Filled(160, 80, Rgb(255, 255, 255)));
  w.e.x(top).drawOver = [fn](Painter& p, const scene::Rect&) { fn(p); };
}

void Badge(PaintWin& w) {
  Overlay(w, [](Painter& p) { paintDragCount(p, 12, std::nullopt, 40, 50); });
}

void InsertionLine(PaintWin& w) {
  auto drag = std::make_shared<itemDrag>();
  drag->e = &w.e;
  drag->items = {4};
  // The first four numbers give a line from x 60 to 63 and y 10 to 70: the probe at x 61 hits it
  // and the one at 66 finds white.
  drag->line = [](float, float) { return std::array<float, 8>{60, 10, 3, 60, 0, 0, 160, 80}; };
  Overlay(w, [drag](Painter& p) {
    drag->grid = p.e->root;
    auto d = std::make_shared<drops>();
    d->valueOver = p.e->root;
    // The drop state is installed during painting, right before dragPaint reads the drag, so
    // layout runs without it.
    p.e->drop = d;
    drag->dragPaint(p);
  });
}

TEST(CollectionsGolden, Pictures) {
  const Golden kCases[] = {
      // The thumb: 6 wide, 3 from the right edge, 34.8 long, 40.6 down the
      // track; dragged it widens by 2 toward the content.
      {"collections_bars", 120, 130, Bars, {{94, 60, 173, 173, 173}, {94, 20, 255, 255, 255}, {50, 50, 255, 255, 255}}},
      {"collections_bar_dragged", 120, 130, DraggedBar, {{89, 20, 173, 173, 173}, {88, 20, 255, 255, 255}}},
      {"collections_dividers", 170, 50, DividedRow, {{48, 20, 220, 40, 40}, {20, 20, 40, 120, 220}}},
      {"collections_badge", 170, 90, Badge, {{52, 37, 37, 99, 235}}},
      {"collections_insertion_line", 170, 90, InsertionLine, {{61, 40, 37, 99, 235}, {66, 40, 255, 255, 255}}},
  };
  // Only the variable's presence counts; an empty value or 0 also turns rewriting on.
  const bool update = std::getenv("VESK_UPDATE_GOLDENS") != nullptr;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PaintWin w(c.w, c.h);
    c.build(w);
    w.Frame();
    const vesk::testing::RGBAImage got = testing::DrawScene(w.Painted());
    // Probes run before the update branch, so they are checked even while references are being
    // rewritten.
    for (const Probe& p : c.probes) {
      const size_t i = 4 * (size_t(p.y) * got.w + size_t(p.x));
      EXPECT_NEAR(got.pix[i], p.r, 6) << "at " << p.x << "," << p.y;
      EXPECT_NEAR(got.pix[i + 1], p.g, 6) << "at " << p.x << "," << p.y;
      EXPECT_NEAR(got.pix[i + 2], p.b, 6) << "at " << p.x << "," << p.y;
    }
    const std::string path = std::string("testdata/") + c.name + ".png";
    if (update) {
      std::filesystem::create_directories("testdata");
      // A failed assertion leaves the whole test, so the cases after it are not run.
      ASSERT_TRUE(vesk::testing::WritePNG(path, got)) << path;
      continue;
    }
    vesk::testing::RGBAImage want;
    ASSERT_TRUE(vesk::testing::ReadPNG(path, want)) << path << " (run with VESK_UPDATE_GOLDENS=1)";
    // Sizes are compared first, so the pixel comparison gets two images of the same shape.
    ASSERT_EQ(want.w, got.w);
    ASSERT_EQ(want.h, got.h);
    auto [worst, off] = testing::CompareImages(got, want, 3);
    EXPECT_EQ(off, 0) << "worst channel difference " << worst;
  }
}

}  // namespace
}  // namespace vesk::ui
