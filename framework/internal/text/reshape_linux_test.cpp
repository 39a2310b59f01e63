// Kept paragraphs: an edited paragraph reshaped from the one before it, and a
// paragraph asked again at another width, must give exactly the lines that
// shaping it whole gives, wherever the edit falls against ligatures, kerning,
// contextual forms, marks, bidi runs and emoji sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "framework/internal/text/freetype_linux.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/testing/fonts.h"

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

Style style(std::string family) {
  Style s;
  s.Family = std::move(family);
  s.Size = 16;
  s.Lang = "en";
  return s;
}

std::string faceName(const Font* f) {
  if (!f || !f->native) return "(none)";
  auto* face = reinterpret_cast<FT_Face>(f->native);
  return std::string(face->family_name ? face->family_name : "") + " " +
         (face->style_name ? face->style_name : "") + " " + std::to_string(f->Size);
}

// Lines copied out of the scratch, fonts by name so that two engines compare.
struct laid {
  std::vector<std::tuple<int64_t, int64_t, int64_t>> lines;  // start, end, runs
  std::vector<std::tuple<int64_t, int64_t, std::string>> runs;
  std::vector<std::tuple<uint32_t, int64_t, float, float, float, bool, std::string>> glyphs;
  bool operator==(const laid&) const = default;
};

laid copyOf(std::span<shapedLine> ls) {
  laid out;
  for (const shapedLine& l : ls) {
    out.lines.emplace_back(l.start, l.end, static_cast<int64_t>(l.runs.size()));
    for (const shapedRun& r : l.runs) {
      out.runs.emplace_back(r.start, r.end, faceName(r.font.get()));
      for (const Glyph& g : r.glyphs)
        out.glyphs.emplace_back(g.ID, g.Cluster, g.X, g.Y, g.Advance, g.RTL, faceName(g.Font));
    }
  }
  return out;
}

std::string describe(const laid& l) {
  std::string s;
  for (const auto& [id, cl, x, y, adv, rtl, font] : l.glyphs)
    s += std::to_string(id) + "@" + std::to_string(cl) + " x" + std::to_string(x) + " ";
  return s;
}

// The lines of |after| on an engine that kept |before|, and on one that
// shapes it whole; the first engine's counts after the edit.
struct outcome {
  laid edited, whole;
  ftEngine::keptCounts counts, before;
};

outcome edit(ftEngine& kept, ftEngine& whole, const Style& s, const std::string& before,
             const std::string& after, bool rtl, float width) {
  outcome o;
  const auto b = runesOf(before), a = runesOf(after);
  kept.releaseShaping();  // Only |before| is kept.
  kept.resetScratch();
  kept.shapeText(b, s, {}, width, rtl, false);
  o.before = kept.kept();
  o.edited = copyOf(kept.shapeText(a, s, {}, width, rtl, false));
  o.counts = kept.kept();
  whole.releaseShaping();
  whole.resetScratch();
  o.whole = copyOf(whole.shapeText(a, s, {}, width, rtl, false));
  return o;
}

TEST(KeptShaping, EditsReshapeToWhatWholeShapingGives) {
  auto kept = newEngine(), whole = newEngine();
  ASSERT_TRUE(kept && whole);
  const std::string pre = "quiet harbour lights ", post = " return of the river";
  const std::string hePre = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05E9\u05DC\u05D5\u05DD ";
  const std::string arPre = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ";
  struct Case {
    const char* name;
    std::string family, before, after;
    bool rtl = false;
  } cases[] = {
      // A ligature made and broken by the edit, on both sides of it.
      {"ligature split", "Vesk Box", pre + "afia" + post, pre + "afxia" + post},
      {"ligature joined", "Vesk Box", pre + "afxia" + post, pre + "afia" + post},
      {"ligature after the edit", "Vesk Box", pre + "xi" + post, pre + "fi" + post},
      {"ligature before the edit", "Vesk Box", pre + "fx" + post, pre + "fi" + post},
      // A kerned pair made and broken.
      {"kerning split", "Vesk Box", pre + "AV" + post, pre + "AaV" + post},
      {"kerning joined", "Vesk Box", pre + "AaV" + post, pre + "AV" + post},
      // b turns to its alternate between a and c: the edit changes a glyph
      // that lies before it, and one after it.
      {"context after", "Vesk Context", pre + "abd" + post, pre + "abc" + post},
      {"context before", "Vesk Context", pre + "xbc" + post, pre + "abc" + post},
      {"context lost", "Vesk Context", pre + "abc" + post, pre + "ab" + post},
      // Marks join the cluster before them; a base between splits it.
      {"mark appended", "DejaVu Sans", pre + "cafe" + post, pre + "cafe\u0301" + post},
      {"base before a mark", "DejaVu Sans", pre + "e\u0301\u0323" + post, pre + "ex\u0301\u0323" + post},
      {"mark removed", "DejaVu Sans", pre + "e\u0301x" + post, pre + "ex" + post},
      {"typed at the end", "DejaVu Sans", pre + post, pre + post + "s"},
      {"typed at the start", "DejaVu Sans", pre + post, "T" + pre + post},
      {"deleted at the end", "DejaVu Sans", pre + post + "s", pre + post},
      {"kerned pair typed", "DejaVu Sans", pre + "T" + post, pre + "To" + post},
      // Right to left, and directions mixed by the edit.
      {"hebrew letter", "DejaVu Sans", hePre + "\u05D0\u05D1" + hePre,
       hePre + "\u05D0\u05D2\u05D1" + hePre, true},
      {"arabic joining", "DejaVu Sans", arPre + "\u0628\u0628" + arPre,
       arPre + "\u0628\u0627\u0628" + arPre, true},
      {"arabic joining broken", "DejaVu Sans", arPre + "\u0628\u0645\u0628" + arPre,
       arPre + "\u0628 \u0628" + arPre, true},
      {"arabic in a left-to-right line", "DejaVu Sans", pre + "\u0628\u0645" + post,
       pre + "\u0628\u0645\u0631" + post},
      {"first right-to-left letter", "DejaVu Sans", pre + "12 x" + post, pre + "12 \u05D0" + post},
      {"last right-to-left letter gone", "DejaVu Sans", pre + "12 \u05D0" + post,
       pre + "12 x" + post},
      {"arabic digits", "DejaVu Sans", arPre + "12" + arPre, arPre + "1\u06612" + arPre, true},
      // Emoji sequences built and taken apart.
      {"skin tone", "DejaVu Sans", pre + "\U0001F44D" + post, pre + "\U0001F44D\U0001F3FD" + post},
      {"joined family", "DejaVu Sans", pre + "\U0001F468\u200D" + post,
       pre + "\U0001F468\u200D\U0001F469" + post},
      {"flags repaired", "DejaVu Sans",
       pre + "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA" + post,
       pre + "\U0001F1EC\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA" + post},
      // Scripts of neutral runes follow the letter before them.
      {"script of spaces", "DejaVu Sans", pre + "\u4E2D " + post, pre + "\u4E2D\u6587 " + post},
      {"cjk typed", "DejaVu Sans", pre + post, pre + "\u6f2b\u957f" + post},
      {"tab", "DejaVu Sans", pre + "a\tb" + post, pre + "a\t\tb" + post},
  };
  for (float width : {0.0f, 120.0f}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      const outcome o = edit(*kept, *whole, style(c.family), c.before, c.after, c.rtl, width);
      EXPECT_EQ(o.counts.reshaped, o.before.reshaped + 1);  // The edit was reshaped...
      EXPECT_EQ(o.counts.disagreed, 0);                     // ...and agreed with the whole.
      EXPECT_EQ(o.edited, o.whole) << describe(o.edited) << "\n" << describe(o.whole);
    }
  }
}

TEST(KeptShaping, OnlyTheTouchedStretchIsShapedAgain) {
  auto kept = newEngine(), whole = newEngine();
  ASSERT_TRUE(kept && whole);
  std::string text;
  while (text.size() < 2000) text += "the long night return of river quiet harbour ";
  struct Case {
    const char* name;
    size_t at;
    std::string insert;
  } cases[] = {{"middle", 1000, "x"}, {"end", text.size(), "x"}, {"start", 0, "x"},
               {"word", 1000, "winter "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string after = text;
    after.insert(c.at, c.insert);
    const outcome o = edit(*kept, *whole, style("DejaVu Sans"), text, after, false, 0);
    EXPECT_EQ(o.edited, o.whole);
    EXPECT_LT(o.counts.shaped - o.before.shaped, 64);
  }
}

TEST(KeptShaping, AnotherWidthOnlyBreaksAgain) {
  auto kept = newEngine(), whole = newEngine();
  ASSERT_TRUE(kept && whole);
  const auto runes = runesOf("\u6f2b\u957f\u7684\u591c \u6cb3\u6d41\u5f52\u6765 quiet \u5b89\u9759");
  const Style s = style("DejaVu Sans, WenQuanYi Micro Hei");
  kept->shapeText(runes, s, {}, 0, false, false);
  const auto shaped = kept->kept().shaped;
  for (float width : {30.0f, 64.0f, 100.0f, 0.0f, 64.0f}) {
    SCOPED_TRACE(width);
    kept->resetScratch();
    const laid got = copyOf(kept->shapeText(runes, s, {}, width, false, false));
    whole->releaseShaping();
    whole->resetScratch();
    EXPECT_EQ(got, copyOf(whole->shapeText(runes, s, {}, width, false, false)));
  }
  EXPECT_EQ(kept->kept().shaped, shaped);
  EXPECT_EQ(kept->kept().found, 5);
  // Another direction or style is another paragraph.
  kept->shapeText(runes, s, {}, 0, true, false);
  Style bold = s;
  bold.Weight = 700;
  kept->shapeText(runes, bold, {}, 0, false, false);
  EXPECT_EQ(kept->kept().found, 5);
}

TEST(KeptShaping, ARegisteredFontIsNotHiddenByAKeptParagraph) {
  auto e = newEngine();
  ASSERT_TRUE(e);
  const auto runes = runesOf("quiet harbour lights of the long night");
  const Style s = style("Kept Mono Test");
  auto lines = e->shapeText(runes, s, {}, 0, false, false);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(faceName(lines[0].runs[0].font.get()).rfind("Vesk Mono", 0), 0u);
  ASSERT_TRUE(e->registerFont(testing::FontBytes("VeskMono.ttf"), "Kept Mono Test").has_value());
  e->resetScratch();
  lines = e->shapeText(runes, s, {}, 0, false, false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(faceName(lines[0].runs[0].font.get()).rfind("Vesk Mono", 0), 0u);
}

// Random edits of mixed text, each reshaped from the paragraph the last one
// left, against shaping every text whole.
TEST(KeptShaping, RandomEditsAgreeWithWholeShaping) {
  auto kept = newEngine(), whole = newEngine();
  ASSERT_TRUE(kept && whole);
  const std::vector<std::string> pieces = {
      "a", "b", "f", "i", "fi", " ", " ", "A", "V", "T", "o", "e", "\u0301", "\u0323",
      "\u05D0", "\u05E9", "\u05DC", "\u0645", "\u0631", "\u0628", "\u0627", "\u064E", "1",
      "\u0661", "(", ")", "-", "\t", "\u200F", "\U0001F600", "\U0001F3FD", "\u200D",
      "\U0001F1EB", "\U0001F1F7", "\u4E2D", "\u3002", "\u00E9", "\u0915\u094D"};
  std::mt19937 rng(37);
  auto pick = [&] { return pieces[rng() % pieces.size()]; };
  for (bool rtl : {false, true}) {
    std::vector<std::string> text;
    for (int i = 0; i < 80; ++i) text.push_back(pick());
    const Style s = style("DejaVu Sans");
    for (int step = 0; step < 150; ++step) {
      std::string before;
      for (const auto& p : text) before += p;
      const size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), pick());
          break;
        case 1:
          if (at < text.size()) text.erase(text.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          if (at < text.size()) text[at] = pick();
          break;
      }
      std::string after;
      for (const auto& p : text) after += p;
      SCOPED_TRACE(after);
      const float width = step % 2 ? 150.0f : 0.0f;
      kept->resetScratch();
      // The engine keeps what the last step shaped: each text is made from it.
      const laid got = copyOf(kept->shapeText(runesOf(after), s, {}, width, rtl, false));
      whole->releaseShaping();
      whole->resetScratch();
      const laid want = copyOf(whole->shapeText(runesOf(after), s, {}, width, rtl, false));
      ASSERT_TRUE(got == want) << "from " << before << "\n"
                               << describe(got) << "\n"
                               << describe(want);
    }
  }
  EXPECT_GT(kept->kept().reshaped, 200);
  EXPECT_EQ(kept->kept().disagreed, 0);
}

}  // namespace
}  // namespace vesk::text
