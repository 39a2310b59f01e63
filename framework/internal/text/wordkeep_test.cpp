/*
 * Builds cluster lists from short strings and runs them through the word keeping steps in the
 * order they depend on each other: cluster starts first, then the breaks computed from those
 * starts, then either the greedy re-breaking or the check of existing line ends. Separate tests
 * cut spans to a part and shift shaped lines back by that part's start. Cluster starts and line
 * lengths count UTF-16 units while line ranges count runes, and the two-unit cluster is what tells
 * the two apart.
 */
#include "framework/internal/text/wordkeep.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

// Clusters of a text written as letters: "a".."z" a one-unit letter that
// allows no break after it, " " a space that does, "\n" a newline, "S" a
// two-unit rune (a surrogate pair). Each is |w| wide, spaces included.
struct Text {
  std::vector<clusterInfo> clusters;
  std::vector<int64_t> index;  // UTF-16 position to rune, plus the end
  size_t runes = 0;
};

Text Make(const std::string& s, float w = 10) {
  Text t;
  int64_t rune = 0;
  for (char c : s) {
    clusterInfo ci;
    ci.width = w;
    ci.length = c == 'S' ? 2 : 1;
    ci.whitespace = c == ' ';
    ci.canWrapAfter = c == ' ' || c == '\n';
    ci.newline = c == '\n';
    t.clusters.push_back(ci);
    // One entry per UTF-16 unit, so both halves of a pair map to the same rune: "aSb" gives {0, 1,
    // 1, 2} here and the end entry 3 after the loop.
    for (int k = 0; k < ci.length; ++k) t.index.push_back(rune);
    ++rune;
  }
  t.index.push_back(rune);
  t.runes = static_cast<size_t>(rune);
  return t;
}

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

TEST(WordKeep, GreedyLinesOverClusters) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    bool no_break_words;
    Ranges want;
  };
  // Each cluster is 10 wide. "abc def" at 45 fits "abc" and its space (40), the "d" would reach
  // 50, so the first line ends at rune 4. "aSb" at 25 ends before "b" at rune 2, which is UTF-16
  // position 3.
  const Case kCases[] = {
      {"fits on one line", "ab cd", 100, false, {{0, 5}}},
      {"breaks after the space", "abc def", 45, false, {{0, 4}, {4, 7}}},
      // White space never overflows: the spaces stay on the line they follow.
      {"trailing spaces stay", "abc   def", 35, false, {{0, 6}, {6, 9}}},
      {"a long word is cut", "abcdef", 25, false, {{0, 2}, {2, 4}, {4, 6}}},
      {"a long word kept whole", "abcdef gh", 25, true, {{0, 7}, {7, 9}}},
      {"a newline ends its line", "ab\ncd", 100, false, {{0, 3}, {3, 5}}},
      {"no break inside a pair", "aSb", 25, false, {{0, 2}, {2, 3}}},
      {"empty text", "", 10, false, {}},
  };
  for (const auto& c : kCases) {
    Text t = Make(c.text);
    const auto starts = clusterStarts(t.clusters, static_cast<int64_t>(t.index.size()) - 1);
    const auto breaks = clusterBreaks(t.clusters, starts, t.index, t.runes);
    EXPECT_EQ(breakClusters(t.clusters, starts, t.index, breaks, c.width, c.no_break_words), c.want) << c.name;
  }
}

TEST(WordKeep, LineEndsStandOnlyAtBreaks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> lines;  // UTF-16 lengths
    bool want;
  };
  // The end of each line but the last must lie strictly inside the text. In "abc " the lengths {4,
  // 0} put the first end at 4, the text length itself, and {0, 3} puts it at 0, so both fail.
  const Case kCases[] = {
      {"one line", "abc def", {7}, true},
      {"at a space", "abc def", {4, 3}, true},
      {"inside a word", "abc def", {2, 5}, false},
      {"inside a pair", "aSb", {2, 2}, false},
      {"at the text end", "abc ", {4, 0}, false},
      {"at the start", "abc", {0, 3}, false},
  };
  for (const auto& c : kCases) {
    Text t = Make(c.text);
    const auto starts = clusterStarts(t.clusters, static_cast<int64_t>(t.index.size()) - 1);
    const auto breaks = clusterBreaks(t.clusters, starts, t.index, t.runes);
    EXPECT_EQ(lineEndsStand(c.lines, t.index, breaks), c.want) << c.name;
  }
}

TEST(WordKeep, ClusterStartsStopAtTheTextEnd) {
  std::vector<clusterInfo> clusters(3);
  clusters[0].length = 2;
  clusters[1].length = 5;  // claims more than is left
  clusters[2].length = 1;
  // The second cluster would end at 2 + 5 = 7 and is held at 4; the third then starts at 4 and
  // cannot move past it.
  EXPECT_EQ(clusterStarts(clusters, 4), (std::vector<int64_t>{0, 2, 4, 4}));
}

TEST(WordKeep, SpansCutToAPart) {
  auto span = [](int64_t end, const char* lang) {
    Span s;
    s.End = end;
    s.Lang = lang;
    return s;
  };
  // The span "empty" ends at 2, before the previous end 3, so it covers no rune and must not show
  // up in a result. Cutting to 2..5 turns end 3 into 1 and holds end 8 at 5, which becomes 3.
  const std::vector<Span> spans = {span(3, "a"), span(2, "empty"), span(8, "b"), span(10, "c")};
  struct Case {
    int64_t from, to;
    std::vector<std::pair<int64_t, std::string>> want;  // End and Lang
  };
  const Case kCases[] = {
      {0, 10, {{3, "a"}, {8, "b"}, {10, "c"}}},
      {2, 5, {{1, "a"}, {3, "b"}}},
      {3, 8, {{5, "b"}}},
      {9, 12, {{1, "c"}}},
      {10, 12, {}},
  };
  for (const auto& c : kCases) {
    std::vector<std::pair<int64_t, std::string>> got;
    for (const auto& s : cutSpans(spans, c.from, c.to)) got.emplace_back(s.End, s.Lang);
    EXPECT_EQ(got, c.want) << c.from << ".." << c.to;
  }
}

TEST(WordKeep, ShiftedLinesKeepNegativeClusters) {
  Glyph glyphs[2];
  glyphs[0].Cluster = 1;
  // A negative cluster is no rune position, so the shift has to leave it as it is.
  glyphs[1].Cluster = -1;
  shapedRun run{nullptr, 0, 2, std::span<Glyph>(glyphs)};
  shapedLine line{0, 2, std::span<shapedRun>(&run, 1), 0};
  shiftLines(std::span<shapedLine>(&line, 1), 5);
  EXPECT_EQ(line.start, 5);
  EXPECT_EQ(line.end, 7);
  EXPECT_EQ(run.start, 5);
  EXPECT_EQ(run.end, 7);
  EXPECT_EQ(glyphs[0].Cluster, 6);
  EXPECT_EQ(glyphs[1].Cluster, -1);
}

}  // namespace
}  // namespace vesk::text
