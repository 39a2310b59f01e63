#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/base/log.h"
#include "framework/internal/text/system.h"
#include "framework/ui/gradient.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/path.h"

namespace vesk::ui {
namespace {

using testing::PaintWin;
using testing::Rgb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Path Square(float x, float y, float side) {
  Path p;
  p.MoveTo(x, y);
  p.LineTo(x + side, y);
  p.LineTo(x + side, y + side);
  p.LineTo(x, y + side);
  p.Close();
  return p;
}

TEST(PaintPath, FillDrawsAMaskAndReusesItWhenMoved) {
  PaintWin w(120, 80);
  nodeID n = w.Box(w.e.root, testing::Sized(120, 80));
  float dx = 0;
  w.X(n).draw = [&](Painter& p, const scene::Rect&) {
    p.FillPath(Square(10 + dx, 10, 20), Rgb(255, 0, 0));
  };
  w.Frame();
  const auto& s = w.Painted();
  ASSERT_EQ(testing::Kinds(s).back(), '0' + scene::kOpGlyphs);
  ASSERT_EQ(s.Glyphs.size(), 1u);
  EXPECT_TRUE(w.e.paths->rasterized);
  const float x0 = s.Glyphs[0].X;
  auto img = testing::DrawScene(s);
  auto px = [&](int x, int y) { return std::array<uint8_t, 2>{img.pix[(y * img.w + x) * 4], img.pix[(y * img.w + x) * 4 + 1]}; };
  EXPECT_EQ(px(20, 20), (std::array<uint8_t, 2>{255, 0})) << "inside the square: red";
  EXPECT_NE(px(40, 20), (std::array<uint8_t, 2>{255, 0})) << "outside it";

  // A mask seen again is kept from then on; after that a shape moved by whole
  // pixels is found, not drawn again.
  for (int i = 1; i <= 3; i++) {
    dx = 5.0f * i;
    w.FrameFresh();
    const auto& s2 = w.Painted();
    ASSERT_EQ(s2.Glyphs.size(), 1u);
    EXPECT_EQ(s2.Glyphs[0].X, x0 + dx);
  }
  EXPECT_FALSE(w.e.paths->rasterized) << "moved by whole pixels: the mask is found, not drawn";
}

TEST(PaintPath, NothingToDraw) {
  struct Case {
    const char* name;
    void (*draw)(Painter&);
  };
  const Case kCases[] = {
      {"a lone move", [](Painter& p) {
         Path q;
         q.MoveTo(5, 5);
         p.FillPath(q, Rgb(0, 0, 0));
       }},
      {"a transparent colour", [](Painter& p) { p.FillPath(Square(0, 0, 10), Rgb(0, 0, 0, 0)); }},
      // A stroke without width has no area: it must not fill what it outlines.
      {"a stroke of width 0", [](Painter& p) { p.StrokePath(Square(5, 5, 30), 0, Rgb(0, 0, 0)); }},
      {"a stroke of negative width", [](Painter& p) { p.StrokePath(Square(5, 5, 30), -2, Rgb(0, 0, 0)); }},
  };
  for (const auto& c : kCases) {
    PaintWin w(60, 60);
    nodeID n = w.Box(w.e.root, testing::Sized(60, 60));
    w.X(n).draw = [&](Painter& p, const scene::Rect&) { c.draw(p); };
    w.Frame();
    EXPECT_TRUE(w.Painted().Glyphs.empty()) << c.name;
  }
}

TEST(PaintPath, LostPathsAreToldOnce) {
  std::vector<std::string> lines;
  log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  PaintWin w(60, 60);
  nodeID n = w.Box(w.e.root, testing::Sized(60, 60));
  w.X(n).draw = [&](Painter& p, const scene::Rect&) {
    Path q;
    q.MoveTo(0, 0);
    q.LineTo(kNaN, 3);
    q.LineTo(4, 4);
    p.FillPath(q, Rgb(0, 0, 0));
    p.StrokePath(q, 2, Rgb(0, 0, 0));
  };
  w.Frame();
  log::SetSinkForTesting(nullptr);
  int told = 0;
  for (const auto& l : lines) {
    if (l.find("vesk: a path was not drawn: it is wider or taller than float32 can place its "
               "points in (pathSpanMax)") != std::string::npos) {
      told++;
    }
  }
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(w.Painted().Glyphs.empty());
}

TEST(PaintPath, TrimmedStrokesFadeIn) {
  struct Case {
    const char* name;
    float trimEnd;
    LineCap cap;
    float opacity;
    uint8_t want;
  };
  // A 40-dip line stroked 8 wide: trimmed to 2 dips it is a quarter of its
  // width long.
  const Case kCases[] = {
      {"untrimmed", 1, LineCap::Round, 1, 200},
      {"a quarter of its width", 0.05f, LineCap::Round, 1, 50},
      {"butt caps do not fade", 0.05f, LineCap::Butt, 1, 200},
      {"group opacity scales the tint", 1, LineCap::Round, 0.5f, 100},
  };
  for (const auto& c : kCases) {
    PaintWin w(80, 40);
    cstyle st = testing::Sized(80, 40);
    if (c.opacity < 1) st.Opacity = {c.opacity, true};
    nodeID n = w.Box(w.e.root, st);
    w.X(n).draw = [&](Painter& p, const scene::Rect&) {
      Path q;
      q.MoveTo(10, 20);
      q.LineTo(50, 20);
      q.Cap(c.cap);
      q.Trim(0, c.trimEnd);
      p.StrokePath(q, 8, Rgb(0, 0, 0, 200));
    };
    w.Frame();
    const auto& s = w.Painted();
    ASSERT_EQ(s.Glyphs.size(), 1u) << c.name;
    EXPECT_NEAR(s.Glyphs[0].Color.A, c.want, 1) << c.name;
  }
}

TEST(PaintPath, GradientFillTakesItsPaint) {
  PaintWin w(60, 60);
  nodeID n = w.Box(w.e.root, testing::Sized(60, 60));
  LinearGradient g;
  g.From = Rgb(255, 0, 0);
  g.To = Rgb(0, 0, 255);
  g.Angle = 90;
  bool cleared = false;
  w.X(n).draw = [&](Painter& p, const scene::Rect&) {
    p.FillPathGradient(Square(10, 10, 20), g);
    cleared = p.pathPaint == nullptr;
  };
  w.Frame();
  EXPECT_TRUE(cleared);
  const auto& s = w.Painted();
  ASSERT_FALSE(s.Ops.empty());
  const auto& op = s.Ops.back();
  EXPECT_EQ(op.Kind, scene::kOpGlyphs);
  EXPECT_EQ(op.Paint, scene::kPaintLinear);
  EXPECT_NEAR(op.Gradient[0], 10, 1e-3);
  EXPECT_NEAR(op.Gradient[2], 30, 1e-3);
}


// Tiles of large masks. The window is the clip, so only the tiles inside it
// are drawn.
struct TileWin : PaintWin {
  TileWin(float w, float h, std::function<void(Painter&)> fn, text::System* sys = nullptr)
      : PaintWin(w, h) {
    e.textSystem = sys;
    nodeID n = Box(e.root, testing::Sized(w, h));
    X(n).draw = [fn = std::move(fn)](Painter& p, const scene::Rect&) { fn(p); };
    Frame();
  }
};

Path Rect(float x, float y, float w, float h) {
  Path p;
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.Close();
  return p;
}

TEST(PathTiles, OnlyTilesTheClipShows) {
  struct Case {
    const char* name;
    float window_w;
    std::vector<float> want_x;
  };
  // A 6000 × 20 bar from x = 10: its mask starts at 10 and is 6001 wide.
  const Case kCases[] = {
      {"the clip shows the first column only", 300, {10}},
      {"the clip reaches into the second column", 600, {10, 521}},
  };
  for (const auto& c : kCases) {
    TileWin w(c.window_w, 40,
              [](Painter& p) { p.FillPath(Rect(10, 10, 6000, 20), Rgb(255, 0, 0)); });
    const auto& s = w.Painted();
    std::vector<float> xs;
    for (const auto& g : s.Glyphs) {
      xs.push_back(g.X);
      EXPECT_LE(g.W, 511) << c.name;
    }
    EXPECT_EQ(xs, c.want_x) << c.name;
    const auto img = testing::DrawScene(s);
    for (int x : {12, static_cast<int>(c.window_w) - 3}) {
      EXPECT_EQ(img.pix[(20 * img.w + x) * 4], 255) << c.name << " x " << x;
      EXPECT_EQ(img.pix[(20 * img.w + x) * 4 + 1], 0) << c.name << " x " << x;
    }
  }
}

// A 5000-pixel square at (10, 10) in a 1100-pixel window shows 3 × 3 tiles:
// the top row and the left column hold edges, the four others lie inside.
TEST(PathTiles, InsideTilesOfAFillShareOneFullMask) {
  struct Case {
    const char* name;
    bool stroke;
    FillRule rule;
    size_t want_glyphs;
  };
  const Case kCases[] = {
      {"non-zero fill", false, FillRule::NonZero, 9},
      {"even-odd fill", false, FillRule::EvenOdd, 9},
      {"a stroked outline draws no inner tiles", true, FillRule::NonZero, 5},
  };
  for (const auto& c : kCases) {
    TileWin w(1100, 1100, [&](Painter& p) {
      Path q = Rect(10, 10, 5000, 5000);
      q.FillRule(c.rule);
      if (c.stroke) {
        p.StrokePath(q, 4, Rgb(0, 0, 255));
      } else {
        p.FillPath(q, Rgb(0, 0, 255));
      }
    });
    const auto& s = w.Painted();
    ASSERT_EQ(s.Glyphs.size(), c.want_glyphs) << c.name;
    const float x0 = s.Glyphs[0].X, y0 = s.Glyphs[0].Y;
    std::vector<const scene::Glyph*> inner;
    for (const auto& g : s.Glyphs)
      if (g.X > x0 && g.Y > y0) inner.push_back(&g);
    const auto img = testing::DrawScene(s);
    auto blue = [&](int x, int y) { return img.pix[(y * img.w + x) * 4 + 2] == 255 && img.pix[(y * img.w + x) * 4] == 0; };
    if (c.stroke) {
      EXPECT_TRUE(inner.empty()) << c.name;
      EXPECT_FALSE(blue(800, 800)) << c.name;
      EXPECT_TRUE(blue(10, 600)) << c.name << ": the left edge";
      continue;
    }
    ASSERT_EQ(inner.size(), 4u) << c.name;
    for (const auto* g : inner) {
      EXPECT_EQ(g->W, 511) << c.name;
      EXPECT_EQ(g->U, inner[0]->U) << c.name;
      EXPECT_EQ(g->V, inner[0]->V) << c.name;
    }
    for (auto [x, y] : {std::pair{800, 800}, {600, 1000}, {12, 12}, {1090, 20}})
      EXPECT_TRUE(blue(x, y)) << c.name << " at " << x << ", " << y;
    EXPECT_FALSE(blue(5, 5)) << c.name << ": outside";
  }
}

// 65 × 65 tiles of the mask would show: more than the limit.
TEST(PathTiles, TooManyVisibleTilesAreTold) {
  std::vector<std::string> lines;
  log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  TileWin w(33000, 33000, [&](Painter& p) { p.FillPath(Rect(1, 1, 32998, 32998), Rgb(0, 0, 0)); });
  log::SetSinkForTesting(nullptr);
  EXPECT_TRUE(w.Painted().Glyphs.empty());
  int told = 0;
  for (const auto& l : lines)
    told += l.find("vesk: a path was not drawn: more than pathTilesMax tiles of its mask show") !=
            std::string::npos;
  EXPECT_EQ(told, 1);
}

// Masks over 511 pixels that find no room in an atlas that could hold them
// open the crowded window: from then on such paths are tiled. The squares
// differ in size, since one moved by whole pixels would share its mask, and
// forty of them hold more pixels than the largest atlas.
TEST(PathTiles, CrowdedAtlasTilesLargeMasks) {
  struct Case {
    const char* name;
    int squares;
    bool want_tiled;
  };
  const Case kCases[] = {
      {"one large mask is drawn whole", 1, false},
      {"masks that crowd the atlas are tiled", 40, true},
  };
  for (const auto& c : kCases) {
    text::System sys;  // atlases of its own, at their first size
    TileWin w(
        700, 700,
        [&](Painter& p) {
          for (int i = 0; i < c.squares; i++)
            p.FillPath(Rect(10, 10, 600 + 5.0f * i, 600 + 5.0f * i), Rgb(255, 0, 0));
        },
        &sys);
    const auto& s = w.Painted();
    ASSERT_FALSE(s.Glyphs.empty()) << c.name;
    float widest = 0;
    for (const auto& g : s.Glyphs) widest = std::max(widest, g.W);
    EXPECT_EQ(widest <= 511, c.want_tiled) << c.name;
    EXPECT_EQ(w.e.paths->crowded > w.e.paints, c.want_tiled) << c.name;
    const auto img = testing::DrawScene(s);
    for (int d : {15, 300, 600}) {
      EXPECT_EQ(img.pix[(d * img.w + d) * 4], 255) << c.name << " at " << d;
      EXPECT_EQ(img.pix[(d * img.w + d) * 4 + 1], 0) << c.name << " at " << d;
    }
  }
}


// Before the last pass: a full mask atlas in a frame that drew large paths
// opens the crowded window and marks the pass as the last one.
TEST(PathTiles, LastRoomOpensTheCrowdedWindow) {
  struct Case {
    const char* name;
    bool full, drawn_now, large;
    bool want_switching;
  };
  const Case kCases[] = {
      {"full, with large masks of this frame", true, true, true, true},
      {"the atlas has room", false, true, true, false},
      {"no path drawn in this frame", true, false, true, false},
      {"no large mask", true, true, false, false},
  };
  for (const auto& c : kCases) {
    text::System sys;
    PaintWin w(40, 40);
    w.e.textSystem = &sys;
    w.Frame();
    sys.BeginFrame();
    auto make = [](int64_t side) {
      return [side] { return text::maskPixels{side, side, std::vector<uint8_t>(side * side, 255), {}}; };
    };
    ASSERT_TRUE(sys.mask(1, make(8), true).OK);
    if (c.full) {
      EXPECT_FALSE(sys.mask(2, make(300), true).OK);
    }
    pathState ps;
    ps.painted = c.drawn_now ? w.e.paints : w.e.paints - 1;
    if (c.large) ps.large = {1};
    ps.lastRoom(w.e);
    EXPECT_TRUE(ps.spill.last) << c.name;
    EXPECT_EQ(ps.switching, c.want_switching) << c.name;
    EXPECT_EQ(ps.crowded, c.want_switching ? w.e.paints + 120 : 0) << c.name;
    w.e.textSystem = nullptr;
  }
}

// Sixty distinct 700-pixel squares need more atlas pixels than the largest
// atlas holds, even as tiles: the last pass draws them on the CPU.
TEST(PathSpill, LastPassDrawsOnTheCPU) {
  std::vector<std::string> lines;
  log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  text::System sys;
  bool draw = true;
  TileWin w(
      720, 720,
      [&](Painter& p) {
        if (!draw) return;
        for (int i = 0; i < 60; i++)
          p.FillPath(Rect(10 + 0.25f * (i % 2), 10, 700 - 2.0f * i, 700 - 2.0f * i), Rgb(255, 0, 0));
        p.FillPath(Rect(300, 300, 20, 20), Rgb(0, 0, 255));
      },
      &sys);
  log::SetSinkForTesting(nullptr);
  const auto& s = w.Painted();
  int images = 0;
  const scene::Op* shown = nullptr;
  for (const auto& op : s.Ops) {
    if (op.Kind != scene::kOpImage) continue;
    images++;
    shown = &op;
  }
  ASSERT_EQ(images, 1) << "paths drawn back to back share one spill";
  EXPECT_GT(w.e.spilled(), 0u);
  EXPECT_EQ(static_cast<int>(shown->Rect.X) % 64, 0);
  EXPECT_EQ(static_cast<int>(shown->Rect.Y) % 64, 0);
  EXPECT_EQ(shown->Src.W, shown->Rect.W);
  const int right = static_cast<int>(shown->Rect.X + shown->Rect.W);
  EXPECT_TRUE(right % 64 == 0 || right == 720) << right << ": whole blocks, clamped to the canvas";
  EXPECT_EQ(shown->Image->W * shown->Image->H * 4, static_cast<int64_t>(shown->Image->Pix.size()));
  int told = 0;
  for (const auto& l : lines)
    told += l.find("vesk: drawing paths on the CPU: the mask atlas has no room for their masks, "
                   "as for many large paths that change every frame; opaque StrokePolyline lines "
                   "draw without masks on a GPU") != std::string::npos;
  EXPECT_EQ(told, 1);

  const auto img = testing::DrawScene(s);
  auto px = [&](int x, int y) {
    const uint8_t* q = &img.pix[(y * img.w + x) * 4];
    return std::array<int, 3>{q[0], q[1], q[2]};
  };
  for (auto [x, y] : {std::pair{12, 12}, {200, 650}, {650, 200}, {500, 500}})
    EXPECT_EQ(px(x, y), (std::array<int, 3>{255, 0, 0})) << x << ", " << y;
  EXPECT_EQ(px(310, 310), (std::array<int, 3>{0, 0, 255})) << "drawn later, on top";
  EXPECT_NE(px(5, 5), (std::array<int, 3>{255, 0, 0})) << "outside";

  // Without paths the spill is forgotten after 240 passes.
  draw = false;
  for (int i = 0; i < 239; i++) w.FrameFresh();
  EXPECT_FALSE(w.e.paths->spill.layers.empty());
  w.FrameFresh();
  w.FrameFresh();
  EXPECT_TRUE(w.e.paths->spill.layers.empty());
}

// A node whose paths went to the CPU spill shares the spill's canvas with the
// nodes painted after it: copied unchanged into a later frame, its image op
// would show what another node spilled there instead of its own paths.
TEST(PathSpill, AnUnchangedNodeWithSpilledPathsIsPaintedAgain) {
  text::System sys;
  PaintWin w(720, 1440);
  w.e.textSystem = &sys;
  const nodeID changing = w.Box(w.e.root, testing::Sized(720, 720));
  const nodeID still = w.Box(w.e.root, testing::Sized(720, 720));
  w.X(still).draw = [](Painter& p, const scene::Rect& b) {
    for (int i = 0; i < 60; i++)
      p.FillPath(Rect(b.X + 10 + 0.25f * (i % 2), b.Y + 10, 700 - 2.0f * i, 700 - 2.0f * i),
                 Rgb(255, 0, 0));
  };
  float shift = 0;
  w.X(changing).draw = [&](Painter& p, const scene::Rect& b) {
    for (int i = 0; i < 60; i++)
      p.FillPath(Rect(b.X + 10 + shift + 0.25f * (i % 2), b.Y + 10, 700 - 2.0f * i, 700 - 2.0f * i),
                 Rgb(0, 0, 255));
  };
  w.Frame();
  ASSERT_GT(w.e.spilled(), 0u);
  for (int frame = 0; frame < 3; frame++) {
    shift += 0.5f;
    w.e.mark(changing, kDirtyPaint);
    w.Frame();
    const auto kept = testing::DrawScene(w.Painted());
    w.FrameFresh();
    const auto fresh = testing::DrawScene(w.Painted());
    const auto [worst, off] = testing::CompareImages(kept, fresh, 2);
    EXPECT_EQ(off, 0) << "frame " << frame << ": worst difference " << worst;
  }
  w.e.textSystem = nullptr;
}


// Paths drawn right after a spilled one join its image op and add none of
// their own, so the ops a draw callback added do not bound what it drew.
TEST(PathSpill, ACallbackThatSpillsIsNotCulledByItsBox) {
  text::System sys;
  PaintWin w(720, 1440);
  w.e.textSystem = &sys;
  cstyle fixed = testing::Sized(720, 1460);
  fixed.NoShrink = true;
  const nodeID above = w.Box(w.e.root, fixed);
  fixed.Height = testing::Px(100);
  const nodeID below = w.Box(w.e.root, fixed);
  w.X(above).draw = [](Painter& p, const scene::Rect& b) {
    for (int i = 0; i < 60; i++)
      p.FillPath(Rect(b.X + 10 + 0.25f * (i % 2), b.Y + 10, 700 - 2.0f * i, 700 - 2.0f * i),
                 Rgb(255, 0, 0));
  };
  // The node lies below the window; what it draws reaches into it.
  w.X(below).draw = [](Painter& p, const scene::Rect& b) {
    p.FillPath(Rect(b.X + 10, b.Y - 160, 100, 100), Rgb(0, 255, 0));
  };
  // The first frame fills the atlas; from then on the large paths spill in
  // the first pass, and the small one after them joins their spill.
  w.Frame();
  ASSERT_GT(w.e.spilled(), 0u);
  ASSERT_GE(w.N(below).y, 1450.0f);
  w.e.mark(below, kDirtyPaint);
  for (int frame = 0; frame < 3; frame++) {
    w.e.mark(above, kDirtyPaint);
    w.Frame();
    const auto img = testing::DrawScene(w.Painted());
    const uint8_t* q = &img.pix[(1350 * img.w + 60) * 4];
    EXPECT_EQ((std::array<int, 3>{q[0], q[1], q[2]}), (std::array<int, 3>{0, 255, 0}))
        << "frame " << frame;
  }
  w.e.textSystem = nullptr;
}

// A large path that the last chance draws whole on the CPU is done: tiled as
// well, it would be drawn a second time over itself. The atlas is at its
// largest, full, and within the window in which the CPU takes what it refuses.
TEST(PathSpill, ALargePathSpilledWholeIsNotTiledToo) {
  text::System sys;
  PaintWin w(720, 720);
  w.e.textSystem = &sys;
  const nodeID n = w.Box(w.e.root, testing::Sized(720, 720));
  auto blank = [](int side) {
    return [side] { return text::maskPixels{side, side, std::vector<uint8_t>(side * side, 0), {}}; };
  };
  bool crowd = false;
  w.X(n).draw = [&](Painter& p, const scene::Rect&) {
    if (!crowd) {
      sys.mask(1, blank(3000), true, 3000, 3000);  // grows the atlas to its largest
      return;
    }
    if (!w.e.paths) w.e.paths = std::make_shared<pathState>();
    w.e.paths->spill.until = w.e.paints + 10;
    for (uint64_t k = 10; k < 1000 && sys.mask(k, blank(300), false, 300, 300).OK; k++) {
    }
    p.FillPath(Rect(30.3f, 10, 600, 600), Rgb(0, 0, 255, 128));
  };
  w.Frame();
  ASSERT_EQ(sys.MaskAtlas()->W(), scene::kMaxAtlasSize);
  crowd = true;
  w.FrameFresh();
  ASSERT_GT(w.e.spilled(), 0u);
  const auto img = testing::DrawScene(w.Painted());
  const uint8_t* q = &img.pix[(300 * img.w + 300) * 4];
  EXPECT_EQ((std::array<int, 3>{q[0], q[1], q[2]}), (std::array<int, 3>{127, 127, 255}))
      << "half-transparent blue over white, drawn once";
  w.e.textSystem = nullptr;
}

// A comb of strokes reaches all 42 visible tiles: more atlas pixels than one
// path may take, so it goes to the CPU at once.
TEST(PathSpill, ReachedTilesBeyondTheBudgetGoToTheCPU) {
  text::System sys;
  TileWin w(
      3100, 3100,
      [&](Painter& p) {
        Path q;
        for (int i = 0; i < 31; i++) {
          q.MoveTo(50 + 100.0f * i, 10);
          q.LineTo(50 + 100.0f * i, 6000);
        }
        p.StrokePath(q, 4, Rgb(0, 0, 0));
      },
      &sys);
  const auto& s = w.Painted();
  int images = 0;
  for (const auto& op : s.Ops) images += op.Kind == scene::kOpImage;
  EXPECT_EQ(images, 1);
  EXPECT_TRUE(s.Glyphs.empty());
  const auto img = testing::DrawScene(s);
  for (auto [x, y] : {std::pair{50, 20}, {1250, 1300}, {3050, 3090}})
    EXPECT_EQ(img.pix[(y * img.w + x) * 4 + 3], 255) << x << ", " << y;
  EXPECT_NE(img.pix[(1300 * img.w + 1200) * 4], img.pix[(1300 * img.w + 1250) * 4]) << "between the teeth";
}

}  // namespace
}  // namespace vesk::ui
