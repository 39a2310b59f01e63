/*
 * Checks the token test on single words and the line comparison on pairs that differ in one glyph
 * property. Each comparison starts from one line with one run of two glyphs, copies it, edits the
 * copy and states whether the two still count as the same.
 */
#include "framework/internal/text/wrap.h"

#include <string>

#include <gtest/gtest.h>

#include "framework/internal/text/word.h"

namespace vesk::text {
namespace {

std::vector<int32_t> runesOf(std::u32string_view s) { return {s.begin(), s.end()}; }

TEST(PlainWord, Tokens) {
  struct Case {
    std::u32string_view token;
    bool want;
  };
  // Quotes count as both opening and closing, so a lone "'" is trimmed to nothing and is not
  // plain, although an apostrophe inside a word is allowed.
  const Case cases[] = {
      {U"\"don't.\"", true}, {U"word", true},      {U"(a1)", true},     {U"caf\u00e9", true},
      {U"well-known", false}, {U"1,000", false},   {U"...", false},     {U"\"'", false},
      {U"", false},           {U"'", false},       {U"a.b", false},     {U"[x]!", true},
      {U"\u0661\u0662", true},  // Arabic-Indic digits are decimal digits.
  };
  for (const auto& c : cases) {
    const auto r = runesOf(c.token);
    EXPECT_EQ(plainWord(r), c.want) << testing::PrintToString(r);
  }
}

// Owns the storage behind the views: |out| looks into |runs|, which looks into |glyphs|. The
// vectors must not grow after construction, and a copied object would still look into the one it
// was copied from.
struct lines {
  std::vector<Glyph> glyphs;
  std::vector<shapedRun> runs;
  std::vector<shapedLine> out;
  explicit lines(std::vector<Glyph> g) : glyphs(std::move(g)) {
    runs.push_back(shapedRun{nullptr, 0, static_cast<int64_t>(glyphs.size()), glyphs});
    out.push_back(shapedLine{0, static_cast<int64_t>(glyphs.size()), runs, 0});
  }
};

TEST(SameLines, Tolerances) {
  const std::vector<Glyph> base = {Glyph{nullptr, 0, 1, 5, 0, 0, 0, 10, false, false},
                                   Glyph{nullptr, 1, 1, 6, 0, 10, 0, 10, false, false}};
  struct Case {
    const char* name;
    void (*edit)(Glyph&);
    bool same;
  };
  const Case cases[] = {
      {"identical", [](Glyph&) {}, true},
      {"x by 0.0005", [](Glyph& g) { g.X += 0.0005f; }, true},
      {"x by 0.002", [](Glyph& g) { g.X += 0.002f; }, false},
      {"advance by 0.0005", [](Glyph& g) { g.Advance += 0.0005f; }, true},
      {"any y", [](Glyph& g) { g.Y += 1e-6f; }, false},
      {"id", [](Glyph& g) { g.ID = 9; }, false},
      {"cluster", [](Glyph& g) { g.Cluster = 0; }, false},
      {"rtl", [](Glyph& g) { g.RTL = true; }, false},
      {"runes are not compared", [](Glyph& g) { g.Runes = 4; }, true},
      {"nor objects", [](Glyph& g) { g.Object = true; }, true},
  };
  lines a(base);
  for (const auto& c : cases) {
    auto edited = base;
    // Only the second glyph is edited, so the comparison has to get past an equal first glyph to
    // notice.
    c.edit(edited[1]);
    lines b(edited);
    EXPECT_EQ(sameLines(a.out, b.out), c.same) << c.name;
  }
  // A line without runs never counts as the same, nor does a different count.
  shapedLine empty{0, 0, {}, 0};
  std::vector<shapedLine> e1{empty}, e2{empty};
  EXPECT_FALSE(sameLines(e1, e2));
  EXPECT_FALSE(sameLines(a.out, {}));
  EXPECT_TRUE(sameLines({}, {}));
}

}  // namespace
}  // namespace vesk::text
