#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/text/paragraph.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/text_testing.h"

namespace vesk::text {
namespace {

// Vesk Para at size 10: letters 5 wide, spaces 2.5, the ellipsis 7.5.
Params para(std::string s, float width, int64_t max_lines = 1) {
  Params p;
  p.Text = std::move(s);
  p.Width = width;
  p.MaxLines = max_lines;
  p.Style.Family = "Vesk Para";
  p.Style.Size = 10;
  p.Style.Lang = "en";
  return p;
}

std::string encode(const std::vector<Span>& spans) {
  spanWriter w;
  for (const Span& s : spans) w.span(s);
  return w.bytes();
}

// The runes a line shows: the text's up to the cut, then the mark's.
std::string shown(const Layout& l, const Line& line) {
  std::string out;
  for (const Glyph& g : line.Glyphs) {
    if (g.Cluster < line.End && g.Cluster < static_cast<int64_t>(l.Runes.size())) {
      const int32_t r = l.Runes[static_cast<size_t>(g.Cluster)];
      out += r < 0x80 ? static_cast<char>(r) : '?';
    } else {
      out += '|';  // A glyph of the mark.
    }
  }
  return out;
}

TEST(Ellipsis, CutsToFitWithTheMark) {
  System sys;
  struct Case {
    const char* name;
    Params p;
    std::string want;
    float width;
    int64_t end;
  } cases[] = {
      {"default mark", para("abcdefgh", 30), "abcd|", 27.5, 4},
      {"a mark of several runes is shaped as a whole",
       [] { auto p = para("abcdefgh", 30); p.Ellipsis = "..."; return p; }(), "abc|||", 30, 3},
      {"a mark wider than the width: an empty line", para("abcdefgh", 5), "", 0, 0},
      {"spaces before the cut go", para("abcd efgh", 30), "abcd|", 27.5, 4},
      {"a no-break space goes too", para("abcd\u00A0efgh", 30), "abcd|", 27.5, 4},
      {"the second of two allowed lines", para("abcd efgh ijkl", 30, 2), "efgh|", 27.5, 9},
      {"a fitting line before another paragraph", para("ab\ncd", 30), "ab|", 17.5, 2},
      {"no width: the whole paragraph and the mark", para("abc\nd", 0), "abc|", 22.5, 3},
      // The text after a break inside the paragraph is not drawn over the line.
      {"a line separator ends the kept text", para("ab\u2028cd", 40), "ab|", 17.5, 2},
      {"so does a lone carriage return", para("ab\rcd efgh", 40), "ab|", 17.5, 2},
      {"and without a width", para("ab\u2028cd", 0), "ab|", 17.5, 2},
      {"middle truncation without its hook is end truncation",
       [] { auto p = para("abcdefgh", 30); p.TruncateMiddle = true; return p; }(), "abcd|", 27.5, 4},
      {"start truncation likewise",
       [] { auto p = para("abcdefgh", 30); p.TruncateStart = true; return p; }(), "abcd|", 27.5, 4},
  };
  for (const auto& c : cases) {
    auto l = sys.Layout(c.p);
    ASSERT_TRUE(l->Truncated) << c.name;
    const Line& last = l->Lines.back();
    EXPECT_EQ(shown(*l, last), c.want) << c.name;
    EXPECT_FLOAT_EQ(last.Width, c.width) << c.name;
    EXPECT_EQ(last.End, c.end) << c.name;
    for (const Glyph& g : last.Glyphs) EXPECT_LE(g.Cluster, last.End) << c.name;
  }
}

// A grapheme cluster is kept or dropped whole, whatever the width.
TEST(Ellipsis, GraphemesStayWhole) {
  System sys;
  struct Case {
    const char* text;
    int64_t from, to;  // The cluster's runes.
  } cases[] = {
      {"abcde\u0301fgh", 4, 6},
      {"ab\U0001F469\u200D\U0001F469\u200D\U0001F467cdef", 2, 7},
  };
  // A span twice the base size makes the mark wider than the estimate took
  // it, so that the exact check drops clusters one by one.
  Span big;
  big.End = 100;
  big.Size = 20;
  for (const auto& c : cases) {
    for (const std::string& spans : {std::string(), encode({big})}) {
      for (float w = 8; w <= 120; w += 0.5f) {
        auto p = para(c.text, w);
        p.Spans = spans;
        auto l = sys.Layout(p);
        if (!l->Truncated) continue;
        const int64_t end = l->Lines.back().End;
        EXPECT_FALSE(end > c.from && end < c.to) << c.text << " @" << w << " cut at " << end;
      }
    }
  }
}

TEST(Ellipsis, MarkAfterAnInlineObjectTakesTheTextStyle) {
  System sys;
  Span text_span;
  text_span.End = 2;
  text_span.Weight = 700;
  Span object;
  object.End = 3;
  object.ObjectWidth = 4;
  object.ObjectHeight = 8;
  object.Size = 40;
  auto p = para("ab\uFFFCcdef", 40);
  p.Style.Size = 20;  // Letters 10, the mark 15.
  p.Spans = encode({text_span, object});
  auto l = sys.Layout(p);
  ASSERT_TRUE(l->Truncated);
  const Line& line = l->Lines.back();
  ASSERT_EQ(line.Glyphs.size(), 4u);
  EXPECT_EQ(line.End, 3);
  const Glyph& mark = line.Glyphs.back();
  EXPECT_FALSE(mark.Object);
  EXPECT_FLOAT_EQ(mark.Size, 20);
  EXPECT_FLOAT_EQ(mark.Advance, 15);
}

TEST(Ellipsis, OpenBoxKeepsRoomForItsClosingPadding) {
  System sys;
  Span box;
  box.End = 8;
  box.PaddingX = 4;
  auto p = para("abcdefgh", 40);
  p.Spans = encode({box});
  auto l = sys.Layout(p);
  ASSERT_TRUE(l->Truncated);
  const Line& line = l->Lines.back();
  EXPECT_EQ(shown(*l, line), "abcd|");
  EXPECT_FLOAT_EQ(line.padding, 8);
  EXPECT_FLOAT_EQ(line.Width, 35.5);
  EXPECT_FLOAT_EQ(line.Glyphs.back().X + line.Glyphs.back().Advance, 31.5);
}

TEST(Ellipsis, RightToLeftMarkStandsOnTheLeft) {
  System sys;
  auto l = sys.Layout(para("\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9", 30));
  ASSERT_TRUE(l->Truncated);
  const Line& line = l->Lines.back();
  ASSERT_GE(line.Glyphs.size(), 2u);
  // The mark's glyph carries the cut point and sits at the visual end.
  EXPECT_EQ(line.Glyphs.front().Cluster, line.End);
  EXPECT_LE(line.Width, 30.001f);
}

TEST(Ellipsis, HostileInputStaysBounded) {
  System sys;
  struct Case {
    const char* name;
    Params p;
  } cases[] = {
      {"a mark of thousands of runes",
       [] { auto p = para("abcdef", 30); p.Ellipsis = std::string(5000, '.'); return p; }()},
      {"the same without a width",
       [] { auto p = para("abc\ndef", 0); p.Ellipsis = std::string(5000, '.'); return p; }()},
      {"only no-break spaces", para(std::string(40, ' ') + "\u00A0\u00A0\u00A0\u00A0", 5)},
      {"a NaN width", para("abc\ndef", std::numeric_limits<float>::quiet_NaN())},
  };
  for (const auto& c : cases) {
    auto l = sys.Layout(c.p);
    ASSERT_GE(l->Lines.size(), 1u) << c.name;
    EXPECT_LE(l->Lines.back().End, static_cast<int64_t>(l->Runes.size())) << c.name;
  }
}

// The stub's metrics at the size of each rune's span, a zero-width space
// taking no room; counts the shapings asked of it.
class sizedEngine : public stubEngine {
 public:
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span> spans, float width, bool rtl,
                              bool no_break_words) override {
    ++shapes;
    auto lines = stubEngine::shape(runes, style, spans, width, rtl, no_break_words);
    float x = 0;
    for (Glyph& g : lines[0].runs[0].glyphs) {
      const size_t k = spanIndex(spans, g.Cluster);
      const float size = k < spans.size() ? spans[k].style(style).FontSize() : style.FontSize();
      g.X = x;
      g.Advance = runes[static_cast<size_t>(g.Cluster)] == 0x200B ? 0 : size * 0.5f;
      x += g.Advance;
    }
    return lines;
  }
  int shapes = 0;
};

// A mark that comes out wider in the candidate than its estimate makes the
// exact check drop clusters; a long run of clusters without width goes in
// one step, and the cut lands where dropping them one by one would put it.
TEST(Ellipsis, ClustersWithoutWidthGoTogether) {
  auto spans = [](std::vector<std::pair<int64_t, float>> ends_and_sizes) {
    std::vector<Span> out;
    for (const auto& [end, size] : ends_and_sizes) {
      Span s;
      s.End = end;
      s.Size = size;
      out.push_back(s);
    }
    return encode(out);
  };
  constexpr int64_t kZero = 3000;
  struct Case {
    const char* name;
    std::string spans;
    float width;
    int64_t end;
  } cases[] = {
      // Base size 10; in the size 20 span "a" is 10 wide and the mark too,
      // though measured alone it is 5: "aa", the spaces and the mark miss.
      {"all in the mark's span: an a goes as well", spans({{10000, 20}}), 27, 1},
      // The spaces lie in a span whose mark is 20 wide; the a's before them
      // take the base mark, 5 wide, and keep their place.
      {"the mark's span ends before the a's", spans({{2, 0}, {2 + kZero, 40}, {10000, 0}}), 18, 2},
  };
  for (const auto& c : cases) {
    sizedEngine* eng = nullptr;
    System sys([&eng] {
      auto e = std::make_unique<sizedEngine>();
      eng = e.get();
      return e;
    });
    Params p;
    p.Text = "aa";
    for (int64_t i = 0; i < kZero; ++i) p.Text += "\u200B";
    p.Text += "bbbb";
    p.Style.Size = 10;
    p.Width = c.width;
    p.MaxLines = 1;
    p.Spans = c.spans;
    auto l = sys.Layout(p);
    ASSERT_TRUE(l->Truncated) << c.name;
    EXPECT_EQ(l->Lines.back().End, c.end) << c.name;
    EXPECT_LE(l->Lines.back().Width, c.width) << c.name;
    EXPECT_LT(eng->shapes, 10) << c.name;
  }
}

// The stub engine, whose runes are half the size wide, states the widths
// without fonts: size 20 gives 10 per rune, the mark included.
TEST(Ellipsis, StubEngineArithmetic) {
  auto sys = std::make_unique<System>([] { return std::make_unique<wrapEngine>(); });
  Params p;
  p.Text = "abcdefgh";
  p.Style.Size = 20;
  p.Width = 45;
  p.MaxLines = 1;
  auto l = sys->Layout(p);
  ASSERT_TRUE(l->Truncated);
  EXPECT_EQ(l->Lines[0].End, 3);
  EXPECT_EQ(l->Lines[0].Width, 40);
  EXPECT_EQ(l->Lines[0].Glyphs.size(), 4u);
  EXPECT_EQ(l->Lines[0].Glyphs.back().Cluster, 3);
}

}  // namespace
}  // namespace vesk::text
