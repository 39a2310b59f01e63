#include "framework/base/utf8.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(UTF8, AppendEncodesEachLengthAndReplacesWhatCannotBeEncoded) {
  struct Case {
    char32_t cp;
    std::string_view want;
  };
  const Case kCases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0xD800, "\xef\xbf\xbd"},
      {0xDFFF, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
      {0xFFFFFFFF, "\xef\xbf\xbd"},
  };
  for (const auto& c : kCases) {
    // Appends to what is there rather than replacing it.
    std::string out = "x";
    AppendUTF8(out, c.cp);
    EXPECT_EQ(out.front(), 'x');
    EXPECT_EQ(std::string_view(out).substr(1), c.want) << std::hex << static_cast<uint32_t>(c.cp);
  }
}

TEST(UTF8, DecodeAcceptsWellFormedAndRejectsTheRest) {
  struct Case {
    std::string_view in;
    int want;
    int width;
  };
  const Case kCases[] = {
      {"A", 0x41, 1},
      {"\xc3\xa9z", 0xE9, 2},
      {"\xe4\xb8\xad", 0x4E2D, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\x80", -1, 1},                  // stray continuation byte
      {"\xc0\x80", -1, 1},              // overlong NUL
      {"\xe0\x80\xaf", -1, 1},          // overlong '/'
      {"\xed\xa0\x80", -1, 1},          // surrogate
      {"\xf4\x90\x80\x80", -1, 1},      // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", -1, 1},  // five-byte form
      {"\xe4\xb8", -1, 1},              // truncated
      {"\xe4\x41\xad", -1, 1},          // continuation missing
  };
  for (const auto& c : kCases) {
    int width = 0;
    EXPECT_EQ(DecodeUTF8(c.in, 0, &width), c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(width, c.width) << testing::PrintToString(c.in);
  }
}

TEST(UTF8, DecodeReadsAtTheGivenOffset) {
  const std::string s = "a\xc3\xa9";
  int width = 0;
  EXPECT_EQ(DecodeUTF8(s, 1, &width), 0xE9);
  EXPECT_EQ(width, 2);
}

// Each byte that starts no well-formed sequence becomes one U+FFFD; the bytes
// after it are read afresh.
TEST(UTF8, RepairReplacesEachBadByte) {
  struct Case { std::string in, want; };
  const Case kCases[] = {
      {"", ""},
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},
      {"Caf\xe9", "Caf\xef\xbf\xbd"},
      {"\xe4\xb8", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a\xed\xa0\x80" "b", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b"},
      {std::string("x\0y", 3), std::string("x\0y", 3)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ValidUTF8(c.in), c.in == c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(RepairUTF8(c.in), c.want) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace vesk
