/*
 * Checks the glass pane from its resolved numbers to its rendered pixels. The material tests hold
 * paneMaterial against a table, then paint into a recording scene and read the op back, so they
 * see the parameters handed to the renderer and not the look. The pixel tests run the CPU side:
 * the lens, the edge normal and the tone curve by themselves, then a small scene through the
 * raster renderer. Effect parameters are read by position: p0 holds bezel, refraction, rim and rim
 * width, p1 and p4 the tints, p2 the tone, p3 the light's direction. Time is passed in or set on
 * the host's clock, so nothing waits.
 */
#include "framework/plugins/glass/glass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/internal/raster/raster_testutil.h"
#include "framework/ui/element.h"
#include "framework/ui/paint_testing.h"

namespace vesk::glass {
namespace {

using raster::testing::FillOp;
using raster::testing::Px;
using raster::testing::PxAt;
using ui::testing::PaintWin;
using ui::testing::Rgb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(GlassMaterial, PaneValues) {
  struct Case {
    const char* name;
    bool clear, dark;
    float s, scale, clarity;
    float bezel, refraction, rim, blur, low, high, curve, saturation;
  };
  // Refraction is 1.6 times the bezel in each row (20 gives 32, 96 gives 153.6). For a large pane
  // at scale 1 the bezel is 36 at clarity 0 and 48 at clarity 1, yet clarity 0.25 already gives
  // 42, the mean of the two; a straight line would give 39. The clarity range therefore has a stop
  // in between, and a change to one stop moves the rows on both sides of it.
  const Case kCases[] = {
      {"80 × 40 regular pane keeps the heavy values", false, false, 40, 1, 0, 20, 32, 0.35f, 1.4f, 0.541f, 1,
       1.2f, 1},
      {"large dark clear-most pane at scale 2", false, true, 300, 2, 1, 96, 153.6f, 0.5f, 4, 0.1f, 0.85f, 2,
       2.2f},
      {"clarity 0.25 halfway between the first two", false, false, 300, 1, 0.25f, 42, 67.2f, 0.425f, 7.5f,
       0.4455f, 1, 1.2f, 1},
      {"small panes ignore clarity", false, true, 100, 1, 1, 36, 57.6f, 0.35f, 3.5f, 0.15f, 0.51f, 2, 2.2f},
      {"halfway in size blends halfway", false, false, 150, 1, 1, 42, 67.2f, 0.425f, 5.25f, 0.3705f, 1, 1.2f,
       1},
      {"clear pane blurs by one pixel whatever its size", true, true, 400, 3, 0.5f, 144, 230.4f, 0.5f, 3,
       0.125f, 1.082f, 1, 1},
      {"NaN clarity counts as 0", false, false, 300, 1, kNaN, 36, 57.6f, 0.35f, 10, 0.541f, 1, 1.2f, 1},
      {"clarity beyond 1 is clamped", false, false, 300, 1, 7, 48, 76.8f, 0.5f, 2, 0.2f, 1, 1.2f, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const material m = paneMaterial(c.clear, c.dark, c.s, c.scale, c.clarity);
    EXPECT_NEAR(m.bezel, c.bezel, 1e-4f);
    // The looser tolerance fits the larger numbers, which reach 230.4 here.
    EXPECT_NEAR(m.refraction, c.refraction, 1e-3f);
    EXPECT_NEAR(m.rim, c.rim, 1e-5f);
    EXPECT_NEAR(m.blur, c.blur, 1e-4f);
    EXPECT_NEAR(m.low, c.low, 1e-5f);
    EXPECT_NEAR(m.high, c.high, 1e-5f);
    // Curve and saturation are compared exactly: in these rows they follow from clear and dark
    // alone, and neither size, scale nor clarity blends them.
    EXPECT_EQ(m.curve, c.curve);
    EXPECT_EQ(m.saturation, c.saturation);
    // The rim stays one device pixel wide at scales 2 and 3 too, unlike the bezel, which grows
    // with the scale.
    EXPECT_EQ(m.rimWidth, 1);
  }
}

TEST(GlassMaterial, String) {
  Glass plain;
  Glass all;
  all.Style = 1;
  all.Tint = Rgb(0x12, 0xab, 0x00, 0x80);
  all.Native = true;
  all.Interactive = true;
  // A third has no exact float, so the expected text 0.33333334 also pins how many digits are
  // printed: just enough to read the same float back.
  all.Clarity = 1.0f / 3;
  Glass clearTint;
  // Red with alpha 0 counts as no tint, so the colour must not show up in the text.
  clearTint.Tint = Rgb(255, 0, 0, 0);
  const std::pair<std::string, std::string> kCases[] = {
      {plain.String(), "glass"},
      {all.String(), "glass clear tint(#12ab0080) native interactive clarity(0.33333334)"},
      {clearTint.String(), "glass"},
      {interactive(all).String(), all.String()},
  };
  for (const auto& [got, want] : kCases) EXPECT_EQ(got, want);
}

TEST(GlassMaterial, TweenEasesAndRestarts) {
  const ui::Time t0{};
  const auto ms = [&](int n) { return t0 + std::chrono::milliseconds(n); };
  const auto d = std::chrono::milliseconds(100);
  // The curve is a cubic ease-out, 1 - (1 - t)^3: halfway through the 100 ms it has covered 1 -
  // 0.125 = 0.875 of the way. The calls below build on one another, since the tween keeps its
  // start, origin and value between them.
  tween t;
  EXPECT_EQ(t.at(d, t0, false, 0), 0) << "the first target is taken at once";
  EXPECT_EQ(t.at(d, t0, false, 1), 0) << "a new target starts where the value is";
  EXPECT_TRUE(t.moving());
  EXPECT_FLOAT_EQ(t.at(d, ms(50), false, 1), 0.875f);
  // Turning back mid-way starts from the eased value.
  EXPECT_FLOAT_EQ(t.at(d, ms(50), false, 0), 0.875f);
  // The turn at 50 ms restarted the clock, so 100 ms is again halfway: 0.875 of the way from 0.875
  // down to 0 leaves 0.875 × 0.125, about 0.109.
  EXPECT_FLOAT_EQ(t.at(d, ms(100), false, 0), 0.875f * 0.125f);
  EXPECT_EQ(t.at(d, ms(150), false, 0), 0);
  EXPECT_FALSE(t.moving());
  // The jump happens at the very time the target changes, where an eased change would still return
  // the old value.
  EXPECT_EQ(t.at(d, ms(150), true, 1), 1) << "reduced motion jumps";
  EXPECT_EQ(t.at(std::chrono::nanoseconds(0), ms(150), false, 0), 0) << "no duration jumps";
}

// A painter on a window's engine, drawing into its own scene.
struct paneWin {
  PaintWin w;
  scene::Scene s;
  // Bound to the painter inside w, so w has to be declared before it.
  ui::Painter& p = w.e.painter;
  explicit paneWin(float scale = 1) {
    s.Reset(400, 400, {});
    p.e = &w.e;
    p.s = &s;
    p.scale = scale;
  }
  // Members are destroyed in reverse order, so s goes before w; without this the window's painter
  // would be left pointing at a dead scene while the window is torn down.
  ~paneWin() { p.s = nullptr; }
  // Null when there is no op at that index, so that a test can assert on the result instead of
  // reading past the end.
  const scene::EffectOp* effect(size_t i = 0) const {
    return i < s.Ops.size() ? s.EffectOf(s.Ops[i]) : nullptr;
  }
};

TEST(GlassMaterial, PaintedPanes) {
  struct Case {
    const char* name;
    uint8_t style = 0;
    style::Color tint;
    bool reduce = false, contrast = false, dark = false;
    float w = 80, h = 40;
    std::string kinds;  // op kinds, in order
  };
  // In kinds, 6 is the glass effect op and 0 the flat fill that replaces it under reduced
  // transparency. With high contrast added, the border comes as a second op, which makes "00".
  const Case kCases[] = {
      {"a regular pane is one effect", 0, {}, false, false, false, 80, 40, "6"},
      {"tinted", 0, Rgb(255, 0, 0, 100), false, false, false, 80, 40, "6"},
      {"high contrast strengthens the rim", 0, {}, false, true, true, 80, 40, "6"},
      {"reduced transparency: an opaque surface", 0, {}, true, false, false, 80, 40, "0"},
      {"reduced transparency, clear: the background", 1, Rgb(0, 0, 255, 255), true, false, true, 80, 40, "0"},
      {"reduced transparency, translucent tint: still opaque", 0, Rgb(10, 10, 12, 61), true, false, true, 80, 40,
       "0"},
      {"reduced transparency and high contrast: with a border", 0, {}, true, true, false, 80, 40, "00"},
      {"empty pane", 0, {}, false, false, false, 0, 40, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    paneWin pw;
    pw.w.e.prefs.ReduceTransparency = c.reduce;
    pw.w.e.prefs.HighContrast = c.contrast;
    pw.w.e.theme = c.dark ? ui::DarkTheme() : ui::LightTheme();
    Glass g;
    g.Style = c.style;
    g.Tint = c.tint;
    g.PaintMaterial(pw.p, 10, 20, c.w, c.h, {4, 4, 4, 4});
    EXPECT_EQ(ui::testing::Kinds(pw.s), c.kinds);
    // An empty pane records no op, so the checks below, which read the first one, must be skipped.
    if (c.kinds.empty()) continue;
    if (c.reduce) {
      const ui::Theme& th = *pw.w.e.theme;
      const style::Color base = c.style == 1 ? th.Background : th.Surface;
      // The tint is weighted by 0.88 of its alpha. Alpha 61 gives 61 / 255 × 0.88, about 0.21, and
      // even an opaque tint leaves 12% of the theme colour.
      const style::Color want = c.tint.A != 0 ? base.Mix(c.tint, c.tint.A / 255.0f * 0.88f) : base;
      // The fill comes first; in the row with a border, the border is the op after it.
      const scene::Op& op = pw.s.Ops[0];
      EXPECT_EQ(op.Color.R, want.R);
      EXPECT_EQ(op.Color.G, want.G);
      EXPECT_EQ(op.Color.B, want.B);
      EXPECT_EQ(op.Color.A, base.A) << "the tint colours the fallback but does not make it see-through";
      EXPECT_EQ(op.Radii, (scene::Quad{4, 4, 4, 4}));
      continue;
    }
    const scene::EffectOp* fx = pw.effect();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Effect, glassEffect());
    // The pane is resolved again from its smaller side, 40, at the painter's default scale 1 and
    // the default clarity 0, so the checks below cover what painting adds to these values.
    const material m = paneMaterial(c.style == 1, c.dark, std::min(c.w, c.h), 1, 0);
    EXPECT_FLOAT_EQ(fx->Blur, m.blur);
    EXPECT_EQ(fx->Params[0][0], m.bezel);
    EXPECT_EQ(fx->Params[0][1], m.refraction);
    // High contrast lifts the rim from 0.35 to 0.5 and widens it from 1 to 1.5.
    EXPECT_FLOAT_EQ(fx->Params[0][2], c.contrast ? m.rim + 0.15f : m.rim);
    EXPECT_EQ(fx->Params[0][3], c.contrast ? 1.5f : 1);
    EXPECT_EQ(fx->Params[2], (std::array<float, 4>{m.low, m.high, m.curve, m.saturation}));
    // The light's angle, a quarter turn, is stored as its cosine and sine. The cosine of the
    // nearest float is not quite 0, hence the tolerance.
    EXPECT_NEAR(fx->Params[3][0], 0, 1e-6f);
    EXPECT_NEAR(fx->Params[3][1], 1, 1e-6f);
    if (c.tint.A == 0) {
      EXPECT_EQ(fx->Params[1], (std::array<float, 4>{})) << "no tint leaves it zero";
    } else {
      EXPECT_EQ(fx->Params[1][0], 1);
      EXPECT_FLOAT_EQ(fx->Params[1][3], 100 / 255.0f * 0.88f);
      // The wide tint carries the same strength as the plain one: 100 / 255 × 0.88, about 0.345.
      EXPECT_FLOAT_EQ(fx->Params[4][3], 100 / 255.0f * 0.88f);
    }
  }
}

TEST(GlassMaterial, HoverBrightensThePane) {
  paneWin pw;
  Glass g;
  // Calls paintPane directly with a half hover, so no tween and no clock take part.
  paintPane(pw.p, g, 0, 0, 80, 40, {}, 0.5f);
  const material m = paneMaterial(false, false, 40, 1, 0);
  const scene::EffectOp* fx = pw.effect();
  ASSERT_NE(fx, nullptr);
  EXPECT_FLOAT_EQ(fx->Params[0][2], m.rim + 0.09f);
  EXPECT_FLOAT_EQ(fx->Params[2][0], m.low + 0.01f);
  // The light regular pane already has high at 1, so hovering has no room to raise it, while low
  // goes from 0.541 to 0.551.
  EXPECT_FLOAT_EQ(fx->Params[2][1], 1) << "high is capped at 1";
}

TEST(GlassMaterial, PressedInteractivePaneGrows) {
  for (bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "reduced motion" : "moving");
    paneWin pw;
    pw.w.e.reduceMotion = reduce;
    const ui::nodeID id = pw.w.Box(pw.w.e.root);
    pw.p.id = id;
    Glass g;
    g.Interactive = true;
    // Attaching an interactive pane gives the element an object of its own, which holds the grow
    // and hover tweens; a shared one would mix the states of several elements.
    auto m = g.AttachMaterial(ui::Element(&pw.w.e, id));
    ASSERT_NE(dynamic_cast<interactive*>(m.get()), nullptr);
    const ui::Time t0 = pw.w.host.clock;
    struct Step {
      int ms;
      bool pressed;
      float grow;  // the eased amount expected
    };
    // The first step paints the pane unpressed, which settles the tween at 0. Without it the press
    // would be the tween's first target and be taken at once. The full change takes 150 ms, so 75
    // ms is halfway and eases to 0.875.
    const Step steps[] = {{0, false, 0}, {0, true, 0}, {75, true, 0.875f}, {150, true, 1}, {400, true, 1}};
    for (const Step& st : steps) {
      SCOPED_TRACE(st.ms);
      pw.w.host.clock = t0 + std::chrono::milliseconds(st.ms);
      pw.w.e.pressed = st.pressed ? id : 0;
      // Both lists are emptied so that each step counts just its own op and its own request for
      // another paint.
      pw.s.Ops.clear();
      pw.w.e.nextPaint.clear();
      m->PaintMaterial(pw.p, 10, 10, 100, 50, {8, 0, 8, 8});
      ASSERT_EQ(pw.s.Ops.size(), 1u);
      const float k = reduce && st.pressed ? 1 : st.grow;
      const scene::Op& op = pw.s.Ops[0];
      // The pane grows about its centre: fully pressed, 100 × 50 at (10, 10) becomes 102.2 × 50.9
      // at (8.9, 9.55), still centred on (60, 35). The expected rectangle goes through snapRect
      // because the painted one is snapped to pixels as well.
      EXPECT_TRUE(ui::sameRect(op.Rect, pw.p.snapRect(10 - 1.1f * k, 10 - 0.45f * k, 100 + 2.2f * k,
                                                        50 + 0.9f * k)));
      EXPECT_FLOAT_EQ(op.Radii[0], 8 + 0.45f * k);
      EXPECT_EQ(op.Radii[1], 0) << "a square corner stays square";
      const bool moving = !reduce && st.pressed && k < 1;
      // A pane in motion must ask for the next paint or the growth would stall; one at rest must
      // not, or the window would keep repainting.
      EXPECT_EQ(pw.w.e.nextPaint.size(), moving ? 1u : 0u);
    }
    EXPECT_TRUE(pw.w.X(id).paintStates);
    EXPECT_NE(pw.w.e.n(id).flags & ui::kHoverTracked, 0);
  }
}

TEST(GlassPixels, LensAndEdgeNormal) {
  EXPECT_NEAR(lens(0, 20), 1, 1e-4f) << "steepest at the edge";
  EXPECT_EQ(lens(20, 20), 0);
  EXPECT_EQ(lens(5, 0), 0) << "no bezel, no refraction";
  EXPECT_GT(lens(5, 20), lens(15, 20));
  const scene::Rect r{0, 0, 100, 50};
  const scene::Quad radii{10, 10, 10, 10};
  struct Case {
    const char* name;
    float x, y;
    std::array<float, 2> want;
  };
  // The y axis points down, so the bottom edge's normal is (0, 1). The corner point lies equally
  // far in on both axes, which gives two equal parts of length 0.7071.
  const Case kCases[] = {
      {"left edge", 2, 25, {-1, 0}},
      {"bottom edge", 50, 48, {0, 1}},
      {"right edge", 99, 25, {1, 0}},
      {"top-left corner diagonal", 1, 1, {-0.70710677f, -0.70710677f}},
  };
  for (const Case& c : kCases) {
    const auto n = edgeNormal(c.x, c.y, r, radii);
    EXPECT_NEAR(n[0], c.want[0], 1e-5f) << c.name;
    EXPECT_NEAR(n[1], c.want[1], 1e-5f) << c.name;
  }
}

TEST(GlassPixels, ToneTableFollowsTheCurve) {
  glassPixels px;
  scene::EffectOp op;
  // The four values are low, high, curve and saturation. A curve of 2.2 bends the tone: luminance
  // 0.3 comes out near 0.544.
  op.Params[2] = {0, 1, 2.2f, 1};
  px.Begin(op, 0, 0, 10, 10, {});
  EXPECT_FALSE(px.toneLinear);
  for (float l : {0.0f, 0.001f, 0.3f, 0.5f, 0.77f, 0.999f, 1.0f}) {
    // The curve is read from a table of 1025 entries, so the tolerance allows for the error
    // between them; 0.001 and 0.999 test the spots next to its ends.
    EXPECT_NEAR(px.toneOf(l), 1 - std::pow(1 - l, 2.2f), 2e-4f) << l;
  }
  op.Params[2][2] = 1;
  // Begin runs again on the same object, so it must also replace what the earlier curve left
  // behind. With curve 1 the formula gives l itself, and the exact comparison below holds because
  // the table is not used.
  px.Begin(op, 0, 0, 10, 10, {});
  EXPECT_TRUE(px.toneLinear);
  EXPECT_EQ(px.toneOf(0.3f), 0.3f);
}

TEST(GlassPixels, InTheRenderer) {
  // Grey on the left, white on the right, under a pane with no bezel, a
  // linear tone and no rim: inside, each pixel is the backdrop toned.
  scene::Scene s;
  s.Width = 64;
  s.Height = 32;
  s.Clear = {0, 0, 0, 255};
  s.Ops.push_back(FillOp({0, 0, 32, 32}, {128, 128, 128, 255}));
  s.Ops.push_back(FillOp({32, 0, 32, 32}, {255, 255, 255, 255}));
  material m;
  m.low = 0.2f;
  m.high = 0.8f;
  m.curve = 1;
  m.saturation = 1;
  m.rim = 0.5f;
  // The rim's glow stops at a depth of three widths, 6 pixels here. The pixels read at (48, 16)
  // and (16, 16) lie deeper than that, so they show the tone alone.
  m.rimWidth = 2;
  scene::EffectOp e;
  e.Effect = glassEffect();
  e.Params = paneParams(m);
  scene::Op op;
  op.Kind = scene::kOpEffect;
  op.Rect = {8, 4, 48, 24};
  // An effect op holds no parameters itself: Start is the index of the record kept by the scene.
  op.Start = s.AddEffect(e);
  s.Ops.push_back(op);
  raster::Image img;
  img.Resize(64, 32);
  raster::Render(img, s);
  EXPECT_EQ(PxAt(img, 2, 2), (Px{128, 128, 128, 255})) << "outside the pane the backdrop stays";
  // White tones to high, the grey (a quarter of linear light, 0.5 encoded) to
  // low + 0.6 × its luminance.
  const Px white = PxAt(img, 48, 16);
  EXPECT_NEAR(white[0], 0.8f * 255, 2);
  EXPECT_EQ(white[3], 255);
  const Px grey = PxAt(img, 16, 16);
  EXPECT_LT(grey[0], white[0]);
  EXPECT_GT(grey[0], 0.2f * 255);
  // At the edge the rim lights the pane towards the light's (vertical) normal.
  const Px top = PxAt(img, 20, 4);
  // This pixel's centre lies 0.5 below the top edge, so the rim weighs 0.5 × exp(-0.0625), about
  // 0.47. The normal is parallel to the light, which makes the rim colour white.
  EXPECT_GT(top[0], grey[0]);
}

TEST(GlassPixels, EffectRecordIsMadeOnce) {
  const auto& a = glassEffect();
  // Compares the pointers, so an equal but newly built record would fail.
  EXPECT_EQ(a, glassEffect());
  EXPECT_EQ(a->Name, "glass");
  EXPECT_TRUE(a->Backdrop);
  EXPECT_FALSE(a->HLSL.Source.empty());
  EXPECT_TRUE(a->HLSL.Sum.empty()) << "no bytecode stands for the source";
  EXPECT_EQ(a->SPIRV.Source, a->GLSL);
  ASSERT_TRUE(a->Pixels);
  EXPECT_NE(dynamic_cast<glassPixels*>(a->Pixels().get()), nullptr);
}

}  // namespace
}  // namespace vesk::glass
