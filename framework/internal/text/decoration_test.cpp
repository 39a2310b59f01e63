/*
 * Checks how decoration strokes are placed, with an engine that returns preset strokes and records
 * the range it was given. Each case builds a new system and a hand-made line, calls Decorate, then
 * compares both sides: what reached the engine and what became of its strokes. Expected numbers
 * therefore come from Decorate's own arithmetic and not from a font.
 */
#include <gtest/gtest.h>

#include <limits>

#include "framework/internal/text/raster_testutil.h"
#include "framework/internal/text/text_testing.h"

namespace vesk::text {
namespace {

// A line of four glyphs (clusters 0..3) with its baseline at 15; |spans|
// encoded into the request when given.
struct decoLayout {
  // Glyphs are 10 wide and each has its own cluster, so a glyph index is also a rune index.
  // Without spans the encoded list stays empty and the base style of size 16 applies.
  explicit decoLayout(std::vector<Span> spans = {}) {
    for (int i = 0; i < 4; ++i) {
      Glyph g;
      g.Cluster = i;
      g.X = 10.0f * static_cast<float>(i);
      g.Advance = 10;
      glyphs.push_back(g);
    }
    Line ln;
    ln.Height = 20;
    ln.Baseline = 15;
    ln.Glyphs = glyphs;
    l.Lines.Fresh().push_back(ln);
    l.Params.Style.Size = 16;
    if (!spans.empty()) {
      spanWriter w;
      for (const Span& s : spans) w.span(s);
      l.Params.Spans = w.bytes();
    }
  }
  std::vector<Glyph> glyphs;
  Layout l;
};

TEST(Decorate, ThicknessAndOffsetSnapToWholePixels) {
  struct Case {
    const char* name;
    Decoration kind;
    bool with_offset;
    float y, scale, thickness, offset;
    Stroke engine;
    float top, bottom;
  };
  // A thickness of 0.4 rounds to 0 and is raised to 1; centred on 10.3..11.5 that starts at 10.4,
  // rounded to 10. An offset without a thickness keeps the engine's height of 1.5, hence 26 to
  // 27.5. With both, the thickness round(1 × 1.5) = 2 is set first and then moved, giving 26 to
  // 28.
  const Case kCases[] = {
      {"engine's own", 0, false, 0, 1, 0, 0, {0, 5, 10.3f, 11.5f}, 10.3f, 11.5f},
      {"0.4 at scale 1", 0, false, 0, 1, 0.4f, 0, {0, 5, 10.3f, 11.5f}, 10, 11},
      {"1.5 at scale 2", 0, false, 0, 2, 1.5f, 0, {0, 5, 20, 21}, 19, 22},
      {"middle kept", 0, false, 0, 1, 2, 0, {0, 5, 10.3f, 11.5f}, 10, 12},
      // Baseline round((15 + 0.2) × 1.5) = 23, plus round(2 × 1.5) = 3.
      {"offset", 0, true, 0.2f, 1.5f, 0, 2, {0, 5, 10, 11.5f}, 26, 27.5f},
      {"offset and thickness", 0, true, 0.2f, 1.5f, 1, 2, {0, 5, 10, 11.5f}, 26, 28},
      {"solid as underline", 2, true, 0.2f, 1.5f, 0, 2, {0, 5, 10, 11.5f}, 26, 27.5f},
      {"strike-through ignores the offset", 1, true, 0, 1.5f, 0, 2, {0, 5, 10, 11.5f}, 10, 11.5f},
  };
  for (const auto& c : kCases) {
    boxSystem b;
    b.eng->strokes = {c.engine};
    decoLayout d;
    const auto out = b.sys->Decorate(&d.l, 0, 0, 4, c.kind, c.with_offset, 3, c.y, c.scale,
                                     c.thickness, c.offset);
    ASSERT_EQ(out.size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(out[0].Top, c.top) << c.name;
    EXPECT_FLOAT_EQ(out[0].Bottom, c.bottom) << c.name;
    ASSERT_EQ(b.eng->ranges.size(), 1u);
    const decoRange& r = b.eng->ranges[0];
    // Kind 2 reaches the engine as kind 0 with the solid flag, which is why it takes the offset as
    // an underline does.
    EXPECT_EQ(r.d, c.kind == 1 ? 1 : 0) << c.name;
    EXPECT_EQ(r.solid, c.kind == 2) << c.name;
    EXPECT_EQ(r.hasOffset, c.with_offset && c.kind != 1) << c.name;
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.scale, c.scale);
    EXPECT_NE(r.font, nullptr);
  }
}

TEST(Decorate, RangesAndLinesOutsideGiveNothing) {
  struct Case {
    int64_t line, from, to;
    bool any;
    int i, j;
  };
  constexpr Case kCases[] = {
      {0, 0, 4, true, 0, 3},  {0, -5, 99, true, 0, 3}, {0, 2, 3, true, 2, 2},
      {0, 3, 3, false, 0, 0}, {0, 5, 9, false, 0, 0},  {-1, 0, 4, false, 0, 0},
      {1, 0, 4, false, 0, 0},
  };
  for (const auto& c : kCases) {
    boxSystem b;
    // The engine has a stroke ready in every case, so an empty result shows that Decorate returned
    // before asking it. For 5 to 9 the end is clamped to 4, which leaves the start beyond it.
    b.eng->strokes = {{0, 1, 2, 3}};
    decoLayout d;
    const auto out = b.sys->Decorate(&d.l, c.line, c.from, c.to, 0, false, 0, 0, 1, 0, 0);
    EXPECT_EQ(!out.empty(), c.any) << c.line << " " << c.from << ".." << c.to;
    if (!c.any) continue;
    ASSERT_EQ(b.eng->ranges.size(), 1u);
    EXPECT_EQ(b.eng->ranges[0].i, c.i);
    EXPECT_EQ(b.eng->ranges[0].j, c.j) << "the engine's end is inclusive";
  }
  boxSystem b;
  EXPECT_TRUE(b.sys->Decorate(nullptr, 0, 0, 4, 0, false, 0, 0, 1, 0, 0).empty());
}

TEST(Decorate, TheFirstGlyphsSpanGivesStyleAndShift) {
  // The spans hold clusters 0 and 1, then 2 and 3. A range from glyph 1 runs into the raised span
  // but keeps size 16 and shift 0. From glyph 2 the baseline is 15 − 4 = 11, and the offset puts
  // the top at 12.
  Span plain;
  plain.End = 2;
  Span raised;
  raised.End = 4;
  raised.Size = 30;
  raised.BaselineShift = 4;
  struct Case {
    int64_t from;
    float shift, size, top;
  };
  // Baseline round((15 − shift) × 1) plus the offset 1.
  constexpr Case kCases[] = {{0, 0, 16, 16}, {1, 0, 16, 16}, {2, 4, 30, 12}, {3, 4, 30, 12}};
  for (const auto& c : kCases) {
    boxSystem b;
    b.eng->strokes = {{0, 1, 0, 2}};
    decoLayout d({plain, raised});
    const auto out = b.sys->Decorate(&d.l, 0, c.from, 4, 0, true, 0, 0, 1, 0, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(b.eng->ranges[0].shift, c.shift) << c.from;
    EXPECT_EQ(b.eng->ranges[0].font->Size, c.size) << c.from;
    EXPECT_EQ(out[0].Top, c.top) << c.from;
    EXPECT_EQ(out[0].Bottom, c.top + 2) << c.from;
  }
}

// A shift that is not finite moves no glyph of the line, so it moves none of
// its lines either.
TEST(Decorate, NonFiniteShiftsDecorateAtTheBaseline) {
  for (const float shift : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
    Span odd;
    odd.End = 4;
    odd.BaselineShift = shift;
    boxSystem b;
    b.eng->strokes = {{0, 1, 0, 2}};
    decoLayout d({odd});
    // With the shift read as 0, the top is 15 + 1 = 16 and the height of 2 is kept. Passed on as
    // it is, an infinity or NaN would spread through the baseline into both edges.
    const auto out = b.sys->Decorate(&d.l, 0, 0, 4, 0, true, 0, 0, 1, 0, 1);
    ASSERT_EQ(out.size(), 1u) << shift;
    EXPECT_EQ(b.eng->ranges[0].shift, 0) << shift;
    EXPECT_EQ(out[0].Top, 16) << shift;
    EXPECT_EQ(out[0].Bottom, 18) << shift;
  }
}

}  // namespace
}  // namespace vesk::text
