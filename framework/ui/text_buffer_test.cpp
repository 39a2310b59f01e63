#include "framework/ui/text_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::ui {
namespace {

rope::NodeRef textOf(const std::string& s) { return rope::Build(s); }

TEST(TextBuffer, FreshBufferIsEmptyAtVersionZero) {
  TextBuffer b;
  EXPECT_EQ(b.Len(), 0);
  EXPECT_EQ(b.String(), "");
  EXPECT_EQ(b.Snapshot().version(), 0u);
  EXPECT_EQ(b.TextForRange({0, 5}).first, "");
}

TEST(TextBuffer, FirstCommitterWinsAndSnapshotsStay) {
  TextBuffer b;
  const TextSnapshot before = b.Snapshot();
  EXPECT_EQ(b.commit(0, textOf("first")), (std::pair<uint64_t, bool>{1, true}));
  EXPECT_EQ(b.commit(0, textOf("second")), (std::pair<uint64_t, bool>{1, false}));
  EXPECT_EQ(b.String(), "first");
  EXPECT_EQ(before.String(), "");
  const TextSnapshot one = b.Snapshot();
  EXPECT_EQ(b.commit(1, textOf("third")), (std::pair<uint64_t, bool>{2, true}));
  EXPECT_EQ(one.String(), "first");
  EXPECT_EQ(one.version(), 1u);
}

TEST(TextBuffer, VersionReRunsReadersAfterEachCommit) {
  TextBuffer b;
  std::vector<uint64_t> seen;
  auto e = reactive::NewEffect([&] { seen.push_back(b.Version()); });
  b.commit(0, textOf("a"));
  b.commit(0, textOf("stale"));  // refused: no announcement
  b.commit(1, textOf("ab"));
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1, 2}));
  e.Dispose();
}

TEST(TextBuffer, TheSignalStartsAtTheCurrentVersion) {
  TextBuffer b;
  b.commit(0, textOf("x"));
  b.commit(1, textOf("y"));
  EXPECT_EQ(b.signal().Peek(), 2u);
}

TEST(TextSnapshot, OffsetsAndSlices) {
  // a é 😀 b: characters 4, UTF-16 units 5.
  const TextSnapshot s(textOf("a\xC3\xA9\xF0\x9F\x98\x80" "b"), 0);
  EXPECT_EQ(s.Len(), 4);
  EXPECT_EQ(s.UTF16Len(), 5);
  struct Case {
    int64_t from, to;
    const char* want;
  };
  for (const Case c : {Case{0, 4, "a\xC3\xA9\xF0\x9F\x98\x80" "b"}, Case{3, 1, "\xC3\xA9\xF0\x9F\x98\x80"},
                       Case{-5, 1, "a"}, Case{2, 99, "\xF0\x9F\x98\x80" "b"}, Case{2, 2, ""}}) {
    EXPECT_EQ(s.Slice(c.from, c.to), c.want) << c.from << "," << c.to;
  }
  struct Off {
    int64_t rune, units;
  };
  for (const Off o : {Off{-1, 0}, Off{0, 0}, Off{1, 1}, Off{2, 2}, Off{3, 4}, Off{4, 5}, Off{9, 5}}) {
    EXPECT_EQ(s.UTF16Offset(o.rune), o.units) << o.rune;
  }
  struct Unit {
    int64_t units, rune;
  };
  for (const Unit u : {Unit{-3, 0}, Unit{2, 2}, Unit{3, 2}, Unit{4, 3}, Unit{50, 4}}) {
    EXPECT_EQ(s.RuneOffset(u.units), u.rune) << u.units;
  }
}

TEST(TextSnapshot, TextForRangeRoundsToWholeCharacters) {
  const TextSnapshot s(textOf("x\xF0\x9F\x98\x80y\xF0\x9F\x8E\xAC"), 0);  // x 😀 y 🎬
  struct Case {
    const char* name;
    platform::TextRange in;
    const char* text;
    platform::TextRange out;
  };
  const Case cases[] = {
      {"whole", {0, 6}, "x\xF0\x9F\x98\x80y\xF0\x9F\x8E\xAC", {0, 6}},
      {"ends inside pairs round down", {2, 5}, "\xF0\x9F\x98\x80y", {1, 4}},
      {"reversed", {5, 2}, "\xF0\x9F\x98\x80y", {1, 4}},
      {"past the end", {3, 99}, "y\xF0\x9F\x8E\xAC", {3, 6}},
      {"negative start", {-4, 1}, "x", {0, 1}},
  };
  for (const Case& c : cases) {
    const auto [text, range] = s.TextForRange(c.in);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(range.Start, c.out.Start) << c.name;
    EXPECT_EQ(range.End, c.out.End) << c.name;
  }
}

TEST(TextSnapshot, TextForRangeReplacesInvalidBytes) {
  const TextSnapshot s(textOf("a\xFF\xE4\xB8" "b\x80"), 0);  // each bad byte is a character
  EXPECT_EQ(s.Len(), 6);
  const auto [text, range] = s.TextForRange({0, 6});
  EXPECT_EQ(text, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(range.End, 6);
  // The bytes themselves stay as they are.
  EXPECT_EQ(s.String(), "a\xFF\xE4\xB8" "b\x80");
}

TEST(TextBuffer, ReadersOnOtherThreadsSeeWholeVersions) {
  TextBuffer b;
  const std::string texts[] = {std::string(9000, 'a'), std::string(5000, 'b') + "\n", "c"};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    for (int i = 0; i < 2000 && !stop.load(); ++i) {
      const TextSnapshot s = b.Snapshot();
      const std::string t = s.String();
      if (!t.empty() && t != texts[(s.version() - 1) % 3]) torn.fetch_add(1);
    }
  });
  for (uint64_t v = 0; v < 300; ++v) b.commit(v, textOf(texts[v % 3]));
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(TextBuffer, WriteToWritesTheCurrentText) {
  TextBuffer b;
  b.commit(0, textOf("hello\nworld"));
  std::string out;
  const rope::WriteResult r = b.WriteTo([&](std::string_view p) -> Result<size_t> {
    out.append(p);
    return p.size();
  });
  EXPECT_EQ(r.written, 11);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(out, "hello\nworld");
}

}  // namespace
}  // namespace vesk::ui
