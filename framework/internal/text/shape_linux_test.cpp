#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "framework/base/numbers.h"
#include "framework/base/paths.h"
#include "framework/internal/text/freetype_linux.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/internal/text/text_testing.h"

namespace vesk::text {
namespace {

std::unique_ptr<ftEngine> newEngine() {
  auto e = ftEngine::make();
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().Message());
  return e ? std::move(*e) : nullptr;
}

std::vector<int32_t> runesOf(std::string_view s) {
  std::vector<int32_t> r;
  DecodeRunes(s, r);
  return r;
}

Style style(std::string family, float size = 10) {
  Style s;
  s.Family = std::move(family);
  s.Size = size;
  s.Lang = "en";
  return s;
}

// Every glyph of a line, left to right.
std::vector<Glyph> glyphsOf(const shapedLine& l) {
  std::vector<Glyph> out;
  for (const auto& r : l.runs) out.insert(out.end(), r.glyphs.begin(), r.glyphs.end());
  return out;
}

std::string familyOf(const Glyph& g) {
  if (!g.Font || !g.Font->native) return "(none)";
  auto* f = reinterpret_cast<FT_Face>(g.Font->native);
  return f->family_name ? f->family_name : "(unnamed)";
}

std::vector<std::pair<int64_t, int64_t>> rangesOf(std::span<shapedLine> lines) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const auto& l : lines) out.emplace_back(l.start, l.end);
  return out;
}

struct hbGlyph {
  uint32_t id;
  int64_t cluster;
  int64_t advance;
};

// What hb-shape prints for |text| in |font| at its units per em.
std::vector<hbGlyph> hbShape(const std::string& font, const std::string& text,
                             const std::string& features) {
  std::string full = "hb-shape --no-glyph-names '" + font + "' '" + text + "'";
  if (!features.empty()) full += " --features='" + features + "'";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  // [id=cluster+advance|id=cluster@x,y+advance|...]
  std::vector<hbGlyph> gs;
  size_t i = out.find('[');
  while (i != std::string::npos && i + 1 < out.size()) {
    const size_t end = out.find_first_of("|]", i + 1);
    const std::string item = out.substr(i + 1, end - i - 1);
    const size_t eq = item.find('='), plus = item.find('+');
    const size_t at = item.find('@');
    auto id = ParseInt<int64_t>(item.substr(0, eq));
    auto cl = ParseInt<int64_t>(item.substr(eq + 1, (at == std::string::npos ? plus : at) - eq - 1));
    auto adv = ParseInt<int64_t>(item.substr(plus + 1));
    if (id && cl && adv) gs.push_back({static_cast<uint32_t>(*id), *cl, *adv});
    i = end == std::string::npos || out[end] == ']' ? std::string::npos : end;
  }
  return gs;
}

TEST(Shaping, PlainRunsMatchHbShape) {
  auto e = newEngine();
  const std::string fixture = testing::FixtureFontDir();
  struct Case {
    std::string family, file, text, features;
  } cases[] = {
      {"Vesk Box", JoinPath(fixture, "VeskBox-Regular.ttf"), "fiAVa", ""},
      {"Vesk Box", JoinPath(fixture, "VeskBox-Regular.ttf"), "fiAVa", "liga=0,kern=0"},
      {"Vesk Context", JoinPath(fixture, "VeskContext.ttf"), "abc abd", ""},
      {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "Hello, Wayfarer!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + c.features);
    const auto want = hbShape(c.file, c.text, c.features);
    ASSERT_FALSE(want.empty());
    auto s = style(c.family, 20);
    s.Features = c.features;
    const auto runes = runesOf(c.text);
    auto lines = e->shape(runes, s, {}, 0, false, false);
    ASSERT_EQ(lines.size(), 1u);
    const auto got = glyphsOf(lines[0]);
    ASSERT_EQ(got.size(), want.size());
    auto* face = reinterpret_cast<FT_Face>(got[0].Font->native);
    const float k = 20.f / static_cast<float>(face->units_per_EM);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ID, want[i].id) << i;
      EXPECT_EQ(got[i].Cluster, want[i].cluster) << i;
      EXPECT_FLOAT_EQ(got[i].Advance, static_cast<float>(want[i].advance) * k) << i;
    }
  }
}

TEST(Shaping, NothingToShapeGivesNoLines) {
  auto e = newEngine();
  EXPECT_TRUE(e->shape({}, style("Vesk Mono"), {}, 100, false, false).empty());
}

TEST(Shaping, GreedyBreaksAtExactWidths) {
  // Vesk Mono at 10 px: letters 5 px, the space 2.5 px.
  auto e = newEngine();
  using R = std::vector<std::pair<int64_t, int64_t>>;
  struct Case {
    std::string text;
    float width;
    bool noBreakWords;
    R want;
  } cases[] = {
      {"aaa bbb ccc", 0, false, {{0, 11}}},
      {"aaa bbb ccc", 32.5f, false, {{0, 8}, {8, 11}}},  // Exactly full, plus the 0.001.
      {"aaa bbb ccc", 32.4f, false, {{0, 4}, {4, 8}, {8, 11}}},
      {"aaa    bbb", 16, false, {{0, 7}, {7, 10}}},  // Spaces never overflow.
      {"aaaaaaaaaa", 12, false, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}}},
      {"aaaaaaaaaa", 12, true, {{0, 10}}},
      {"ab cdefgh ij", 12, true, {{0, 3}, {3, 10}, {10, 12}}},
      {"abc", 1, false, {{0, 1}, {1, 2}, {2, 3}}},  // One cluster per line at the least.
      {"ab\u2028cd", 0, false, {{0, 3}, {3, 5}}},    // A line separator ends its line.
      // Conjuncts in a font without them: ka+virama and ssa+i shape apart, but
      // the four runes are one grapheme, which a word cut for room keeps whole.
      {"\u0915\u094D\u0937\u093F\u0915\u094D\u0937\u093F", 12, false, {{0, 4}, {4, 8}}},
      {"a\u0915\u094D\u0937\u093F", 17, false, {{0, 1}, {1, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.width));
    const auto runes = runesOf(c.text);
    e->resetScratch();
    EXPECT_EQ(rangesOf(e->shape(runes, style("Vesk Mono"), {}, c.width, false, c.noBreakWords)),
              c.want);
  }
}

TEST(Shaping, LinesRunLeftToRightFromZero) {
  auto e = newEngine();
  const auto runes = runesOf("aaa bbb ccc");
  auto lines = e->shape(runes, style("Vesk Mono"), {}, 20, false, false);
  ASSERT_EQ(lines.size(), 3u);
  const auto second = glyphsOf(lines[1]);
  ASSERT_EQ(second.size(), 4u);
  for (size_t i = 0; i < second.size(); ++i) {
    EXPECT_FLOAT_EQ(second[i].X, 5.f * static_cast<float>(i));
    EXPECT_EQ(second[i].Cluster, 4 + static_cast<int64_t>(i));  // Paragraph indices.
  }
}

TEST(Shaping, MixedDirectionsComeInVisualOrder) {
  auto e = newEngine();
  struct Case {
    std::string text;
    bool rtl;
    std::vector<bool> runRTL;  // Per run, left to right.
  } cases[] = {
      {"abc \u05D0\u05D1\u05D2 def", false, {false, true, false}},
      {"\u05D0\u05D1\u05D2 abc", true, {false, true}},
      {"\u05D0\u05D1\u05D2", false, {true}},
      {"\u0645\u0631\u062D\u0628\u0627", true, {true}},  // Arabic joins inside one run.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runes = runesOf(c.text);
    e->resetScratch();
    auto lines = e->shape(runes, style("DejaVu Sans"), {}, 0, c.rtl, false);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<bool> dirs;
    float x = -1;
    for (const auto& run : lines[0].runs) {
      if (run.glyphs.empty()) continue;
      const bool rtl = run.glyphs[0].RTL;
      // Runs of spaces between directions may go either way; count the others.
      bool letters = false;
      for (const Glyph& g : run.glyphs) letters |= runes[static_cast<size_t>(g.Cluster)] != ' ';
      if (letters && (dirs.empty() || dirs.back() != rtl)) dirs.push_back(rtl);
      for (size_t i = 0; i < run.glyphs.size(); ++i) {
        EXPECT_GE(run.glyphs[i].X, x);
        x = run.glyphs[i].X;
        if (rtl && i > 0) {
          EXPECT_LE(run.glyphs[i].Cluster, run.glyphs[i - 1].Cluster);
        }
      }
    }
    EXPECT_EQ(dirs, c.runRTL);
  }
}

// Joined emoji make one cluster with a glyph per emoji. Each glyph used to
// judge the whole cluster again, so a long chain (a hostile title) took time
// growing with its square: minutes for this one.
TEST(Shaping, LongChainsOfJoinedEmojiShapeOnce) {
  auto e = newEngine();
  std::string chain;
  for (int i = 0; i < 200000; ++i) chain += "\xF0\x9F\x98\x80\u200D";
  const auto runes = runesOf(chain);
  e->resetScratch();
  auto lines = e->shape(runes, style("DejaVu Sans"), {}, 100, false, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].end, static_cast<int64_t>(runes.size()));
  const auto glyphs = glyphsOf(lines[0]);
  ASSERT_FALSE(glyphs.empty());
  EXPECT_EQ(familyOf(glyphs.front()), "Noto Color Emoji");
}

// Brackets pair only while at most 63 openings wait. Past that the levels
// follow the plain neutral rules: the ")" after "b" then takes the paragraph's
// direction instead of the pair's left-to-right one. ICU paired on, and took
// time growing with the square of the openings to do it.
TEST(Shaping, BracketsPairOnlyWithinTheOpeningLimit) {
  auto e = newEngine();
  auto repeat = [](std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string tail = "a(b)\u05D1";
  struct Case {
    std::string text;
    bool closerRTL;
  } cases[] = {
      {tail, false},
      {"\u05D0" + repeat("(", 62) + tail, false},
      {"\u05D0" + repeat("(", 63) + tail, true},
      {"\u05D0" + repeat("(", 63) + repeat(")", 63) + tail, false},
      {"\u05D0" + repeat("[x]", 200) + tail, false},
      // U+232A closes U+3008, as its canonical equivalent U+3009 does.
      {"\u05D0" + repeat("\u3008", 63) + repeat("\u232A", 63) + tail, false},
      {repeat("\u05D0(", 20000) + tail, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto runes = runesOf(c.text);
    const int64_t closer = static_cast<int64_t>(runes.size()) - 2;
    ASSERT_EQ(runes[static_cast<size_t>(closer)], ')');
    e->resetScratch();
    auto lines = e->shape(runes, style("DejaVu Sans"), {}, 0, true, false);
    ASSERT_EQ(lines.size(), 1u);
    int found = 0;
    for (const Glyph& g : glyphsOf(lines[0])) {
      if (g.Cluster != closer) continue;
      ++found;
      EXPECT_EQ(g.RTL, c.closerRTL);
    }
    EXPECT_EQ(found, 1);
  }
}

// Wrapping only cuts the paragraph's one shaping into lines: at any width,
// every glyph of the unwrapped paragraph turns up exactly once, inside a run
// that covers its cluster.
TEST(Shaping, WrappedLinesShareOutEveryGlyphOnce) {
  auto e = newEngine();
  std::string mixed;
  for (int i = 0; i < 40; ++i)
    mixed += i % 3 ? "word \u05D0\u05D1\u05D2 " : "e\u0301\u0323 \u6f2b\u957f ";
  const std::string texts[] = {
      mixed,
      "\u0645\u0631\u062D\u0628\u0627 abc \u0645\u0631\u062D\u0628\u0627 def "
      "\u0645\u0631\u062D\u0628\u0627",
      "long plain words wrapped over many lines of text for the count",
  };
  using key = std::tuple<int64_t, uint32_t, const text::Font*>;
  for (const auto& text : texts) {
    const auto runes = runesOf(text);
    for (const bool rtl : {false, true}) {
      e->resetScratch();
      std::vector<key> whole;
      for (const auto& l : e->shape(runes, style("DejaVu Sans"), {}, 0, rtl, false))
        for (const Glyph& g : glyphsOf(l)) whole.emplace_back(g.Cluster, g.ID, g.Font);
      std::sort(whole.begin(), whole.end());
      for (const float width : {1.f, 25.f, 60.f, 150.f}) {
        SCOPED_TRACE(::testing::Message() << text << " rtl " << rtl << " width " << width);
        e->resetScratch();
        std::vector<key> cut;
        for (const auto& l : e->shape(runes, style("DejaVu Sans"), {}, width, rtl, false)) {
          for (const auto& run : l.runs) {
            for (const Glyph& g : run.glyphs) {
              EXPECT_GE(g.Cluster, run.start);
              EXPECT_LT(g.Cluster, run.end);
              cut.emplace_back(g.Cluster, g.ID, g.Font);
            }
          }
        }
        std::sort(cut.begin(), cut.end());
        EXPECT_EQ(cut, whole);
      }
    }
  }
}

// Trailing white space of every line, the last included, takes the paragraph
// direction: in a right-to-left paragraph it sits at the left end, even after
// left-to-right text.
TEST(Shaping, TrailingSpacesTakeTheParagraphDirection) {
  auto e = newEngine();
  struct Case {
    std::string text;
    float width;
  } cases[] = {
      {"\u05D0\u05D1 abc  ", 0},
      {"\u05D0\u05D1 abc \u202Adef  ", 0},  // Inside an embedding that is never closed.
      {"\u05D0\u05D1 abc  \u05D2\u05D3 def  ", 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runes = runesOf(c.text);
    e->resetScratch();
    auto lines = e->shape(runes, style("Vesk Mono"), {}, c.width, true, false);
    ASSERT_GE(lines.size(), 1u);
    for (const auto& l : lines) {
      int64_t vis = l.end;
      while (vis > l.start && runes[static_cast<size_t>(vis - 1)] == ' ') --vis;
      const auto gs = glyphsOf(l);
      float spaces_right = -1, content_left = 1e9f;
      for (const Glyph& g : gs) {
        if (g.Cluster >= vis) {
          EXPECT_TRUE(g.RTL) << "trailing space " << g.Cluster;
          spaces_right = std::max(spaces_right, g.X + g.Advance);
        } else if (runes[static_cast<size_t>(g.Cluster)] != 0x202A) {
          content_left = std::min(content_left, g.X);
        }
      }
      if (spaces_right >= 0) {
        EXPECT_LE(spaces_right, content_left + 0.001f);
      }
    }
  }
}

TEST(Shaping, FallbackPerCluster) {
  auto e = newEngine();
  struct Case {
    std::string family, text;
    std::vector<std::string> want;  // Family per glyph.
  } cases[] = {
      {"DejaVu Sans", "a\u4E2D", {"DejaVu Sans", "WenQuanYi Micro Hei"}},
      {"DejaVu Sans", "a\xF0\x9F\x98\x80", {"DejaVu Sans", "Noto Color Emoji"}},
      // DejaVu Sans has a monochrome heart; the emoji form still comes in colour.
      {"DejaVu Sans", "\u2764\uFE0F", {"Noto Color Emoji"}},
      {"DejaVu Sans", "\u263A", {"DejaVu Sans"}},  // Text presentation by default.
      {"Vesk Box", "A\u4E00", {"Vesk Box", "Vesk Box"}},
      {"Vesk Box", "A\u05D0", {"Vesk Box", "DejaVu Sans"}},
      // A joiner or variation selector the font lacks is hidden, not a reason
      // to draw its cluster from another font (or, when no font has it, none).
      {"Vesk Box", "a\u200Da", {"Vesk Box", "Vesk Box", "Vesk Box"}},
      {"Vesk Box", "a\u200Ca", {"Vesk Box", "Vesk Box", "Vesk Box"}},
      {"Liberation Sans", "\u4E08\U000E0100", {"WenQuanYi Micro Hei", "WenQuanYi Micro Hei"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runes = runesOf(c.text);
    e->resetScratch();
    auto lines = e->shape(runes, style(c.family), {}, 0, false, false);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> got;
    for (const Glyph& g : glyphsOf(lines[0])) got.push_back(familyOf(g));
    EXPECT_EQ(got, c.want);
  }
  // An astral character counts as one rune.
  const auto runes = runesOf("\xF0\x9F\x98\x80x");
  auto lines = e->shape(runes, style("DejaVu Sans"), {}, 0, false, false);
  const auto gs = glyphsOf(lines[0]);
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_EQ(gs[1].Cluster, 1);
}

TEST(Shaping, ColourFontGlyphsOutsideEmojiUseTheTextGlyph) {
  auto e = newEngine();
  const auto runes = runesOf("A");
  auto lines = e->shape(runes, style("Vesk Color"), {}, 0, false, false);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].runs.size(), 1u);
  const Glyph& g = lines[0].runs[0].glyphs[0];
  EXPECT_FALSE(g.Font->color);
  EXPECT_EQ(g.Font, lines[0].runs[0].font.get());  // The run keeps the glyph's font alive.
}

TEST(Shaping, CombiningMarksStayInTheirCluster) {
  auto e = newEngine();
  std::string text = "xe\u0301\u0323y";
  auto runes = runesOf(text);
  auto lines = e->shape(runes, style("DejaVu Sans"), {}, 0, false, false);
  std::vector<int64_t> clusters;
  for (const Glyph& g : glyphsOf(lines[0])) clusters.push_back(g.Cluster);
  EXPECT_EQ(clusters.front(), 0);
  EXPECT_EQ(clusters.back(), 4);
  for (size_t i = 1; i + 1 < clusters.size(); ++i) EXPECT_EQ(clusters[i], 1);

  // Ten thousand marks on one letter: one cluster, on one line even when narrow.
  runes.assign(1, 'e');
  runes.insert(runes.end(), 10000, 0x0301);
  e->resetScratch();
  lines = e->shape(runes, style("DejaVu Sans"), {}, 3, false, false);
  ASSERT_EQ(lines.size(), 1u);
  for (const Glyph& g : glyphsOf(lines[0])) ASSERT_EQ(g.Cluster, 0);
}

TEST(Shaping, TabsReachTheNextStop) {
  auto e = newEngine();
  struct Case {
    std::string family, text;
    float tabStop;
    std::vector<float> x;  // Per glyph.
  } cases[] = {
      {"Vesk Mono", "a\tb", 0, {0, 5, 40}},  // Four times the size by default.
      {"Vesk Mono", "aaaaaaa\tb", 30, {0, 5, 10, 15, 20, 25, 30, 35, 60}},
      {"Vesk Mono", "\t\tb", 15, {0, 15, 30}},
      {"Vesk No Space", "A\tA", 0, {0, 40}},  // No space glyph: the tab draws nothing.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family + " " + c.text);
    auto s = style(c.family);
    s.tabStop = c.tabStop;
    const auto runes = runesOf(c.text);
    e->resetScratch();
    auto lines = e->shape(runes, s, {}, 0, false, false);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<float> x;
    for (const Glyph& g : glyphsOf(lines[0])) x.push_back(g.X);
    EXPECT_EQ(x, c.x);
  }
  // A tab is drawn with the space glyph.
  const auto runes = runesOf("a\tb");
  auto* face = reinterpret_cast<FT_Face>(e->font(style("Vesk Mono"))->native);
  auto lines = e->shape(runes, style("Vesk Mono"), {}, 0, false, false);
  EXPECT_EQ(glyphsOf(lines[0])[1].ID, FT_Get_Char_Index(face, ' '));
}

// A mark after a tab joins the tab's cluster: the tab alone becomes the space
// that reaches the stop, and the mark keeps its own glyph and advance.
TEST(Shaping, MarksAfterATabKeepTheirGlyph) {
  auto e = newEngine();
  auto* face = reinterpret_cast<FT_Face>(e->font(style("DejaVu Sans"))->native);
  const uint32_t space = FT_Get_Char_Index(face, ' ');
  struct Case {
    std::string text;
    bool rtl;
  } cases[] = {
      {"a\t\u0301b", false},
      {"\u05D0\t\u0301\u05D1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runes = runesOf(c.text);
    e->resetScratch();
    auto lines = e->shape(runes, style("DejaVu Sans"), {}, 0, c.rtl, false);
    ASSERT_EQ(lines.size(), 1u);
    const auto gs = glyphsOf(lines[0]);
    float right = 0;
    for (const Glyph& g : gs) right = std::max(right, g.X + g.Advance);
    std::vector<uint32_t> tabCluster;
    for (const Glyph& g : gs) {
      if (g.Cluster == 1) tabCluster.push_back(g.ID);
      if (g.Cluster != 3) continue;
      // The letter after the tab starts at the stop, 40 from the line's start.
      EXPECT_NEAR(c.rtl ? right - g.X - g.Advance : g.X, 40, 0.001);
    }
    ASSERT_EQ(tabCluster.size(), 2u);
    EXPECT_EQ(std::count(tabCluster.begin(), tabCluster.end(), space), 1);
    EXPECT_EQ(std::count(tabCluster.begin(), tabCluster.end(), FT_Get_Char_Index(face, 0x301)), 1);
  }
}

// A line that runs on past the width to keep a word whole carries its tabs to
// the next stop as well, however the paragraph was laid out before.
TEST(Shaping, TabsOnLinesKeptWholeReachTheNextStop) {
  const auto runes = runesOf("aaaaaaaaaa\tb cc");
  // -1: laid out for the first time; 30: the tab was last at 20 on its line.
  for (float before : {-1.f, 30.f}) {
    SCOPED_TRACE(before);
    auto e = newEngine();
    if (before >= 0) e->shape(runes, style("Vesk Mono"), {}, before, false, false);
    e->resetScratch();
    auto lines = e->shape(runes, style("Vesk Mono"), {}, 20, false, true);
    ASSERT_EQ(rangesOf(lines), (std::vector<std::pair<int64_t, int64_t>>{{0, 11}, {11, 15}}));
    const auto gs = glyphsOf(lines[0]);
    ASSERT_EQ(gs.size(), 11u);
    EXPECT_EQ(gs[10].X, 50);
    EXPECT_EQ(gs[10].Advance, 30);  // Up to the stop at 80.
  }
}

// A tab stop is counted from the line's start: its right edge in a
// right-to-left paragraph, also across runs of the other direction.
TEST(Shaping, TabStopsFromTheStartOfRightToLeftLines) {
  auto e = newEngine();
  const char* texts[] = {
      "\u05D0\u05D0\t\u05D1",
      "\u05D0 ab\tcd\t\u05D1",
      "ab \u05D0\u05D1\tc",
      "\u05D0\u202Aab\tcd\u202C\t\u05D1",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto s = style("Vesk Mono");
    s.tabStop = 30;
    const auto runes = runesOf(text);
    e->resetScratch();
    auto lines = e->shape(runes, s, {}, 0, true, false);
    ASSERT_EQ(lines.size(), 1u);
    const auto gs = glyphsOf(lines[0]);
    float right = 0;
    for (const Glyph& g : gs) right = std::max(right, g.X + g.Advance);
    int tabs = 0;
    for (const Glyph& g : gs) {
      if (runes[static_cast<size_t>(g.Cluster)] != '\t') continue;
      ++tabs;
      const float from_start = right - g.X;  // Where the tab ends, from the right.
      EXPECT_NEAR(std::remainder(from_start, 30.f), 0, 0.01) << "tab at " << g.Cluster;
      EXPECT_GT(g.Advance, 0);
    }
    EXPECT_GE(tabs, 1);
  }
}

TEST(Shaping, InlineObjectsAreFontlessOneGlyphRuns) {
  auto e = newEngine();
  const auto runes = runesOf("a\uFFFC\uFFFCb");
  std::vector<Span> spans(3);
  spans[0].End = 1;
  spans[1].End = 3;
  spans[1].ObjectWidth = 30;
  spans[2].End = 4;
  auto lines = e->shape(runes, style("Vesk Mono"), spans, 0, false, false);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].runs.size(), 4u);
  for (int i : {1, 2}) {
    const auto& run = lines[0].runs[static_cast<size_t>(i)];
    EXPECT_EQ(run.font, nullptr);
    ASSERT_EQ(run.glyphs.size(), 1u);
    EXPECT_TRUE(run.glyphs[0].Object);
    EXPECT_EQ(run.glyphs[0].Advance, 30);
    EXPECT_EQ(run.glyphs[0].Cluster, i);
  }
  EXPECT_EQ(lines[0].runs[3].glyphs[0].X, 65);
  // Objects take part in breaking like any cluster.
  e->resetScratch();
  EXPECT_EQ(rangesOf(e->shape(runes, style("Vesk Mono"), spans, 40, false, false)),
            (std::vector<std::pair<int64_t, int64_t>>{{0, 2}, {2, 4}}));
}

// A box of a width that cannot be placed takes no room, in its line as in its
// shaping: the text around it stays where the line's breaks put it.
TEST(Shaping, InlineObjectsOfNoFiniteWidthTakeNoRoom) {
  System sys;
  Span text, box;
  text.End = 2;
  box.End = 3;
  box.ObjectWidth = INFINITY;
  box.ObjectHeight = 5;
  Params p;
  p.Text = "ab\uFFFCcd ef";
  p.Spans = spanWriter().span(text).span(box).bytes();
  p.Style = style("Vesk Mono");
  p.Width = 40;
  p.Align = kAlignCenter;
  auto l = sys.Layout(p);
  EXPECT_TRUE(std::isfinite(l->Width));
  for (const Line& line : l->Lines) {
    EXPECT_TRUE(std::isfinite(line.Width));
    for (const Glyph& g : line.Glyphs) {
      EXPECT_TRUE(std::isfinite(g.X)) << g.Cluster;
      EXPECT_TRUE(std::isfinite(g.Advance)) << g.Cluster;
    }
  }
}

TEST(Shaping, SpansFormatTheirRunes) {
  auto e = newEngine();
  const auto runes = runesOf("AAfi");
  auto styleName = [](const Glyph& g) {
    return std::string(reinterpret_cast<FT_Face>(g.Font->native)->style_name);
  };
  struct Case {
    std::string name;
    Style base;
    Span span;  // Over the first two runes.
    std::string firstStyle;
    float firstAdvance;
    size_t glyphs;
  };
  Style italic = style("Vesk Box");
  italic.Italic = true;
  Style spaced = style("Vesk Box");
  spaced.LetterSpacing = 2;
  Span heavy;
  heavy.Weight = 1200;
  Span upright;
  upright.Upright = true;
  Span both;
  both.Upright = true;
  both.Italic = true;
  Span big;
  big.Size = 20;
  Span unspaced;
  unspaced.SpacingSet = true;
  Span noLiga;
  noLiga.Features = "liga=0";
  Case cases[] = {
      {"weight past 999", style("Vesk Box"), heavy, "Bold", 6, 3},
      {"upright in italic", italic, upright, "Regular", 6, 4},  // The italic has no fi.
      {"italic wins", italic, both, "Italic", 6, 4},
      {"size", style("Vesk Box"), big, "Regular", 12, 3},
      {"spacing reset", spaced, unspaced, "Regular", 6, 3},
      {"spacing", spaced, Span{}, "Regular", 8, 3},
      {"features", style("Vesk Box"), noLiga, "Regular", 6, 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Span> spans{c.span, Span{}};
    spans[0].End = 2;
    spans[1].End = 4;
    if (c.name == "features") {
      spans[0].End = 0;  // An empty span sets nothing.
      spans[1] = noLiga;
      spans[1].End = 4;
      c.glyphs = 4;
    }
    e->resetScratch();
    auto lines = e->shape(runes, c.base, spans, 0, false, false);
    ASSERT_EQ(lines.size(), 1u);
    const auto gs = glyphsOf(lines[0]);
    EXPECT_EQ(styleName(gs[0]), c.firstStyle);
    EXPECT_FLOAT_EQ(gs[0].Advance, c.firstAdvance);
    EXPECT_EQ(gs.size(), c.glyphs);
  }
}

TEST(Shaping, SpanEndsPastTheTextStopAtIt) {
  auto e = newEngine();
  const auto runes = runesOf("ab");
  std::vector<Span> spans(2);
  spans[0].End = 50;
  spans[0].Size = 20;
  spans[1].End = 10;
  auto lines = e->shape(runes, style("Vesk Mono"), spans, 0, false, false);
  ASSERT_EQ(lines.size(), 1u);
  for (const Glyph& g : glyphsOf(lines[0])) EXPECT_FLOAT_EQ(g.Advance, 10);
}

TEST(Shaping, KoreanKeepsWordsWhole) {
  auto e = newEngine();
  const auto runes = runesOf("\uAC00\uB098\uB2E4 \uB77C\uB9C8\uBC14");
  auto one = e->shape(runes, style("DejaVu Sans"), {}, 0, false, false);
  const auto gs = glyphsOf(one[0]);
  // Room for the first word, the space and half of the second.
  const float width = gs[4].X + gs[4].Advance * 1.5f;
  struct Case {
    std::string lang;
    std::vector<std::pair<int64_t, int64_t>> want;
  } cases[] = {
      {"ko", {{0, 4}, {4, 7}}},
      {"ko-KR", {{0, 4}, {4, 7}}},
      {"ja", {{0, 5}, {5, 7}}},  // Elsewhere syllables break anywhere.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    auto s = style("DejaVu Sans");
    s.Lang = c.lang;
    e->resetScratch();
    EXPECT_EQ(rangesOf(e->shape(runes, s, {}, width, false, false)), c.want);
  }
  // A Korean word wider than the line is cut unless words must stay whole.
  auto s = style("DejaVu Sans");
  s.Lang = "ko";
  e->resetScratch();
  EXPECT_EQ(rangesOf(e->shape(runes, s, {}, gs[0].Advance * 1.5f, false, true)),
            (std::vector<std::pair<int64_t, int64_t>>{{0, 4}, {4, 7}}));
}

TEST(Shaping, HostileInputStaysBounded) {
  auto e = newEngine();
  const std::string texts[] = {
      std::string("a\0b", 3),
      "\u202Eabc\u202C\u2067\u05D0\u2069",
      "\xEF\xBF\xBD\xEF\xBF\xBD",
      std::string(5000, 'w'),
  };
  const float sizes[] = {NAN, 1e30f, -5, INFINITY};
  for (const auto& t : texts) {
    for (float size : sizes) {
      auto s = style("DejaVu Sans", size);
      s.LetterSpacing = size;
      const auto runes = runesOf(t);
      e->resetScratch();
      auto lines = e->shape(runes, s, {}, 4, true, false);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front().start, 0);
      EXPECT_EQ(lines.back().end, static_cast<int64_t>(runes.size()));
      for (const auto& l : lines) {
        for (const Glyph& g : glyphsOf(l)) {
          EXPECT_GE(g.Cluster, l.start);
          EXPECT_LT(g.Cluster, l.end);
        }
      }
    }
  }
}

TEST(Shaping, SystemsShapeWithTheLinuxEngine) {
  System sys;
  Params p;
  p.Text = "Hello";
  p.Style = style("Vesk Mono");
  auto l = sys.Layout(p);
  ASSERT_EQ(l->Lines.size(), 1u);
  const Line& line = l->Lines[0];
  ASSERT_EQ(line.Glyphs.size(), 5u);
  EXPECT_NE(line.Glyphs[0].Font->native, 0u);
  EXPECT_FLOAT_EQ(line.Width, 25);
}

}  // namespace
}  // namespace vesk::text
