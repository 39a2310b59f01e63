#include "framework/internal/platform/input.h"

#include <limits>
#include <map>

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

using std::chrono::milliseconds;

TEST(ClickCounterTest, Series) {
  struct Press {
    int64_t button;
    uint32_t ms;
    double x, y;
    int64_t want;
  };
  const std::vector<std::vector<Press>> series = {
      // The message clock wraps between two presses 10 ms apart.
      {{0, 4294967290u, 5, 5, 1}, {0, 4, 5, 5, 2}},
      {{0, 100, 0, 0, 1}, {0, 200, 1, 1, 2}, {0, 300, 2, 2, 3}, {1, 310, 2, 2, 1}},
      {{0, 100, 0, 0, 1}, {0, 601, 0, 0, 1}},      // too slow
      {{0, 100, 0, 0, 1}, {0, 150, 4.5, 0, 1}},    // too far sideways
      {{0, 100, 0, 0, 1}, {0, 150, 4, -4, 2}},     // at the limits
  };
  for (size_t i = 0; i < series.size(); ++i) {
    ClickCounter c;
    for (const Press& p : series[i]) {
      EXPECT_EQ(c.Press(p.button, p.ms, milliseconds(500), p.x, p.y, 4, 4), p.want) << "series " << i << " at " << p.ms;
    }
  }
}

SurfaceEvent KeyEvent(SurfaceEventKind kind, Key key, Key physical) {
  SurfaceEvent e;
  e.Kind = kind;
  e.Key = key;
  e.PhysicalKey = physical;
  return e;
}

TEST(HeldKeysTest, KeyUpsStayPaired) {
  const Key A = key::Letter('a');
  {
    // Down, lifted on the content's behalf, then the real up: one up in all.
    HeldKeys h;
    int ups = 0;
    EXPECT_TRUE(h.Track(KeyEvent(event_kind::kKeyDown, A, A)));
    h.Lift(A, A, modifier::kShift, [&](const SurfaceEvent& e) {
      EXPECT_EQ(e.Kind, event_kind::kKeyUp);
      EXPECT_EQ(e.Mods, modifier::kShift);
      ups++;
    });
    if (h.Track(KeyEvent(event_kind::kKeyUp, A, A))) ups++;
    EXPECT_EQ(ups, 1);
    // A fresh press after the lift is tracked again.
    EXPECT_TRUE(h.Track(KeyEvent(event_kind::kKeyDown, A, A)));
    EXPECT_TRUE(h.Track(KeyEvent(event_kind::kKeyUp, A, A)));
  }
  {
    // Focus loss empties the tracker; the later up is delivered.
    HeldKeys h;
    h.Track(KeyEvent(event_kind::kKeyDown, A, A));
    h.Lift(A, A, 0, [](const SurfaceEvent&) {});
    EXPECT_TRUE(h.Track(KeyEvent(event_kind::kFocusLost, 0, 0)));
    EXPECT_TRUE(h.Track(KeyEvent(event_kind::kKeyUp, A, A)));
  }
  {
    // The input method's key up names only the physical key.
    HeldKeys h;
    h.Track(KeyEvent(event_kind::kKeyDown, A, A));
    int ups = 0;
    h.Lift(0, A, 0, [&](const SurfaceEvent& e) {
      EXPECT_EQ(e.Key, A);  // the held entry's key
      ups++;
    });
    EXPECT_EQ(ups, 1);
    EXPECT_FALSE(h.Track(KeyEvent(event_kind::kKeyUp, A, A)));
    h.Lift(A, A, 0, [&](const SurfaceEvent&) { ups++; });  // nothing held any more
    EXPECT_EQ(ups, 1);
  }
}

TEST(KeyCodeTest, ScanCodes) {
  struct Case {
    uint8_t sc;
    bool ext;
    KeyCode want;
  };
  const Case cases[] = {
      {0, false, 0},     {1, false, 41},    {2, false, 30},   {11, false, 39},  {14, false, 42},
      {16, false, 20},   {28, false, 40},   {29, false, 224}, {30, false, 4},   {42, false, 225},
      {44, false, 29},   {53, false, 56},   {54, false, 229}, {55, false, 85},  {56, false, 226},
      {57, false, 44},   {58, false, 57},   {59, false, 58},  {68, false, 67},  {69, false, 72},
      {70, false, 71},   {71, false, 95},   {74, false, 86},  {78, false, 87},  {82, false, 98},
      {83, false, 99},   {84, false, 70},   {86, false, 100}, {87, false, 68},  {88, false, 69},
      {89, false, 103},  {100, false, 104}, {110, false, 114}, {111, false, 0}, {112, false, 136},
      {118, false, 115}, {122, false, 0},   {126, false, 133}, {255, false, 0},
      {28, true, 88},    {29, true, 228},   {56, true, 230},  {69, true, 83},   {70, true, 72},
      {72, true, 82},    {83, true, 76},    {91, true, 227},  {94, true, 102},  {1, true, 0},
      {57, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyCodeForXT(c.sc, c.ext), c.want) << int(c.sc) << (c.ext ? " extended" : "");
  }
}

TEST(UTF16Test, ByteOffsets) {
  const std::string text = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600, b
  struct Case {
    int64_t units;
    size_t want;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {99, 6}};
  for (const Case& c : cases) EXPECT_EQ(UTF16ByteOffset(text, c.units), c.want) << c.units;
  EXPECT_EQ(UTF16Length(text), 4);
  EXPECT_EQ(UTF16Length("\xC3\xA9\xE2\x82\xAC"), 2);  // é €
  EXPECT_EQ(UTF16Length("\xFF\xC3"), 2);               // malformed bytes count one each
}

// An editor holding |text| with a selection and an optional composition.
class FakeClient : public TextInputClient {
 public:
  std::string text;
  TextSelection sel;
  std::optional<TextRange> marked;
  int unmarks = 0;
  std::string marked_text = "unchanged";

  std::tuple<RectF, TextRange, bool> BoundsForRange(TextRange r) override { return {{}, r, false}; }
  std::pair<int64_t, bool> IndexForPoint(double, double) override { return {0, false}; }
  std::pair<TextRange, bool> MarkedRange() override { return {marked.value_or(TextRange{}), marked.has_value()}; }
  void ReplaceText(std::optional<TextRange>, const std::string&) override {}
  TextSelection Selection() override { return sel; }
  void SetMarkedText(std::optional<TextRange>, const std::string& t, TextRange) override { marked_text = t; }
  std::pair<std::string, TextRange> TextForRange(TextRange r) override {
    int64_t len = UTF16Length(text);
    r.Start = std::clamp<int64_t>(r.Start, 0, len);
    r.End = std::clamp<int64_t>(r.End, r.Start, len);
    size_t a = UTF16ByteOffset(text, r.Start), b = UTF16ByteOffset(text, r.End);
    return {text.substr(a, b - a), r};
  }
  void UnmarkText() override {
    unmarks++;
    marked.reset();
  }
};

TEST(TextContextTest, AroundTheCaret) {
  FakeClient c;
  c.text = "hello world";
  c.sel = {{2, 5}, false};
  TextContext ctx = clientTextContext(&c, 3, 3);
  // Caret at 5: the text from 2 to 8.
  EXPECT_EQ(ctx.Text, "llo wo");
  EXPECT_EQ(ctx.Base, 2);
  EXPECT_EQ(ctx.SelectionStart, 0);
  EXPECT_EQ(ctx.SelectionEnd, 3);
  EXPECT_EQ(ctx.Caret, 3);
  EXPECT_FALSE(ctx.CompositionCut);
  EXPECT_EQ(ctx.Range({1, 0}).Start, 2);

  // A reversed selection puts the caret at its start.
  c.sel = {{2, 5}, true};
  ctx = clientTextContext(&c, 100, 100);
  EXPECT_EQ(ctx.Caret, 2);
  EXPECT_EQ(ctx.Base, 0);
}

TEST(TextContextTest, CompositionIsCutOut) {
  FakeClient c;
  c.text = "abcXYZdef";
  c.sel = {{6, 6}, false};
  c.marked = TextRange{3, 6};
  TextContext ctx = clientTextContext(&c, 100, 100);
  EXPECT_EQ(ctx.Text, "abcdef");
  EXPECT_TRUE(ctx.CompositionCut);
  EXPECT_EQ(ctx.SelectionStart, 3);
  EXPECT_EQ(ctx.SelectionEnd, 3);
  EXPECT_EQ(ctx.Caret, 3);
  // Context positions after the cut map past the composition again.
  TextRange r = ctx.Range({5, 4});
  EXPECT_EQ(r.Start, 7);
  EXPECT_EQ(r.End, 8);
  EXPECT_EQ(ctx.Range({0, 3}).End, 3);
}

TEST(InputCompositionTest, EndKeepsTheRangeCancelDropsIt) {
  FakeClient c;
  c.marked = TextRange{1, 4};
  InputComposition comp;
  comp.End(&c);
  ASSERT_TRUE(comp.pending());
  EXPECT_EQ(comp.pending()->End, 4);
  EXPECT_EQ(c.unmarks, 1);
  EXPECT_EQ(c.marked_text, "unchanged");  // the text stays
  c.marked = TextRange{1, 4};
  comp.Cancel(&c);
  EXPECT_FALSE(comp.pending());
  EXPECT_EQ(c.marked_text, "");
  EXPECT_EQ(c.unmarks, 2);
}

std::vector<SurfaceEventKind> Kinds(const std::vector<SurfaceEvent>& es) {
  std::vector<SurfaceEventKind> out;
  for (const auto& e : es) out.push_back(e.Kind);
  return out;
}

TEST(TouchGestureTest, Taps) {
  struct Case {
    double move;      // distance moved before lifting
    uint32_t held;    // ms between down and up
    bool cancelled;
    std::vector<SurfaceEventKind> want;
    int64_t button;
  };
  using namespace event_kind;
  const Case cases[] = {
      {7, 600, false, {kPointerDown, kPointerUp, kPointerLeft}, 1},  // long press: secondary
      {0, 100, false, {kPointerDown, kPointerUp, kPointerLeft}, 0},
      {0, 100, true, {kPointerLeft}, 0},
      {9, 100, false, {kScroll, kPointerLeft}, 0},  // moved too far: a scroll, not a tap
  };
  for (const Case& c : cases) {
    TouchGesture g;
    EXPECT_TRUE(g.Begin(1, 4294967000u, 10, 10).empty());
    auto out = g.End(1, 4294967000u + c.held, c.cancelled, 10 + c.move, 10);
    EXPECT_EQ(Kinds(out), c.want) << c.move << " " << c.held;
    if (out.size() == 3) {
      EXPECT_EQ(out[0].Button, c.button);
      EXPECT_EQ(out[0].X, 10);
    }
  }
}

TEST(TouchGestureTest, ScrollAndZoom) {
  TouchGesture g;
  g.Begin(1, 0, 100, 100);
  auto out = g.Move(1, 100, 120);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Kind, event_kind::kScroll);
  EXPECT_TRUE(out[0].Precise);
  EXPECT_EQ(out[0].Y, 100);
  EXPECT_EQ(out[0].DY, -20);  // the content follows the finger
  // Once the tap is over, small moves scroll too.
  out = g.Move(1, 100, 121);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].DY, -1);

  g.Begin(2, 10, 100, 221);  // midpoint (100, 171), distance 100
  out = g.Move(2, 100, 321);  // midpoint (100, 221), distance 200
  ASSERT_EQ(Kinds(out), (std::vector<SurfaceEventKind>{event_kind::kScroll, event_kind::kZoom}));
  EXPECT_EQ(out[0].DY, -50);
  EXPECT_DOUBLE_EQ(out[1].Scale, 2);
  EXPECT_EQ(out[1].Y, 221);
  // A third finger drives nothing.
  g.Begin(3, 20, 0, 0);
  EXPECT_TRUE(g.Move(3, 50, 50).empty());
  out = g.End(2, 30, false, 100, 321);
  EXPECT_TRUE(out.empty());
}

TEST(FlyoutTest, Placement) {
  const Rect work{0, 0, 1000, 800};
  struct Case {
    uint8_t side, align;
    int64_t gap;
    Rect anchor;
    Size size;
    FlyoutPlacement want;
  };
  const Case cases[] = {
      {0, 0, 4, {100, 100, 50, 20}, {200, 100}, {100, 124, 200, 100, false, false}},
      {0, 1, 0, {100, 100, 50, 20}, {200, 100}, {25, 120, 200, 100, false, false}},
      {0, 2, 0, {100, 100, 50, 20}, {200, 100}, {100, 120, 200, 100, true, false}},  // right edges leave the area: left edges
      // At the bottom: flips above the anchor.
      {0, 0, 4, {100, 750, 50, 20}, {200, 100}, {100, 646, 200, 100, false, true}},
      // Fits on neither side: stays below, pushed up and shrunk.
      {0, 0, 0, {100, 300, 50, 200}, {200, 500}, {100, 300, 200, 500, false, false}},
      {0, 0, 0, {100, 300, 50, 200}, {200, 900}, {100, 0, 200, 800, false, false}},
      {1, 0, 4, {100, 300, 50, 20}, {200, 100}, {100, 196, 200, 100, false, false}},
      {2, 0, 4, {100, 300, 50, 20}, {200, 100}, {154, 300, 200, 100, false, false}},
      {3, 1, 4, {900, 300, 50, 20}, {200, 100}, {696, 260, 200, 100, false, false}},
      {3, 0, 4, {100, 300, 50, 20}, {200, 100}, {154, 300, 200, 100, true, false}},
  };
  for (const Case& c : cases) {
    Flyout f;
    f.Side = c.side;
    f.Align = c.align;
    f.Gap = c.gap;
    EXPECT_EQ(f.Place(c.anchor, c.size, work), c.want) << int(c.side) << "/" << int(c.align) << " at " << c.anchor.Y;
  }
}

TEST(WorkAreaTest, DisplayForARectangle) {
  Display left{1, "", {0, 0, 1000, 800}, {0, 0, 1000, 760}};
  Display right{2, "", {1000, 0, 1000, 800}, {1000, 40, 1000, 760}};
  std::vector<Display> both = {left, right};
  EXPECT_EQ(WorkAreaFor({900, 100, 300, 100}, both), right.WorkArea);  // more of it on the right
  EXPECT_EQ(WorkAreaFor({850, 100, 300, 100}, both), left.WorkArea);   // a tie: the first
  EXPECT_EQ(WorkAreaFor({5000, 5000, 10, 10}, both), right.WorkArea);  // off screen: the nearest
  EXPECT_EQ(WorkAreaFor({-5000, 0, 10, 10}, both), left.WorkArea);
  EXPECT_EQ(WorkAreaFor({0, 0, 10, 10}, {}), Rect{});
}

TEST(WorkAreaTest, EdgesBeyondSixtyFourBitsStillMeasure) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  Display left{1, "", {0, 0, 1000, 800}, {0, 0, 1000, 760}};
  Display right{2, "", {1000, 0, 1000, 800}, {1000, 40, 1000, 760}};
  std::vector<Display> both = {left, right};
  struct Case {
    Rect r;
    Rect want;
  };
  const Case cases[] = {
      {{50, 100, kMax, 10}, right.WorkArea},       // overlaps both, the right more
      {{kMin, 100, kMax, 10}, left.WorkArea},      // ends just short of 0: nearest is the left
      {{1500, 100, 10, kMax}, right.WorkArea},
      // Off screen, so far that the squared distance passes 64 bits: the nearest.
      {{10'000'000'000, 100, 10, 10}, right.WorkArea},
      {{-10'000'000'000, 100, 10, 10}, left.WorkArea},
      {{1500, 10'000'000'000, 10, 10}, right.WorkArea},
      {{kMin, kMin, 10, 10}, left.WorkArea},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkAreaFor(c.r, both), c.want) << c.r.X << "," << c.r.Y << " " << c.r.Width << "x" << c.r.Height;
  }
}

TEST(WebViewPlacementTest, HitTest) {
  WebViewPlacement p;
  p.Frame = {10, 10, 100, 100};
  p.Clip = {10, 10, 100, 100};
  EXPECT_TRUE(p.At(10, 10));
  EXPECT_FALSE(p.At(110, 50));
  EXPECT_FALSE(p.At(50, 110));
  EXPECT_TRUE(p.At(109.9, 109.9));
  p.Covers = {{50, 50, 10, 10}};
  EXPECT_FALSE(p.At(55, 55));
  p.Covers.clear();
  p.Radii = {20, 0, 0, 0};
  EXPECT_FALSE(p.At(11, 11));  // cut off by the rounded corner
  EXPECT_TRUE(p.At(30, 11));
  EXPECT_TRUE(p.At(109, 11));  // the top right corner is square
  // The page's own size scales the point: a 200 × 200 page in a 100 × 100 frame.
  p.Width = 200;
  p.Height = 200;
  p.Radii = {40, 0, 0, 0};
  EXPECT_FALSE(p.At(12, 12));
  EXPECT_TRUE(p.At(22, 22));
}

}  // namespace
}  // namespace vesk::platform
