#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "framework/base/log.h"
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

}  // namespace
}  // namespace vesk::ui
