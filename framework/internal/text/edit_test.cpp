#include "framework/internal/text/edit.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "framework/base/numbers.h"

namespace vesk::text {
namespace {

constexpr const char* kGraphemeTests = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

// Lines of Unicode's own grapheme tests where the joiner correction of Reset
// answers differently on purpose. None: with the segmenter and the test data
// both at Unicode 15, a sequence split after U+200D never forms one cluster on
// its own, so the correction keeps every split the data asks for.
const std::vector<int> kJoinerLines = {};

struct graphemeCase {
  int line = 0;
  std::vector<int32_t> runes;
  std::vector<int64_t> starts;
};

std::vector<graphemeCase> readGraphemeTests() {
  std::vector<graphemeCase> out;
  std::ifstream in(kGraphemeTests);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    text = text.substr(0, text.find('#'));
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    graphemeCase c;
    c.line = line;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
      if (w == "\xc3\xb7") {  // ÷: a boundary here.
        c.starts.push_back(static_cast<int64_t>(c.runes.size()));
      } else if (w != "\xc3\x97") {  // ×: none.
        auto cp = ParseInt<int32_t>(w, 16);
        if (!cp) return {};
        c.runes.push_back(*cp);
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

TEST(Boundaries, GraphemeConformance) {
  const auto cases = readGraphemeTests();
  ASSERT_GT(cases.size(), 500u) << "Unicode's test data missing: " << kGraphemeTests;
  Boundaries b;
  std::vector<int> differ;
  for (const auto& c : cases) {
    b.Reset(c.runes);
    if (b.graphemes != c.starts) differ.push_back(c.line);
  }
  EXPECT_EQ(differ, kJoinerLines);
}

// Text of printable ASCII and CJK ideographs alone is split without the
// iterator; one rune from elsewhere sends the same text through it, and the
// two must agree on every neighbouring pair.
TEST(Boundaries, PlainTextSplitsAsTheIteratorDoes) {
  const int32_t sample[] = {0x20, '!', 'A', 'z', '~', 0x4E00, 0x6F2B, 0x9FFF};
  std::vector<int32_t> text;
  for (int32_t a : sample)
    for (int32_t b : sample) text.insert(text.end(), {a, b});
  segmenter seg;
  std::vector<int64_t> plain, iterated;
  seg.graphemeStarts(text, plain);
  std::vector<int32_t> marked = text;
  marked.push_back(0xE9);
  seg.graphemeStarts(marked, iterated);
  ASSERT_FALSE(iterated.empty());
  iterated.pop_back();
  EXPECT_EQ(plain, iterated);
  EXPECT_EQ(plain.size(), text.size());
}

TEST(Boundaries, Reset) {
  Boundaries b;
  b.Reset({});
  EXPECT_EQ(b.graphemes, (std::vector<int64_t>{0}));
  const std::vector<int32_t> accent = {'e', 0x0301};
  b.Reset(accent);
  EXPECT_EQ(b.graphemes, (std::vector<int64_t>{0, 2}));
  // A family emoji joined by U+200D stays one cluster; reuse keeps working.
  const std::vector<int32_t> family = {'a', 0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 'b'};
  b.Reset(family);
  EXPECT_EQ(b.graphemes, (std::vector<int64_t>{0, 1, 6, 7}));
  // A joiner after a plain letter joins nothing.
  const std::vector<int32_t> letters = {'a', 0x200D, 'b'};
  b.Reset(letters);
  EXPECT_EQ(b.graphemes, (std::vector<int64_t>{0, 2, 3}));
  // Runes the UTF-16 form cannot carry still count one each.
  const std::vector<int32_t> bad = {0xD800, 0x110000, 'x'};
  b.Reset(bad);
  EXPECT_EQ(b.graphemes, (std::vector<int64_t>{0, 1, 2, 3}));
}

TEST(Boundaries, Words) {
  const std::u32string foo = U"foo, bar";
  const std::vector<int32_t> runes(foo.begin(), foo.end());
  Boundaries b;
  b.Reset(runes);
  struct Case {
    int64_t at;
    int64_t next;
    int64_t prev;
    std::pair<int64_t, int64_t> word;
  };
  const Case cases[] = {
      {0, 3, 0, {0, 3}},   {2, 3, 0, {0, 3}},   {3, 8, 0, {3, 5}},   {4, 8, 0, {3, 5}},
      {5, 8, 0, {5, 8}},   {6, 8, 5, {5, 8}},   {8, 8, 5, {5, 8}},   {12, 12, 5, {5, 8}},
      {-2, 3, -2, {0, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.NextWord(c.at), c.next) << c.at;
    EXPECT_EQ(b.PrevWord(c.at), c.prev) << c.at;
    EXPECT_EQ(b.WordAt(c.at), c.word) << c.at;
  }
  const std::vector<int32_t> feed = {'a', 'b', '\n', ' ', '\n', 'c'};
  b.Reset(feed);
  EXPECT_EQ(b.WordAt(2), std::make_pair(int64_t{2}, int64_t{2}));  // After a word: empty.
  EXPECT_EQ(b.WordAt(4), std::make_pair(int64_t{3}, int64_t{4}));  // Never takes the feed.
  EXPECT_EQ(b.WordAt(1), std::make_pair(int64_t{0}, int64_t{2}));
  EXPECT_EQ(b.NextWord(0), 2);
  b.Reset({});
  EXPECT_EQ(b.WordAt(0), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(b.NextWord(0), 0);
  EXPECT_EQ(b.PrevWord(0), 0);
}

// Word steps and word selection never stop between a letter and the marks on
// it: a decomposed accent, a Devanagari vowel sign or virama.
TEST(Boundaries, WordsKeepTheirMarks) {
  struct Case {
    std::u32string text;
    int64_t at;
    int64_t next;
    int64_t prev;
    std::pair<int64_t, int64_t> word;
  };
  const Case cases[] = {
      {U"cafe\u0301 bar", 0, 5, 0, {0, 5}},
      {U"cafe\u0301 bar", 4, 9, 0, {0, 5}},  // On the accent: the word it is set on.
      {U"cafe\u0301 bar", 5, 9, 0, {5, 6}},
      {U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", 0, 6, 0, {0, 6}},
      {U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", 6, 13, 0, {6, 7}},
      {U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", 13, 13, 7, {7, 13}},
  };
  Boundaries b;
  for (const auto& c : cases) {
    const std::vector<int32_t> runes(c.text.begin(), c.text.end());
    b.Reset(runes);
    EXPECT_EQ(b.NextWord(c.at), c.next) << c.at;
    EXPECT_EQ(b.PrevWord(c.at), c.prev) << c.at;
    EXPECT_EQ(b.WordAt(c.at), c.word) << c.at;
  }
}

TEST(IsCombiningMark, Classes) {
  struct Case {
    int32_t r;
    bool want;
  };
  const Case cases[] = {
      {0x0301, true},  {0x0E33, true},   {0x0EB3, true},  {0x0903, true},  // Mc.
      {0xFE0F, false}, {0xE0100, false}, {0x180B, false}, {0x20DD, false}, // Me.
      {'a', false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCombiningMark(c.r), c.want) << std::hex << c.r;
}

TEST(LineBreaks, OpportunitiesAndReuse) {
  segmenter seg;
  std::vector<bool> dst(50, true);
  const std::u32string s = U"ab cd";
  const std::vector<int32_t> runes(s.begin(), s.end());
  lineBreaks(seg, dst, runes);
  EXPECT_EQ(dst, (std::vector<bool>{false, false, false, true, false, true}));
  const std::vector<int32_t> han = {0x4E00, 0x4E8C};
  lineBreaks(seg, dst, han);
  EXPECT_EQ(dst, (std::vector<bool>{false, true, true}));
  lineBreaks(seg, dst, {});
  EXPECT_EQ(dst, (std::vector<bool>{false}));
}

TEST(KeepWords, Languages) {
  struct Case {
    const char* tag;
    bool want;
  };
  const Case cases[] = {{"ko", true}, {"ko-KR", true}, {"KO_kr", true}, {"kor", false},
                        {"", false},  {"ja", false}};
  for (const auto& c : cases) EXPECT_EQ(keepsWords(c.tag), c.want) << c.tag;
  std::vector<Span> spans(2);
  spans[0].End = 2;
  spans[1].End = 4;
  EXPECT_FALSE(keepsAnyWords("en", spans));
  spans[1].Lang = "ko";
  EXPECT_TRUE(keepsAnyWords("en", spans));
}

TEST(KeepWords, ClearsOnlyInsideKoreanWords) {
  // 한국 어a b: Hangul, Hangul, space, Hangul, Latin, space, Latin.
  const std::vector<int32_t> runes = {0xD55C, 0xAD6D, ' ', 0xC5B4, 'a', ' ', 'b'};
  segmenter seg;
  std::vector<bool> breaks;
  lineBreaks(seg, breaks, runes);
  ASSERT_TRUE(breaks[1]);  // Between Hangul syllables.
  ASSERT_TRUE(breaks[3]);  // After a space.
  auto base = breaks;
  EXPECT_FALSE(keepWordsWhole(breaks, runes, "en", {}));
  EXPECT_EQ(breaks, base);
  EXPECT_TRUE(keepWordsWhole(breaks, runes, "ko-KR", {}));
  EXPECT_FALSE(breaks[1]);
  EXPECT_TRUE(breaks[3]);
  EXPECT_FALSE(breaks[4]);  // Hangul then Latin.
  for (size_t i = 0; i < breaks.size(); ++i)
    EXPECT_TRUE(!breaks[i] || base[i]) << i;  // Nothing set that was clear.

  // The language in force comes from the spans, each side of the break.
  std::vector<Span> spans(2);
  spans[0].End = 1;
  spans[0].Lang = "ko";
  spans[1].End = 7;
  spans[1].Lang = "en";
  breaks = base;
  EXPECT_FALSE(keepWordsWhole(breaks, runes, "ko", spans));
  spans[1].Lang = "";
  breaks = base;
  EXPECT_TRUE(keepWordsWhole(breaks, runes, "ko", spans));
  // Thai letters do not count as inside a spaced word.
  const std::vector<int32_t> thai = {0x0E01, 0x0E02};
  std::vector<bool> tb = {false, true, true};
  EXPECT_FALSE(keepWordsWhole(tb, thai, "ko", {}));
}

}  // namespace
}  // namespace vesk::text
