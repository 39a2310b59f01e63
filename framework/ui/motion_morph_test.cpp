#include "framework/ui/motion_morph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/text/system.h"
#include "framework/ui/painter.h"

namespace vesk::ui {
namespace {

style::Color Rgb(uint8_t r, uint8_t g, uint8_t b) {
  style::Color c;
  c.R = r, c.G = g, c.B = b, c.A = 255;
  c.set = true;
  return c;
}
const style::Color kInk = Rgb(10, 10, 10), kRed = Rgb(255, 0, 0);

morphColorFn Ink(style::Color c = kInk) {
  return [c](int64_t) { return c; };
}

// "Vesk Mono" at 10: every ASCII letter 5 wide, the space 2.5.
std::shared_ptr<const text::Layout> Mono(const std::string& t, float width = 0) {
  text::Params p;
  p.Text = t;
  p.Style.Family = "Vesk Mono";
  p.Style.Size = 10;
  p.Width = width;
  return text::System::Shared().Layout(p);
}

// A layout made by hand, one line: what the text engine gives for combining
// marks, ligature parts and inline objects, without depending on a font.
struct HandLayout {
  std::shared_ptr<text::Layout> l = std::make_shared<text::Layout>();
  HandLayout(std::vector<int32_t> runes, std::vector<text::Glyph> glyphs) {
    l->Runes.Fresh() = std::move(runes);
    auto block = std::make_shared<std::vector<text::Glyph>>(std::move(glyphs));
    l->blocks.push_back(block);
    text::Line ln;
    ln.Glyphs = {block->data(), block->size()};
    ln.End = static_cast<int64_t>(l->Runes.size());
    l->Lines.Fresh() = {ln};
  }
};
text::Glyph G(int64_t cluster, int64_t runes, float x, bool object = false, float size = 10) {
  text::Glyph g;
  g.Cluster = cluster;
  g.Runes = runes;
  g.X = x;
  g.Size = size;
  g.ID = 1;
  g.Object = object;
  return g;
}

// Characters ride on the first glyph of a cluster only; inline objects and
// glyphs without characters are never clusters.
TEST(MorphCapture, RunesOnTheFirstGlyphOfEachCluster) {
  // "é" as e plus a combining mark shaped as two glyphs, an inline object, a
  // glyph claiming characters past the end, then "fi" as one ligature glyph.
  HandLayout h({'e', 0x301, 0xFFFC, 'f', 'i'},
               {G(0, 2, 0), G(0, 2, 4), G(2, 1, 6, true), G(3, 2, 16), G(3, 2, 18), G(9, 1, 20)});
  morphGlyphs got;
  glyphsOf(h.l.get(), Ink(), got, 1, 2);
  glyphsOf(nullptr, Ink(), got, 0, 0);
  ASSERT_EQ(got.glyphs.size(), 5u) << "the inline object is skipped";
  const std::vector<int32_t> e_acute = {'e', 0x301}, fi = {'f', 'i'};
  EXPECT_EQ(std::vector<int32_t>(got.runesOf(got.glyphs[0]).begin(), got.runesOf(got.glyphs[0]).end()), e_acute);
  EXPECT_FALSE(got.glyphs[1].hasRunes) << "the mark's own glyph carries nothing";
  EXPECT_EQ(std::vector<int32_t>(got.runesOf(got.glyphs[2]).begin(), got.runesOf(got.glyphs[2]).end()), fi);
  EXPECT_FALSE(got.glyphs[3].hasRunes);
  EXPECT_FALSE(got.glyphs[4].hasRunes) << "a cluster past the characters";
  EXPECT_FLOAT_EQ(got.glyphs[2].x, 17);
  EXPECT_FLOAT_EQ(got.glyphs[2].y, 2);

  std::vector<morphCluster> cs;
  std::vector<int32_t> at;
  clustersOf(*h.l, cs, at);
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(at, (std::vector<int32_t>{0, -1, -1, 1, -1}));
  EXPECT_EQ(cs[1].at, 3);
  EXPECT_EQ(cs[1].n, 2);
  EXPECT_FLOAT_EQ(cs[1].x, 16);
}

// A morph from |from| to |to| in Vesk Mono.
struct Morph {
  morphPairs m;
  Morph(const std::string& from, const std::string& to, float width = 0) {
    glyphsOf(Mono(from, width).get(), Ink(), m.from, 0, 0);
    m.pair(Mono(to, width));
  }
  std::vector<int32_t> Pairs() const { return m.pairs; }
};

TEST(MorphPairing, Tables) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<int32_t> pairs;
  };
  const Case kCases[] = {
      {"abc", "xbcd", {-1, 1, 2, -1}},
      {"aaa", "aa", {0, 1}},
      {"abc", "abc", {0, 1, 2}},
      // The subsequence keeps order; the letter left over then takes the
      // nearest free equal glyph.
      {"abcab", "ab", {0, 1}},
      {"ba", "ab", {1, 0}},
      {"", "ab", {-1, -1}},
      {"ab", "", {}},
  };
  for (const auto& c : kCases) {
    Morph x(c.from, c.to);
    EXPECT_EQ(x.Pairs(), c.pairs) << c.from << " -> " << c.to;
  }
}

// Kept text that gains a word which wraps: every old cluster pairs in order
// and the glyphs of the old line slide; only the added word fades in.
TEST(MorphPairing, KeptTextWithAWrappedWord) {
  Morph x("hello world", "hello world again", 60);
  ASSERT_EQ(x.m.cur->Lines.size(), 2u);
  const std::vector<int32_t>& p = x.m.pairs;
  ASSERT_GE(p.size(), 16u);
  for (int j = 0; j < 11; j++) EXPECT_EQ(p[j], j);
  for (size_t j = 11; j < p.size(); j++) EXPECT_EQ(p[j], -1) << j;
  int old_left = 0;
  x.m.each(Ink(), [&](const morphDraw& d) { old_left += d.glyph->Cluster == 0 && d.glyph->Runes == 0; }, 0, 0,
           0.5f);
  EXPECT_EQ(old_left, 0) << "no old glyph fades out";
}

TEST(MorphPairing, ProductLimits) {
  struct Case {
    const char* name;
    size_t n_old, n_new;
    bool table, pairs;
  };
  const Case kCases[] = {
      {"200 x 300: the subsequence pass", 200, 300, true, true},
      {"300 x 300: only the nearest pass", 300, 300, false, true},
      {"1,100 x 1,000: nothing pairs", 1100, 1000, false, false},
  };
  for (const auto& c : kCases) {
    std::string from, to;
    for (size_t i = 0; i < c.n_old; i++) from += static_cast<char>('a' + i % 7);
    for (size_t i = 0; i < c.n_new; i++) to += static_cast<char>('a' + (i + 3) % 7);
    Morph x(from, to);
    EXPECT_EQ(!x.m.lcs.empty(), c.table) << c.name;
    EXPECT_LE(x.m.lcs.size(), 65536 + c.n_old + c.n_new + 1) << c.name;
    size_t paired = 0;
    for (int32_t k : x.m.pairs) paired += k >= 0;
    if (c.pairs) {
      // Every letter pairs as often as it occurs in the rarer text.
      size_t want = 0;
      for (char l = 'a'; l < 'a' + 7; l++) want += std::min(std::count(from.begin(), from.end(), l),
                                                            std::count(to.begin(), to.end(), l));
      EXPECT_EQ(paired, want) << c.name;
    } else {
      EXPECT_EQ(paired, 0u) << c.name;
    }
  }
}

// Two long texts whose product wraps in 32 bits to exactly the table limit
// must pair nothing, not allocate a table of the true size.
TEST(MorphPairing, LongTextsDoNotWrapTheProduct) {
  morphPairs m;
  m.from.runes.push_back('a');
  morphGlyph g;
  g.hasRunes = true;
  g.runesAt = 0;
  g.runesN = 1;
  g.fontSize = g.size = 10;
  m.from.glyphs.assign(65537, g);
  m.pair(Mono(std::string(65536, 'a')));
  ASSERT_EQ(m.curC.size(), 65536u);
  EXPECT_TRUE(m.lcs.empty());
  for (int32_t k : m.pairs) ASSERT_EQ(k, -1);
}

// A cluster of several characters (a ligature) pairs only with an old
// cluster of the same characters; a mark shaped apart never pairs.
TEST(MorphPairing, MultiCharacterClusters) {
  HandLayout old_text({'f', 'i', 'e', 0x301}, {G(0, 2, 0), G(2, 2, 10), G(2, 2, 14)});
  HandLayout new_text({'e', 0x301, 'f', 'i', 'f'}, {G(0, 2, 0), G(0, 2, 4), G(2, 2, 10), G(4, 1, 20)});
  morphPairs m;
  glyphsOf(old_text.l.get(), Ink(), m.from, 0, 0);
  m.pair(new_text.l);
  EXPECT_EQ(m.pairs, (std::vector<int32_t>{1, 0, -1}));
  EXPECT_EQ(m.taken, (std::vector<uint8_t>{1, 1, 0})) << "the mark's glyph stays alone";
}

// The nearest pass picks the equal glyph closest in relative position.
TEST(MorphPairing, NearestPassByRelativePosition) {
  // 300 x 300 as above, letters that appear once in each half: the second-half
  // "b" goes to the second-half old "b".
  std::string from(300, 'x'), to(300, 'y');
  from[10] = 'b', from[250] = 'b';
  to[240] = 'b';
  Morph x(from, to);
  EXPECT_TRUE(x.m.lcs.empty());
  EXPECT_EQ(x.m.pairs[240], 250);
}

struct Drawn {
  std::vector<morphDraw> all;
  std::vector<const text::Glyph*> records;
};
Drawn Emit(const morphPairs& m, float t, style::Color c = kInk) {
  Drawn d;
  m.each(Ink(c), [&](const morphDraw& x) { d.all.push_back(x); }, 0, 0, t);
  return d;
}

TEST(MorphEach, FadesAndSlides) {
  Morph x("abc", "xbcd");
  // Half-way: a fades out in place, b and c slide from 5 and 10 to 5 and 10
  // (the same place here), x and d fade in.
  Drawn h = Emit(x.m, 0.5f);
  ASSERT_EQ(h.all.size(), 5u);
  EXPECT_FLOAT_EQ(h.all[0].opacity, 0.5f) << "old a first";
  EXPECT_FLOAT_EQ(h.all[0].x, 0);
  EXPECT_FLOAT_EQ(h.all[1].opacity, 0.5f) << "new x fading in";
  EXPECT_FLOAT_EQ(h.all[2].opacity, 1) << "paired b";
  EXPECT_TRUE(h.all[2].hasRunes);
  // At the end nothing old is left and every glyph is at its target.
  Drawn end = Emit(x.m, 1, kRed);
  ASSERT_EQ(end.all.size(), 4u);
  for (const auto& d : end.all) {
    EXPECT_FLOAT_EQ(d.x, d.tx);
    EXPECT_FLOAT_EQ(d.y, d.ty);
    EXPECT_FLOAT_EQ(d.scale, 1);
    EXPECT_FLOAT_EQ(d.opacity, 1);
    EXPECT_EQ(d.color, kRed);
  }
}

TEST(MorphEach, EmptyTextsFadeEverything) {
  Morph in("", "ab");
  for (const auto& d : Emit(in.m, 0.25f).all) EXPECT_FLOAT_EQ(d.opacity, 0.25f);
  EXPECT_EQ(Emit(in.m, 0.25f).all.size(), 2u);
  Morph out("ab", "");
  const Drawn d = Emit(out.m, 0.25f);
  ASSERT_EQ(d.all.size(), 2u);
  for (const auto& g : d.all) EXPECT_FLOAT_EQ(g.opacity, 0.75f);
  EXPECT_TRUE(Emit(out.m, 1).all.empty());
}

// A glyph taken from a morph in flight at half its size, paired with a cluster
// of the same font size, grows back to full size; the colour and its
// luminance class switch half-way.
TEST(MorphEach, SnappedScaleColourAndShade) {
  morphPairs m;
  glyphsOf(Mono("a").get(), Ink(Rgb(255, 255, 255)), m.from, 0, 0);
  m.from.glyphs[0].size = 5;
  m.from.glyphs[0].alpha = 0.5f;
  m.snapped = true;
  m.pair(Mono("a"));
  struct Case {
    float t, scale, opacity;
    uint8_t shade;
  };
  const Case kCases[] = {{0, 0.5f, 0.5f, 3}, {0.49f, 0.745f, 0.745f, 3}, {0.5f, 0.75f, 0.75f, 0}, {1, 1, 1, 0}};
  for (const auto& c : kCases) {
    const Drawn d = Emit(m, c.t, Rgb(0, 0, 0));
    ASSERT_EQ(d.all.size(), 1u) << c.t;
    EXPECT_NEAR(d.all[0].scale, c.scale, 1e-5) << c.t;
    EXPECT_NEAR(d.all[0].opacity, c.opacity, 1e-5) << c.t;
    EXPECT_EQ(d.all[0].shade, c.shade) << c.t;
  }
  EXPECT_EQ(mixGlyph(false, 0.5f, Rgb(255, 255, 255), Rgb(0, 0, 0)), Rgb(128, 128, 128));
  EXPECT_EQ(mixGlyph(false, 0.5f, style::Color{}, Rgb(255, 0, 0)).A, 128) << "an unset colour is transparent";
}

TEST(MorphShown, SnapshotsSortByRowsThenX) {
  morphPairs m;
  // Two glyphs on a row (y 10 and 13 of size 10) drawn right to left, and one
  // on the row above.
  HandLayout h({'a', 'b', 'c'}, {G(0, 1, 20), G(1, 1, 0), G(2, 1, 40)});
  auto block = const_cast<text::Glyph*>(h.l->Lines[0].Glyphs.data());
  block[0].Y = 10, block[1].Y = 13, block[2].Y = -20;
  m.pair(h.l);
  morphGlyphs snap;
  m.shown(Ink(), snap, 0, 0, 1);
  ASSERT_EQ(snap.glyphs.size(), 3u);
  EXPECT_FLOAT_EQ(snap.glyphs[0].y, -20);
  EXPECT_FLOAT_EQ(snap.glyphs[1].x, 0) << "nearly the same height: by x";
  EXPECT_FLOAT_EQ(snap.glyphs[2].x, 20);
  // Invisible glyphs are not kept; the lists keep their storage.
  const size_t cap = snap.glyphs.capacity();
  m.shown(Ink(), snap, 0, 0, 0);
  EXPECT_TRUE(snap.glyphs.empty());
  EXPECT_EQ(snap.glyphs.capacity(), cap);
}

}  // namespace
}  // namespace vesk::ui
