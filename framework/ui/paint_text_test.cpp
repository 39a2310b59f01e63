/*
 * Checks what text painting appends to a scene: glyph runs, decoration strokes, highlights and
 * clips, by kind, position, size and alpha. Some tests lay out nodes in a PaintWin, run a frame
 * and read the painted scene; others shape a string with Mono and call the painter directly on a
 * Canvas, whose scene starts empty, so op counts are exact. In the painted windows the kinds
 * string begins with a 0 that is there even when the text paints nothing, which puts the text's
 * own ops from index 1 on. Expected positions are derived from the shaped layout's baseline and
 * glyph advances, not from fixed font metrics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "framework/internal/text/system.h"
#include "framework/style/options.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::Kinds;
using testing::MonoText;
using testing::PaintWin;
using testing::Rgb;
using testing::Sized;

// Callers that need a single line leave the width at 0 and assert both the pointer and the line
// count before using the layout.
std::shared_ptr<const text::Layout> Mono(const std::string& t, float size, float width = 0) {
  text::Params p;
  p.Text = t;
  p.Style.Family = "Vesk Mono";
  p.Style.Size = size;
  p.Width = width;
  return text::System::Shared().Layout(p);
}

// A painter over an empty scene, as a custom paint callback would hold it.
struct Canvas {
  PaintWin w;
  // The painter keeps this member's address, so a Canvas has to stay where it was constructed; a
  // copy's painter would still refer to the first scene.
  scene::Scene s;
  explicit Canvas(float scale = 1) {
    // Runs before the assignments below, so whatever the frame left in these painter fields is
    // replaced by known values.
    w.Frame();
    Painter& p = w.e.painter;
    p.s = &s;
    p.scale = scale;
    p.opacity = 1;
    p.clip = everywhere;
    p.xf = {};
  }
  Painter& P() { return w.e.painter; }
};

TEST(TextPaint, LuminanceClassAndAlpha) {
  struct Shade {
    const char* name;
    style::Color c;
    uint8_t want;
  };
  // The classes follow luminance, not the largest channel: sRGB 188 is about 0.50 in linear light,
  // and full blue carries about 7% of white's luminance where full green carries about 72%.
  const Shade kShades[] = {
      {"white", Rgb(255, 255, 255), 3},
      {"black", Rgb(0, 0, 0), 0},
      {"grey of half linear luminance", Rgb(188, 188, 188), 2},
      {"pure blue is dark", Rgb(0, 0, 255), 0},
      {"pure green is light", Rgb(0, 255, 0), 3},
  };
  for (const auto& c : kShades) EXPECT_EQ(textShade(c.c), c.want) << c.name;
  struct Alpha {
    uint8_t a;
    float opacity;
    uint8_t want;
  };
  // The product is rounded with halves going up: 255 × 0.5 = 127.5 gives 128 and 1 × 0.5 gives 1,
  // so a faint colour does not vanish. An opacity of 2 is capped at 255 rather than wrapping the
  // byte.
  const Alpha kAlphas[] = {{255, 1, 255}, {255, 0.5f, 128}, {0, 1, 0}, {100, 0, 0}, {255, 2, 255}, {1, 0.5f, 1}};
  // The cast prints the alpha as a number; a uint8_t would be streamed as a character.
  for (const auto& c : kAlphas) EXPECT_EQ(textAlpha(c.a, c.opacity), c.want) << int(c.a) << " " << c.opacity;
}

TEST(TextPaint, TextNodes) {
  struct Case {
    const char* name;
    style::Color color;
    float opacity;
    bool glyphs;
    uint8_t alpha;
  };
  const Case kCases[] = {
      {"one glyph run per layout", Rgb(20, 20, 20), 1, true, 255},
      {"opacity halves the alpha byte", Rgb(20, 20, 20), 0.5f, true, 128},
      {"an invisible colour paints nothing", Rgb(20, 20, 20, 0), 1, false, 0},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    cstyle s = MonoText(12);
    s.TextColor = c.color;
    s.MarkSet(100);
    // Opacity carries its own set flag, unlike the colour above, which is marked through MarkSet.
    // At 1 it is left untouched, so the first case covers a style without any opacity.
    if (c.opacity < 1) s.Opacity = {c.opacity, true};
    nodeID n = w.Text(w.e.root, "Hello there", s);
    w.Frame();
    const scene::Scene& sc = w.Painted();
    EXPECT_EQ(Kinds(sc), c.glyphs ? "02" : "0") << c.name;
    // With nothing painted for the text there is no op at index 1 to read.
    if (!c.glyphs) continue;
    const scene::Op& run = sc.Ops[1];
    // "Hello there" has 11 characters, but the space adds no quad, which leaves 10.
    EXPECT_EQ(run.End - run.Start, 10) << c.name << ": one quad per visible letter";
    EXPECT_EQ(sc.Glyphs[run.Start].Color.A, c.alpha) << c.name;
    EXPECT_EQ(run.Opacity, 0) << c.name << ": the glyph colours carry the opacity";
    // Colour and opacity alone keep the cached text plain; StyledText expects false once a
    // decoration, background or shadow is set.
    EXPECT_TRUE(w.e.tcache[n].plain) << c.name;
  }
}

TEST(TextPaint, LineLimitClipsToTheContentWidth) {
  struct Case {
    const char* name;
    float width;
    const char* kinds;
  };
  const Case kCases[] = {
      {"a letter wider than the box is clipped", 3, "0425"},
      {"no room paints nothing", 0, "0"},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    cstyle s = MonoText(10);
    s.MaxLines = 2;
    s.MarkSet(103);
    s.Width = testing::Px(c.width);
    nodeID n = w.Text(w.e.root, "Unbreakable", s);
    w.Frame();
    if (c.width > 0) {
      // Precondition of the clipping case: unless the shaped line overflows the box, no clip would
      // be due and the kinds below would prove nothing.
      ASSERT_GT(w.e.tcache[n].l->Width, c.width + 0.001f) << c.name;
    }
    EXPECT_EQ(Kinds(w.Painted()), c.kinds) << c.name;
    // For the kinds "0" index 1 is the literal's terminating null, so the comparison is valid and
    // the case ends here.
    if (c.kinds[1] != '4') continue;
    const scene::Op& clip = w.Painted().Ops[1];
    EXPECT_EQ(clip.Rect.X, 0) << c.name;
    // The clip starts a million pixels above the text, so the limit cuts sideways while the top of
    // the glyphs stays untouched.
    EXPECT_EQ(clip.Rect.Y, -1000000) << c.name;
    EXPECT_EQ(clip.Rect.W, c.width) << c.name;
  }
}

TEST(TextPaint, DecorationLines) {
  struct Case {
    const char* name;
    float size, scale;
    bool under, strike;
    float thick;  // device pixels
    // Expected top of the line relative to the baseline, in dips, before
    // rounding to the pixel grid.
    float offset;
  };
  // Underlines sit 0.09 of the size below the baseline, at least 1 dip: 14 gives 1.26, while 8
  // would give 0.72 and is raised to 1. Strike-throughs sit 0.28 of the size above it: 20 gives
  // -5.6. Thickness is in device pixels, so the same underline is 1 at scale 1 and 2 at scale 2.
  const Case kCases[] = {
      {"underline on 14 dips at scale 1", 14, 1, true, false, 1, 1.26f},
      {"underline on 14 dips at scale 2", 14, 2, true, false, 2, 1.26f},
      {"strike-through on 20 dips", 20, 1, false, true, 1, -5.6f},
      {"a size of 0 decorates as 14", 0, 1, true, false, 1, 1.26f},
      {"small text keeps a 1 dip offset", 8, 1, true, false, 1, 1},
  };
  for (const auto& c : kCases) {
    Canvas cv(c.scale);
    auto l = Mono("Line", c.size);
    ASSERT_TRUE(l && l->Lines.size() == 1) << c.name;
    // The null decoration leaves the thickness automatic. The origin (3, 7) is in dips, so at
    // scale 2 the line has to start at device pixel 6.
    cv.P().decorateAs(l.get(), 0, 4, c.under, c.strike, nullptr, 3, 7, Rgb(0, 0, 0));
    ASSERT_EQ(cv.s.Ops.size(), 1u) << c.name;
    const scene::Op& op = cv.s.Ops[0];
    EXPECT_EQ(op.Rect.H, c.thick) << c.name;
    const float A = l->Lines[0].Baseline + 7;
    // The thickness back in dips, since the top below is worked out in dips.
    const float m = c.thick / c.scale;
    // Both kinds round their offset position to the device grid first. An underline hangs from
    // that position; a strike-through is centred on it, hence half the thickness is taken off
    // afterwards.
    float top = c.under ? std::round((A + c.offset) * c.scale) / c.scale
                        : std::round((A + c.offset) * c.scale) / c.scale - m / 2;
    // The painter's snapping to whole pixels. For a 1 pixel strike-through centred on n, the top n
    // - 0.5 snaps back to n.
    EXPECT_NEAR(op.Rect.Y, std::floor(top * c.scale + 0.5f), 1e-4) << c.name;
    EXPECT_NEAR(op.Rect.X, std::floor(3 * c.scale + 0.5f), 1e-4) << c.name;
  }
}

TEST(TextPaint, HalvesRoundAwayFromZero) {
  // 0.09 × 50 = 4.5 dips below a baseline of whole pixels: a banker's rounding
  // would put the underline at 4, away from zero gives 5.
  Canvas cv;
  auto l = Mono("x", 50);
  ASSERT_TRUE(l && l->Lines.size() == 1);
  // An even baseline, where rounding half to even would go down.
  const float y = 2 * std::round(l->Lines[0].Baseline / 2) + 10 - l->Lines[0].Baseline;
  cv.P().decorateAs(l.get(), 0, 1, true, false, nullptr, 0, y, Rgb(0, 0, 0));
  ASSERT_EQ(cv.s.Ops.size(), 1u);
  // Rounding the sum removes the float residue of adding y back, so the difference can be compared
  // exactly.
  EXPECT_EQ(cv.s.Ops[0].Rect.Y - std::round(l->Lines[0].Baseline + y), 5);
}

TEST(TextPaint, WavyAndDottedLines) {
  {
    Canvas cv;
    cv.P().wave(10, 22, 50, 1, Rgb(0, 0, 0));
    ASSERT_EQ(cv.s.Ops.size(), 12u) << "one slice per pixel";
    for (const auto& op : cv.s.Ops) {
      EXPECT_EQ(op.Rect.W, 1);
      // The middle of a slice traces the curve, whatever height the slope gives the slice.
      const float mid = op.Rect.Y + op.Rect.H / 2;
      EXPECT_GE(mid, 50 - 1e-4) << "rises to the centre";
      EXPECT_LE(mid, 50 + 1.5f + 1e-4) << "falls to centre + 2 × 0.75";
    }
    // A wavelength of 6 pixels: the pattern repeats.
    EXPECT_NEAR(cv.s.Ops[0].Rect.Y, cv.s.Ops[6].Rect.Y, 1e-3);
    // It starts at middle height (50.75) at x0; the first slice is sampled half
    // a pixel later.
    const float k = 2 * std::numbers::pi_v<float> / 6;
    // k × 0.5 is π/6, whose sine is 0.5, so the first middle is 50.75 - 0.375 = 50.375.
    EXPECT_NEAR(cv.s.Ops[0].Rect.Y + cv.s.Ops[0].Rect.H / 2, 50.75f - 0.75f * std::sin(k * 0.5f), 1e-4);
  }
  {
    Canvas cv;
    // A start between pixels shortens the first slice: 10.5 to 11, then 11 to 12.
    cv.P().wave(10.5f, 12, 50, 1, Rgb(0, 0, 0));
    ASSERT_EQ(cv.s.Ops.size(), 2u);
    EXPECT_EQ(cv.s.Ops[0].Rect.X, 10.5f);
    EXPECT_EQ(cv.s.Ops[0].Rect.W, 0.5f) << "slices are cut at whole pixels";
  }
  struct Dots {
    const char* name;
    float scale, size, step;
  };
  // The dot size is already in device pixels, so it stays 1 at scale 2, while the spacing follows
  // the scale and doubles from 3 to 6.
  const Dots kDots[] = {
      {"dot size 1 every 3 pixels", 1, 1, 3},
      {"dot size 2 every 4", 1, 2, 4},
      {"at scale 2 every 6", 2, 1, 6},
  };
  for (const auto& c : kDots) {
    Canvas cv(c.scale);
    cv.P().dots(0, 12, 20, c.size, Rgb(0, 0, 0));
    ASSERT_GE(cv.s.Ops.size(), 2u) << c.name;
    EXPECT_EQ(cv.s.Ops[1].Rect.X - cv.s.Ops[0].Rect.X, c.step) << c.name;
    EXPECT_EQ(cv.s.Ops[0].Rect.W, c.size) << c.name;
    // Dots stand on the given line and grow upwards from it, whatever their size.
    EXPECT_EQ(cv.s.Ops[0].Rect.Y + cv.s.Ops[0].Rect.H, 20) << c.name;
  }
}

TEST(TextPaint, StyledText) {
  struct Case {
    const char* name;
    std::function<void(cstyle&)> set;
    const char* kinds;
  };
  // The order of kinds is the stacking order: a 0 after the 2 is a line drawn over the glyphs, a 0
  // before it a highlight behind them. The shadow case adds no op because the paintTextShadows
  // hook is empty.
  const Case kCases[] = {
      {"underline", [](cstyle& s) { s.Underline = true, s.MarkSet(106); }, "020"},
      {"strike-through", [](cstyle& s) { s.Strikethrough = true, s.MarkSet(107); }, "020"},
      {"a text background goes first", [](cstyle& s) { s.TextBackground = Rgb(255, 255, 0), s.MarkSet(115); },
       "002"},
      {"a shadow without a shadow painter draws only the glyphs",
       [](cstyle& s) {
         s.TextShadow.x = 1, s.TextShadow.color = Rgb(0, 0, 0), s.MarkSet(117);
       },
       "02"},
      {"a wavy underline in slices",
       [](cstyle& s) { s.WavyUnderline = true, s.MarkSet(109); }, "02"},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    cstyle s = MonoText(12);
    c.set(s);
    nodeID n = w.Text(w.e.root, "Styled", s);
    w.Frame();
    std::string k = Kinds(w.Painted());
    // The number of slices depends on the shaped width, so this case checks a prefix and a lower
    // bound. It is picked by the word "wavy" in its name, so renaming the case changes which check
    // runs.
    if (std::string(c.name).find("wavy") != std::string::npos) {
      EXPECT_EQ(k.substr(0, 2), "02") << c.name;
      EXPECT_GT(k.size(), 20u) << c.name << ": a slice per pixel";
    } else {
      EXPECT_EQ(k, c.kinds) << c.name;
    }
    EXPECT_FALSE(w.e.tcache[n].plain) << c.name;
  }
}

TEST(TextPaint, LongTextCostsItsVisibleLines) {
  PaintWin w(200, 120);
  std::string synopsis;
  for (int i = 0; i < 10000; i++) synopsis += "Line of text\n";
  nodeID n = w.Text(w.e.root, synopsis, MonoText(10));
  w.Frame();
  // The node is still laid out at its full height; what is limited is the painting.
  ASSERT_GT(w.N(n).h, 10000.0f);
  const auto& sc = w.Painted();
  ASSERT_EQ(Kinds(sc), "02");
  const int glyphs = sc.Ops[1].End - sc.Ops[1].Start;
  EXPECT_GT(glyphs, 0);
  // Each line has 10 visible letters, so fewer than 220 quads means at most 21 full lines out of
  // 10000.
  EXPECT_LT(glyphs, 20 * 11) << "only the lines inside the window";
  EXPECT_FALSE(w.N(n).whole) << "culled lines count";
}

TEST(SpanDeco, Lines) {
  lineDeco wavy;
  wavy.wavy = true;
  struct Case {
    const char* name;
    std::function<void(cstyle&)> set;
    lineDeco base;
    bool wavyOut, dottedOut;
    float thick, shift;
  };
  // A flag counts once it is marked, even when its value is false, which is how a span switches
  // off an inherited wavy line. A marked dotted underline replaces wavy as well, so the two never
  // come out together here. Thickness and shift are taken without a mark.
  const Case kCases[] = {
      {"nothing set keeps the base", [](cstyle&) {}, wavy, true, false, 0, 0},
      {"an explicit false wavy clears it", [](cstyle& s) { s.MarkSet(109); }, wavy, false, false, 0, 0},
      {"dotted takes both flags", [](cstyle& s) { s.DottedUnderline = true, s.MarkSet(110); }, wavy,
       false, true, 0, 0},
      {"thickness and shift", [](cstyle& s) { s.DecorationThickness = 3, s.BaselineShift = 2; },
       lineDeco{}, false, false, 3, 2},
  };
  for (const auto& c : kCases) {
    cstyle s{};
    c.set(s);
    const lineDeco d = spanLines(s, c.base);
    EXPECT_EQ(d.wavy, c.wavyOut) << c.name;
    EXPECT_EQ(d.dotted, c.dottedOut) << c.name;
    EXPECT_EQ(d.thick, c.thick) << c.name;
    EXPECT_EQ(d.shift, c.shift) << c.name;
  }
}

TEST(SpanDeco, FancySpansUseTheEngineStrokes) {
  auto l = Mono("plain wavy thick", 20);
  ASSERT_TRUE(l && l->Lines.size() == 1);
  // Three spans: "plain " decorated plainly, "wavy " wavy, "thick" 3 dips thick.
  std::vector<spanDeco> spans(3);
  spans[0] = {lineDeco{}, Rgb(0, 0, 0), true, false, 0, false, true};
  lineDeco w;
  w.wavy = true;
  spans[1] = {w, Rgb(0, 0, 0), true, false, 6, true, true};
  lineDeco t;
  t.thick = 3;
  spans[2] = {t, Rgb(0, 0, 0), true, false, 11, true, true};
  auto spanAt = [](int64_t cluster) { return cluster < 6 ? 0 : cluster < 11 ? 1 : 2; };
  Canvas cv;
  const int64_t ends[] = {6, 11, 16};
  cv.P().decoLines(*l, spans, ends, spanAt, 0, 0);
  ASSERT_GT(cv.s.Ops.size(), 3u);
  // Relies on the strokes being appended in span order: the plain span first, the thick one last.
  const scene::Op& last = cv.s.Ops.back();
  EXPECT_EQ(last.Rect.H, 3) << "the thick span's stroke";
  EXPECT_EQ(cv.s.Ops.front().Rect.H, 1) << "the plain span's automatic line";
  int slices = 0;
  // The plain and thick lines are far wider than a pixel, so this counts the wavy span's slices.
  for (const auto& op : cv.s.Ops) slices += op.Rect.W <= 1 ? 1 : 0;
  EXPECT_GT(slices, 10) << "the wavy span in one-pixel slices";
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(TextPaint, ShapeTextForCustomPainting) {
  testing::PaintWin w;
  struct Case {
    const char* name;
    styleattr::Attr a;
    size_t lines;
    float size;
  };
  // The expected size is read from the window's theme, so the cases hold whatever the theme's
  // default is. The line count matters only as one or more than one.
  const Case kCases[] = {
      {"no font: the theme's font and size", style::Underline(true), 2, w.e.theme->FontSize},
      {"single line forces one line", style::SingleLine(true), 1, w.e.theme->FontSize},
      {"a size of its own", style::FontSize(20), 2, 20},
  };
  for (const auto& c : kCases) {
    auto l = ShapeText(w.e.ctx, "two words", c.a, 30);
    ASSERT_TRUE(l) << c.name;
    EXPECT_EQ(l->Lines.size() > 1, c.lines > 1) << c.name << ": wraps at 30 dips";
    EXPECT_EQ(l->Params.Style.Size, c.size) << c.name;
    EXPECT_EQ(l->Params.Style.Family, w.e.theme->Font) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(SpanDeco, Backgrounds) {
  struct Case {
    const char* name;
    float radius;
    style::Edges padding;
    // The box around the second span ("box", characters 4 to 7), relative to
    // its glyphs and baseline.
    float left, right, above, below, cornerRadius;
  };
  // At size 20 the plain widening is 0.22 × 20 = 4.4 on both sides. Vertical padding adds to the
  // box: 19.6 + 1 = 20.6 above and 6.8 + 3 = 9.8 below. Sideways it is not added to the 4.4: the
  // left reaches 8 and the right 2.
  const Case kCases[] = {
      {"a rounded box is widened by 0.22 of the size", 6, {}, 4.4f, 4.4f, 19.6f, 6.8f, 6},
      {"padding: the start side takes the larger", 2, testing::Sides(1, 8, 3, 2), 8, 2, 20.6f,
       9.8f, 2},
  };
  for (const auto& c : kCases) {
    auto l = Mono("the box here", 20);
    ASSERT_TRUE(l && l->Lines.size() == 1);
    cstyle plain{}, box{};
    box.Background = Rgb(255, 220, 0);
    box.Radius = c.radius;
    box.Padding = c.padding;
    // The ends are exclusive: "the " covers 0 to 3, "box" 4 to 6 and " here" 7 to 11. Each entry
    // points at a style declared above, which must live through the paint call.
    const spanBackdrop spans[] = {{&plain, 4, true}, {&box, 7, true}, {&plain, 12, true}};
    auto spanAt = [](int64_t k) { return k < 4 ? 0 : k < 7 ? 1 : 2; };
    Canvas cv;
    paintSpanBackgrounds(cv.P(), *l, spans, spanAt, 0, 0);
    ASSERT_EQ(cv.s.Ops.size(), 1u) << c.name;
    const text::Line& ln = l->Lines[0];
    // Starts inverted, so the first matching glyph sets both bounds.
    float lo = 1e9f, hi = -1e9f;
    for (const auto& g : ln.Glyphs) {
      if (g.Cluster >= 4 && g.Cluster < 7) lo = std::min(lo, g.X), hi = std::max(hi, g.X + g.Advance);
    }
    const scene::Op& op = cv.s.Ops[0];
    const float y0 = ln.Baseline - c.above, y1 = ln.Baseline + c.below;
    EXPECT_EQ(op.Rect.X, std::floor(lo - c.left + 0.5f)) << c.name;
    // The width is the distance between two snapped edges, not a rounded width: edges at 43.6 and
    // 88.4 snap to 44 and 88, giving 44, where 44.8 rounded would give 45.
    EXPECT_EQ(op.Rect.W, std::floor(hi + c.right + 0.5f) - std::floor(lo - c.left + 0.5f)) << c.name;
    EXPECT_EQ(op.Rect.Y, std::floor(y0 + 0.5f)) << c.name;
    EXPECT_EQ(op.Rect.H, std::floor(y1 + 0.5f) - std::floor(y0 + 0.5f)) << c.name;
    EXPECT_EQ(op.Radii[0], c.cornerRadius) << c.name;
  }
  // A plain highlight fills the span's selection rectangles.
  auto l = Mono("the box here", 20);
  cstyle plain{}, mark{};
  mark.TextBackground = Rgb(255, 255, 0);
  // The last span has the same highlight but is not kept, and the first has none, so exactly one
  // op can come from the middle span.
  const spanBackdrop spans[] = {{&plain, 4, true}, {&mark, 7, true}, {&mark, 12, false}};
  Canvas cv;
  paintSpanBackgrounds(cv.P(), *l, spans, [](int64_t k) { return k < 4 ? 0 : k < 7 ? 1 : 2; }, 0, 0);
  EXPECT_EQ(cv.s.Ops.size(), 1u) << "the span painted with another part is skipped";
}

}  // namespace
}  // namespace vesk::ui
