// Styled ranges of an editor: span lookup and colours, glyph groups, boxes
// joined across spans whose boxes continue, square sides where a range wraps,
// borders in whole device pixels, and none for password fields. Laid out in
// the fixture's "Vesk Mono" (letters 0.5 em, the space 0.25 em).
#include "framework/ui/editor_ranges.h"

#include <gtest/gtest.h>

#include "framework/internal/text/system.h"
#include "framework/internal/text/text_testing.h"
#include "framework/ui/editor.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Rgb;

// Slice is what makes rangePaint::boxes draw the span at all. A span holds only its end, and
// starts where the one before it ends.
text::Span Boxed(int64_t end, bool openStart = false, bool openEnd = false) {
  text::Span s;
  s.End = end;
  s.Slice = true;
  s.OpenStart = openStart;
  s.OpenEnd = openEnd;
  return s;
}
text::Span Plain(int64_t end) {
  text::Span s;
  s.End = end;
  return s;
}

TextRange Filled(style::Color bg, float radius = 0) {
  TextRange r;
  r.Background = bg;
  r.Radius = radius;
  return r;
}

// At size 10 a letter is 5 wide and a space 2.5, which gives the x positions and the line break
// the tests expect. A width of 0 keeps these texts on one line.
std::shared_ptr<const text::Layout> Lay(const std::string& t, const std::vector<text::Span>& spans, float width) {
  text::Params p;
  p.Text = t;
  p.Style.Family = "Vesk Mono";
  p.Style.Size = 10;
  p.Width = width;
  text::spanWriter w;
  for (const auto& s : spans) w.span(s);
  p.Spans = w.bytes();
  return text::System::Shared().Layout(p);
}

TEST(EditorRanges, LookupAndColours) {
  rangePaint rp;
  rp.styles = {Plain(3), Plain(6)};
  TextRange clear, red;
  clear.Background = Rgb(0, 0, 200);
  red.Color = Rgb(200, 0, 0);
  rp.runs = {clear, red};
  // Ends are exclusive, so 3 already belongs to the second span, and 6 lies past both.
  const std::pair<int64_t, int64_t> kAt[] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, -1}, {50, -1}};
  for (auto [i, want] : kAt) EXPECT_EQ(rp.at(i), want) << i;
  EXPECT_FALSE(rp.color(1).first) << "an alpha of 0 keeps the text colour";
  EXPECT_TRUE(rp.color(4).first);
  EXPECT_EQ(rp.color(4).second.R, 200);
  EXPECT_FALSE(rp.color(6).first) << "past the last span";
}

TEST(EditorRanges, GlyphGroups) {
  rangePaint rp;
  rp.styles = {Plain(2), Plain(5)};
  rp.runs.resize(2);
  auto l = Lay("aabbbcc", {}, 0);
  ASSERT_EQ(l->Lines.size(), 1u);
  std::vector<std::tuple<int64_t, size_t, size_t, float, float>> got;
  rp.glyphRuns(l->Lines[0], [&](int64_t k, size_t g0, size_t g1, float x0, float x1) { got.push_back({k, g0, g1, x0, x1}); });
  // Seven letters of 5 each: "aa" spans 0..10, "bbb" 10..25, and "cc", past the last span, is
  // still reported, as group -1 over 25..35.
  const std::vector<std::tuple<int64_t, size_t, size_t, float, float>> want = {
      {0, 0, 2, 0, 10}, {1, 2, 5, 10, 25}, {-1, 5, 7, 25, 35}};
  EXPECT_EQ(got, want);
}

TEST(EditorRanges, Boxes) {
  const style::Color bg = Rgb(255, 220, 120), line = Rgb(20, 20, 20), none = Rgb(20, 20, 20, 0);
  struct Case {
    const char* name;
    std::string text;
    std::vector<text::Span> styles;
    std::vector<TextRange> runs;
    float width, scale;
    size_t boxes;
    // Per box: the left and right corner radii, and the left, top and right
    // borders in device pixels.
    std::vector<std::array<float, 5>> want;
  };
  TextRange bordered = Filled(bg);
  // At the scale of 1.5 used below, 1.2 becomes 1.8 and is drawn as 2 device pixels.
  bordered.BorderWidth = 1.2f;
  bordered.BorderColor = line;
  TextRange noBorder = Filled(bg);
  noBorder.BorderWidth = 2;
  noBorder.BorderColor = none;
  TextRange onlyColour;
  onlyColour.Color = Rgb(200, 0, 0);
  // In the wrapping row "aa bbbb " takes 35 of the 50 available and "cccc" needs 20 more, so it
  // moves to the second line. The one span then gives two boxes, each square on the side where the
  // range goes on.
  const Case kCases[] = {
      {"one boxed span", "aa bbb cc", {Plain(3), Boxed(6), Plain(9)}, {{}, Filled(bg, 4), {}}, 0, 1, 1,
       {{4, 4, 0, 0, 0}}},
      {"two spans joined by their open ends: rounded only outside", "aa bbbccc dd",
       {Plain(3), Boxed(6, false, true), Boxed(9, true, false), Plain(12)}, {{}, Filled(bg, 4), Filled(bg, 4), {}},
       0, 1, 1, {{4, 4, 0, 0, 0}}},
      {"not open: two boxes", "aa bbbccc dd", {Plain(3), Boxed(6), Boxed(9), Plain(12)},
       {{}, Filled(bg, 4), Filled(bg, 4), {}}, 0, 1, 2, {{4, 4, 0, 0, 0}, {4, 4, 0, 0, 0}}},
      {"a range wrapping onto the next line: square where it continues", "aa bbbb cccc dd",
       {Plain(3), Boxed(12), Plain(15)}, {{}, Filled(bg, 4), {}}, 50, 1, 2, {{4, 0, 0, 0, 0}, {0, 4, 0, 0, 0}}},
      {"borders in whole device pixels", "aa bbb cc", {Plain(3), Boxed(6), Plain(9)}, {{}, bordered, {}}, 0, 1.5f, 1,
       {{0, 0, 2, 2, 2}}},
      {"a transparent border draws none", "aa bbb cc", {Plain(3), Boxed(6), Plain(9)}, {{}, noBorder, {}}, 0, 1, 1,
       {{0, 0, 0, 0, 0}}},
      {"a colour alone draws no box", "aa bbb cc", {Plain(3), Boxed(6), Plain(9)}, {{}, onlyColour, {}}, 0, 1, 0, {}},
  };
  for (const auto& c : kCases) {
    testing::PaintWin w;
    w.Frame();
    rangePaint rp;
    rp.styles = c.styles;
    rp.runs = c.runs;
    auto l = Lay(c.text, c.styles, c.width);
    scene::Scene sc;
    Painter& p = w.e.painter;
    // The painter is pointed at an empty scene, so the scene holds only what boxes() adds. The
    // clip lets every line through, since boxes() skips lines outside it.
    p.s = &sc, p.scale = c.scale, p.opacity = 1, p.clip = everywhere, p.xf = {};
    rp.boxes(p, *l, 0, 0);
    // An assertion that stops the test, because the loop below indexes Ops up to this count.
    ASSERT_EQ(sc.Ops.size(), c.boxes) << c.name;
    for (size_t i = 0; i < c.boxes && i < c.want.size(); i++) {
      const scene::Op& op = sc.Ops[i];
      // The table gives radii before scaling but borders already in device pixels, so only the
      // radii are multiplied by the scale.
      EXPECT_FLOAT_EQ(op.Radii[0], c.want[i][0] * c.scale) << c.name << " box " << i;
      EXPECT_FLOAT_EQ(op.Radii[1], c.want[i][1] * c.scale) << c.name << " box " << i;
      EXPECT_FLOAT_EQ(op.Border[3], c.want[i][2]) << c.name << " box " << i;
      EXPECT_FLOAT_EQ(op.Border[0], c.want[i][3]) << c.name << " box " << i;
      EXPECT_FLOAT_EQ(op.Border[1], c.want[i][4]) << c.name << " box " << i;
      EXPECT_EQ(op.Color.R, 255) << c.name;
    }
  }
}

TEST(EditorRanges, PasswordFieldsShowNone) {
  auto value = reactive::NewSignal(std::string("secret"));
  editHost h;
  h.now = [] { return int64_t{0}; };
  textEdit ed(h, &value, nullptr, false);
  int asked = 0;
  // Counts how often the editor asks for ranges, so the test can tell a callback that was not
  // called from an answer that was thrown away.
  ed.rangeStyle = [&](int64_t, int64_t, bool) {
    asked++;
    auto rp = std::make_shared<rangePaint>();
    rp->styles = {Boxed(6)};
    rp->runs = {Filled(Rgb(1, 2, 3))};
    return rangeSpansOf{"x", rp};
  };
  EXPECT_TRUE(ed.rangeSpans(0, 6, true).paint);
  ed.password = true;
  // In password mode the editor answers without calling rangeStyle, for painting and for layout
  // alike. The count therefore stays at 1, from the call made before password was set.
  EXPECT_FALSE(ed.rangeSpans(0, 6, true).paint);
  EXPECT_TRUE(ed.rangeSpans(0, 6, false).enc.empty());
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace vesk::ui
