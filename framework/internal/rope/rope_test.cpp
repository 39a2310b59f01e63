/*
 * Checks the rope against models that share none of its code: hand-counted tables, a decoder loop
 * over the whole text, and a std::string that receives the same edits. Structure is checked by
 * walking a tree, which recounts each leaf and gathers the text for comparison with the model.
 * Small tables pin down clamping and edge cases, then seeded random edits look for combinations
 * the tables miss. The last tests use threads, for racing readers of shared leaves and for a leaf
 * that is made on one thread and freed on another.
 */
#include "framework/internal/rope/rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/utf8.h"

namespace vesk::rope {
namespace {

// Counts as the rope must, one character at a time, from the base decoder.
Summary modelSummary(std::string_view s) {
  // Decoding the whole string in one pass makes this blind to leaves, so it shows up a rope that
  // miscounts a character lying across a seam. Testing s[i] for LF is enough, because LF is ASCII
  // and cannot occur inside a valid multi-byte sequence.
  Summary r;
  r.Bytes = static_cast<int64_t>(s.size());
  for (size_t i = 0; i < s.size();) {
    int w = 1;
    const int cp = DecodeUTF8(s, i, &w);
    ++r.Runes;
    r.Units += cp > 0xFFFF ? 2 : 1;
    if (s[i] == '\n') ++r.Lines;
    i += static_cast<size_t>(w);
  }
  return r;
}

// Walks the tree: sums add up, inner nodes have two children, no leaf is
// empty, heights are right and (when |balanced|) children differ by at most 1.
void checkTree(const NodeRef& n, bool balanced, std::string* text) {
  // Null is the empty text and appends nothing. The fatal ASSERT_ macros need a function returning
  // void, so the text goes out through |text|; they also leave only the current call, so after a
  // failure the callers still run on and compare a shorter text.
  if (!n) return;
  if (n->isLeaf()) {
    ASSERT_FALSE(n->text().empty());
    ASSERT_FALSE(n->right);
    EXPECT_EQ(n->height, 1);
    // The recount uses the leaf's own bytes alone. A sequence cut by the leaf's end therefore has
    // to be counted as invalid bytes here, whatever the neighbouring leaf starts with.
    EXPECT_EQ(n->sum, Summarize(n->text()));
    text->append(n->text());
    return;
  }
  ASSERT_TRUE(n->left);
  ASSERT_TRUE(n->right);
  EXPECT_EQ(n->sum, add(n->left->sum, n->right->sum));
  EXPECT_EQ(n->height, std::max(n->left->height, n->right->height) + 1);
  if (balanced) {
    EXPECT_LE(std::abs(n->left->height - n->right->height), 1);
  }
  // Left before right, so that |text| grows in document order.
  checkTree(n->left, balanced, text);
  checkTree(n->right, balanced, text);
}

// Byte sizes of the leaves from left to right, none for a null root. The walk is a std::function
// because it has to call itself by name.
std::vector<int64_t> leafSizes(const NodeRef& n) {
  std::vector<int64_t> out;
  std::function<void(const Node*)> walk = [&](const Node* p) {
    if (p == nullptr) return;
    if (p->isLeaf()) {
      out.push_back(p->sum.Bytes);
      return;
    }
    walk(p->left.get());
    walk(p->right.get());
  };
  walk(n.get());
  return out;
}

// Wanted values are in the order bytes, characters, units, lines. For F0 F0 9F 98 80 the first F0
// has no continuation after it and counts as one character and one unit; the other four bytes are
// one character of two units, which gives 5, 2, 3, 0.
TEST(Summarize, CountsCharactersUnitsAndLines) {
  struct Case {
    const char* name;
    std::string s;
    Summary want;
  };
  const Case cases[] = {
      {"empty", "", {0, 0, 0, 0}},
      {"ascii", "abc\ndef\n", {8, 8, 8, 2}},
      {"long ascii past the word loop", std::string(19, 'x') + "\n", {20, 20, 20, 1}},
      {"crlf is one break", "a\r\nb", {4, 4, 4, 1}},
      {"two-byte", "\xC3\xA9", {2, 1, 1, 0}},
      {"astral", "\xF0\x9F\x98\x80", {4, 1, 2, 0}},
      {"ascii head then cjk", "12345678\xE4\xB8\xAD", {11, 9, 9, 0}},
      {"invalid byte", "\xFF", {1, 1, 1, 0}},
      {"lone continuation", "\x80\x80", {2, 2, 2, 0}},
      {"truncated 3-byte", "\xE4\xB8", {2, 2, 2, 0}},
      {"truncated 4-byte", "\xF0\x9F\x98", {3, 3, 3, 0}},
      {"overlong slash", "\xC0\xAF", {2, 2, 2, 0}},
      {"encoded surrogate", "\xED\xA0\x80", {3, 3, 3, 0}},
      {"bytes F5 to FF", "\xF5\xF8\xFE\xFF", {4, 4, 4, 0}},
      {"invalid lead before astral", "\xF0\xF0\x9F\x98\x80", {5, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Summarize(c.s), c.want) << c.name;
    // The model has to pass the same table, since the edit tests below take its counts as the
    // truth.
    EXPECT_EQ(modelSummary(c.s), c.want) << c.name << " (model)";
  }
}

// A leaf is cut at 4096 bytes, but grows by up to three more to finish a valid character: 4095
// letters and a 4-byte character give a leaf of 4099. Three F0 bytes after 4095 letters form no
// character, so the cut stays at 4096 and leaves 2 bytes over. Three leaves need two levels of
// inner nodes, hence height 3 for 10000 bytes.
TEST(Build, LeafSizesAndHeights) {
  struct Case {
    const char* name;
    std::string s;
    std::vector<int64_t> leaves;
    int64_t height;
  };
  const std::string four = "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"empty", "", {}, 0},
      {"one leaf", "hello", {5}, 1},
      {"exactly one chunk", std::string(4096, 'a'), {4096}, 1},
      {"one byte over", std::string(4097, 'a'), {4096, 1}, 2},
      {"10000 ascii", std::string(10000, 'a'), {4096, 4096, 1808}, 3},
      {"4-byte character across the cut", std::string(4095, 'a') + four + "b", {4099, 1}, 2},
      {"2-byte character across the cut", std::string(4095, 'a') + "\xC3\xA9" + "b", {4097, 1}, 2},
      {"invalid bytes never extend a chunk", std::string(4095, 'a') + "\xF0\xF0\xF0", {4096, 2}, 2},
  };
  for (const Case& c : cases) {
    const NodeRef n = Build(c.s);
    EXPECT_EQ(leafSizes(n), c.leaves) << c.name;
    EXPECT_EQ(height(n), c.height) << c.name;
    std::string back;
    checkTree(n, true, &back);
    EXPECT_EQ(back, c.s) << c.name;
  }
}

TEST(Build, NeverAliasesTheCallersBytes) {
  std::string s = "original";
  const Text t = New(s);
  // Changed after the rope was built: a leaf that kept a view of |s| instead of a copy would now
  // read "Xriginal".
  s[0] = 'X';
  EXPECT_EQ(t.String(), "original");
}

// Two leaves merge when their bytes fit in one chunk. 2048 + 2048 = 4096 still fits and gives
// height 1, while 2048 + 2049 = 4097 is one byte too many and stays two leaves under an inner
// node.
TEST(Join, MergesSmallLeavesAndKeepsBalance) {
  const NodeRef a = Build(std::string(2048, 'a'));
  const NodeRef b = Build(std::string(2048, 'b'));
  const NodeRef c = Build(std::string(2049, 'c'));
  EXPECT_EQ(leafSizes(Join(a, b)), (std::vector<int64_t>{4096}));
  EXPECT_EQ(height(Join(a, b)), 1);
  EXPECT_EQ(height(Join(a, c)), 2);
  // NodeRef equality compares pointers, so joining with the empty text must hand back the very
  // same node and not an equal copy.
  EXPECT_EQ(Join(nullptr, a), a);
  EXPECT_EQ(Join(a, nullptr), a);

  // A deep tree joined with a leaf on either side stays balanced.
  const NodeRef big = Build(std::string(200 * 4096, 'x'));
  // 200 leaves need a height of at least 8, as 2^7 is only 128. Simply putting a new root over
  // such a tree and a single leaf would break the height rule that checkTree applies here.
  for (const NodeRef& j : {Join(big, c), Join(c, big), Join(Join(big, c), big)}) {
    std::string back;
    checkTree(j, true, &back);
    EXPECT_EQ(static_cast<int64_t>(back.size()), Sum(j).Bytes);
  }
}

TEST(Join, ASequenceCutBetweenLeavesIsCountedWhole) {
  // The lead byte ends one leaf and the continuation starts the next: apart they
  // are two invalid bytes, joined they are one character.
  const NodeRef j = Join(Build("a\xC3"), Build("\xA9z"));
  EXPECT_EQ(Sum(j), (Summary{4, 3, 3, 0}));
  // Byte 2 lies between C3 and A9, inside the character that the join made. Each half must be
  // counted again as it now stands: "a" and a stray lead, then a stray continuation and "z", two
  // characters on either side.
  const auto [p, q] = Split(j, 2);
  EXPECT_EQ(Sum(p), (Summary{2, 2, 2, 0}));
  EXPECT_EQ(Sum(q), (Summary{2, 2, 2, 0}));
}

// The 3-byte character fills bytes 5000 to 5002, so 5001 cuts it after its lead byte while 5003
// falls just behind it. Offsets outside the text clamp: -3 leaves nothing on the left, 99999 puts
// all 10003 bytes there.
TEST(Split, EdgesAndPieces) {
  const NodeRef n = Build(std::string(5000, 'a') + "\xE4\xB8\xAD" + std::string(5000, 'b'));
  struct Case {
    int64_t at;
    int64_t left;
  };
  for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{1, 1}, Case{4096, 4096}, Case{5001, 5001},
                       Case{5003, 5003}, Case{10003, 10003}, Case{99999, 10003}}) {
    const auto [p, q] = Split(n, c.at);
    EXPECT_EQ(Sum(p).Bytes, c.left) << c.at;
    EXPECT_EQ(Sum(p).Bytes + Sum(q).Bytes, 10003) << c.at;
    std::string a, b;
    // The halves are checked for counts and text but not for balance. At either end one half is
    // null, and its string stays empty.
    checkTree(p, false, &a);
    checkTree(q, false, &b);
    EXPECT_EQ(a + b, Text(n).String()) << c.at;
  }
}

// Both offsets clamp to the text, and a |to| before |from| is raised to it, so nothing is deleted:
// 3, 1 puts "_" after "abc". With -5, 2 the range becomes 0 to 2 and "ab" goes.
TEST(ReplaceBytes, ClampsAndInserts) {
  struct Case {
    const char* name;
    int64_t from, to;
    const char* s;
    const char* want;
  };
  const Case cases[] = {
      {"replace middle", 1, 3, "XY", "aXYde"},
      {"to before from inserts", 3, 1, "_", "abc_de"},
      {"from past the end appends", 99, 120, "!", "abcde!"},
      {"negative from", -5, 2, "", "cde"},
      {"delete all", 0, 5, "", ""},
      {"insert at start", 0, 0, ">", ">abcde"},
  };
  for (const Case& c : cases) {
    const Text t = New("abcde").Replace(c.from, c.to, c.s);
    EXPECT_EQ(t.String(), c.want) << c.name;
  }
  // A default Text has a null root, so this edit has no tree to start from.
  EXPECT_EQ(Text().Replace(0, 0, "x").String(), "x");
}

// A character whose bytes arrive in two edits, or meet when the bytes between
// them go, is one character however the leaves fall around the seam.
TEST(ReplaceBytes, ACharacterMadeAcrossLeavesCountsOnce) {
  // 4095 letters and one lead byte fill a 4096-byte leaf exactly, which puts offset 4096 on the
  // seam between the first two leaves.
  const std::string as(4095, 'a'), bs(5000, 'b');
  struct Edit {
    int64_t from, to;
    std::string s;
  };
  struct Case {
    const char* name;
    std::string doc;
    std::vector<Edit> edits;
  };
  // The rows complete a character from different sides: from the right, by a deletion in between,
  // and from the left. In the long paste, F0 9F at its end meets the 82 AC already in the text,
  // and the four bytes become one character of two units.
  const Case cases[] = {
      {"continuations pasted after a lead that ends a leaf", as + "\xE2" + bs, {{4096, 4096, "\x82\xAC"}}},
      {"the halves pasted one after the other into a long text",
       std::string(5000, 'a'),
       {{2000, 2000, "\xE2"}, {2001, 2001, "\x82\xAC"}}},
      {"a deletion brings lead and continuations together", as + "\xE2X\x82\xAC" + bs, {{4096, 4097, ""}}},
      {"a long paste ends with a lead", "x\x82\xAC" + bs, {{1, 1, bs + "\xF0\x9F"}}},
      {"a lead pasted before continuations", as + "a\x82\xAC" + bs, {{4096, 4096, "\xE2"}}},
  };
  for (const Case& c : cases) {
    Text t = New(c.doc);
    std::string model = c.doc;
    for (const Edit& e : c.edits) {
      t = t.Replace(e.from, e.to, e.s);
      // std::string::replace takes a length where the rope takes an end offset.
      model.replace(static_cast<size_t>(e.from), static_cast<size_t>(e.to - e.from), e.s);
      std::string back;
      checkTree(t.n, true, &back);
      ASSERT_EQ(back, model) << c.name;
      // checkTree alone would accept a lead in one leaf and its continuations in the next, since
      // each leaf counts its own bytes correctly. Only the comparison with the whole text shows
      // that the character was counted as several.
      EXPECT_EQ(Sum(t.n), modelSummary(model)) << c.name;
    }
  }
}

TEST(Text, EmptyText) {
  const Text t = New("");
  EXPECT_EQ(t.n, nullptr);
  EXPECT_EQ(t.Len(), 0);
  EXPECT_EQ(t.LineCount(), 1);
  EXPECT_EQ(t.String(), "");
  EXPECT_EQ(t.Line(0), "");
  EXPECT_EQ(t.LineStart(3), 0);
  EXPECT_EQ(t.RuneBefore(0), (std::pair<char32_t, int>{0, 0}));
  EXPECT_EQ(ByteOfRune(t.n, 4), 0);
  EXPECT_EQ(RuneOfUnit(t.n, 4), 0);
}

// The line count is the number of LF bytes plus one, so "ab\n" has two lines and "\n\n" three.
// Line returns the text without its LF but keeps a CR.
TEST(Text, Lines) {
  struct Case {
    const char* name;
    std::string s;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"cr stays on its line", "a\r\nb", {"a\r", "b"}},
      {"trailing break gives an empty line", "ab\n", {"ab", ""}},
      {"only breaks", "\n\n", {"", "", ""}},
      {"no break", "abc", {"abc"}},
  };
  for (const Case& c : cases) {
    const Text t = New(c.s);
    ASSERT_EQ(t.LineCount(), static_cast<int64_t>(c.lines.size())) << c.name;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(t.Line(static_cast<int64_t>(i)), c.lines[i]) << c.name << " line " << i;
    }
  }
  const Text abc = New("ab\n");
  EXPECT_EQ(abc.LineStart(1), 3);
  EXPECT_EQ(abc.Len(), 3);
  const Text two = New("a\nb\nc");
  EXPECT_EQ(two.LineStart(5), two.Len());
  EXPECT_EQ(two.LineEnd(5), two.Len());
  EXPECT_EQ(two.LineRange(-1), (std::pair<int64_t, int64_t>{0, 1}));
}

TEST(Text, LinesAcrossManyLeaves) {
  // Lines of 1 to 199 bytes, mixed with two-byte characters, so breaks fall at
  // every position relative to the leaf boundaries.
  std::string s;
  std::vector<std::string> lines;
  // A fixed seed gives the same text in each run, so a failing line number can be reproduced.
  std::mt19937 rng(3);
  for (int i = 0; i < 400; ++i) {
    std::string line;
    const int n = static_cast<int>(rng() % 200);
    for (int k = 0; k < n; ++k) line += (rng() % 7 == 0) ? "\xC3\xA9" : "x";
    lines.push_back(line);
    s += line;
    // No break follows the last line; one more LF would make 401 lines.
    if (i + 1 < 400) s += '\n';
  }
  const Text t = New(s);
  ASSERT_EQ(t.LineCount(), 400);
  int64_t at = 0;
  for (int64_t i = 0; i < 400; ++i) {
    ASSERT_EQ(t.LineStart(i), at) << i;
    ASSERT_EQ(t.Line(i), lines[static_cast<size_t>(i)]) << i;
    ASSERT_EQ(t.LineOf(at), i) << i;
    // One more than the line's bytes, for its LF, which takes |at| to the start of the next line.
    at += static_cast<int64_t>(lines[static_cast<size_t>(i)].size()) + 1;
  }
}

TEST(Conversions, UnitsRunesAndBytes) {
  const Text emoji = New("\xF0\x9F\x98\x80");
  EXPECT_EQ(RuneOfUnit(emoji.n, 0), 0);
  EXPECT_EQ(RuneOfUnit(emoji.n, 1), 0);  // inside the surrogate pair: before it
  EXPECT_EQ(RuneOfUnit(emoji.n, 2), 1);
  EXPECT_EQ(RuneOfUnit(emoji.n, 9), 1);  // past the end
  EXPECT_EQ(ByteOfRune(emoji.n, 1), 4);
  EXPECT_EQ(ByteOfRune(emoji.n, -2), 0);
  EXPECT_EQ(emoji.UTF16(4), 2);

  const Text mixed = New("a\xC3\xA9\xFF\xF0\x9F\x98\x80z");  // a é <FF> 😀 z
  struct Case {
    int64_t rune, byte, units;
  };
  // Each row is one character boundary seen in three measures. The fourth lies after a (1 byte, 1
  // unit), é (2 bytes, 1 unit), FF (1 byte, 1 unit) and the emoji (4 bytes, 2 units): character 4,
  // byte 8, unit 5. On such boundaries the conversions are exact inverses of each other.
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 3, 2}, Case{3, 4, 3}, Case{4, 8, 5},
                       Case{5, 9, 6}}) {
    EXPECT_EQ(ByteOfRune(mixed.n, c.rune), c.byte) << c.rune;
    EXPECT_EQ(mixed.UTF16(c.byte), c.units) << c.rune;
    EXPECT_EQ(RuneOfUnit(mixed.n, c.units), c.rune) << c.rune;
    EXPECT_EQ(Prefix(mixed.n, c.byte).Runes, c.rune) << c.rune;
  }
}

// An unfinished sequence is stepped over one byte at a time, so "a\xE4\xB8" gives size 1 and not
// 2. The size also tells an invalid byte from a real U+FFFD, which takes three bytes in UTF-8.
TEST(Text, RuneBefore) {
  struct Case {
    const char* name;
    std::string s;
    char32_t cp;
    int size;
  };
  const Case cases[] = {
      {"ascii", "ab", 'b', 1},
      {"two-byte", "x\xC3\xA9", 0xE9, 2},
      {"astral", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"invalid byte", "a\xFF", 0xFFFD, 1},
      {"truncated sequence", "a\xE4\xB8", 0xFFFD, 1},
      {"lone continuation", "\x80", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    const Text t = New(c.s);
    EXPECT_EQ(t.RuneBefore(t.Len()), (std::pair<char32_t, int>{c.cp, c.size})) << c.name;
  }
}

TEST(Chunks, PiecesInOrderAndEarlyStop) {
  const std::string s = std::string(5000, 'a') + std::string(5000, 'b');
  const Text t = New(s);
  std::string got;
  int calls = 0;
  EXPECT_TRUE(Chunks(t.n, 4000, 9000, [&](std::string_view p) {
    got.append(p);
    ++calls;
    return true;
  }));
  EXPECT_EQ(got, s.substr(4000, 5000));
  // The leaves end at 4096 and 8192, so bytes 4000 to 9000 cannot come as one piece. The test asks
  // for at least two and leaves the exact number open.
  EXPECT_GE(calls, 2);
  calls = 0;
  // The range clamps to the text, and the callback answers false on its first call because 1 < 1
  // does not hold. A count of 1 afterwards shows that the walk stopped there.
  EXPECT_FALSE(Chunks(t.n, -10, 99999, [&](std::string_view) { return ++calls < 1; }));
  EXPECT_EQ(calls, 1);
}

// A range that ends before it starts holds no bytes, inside one leaf or across
// several.
TEST(Chunks, ReversedOrEmptyRangesCallNothing) {
  const Text t = New(std::string(5000, 'a') + std::string(5000, 'b'));
  struct Case {
    int64_t from, to;
  };
  // The pairs lie inside the first leaf, across two leaves, across all three, empty on a seam, and
  // with a start past the end. Each must answer true, since no call returned false.
  constexpr Case kCases[] = {{6, 2}, {3000, 2000}, {7000, 3000}, {9999, 0}, {4096, 4096}, {20000, 5}};
  for (const Case& c : kCases) {
    std::string got;
    EXPECT_TRUE(Chunks(t.n, c.from, c.to, [&](std::string_view p) {
      got.append(p);
      return true;
    }));
    EXPECT_EQ(got.size(), 0u) << c.from << ".." << c.to;
  }
}

// 9000 bytes make leaves of 4096, 4096 and 808. A writer that takes one byte less than offered
// stops the walk at 4095, and those bytes still count as written. One that fails on its second
// call leaves the 4096 bytes of the first.
TEST(WriteTo, ErrorsAndShortWrites) {
  const Text t = New(std::string(9000, 'q'));
  std::string out;
  WriteResult all = WriteTo(t.n, [&](std::string_view p) -> Result<size_t> {
    out.append(p);
    return p.size();
  });
  EXPECT_EQ(all.written, 9000);
  EXPECT_FALSE(all.err);
  EXPECT_EQ(out, t.String());

  WriteResult shortw = WriteTo(t.n, [](std::string_view p) -> Result<size_t> { return p.size() - 1; });
  ASSERT_TRUE(shortw.err);
  EXPECT_EQ(shortw.err->Message(), "short write");
  EXPECT_EQ(shortw.written, 4095);

  int n = 0;
  WriteResult failed = WriteTo(t.n, [&](std::string_view p) -> Result<size_t> {
    if (++n == 2) return std::unexpected(Error("disk full"));
    return p.size();
  });
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err->Message(), "disk full");
  EXPECT_EQ(failed.written, 4096);
}

// Random edits against a std::string model, with every count checked against
// the model's decoding of the whole string after each step.
TEST(Rope, RandomEditTracesMatchAString) {
  const char* pieces[] = {"a", "\n", "\r\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                          "\xFF", "\x80", "hello world ", ""};
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    std::string model;
    Text t;
    for (int step = 0; step < 400; ++step) {
      std::string ins;
      // Every fiftieth step may insert up to 2999 pieces, which makes the tree several leaves
      // deep; the other steps insert three at most and work on the seams.
      const int parts = static_cast<int>(rng() % (step % 50 == 0 ? 3000 : 4));
      for (int k = 0; k < parts; ++k) ins += pieces[rng() % std::size(pieces)];
      // Callers edit on character boundaries, which they find through
      // ByteOfRune; so does the trace.
      const int64_t runes = Sum(t.n).Runes;
      // The + 1 lets an edit fall at the very end and keeps the divisor from being zero while the
      // text is empty.
      const int64_t r = static_cast<int64_t>(rng() % static_cast<uint64_t>(runes + 1));
      const int64_t from = ByteOfRune(t.n, r);
      const int64_t to = ByteOfRune(t.n, r + static_cast<int64_t>(rng() % 4));
      // Copies a single root reference, which keeps the old tree alive next to the edited one.
      const Text before = t;
      const std::string before_model = model;
      t = t.Replace(from, to, ins);
      model.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), ins);
      std::string back;
      checkTree(t.n, true, &back);
      ASSERT_EQ(back, model) << "seed " << seed << " step " << step;
      ASSERT_EQ(Sum(t.n), modelSummary(model)) << "seed " << seed << " step " << step;
      // The old root is untouched: snapshots share, never change.
      ASSERT_EQ(before.String(), before_model);
      const int64_t at = ByteOfRune(t.n, static_cast<int64_t>(rng() % static_cast<uint64_t>(Sum(t.n).Runes + 1)));
      // |at| is a character boundary of the whole text, so decoding the prefix on its own meets
      // the same characters.
      ASSERT_EQ(Prefix(t.n, at), modelSummary(std::string_view(model).substr(0, static_cast<size_t>(at))));
      const int64_t line = t.LineOf(at);
      const auto [ls, le] = t.LineRange(line);
      // An offset may equal the end of its line: it then stands right before the LF or at the end
      // of the text.
      ASSERT_LE(ls, at);
      ASSERT_GE(le, at);
      ASSERT_EQ(t.Slice(ls, le).find('\n'), std::string::npos);
    }
  }
}

// Edits at any byte, splitting characters: every leaf must still count its own
// bytes exactly (a cut sequence is invalid bytes), whichever way the edit went.
TEST(Rope, EditsThatCutCharactersKeepEveryLeafCounted) {
  const char* pieces[] = {"\xC3", "\xA9", "\xE4\xB8\xAD", "\xF0\x9F", "\x98\x80", "x", "\n", ""};
  std::mt19937 rng(11);
  std::string model(6000, 'a');
  // Puts a 3-byte character at every seventh byte. The last round, at 5999, finds a single letter
  // left to replace, so the text ends up 6002 bytes long.
  for (size_t i = 0; i < model.size(); i += 7) model.replace(i, 3, "\xE4\xB8\xAD");
  Text t = New(model);
  for (int step = 0; step < 600; ++step) {
    std::string ins;
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) ins += pieces[rng() % std::size(pieces)];
    const int64_t len = static_cast<int64_t>(model.size());
    const int64_t from = static_cast<int64_t>(rng() % static_cast<uint64_t>(len + 1));
    // Clamped here so that |to| - |from| is the true length for the model; |from| may be |len|,
    // which makes the edit an append.
    const int64_t to = std::min<int64_t>(len, from + static_cast<int64_t>(rng() % 5));
    t = t.Replace(from, to, ins);
    model.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), ins);
    std::string back;
    checkTree(t.n, true, &back);
    ASSERT_EQ(back, model) << "step " << step;
  }
}

TEST(Rope, SnapshotsReadConcurrently) {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i) + " \xE4\xB8\xAD\n";
  const Text base = New(s);
  std::vector<Text> versions{base};
  // Each version edits the one before it, so the 21 texts share the leaves that the edits did not
  // touch, and readers of different versions meet in the same nodes.
  for (int i = 0; i < 20; ++i) versions.push_back(versions.back().Replace(i * 37, i * 37 + 2, "\xF0\x9F\x98\x80"));
  // Readers race to build the same leaves' line indexes.
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int r = 0; r < 6; ++r) {
    readers.emplace_back([&versions, &bad, r] {
      for (int k = 0; k < 40; ++k) {
        // Adding |r| starts each reader at another version, and 40 rounds over 21 versions take
        // each reader through all of them.
        const Text& t = versions[static_cast<size_t>((k + r) % versions.size())];
        for (int64_t line = 0; line < t.LineCount(); line += 97) {
          const auto [from, to] = t.LineRange(line);
          if (t.LineStart(line) != from || t.LineOf(from) != line) bad.fetch_add(1);
          (void)to;
        }
      }
    });
  }
  // The readers hold |versions| and |bad| by reference, so they must end before the count is read
  // and before either goes out of scope.
  for (std::thread& th : readers) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// A leaf made while its thread exits, after the thread's block cache is gone, and
// released on another thread must not pass there for a block of its whole size
// class: the next leaf of that class would write past it (the asan build sees it).
TEST(Rope, LeafMadeDuringThreadExitIsFreedAtItsOwnSize) {
  // Static, so that the leaf outlives the thread that made it and the lambdas can reach it without
  // a capture.
  static NodeRef handed;
  struct MakeOnExit {
    ~MakeOnExit() { handed = Node::leaf(std::string(600, 'x')); }
  };
  std::thread([] {
    // Constructed when control first passes here. Thread-local objects are destroyed in reverse
    // order of construction, so this line has to stay ahead of the first use of the rope on this
    // thread.
    thread_local MakeOnExit on_exit;
    (void)&on_exit;
    // The rope's cache is set up after on_exit, so it is torn down before it.
    const Text t = New("warm");
    EXPECT_EQ(t.Len(), 4);
  }).join();
  ASSERT_TRUE(handed);
  std::thread([] {
    // Drops the only reference, so the leaf is freed on this thread. The 900-byte leaf made next
    // on the same thread would overrun a block that only has room for 600.
    handed = nullptr;
    const std::string big(900, 'y');
    const NodeRef n = Node::leaf(big);
    EXPECT_EQ(n->text(), big);
  }).join();
}

}  // namespace
}  // namespace vesk::rope
