/*
 * These tests check how the engine resolves a text node's style from the node, its ancestors and
 * the theme, and how that style becomes layout parameters and a cached layout. Each test builds
 * its own TextWin, whose fixed font and size let expected pixel values be worked out by hand. The
 * cache tests shape a node first, note stats.Shaped, act, and then compare the counter and the
 * node's tcache entry. The last tests change text, language, signal or theme and check what is
 * invalidated or updated.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/text_node.h"

namespace vesk::ui {
namespace {

using testing::InputWin;

// Style builders: each sets the value and marks its unit.
cstyle With(std::initializer_list<std::function<void(cstyle&)>> fs) {
  // The builders run in list order, so a later one for the same field overwrites an earlier one.
  cstyle s{};
  for (const auto& f : fs) f(s);
  return s;
}
auto Font(const char* f) { return [f](cstyle& s) { s.Font = f, s.MarkSet(95); }; }
auto Size(float v) { return [v](cstyle& s) { s.FontSize = v, s.MarkSet(96); }; }
auto Align(uint8_t v) { return [v](cstyle& s) { s.TextAlign = style::Alignment(v), s.MarkSet(99); }; }
auto LineH(float v) { return [v](cstyle& s) { s.LineHeight = v, s.MarkSet(101); }; }
auto MaxLines(int64_t v) { return [v](cstyle& s) { s.MaxLines = v, s.MarkSet(103); }; }
auto NoWrap(bool v) { return [v](cstyle& s) { s.NoWrap = v, s.MarkSet(104); }; }
auto Single() { return [](cstyle& s) { s.SingleLine = true, s.MarkSet(105); }; }
// The mark is what makes a false value count as a decision: Underline(false) has to be told apart
// from a style that never mentions underline, or it could not stop an inherited one.
auto Underline(bool v) { return [v](cstyle& s) { s.Underline = v, s.MarkSet(106); }; }
auto Fixed(float v) { return [v](cstyle& s) { s.FixedLineHeight = v, s.MarkSet(108); }; }
auto Wavy() { return [](cstyle& s) { s.WavyUnderline = true, s.MarkSet(109); }; }
auto Balance() { return [](cstyle& s) { s.Balance = true, s.MarkSet(120); }; }
auto Ellipsis(const char* e) { return [e](cstyle& s) { s.Ellipsis = e, s.MarkSet(123); }; }
auto Color(uint8_t r) {
  return [r](cstyle& s) {
    s.TextColor = style::Color{};
    s.TextColor.R = r;
    s.TextColor.A = 255;
    s.TextColor.set = true;
    s.MarkSet(100);
  };
}

struct TextWin : InputWin {
  TextWin() {
    // The theme is copied and the copy installed, so another holder of the same shared theme does
    // not see the test's font.
    auto t = std::make_shared<Theme>(e.theme ? *e.theme : Theme{});
    t->Font = "Vesk Mono";
    t->FontSize = 10;
    e.theme = t;
  }
  // A text node under a chain of boxes styled outermost first.
  nodeID Chain(std::vector<cstyle> outer, cstyle own, std::string text = "abc") {
    // Each box becomes the parent of the next, so the last style in outer belongs to the text's
    // direct parent and is the nearest one to inherit from.
    nodeID p = e.root;
    for (const cstyle& s : outer) p = Box(p, s);
    return Text(p, std::move(text), own);
  }
};

// Pins the lookup order for inherited units: the node's own style, then the nearest ancestor that
// marked the unit, then the theme. Some units are read from the node alone.
TEST(TextStyle, TheFirstDecidedWins) {
  struct Case {
    const char* name;
    std::vector<cstyle> outer;
    cstyle own;
    std::function<void(const textStyle&)> check;
  };
  const Case kCases[] = {
      {"a SingleLine node drops an inherited NoWrap", {With({NoWrap(true)})}, With({Single()}),
       [](const textStyle& t) {
         // SingleLine decides wrapping as well as the line limit, so setting it on the node ends
         // the search before the parent's NoWrap is reached.
         EXPECT_FALSE(t.noWrap);
         EXPECT_EQ(t.maxLines, 1);
         EXPECT_TRUE(t.single);
       }},
      {"unless it sets NoWrap itself", {With({NoWrap(false)})}, With({Single(), NoWrap(true)}),
       [](const textStyle& t) { EXPECT_TRUE(t.noWrap); }},
      {"NoWrap is inherited", {With({NoWrap(true)})}, With({Size(12)}),
       [](const textStyle& t) { EXPECT_TRUE(t.noWrap); }},
      {"ellipsis, balance and line limits come from the node only",
       {With({Ellipsis("..."), Balance(), MaxLines(2)})}, With({Size(12)}),
       [](const textStyle& t) {
         EXPECT_EQ(t.ellipsis, "");
         EXPECT_FALSE(t.balance);
         EXPECT_EQ(t.maxLines, 0);
       }},
      {"the node's own ellipsis applies", {}, With({Ellipsis("~"), MaxLines(3)}),
       [](const textStyle& t) {
         EXPECT_EQ(t.ellipsis, "~");
         EXPECT_EQ(t.maxLines, 3);
       }},
      {"a fixed line height becomes an exact multiplier", {}, With({Size(16), Fixed(24)}),
       [](const textStyle& t) {
         // 24 px over a font size of 16 gives the multiplier 1.5, and the exact flag tells it
         // apart from an ordinary LineHeight.
         EXPECT_FLOAT_EQ(t.ts.LineHeight, 1.5f);
         EXPECT_TRUE(t.ts.ExactLineHeight);
         EXPECT_FLOAT_EQ(t.lineH, 1.5f);
       }},
      {"a nearer LineHeight hides a farther FixedLineHeight", {With({Fixed(24)}), With({LineH(1.2f)})},
       With({Size(16)}),
       [](const textStyle& t) {
         // Both properties answer one question, so the inner box's 1.2 settles it; otherwise the
         // outer 24 px would give 1.5.
         EXPECT_FLOAT_EQ(t.ts.LineHeight, 1.2f);
         EXPECT_FALSE(t.ts.ExactLineHeight);
       }},
      {"a fixed line height at size 0 divides by the size text is laid at", {}, With({Size(0), Fixed(21)}),
       [](const textStyle& t) {
         // Dividing 21 by the raw size 0 would give infinity. The divisor has to be what
         // ts.FontSize() returns, so that multiplier times size comes back to 21.
         EXPECT_TRUE(std::isfinite(t.ts.LineHeight));
         EXPECT_FLOAT_EQ(t.ts.LineHeight * t.ts.FontSize(), 21);
       }},
      {"a wavy underline turns underline on", {With({Wavy()})}, With({Size(12)}),
       [](const textStyle& t) {
         EXPECT_TRUE(t.underline);
         EXPECT_TRUE(t.lines.wavy);
       }},
      {"unless a nearer style said no underline", {With({Wavy()})}, With({Underline(false)}),
       [](const textStyle& t) {
         // Underline and its wavy shape are resolved separately: the nearer style turns the line
         // off, while the inherited shape is still reported.
         EXPECT_FALSE(t.underline);
         EXPECT_TRUE(t.lines.wavy);
       }},
      {"the nearest colour wins", {With({Color(10)}), With({Color(20)})}, With({Size(12)}),
       [](const textStyle& t) { EXPECT_EQ(t.color.R, 20); }},
      {"no colour anywhere gives the theme's text role", {}, With({Size(12)}),
       [](const textStyle& t) {
         // The fallback is a role token rather than fixed components, and it still counts as a set
         // colour.
         EXPECT_EQ(t.color.token, kRoleText);
         EXPECT_TRUE(t.color.set);
       }},
      {"no font or size anywhere gives the theme's", {}, cstyle{},
       [](const textStyle& t) {
         EXPECT_EQ(t.ts.Family, "Vesk Mono");
         EXPECT_EQ(t.ts.Size, 10);
       }},
      {"the nearest family and size win", {With({Font("Vesk Box"), Size(30)})}, With({Size(12)}),
       [](const textStyle& t) {
         EXPECT_EQ(t.ts.Family, "Vesk Box");
         EXPECT_EQ(t.ts.Size, 12);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TextWin w;
    nodeID t = w.Chain(c.outer, c.own);
    c.check(w.e.textStyleOf(t));
  }
}

TEST(TextStyle, LanguageFromTheNearestNode) {
  TextWin w;
  nodeID outer = w.Box(w.e.root);
  w.e.x(outer).lang = "he";
  nodeID mid = w.Box(outer);
  w.e.x(mid).lang = "ar";
  nodeID t = w.Text(mid, "x");
  EXPECT_EQ(w.e.textStyleOf(t).ts.Lang, "ar");
}

// Alignment 0, meaning no style, behaves as 1. Value 2 ignores direction, while 1 and 3 map to
// different layout values when the direction is right to left: 0 becomes 4, and 2 becomes 3.
TEST(TextParams, AlignmentAndDirection) {
  struct Case {
    uint8_t align;
    bool rtl;
    text::Align want;
  };
  const Case kCases[] = {
      {0, false, 0}, {1, false, 0}, {2, false, 1}, {3, false, 2},
      {0, true, 4},  {1, true, 4},  {2, true, 1},  {3, true, 3},
  };
  for (const auto& c : kCases) {
    TextWin w;
    w.e.rtl = c.rtl;
    // For 0 the style is left unmarked instead of marking the value 0, so the case covers a node
    // that decided nothing.
    nodeID t = w.Chain({}, c.align ? With({Align(c.align)}) : cstyle{});
    const text::Params p = w.e.textParams(t, 100);
    EXPECT_EQ(p.Align, c.want) << int(c.align) << " rtl " << c.rtl;
    EXPECT_EQ(p.RTL, c.rtl);
  }
}

TEST(TextParams, NodeDirectionWinsWhenDirectionsAreUsed) {
  TextWin w;
  nodeID box = w.Box(w.e.root);
  w.e.x(box).dir = 2;
  nodeID t = w.Text(box, "x");
  EXPECT_FALSE(w.e.textParams(t, 100).RTL);  // no node direction counts until one is used
  w.e.dirs = true;
  EXPECT_TRUE(w.e.textParams(t, 100).RTL);
}

// A layout width of 0 stands for no limit, so a zero or negative width is raised to 0.01 to stay a
// real limit, while unbounded, infinite and NaN widths all become 0.
TEST(TextParams, Widths) {
  TextWin w;
  nodeID t = w.Chain({}, cstyle{});
  EXPECT_EQ(w.e.textParams(t, 100).Width, 100);
  EXPECT_EQ(w.e.textParams(t, 0).Width, 0.01f);
  EXPECT_EQ(w.e.textParams(t, -5).Width, 0.01f);
  EXPECT_EQ(w.e.textParams(t, kUnbounded).Width, 0);
  EXPECT_EQ(w.e.textParams(t, INFINITY).Width, 0);
  EXPECT_EQ(w.e.textParams(t, std::nanf("")).Width, 0);
}

// After a first shaping at 200 px, a step is either served from the cached layout, with no shaping
// and owned still false, or needs one more shaping and leaves the node with a layout of its own.
// Narrowing to 20 px needs the latter, because three words of 15 px cannot share one line.
TEST(ShapeCache, ReusePaths) {
  struct Case {
    const char* name;
    cstyle own;
    std::string text;
    std::function<void(engine&, nodeID)> step;
    int64_t shaped;  // shapings by the step
    bool owned;
  };
  const Case kCases[] = {
      {"the same width again", cstyle{}, "abc", [](engine& e, nodeID t) { e.shape(t, 200); }, 0, false},
      {"widening a left-aligned one-line label", cstyle{}, "abc", [](engine& e, nodeID t) { e.shape(t, 300); },
       0, false},
      {"widening a centred label re-wraps a layout of its own", With({Align(2)}), "abc",
       [](engine& e, nodeID t) { e.shape(t, 300); }, 1, true},
      {"widening to unbounded reuses the layout", cstyle{}, "abc",
       [](engine& e, nodeID t) { e.shape(t, kUnbounded); }, 0, false},
      {"narrowing below the text lays it out again", cstyle{}, "abc def ghi",
       [](engine& e, nodeID t) { e.shape(t, 20); }, 1, true},
      {"a changed text gets a layout of its own", cstyle{}, "abc",
       [](engine& e, nodeID t) {
         e.setText(t, "abcd");
         e.shape(t, 200);
       },
       1, true},
  };
  for (const auto& c : kCases) {
    TextWin w;
    nodeID t = w.Chain({}, c.own, c.text);
    w.e.shape(t, 200);
    // Read after the first shaping, so the difference counts only what the step caused.
    const int64_t before = w.e.stats.Shaped;
    c.step(w.e, t);
    EXPECT_EQ(w.e.stats.Shaped - before, c.shaped) << c.name;
    EXPECT_EQ(w.e.tcache[t].owned, c.owned) << c.name;
  }
}

TEST(ShapeCache, AChangingLabelKeepsOneLayoutInPlace) {
  TextWin w;
  nodeID t = w.Chain({}, cstyle{}, "frame 0");
  w.e.shape(t, 200);
  w.e.setText(t, "frame 1");
  // This second shaping gives the node its own layout; from here on the address must stay the
  // same.
  const text::Layout* first = &w.e.shape(t, 200);
  EXPECT_TRUE(w.e.tcache[t].owned);
  for (int i = 2; i < 20; i++) {
    w.e.setText(t, "frame " + std::to_string(i));
    const text::Layout* l = &w.e.shape(t, 200);
    // The same address with new text means the layout is rewritten in place, so a reference
    // returned by shape shows different content after the next change.
    EXPECT_EQ(l, first);
    ASSERT_EQ(l->Params.Text, "frame " + std::to_string(i));
  }
  // A restyle takes the full path once, then the shortcut again.
  w.e.bumpTextStyle();
  w.e.setText(t, "after");
  EXPECT_EQ(&w.e.shape(t, 200), first);
  // The entry has caught up with the current style generation, which is what lets later changes
  // take the shortcut again.
  EXPECT_EQ(w.e.tcache[t].tsGen, w.e.textStyleGen);
}

TEST(ShapeCache, NotEligibleNodesGetNoPlainFlag) {
  struct Case {
    const char* name;
    std::function<void(TextWin&, nodeID)> spoil;
  };
  const Case kCases[] = {
      {"an extension record", [](TextWin& w, nodeID t) { w.e.x(t); }},
      {"a scoped theme in the window", [](TextWin& w, nodeID) { w.e.themed = true; }},
  };
  for (const auto& c : kCases) {
    TextWin w;
    nodeID t = w.Chain({}, cstyle{});
    // The node is spoiled before it is first shaped, because shaping is what fills in the plain
    // flag and the generation.
    c.spoil(w, t);
    w.e.shape(t, 200);
    EXPECT_FALSE(w.e.tcache[t].plain) << c.name;
    EXPECT_EQ(w.e.tcache[t].tsGen, 0u) << c.name;
  }
  TextWin w;
  nodeID t = w.Chain({}, cstyle{});
  w.e.shape(t, 200);
  EXPECT_TRUE(w.e.tcache[t].plain);
  // A style of the node's own can rule out the plain flag too, with no extension record or scoped
  // theme involved.
  nodeID u = w.Chain({}, With({Underline(true)}));
  w.e.shape(u, 200);
  EXPECT_FALSE(w.e.tcache[u].plain);
}

TEST(ShapeCache, HeightsAndTheEmptyText) {
  TextWin w;
  nodeID empty = w.Chain({}, cstyle{}, "");
  // Vesk Mono: ascender 800, descender 200, line gap 100 at size 10.
  EXPECT_FLOAT_EQ(w.e.textHeight(empty, 100), 11);
  nodeID t = w.Chain({}, cstyle{}, "aaaa bbbb cccc");  // 4 letters = 20 px
  w.e.shape(t, 400);
  // The three words need more than 60 px, so a width of 48 forces a wrap. Asking for the height
  // and then shaping at that same width may cost one shaping between them, not two.
  const int64_t before = w.e.stats.Shaped;
  const float two = w.e.textHeight(t, 48);
  EXPECT_FLOAT_EQ(two, w.e.shape(t, 48).Height);
  EXPECT_GT(two, w.e.textHeight(t, 400));
  EXPECT_LE(w.e.stats.Shaped - before, 1);
}

// Uses a text of at least 1 MiB, where repeating the work would be costly: shape, textHeight and
// textWidest at an unchanged width must leave the counter alone.
TEST(ShapeCache, ALongLabelIsShapedOncePerChange) {
  TextWin w;
  std::string big;
  while (big.size() < (1u << 20)) big += "word ";
  nodeID t = w.Chain({}, cstyle{}, big);
  w.e.shape(t, 400);
  const int64_t before = w.e.stats.Shaped;
  for (int i = 0; i < 5; i++) {
    w.e.shape(t, 400);
    w.e.textHeight(t, 400);
    w.e.textWidest(t);
    w.e.textWidest(t);
  }
  EXPECT_EQ(w.e.stats.Shaped, before);
}

TEST(Widest, PlainASCIIFastPathAndFallBacks) {
  struct Case {
    const char* text;
    // A want of 0 means the exact width is not checked, only that it is positive.
    float want;
    bool memo;  // measured by a full layout and kept
  };
  const Case kCases[] = {
      {"Hello, (world)!", 40, false},  // "(world)!" is 8 letters of 5 px
      {"ab abcd", 20, false},
      {"ab  abcd", 20, true},  // two spaces in a row
      {"well-known", 0, true},  // a hyphen is not plain
      {"a/b", 0, true},
  };
  for (const auto& c : kCases) {
    TextWin w;
    nodeID t = w.Chain({}, cstyle{}, c.text);
    // Shaping without a width limit leaves a one-line layout in the cache, which the fast path
    // measures from.
    w.e.shape(t, kUnbounded);
    const float got = w.e.textWidest(t);
    if (c.want > 0) {
      EXPECT_FLOAT_EQ(got, c.want) << c.text;
    }
    EXPECT_GT(got, 0) << c.text;
    // An entry in widest shows that the slower measurement ran, so its absence proves the fast
    // path was taken.
    EXPECT_EQ(w.e.widest.count(t) == 1, c.memo) << c.text;
  }
}

TEST(Widest, PlainASCIIAgreesWithAFullLayout) {
  // The last text ends in a space, so both ways of measuring must treat trailing space alike.
  const char* kTexts[] = {"Hello, (world)!", "one two three", "it's \"quoted\" text.", "ab abcd "};
  for (const char* s : kTexts) {
    TextWin w;
    nodeID fast = w.Chain({}, cstyle{}, s);
    w.e.shape(fast, kUnbounded);
    nodeID slow = w.Chain({}, cstyle{}, s);  // nothing cached: the full layout
    EXPECT_FLOAT_EQ(w.e.textWidest(fast), w.e.textWidest(slow)) << s;
  }
}

TEST(Text, LanguageSwitchInvalidatesEverything) {
  TextWin w;
  nodeID t = w.Chain({}, cstyle{});
  w.e.shape(t, 100);
  ASSERT_TRUE(w.e.tcache[t].ok);
  const uint32_t gen = w.e.textStyleGen;
  w.e.setLanguage("de");
  EXPECT_FALSE(w.e.tcache[t].ok);
  // The layout is released as well as marked stale, so no width shortcut can bring back one shaped
  // for the old language.
  EXPECT_FALSE(w.e.tcache[t].l);
  EXPECT_NE(w.e.textStyleGen, gen);
  EXPECT_TRUE(w.e.n(t).dirty & kDirtyText);
  w.e.setLanguage("en");
}

TEST(Text, SettingTheSameTextDoesNothing) {
  TextWin w;
  nodeID t = w.Chain({}, cstyle{}, "same");
  w.e.shape(t, 100);
  // Building and shaping may leave dirty bits behind; clearing them means any bit seen later came
  // from setText.
  w.e.n(t).dirty = 0;
  w.e.setText(t, "same");
  EXPECT_EQ(w.e.n(t).dirty, 0u);
  EXPECT_TRUE(w.e.tcache[t].ok);
  w.e.setText(t, "other");
  EXPECT_TRUE(w.e.n(t).dirty & kDirtyText);
  EXPECT_FALSE(w.e.tcache[t].ok);
}

TEST(Text, ElementFollowsItsSignal) {
  TextWin w;
  auto sig = reactive::NewSignal<std::string>("one");
  nodeID id = 0;
  w.e.mount([&] { id = Text(sig).id; });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(w.e.texts[id], "one");
  sig.Set("two");
  // No frame runs between Set and this check, so the bound text must follow the signal at once.
  EXPECT_EQ(w.e.texts[id], "two");
}

TEST(Text, LineHeightOfTheThemeFont) {
  TextWin w;
  EXPECT_EQ(w.e.lineHeight(), 11);
  auto t = std::make_shared<Theme>(*w.e.theme);
  // The line is 1.1 times the size, so 15 gives 16.5 and the result is the whole number 17. The
  // theme is swapped with no other call, so lineHeight must notice the new one.
  t->FontSize = 15;  // 16.5
  w.e.theme = t;
  EXPECT_EQ(w.e.lineHeight(), 17);
}

}  // namespace
}  // namespace vesk::ui
