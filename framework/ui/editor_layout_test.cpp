// Layout and geometry of the editor on the stub text engine, whose numbers
// are exact: every character is half the font size (7 px at 14 px) wide and
// each paragraph is one line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/internal/text/stub.h"
#include "framework/internal/text/text_testing.h"
#include "framework/internal/text/system.h"
#include "framework/ui/editor.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {
namespace {

text::System& Stub() {
  static text::System s([] { return std::make_unique<text::stubEngine>(); });
  return s;
}

struct Model {
  reactive::Signal<std::string> v;
  textEdit ed;
  Model(const std::string& s, bool multi) : v(reactive::NewSignal(s)), ed(editHost{}, &v, nullptr, multi) {
    ed.place.sys = &Stub();
    ed.setWidth(multi ? 1000 : 0);
  }
  float lh() const { return ed.lineHeightNow(); }
};

TEST(EditorLayout, CaretsAndHitsOfOneLine) {
  Model m("abcd", false);
  ASSERT_GT(m.lh(), 0);
  struct tc {
    int64_t r;
    float x;
  } carets[] = {{0, 0}, {1, 7}, {4, 28}};
  for (const auto& c : carets) {
    auto [x, y, h] = m.ed.caretXY(c.r);
    EXPECT_FLOAT_EQ(x, c.x) << c.r;
    EXPECT_FLOAT_EQ(y, 0) << c.r;
    EXPECT_FLOAT_EQ(h, m.lh()) << c.r;
  }
  struct hit {
    float x;
    int64_t want;
  } hits[] = {{-5, 0}, {3, 0}, {4, 1}, {15, 2}, {100, 4}};
  for (const auto& h : hits) EXPECT_EQ(m.ed.indexAt(h.x, 1), h.want) << h.x;
}

TEST(EditorLayout, ParagraphsStackByHeightAndLayOutLazily) {
  Model m("ab\ncd\nef", true);
  EXPECT_EQ(m.ed.laidCount(), 0);
  // Unlaid paragraphs count at the line height.
  EXPECT_FLOAT_EQ(m.ed.paraTop(2), 2 * m.lh());
  auto [x, y, h] = m.ed.caretXY(4);
  EXPECT_FLOAT_EQ(x, 7);
  EXPECT_FLOAT_EQ(y, m.lh());
  EXPECT_EQ(m.ed.laidCount(), 1);  // only the paragraph asked about
  EXPECT_EQ(m.ed.indexAt(8, m.lh() + 2), 4);
  EXPECT_EQ(m.ed.indexAt(100, 10 * m.lh()), 8);  // below the end: the last paragraph
  EXPECT_EQ(m.ed.indexAt(-3, -50), 0);
}

TEST(EditorLayout, CompositionShowsAtTheCaret) {
  Model m("abcd", false);
  m.ed.select(2, 2);
  m.ed.SetMarkedText(std::nullopt, "xy", {1, 1});
  ASSERT_EQ(m.ed.composition(), "xy");
  EXPECT_EQ(m.ed.display(0, 3), 5);  // after the caret, shifted by the marked text
  EXPECT_EQ(m.ed.display(0, 2), 2);
  EXPECT_FLOAT_EQ(std::get<0>(m.ed.caretXY(2)), 3 * 7);  // inside the marked text
  EXPECT_EQ(m.ed.layoutOf(0).Runes.size(), 6u);
  // A hit inside the marked text lands on the caret; one after it skips it.
  EXPECT_EQ(m.ed.indexAt(3 * 7, 1), 2);
  EXPECT_EQ(m.ed.indexAt(5 * 7, 1), 3);
}

// Keys still move the caret while text is marked; the marked text is shown at
// the caret, so it moves with it, not only when the marked text changes.
TEST(EditorLayout, CompositionMovesWithTheCaret) {
  struct tc {
    int key;
    const char* shown;
    int64_t caret;
  } cases[] = {
      {13, "abxycd", 2},  // Right
      {12, "xyabcd", 0},  // Left
      {9, "abcdxy", 4},   // End
  };
  for (const auto& c : cases) {
    Model m("abcd", false);
    m.ed.select(1, 1);
    m.ed.SetMarkedText(std::nullopt, "xy", {2, 2});
    ASSERT_EQ(m.ed.layoutOf(0).Params.Text, "axybcd");
    KeyEvent k;
    k.Key = static_cast<uint16_t>(c.key);
    m.ed.editKey(k);
    ASSERT_EQ(m.ed.composition(), "xy") << c.key;
    ASSERT_EQ(m.ed.caretAt(), c.caret) << c.key;
    EXPECT_EQ(m.ed.layoutOf(0).Params.Text, c.shown) << c.key;
    // The caret sits at the end of the marked text, wherever that now is.
    EXPECT_FLOAT_EQ(std::get<0>(m.ed.caretXY(c.caret)), static_cast<float>(c.caret + 2) * 7) << c.key;
  }
}

// A styled range with horizontal padding sets its text apart; a caret at the
// range's outer edge stands outside that padding, next to the plain text.
TEST(EditorLayout, CaretsAtAPaddedRangeTakeInItsPadding) {
  Model m("ab cd ef", false);
  text::Span plain, box;
  plain.End = 3;
  box.End = 5;
  box.PaddingX = 4;
  const std::string enc = text::spanWriter().span(plain).span(box).bytes();
  m.ed.rangeStyle = [&](int64_t, int64_t, bool) { return rangeSpansOf{enc, nullptr}; };
  m.ed.setComposing("");  // the paragraph is laid out again, with the spans
  struct tc {
    int64_t r;
    float x;
  } carets[] = {{3, 21}, {4, 32}};  // the box's glyphs start at 21 + 4
  for (const auto& c : carets) EXPECT_FLOAT_EQ(std::get<0>(m.ed.caretXY(c.r)), c.x) << c.r;
}

TEST(EditorLayout, PasswordLaysOutBullets) {
  Model m("pw\xFF", false);
  m.ed.password = true;
  m.ed.setComposing("");  // the layout is remade
  const text::Layout& L = m.ed.layoutOf(0);
  ASSERT_EQ(L.Runes.size(), 3u);
  for (int32_t c : L.Runes.span()) EXPECT_EQ(c, 0x2022);
}

TEST(EditorLayout, ForgetKeepsLayoutsAroundTheViewAndTheCaret) {
  std::string s;
  for (int i = 0; i < 601; i++) s += i ? "\nx" : "x";
  Model m(s, true);
  m.ed.select(0, 0);
  for (int64_t p = 0; p < 600; p++) m.ed.layoutOf(p);
  ASSERT_EQ(m.ed.laidCount(), 600);
  // Word motion makes boundaries without a layout; far away they go too.
  for (int64_t p : {0, 171, 300, 600}) m.ed.bounds(p);
  m.ed.forget(300, 320);
  EXPECT_EQ(m.ed.laidCount(), 448 - 172 + 1 + 1);
  const auto& ps = m.ed.paragraphs();
  EXPECT_TRUE(ps[0].l) << "the caret's paragraph stays";
  EXPECT_FALSE(ps[171].l);
  EXPECT_TRUE(ps[172].l);
  EXPECT_TRUE(ps[448].l);
  EXPECT_FALSE(ps[449].l);
  EXPECT_TRUE(ps[0].b);
  EXPECT_FALSE(ps[171].b);
  EXPECT_TRUE(ps[300].b);
  EXPECT_FALSE(ps[600].b) << "boundaries of a paragraph that has no layout";
  EXPECT_FLOAT_EQ(ps[500].h, m.lh()) << "heights stay as estimates";
  // Few layouts: nothing is dropped.
  Model few("a\nb\nc", true);
  for (int64_t p = 0; p < 3; p++) few.ed.layoutOf(p);
  few.ed.forget(2, 2);
  EXPECT_EQ(few.ed.laidCount(), 3);
}

TEST(EditorLayout, MeasuredSizes) {
  Model one("a", true);
  const float t = one.lh();
  EXPECT_FLOAT_EQ(one.ed.measureContent(200, 1e30f).second, 3 * t) << "at least three rows";
  Model five("a\nb\nc\nd\ne", true);
  EXPECT_FLOAT_EQ(five.ed.measureContent(200, 1e30f).second, 5 * t);
  five.ed.maxLines = 2;
  EXPECT_FLOAT_EQ(five.ed.measureContent(200, 1e30f).second, 2 * t) << "capped by the row limit";
  five.ed.minLines = 1;
  five.ed.maxLines = 10;
  EXPECT_FLOAT_EQ(five.ed.measureContent(200, 1e30f).second, 5 * t);

  Model single("", false);
  single.ed.placeholder = "name";
  const float withPlaceholder = single.ed.lineHeight(0);
  EXPECT_GE(withPlaceholder, t) << "at least the placeholder's height";
  EXPECT_FLOAT_EQ(single.ed.measureContent(100, 100).second, std::max(t, withPlaceholder));
}

TEST(EditorLayout, FirstBaselineCentresASingleLine) {
  Model m("ab", false);
  m.ed.place.inset = {2, 2, 2, 2};
  m.ed.place.nodeW = 100;
  m.ed.place.nodeH = 40;
  auto [ok, b] = m.ed.firstBaseline();
  ASSERT_TRUE(ok);
  const text::Layout& L = m.ed.layoutOf(0);
  EXPECT_FLOAT_EQ(b, 2 + (36 - L.Height) / 2 + L.Lines[0].Baseline);
  Model multi("ab\ncd", true);
  multi.ed.place.inset = {2, 2, 2, 2};
  multi.ed.place.nodeW = 100;
  multi.ed.place.nodeH = 40;
  EXPECT_FLOAT_EQ(multi.ed.firstBaseline().second, 2 + multi.ed.layoutOf(0).Lines[0].Baseline);
}

TEST(EditorLayout, EditsKeepNeighbourHeights) {
  Model m("ab\ncd\nef", true);
  for (int64_t p = 0; p < 3; p++) m.ed.layoutOf(p);
  const float before = m.ed.paraTop(3);
  m.ed.insert("x", false, 0, 0);  // inside the last paragraph
  EXPECT_EQ(m.ed.count(), 3);
  EXPECT_FLOAT_EQ(m.ed.paraTop(3), before);
  m.ed.insert("\n\n", false, 0, 0);
  EXPECT_EQ(m.ed.count(), 5);
  EXPECT_FLOAT_EQ(m.ed.paraTop(5), 5 * m.lh());
}

TEST(EditorLayout, VerticalMovesKeepTheGoal) {
  Model m("abcdef\nab\nabcdef", true);
  m.ed.select(5, 5);
  struct step {
    int key;
    uint32_t mods;
    int64_t caret, anchor;
  } steps[] = {
      {15, 0, 9, 9},    // Down: the short paragraph's end
      {15, 0, 15, 15},  // Down again: back at the remembered x
      {14, 1, 9, 15},   // Shift+Up extends
      {14, 0, 5, 5},    // Up
      {14, 0, 0, 0},    // Up above the first line: the start
      {15, 0, 9, 9},    // Down: the goal x still holds
  };
  for (const auto& s : steps) {
    EXPECT_TRUE(m.ed.editKey({s.key, 0, 0, s.mods, false}));
    EXPECT_EQ(m.ed.caretAt(), s.caret) << s.key;
    EXPECT_EQ(m.ed.anchorAt(), s.anchor) << s.key;
  }
  m.ed.editKey({9, 0, 0, 2, false});  // Ctrl+End
  EXPECT_TRUE(m.ed.editKey({15, 0, 0, 0, false}));
  EXPECT_EQ(m.ed.caretAt(), m.ed.n()) << "Down on the last line: the end";
  Model single("abc", false);
  EXPECT_FALSE(single.ed.editKey({15, 0, 0, 0, false}));
}

TEST(EditorScroll, SingleLinePlacement) {
  struct tc {
    const char* name;
    std::string text;
    uint8_t align;
    bool rtl, focused;
    int64_t caret;
    float want;
  } cases[] = {
      // "ab" is 14 wide, plus 1 for the caret: 15 in a 100 wide view.
      {"start", "ab", 0, false, true, 2, 0},
      {"centre", "ab", 2, false, true, 2, -42.5f},
      {"end", "ab", 3, false, true, 2, -85},
      // 20 characters: 140 + 1 wide.
      {"focused keeps the caret in view", std::string(20, 'a'), 0, false, true, 20, 141 - 100},
      {"focused with the caret at the start", std::string(20, 'a'), 0, false, true, 0, 0},
      {"unfocused shows the start", std::string(20, 'a'), 0, false, false, 20, 0},
      {"unfocused right to left shows the right part", std::string(20, 'a'), 0, true, false, 0, 41},
  };
  for (const auto& c : cases) {
    Model m(c.text, false);
    m.ed.place.look.align = c.align;
    m.ed.place.rtl = c.rtl;
    m.ed.place.focused = c.focused;
    m.ed.setWidth(0);
    m.ed.select(c.caret, c.caret);
    m.ed.placeView(100, 30, 1);
    EXPECT_FLOAT_EQ(m.ed.scrollXAt(), c.want) << c.name;
    EXPECT_FLOAT_EQ(m.ed.scrollYAt(), std::min(0.0f, (m.lh() - 30) / 2)) << c.name;
  }
}

TEST(EditorScroll, MultiLineRevealAndClamp) {
  std::string s;
  for (int i = 0; i < 50; i++) s += i ? "\nab" : "ab";
  Model m(s, true);
  const float t = m.lh();
  m.ed.select(0, 0);
  m.ed.placeView(100, 5 * t, 1);
  EXPECT_FLOAT_EQ(m.ed.scrollYAt(), 0);
  m.ed.editKey({9, 0, 0, 2, false});  // Ctrl+End reveals the last line
  m.ed.placeView(100, 5 * t, 1);
  EXPECT_FLOAT_EQ(m.ed.scrollYAt(), 45 * t);
  EXPECT_EQ(m.ed.topPara(), 45);
  EXPECT_FALSE(m.ed.revealing());
  EXPECT_FALSE(m.ed.scrollXY(0, 10)) << "already at the bottom";
  EXPECT_TRUE(m.ed.scrollXY(0, -1000));
  EXPECT_FLOAT_EQ(m.ed.scrollYAt(), 0);

  Model shortDoc("a\nb\nc", true);
  shortDoc.ed.placeView(100, 500, 1);
  EXPECT_FLOAT_EQ(shortDoc.ed.scrollYAt(), 0);
  EXPECT_FALSE(shortDoc.ed.ownBarGeometry(0, 0, 100, 500).vertical);
}

TEST(EditorScroll, NoWrapScrollsSidewaysWithShiftAndStaysInItsExtent) {
  Model m(std::string(100, 'a') + "\nb", true);
  m.ed.place.look.noWrap = true;
  m.ed.setWidth(100);
  m.ed.placeView(100, 50, 1);
  ASSERT_EQ(m.ed.layoutOf(0).Lines.size(), 1u) << "no wrapping";
  auto [x0, x1] = m.ed.extentX(100);
  EXPECT_FLOAT_EQ(x0, 0);
  EXPECT_FLOAT_EQ(x1, 700 + 1);
  EXPECT_TRUE(m.ed.scrollBy(0, 30, true));
  EXPECT_FLOAT_EQ(m.ed.scrollXAt(), 30);
  EXPECT_FLOAT_EQ(m.ed.scrollYAt(), 0);
  EXPECT_TRUE(m.ed.scrollBy(5000, 0, false));
  EXPECT_FLOAT_EQ(m.ed.scrollXAt(), 701 - 100);
  const scrollGeometry g = m.ed.ownBarGeometry(0, 0, 100, 50);
  ASSERT_TRUE(g.horizontal);
  EXPECT_FLOAT_EQ(g.h.X + g.h.W, 100) << "thumb at the right end";
  Model wraps(std::string(100, 'a'), true);
  wraps.ed.setWidth(100);
  wraps.ed.placeView(100, 5, 1);
  EXPECT_TRUE(wraps.ed.scrollBy(0, 30, true));
  EXPECT_FLOAT_EQ(wraps.ed.scrollXAt(), 0) << "a wrapping editor scrolls only vertically";
  EXPECT_FLOAT_EQ(wraps.ed.scrollYAt(), wraps.lh() - 5);
}

TEST(EditorScroll, OwnBarThumbBounds) {
  struct tc {
    int paras;
    float viewH;
    float wantThumb;
  } cases[] = {
      {1000, 100, 24},  // never shorter than 24
      {5, 100, -1},     // fits: no bar
  };
  for (const auto& c : cases) {
    std::string s;
    for (int i = 0; i < c.paras; i++) s += i ? "\na" : "a";
    Model m(s, true);
    const scrollGeometry g = m.ed.ownBarGeometry(0, 0, 100, c.viewH);
    if (c.wantThumb < 0) {
      EXPECT_FALSE(g.vertical) << c.paras;
      continue;
    }
    ASSERT_TRUE(g.vertical) << c.paras;
    EXPECT_FLOAT_EQ(g.v.H, c.wantThumb);
    EXPECT_LE(g.v.Y + g.v.H, c.viewH);
    EXPECT_FLOAT_EQ(g.vTrack.X, 90);
    EXPECT_FLOAT_EQ(g.v.X, 92);
  }
  Model m("a\nb", false);
  EXPECT_FALSE(m.ed.ownBarGeometry(0, 0, 10, 1).vertical) << "single-line editors have none";
}

}  // namespace
}  // namespace vesk::ui
