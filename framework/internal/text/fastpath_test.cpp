/*
 * Runs both fast paths on a real FreeType engine and compares them with what shapeText gives for
 * the same input. The fullPath adapter turns the engine into the full shaper the fast paths expect
 * and counts its calls, which makes learning, trust and sampling visible. The last tests go
 * through the engine's own shape and through System, where kept paragraphs are looked up between
 * calls. Engine results live in its scratch, so loops reset that scratch before each new shaping,
 * never between two results being compared.
 */
#include "framework/internal/text/fastpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/text/freetype_linux.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/wrap.h"

namespace vesk::text {
namespace {

std::vector<int32_t> runesOf(std::string_view s) {
  std::vector<int32_t> r;
  DecodeRunes(s, r);
  return r;
}

// At the default size of 10 a Vesk Mono character is 5 wide, so most widths below can be read as
// character counts: 30 holds six.
Style style(std::string family, float size = 10) {
  Style s;
  s.Family = std::move(family);
  s.Size = size;
  s.Lang = "en";
  return s;
}

// The engine's full path for one style, counting its calls.
struct fullPath {
  ftEngine* e;
  Style style;
  int calls = 0;
  // The returned function captures this, so the adapter must outlive each use of it. It passes no
  // spans, left to right and breakable words, as a full shaper has to.
  fullShaper shaper() {
    return [this](std::span<const int32_t> r, float w) {
      ++calls;
      return e->shapeText(r, style, {}, w, false, false);
    };
  }
};

std::unique_ptr<ftEngine> newEngine() {
  auto e = ftEngine::make();
  EXPECT_TRUE(e.has_value());
  return e ? std::move(*e) : nullptr;
}

TEST(ASCIIPath, Admission) {
  Style plain = style("Vesk Mono");
  Style spaced = plain;
  spaced.LetterSpacing = 1;
  Style featured = plain;
  featured.Features = "kern=0";
  Style tabbed = plain;
  tabbed.tabStop = 20;
  // One span is enough: mayBeASCII looks only at whether there are spans, not at what they hold.
  std::vector<Span> spans(1);
  spans[0].End = 1;
  struct Case {
    std::string name, text;
    Style s;
    bool rtl;
    bool spans;
    bool want;
  } cases[] = {
      {"plain", "Play 1:20", plain, false, false, true},
      {"64 runes", std::string(64, 'x'), plain, false, false, true},
      {"65 runes", std::string(65, 'x'), plain, false, false, false},
      {"empty", "", plain, false, false, false},
      {"tab", "a\tb", plain, false, false, false},
      {"no-break space", "a\u00A0b", plain, false, false, false},
      {"accent", "caf\u00E9", plain, false, false, false},
      {"rtl", "abc", plain, true, false, false},
      {"spans", "abc", plain, false, true, false},
      {"spacing", "abc", spaced, false, false, false},
      {"features", "abc", featured, false, false, false},
      {"tab stop", "abc", tabbed, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mayBeASCII(runesOf(c.text), c.spans ? std::span<const Span>(spans)
                                                  : std::span<const Span>(),
                         c.rtl, c.s),
              c.want)
        << c.name;
  }
}

TEST(ASCIIPath, ServesWhatTheFullPathWouldAndDeclinesTheRest) {
  auto e = newEngine();
  struct Case {
    std::string family, text;
    float width;
    bool served;
  } cases[] = {
      {"Vesk Mono", "Hello, there", 0, true},
      {"Vesk Box", "AVA", 0, true},           // Kerned inside the pair, alone at the end.
      {"Vesk Box", "fi", 0, false},           // A ligature makes the pair unusable.
      {"Vesk Box", "Ab", 0, false},           // b comes from a fallback font.
      {"Vesk Mono", "aaaaaaaaaa", 50, true},  // 50 wide exactly.
      {"Vesk Mono", "aaaaaaaaaa", 49.998f, false},
      {"Vesk Mono", "aaaaaaaaaa", 49.9995f, true},  // Within the tolerance.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family + " " + c.text + " @" + std::to_string(c.width));
    // New tables for each row, so no row profits from glyphs or a disagreement of the row before.
    asciiFont f;
    fullPath full{e.get(), style(c.family)};
    const auto runes = runesOf(c.text);
    // Lines built from the tables go to this scratch, apart from the engine's, so the shapeText
    // call below does not overwrite them.
    shapeScratch s;
    e->resetScratch();
    auto got = shapeASCII(f, s, runes, c.width, full.shaper());
    EXPECT_EQ(!got.empty(), c.served);
    if (!got.empty()) {
      EXPECT_TRUE(sameNumber(got, e->shapeText(runes, full.style, {}, c.width, false, false)));
    }
  }
  // The kerned pair's first glyph takes the in-pair advance.
  asciiFont f;
  fullPath full{e.get(), style("Vesk Box")};
  shapeScratch s;
  const auto runes = runesOf("AVA");
  auto got = shapeASCII(f, s, runes, 0, full.shaper());
  ASSERT_EQ(got.size(), 1u);
  std::vector<float> adv;
  for (const Glyph& g : got[0].runs[0].glyphs) adv.push_back(g.Advance);
  // A before V takes 5, V before A takes 6, and the last A has no pair and takes its own 6.
  EXPECT_EQ(adv, (std::vector<float>{5, 6, 6}));
}

TEST(ASCIIPath, LearnsThenTrustsThenSamples) {
  auto e = newEngine();
  asciiFont f;
  fullPath full{e.get(), style("Vesk Mono")};
  shapeScratch s;
  const auto runes = runesOf("ab");
  // Both scratches are reset but f is not, so what it learned and its counters carry over from
  // call to call. The return value is the number of full-path calls for this one shaping.
  auto shapeOnce = [&] {
    e->resetScratch();
    resetScratch(s);
    full.calls = 0;
    EXPECT_FALSE(shapeASCII(f, s, runes, 0, full.shaper()).empty());
    return full.calls;
  };
  EXPECT_EQ(shapeOnce(), 4);  // a, b, ab, then the check.
  // These are results 2 to 32: glyphs and pair are known, so the only call is the check.
  for (int i = 1; i < 32; ++i) ASSERT_EQ(shapeOnce(), 1) << i;
  // Results 33 to 255 are trusted and come from the tables alone.
  for (int i = 32; i < 255; ++i) ASSERT_EQ(shapeOnce(), 0) << i;
  EXPECT_EQ(shapeOnce(), 1);  // The 256th.
  EXPECT_FALSE(f.disagreed);
}

TEST(ASCIIPath, AContextualSubstitutionTurnsItOff) {
  auto e = newEngine();
  asciiFont f;
  fullPath full{e.get(), style("Vesk Context")};
  shapeScratch s;
  // No pair shows that b changes between a and c.
  const auto abc = runesOf("abc");
  // The pairs ab and bc each look regular, so the tables do build a line. The check on this first
  // result finds the difference, and the full path's lines are returned in its place.
  auto got = shapeASCII(f, s, abc, 0, full.shaper());
  EXPECT_TRUE(f.disagreed);
  EXPECT_TRUE(sameNumber(got, e->shapeText(abc, full.style, {}, 0, false, false)));
  // The text "ab" would be fine by itself, but a disagreement turns off the whole format, not one
  // string.
  EXPECT_TRUE(shapeASCII(f, s, runesOf("ab"), 0, full.shaper()).empty());
}

TEST(WholeWrap, Admission) {
  // The text of the Korean row is plain Latin; its language alone must refuse it.
  Style ko = style("Vesk Mono");
  ko.Lang = "ko";
  std::vector<Span> spans(1);
  spans[0].End = 1;
  struct Case {
    std::string name, text;
    Style s;
    float width;
    bool noBreak;
    bool want;
  } cases[] = {
      {"plain", "a caf\u00E9 au lait", style("Vesk Mono"), 100, false, true},
      {"curly quote", "it\u2019s", style("Vesk Mono"), 100, false, false},
      {"unwrapped", "abc", style("Vesk Mono"), 0, false, false},
      {"no break words", "abc", style("Vesk Mono"), 100, true, false},
      {"korean", "abc", ko, 100, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapsFromWhole(runesOf(c.text), {}, false, c.noBreak, c.width, c.s), c.want)
        << c.name;
  }
  // Spans and direction are not columns of the table, so each gets its own call, otherwise like an
  // admitted row.
  EXPECT_FALSE(wrapsFromWhole(runesOf("abc"), spans, false, false, 100, style("Vesk Mono")));
  EXPECT_FALSE(wrapsFromWhole(runesOf("abc"), {}, true, false, 100, style("Vesk Mono")));
}

TEST(WholeWrap, BreaksAsTheFullPathDoes) {
  auto e = newEngine();
  struct Case {
    std::string family, text;
    std::vector<float> widths;
  } cases[] = {
      {"Vesk Mono", "aaa bbb  ccc d eeeeee ff", {30, 32.5f, 40, 62.5f, 200}},
      {"DejaVu Sans", "The quick brown fox jumps over the lazy dog, caf\u00E9 na\u00EFve.",
       {40, 77, 120, 300}},
  };
  for (const auto& c : cases) {
    const auto runes = runesOf(c.text);
    fullPath full{e.get(), style(c.family)};
    // Shaped once and then broken at each width, which is the point of keeping a paragraph.
    auto whole = shapeWhole(runes, full.shaper());
    ASSERT_TRUE(whole.has_value()) << c.text;
    for (float w : c.widths) {
      SCOPED_TRACE(c.text + " @" + std::to_string(w));
      // With new counters the first result is due a check, so a false disagreed below means the
      // lines matched the full path's.
      wrapFont f;
      shapeScratch s;
      e->resetScratch();
      auto got = wrapWhole(f, *whole, s, runes, w, full.shaper());
      ASSERT_FALSE(got.empty());
      EXPECT_FALSE(f.disagreed);
      int64_t count = 0;
      // Counting without a scratch has to arrive at the same number of lines as building them.
      EXPECT_TRUE(breakWhole(*whole, runes, w, nullptr, nullptr, &count));
      EXPECT_EQ(count, static_cast<int64_t>(got.size()));
    }
  }
  // Far along a long paragraph the pens still agree to the thousandth.
  {
    std::string text;
    // 667 times "quietly " and 1333 times "winter " make 14667 runes, enough for a pen summed in
    // float to drift. One wrap compares all the lines.
    for (int i = 0; i < 2000; ++i) text += i % 3 ? "winter " : "quietly ";
    const auto runes = runesOf(text);
    fullPath full{e.get(), style("DejaVu Sans", 14)};
    auto whole = shapeWhole(runes, full.shaper());
    ASSERT_TRUE(whole.has_value());
    wrapFont f;
    shapeScratch s;
    e->resetScratch();
    EXPECT_FALSE(wrapWhole(f, *whole, s, runes, 300, full.shaper()).empty());
    EXPECT_FALSE(f.disagreed);
  }
  // Trailing spaces of a broken line form a run of their own.
  const auto runes = runesOf("aaa  bbb");
  fullPath full{e.get(), style("Vesk Mono")};
  auto whole = shapeWhole(runes, full.shaper());
  shapeScratch s;
  std::span<shapedLine> lines;
  // "aaa" ends at 15 and fits in 20; "bbb" would end at 40 and does not. The first line therefore
  // covers runes 0 to 5, cut at 3 where its spaces begin.
  ASSERT_TRUE(breakWhole(*whole, runes, 20, &s, &lines, nullptr));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].end, 5);
  ASSERT_EQ(lines[0].runs.size(), 2u);
  EXPECT_EQ(lines[0].runs[0].end, 3);
  EXPECT_EQ(lines[0].runs[1].start, 3);
}

TEST(WholeWrap, RefusesBreaksTheFullPathRulesDecide) {
  auto e = newEngine();
  struct Case {
    std::string text;
    float width;
  } cases[] = {
      {"see ( the note", 25},      // The line would end with "(".
      {"say \" (no) ok", 25},     // A quote before a word with a bracket.
      {"aaaaaaaa bb", 20},         // The first word does not fit.
      {"aa b-c-d-e-f-g", 20},      // The next word is not plain.
  };
  // Traced at 5 per character: "see (" is exactly 25 and fits, so the break would fall right after
  // the bracket. The eight letters are 40 against 20, so no word fits. "aa" fits in 20 but the
  // hyphenated word ends at 70, so a break would come before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runes = runesOf(c.text);
    fullPath full{e.get(), style("Vesk Mono")};
    auto whole = shapeWhole(runes, full.shaper());
    ASSERT_TRUE(whole.has_value());
    int64_t count = 0;
    EXPECT_FALSE(breakWhole(*whole, runes, c.width, nullptr, nullptr, &count));
  }
  // A long first word that is no plain word is not even shaped.
  EXPECT_FALSE(wholeWorthShaping(runesOf("a-very-long-hyphenated-word and"), 20, 10));
  // This first word is too long as well, 18 runes counted as 180 against 20, but it is plain, so
  // the text is still shaped whole.
  EXPECT_TRUE(wholeWorthShaping(runesOf("averylongplainword and"), 20, 10));
}

TEST(WholeWrap, AContextualSubstitutionTurnsItOff) {
  auto e = newEngine();
  const auto runes = runesOf("abc abd abc abd");
  fullPath full{e.get(), style("Vesk Context")};
  auto whole = shapeWhole(runes, full.shaper());  // The unwrapped line has b.alt.
  ASSERT_TRUE(whole.has_value());
  // Kept from a text without the context, the numbers disagree for this one.
  auto plain = shapeWhole(runesOf("abd abd abd abd"), full.shaper());
  wrapFont f;
  shapeScratch s;
  auto got = wrapWhole(f, *plain, s, runes, 40, full.shaper());
  EXPECT_TRUE(f.disagreed);
  EXPECT_TRUE(sameLines(got, e->shapeText(runes, full.style, {}, 40, false, false)));
  // Even the matching paragraph is refused now, because the flag sits in f and not in the
  // paragraph.
  EXPECT_TRUE(wrapWhole(f, *whole, s, runes, 40, full.shaper()).empty());
}

// Once trusted, a kept paragraph is looked up again for every wrap; a text of
// the same length that differs in one letter, or the same text in another
// size, must never be wrapped from the other's shaping.
TEST(WholeWrap, KeptParagraphsAreTheirOwnText) {
  auto e = newEngine();
  const std::string a = "aaaa bbb cc dddd ee fff gg hhhh ii jjj kk llll mm nnn";
  // Rune 6 is a b in the original, so the two texts have the same length and the same spaces and
  // differ in a single glyph.
  std::string a2 = a;
  a2[6] = 'x';
  const std::string b = "zzzz yyy xx wwww vv uuu tt ssss rr qqq pp oooo nn mmm";
  const Style small = style("Vesk Mono");
  const Style large = style("Vesk Mono", 13);
  const auto trained = runesOf(a);
  // Twenty wraps exceed the 16 agreements needed for trust. Before that, a check would replace
  // lines wrapped from the wrong paragraph by correct ones and hide the mistake.
  for (int i = 0; i < 20; ++i) {
    e->resetScratch();
    e->shape(trained, small, {}, 100 + static_cast<float>(i), false, false);
  }
  struct Case {
    const std::string* text;
    const Style* s;
    float width;
  } cases[] = {
      {&a, &small, 120}, {&b, &small, 120}, {&a, &small, 90},   {&a2, &small, 90},
      {&a, &large, 90},  {&a2, &small, 90}, {&a, &small, 150},  {&b, &large, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << *c.text << " size " << c.s->Size << " width " << c.width);
    const auto runes = runesOf(*c.text);
    e->resetScratch();
    // The scratch is not reset between these two calls, since both results are read below.
    auto got = e->shape(runes, *c.s, {}, c.width, false, false);
    auto want = e->shapeText(runes, *c.s, {}, c.width, false, false);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, want[i].start);
      EXPECT_EQ(got[i].end, want[i].end);
      // Glyphs are compared across run borders, so only their order, IDs and positions count, not
      // how a line is divided into runs.
      std::vector<std::pair<uint32_t, float>> g, w;
      for (const auto& r : got[i].runs)
        for (const Glyph& x : r.glyphs) g.emplace_back(x.ID, x.X);
      for (const auto& r : want[i].runs)
        for (const Glyph& x : r.glyphs) w.emplace_back(x.ID, x.X);
      ASSERT_EQ(g.size(), w.size());
      for (size_t k = 0; k < g.size(); ++k) {
        EXPECT_EQ(g[k].first, w[k].first);
        EXPECT_NEAR(g[k].second, w[k].second, 0.001);
      }
    }
  }
}

TEST(WholeWrap, TrustedParagraphsMeasureTheirHeight) {
  auto e = newEngine();
  // The factory below moves the engine into the System, so this pointer is how the test still
  // reaches it at the end.
  ftEngine* eng = e.get();
  System sys([&e] { return std::unique_ptr<engine>(std::move(e)); });
  Params p;
  // At 116 runes the text is over the 64 that mayBeASCII admits, so it can only take the paragraph
  // path. The first word is 350 wide and the second would end at 505, which forces a break at 400.
  p.Text = std::string(70, 'a') + " " + std::string(30, 'b') + " cc dd ee ff gg";
  p.Style = style("Vesk Mono");
  p.Width = 400;
  auto prev = sys.Layout(p);
  ASSERT_GE(prev->Lines.size(), 2u);
  p.Width = 390;
  EXPECT_FALSE(sys.MeasureHeight(prev.get(), p).has_value());  // Still learning.
  // With the layout at 400 this makes 17 wraps, past the 16 agreements of the learning phase.
  for (int i = 0; i < 16; ++i) {
    p.Width = 380 + static_cast<float>(i);
    prev = sys.Layout(p);
  }
  // The whole text is 580 wide, so it fits one line here while prev, laid out at 395, has two. The
  // height must come from a new break, not from prev.
  p.Width = 600;
  auto h = sys.MeasureHeight(prev.get(), p);
  ASSERT_TRUE(h.has_value());
  EXPECT_FLOAT_EQ(*h, sys.Layout(p)->Height);

  // Unused for nine frames, the paragraph is shaped again before it is measured.
  const auto runes = runesOf(p.Text);
  Style s = p.Style;
  for (int i = 0; i < 9; ++i) eng->endFrame();
  // Text and style are those measured above, and a kept paragraph can be broken at any width, so
  // the new width of 500 is not what makes this fail.
  EXPECT_FALSE(eng->measureWrappedLines(runes, s, 500, false, false).ok);
}

}  // namespace
}  // namespace vesk::text
