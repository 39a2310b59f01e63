/*
 * Feeds whole documents to ParseStrictText and checks which are accepted and, for one repeat, the
 * exact message and error code. The table runs with "loose" as the lenient member, while the
 * message test passes no list, so there names are checked at every level.
 */
#include "framework/base/json_strict.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::json {
namespace {

TEST(ParseStrictText, RepeatedNamesAtAnyLevel) {
  struct Case {
    // A std::string, since some cases hold zero bytes: those pass their length, such as 8 for
    // seven characters and the zero, because a plain literal would end at it.
    std::string text;
    bool ok;
  };
  const Case kCases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":1})", false},
      {R"({"x":[{"a":1},{"a":2}]})", true},  // siblings may share names
      {R"({"x":[{"a":1,"a":2}]})", false},
      {R"({"x":{"y":{"a":1,"a":2}}})", false},
      {R"({"loose":[{"a":1,"a":2}]})", true},
      {R"({"loose":1,"loose":2})", false},  // the lenient member itself may not repeat
      {R"({"loose":{},"x":{"a":1,"a":2}})", false},
      {R"({"a":1} )", true},
      {R"({"a":1} 2)", false},
      {"\"\xc3\x28\"", false},
      // The reader stops at a zero byte: whatever follows one went unread.
      {std::string("{\"a\":1}\0", 8), false},
      {std::string("{\"a\":1}\0{\"a\":2}", 15), false},
      {std::string("{\"a\":1} \0 2", 11), false},
      {std::string("{\"a\":\"\0\"}", 9), false},
  };
  for (const auto& c : kCases) {
    auto r = ParseStrictText(c.text, {"loose"});
    EXPECT_EQ(r.has_value(), c.ok) << c.text << (r ? "" : ": " + r.error().Message());
  }
}

TEST(ParseStrictText, MessageNamesTheRepeat) {
  auto r = ParseStrictText(R"({"size":1,"size":2})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "json: repeated member name \"size\"");
  EXPECT_EQ(r.error().Code(), ErrorCode::kInvalidArgument);
}

}  // namespace
}  // namespace vesk::json
