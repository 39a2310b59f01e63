#include "framework/internal/text/paragraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/base/utf8.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/text_testing.h"

namespace vesk::text {
namespace {

// A System over the wrapping stub; size 20 makes every rune 10 wide, ascent 16,
// descent 4 and the line 20 tall.
struct pass {
  wrapEngine* eng = nullptr;
  std::unique_ptr<System> sys;
  pass() {
    sys = std::make_unique<System>([this] {
      auto e = std::make_unique<wrapEngine>();
      eng = e.get();
      return e;
    });
  }
  std::shared_ptr<const Layout> run(Params p) {
    if (p.Style.Size == 0) p.Style.Size = 20;
    return sys->Shape(p);
  }
};

Params text(std::string s, float width = 0) {
  Params p;
  p.Text = std::move(s);
  p.Width = width;
  return p;
}

struct lineWant {
  int64_t start;
  int64_t end;
  size_t glyphs;
};

void expectLines(const Layout& l, const std::vector<lineWant>& want, const std::string& name) {
  ASSERT_EQ(l.Lines.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(l.Lines[i].Start, want[i].start) << name << " line " << i;
    EXPECT_EQ(l.Lines[i].End, want[i].end) << name << " line " << i;
    EXPECT_EQ(l.Lines[i].Glyphs.size(), want[i].glyphs) << name << " line " << i;
  }
}

TEST(Paragraphs, LinesAndTheirRanges) {
  struct Case {
    const char* name;
    Params p;
    std::vector<lineWant> want;
  };
  Params keep = text("ab  ");
  keep.KeepSpaces = true;
  const Case cases[] = {
      {"empty text", text(""), {{0, 0, 0}}},
      {"trailing line feed", text("a\n"), {{0, 1, 1}, {2, 2, 0}}},
      {"lone line feed", text("\n"), {{0, 0, 0}, {1, 1, 0}}},
      {"carriage return kept in the line", text("a\r\nb"), {{0, 2, 1}, {3, 4, 1}}},
      {"line separator adds a line", text("ab\u2028"), {{0, 3, 2}, {3, 3, 0}}},
      {"trailing spaces dropped", text("ab  "), {{0, 4, 2}}},
      {"trailing spaces kept", keep, {{0, 4, 4}}},
      {"no-break space shows", text("ab\u00a0"), {{0, 3, 3}}},
      {"wrapped, space on the first line", text("abc def", 40), {{0, 4, 3}, {4, 7, 3}}},
      {"two paragraphs wrap apart", text("ab cd\nef", 30), {{0, 3, 2}, {3, 5, 2}, {6, 8, 2}}},
  };
  for (const auto& c : cases) {
    pass t;
    auto l = t.run(c.p);
    expectLines(*l, c.want, c.name);
  }
}

TEST(Paragraphs, EmptyTextHasTheBaseLineHeight) {
  pass t;
  auto l = t.run(text(""));
  EXPECT_EQ(l->Lines[0].Height, 20);
  EXPECT_EQ(l->Lines[0].Baseline, 16);
  EXPECT_EQ(l->Height, 20);
  EXPECT_EQ(l->Width, 0);
}

TEST(Paragraphs, WidthAndGlyphPositions) {
  pass t;
  auto l = t.run(text("ab  cd", 0));
  const Line& line = l->Lines[0];
  EXPECT_EQ(line.Width, 60);
  EXPECT_EQ(l->Width, 60);
  ASSERT_EQ(line.Glyphs.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(line.Glyphs[i].X, 10.0f * static_cast<float>(i));
    EXPECT_EQ(line.Glyphs[i].Y, 16);  // The baseline.
    EXPECT_EQ(line.Glyphs[i].Cluster, static_cast<int64_t>(i));
    EXPECT_EQ(line.Glyphs[i].Runes, 1);
    EXPECT_EQ(line.Glyphs[i].Size, 20);
  }
  // The second paragraph's clusters and y continue from the first.
  auto two = t.run(text("a\nbc"));
  EXPECT_EQ(two->Lines[1].Glyphs[1].Cluster, 3);
  EXPECT_EQ(two->Lines[1].Y, 20);
  EXPECT_EQ(two->Lines[1].Glyphs[0].Y, 36);
  EXPECT_EQ(two->Height, 40);
}

TEST(Paragraphs, IndentAndAlignment) {
  struct Case {
    const char* name;
    const char* text;
    float width;
    float indent;
    Align align;
    std::vector<float> want_x;
  };
  const Case cases[] = {
      {"indent, ltr", "abcd\nef", 200, 20, kAlignStart, {20, 0}},
      {"indent, rtl", "\u05d0\u05d1\u05d2\u05d3\n\u05d0\u05d1", 200, 20, kAlignStart, {140, 180}},
      {"negative indent", "abcd", 200, -5, kAlignStart, {0}},
      {"end, ltr", "abcd", 200, 0, kAlignEnd, {160}},
      {"start, rtl", "\u05d0\u05d1", 200, 0, kAlignStart, {180}},
      {"end, rtl", "\u05d0\u05d1", 200, 0, kAlignEnd, {0}},
      {"left, rtl", "\u05d0\u05d1", 200, 0, kAlignLeft, {0}},
      {"right, ltr", "ab", 200, 0, kAlignRight, {180}},
      {"centre", "ab", 200, 0, kAlignCenter, {90}},
      {"centre with indent", "ab", 200, 20, kAlignCenter, {100}},
      {"no width: within the widest line", "abcd\nab", 0, 0, kAlignEnd, {0, 20}},
      {"no width, indent counts", "ab\nabc", 0, 10, kAlignRight, {10, 0}},
  };
  for (const auto& c : cases) {
    pass t;
    Params p = text(c.text, c.width);
    p.Indent = c.indent;
    p.Align = c.align;
    auto l = t.run(p);
    ASSERT_EQ(l->Lines.size(), c.want_x.size()) << c.name;
    for (size_t i = 0; i < c.want_x.size(); ++i) {
      EXPECT_FLOAT_EQ(l->Lines[i].X, c.want_x[i]) << c.name << " line " << i;
      EXPECT_FLOAT_EQ(l->Lines[i].Glyphs[0].X, c.want_x[i]) << c.name << " line " << i;
    }
  }
}

// The indented first line is shaped alone at the narrower width; the rest of
// the paragraph at the full width.
TEST(Paragraphs, IndentBreaksTheFirstLineNarrower) {
  pass t;
  Params p = text("aaaaaaaaaaaaaaaaaaaaaaaaa", 200);  // 25 runes, 250 wide.
  p.Indent = 20;
  auto l = t.run(p);
  EXPECT_EQ(t.eng->widths, (std::vector<float>{180, 200}));
  expectLines(*l, {{0, 18, 18}, {18, 25, 7}}, "indent");
  EXPECT_EQ(l->Lines[0].X, 20);
  EXPECT_EQ(l->Width, 200);
  // Without an indent the engine wraps in one call.
  pass u;
  u.run(text("aaaaaaaaaaaaaaaaaaaaaaaaa", 200));
  EXPECT_EQ(u.eng->widths, (std::vector<float>{200}));
}

// Glyph order and direction of a line, clusters taken from |shift| on.
using glyphOrder = std::vector<std::tuple<int64_t, bool, uint32_t>>;
glyphOrder orderOf(const Line& l, int64_t shift) {
  glyphOrder out;
  for (const Glyph& g : l.Glyphs) out.emplace_back(g.Cluster - shift, g.RTL, g.ID);
  return out;
}
// The same of a shaped line, without the glyphs of the spaces it ends with.
glyphOrder orderOf(const shapedLine& l, std::span<const int32_t> runes) {
  int64_t vis = l.end;
  while (vis > l.start && runes[static_cast<size_t>(vis - 1)] == ' ') vis--;
  glyphOrder out;
  for (const shapedRun& r : l.runs)
    for (const Glyph& g : r.glyphs)
      if (g.Cluster < vis) out.emplace_back(g.Cluster, g.RTL, g.ID);
  return out;
}

// Brackets between two words of the other direction take their direction
// from the word after them, however far on it lies: an indented paragraph is
// shaped from each line start it breaks at on to its end, and none of its
// lines is ordered as a piece of that text cut short would order it.
TEST(Paragraphs, IndentedLinesKeepTheDirectionsOfTheWholeText) {
  System sys;
  auto reference = newPlatformEngine();
  auto brackets = [](std::string first, std::string last) {
    std::string s = std::move(first);
    for (int i = 0; i < 200; ++i) s += " (";
    return s + " " + last;
  };
  const struct {
    const char* name;
    std::string text;
    bool rtl;
  } cases[] = {
      {"Hebrew words in a left-to-right paragraph", brackets("a \u05d0", "\u05d1"), false},
      {"Latin words in a right-to-left paragraph", brackets("\u05d0 a", "b"), true},
      {"Arabic digits in a left-to-right paragraph", brackets("a \u0661", "\u0662"), false},
  };
  // The first line holds the first word alone: the line after it starts at
  // the word that sets the brackets' direction.
  constexpr float kWidth = 60, kIndent = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params p;
    p.Text = c.text;
    p.Width = kWidth;
    p.Indent = kIndent;
    p.Style.Family = "DejaVu Sans";
    p.Style.Size = 10;
    p.Style.Lang = "en";
    auto l = sys.Layout(p);
    ASSERT_GE(l->Lines.size(), 3u);
    ASSERT_EQ(l->Lines[1].Start, 2);
    const auto runes = l->Runes.span();

    auto whole = reference->shape(runes, p.Style, {}, kWidth - kIndent, c.rtl, false);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(l->Lines[0].End, whole[0].end);
    EXPECT_EQ(orderOf(l->Lines[0], 0), orderOf(whole[0], runes));

    const int64_t u = l->Lines[1].Start;
    const auto rest = runes.subspan(static_cast<size_t>(u));
    auto tail = reference->shape(rest, p.Style, {}, kWidth, c.rtl, false);
    ASSERT_EQ(l->Lines.size() - 1, tail.size());
    for (size_t i = 1; i < l->Lines.size(); ++i) {
      EXPECT_EQ(l->Lines[i].End - u, tail[i - 1].end) << "line " << i;
      EXPECT_EQ(orderOf(l->Lines[i], u), orderOf(tail[i - 1], rest)) << "line " << i;
    }
  }
}

TEST(Paragraphs, DirectionByFirstStrongLetter) {
  struct Case {
    std::vector<int32_t> runes;
    bool fallback;
    bool want;
  };
  const Case cases[] = {
      {{'1', ' ', 0x05D0}, false, true},
      {{'1', ' ', 'a', 0x05D0}, true, false},
      {{0x0627}, false, true},     // Arabic.
      {{0x0710}, false, true},     // Syriac.
      {{0x1E900}, false, true},    // Adlam.
      {{0x00E9}, true, false},     // Latin below U+0590.
      {{0x4E00}, true, false},     // Han is a letter of another script.
      {{0x0661, '!'}, true, true}, // Arabic-Indic digit: no letter decides.
      {{}, true, true},
      {{}, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isRTL(c.runes, c.fallback), c.want) << testing::PrintToString(c.runes);
}

TEST(Paragraphs, LineLimitDropsLaterLines) {
  struct Case {
    const char* name;
    Params p;
    size_t lines;
    bool truncated;
  };
  Params two_paras = text("ab\ncd");
  two_paras.MaxLines = 1;
  Params fits = text("ab\ncd");
  fits.MaxLines = 2;
  Params wrapped = text("ab cd ef", 30);
  wrapped.MaxLines = 2;
  Params overflow = text("abcdef", 30);
  overflow.MaxLines = 3;
  overflow.NoWrap = true;
  const Case cases[] = {
      {"one line of two paragraphs", two_paras, 1, true},
      {"exactly enough", fits, 2, false},
      {"wrapped past the limit", wrapped, 2, true},
      {"no wrap: no overflow check", overflow, 1, false},
  };
  for (const auto& c : cases) {
    pass t;
    auto l = t.run(c.p);
    EXPECT_EQ(l->Lines.size(), c.lines) << c.name;
    EXPECT_EQ(l->Truncated, c.truncated) << c.name;
  }
  // A truncated paragraph keeps its cut point as the last line's end.
  pass t;
  auto l = t.run(two_paras);
  EXPECT_EQ(l->Lines[0].End, 2);
}

// The last allowed line overflowing the width also truncates.
TEST(Paragraphs, LastLineOverflowTruncates) {
  // One line wider than the width: a word the engine did not split.
  class noSplit : public wrapEngine {
   public:
    std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                                std::span<const Span> spans, float, bool rtl,
                                bool nbw) override {
      return wrapEngine::shape(runes, style, spans, 0, rtl, nbw);
    }
  };
  auto sys = std::make_unique<System>([] { return std::make_unique<noSplit>(); });
  Params p = text("abcdef", 30);
  p.Style.Size = 20;
  p.MaxLines = 1;
  EXPECT_TRUE(sys->Shape(p)->Truncated);
  p.MaxLines = 2;
  EXPECT_FALSE(sys->Shape(p)->Truncated);
  // Trailing spaces only count when kept.
  Params spaces = text("ab    ", 30);
  spaces.Style.Size = 20;
  spaces.MaxLines = 1;
  EXPECT_FALSE(sys->Shape(spaces)->Truncated);
  spaces.KeepSpaces = true;
  EXPECT_TRUE(sys->Shape(spaces)->Truncated);
  // No room at all after the indent: an empty line at the cut.
  Params indented = text("abcdef", 30);
  indented.Style.Size = 20;
  indented.MaxLines = 1;
  indented.Indent = 40;
  auto l = sys->Shape(indented);
  EXPECT_TRUE(l->Truncated);
  EXPECT_EQ(l->Lines[0].Glyphs.size(), 0u);
  EXPECT_EQ(l->Lines[0].End, 0);
}

TEST(Paragraphs, ExactLineHeight) {
  struct Case {
    const char* name;
    float line_height;
    bool exact;
    float height;
    float baseline;
  };
  const Case cases[] = {
      {"short, exact", 0.5f, true, 10, 11},  // Half the 10 deficit above 16.
      {"short, normal", 0.5f, false, 20, 16},
      {"tall, exact", 1.5f, true, 30, 21},
      {"tall, normal", 1.5f, false, 30, 21},
  };
  for (const auto& c : cases) {
    pass t;
    Params p = text("ab");
    p.Style.LineHeight = c.line_height;
    p.Style.ExactLineHeight = c.exact;
    auto l = t.run(p);
    EXPECT_FLOAT_EQ(l->Lines[0].Height, c.height) << c.name;
    EXPECT_FLOAT_EQ(l->Lines[0].Baseline, c.baseline) << c.name;
  }
}

TEST(Paragraphs, ObjectsAndBaselineShifts) {
  Span plain;
  plain.End = 1;
  Span object;
  object.End = 2;
  object.ObjectWidth = 30;
  object.ObjectHeight = 40;
  object.ObjectDescent = 6;
  Span shifted;
  shifted.End = 3;
  shifted.BaselineShift = 5;
  pass t;
  Params p = text("abc");
  p.Spans = spanWriter().span(plain).span(object).span(shifted).bytes();
  auto l = t.run(p);
  const Line& line = l->Lines[0];
  EXPECT_EQ(line.Ascent, 40);
  EXPECT_EQ(line.Descent, 6);
  EXPECT_EQ(line.Height, 46);
  EXPECT_EQ(line.Baseline, 40);
  EXPECT_EQ(line.Width, 50);
  ASSERT_EQ(line.Glyphs.size(), 3u);
  EXPECT_FALSE(line.Glyphs[0].Object);
  EXPECT_TRUE(line.Glyphs[1].Object);
  EXPECT_EQ(line.Glyphs[1].Advance, 30);
  EXPECT_EQ(line.Glyphs[1].ID, 0u);
  EXPECT_EQ(line.Glyphs[2].Y, 35);  // Raised by 5 from the baseline.

  // In exact mode a shift grows the line beyond the exact height.
  Params exact = text("ab");
  exact.Style.LineHeight = 1;
  exact.Style.ExactLineHeight = true;
  Span up;
  up.End = 2;
  up.BaselineShift = 4;
  exact.Spans = spanWriter().span(up).bytes();
  auto e = t.run(exact);
  EXPECT_EQ(e->Lines[0].Height, 24);
  EXPECT_EQ(e->Lines[0].Ascent, 20);
}

// An object's height or descent, or a shift, that is not finite as decoded
// from the span bytes counts as 0: the line keeps the extents and baseline it
// has with 0 there.
TEST(Paragraphs, NonFiniteObjectMetricsCountAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float height, descent, shift;  // Of the object.
    float plainShift;              // Of the span after it, no object.
    bool exact;
  } cases[] = {
      {"infinite height", inf, 6, 0, 0, false},
      {"height of minus infinity", -inf, 6, 0, 0, false},
      {"NaN height", nan, 6, 0, 0, false},
      {"infinite descent", 40, inf, 0, 0, false},
      {"NaN descent", 40, nan, 0, 0, false},
      {"infinite shift", 40, 6, inf, 0, false},
      {"shift of minus infinity", 40, 6, -inf, 0, false},
      {"NaN shift", 40, 6, nan, 0, false},
      {"infinite shift of text", 40, 6, 0, inf, false},
      {"NaN shift of text", 40, 6, 0, nan, false},
      {"infinite height, exact", inf, 6, 0, 0, true},
      {"infinite shift of text, exact", 40, 6, 0, -inf, true},
  };
  auto zeroed = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  auto run = [](pass& t, float height, float descent, float shift, float plainShift,
                bool exact) {
    Span plain;
    plain.End = 1;
    Span object;
    object.End = 2;
    object.ObjectWidth = 30;
    object.ObjectHeight = height;
    object.ObjectDescent = descent;
    object.BaselineShift = shift;
    Span shifted;
    shifted.End = 3;
    shifted.BaselineShift = plainShift;
    Params p = text("abc");
    p.Style.LineHeight = 1;
    p.Style.ExactLineHeight = exact;
    p.Spans = spanWriter().span(plain).span(object).span(shifted).bytes();
    return t.run(p);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pass t, u;
    auto got = run(t, c.height, c.descent, c.shift, c.plainShift, c.exact);
    auto want = run(u, zeroed(c.height), zeroed(c.descent), zeroed(c.shift),
                    zeroed(c.plainShift), c.exact);
    ASSERT_EQ(got->Lines.size(), 1u);
    ASSERT_EQ(want->Lines.size(), 1u);
    const Line& g = got->Lines[0];
    const Line& w = want->Lines[0];
    EXPECT_EQ(g.Ascent, w.Ascent);
    EXPECT_EQ(g.Descent, w.Descent);
    EXPECT_EQ(g.Height, w.Height);
    EXPECT_EQ(g.Baseline, w.Baseline);
    EXPECT_EQ(got->Height, want->Height);
    ASSERT_EQ(g.Glyphs.size(), w.Glyphs.size());
    for (size_t k = 0; k < g.Glyphs.size(); ++k) EXPECT_EQ(g.Glyphs[k].Y, w.Glyphs[k].Y) << k;
  }
}

// Ends as decoded may exceed the text or run backwards: clamped, they never
// reach outside it.
TEST(Paragraphs, SpanEndsAreClamped) {
  Span huge;
  huge.End = std::numeric_limits<int64_t>::max();
  huge.BaselineShift = 2;
  Span backwards;
  backwards.End = -5;
  backwards.ObjectWidth = 7;
  spanWriter w;
  w.span(huge);
  w.uv(std::numeric_limits<uint64_t>::max()).str("").f32(0).uv(0).uv(0).f32(0).str("").f32(3)
      .f32(1).f32(1).str("");
  pass t;
  Params p = text("ab\ncd");
  p.Spans = w.span(backwards).bytes();
  auto l = t.run(p);
  ASSERT_EQ(l->Lines.size(), 2u);
  for (const Line& line : l->Lines)
    for (const Glyph& g : line.Glyphs) EXPECT_FALSE(g.Object);
  // The first span, clamped to the text, shifts both paragraphs: each line is
  // 22 tall with an ascent of 18.
  EXPECT_EQ(l->Lines[1].Glyphs[0].Y, 22 + 18 - 2);

  std::vector<Span> spans(3);
  spans[0].End = 4;
  spans[1].End = 2;
  spans[2].End = 99;
  clampSpanEnds(spans, 6);
  EXPECT_EQ(spans[1].End, 4);
  EXPECT_EQ(spans[2].End, 6);
  EXPECT_EQ(spanIndex(spans, 3), 0u);
  EXPECT_EQ(spanIndex(spans, 4), 2u);
  EXPECT_EQ(spanIndex(spans, 6), 3u);
  std::vector<Span> clipped;
  clipSpans(spans, 3, 5, clipped);
  ASSERT_EQ(clipped.size(), 3u);
  EXPECT_EQ(clipped[0].End, 1);
  EXPECT_EQ(clipped[2].End, 2);
}

// Clusters that do not rise (right-to-left runs, ligatures) still give every
// glyph its rune count.
TEST(Paragraphs, ClusterRuneCounts) {
  class clusters : public stubEngine {
   public:
    std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                                std::span<const Span>, float, bool rtl, bool) override {
      auto f = font(style);
      auto g = scratch_.glyphs.take(3);
      const int64_t c[] = {3, 0, -1};  // A ligature of 0..2, a mark glyph.
      for (int i = 0; i < 3; ++i) {
        g[i].Font = f.get();
        g[i].Cluster = c[i];
        g[i].X = 10.0f * static_cast<float>(i);
        g[i].Advance = 10;
        g[i].RTL = rtl;
      }
      auto run = scratch_.runs.take(1);
      run[0] = shapedRun{f, 0, static_cast<int64_t>(runes.size()), g};
      auto line = scratch_.lines.take(1);
      line[0] = shapedLine{0, static_cast<int64_t>(runes.size()), run, 1};
      return line;
    }
  };
  System sys([] { return std::make_unique<clusters>(); });
  auto l = sys.Shape(text("x\nabcde"));
  const auto& g = l->Lines[1].Glyphs;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].Cluster, 2 + 3);
  EXPECT_EQ(g[0].Runes, 2);  // 3 up to the run's end at 5.
  EXPECT_EQ(g[1].Cluster, 2 + 0);
  EXPECT_EQ(g[1].Runes, 1);  // Up to the mark at 1.
  EXPECT_EQ(g[2].Cluster, 2 + 1);  // The mark position.
}

TEST(Paragraphs, AfterContext) {
  // "ab cd" + "efgh" breaks as "ab " | "cdefg" | "h": no line ends where the
  // paragraph does, so it is broken alone.
  pass t;
  Params p = text("ab cd", 50);
  p.After = "efgh";
  expectLines(*t.run(p), {{0, 5, 5}}, "not used");
  EXPECT_EQ(t.eng->widths.size(), 2u);
  // "abc" + "defg" breaks right after "abc": that line is taken, and the
  // following text produces no glyphs.
  pass u;
  Params q = text("abc", 30);
  q.After = "defg";
  expectLines(*u.run(q), {{0, 3, 3}}, "used");
  EXPECT_EQ(u.eng->runeCounts, (std::vector<size_t>{7}));
  // A line limit turns the context off.
  pass v;
  q.MaxLines = 3;
  v.run(q);
  EXPECT_EQ(v.eng->runeCounts, (std::vector<size_t>{3}));
}

TEST(Paragraphs, FlagsWithoutHooksChangeNothing) {
  pass t;
  auto plain = t.run(text("ab cd ef", 30));
  Params p = text("ab cd ef", 30);
  p.Justify = true;
  p.BreakAll = true;
  auto flagged = t.run(p);
  ASSERT_EQ(flagged->Lines.size(), plain->Lines.size());
  for (size_t i = 0; i < plain->Lines.size(); ++i) {
    EXPECT_EQ(flagged->Lines[i].X, plain->Lines[i].X);
    EXPECT_EQ(flagged->Lines[i].End, plain->Lines[i].End);
  }
}

TEST(Paragraphs, TabStopsFromTheSpaceWidth) {
  pass t;
  Params p = text("a\tb");
  p.Style.TabSize = 4;
  t.run(p);
  EXPECT_EQ(t.eng->styles.back().tabStop, 0);  // The hook is not installed.
  t.sys->UseTabSize();
  t.run(p);
  // A space is 10 wide: one shape of " " for the width, then the paragraph.
  ASSERT_GE(t.eng->styles.size(), 3u);
  EXPECT_EQ(t.eng->styles.back().tabStop, 40);
  const size_t calls = t.eng->widths.size();
  t.run(p);
  EXPECT_EQ(t.eng->widths.size(), calls + 1);  // The width came from the cache.
  Params no_tab = text("ab");
  no_tab.Style.TabSize = 4;
  t.run(no_tab);
  EXPECT_EQ(t.eng->styles.back().tabStop, 0);
}

TEST(Paragraphs, DefaultLanguageFillsAnEmptyOne) {
  pass t;
  t.sys->SetLanguage("ko-KR");
  t.run(text("x"));
  EXPECT_EQ(t.eng->styles.back().Lang, "ko-KR");
  Params p = text("x");
  p.Style.Lang = "de";
  t.run(p);
  EXPECT_EQ(t.eng->styles.back().Lang, "de");
}

// Odd floats from the UI lay out without undefined conversions.
TEST(Paragraphs, OddFloats) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float size, width, indent, line_height;
  };
  const Case cases[] = {
      {"NaN width is no width", 20, nan, 0, 0}, {"infinite width", 20, inf, 0, 0},
      {"infinite indent", 20, 100, inf, 0},     {"NaN indent", 20, 100, nan, 0},
      {"NaN size", nan, 100, 0, 0},             {"huge size", 3e38f, 100, 0, 0},
      {"infinite line height", 20, 100, 0, inf}, {"negative width", 20, -inf, 0, 0},
  };
  for (const auto& c : cases) {
    pass t;
    Params p = text("ab cd\nef", c.width);
    p.Style.Size = c.size;
    p.Indent = c.indent;
    p.Style.LineHeight = c.line_height;
    p.Style.ExactLineHeight = true;
    p.Align = kAlignCenter;
    p.MaxLines = 5;
    auto l = t.run(p);
    EXPECT_GE(l->Lines.size(), 2u) << c.name;
  }
  pass t;
  auto l = t.run(text("ab cd", nan));
  EXPECT_EQ(l->Lines.size(), 1u);
}

}  // namespace
}  // namespace vesk::text

namespace vesk::text {
namespace {

Span boxSpan(int64_t end, float pad_x, float pad_start = 0) {
  Span s;
  s.End = end;
  s.PaddingX = pad_x;
  s.PaddingStart = pad_start;
  return s;
}

std::string encode(const std::vector<Span>& spans) {
  spanWriter w;
  for (const Span& s : spans) w.span(s);
  return w.bytes();
}

std::vector<float> xsOf(const Line& l) {
  std::vector<float> xs;
  for (const Glyph& g : l.Glyphs) xs.push_back(g.X);
  return xs;
}

TEST(Boxes, EdgesOfOneLine) {
  Span plain;
  plain.End = 2;
  Span box = boxSpan(4, 4, 3);
  Span odd = boxSpan(6, -2, std::numeric_limits<float>::quiet_NaN());
  odd.MarginLeft = -1;
  Span huge = boxSpan(8, std::numeric_limits<float>::infinity());
  const std::vector<Span> spans = {plain, box, odd, huge};
  struct Case {
    const char* name;
    int64_t span;
    bool left, glyph_rtl;
    std::pair<bool, float> want;
  } cases[] = {
      {"start edge on the left of a left-to-right glyph", 1, true, false, {true, 7}},
      {"end edge on its right", 1, false, false, {true, 4}},
      {"right-to-left glyph: end edge on the left", 1, true, true, {true, 4}},
      {"right-to-left glyph: start edge on the right", 1, false, true, {true, 7}},
      {"negative and NaN padding count as 0", 2, true, false, {true, 0}},
      {"infinite padding counts as 0", 3, true, false, {true, 0}},
      {"no span before the line", -1, true, false, {true, 0}},
      {"no span past the last", 4, false, false, {true, 0}},
  };
  const lineBox lb{spans, 0, 8, false};
  for (const auto& c : cases) EXPECT_EQ(lb.edge(c.span, c.left, c.glyph_rtl), c.want) << c.name;
}

TEST(Boxes, SlicedBoxesAndWhatLiesBetween) {
  // Spans 1 and 2 are the two pieces of one sliced box over runes 2..6.
  Span plain;
  plain.End = 2;
  Span a = boxSpan(4, 2, 1);
  a.Slice = a.OpenEnd = true;
  a.MarginRight = 9;  // Inside one box: never used.
  Span b = boxSpan(6, 5);
  b.Slice = b.OpenStart = true;
  b.MarginLeft = 9;
  Span next = boxSpan(8, 1);
  next.MarginLeft = 3;
  next.MarginRight = 7;
  next.MarginLogical = true;
  const std::vector<Span> spans = {plain, a, b, next};
  EXPECT_EQ(boxRunes(spans, 1), (std::pair<size_t, size_t>{1, 2}));
  EXPECT_EQ(boxRunes(spans, 2), (std::pair<size_t, size_t>{1, 2}));
  EXPECT_EQ(boxRunes(spans, 3), (std::pair<size_t, size_t>{3, 3}));

  struct Case {
    const char* name;
    lineBox lb;
    int64_t span;
    bool left;
    std::pair<bool, float> want;
  } edges[] = {
      {"start edge where the box begins", {spans, 0, 5, false}, 2, true, {true, 3}},
      {"no end edge before the box ends", {spans, 0, 5, false}, 1, false, {false, 0}},
      {"end edge where it ends", {spans, 5, 8, false}, 1, false, {true, 5}},
      {"no start edge after it began", {spans, 5, 8, false}, 2, true, {false, 0}},
      {"right-to-left line: start edge on the right", {spans, 0, 5, true}, 1, false, {true, 3}},
  };
  for (const auto& c : edges) EXPECT_EQ(c.lb.edge(c.span, c.left, false), c.want) << c.name;

  const lineBox ltr{spans, 0, 8, false}, rtl{spans, 0, 8, true};
  struct Between {
    const char* name;
    const lineBox& lb;
    int64_t left, right;
    float want;
  } betweens[] = {
      {"pieces of one box add nothing", ltr, 1, 2, 0},
      {"plain then box: its start edge", ltr, 0, 1, 3},
      {"box then box: edges and both margins", ltr, 2, 3, 5 + 1 + 3},
      // The right-hand edge of a sliced box on a right-to-left line is its start.
      {"logical margins swap on a right-to-left line", rtl, 2, 3, 3 + 1 + 7},
      {"no margin at the line's start", ltr, -1, 3, 1},
  };
  for (const auto& c : betweens)
    EXPECT_EQ(c.lb.between(c.left, c.right, false, false), c.want) << c.name;
}

TEST(Boxes, PaddedLines) {
  // The wrapping stub at size 20: every rune 10 wide.
  Span plain;
  plain.End = 3;
  struct Case {
    const char* name;
    std::string text;
    std::vector<Span> spans;
    float width;
    std::vector<std::vector<float>> xs;  // Per line.
    std::vector<float> widths;
  } cases[] = {
      {"a box around a word moves it and what follows",
       "ab cd ef", {plain, boxSpan(5, 4)}, 0,
       {{0, 10, 20, 34, 44, 58, 68, 78}}, {88}},
      {"a start padding only on the start side",
       "ab cd ef", {plain, boxSpan(5, 0, 3)}, 0,
       {{0, 10, 20, 33, 43, 53, 63, 73}}, {83}},
      {"a right-to-left line has its start padding on the right",
       "\u05D0\u05D1 \u05D2\u05D3 \u05D4\u05D5", {plain, boxSpan(5, 0, 3)}, 0,
       {{0, 10, 20, 30, 40, 53, 63, 73}}, {83}},
      {"padding pushing a line over is re-broken at the width less it",
       "aaa bb", {[] { Span s; s.End = 4; return s; }(), boxSpan(6, 5)}, 60,
       {{0, 10, 20}, {5, 15}}, {30, 30}},
  };
  for (const auto& c : cases) {
    pass t;
    Params p = text(c.text, c.width);
    p.Spans = encode(c.spans);
    auto l = t.run(p);
    ASSERT_EQ(l->Lines.size(), c.xs.size()) << c.name;
    for (size_t i = 0; i < c.xs.size(); ++i) {
      EXPECT_EQ(xsOf(l->Lines[i]), c.xs[i]) << c.name << " line " << i;
      EXPECT_EQ(l->Lines[i].Width, c.widths[i]) << c.name << " line " << i;
    }
  }
}

TEST(Boxes, SlicedBoxWrappedOverTwoLines) {
  Span plain;
  plain.End = 3;
  Span box = boxSpan(8, 2);
  for (bool slice : {true, false}) {
    SCOPED_TRACE(slice ? "sliced" : "whole on every line");
    box.Slice = slice;
    pass t;
    Params p = text("aa bb cc", 30);
    p.Spans = encode({plain, box});
    auto l = t.run(p);
    ASSERT_EQ(l->Lines.size(), 3u);
    const Line& first = l->Lines[1];
    const Line& second = l->Lines[2];
    const float both = slice ? 2 : 4;
    EXPECT_EQ(first.padding, both);
    EXPECT_EQ(second.padding, both);
    EXPECT_EQ(xsOf(first), (std::vector<float>{2, 12}));
    EXPECT_EQ(xsOf(second), (std::vector<float>{slice ? 0.f : 2.f, slice ? 10.f : 12.f}));
    // What painters ask: is the fragment closed on that side, and by how much.
    const auto spans = DecodeSpans(p.Spans);
    EXPECT_EQ(first.BoxEdge(spans, 0, true), (std::pair<bool, float>{true, 2}));
    EXPECT_EQ(first.BoxEdge(spans, 1, false), (std::pair<bool, float>{!slice, slice ? 0.f : 2.f}));
    EXPECT_EQ(second.BoxEdge(spans, 0, true), (std::pair<bool, float>{!slice, slice ? 0.f : 2.f}));
    EXPECT_EQ(second.BoxEdge(spans, 1, false), (std::pair<bool, float>{true, 2}));
    EXPECT_EQ(second.BoxEdge(spans, 7, false), (std::pair<bool, float>{false, 0}));
  }
}

TEST(Boxes, HostilePaddingStaysBounded) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                       std::numeric_limits<float>::infinity()};
  for (float v : odd) {
    SCOPED_TRACE(v);
    pass t;
    Span box = boxSpan(6, v, v);
    box.MarginLeft = box.MarginRight = v;
    Params p = text("ab cd ef gh", 40);
    p.Spans = encode({[] { Span s; s.End = 3; return s; }(), box});
    auto l = t.run(p);
    ASSERT_GE(l->Lines.size(), 1u);
    int64_t covered = 0;
    for (const Line& line : l->Lines) covered = std::max(covered, line.End);
    EXPECT_EQ(covered, 11);  // No text lost.
  }
}

}  // namespace
}  // namespace vesk::text

namespace vesk::text {
namespace {

// Vesk Para at size 10: letters 5 wide, spaces 2.5.
Params paraText(std::string s, float width) {
  Params p;
  p.Text = std::move(s);
  p.Width = width;
  p.Style.Family = "Vesk Para";
  p.Style.Size = 10;
  p.Style.Lang = "en";
  return p;
}

std::vector<std::pair<int64_t, int64_t>> rangesOf(const Layout& l) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const Line& line : l.Lines) out.emplace_back(line.Start, line.End);
  return out;
}

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

TEST(Rebreaking, BalancedAndPretty) {
  System sys;
  sys.UsePretty();
  struct Case {
    const char* name;
    std::string text;
    float width;
    bool balance, pretty;
    Ranges want;
  } cases[] = {
      {"balanced: narrowest width with the same line count",
       "aaaa bbbb cccc dd ee ff", 80, true, false, {{0, 10}, {10, 23}}},
      {"balanced: one line is left alone", "aaaa bbbb", 80, true, false, {{0, 9}}},
      {"balanced: very different lengths, never a third line",
       "aaaa bbbb cccc dddd eeee", 100, true, false, {{0, 15}, {15, 24}}},
      {"pretty: a word moves down to the lone last word",
       "aaaaa bbbbb ccc", 55, false, true, {{0, 6}, {6, 15}}},
      {"pretty: a last line of two words stays",
       "aaaa bbbb cccc dd ee ff", 80, false, true, {{0, 18}, {18, 23}}},
      {"pretty: a no-break space makes one word that cannot move",
       "aaaaa bbbbb\u00A0ccc", 55, false, true, {{0, 6}, {6, 15}}},
      {"both set: only balanced breaking runs",
       "aaaa bbbb cccc dd ee ff", 80, true, true, {{0, 10}, {10, 23}}},
  };
  for (const auto& c : cases) {
    Params p = paraText(c.text, c.width);
    p.Balance = c.balance;
    p.Pretty = c.pretty;
    EXPECT_EQ(rangesOf(*sys.Layout(p)), c.want) << c.name;
  }
  // Without UsePretty the flag does nothing.
  System plain;
  Params p = paraText("aaaaa bbbbb ccc", 55);
  p.Pretty = true;
  EXPECT_EQ(rangesOf(*plain.Layout(p)), (Ranges{{0, 12}, {12, 15}}));
}

TEST(Rebreaking, HugeWidthsEndTheBisection) {
  System sys;
  sys.UsePretty();
  for (float w : {1e30f, 3e38f, std::numeric_limits<float>::infinity()}) {
    Params p = paraText("aaaa bbbb\ncc dd", w);
    p.Balance = true;
    EXPECT_EQ(sys.Layout(p)->Lines.size(), 2u) << w;
    p.Balance = false;
    p.Pretty = true;
    EXPECT_EQ(sys.Layout(p)->Lines.size(), 2u) << w;
  }
}

// The glyph id the fixture font draws a hyphen-minus with.
uint32_t hyphenID(System& sys) {
  return sys.Layout(paraText("-", 0))->Lines[0].Glyphs[0].ID;
}

struct hyphenWant {
  int64_t cluster;
  float x;
  float advance;
};

// The visible hyphens of a layout's lines.
std::vector<std::vector<hyphenWant>> hyphensOf(const Layout& l, uint32_t id) {
  std::vector<std::vector<hyphenWant>> out;
  for (const Line& line : l.Lines) {
    out.emplace_back();
    for (const Glyph& g : line.Glyphs)
      if (g.ID == id && l.Runes[static_cast<size_t>(g.Cluster)] == 0xAD)
        out.back().push_back({g.Cluster, g.X, g.Advance});
  }
  return out;
}

bool operator==(const hyphenWant& a, const hyphenWant& b) {
  return a.cluster == b.cluster && a.x == b.x && a.advance == b.advance;
}

TEST(SoftHyphens, ShownOnlyWhereALineBreaks) {
  System sys;
  const uint32_t id = hyphenID(sys);
  Span big;
  big.End = 5;
  big.Size = 20;
  using H = std::vector<std::vector<hyphenWant>>;
  struct Case {
    const char* name;
    Params p;
    Ranges lines;
    H hyphens;
    std::vector<float> widths;
  } cases[] = {
      {"inside a line: nothing drawn, no width", paraText("ab\u00ADcd", 0),
       {{0, 5}}, {{}}, {20}},
      {"a break at a soft hyphen shows one", paraText("aaaa\u00ADbbbb", 30),
       {{0, 5}, {5, 9}}, {{{4, 20, 5}}, {}}, {25, 20}},
      {"in the style of the span there",
       [&] { auto p = paraText("aaaa\u00ADbbbb", 55); p.Spans = encode({big}); return p; }(),
       {{0, 5}, {5, 9}}, {{{4, 40, 10}}, {}}, {50, 20}},
      {"the hyphen would overflow: re-broken at the space before",
       paraText("aaa bbbb\u00ADcc", 37.5f), {{0, 4}, {4, 11}}, {{}, {}}, {15, 30}},
      {"the hyphen beside a padded box would overflow: re-broken at the space before",
       [] {
         auto p = paraText("aa bbbb\u00ADcccc", 40);
         Span box = boxSpan(8, 3);
         Span before;
         before.End = 3;
         p.Spans = encode({before, box});
         return p;
       }(),
       {{0, 3}, {3, 8}, {8, 12}}, {{}, {{7, 23, 5}}, {}}, {10, 31, 20}},
      {"a line the padding re-broke onto a soft hyphen without room for it: re-broken again",
       [] {
         auto p = paraText("aaa bb\u00ADcc dd", 40);
         Span rest;
         rest.End = 12;
         p.Spans = encode({boxSpan(3, 5), rest});
         return p;
       }(),
       {{0, 4}, {4, 12}}, {{}, {}}, {25, 32.5}},
      {"no earlier break: the line keeps it and overflows",
       paraText("aaaaaaa\u00ADbb", 35), {{0, 8}, {8, 10}}, {{{7, 35, 5}}, {}}, {40, 10}},
      {"never at the paragraph's end", paraText("abcd\u00AD\nx", 0),
       {{0, 5}, {6, 7}}, {{}, {}}, {20, 5}},
      {"never at a truncated last line",
       [] { auto p = paraText("aaaa\u00ADbbbb", 30); p.MaxLines = 1; return p; }(),
       {{0, 5}}, {{}}, {27.5}},
  };
  for (const auto& c : cases) {
    auto l = sys.Layout(c.p);
    EXPECT_EQ(rangesOf(*l), c.lines) << c.name;
    EXPECT_EQ(hyphensOf(*l, id), c.hyphens) << c.name;
    std::vector<float> widths;
    for (const Line& line : l->Lines) widths.push_back(line.Width);
    EXPECT_EQ(widths, c.widths) << c.name;
  }
}

// A rune under an inline object is a box like every other rune of it, also
// when it is U+00AD: it neither vanishes nor turns into a hyphen.
TEST(SoftHyphens, InsideAnInlineObjectIsABox) {
  System sys;
  const uint32_t id = hyphenID(sys);
  struct Case {
    const char* name;
    std::string text;
    float width;
    int64_t object;  // The soft hyphen the object covers.
  } cases[] = {
      {"inside a line", "ab\u00ADcd", 0, 2},
      {"where the line breaks", "aaaa\u00ADbbbb", 40, 4},
      {"where the line would break", "aa\u00ADbb cc", 40, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params p = paraText(c.text, c.width);
    Span before;
    before.End = c.object;
    Span box;
    box.End = c.object + 1;
    box.ObjectWidth = 12;
    box.ObjectHeight = 8;
    Span after;
    after.End = 100;
    p.Spans = encode({before, box, after});
    auto l = sys.Layout(p);
    int boxes = 0;
    for (const Line& line : l->Lines) {
      float x = line.X;
      for (const Glyph& g : line.Glyphs) {
        EXPECT_NE(g.ID, id) << "cluster " << g.Cluster;
        EXPECT_FLOAT_EQ(g.X, x) << "cluster " << g.Cluster;
        x = g.X + g.Advance;
        if (g.Cluster == c.object) {
          boxes++;
          EXPECT_TRUE(g.Object);
          EXPECT_EQ(g.Advance, 12);
        }
      }
      EXPECT_FLOAT_EQ(line.X + line.Width, x);
    }
    EXPECT_EQ(boxes, 1);
  }
}

// An engine that drops the glyph of every soft hyphen, as some do.
class droppingEngine : public wrapEngine {
 public:
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span> spans, float width, bool rtl,
                              bool no_break_words) override {
    auto lines = wrapEngine::shape(runes, style, spans, width, rtl, no_break_words);
    for (shapedLine& l : lines) {
      for (shapedRun& r : l.runs) {
        size_t k = 0;
        for (const Glyph& g : r.glyphs)
          if (runes[static_cast<size_t>(g.Cluster)] != 0xAD) r.glyphs[k++] = g;
        r.glyphs = r.glyphs.first(k);
      }
    }
    return lines;
  }
};

TEST(SoftHyphens, DroppedGlyphGoesAtTheOuterEdge) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<float> xs;  // First line, left to right.
    size_t hyphen_at;       // Index of the hyphen among them.
  } cases[] = {
      {"left to right: after the last glyph", "abcd\u00ADefgh", {0, 10, 20, 30, 40}, 4},
      {"right to left: left of the leftmost", "\u05D0\u05D1\u05D2\u05D3\u00AD\u05D4\u05D5",
       {0, 10, 20, 30, 40}, 0},
  };
  for (const auto& c : cases) {
    auto sys = std::make_unique<System>([] { return std::make_unique<droppingEngine>(); });
    Params p;
    p.Text = c.text;
    p.Style.Size = 20;
    p.Width = 50;
    auto l = sys->Layout(p);
    ASSERT_GE(l->Lines.size(), 2u) << c.name;
    const Line& first = l->Lines[0];
    EXPECT_EQ(xsOf(first), c.xs) << c.name;
    ASSERT_LT(c.hyphen_at, first.Glyphs.size()) << c.name;
    EXPECT_EQ(first.Glyphs[c.hyphen_at].Cluster, 4) << c.name;
    EXPECT_EQ(first.Width, 50) << c.name;
  }
}

TEST(SoftHyphens, InVisualOrder) {
  auto g = [](int64_t cluster, float x) {
    Glyph out;
    out.Cluster = cluster;
    out.X = x;
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<Glyph>> runs;
    int64_t cluster;
    std::vector<std::vector<int64_t>> want;  // Clusters per run.
  } cases[] = {
      {"moved before the first glyph right of it", {{g(9, -5), g(0, 0), g(1, 5)}, {g(2, 10)}},
       9, {{9, 0, 1}, {2}}},
      {"appended to the last run when nothing lies right of it",
       {{g(0, 0), g(5, 3)}, {g(1, 2)}}, 5, {{0}, {1, 5}}},
      {"not there: nothing changes", {{g(0, 0)}}, 4, {{0}}},
  };
  for (auto& c : cases) {
    inVisualOrder(c.runs, c.cluster);
    std::vector<std::vector<int64_t>> got;
    for (const auto& r : c.runs) {
      got.emplace_back();
      for (const Glyph& x : r) got.back().push_back(x.Cluster);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The platform engine, counting the runes it is asked to shape.
class countingEngine : public engine {
 public:
  float baseline(float y) override { return inner_->baseline(y); }
  std::vector<Stroke> decorate(const decoRange& r) override { return inner_->decorate(r); }
  std::shared_ptr<text::Font> font(const Style& s) override { return inner_->font(s); }
  bitmap glyph(const text::Font& f, uint32_t id, float scale, float subpixel_x, Shade shade,
               bool subpixel) override {
    return inner_->glyph(f, id, scale, subpixel_x, shade, subpixel);
  }
  std::pair<int64_t, bool> positions(const text::Font& f, float scale, bool subpixel) override {
    return inner_->positions(f, scale, subpixel);
  }
  Status registerFont(std::span<const uint8_t> data, std::string_view family) override {
    return inner_->registerFont(data, family);
  }
  void resetScratch() override { inner_->resetScratch(); }
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span> spans, float width, bool rtl,
                              bool no_break_words) override {
    *shaped_ += static_cast<int64_t>(runes.size());
    return inner_->shape(runes, style, spans, width, rtl, no_break_words);
  }
  std::pair<scene::TextParams, bool> textParams() override { return inner_->textParams(); }

  explicit countingEngine(int64_t* shaped) : shaped_(shaped) {}

 private:
  std::unique_ptr<engine> inner_ = newPlatformEngine();
  int64_t* shaped_;
};

// Lines that re-break before a soft hyphen end a batch of breaking; a long
// paragraph of them must not be shaped again from each such line to its end.
TEST(SoftHyphens, LongParagraphsBreakInLinearWork) {
  const std::string word = "Donau\u00ADdampf\u00ADschiff\u00ADfahrt ";
  const auto period = static_cast<int64_t>(25);  // Runes of one word and its space.
  auto repeated = [&](int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += word;
    return s;
  };
  for (float w : {52.f, 83.f}) {
    SCOPED_TRACE(w);
    int64_t shaped = 0;
    System sys([&] { return std::make_unique<countingEngine>(&shaped); });
    // A short text shaped in one piece gives the line each start leads to.
    auto ref = sys.Layout(paraText(repeated(20), w));
    std::map<int64_t, int64_t> length_at;
    for (size_t i = 0; i + 2 < ref->Lines.size(); ++i)
      length_at[ref->Lines[i].Start % period] = ref->Lines[i].End - ref->Lines[i].Start;
    ASSERT_FALSE(length_at.empty());

    shaped = 0;
    auto l = sys.Layout(paraText(repeated(2000), w));
    const auto n = static_cast<int64_t>(l->Runes.size());
    // Each batch shapes a window of a few lines; shaping the rest each time
    // would be a thousand times the text here.
    EXPECT_LT(shaped, 64 * n);
    int64_t at = 0;
    for (size_t i = 0; i + 2 < l->Lines.size(); ++i) {
      const Line& line = l->Lines[i];
      ASSERT_EQ(line.Start, at) << i;
      at = line.End;
      auto it = length_at.find(line.Start % period);
      ASSERT_NE(it, length_at.end()) << i;
      ASSERT_EQ(line.End - line.Start, it->second) << i;
    }
    EXPECT_EQ(l->Lines.back().End, n);
  }
}

// The platform engine breaking a paragraph in batches the long way: a batch
// of lines is shaped from its start on to the paragraph's end, and goes on
// with those lines until the paragraph breaks a line again itself. Asked for
// a piece of the paragraph at the wrapping width, it answers with the lines
// of the rest of its text that fall within the piece: those of the batch
// still running when the piece starts at one of its lines, else those of a
// new batch from the piece's start.
class wholeRestEngine : public countingEngine {
 public:
  wholeRestEngine(int64_t* shaped, std::span<const int32_t> text, std::vector<Span> spans,
                  float width)
      : countingEngine(shaped),
        text_(text.begin(), text.end()),
        spans_(std::move(spans)),
        width_(width) {}
  void resetScratch() override {
    countingEngine::resetScratch();
    out_.clear();
  }
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span> spans, float width, bool rtl,
                              bool no_break_words) override {
    // The paragraph's first piece starts it, whatever its width.
    if (!start_ && !runes.empty() && runes.size() <= text_.size() &&
        std::equal(runes.begin(), runes.end(), text_.begin()))
      start_ = runes.data();
    if (width != width_ || !start_)
      return countingEngine::shape(runes, style, spans, width, rtl, no_break_words);
    const int64_t u = runes.data() - start_;
    const auto n = static_cast<int64_t>(text_.size());
    const auto len = static_cast<int64_t>(runes.size());
    if (u < 0 || u + len > n || !std::equal(runes.begin(), runes.end(), text_.begin() + u))
      return countingEngine::shape(runes, style, spans, width, rtl, no_break_words);
    auto at =
        std::find_if(batch_.begin(), batch_.end(), [u](const line& l) { return l.start == u; });
    if (at == batch_.end()) {
      batch_.clear();
      const auto rest = std::span<const int32_t>(text_).subspan(static_cast<size_t>(u));
      clipSpans(spans_, u, n, restSpans_);
      spans = restSpans_;
      for (const shapedLine& l :
           countingEngine::shape(rest, style, spans, width, rtl, no_break_words)) {
        line& c = batch_.emplace_back(line{l.start + u, l.end + u, {}});
        for (const shapedRun& r : l.runs) {
          c.runs.push_back({r.font, r.start + u, r.end + u, {r.glyphs.begin(), r.glyphs.end()}});
          for (Glyph& g : c.runs.back().glyphs)
            if (g.Cluster >= 0) g.Cluster += u;
        }
      }
      at = batch_.begin();
    }
    // Fresh copies relative to the piece: the caller moves them in place.
    auto& lines = out_.emplace_back();
    for (; at != batch_.end() && at->end - u <= len; ++at) {
      auto& runs = runs_.emplace_back();
      for (const auto& r : at->runs) {
        auto& glyphs = glyphs_.emplace_back(r.glyphs);
        for (Glyph& g : glyphs)
          if (g.Cluster >= 0) g.Cluster -= u;
        runs.push_back({r.font, r.start - u, r.end - u, glyphs});
      }
      lines.push_back({at->start - u, at->end - u, runs, 0});
    }
    return lines;
  }

 private:
  struct run {
    std::shared_ptr<text::Font> font;
    int64_t start, end;
    std::vector<Glyph> glyphs;
  };
  struct line {
    int64_t start, end;
    std::vector<run> runs;
  };
  std::vector<int32_t> text_;
  std::vector<Span> spans_;
  std::vector<Span> restSpans_;
  float width_;
  const int32_t* start_ = nullptr;
  std::vector<line> batch_;  // The running batch's lines, in the paragraph's indices.
  std::list<std::vector<shapedLine>> out_;
  std::list<std::vector<shapedRun>> runs_;
  std::list<std::vector<Glyph>> glyphs_;
};

// Everything of a line that is drawn or measured.
using drawnGlyph = std::tuple<uint32_t, int64_t, bool, float, float, float>;
std::vector<drawnGlyph> drawnOf(const Line& l) {
  std::vector<drawnGlyph> out;
  for (const Glyph& g : l.Glyphs) out.emplace_back(g.ID, g.Cluster, g.RTL, g.X, g.Y, g.Advance);
  return out;
}

// Runes of one direction decide the direction of neutrals and brackets
// around runes of the other however far on they lie: a long mixed-direction
// paragraph broken in batches, at soft hyphens, padded boxes or after an
// indented first line, comes out as when each batch is shaped on to the
// paragraph's end, and without shaping that much.
TEST(Paragraphs, LongMixedDirectionTextBreaksAsShapedToItsEnd) {
  auto repeated = [](const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
  };
  const std::string german = "Donau\u00ADdampf\u00ADschiff\u00ADfahrt ";
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd ";
  // Latin words and neutrals, and Hebrew words in padded boxes.
  const auto padded = [&] {
    std::pair<std::string, std::vector<Span>> out;
    int64_t at = 0;
    for (int i = 0; i < 150; ++i) {
      out.first += "abc * * " + hebrew + "(12) " + hebrew;
      Span plain;
      plain.End = at += 8;
      out.second.push_back(plain);
      at += 4;
      out.second.push_back(boxSpan(at, 6));
      at += 11;
    }
    return out;
  }();
  const struct {
    const char* name;
    std::string text;
    bool rtl;
    float indent = 0;
    std::vector<Span> spans = {};
  } cases[] = {
      // Between two Hebrew words, the neutrals read right to left.
      {"neutrals longer than a window between Hebrew words",
       repeated(german + hebrew + repeated("* ", 150) + hebrew + german + german, 20), false},
      // The Latin words in a bracket pair that holds a Hebrew word past them
      // take the paragraph's direction, the bracket with them.
      {"brackets around Latin words in a right-to-left paragraph",
       repeated(hebrew + "a (" + repeated(german, 12) + hebrew + ") " + hebrew, 10), true},
      // A line's first runes may take their direction from the line before.
      {"neutrals and numbers opening lines between Hebrew words",
       repeated(german + hebrew + "* * * " + hebrew + "12 " + hebrew + "(34) " + hebrew, 60),
       false},
      {"neutrals opening lines between Latin words in a right-to-left paragraph",
       repeated(hebrew + german + "* * * " + german + "12 " + german + hebrew, 40), true},
      // An indent alone makes one batch of all lines after the first.
      {"an indented paragraph of numbers and neutrals between Hebrew words",
       "abc " +
           repeated(hebrew + "12 " + hebrew + "* * " + hebrew + "(34) " + hebrew + "abc ", 120),
       false, 30},
      {"an indented right-to-left paragraph of neutrals between Latin words",
       hebrew + repeated("abc 12 def * * ghi (34) " + hebrew, 120), true, 30},
      // Boxes padded wider than the room left make lines break again.
      {"padded Hebrew words among neutrals and Latin words", padded.first, false, 0, padded.second},
      {"numbers and Latin words between Hebrew ones",
       repeated(german + hebrew + "12, 34 " + german + "$ 5 " + hebrew + "\u0661\u0662 ", 50),
       false},
  };
  for (float w : {52.f, 83.f}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at width " << w);
      Params p;
      p.Text = c.text;
      p.Width = w;
      p.Indent = c.indent;
      p.Spans = encode(c.spans);
      p.Style.Family = "Vesk Para";
      p.Style.Size = 10;
      p.Style.Lang = "en";
      std::vector<int32_t> runes;
      DecodeRunes(p.Text, runes);
      ASSERT_EQ(isRTL(runes, false), c.rtl);

      int64_t rest_shaped = 0;
      System reference(
          [&] { return std::make_unique<wholeRestEngine>(&rest_shaped, runes, c.spans, w); });
      auto want = reference.Layout(p);
      int64_t shaped = 0;
      System sys([&] { return std::make_unique<countingEngine>(&shaped); });
      auto got = sys.Layout(p);

      ASSERT_EQ(got->Lines.size(), want->Lines.size());
      ASSERT_GT(got->Lines.size(), 100u);
      for (size_t i = 0; i < got->Lines.size(); ++i) {
        const Line& g = got->Lines[i];
        const Line& x = want->Lines[i];
        ASSERT_EQ(g.Start, x.Start) << "line " << i;
        ASSERT_EQ(g.End, x.End) << "line " << i;
        EXPECT_EQ(g.Width, x.Width) << "line " << i;
        EXPECT_EQ(drawnOf(g), drawnOf(x)) << "line " << i;
      }
      const auto n = static_cast<int64_t>(runes.size());
      EXPECT_LT(shaped, 64 * n);
    }
  }
}

TEST(SoftHyphens, ParagraphsOfSoftHyphensOnly) {
  System sys;
  for (float w : {0.f, 1.f, 10.f}) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "\u00AD";
    auto l = sys.Layout(paraText(text, w));
    ASSERT_GE(l->Lines.size(), 1u) << w;
    EXPECT_EQ(l->Lines.back().End, 200) << w;
  }
}

}  // namespace
}  // namespace vesk::text
