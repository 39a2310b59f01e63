#include "framework/internal/cdp/message_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::cdp {
namespace {

using namespace std::string_literals;

TEST(MessageReader, SplitsAtNulAcrossFeeds) {
  MessageReader r;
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

// A message that never ends must not hold memory without bound.
TEST(MessageReader, RefusesMessagesOverTheLimit) {
  struct Case { const char* name; std::string feed; bool feed_ok; bool next_ok; };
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
