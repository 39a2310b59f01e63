// The blur and scroll-edge materials as they paint through the painter.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/plugins/glass/blur.h"
#include "framework/ui/engine.h"
#include "framework/ui/paint_testing.h"

namespace vesk::glass {
namespace {

using ui::testing::PaintWin;
using ui::testing::Rgb;

// Points the engine's painter at a scene of its own, so what a material paints can be inspected
// without running a frame. Scale and theme have to be in place before painting, since the recorded
// operations carry scaled coordinates and theme colours.
struct blurWin {
  PaintWin w;
  scene::Scene s;
  ui::Painter& p = w.e.painter;
  explicit blurWin(float scale = 1, bool dark = false) {
    s.Reset(400, 400, {});
    p.e = &w.e;
    p.s = &s;
    p.scale = scale;
    w.e.theme = dark ? ui::DarkTheme() : ui::LightTheme();
  }
  // This body runs before the members are destroyed, and s goes before w, which owns the painter.
  // Without the reset the painter would hold a pointer to a dead scene while w is torn down.
  ~blurWin() { p.s = nullptr; }
  // Skips operations that carry no effect, so an index into this list matches one into s.Ops only
  // while the effects come first.
  std::vector<const scene::EffectOp*> effects() const {
    std::vector<const scene::EffectOp*> out;
    for (const auto& op : s.Ops) {
      if (const scene::EffectOp* e = s.EffectOf(op)) out.push_back(e);
    }
    return out;
  }
};

TEST(BlurMaterial, Layers) {
  ui::LinearGradient up;
  up.From = Rgb(0, 0, 0, 0);
  up.To = Rgb(0, 0, 0, 255);
  // Both ends transparent: the blur is 0 all along the mask.
  ui::LinearGradient none = up;
  none.To.A = 0;
  struct Case {
    const char* name;
    float radius, scale;
    const ui::LinearGradient* mask;
    std::array<float, 4> radii;
    std::vector<float> blurs;
  };
  // Blurs add by their squares, so a band from lo to hi needs a layer of sqrt(hi² − lo²). The last
  // band, 10 to 20, gives sqrt(400 − 100) = 17.3205, and the band 2.5 to 5 gives sqrt(25 − 6.25) =
  // 4.3301.
  const Case kCases[] = {
      {"radius 20 without a mask is one layer", 20, 1, nullptr, {}, {20}},
      {"in device pixels at scale 2", 20, 2, nullptr, {}, {40}},
      {"a mask from 0 to 255 is five layers", 20, 1, &up, {}, {1.25f, 2.1650635f, 4.330127f, 8.660254f, 17.320509f}},
      {"with rounded corners too", 20, 1, &up, {4, 4, 4, 4}, {1.25f, 2.1650635f, 4.330127f, 8.660254f, 17.320509f}},
      {"a mask that is transparent at both ends paints nothing", 20, 1, &none, {}, {}},
      {"zero radius", 0, 1, nullptr, {}, {}},
      {"NaN radius", std::nanf(""), 1, nullptr, {}, {}},
      {"infinite radius", INFINITY, 1, nullptr, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    blurWin bw(c.scale);
    Blur b(c.radius, c.mask);
    b.PaintMaterial(bw.p, 10, 20, 100, 60, c.radii);
    const auto fx = bw.effects();
    ASSERT_EQ(fx.size(), c.blurs.size());
    for (size_t i = 0; i < fx.size(); i++) {
      EXPECT_EQ(fx[i]->Effect, blurEffect());
      EXPECT_NEAR(fx[i]->Blur, c.blurs[i], 1e-4f) << i;
      EXPECT_EQ(bw.s.Ops[i].Radii[0], c.radii[0] * c.scale);
    }
    if (!c.mask && !fx.empty()) {
      const float r = c.radius * c.scale;
      // The negative third value marks a base layer, which blurWeight counts as 1 at every point.
      EXPECT_EQ(fx[0]->Params[1], (std::array<float, 4>{r, r, -1, 0})) << "full weight everywhere";
      EXPECT_TRUE(ui::sameRect(bw.s.Ops[0].Rect, scene::Rect{10 * c.scale, 20 * c.scale, 100 * c.scale, 60 * c.scale}));
    }
    if (c.mask && !fx.empty()) {
      // Square corners: each layer's rectangle shrinks to where it shows; with
      // rounded corners every layer covers the element.
      const bool square = c.radii[0] == 0;
      const scene::Rect& last = bw.s.Ops.back().Rect;
      // The last layer serves the band from 10 to 20, so it shows only where the mask is more than
      // half opaque. The expected rectangle is left unscaled because the masked cases run at scale
      // 1.
      EXPECT_EQ(ui::sameRect(last, {10, 20, 100, 60}), !square);
    }
  }
}

TEST(BlurMaterial, ReducedTransparencyFillsWithTheBackground) {
  blurWin bw;
  bw.w.e.prefs.ReduceTransparency = true;
  Blur(20).PaintMaterial(bw.p, 0, 0, 50, 50, {3, 3, 3, 3});
  ScrollEdge(true, false, Rgb(10, 20, 30, 100)).PaintMaterial(bw.p, 0, 50, 50, 10, {});
  // Two plain fills and no effect: nothing of the backdrop is read when transparency is reduced.
  ASSERT_EQ(ui::testing::Kinds(bw.s), "00");
  const style::Color bg = bw.w.e.theme->Background;
  EXPECT_EQ(bw.s.Ops[0].Color.R, bg.R);
  EXPECT_EQ(bw.s.Ops[0].Radii, (scene::Quad{3, 3, 3, 3}));
  EXPECT_EQ(bw.s.Ops[1].Color.B, 30);
  EXPECT_EQ(bw.s.Ops[1].Color.A, 255) << "the scroll edge's colour made opaque";
}

TEST(ScrollEdgeMaterial, HardBandAndItsHairline) {
  struct Case {
    const char* name;
    float scale;
    bool dark, bottom;
    float lineY, lineH;
    uint8_t lineA;
  };
  // The line is one device pixel high in each case. The top band ends at 10 + 30 = 40 dips, which
  // is pixel 80 at scale 2; the bottom band starts at 10, so its line lies at 9. In the dark theme
  // the alpha of 18 at scale 2 becomes 9 at scale 1, where the line is twice as thick in dips.
  const Case kCases[] = {
      {"top band at scale 2, dark: half a dip, full alpha", 2, true, false, 2 * 40, 1, 18},
      {"top band at scale 1, light: one dip, half alpha", 1, false, false, 40, 1, 13},
      {"bottom band draws above itself", 1, true, true, 9, 1, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    blurWin bw(c.scale, c.dark);
    ScrollEdge(true, c.bottom).PaintMaterial(bw.p, 0, 10, 100, 30, {});
    // The effect comes first and the hairline second, which is why the line is read from Ops[1]
    // below.
    ASSERT_EQ(ui::testing::Kinds(bw.s), "60");
    const auto fx = bw.effects();
    ASSERT_EQ(fx.size(), 1u);
    const float b = 6.4f * c.scale;
    EXPECT_FLOAT_EQ(fx[0]->Blur, b);
    EXPECT_EQ(fx[0]->Params[1], (std::array<float, 4>{b, b, -1, 0}));
    EXPECT_EQ(fx[0]->Params[2], (std::array<float, 4>{0.25f, 0.03f, 0.8245f, 0}));
    const style::Color bg = bw.w.e.theme->Background;
    const float l = (0.2126f * bg.R + 0.7152f * bg.G + 0.0722f * bg.B) / 255;
    // The background is pulled slightly towards its own luminance and lifted by 0.03. The weights
    // in l add up to 1, so a grey keeps its hue; white would reach 1.03, hence the clamp.
    EXPECT_NEAR(fx[0]->Params[3][0], std::clamp((bg.R / 255.0f - l) * 0.947f + l + 0.03f, 0.0f, 1.0f), 1e-5f);
    EXPECT_EQ(fx[0]->Params[3][3], 1);
    const scene::Op& line = bw.s.Ops[1];
    EXPECT_EQ(line.Rect.Y, c.lineY);
    EXPECT_EQ(line.Rect.H, c.lineH);
    EXPECT_EQ(line.Rect.W, 100 * c.scale);
    EXPECT_EQ(line.Color.A, c.lineA);
    EXPECT_EQ(line.Color.R, c.dark ? 255 : 0);
  }
}

TEST(ScrollEdgeMaterial, SoftBandFadesFromTheEdge) {
  struct Case {
    const char* name;
    bool bottom;
    std::array<float, 4> radii;
    std::string kinds;
  };
  const Case kCases[] = {
      {"top band", false, {}, "0"},
      {"bottom band", true, {}, "0"},
      {"unequal corners fill a path", false, {6, 6, 0, 0}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    blurWin bw;
    ScrollEdge(false, c.bottom).PaintMaterial(bw.p, 0, 0, 100, 30, c.radii);
    ASSERT_FALSE(bw.s.Ops.empty());
    EXPECT_TRUE(bw.effects().empty());
    // An empty string means the exact sequence is not fixed; such a case only has to contain a
    // path mask, kind 2.
    if (!c.kinds.empty()) {
      EXPECT_EQ(ui::testing::Kinds(bw.s), c.kinds);
      const scene::Op& op = bw.s.Ops[0];
      EXPECT_EQ(op.Paint, scene::kPaintLinear);
      // With an opaque background this is 255 × 0.85 = 216.75, rounded to 217.
      const style::Color bg = bw.w.e.theme->Background;
      // The dense end lies at the scroll view's edge: the start of the line.
      EXPECT_EQ(op.Color.A, std::lround(bg.A * 0.85f));
      EXPECT_EQ(op.Color2.A, 0);
      const float startY = op.Gradient[1], endY = op.Gradient[3];
      // The gradient runs down from the top edge for a top band and up from the bottom edge for a
      // bottom one.
      EXPECT_EQ(startY < endY, !c.bottom);
    } else {
      EXPECT_NE(ui::testing::Kinds(bw.s).find('2'), std::string::npos) << "a path mask";
    }
  }
}

TEST(ScrollEdgeMaterial, SoftBandStaysInsideItsBox) {
  // A 100 × 10 top band under a 40-dip box, fading from black; the window is
  // white elsewhere.
  struct Case {
    const char* name;
    std::array<float, 4> radii;
  };
  const Case kCases[] = {
      {"corners that fit", {5, 0, 0, 5}},
      {"left corners longer than the band is tall", {30, 0, 0, 30}},
      {"bottom corners longer than the band is tall", {0, 0, 40, 40}},
      {"a NaN corner is square", {std::nanf(""), 4, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PaintWin w(100, 60);
    w.e.theme = ui::LightTheme();
    // This box takes rows 0 to 39 and pushes the band to rows 40 to 49, leaving room on both sides
    // for stray pixels to show.
    w.Box(w.e.root, ui::testing::Sized(100, 40));
    ui::cstyle st = ui::testing::Sized(100, 10);
    st.Corners.TopLeft = c.radii[0];
    st.Corners.TopRight = c.radii[1];
    st.Corners.BottomRight = c.radii[2];
    st.Corners.BottomLeft = c.radii[3];
    st.Corners.set = true;
    const ui::nodeID band = w.Box(w.e.root, st);
    w.e.setMaterial(band, std::make_shared<ScrollEdge>(false, false, Rgb(0, 0, 0)));
    w.Frame();
    const auto img = ui::testing::DrawScene(w.Painted());
    auto red = [&](int x, int y) { return img.pix[4 * (y * img.w + x)]; };
    EXPECT_LT(red(50, 41), 128) << "the band's dense top is painted";
    int outside = 0;
    for (int y = 0; y < img.h; y++) {
      // Jumps over the band's own ten rows, so row 50 is the next one counted.
      if (y == 40) y = 50;
      // Black on white darkens the channels alike, so one is enough. The limit of 250 tolerates
      // small rounding differences in the white.
      for (int x = 0; x < img.w; x++) outside += red(x, y) < 250;
    }
    EXPECT_EQ(outside, 0) << "pixels painted above or below the band";
  }
}

}  // namespace
}  // namespace vesk::glass
