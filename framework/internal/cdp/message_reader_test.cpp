/*
 * Feeds hand-made byte strings to a MessageReader and checks what Next gives back, from splitting
 * at NULs to the size limit. Each test or table case builds a fresh reader, so a broken or
 * half-read one can't affect the next. The outer optional tells whether a message was there, the
 * inner Result whether it was usable.
 */
#include "framework/internal/cdp/message_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::cdp {
namespace {

using namespace std::string_literals;

TEST(MessageReader, SplitsAtNulAcrossFeeds) {
  MessageReader r;
  // The s suffix keeps the NUL inside the literal. Taking the first message leaves head_ at 9 of
  // 13 bytes, so the second Feed drops those 9 before it appends.
  ASSERT_TRUE(r.Feed("{\"id\":1}\0{\"me"s));
  auto first = r.Next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((**first)["id"], 1);
  EXPECT_FALSE(r.Next());
  ASSERT_TRUE(r.Feed("thod\":\"x\"}\0"s));
  auto second = r.Next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((**second)["method"], "x");
  EXPECT_FALSE(r.Next());
  EXPECT_EQ(r.buffered(), 0u);
}

// Bad messages are skipped one by one; the stream goes on.
TEST(MessageReader, SkipsWhatIsNotAnObject) {
  MessageReader r;
  // The four errors are the array, the bare words, the empty text between two NULs and the string.
  ASSERT_TRUE(r.Feed("[1,2]\0not json\0\0\"s\"\0{\"id\":7}\0"s));
  int errors = 0;
  nlohmann::json last;
  while (auto m = r.Next()) {
    if (*m) {
      last = **m;
    } else {
      ++errors;
    }
  }
  EXPECT_EQ(errors, 4);
  EXPECT_EQ(last["id"], 7);
}

// JavaScript strings may hold half of a surrogate pair, which the browser
// writes as a lone escape: the message still reads, that half as U+FFFD.
TEST(MessageReader, LoneSurrogatesReadAsReplacement) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case { const char* name; std::string in; std::string want; };
  const Case kCases[] = {
      {"high alone", R"({"v":"a\ud800b"})", "a" + kReplacement + "b"},
      {"low alone", R"({"v":"\udc00"})", kReplacement},
      {"high at the end", R"({"v":"a\ud83d"})", "a" + kReplacement},
      {"high before another escape", R"({"v":"\ud800\u0041\n"})", kReplacement + "A\n"},
      {"a pair stays, a half after it goes", R"({"v":"\ud83d\ude00\ud800"})", "\xF0\x9F\x98\x80" + kReplacement},
      {"an escaped backslash is no escape", R"({"v":"\\ud800\udc00"})", "\\ud800" + kReplacement},
  };
  for (const auto& c : kCases) {
    MessageReader r;
    ASSERT_TRUE(r.Feed(c.in + '\0')) << c.name;
    auto m = r.Next();
    ASSERT_TRUE(m && *m) << c.name;
    EXPECT_EQ((**m)["v"], c.want) << c.name;
  }
}

// A message that never ends must not hold memory without bound.
TEST(MessageReader, RefusesMessagesOverTheLimit) {
  struct Case { const char* name; std::string feed; bool feed_ok; bool next_ok; };
  // Eight x's make 16 bytes with the 8 around them, nine make 17. The 17-byte message has its NUL,
  // so Feed takes it and Next refuses it.
  const Case kCases[] = {
      {"at the limit", "{\"a\":\"" + std::string(8, 'x') + "\"}\0"s, true, true},
      {"whole, over", "{\"a\":\"" + std::string(9, 'x') + "\"}\0"s, true, false},
      {"open, over", "{\"a\":\"" + std::string(20, 'x'), false, true},
      {"whole then open under", "{}\0{\"a\":\"xxxx"s, true, true},
  };
  for (const auto& c : kCases) {
    MessageReader r(16);
    EXPECT_EQ(bool(r.Feed(c.feed)), c.feed_ok) << c.name;
    if (!c.feed_ok) {
      EXPECT_FALSE(r.Feed("\0"s)) << c.name << ": stays broken";
      continue;
    }
    auto m = r.Next();
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(bool(*m), c.next_ok) << c.name;
  }
}

}  // namespace
}  // namespace vesk::cdp
