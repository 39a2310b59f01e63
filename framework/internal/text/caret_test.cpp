/*
 * Checks where carets are drawn, which position a point hits, how a caret steps and what a
 * selection covers, each on laid-out text. Tests that need exact numbers use a stub engine with
 * fixed rune widths; tests of mixed directions shape real fonts and compare positions with the
 * glyphs or stops of the same layout. Most tests go through the Layout methods, and some read the
 * shared caret records to see which stops or direction flags lie behind an answer. Index and
 * affinity travel together throughout, because at a soft wrap or a change of direction one index
 * has two places on screen.
 */
#include "framework/internal/text/caret.h"

#include <cmath>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/text/system.h"
#include "framework/internal/text/text_testing.h"

namespace vesk::text {

// The printers stand outside the unnamed namespace because GoogleTest finds them by
// argument-dependent lookup in the namespace of the printed type. Without them a failed comparison
// would show raw bytes.
void PrintTo(const CaretPosition& p, std::ostream* os) {
  *os << "{" << p.Index << (p.Affinity == kUpstream ? ", upstream}" : ", downstream}");
}
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.X << ", " << r.Y << ", " << r.W << ", " << r.H << "}";
}
void PrintTo(const Range& r, std::ostream* os) { *os << "[" << r.Start << ", " << r.End << ")"; }

namespace {

// The wrapping stub at size 20: every rune 10 wide, lines 20 tall.
struct stubPass {
  std::unique_ptr<System> sys = std::make_unique<System>([] { return std::make_unique<wrapEngine>(); });
  // With the default width of 0 a text breaks at its newlines alone; a positive width wraps it. At
  // width 30 a line holds three runes.
  std::shared_ptr<const Layout> run(std::string text, float width = 0) {
    Params p;
    p.Text = std::move(text);
    p.Width = width;
    p.Style.Size = 20;
    return sys->Shape(p);
  }
};

// Vesk Para at 10 for Latin, DejaVu Sans for Hebrew.
std::shared_ptr<const Layout> real(System& sys, std::string text, float width = 0,
                                   bool rtl = false) {
  Params p;
  p.Text = std::move(text);
  p.Width = width;
  p.RTL = rtl;
  p.Style.Family = "Vesk Para";
  p.Style.Size = 10;
  p.Style.Lang = "en";
  return sys.Shape(p);
}

// CaretAt returns x, top and height; this keeps the x. The affinity has to be passed, since it
// chooses between the two places of an index at a wrap or a direction change.
float xOf(const Layout& l, int64_t i, Affinity a) { return std::get<0>(l.CaretAt({i, a})); }

// Each expected triple is x, top and height. In the wrapped text, index 3 follows the space, yet
// its upstream caret is at 20 and not 30: the space at the wrap takes no width. After a hard
// break, index 3 belongs to the second line alone, so even upstream affinity gives x 0 and top 20.
TEST(Carets, PositionsOnStubLines) {
  stubPass t;
  auto abc = t.run("abc");
  auto wrapped = t.run("ab cd", 30);  // Lines [0, 3) and [3, 5): a soft wrap at 3.
  auto hard = t.run("ab\ncd");        // A hard break: 2 ends the first line.
  auto empty = t.run("");
  struct Case {
    const char* name;
    const Layout& l;
    CaretPosition p;
    std::tuple<float, float, float> want;
  } cases[] = {
      {"start", *abc, {0, kDownstream}, {0, 0, 20}},
      {"inside", *abc, {2, kDownstream}, {20, 0, 20}},
      {"end", *abc, {3, kDownstream}, {30, 0, 20}},
      {"clamped below", *abc, {-7, kDownstream}, {0, 0, 20}},
      {"clamped above", *abc, {99, kUpstream}, {30, 0, 20}},
      {"soft wrap downstream: the next line's start", *wrapped, {3, kDownstream}, {0, 20, 20}},
      {"soft wrap upstream: the earlier line's end", *wrapped, {3, kUpstream}, {20, 0, 20}},
      {"hard break: the earlier line either way", *hard, {2, kDownstream}, {20, 0, 20}},
      {"hard break upstream", *hard, {2, kUpstream}, {20, 0, 20}},
      {"after the break", *hard, {3, kUpstream}, {0, 20, 20}},
      {"an empty text", *empty, {0, kDownstream}, {0, 0, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.l.CaretAt(c.p), c.want) << c.name;
  // A bare index draws at the next line's start at a soft wrap.
  EXPECT_EQ(wrapped->Caret(3), (std::tuple<float, float, float>{0, 20, 20}));
  EXPECT_EQ(hard->Caret(2), (std::tuple<float, float, float>{20, 0, 20}));
  EXPECT_EQ(abc->Caret(-1), (std::tuple<float, float, float>{0, 0, 20}));
  // A default-constructed layout has no lines. Carets come back as zeros, a hit test gives the
  // start of the text, and a move returns its input untouched, without clamping index 2 to the
  // empty text.
  const Layout none;
  EXPECT_EQ(none.Caret(3), (std::tuple<float, float, float>{0, 0, 0}));
  EXPECT_EQ(none.CaretAt({3, kUpstream}), (std::tuple<float, float, float>{0, 0, 0}));
  EXPECT_EQ(none.PositionAt(5, 5), (CaretPosition{0, kDownstream}));
  EXPECT_EQ(none.MoveCaret({2, kUpstream}, 1), (CaretPosition{2, kUpstream}));
}

// One glyph for three runes, as a ligature draws them.
class ligatureEngine : public stubEngine {
 public:
  // Returns one line with one run and one glyph of advance 30, whatever the text. The line, run
  // and glyph are taken from scratch_ and not from locals, because the returned span has to
  // outlive the call.
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span>, float, bool rtl, bool) override {
    auto f = font(style);
    auto glyphs = scratch_.glyphs.take(1);
    glyphs[0].Font = f.get();
    glyphs[0].Cluster = 0;
    glyphs[0].Advance = 30;
    glyphs[0].RTL = rtl;
    auto run = scratch_.runs.take(1);
    run[0] = shapedRun{f, 0, static_cast<int64_t>(runes.size()), glyphs};
    auto line = scratch_.lines.take(1);
    line[0] = shapedLine{0, static_cast<int64_t>(runes.size()), run, 0};
    return line;
  }
};

// A caret inside a cluster divides its width evenly among its runes: 30 over three runes gives
// steps of 10, counted from the right edge when the cluster reads right to left. The third case
// separates carets from stops: index 1, between the letter and its mark, still has a caret at 10,
// but no stop, so moves and hit tests pass over it.
TEST(Carets, InsideALigature) {
  System sys([] { return std::make_unique<ligatureEngine>(); });
  struct Case {
    const char* text;
    bool rtl;
    std::vector<float> carets;  // Indices 0..3.
    std::vector<int64_t> stops;
  } cases[] = {
      {"ffi", false, {0, 10, 20, 30}, {0, 1, 2, 3}},
      {"\u05D0\u05D1\u05D2", true, {30, 20, 10, 0}, {3, 2, 1, 0}},
      // Stops only at grapheme starts: a mark joins the letter before it.
      {"e\u0301x", false, {0, 10, 20, 30}, {0, 2, 3}},
  };
  for (const auto& c : cases) {
    Params p;
    p.Text = c.text;
    p.RTL = c.rtl;
    // Left alignment keeps the line's left edge at 0 in both directions, so the right-to-left
    // carets are the plain mirror 30, 20, 10, 0.
    p.Align = kAlignLeft;
    auto l = sys.Shape(p);
    std::vector<float> xs;
    for (int64_t i = 0; i <= 3; ++i) xs.push_back(std::get<0>(l->Caret(i)));
    EXPECT_EQ(xs, c.carets) << c.text;
    // The stops are read from left to right, and neighbours with the same index count once, so the
    // test depends on which indices can be reached and not on how many affinities each has.
    std::vector<int64_t> stops;
    for (const caretStop& s : visualStops(*l, 0).stops)
      if (stops.empty() || stops.back() != s.position.Index) stops.push_back(s.position.Index);
    EXPECT_EQ(stops, c.stops) << c.text;
  }
}

// The first line has stops at 0, 10, 20 and 30. A y outside the text is taken to the nearest line,
// then x picks the nearest stop, the left one on a tie: x 25 lies midway between 20 and 30 and
// gives index 2. Past the right end the answer is upstream, as the end of the text is the trailing
// edge of the last cluster. NaN compares false with everything, and has to end in a valid
// position: the last line's first stop.
TEST(Carets, PositionAtAPoint) {
  stubPass t;
  auto l = t.run("abc\nde");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float x, y;
    CaretPosition want;
  } cases[] = {
      {"nearest stop", 4, 5, {0, kDownstream}},
      // Two stops share x 10: b's leading edge wins the tie with a's trailing one.
      {"nearest stop to the right", 6, 5, {1, kDownstream}},
      {"on a stop shared by two clusters: the downstream one", 10, 5, {1, kDownstream}},
      {"exactly between: the earlier stop", 5, 5, {0, kDownstream}},
      {"above the first line", 25, -100, {2, kDownstream}},
      {"below the last line", 100, 1e30f, {6, kUpstream}},
      {"second line", 1, 30, {4, kDownstream}},
      {"NaN", nan, nan, {4, kDownstream}},
  };
  for (const auto& c : cases) EXPECT_EQ(l->PositionAt(c.x, c.y), c.want) << c.name;
}

// The sign of the direction counts, not its size. The affinity of the result tells which cluster
// was crossed: going right over a lands on its trailing edge, {1, upstream}, while going left over
// b lands on its leading edge, {1, downstream}. Crossing a soft wrap keeps index 3 and changes the
// affinity alone, so code that compares indices would take that step for no move at all.
TEST(Carets, MovesOneStop) {
  stubPass t;
  auto abc = t.run("abc");
  auto wrapped = t.run("ab cd", 30);
  struct Case {
    const char* name;
    const Layout& l;
    CaretPosition from;
    int dir;
    CaretPosition want;
  } cases[] = {
      {"right", *abc, {0, kDownstream}, 1, {1, kUpstream}},
      {"right by five is one stop", *abc, {0, kDownstream}, 5, {1, kUpstream}},
      {"left", *abc, {2, kUpstream}, -1, {1, kDownstream}},
      {"no direction", *abc, {2, kUpstream}, 0, {2, kUpstream}},
      {"past the end: stays", *abc, {3, kUpstream}, 1, {3, kUpstream}},
      {"past the start: stays", *abc, {0, kDownstream}, -1, {0, kDownstream}},
      {"off a line's end onto the next line's start", *wrapped, {3, kUpstream}, 1,
       {3, kDownstream}},
      {"off a line's start onto the previous line's end", *wrapped, {3, kDownstream}, -1,
       {3, kUpstream}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.l.MoveCaret(c.from, c.dir), c.want) << c.name;
}

TEST(Carets, MixedDirections) {
  System sys;
  // A left-to-right word directly followed by a right-to-left one.
  auto l = real(sys, "abc\u05D0\u05D1\u05D2");
  ASSERT_EQ(l->Lines.size(), 1u);
  const Line& line = l->Lines[0];
  // Index 3 lies between c and the first Hebrew letter. Upstream it sticks to c and is drawn at
  // c's right edge; downstream it sticks to the Hebrew letter, whose leading edge is the right end
  // of the line.
  float c_right = 0;
  for (const Glyph& g : line.Glyphs)
    if (g.Cluster == 2) c_right = g.X + g.Advance;
  EXPECT_FLOAT_EQ(xOf(*l, 3, kUpstream), c_right);
  EXPECT_FLOAT_EQ(xOf(*l, 3, kDownstream), line.X + line.Width);

  // Walking through mixed lines visits every stop x once, in order.
  const char* texts[] = {"abc \u05D0\u05D1\u05D2 def", "\u05D0\u05D1 abc \u05D2\u05D3",
                         "a\u05D0b\u05D1c"};
  for (const char* text : texts) {
    auto m = real(sys, text);
    ASSERT_EQ(m->Lines.size(), 1u) << text;
    const auto& stops = visualStops(*m, 0).stops;
    // Stops of adjoining clusters share an x up to rounding, so those within 0.01 count as one
    // place. The walk should visit each such place once, although several positions can stand for
    // it.
    std::vector<float> distinct;
    for (const caretStop& s : stops)
      if (distinct.empty() || s.x > distinct.back() + 0.01f) distinct.push_back(s.x);
    // A point far to the left hits the leftmost stop, which is where the walk begins.
    CaretPosition p = m->PositionAt(-100, 5);
    std::vector<float> visited = {xOf(*m, p.Index, p.Affinity)};
    // A move that returns its own input marks the end of the text. The limit of 40 steps keeps the
    // test finite should two positions ever lead back to each other.
    for (int step = 0; step < 40; ++step) {
      const CaretPosition q = m->MoveCaret(p, 1);
      if (q == p) break;
      visited.push_back(xOf(*m, q.Index, q.Affinity));
      p = q;
    }
    ASSERT_EQ(visited.size(), distinct.size()) << text;
    for (size_t i = 0; i < visited.size(); ++i) EXPECT_NEAR(visited[i], distinct[i], 0.01) << text;
    // And back again.
    for (size_t i = visited.size() - 1; i-- > 0;) {
      // The way back begins at the right end reached above, so the first step should land on the
      // last but one place. Positions are compared by x, since the affinity, and at a direction
      // change the index too, may differ from the way out.
      p = m->MoveCaret(p, -1);
      EXPECT_NEAR(xOf(*m, p.Index, p.Affinity), distinct[i], 0.01) << text;
    }
  }
}

TEST(Carets, RightToLeftLinesMoveTheOtherWay) {
  System sys;
  // Two right-to-left lines: leaving the left end goes on to the next line.
  auto l = real(sys, "\u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5", 30);
  ASSERT_EQ(l->Lines.size(), 2u);
  const auto& first = visualStops(*l, 0).stops;
  // In a right-to-left line the leftmost stop is the logical end, so moving left there goes
  // forward in the text. The caret should appear at the right end of the second line, where that
  // line begins.
  const CaretPosition leftmost = first.front().position;
  const CaretPosition next = l->MoveCaret(leftmost, -1);
  // The line is asked for with the affinity, because at a soft wrap the index alone fits both
  // lines.
  EXPECT_EQ(caretLine(*l, next.Index, next.Affinity), 1u);
  const auto& second = visualStops(*l, 1).stops;
  EXPECT_NEAR(xOf(*l, next.Index, next.Affinity), second.back().x, 0.01);
  // And right off the second line's right end comes back to the first.
  const CaretPosition back = l->MoveCaret(second.back().position, 1);
  EXPECT_EQ(caretLine(*l, back.Index, back.Affinity), 0u);
}

TEST(Carets, PaddedCarets) {
  stubPass t;
  // A span begins where the one before it ends, so these cover runes [0, 3) and [3, 5). Three
  // runes of 10 and the padding of 4 put the box's glyphs at 34 to 54, and its outer edges at 30
  // and 58.
  Span plain;
  plain.End = 3;
  Span box;
  box.End = 5;
  box.PaddingX = 4;
  Params p;
  p.Text = "ab cd ef";
  p.Style.Size = 20;
  p.Spans = spanWriter().span(plain).span(box).bytes();
  // Both layouts come from the same request. Enabling padded carets on one must leave the other's
  // carets at the glyph edges, which is why the plain one is queried after the switch.
  auto off = t.sys->Shape(p);
  auto on = t.sys->Shape(p);
  on->EnablePaddedCarets();
  // The box's glyphs start at 34; its outer caret takes in the padding.
  EXPECT_FLOAT_EQ(xOf(*off, 3, kDownstream), 34);
  EXPECT_FLOAT_EQ(xOf(*on, 3, kDownstream), 30);
  EXPECT_FLOAT_EQ(xOf(*on, 4, kDownstream), 44);  // Inside the box: unchanged.
  EXPECT_FLOAT_EQ(xOf(*off, 5, kUpstream), 54);
  EXPECT_FLOAT_EQ(xOf(*on, 5, kUpstream), 58);
  // A layout without padded spans has nothing to enable.
  auto plain_layout = t.run("ab");
  plain_layout->EnablePaddedCarets();
  EXPECT_FALSE(plain_layout->extra->caretPadding);
}

// A sliced box wrapped over two lines pads its carets only at its outer ends.
TEST(Carets, PaddedCaretsOfASlicedBox) {
  stubPass t;
  Span plain;
  plain.End = 3;
  Span box;
  box.End = 8;
  box.PaddingX = 2;
  // The box covers "bb " and "cc" with padding 2 at its ends. Sliced, the second line has padding
  // on the left, 2 + 20 = 22, and the third on the right, 20 + 2 = 22. Unsliced, each line has
  // both, 2 + 20 + 2 = 24. The starts are 0 in either case: a padded caret takes in the left
  // padding, and without padding the glyphs begin at 0.
  struct Case {
    bool slice;
    float start, first_end, second_start, end;
  } cases[] = {
      {true, 0, 22, 0, 22},
      {false, 0, 24, 0, 24},
  };
  for (const auto& c : cases) {
    box.Slice = c.slice;
    Params p;
    p.Text = "aa bb cc";  // Lines "aa ", "bb ", "cc".
    p.Width = 30;
    p.Style.Size = 20;
    p.Spans = spanWriter().span(plain).span(box).bytes();
    auto l = t.sys->Shape(p);
    ASSERT_EQ(l->Lines.size(), 3u);
    l->EnablePaddedCarets();
    EXPECT_FLOAT_EQ(xOf(*l, 3, kDownstream), c.start) << c.slice;
    EXPECT_FLOAT_EQ(xOf(*l, 5, kUpstream), c.first_end) << c.slice;
    EXPECT_FLOAT_EQ(xOf(*l, 6, kDownstream), c.second_start) << c.slice;
    EXPECT_FLOAT_EQ(xOf(*l, 8, kUpstream), c.end) << c.slice;
  }
}

TEST(Selection, Rectangles) {
  stubPass t;
  auto abc = t.run("abcdefgh");
  auto hard = t.run("ab\ncd");
  auto soft = t.run("ab cd", 30);
  // The piece that stands for a selected line break is a third of the font size wide, here 20 / 3.
  // Selecting 1 to 4 in "ab\ncd" gives b's 10 plus that piece on the first line. With to_end set,
  // the range 4 to 4 is not empty: it runs through d and adds the piece after the last line.
  const float third = 20.f / 3;
  struct Case {
    const char* name;
    const Layout& l;
    int64_t a, b;
    bool to_end;
    std::vector<Rect> want;
  } cases[] = {
      {"one run of clusters is one rectangle", *abc, 2, 5, false, {{20, 0, 30, 20}}},
      {"either order", *abc, 5, 2, false, {{20, 0, 30, 20}}},
      {"an empty range", *abc, 3, 3, false, {}},
      {"a hard break adds its piece", *hard, 1, 4, false,
       {{10, 0, 10 + third, 20}, {0, 20, 10, 20}}},
      {"a soft wrap adds none", *soft, 1, 4, false, {{10, 0, 10, 20}, {0, 20, 10, 20}}},
      {"to the end: the last line's break too", *hard, 4, 4, true, {{10, 20, 10 + third, 20}}},
      {"past the text", *abc, 20, 30, false, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.l.AppendSelection({}, c.a, c.b, c.to_end), c.want) << c.name;
  // Earlier rectangles of the destination stay as they were, touching or not.
  const std::vector<Rect> before = {{0, 0, 5, 20}};
  EXPECT_EQ(abc->AppendSelection(before, 0, 2, false),
            (std::vector<Rect>{{0, 0, 5, 20}, {0, 0, 20, 20}}));
  // A right-to-left line's break piece lies left of the line.
  System sys;
  // Runes 0 to 3 take in the newline, and the size is 10, so the first rectangle begins 10 / 3
  // left of the first line's edge.
  auto rtl = real(sys, "\u05D0\u05D1\n\u05D2", 0);
  const auto rects = rtl->AppendSelection({}, 0, 3, false);
  ASSERT_FALSE(rects.empty());
  const Line& first = rtl->Lines[0];
  EXPECT_FLOAT_EQ(rects[0].X, first.X - 10.f / 3);
}

// Lines that read one way start the walk at a binary-searched glyph; the
// rectangle still runs from one caret to the other.
TEST(Selection, LongOneDirectionLines) {
  System sys;
  std::string hebrew;
  for (int i = 0; i < 40; ++i) hebrew += i % 2 ? "\u05D1" : "\u05D0";
  struct Case {
    const char* name;
    std::shared_ptr<const Layout> l;
  } cases[] = {
      {"left to right", real(sys, std::string(40, 'a'))},
      {"right to left", real(sys, hebrew)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.l->Lines.size(), 1u) << c.name;
    // The flags show that the line reads one way as a whole, which is the condition for starting
    // at a searched glyph. If they were false, the rectangles below could still be right without
    // testing that path.
    const lineCaret& lc = lineCarets(*c.l, c.l->Lines[0]);
    EXPECT_TRUE(c.l->Lines[0].RTL ? lc.down : lc.up) << c.name;
    // The ranges touch the start, the middle and the end of the line, and two hold a single rune,
    // where a search that is off by one glyph would show.
    for (const auto& [a, b] : {std::pair{0, 3}, {5, 9}, {17, 40}, {39, 40}, {12, 13}}) {
      const auto rects = c.l->AppendSelection({}, a, b, false);
      ASSERT_EQ(rects.size(), 1u) << c.name << " " << a << ".." << b;
      // In the right-to-left line the caret of the larger index lies further left, hence the
      // minimum and the absolute width.
      const float xa = std::get<0>(c.l->Caret(a)), xb = std::get<0>(c.l->Caret(b));
      EXPECT_NEAR(rects[0].X, std::min(xa, xb), 0.01) << c.name << " " << a << ".." << b;
      EXPECT_NEAR(rects[0].W, std::fabs(xb - xa), 0.01) << c.name << " " << a << ".." << b;
    }
  }
}

TEST(Selection, MixedDirectionsMakeSeparateRectangles) {
  System sys;
  // "abc " reads left to right, then the Hebrew word right to left: runes 2..5
  // are c, the space and the Hebrew word's first letter, at its far right.
  auto l = real(sys, "abc \u05D0\u05D1\u05D2");
  const auto rects = l->AppendSelection({}, 2, 5, false);
  ASSERT_EQ(rects.size(), 2u);
  // The gap is strict because the two unselected Hebrew letters stand between the space and the
  // selected one.
  EXPECT_LT(rects[0].X + rects[0].W, rects[1].X);
  const Line& line = l->Lines[0];
  EXPECT_FLOAT_EQ(rects[1].X + rects[1].W, line.X + line.Width);
}

TEST(Selection, VisualRanges) {
  stubPass t;
  // The spaces at runes 3 and 7 hang at the line ends without width, so no visual stretch covers
  // them. They must still join their neighbours, giving one range {1, 9} and not three.
  auto three = t.run("aaa bbb ccc", 40);  // Lines [0, 4), [4, 8), [8, 11).
  Params keep;
  keep.Text = "aaa bbb ccc";
  keep.Width = 40;
  keep.Style.Size = 20;
  keep.KeepSpaces = true;
  auto kept = t.sys->Shape(keep);
  auto hard = t.run("ab  \ncd");
  System sys;
  // Visually a b [BET ALEF] c d: from after a to between BET and ALEF takes
  // b and BET, two ranges apart.
  auto mixed = real(sys, "ab\u05D0\u05D1cd");
  struct Case {
    const char* name;
    const Layout& l;
    CaretPosition p, q;
    std::vector<Range> want;
  } cases[] = {
      {"one line", *three, {1, kDownstream}, {3, kDownstream}, {{1, 3}}},
      {"over three lines, gaps included", *three, {1, kDownstream}, {9, kDownstream}, {{1, 9}}},
      {"either order", *three, {9, kDownstream}, {1, kDownstream}, {{1, 9}}},
      {"kept spaces", *kept, {1, kDownstream}, {9, kDownstream}, {{1, 9}}},
      {"from inside trailing spaces the gap starts at the caret", *hard, {3, kDownstream},
       {6, kDownstream}, {{3, 6}}},
      {"nothing between equal positions", *three, {2, kDownstream}, {2, kDownstream}, {}},
      {"mixed directions", *mixed, {1, kDownstream}, {3, kDownstream}, {{1, 2}, {3, 4}}},
  };
  // In the mixed case {3, downstream} is BET's leading edge, its right side. The stretch from x
  // after a to there covers b, rune 1, and BET, rune 3, but not ALEF, rune 2. The logical range 1
  // to 3 would hold b and ALEF instead.
  for (const auto& c : cases) EXPECT_EQ(c.l.SelectionRanges(c.p, c.q), c.want) << c.name;
  EXPECT_TRUE(Layout().SelectionRanges({0, kDownstream}, {3, kDownstream}).empty());
  EXPECT_TRUE(Layout().AppendSelection({}, 0, 3, true).empty());
}

// A cached layout is shared by every window: two threads asking at the same
// moment still build each line's caret data once.
TEST(Carets, ConcurrentFirstQueries) {
  System sys;
  Params p;
  p.Text = "abc \u05D0\u05D1\u05D2 def ghi jkl mno pqr stu";
  p.Width = 40;
  p.Style.Family = "Vesk Para";
  p.Style.Size = 10;
  // Each round gives the threads one chance to collide on a new layout, since caret records are
  // made once per layout; repeating makes an overlap likelier.
  for (int round = 0; round < 20; ++round) {
    p.Text += "x";  // A fresh layout each round.
    auto l = sys.Layout(p);
    // The latch releases both threads together, so that their first queries fall as close as
    // possible. Creating the threads alone would often let one finish before the other starts.
    std::latch go(2);
    // Each thread writes to its own vector, and the checks wait until both have joined, so the
    // layout is the one thing they share.
    std::vector<float> got[2];
    auto work = [&](int k) {
      go.arrive_and_wait();
      for (size_t i = 0; i < l->Lines.size(); ++i) {
        const Line& line = l->Lines[i];
        const CaretPosition at = l->PositionAt(line.X + 3, line.Y + 1);
        got[k].push_back(std::get<0>(l->CaretAt(at)));
        got[k].push_back(std::get<0>(l->Caret(line.End)));
      }
      for (const Rect& r : l->AppendSelection({}, 1, 30, false)) got[k].push_back(r.W);
      for (const Range& r : l->SelectionRanges({0, kDownstream}, {20, kUpstream}))
        got[k].push_back(static_cast<float>(r.End));
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(got[0], got[1]);
    for (size_t i = 0; i < l->Lines.size(); ++i) EXPECT_TRUE(l->Lines[i].caret.get());
  }
}

}  // namespace
}  // namespace vesk::text
