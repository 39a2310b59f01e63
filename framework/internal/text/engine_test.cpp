/*
 * Checks the small text helpers and the stub engine with literal inputs and exact expected
 * results. The parsing tests cover feature strings, family lists, generic names and UTF-16
 * conversion. The rest cover ownership: how long shaped glyphs in a scratch stay put, when native
 * font handles are released, and how a run is cut into pieces that still point into its glyph
 * array.
 */
#include "framework/internal/text/engine.h"

#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/text/stub.h"

namespace vesk::text {
namespace {

// A tag without a value counts as 1 and blanks around an entry are trimmed. A value that is no
// number, or a tag that is not four characters long, drops just that entry, and the others keep
// their order.
TEST(Features, SkipsBadEntries) {
  const auto got = features("liga=0, kern ,ss01=2,smcp=x,toolong=1");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::string(got[0].tag.data(), 4), "liga");
  EXPECT_EQ(got[0].value, 0u);
  EXPECT_EQ(std::string(got[1].tag.data(), 4), "kern");
  EXPECT_EQ(got[1].value, 1u);
  EXPECT_EQ(std::string(got[2].tag.data(), 4), "ss01");
  EXPECT_EQ(got[2].value, 2u);
  struct Case {
    const char* in;
    size_t count;
  };
  // 4294967295 is the largest 32-bit value; one more drops the entry instead of wrapping to 0.
  // Either sign drops it too, and "li\x01g" has the right length but fails for its control
  // character.
  const Case cases[] = {
      {"", 0},          {"liga=-1", 0},   {"liga=+1", 0},        {"liga=4294967295", 1},
      {"liga=4294967296", 0}, {"li\x01g", 0}, {"liga = 3 ", 1}, {",,kern,", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(features(c.in).size(), c.count) << c.in;
}

TEST(FamilyList, TrimsAndDropsEmpty) {
  EXPECT_EQ(familyList(R"("Segoe UI", 'Noto Sans', , serif)"),
            (std::vector<std::string>{"Segoe UI", "Noto Sans", "serif"}));
  EXPECT_TRUE(familyList("").empty());
  // A quoted name that is empty inside the quotes is dropped like a blank entry.
  EXPECT_TRUE(familyList(" , '' ").empty());
}

TEST(Generic, Names) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Matching ignores case. An empty family means system-ui, while a concrete family such as Arial
  // gives an empty string.
  const Case cases[] = {
      {"", "system-ui"},          {"BlinkMacSystemFont", "system-ui"},
      {"-apple-system", "system-ui"}, {"UI-Sans-Serif", "system-ui"},
      {"serif", "serif"},         {"ui-serif", "serif"},
      {"Sans-Serif", "sans-serif"}, {"ui-monospace", "monospace"},
      {"Arial", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(generic(c.in), c.want) << c.in;
}

TEST(Utf16Text, PairsAndReplacements) {
  std::u16string units;
  std::vector<int64_t> index;
  // 0x1F600 needs two units, so its rune index 1 appears twice. The index has one more entry than
  // there are units, and that last entry is the rune count.
  const int32_t runes[] = {0x41, 0x1F600, 0x42};
  utf16Text(runes, units, index);
  EXPECT_EQ(units, (std::u16string{0x41, 0xD83D, 0xDE00, 0x42}));
  EXPECT_EQ(index, (std::vector<int64_t>{0, 1, 1, 2, 3}));

  // A lone surrogate, a value past 0x10FFFF and a negative one each become a single U+FFFD, so the
  // index still steps by one. The vectors are reused, so old content must be replaced, not
  // appended to.
  const int32_t bad[] = {0xD800, 0x110000, -1, 0x10FFFF};
  utf16Text(bad, units, index);
  EXPECT_EQ(units, (std::u16string{0xFFFD, 0xFFFD, 0xFFFD, 0xDBFF, 0xDFFF}));
  EXPECT_EQ(index, (std::vector<int64_t>{0, 1, 2, 3, 3, 4}));
}

TEST(StubEngine, MetricsAndShape) {
  stubEngine e;
  Style s;
  s.Size = 20;
  const int32_t abc[] = {'a', 'b', 'c'};
  // At size 20 each glyph advances 10, so the text is 30 wide, yet a width of 5 still gives one
  // line: the stub does not wrap.
  for (float width : {0.0f, 5.0f}) {
    e.resetScratch();
    auto lines = e.shape(abc, s, {}, width, true, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].start, 0);
    EXPECT_EQ(lines[0].end, 3);
    ASSERT_EQ(lines[0].runs.size(), 1u);
    const auto& g = lines[0].runs[0].glyphs;
    ASSERT_EQ(g.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(g[i].X, 10.0f * i);
      EXPECT_EQ(g[i].Advance, 10);
      EXPECT_EQ(g[i].Cluster, i);
      EXPECT_TRUE(g[i].RTL);
    }
  }
  // The ascent is 0.8 of the size: 14 gives 11.2.
  auto f = e.font(Style{});
  EXPECT_EQ(f->Size, 14);
  EXPECT_FLOAT_EQ(f->Ascent, 11.2f);
  EXPECT_EQ(e.font(Style{}), f);  // One font per size.
  // Halves round away from zero, on both sides of it.
  EXPECT_EQ(e.baseline(2.5f), 3);
  EXPECT_EQ(e.baseline(-2.5f), -3);
  EXPECT_EQ(e.baseline(2.4f), 2);
  EXPECT_EQ(e.glyph(*f, 1, 1, 0, 0, false).w, 0);
  EXPECT_EQ(e.positions(*f, 1, false), std::make_pair(int64_t{1}, true));
  auto st = e.registerFont({}, "");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "vesk: this system has no text engine to add fonts to");
}

// Results of several shape calls of one layout stay valid together.
TEST(StubEngine, EarlierResultsSurviveLaterShapes) {
  stubEngine e;
  std::vector<int32_t> runes(3000, 'x');
  auto first = e.shape(runes, Style{}, {}, 0, false, false);
  const Glyph* kept = first[0].runs[0].glyphs.data();
  // Six shapes take 18000 glyphs with no reset between them, so the storage must grow without
  // moving those handed out first.
  for (int i = 0; i < 5; ++i) e.shape(runes, Style{}, {}, 0, false, false);
  EXPECT_EQ(first[0].runs[0].glyphs.data(), kept);
  EXPECT_EQ(first[0].runs[0].glyphs[2999].Cluster, 2999);
}

TEST(ShapeScratch, ResetKeepsSmallStorageDropsLarge) {
  shapeScratch s;
  s.glyphs.take(100);
  resetScratch(s);
  const size_t small = s.glyphs.capacity();
  EXPECT_GE(small, 100u);
  s.glyphs.take(5000);
  resetScratch(s);
  EXPECT_EQ(s.glyphs.capacity(), 0u);
}

TEST(NativeFonts, ReleasedOnlyThroughReleaseDead) {
  nativeFonts n;
  std::vector<uintptr_t> released;
  auto release = [&](uintptr_t h) { released.push_back(h); };
  auto f1 = std::make_unique<Font>();
  f1->native = 11;
  auto f2 = std::make_unique<Font>();
  f2->native = 22;
  auto a = own(n, std::move(f1));
  auto b = own(n, std::move(f2));
  EXPECT_EQ(n.dead->live, 2);
  releaseDead(n, release);
  EXPECT_TRUE(released.empty());
  // Dropped on another thread: only queued there.
  std::thread([a = std::move(a)]() mutable { a.reset(); }).join();
  // The live count falls when a font is dropped, but its handle waits for releaseDead even on this
  // thread.
  b.reset();
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(n.dead->live, 0);
  releaseDead(n, release);
  EXPECT_EQ(released, (std::vector<uintptr_t>{11, 22}));
  // The queue was emptied by the call before, so no handle is released twice.
  releaseDead(n, release);
  EXPECT_EQ(released.size(), 2u);
}

// A run whose glyphs a stand-in font draws in part (a colour font's plain
// clusters) is cut so that each glyph's font is its run's: a layout keeps only
// the runs' fonts, and a glyph of a font it does not hold is never painted.
TEST(SplitByFont, EachPieceHoldsItsGlyphsFont) {
  auto main = std::make_shared<Font>();
  auto symbol = std::make_shared<Font>();
  auto owner = [&](const Font* f) { return f == symbol.get() ? symbol : nullptr; };
  struct Case {
    const char* name;
    std::vector<int> fonts;  // Per glyph: 0 the run's, 1 the stand-in, 2 none.
    std::vector<int64_t> clusters;
    // Per piece: the font it holds (as above), its range and glyph count.
    std::vector<std::tuple<int, int64_t, int64_t, size_t>> want;
  };
  // A piece ends where the next cluster begins, and the last one at the run's end: clusters 4, 5,
  // 6 in a run of 4 to 8 leave 6 to 8 for the third glyph. With descending clusters the first
  // piece holds the highest range.
  const Case cases[] = {
      {"one font", {0, 0, 0}, {4, 5, 6}, {{0, 4, 8, 3}}},
      {"stand-in inside", {0, 1, 0}, {4, 5, 6}, {{0, 4, 5, 1}, {1, 5, 6, 1}, {0, 6, 8, 1}}},
      {"stand-in cluster of two glyphs", {1, 1, 0}, {4, 4, 6}, {{1, 4, 6, 2}, {0, 6, 8, 1}}},
      {"right to left", {0, 1, 1}, {7, 5, 4}, {{0, 7, 8, 1}, {1, 4, 7, 2}}},
      {"glyph without a font", {0, 2}, {4, 5}, {{0, 4, 5, 1}, {2, 5, 8, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<Glyph> glyphs(c.fonts.size());
    const Font* of[] = {main.get(), symbol.get(), nullptr};
    for (size_t i = 0; i < glyphs.size(); ++i) {
      glyphs[i].Font = const_cast<Font*>(of[c.fonts[i]]);
      glyphs[i].Cluster = c.clusters[i];
    }
    const shapedRun run{main, 4, 8, glyphs};
    std::vector<shapedRun> out;
    splitByFont(run, owner, out);
    ASSERT_EQ(out.size(), c.want.size()) << c.name;
    size_t at = 0;
    for (size_t k = 0; k < out.size(); ++k) {
      const auto& [font, start, end, count] = c.want[k];
      EXPECT_EQ(out[k].font.get(), of[font]) << c.name << " piece " << k;
      EXPECT_EQ(out[k].start, start) << c.name << " piece " << k;
      EXPECT_EQ(out[k].end, end) << c.name << " piece " << k;
      ASSERT_EQ(out[k].glyphs.size(), count) << c.name << " piece " << k;
      // Pieces are views into the run's own glyph array, in order and without gaps, which the
      // running offset verifies.
      EXPECT_EQ(out[k].glyphs.data(), glyphs.data() + at) << c.name << " piece " << k;
      for (const Glyph& g : out[k].glyphs) EXPECT_EQ(g.Font, out[k].font.get()) << c.name;
      at += count;
    }
  }
}

}  // namespace
}  // namespace vesk::text
