#include "framework/internal/windows/wide.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(U16, Table) {
  struct Case {
    std::string in;
    std::u16string want;
  };
  const Case kCases[] = {
      {std::string("a\0b", 3), u"ab"},                 // an inner NUL would cut the wide argument short
      {"", u""},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},           // U+1F600 as a pair
      {"x\xFFy", u"x\xFFFDy"},                          // invalid byte
      {"\xE2\x82", u"\xFFFD\xFFFD"},                    // cut-off sequence
      {"\xC0\xAF", u"\xFFFD\xFFFD"},                    // overlong
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},          // encoded surrogate
      {"\xC3\xA9", u"\xE9"},
  };
  for (const auto& c : kCases) {
    const auto got = u16(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_EQ(got.c_str()[got.size()], u'\0');
  }
}

TEST(Wstr, Table) {
  struct Case {
    std::u16string in;
    std::string want;
  };
  const Case kCases[] = {
      {u"\xD800" u"A", "\xEF\xBF\xBD" "A"},      // lone lead surrogate
      {u"\xDC00", "\xEF\xBF\xBD"},               // lone trail
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"ab", "ab"},
  };
  for (const auto& c : kCases) EXPECT_EQ(wstr(c.in.c_str()), c.want);
  EXPECT_EQ(wstr(nullptr), "");
}

TEST(Wstr, BoundedStopsWithoutNUL) {
  const char16_t unterminated[4] = {u'i', u'n', u't', u'l'};
  EXPECT_EQ(wstrBounded(unterminated, 4), "intl");
  EXPECT_EQ(wstrBounded(unterminated, 2), "in");
  EXPECT_EQ(wstrBounded(nullptr, 4), "");
}

TEST(Utf16Decode, Table) {
  struct Case {
    std::u16string in;
    std::vector<char32_t> want;
  };
  const Case kCases[] = {
      {u"\xD800" u"A", {0xD800, 'A'}},            // lead then a letter: both as they are
      {u"\xD83D\xDE00", {0x1F600}},
      {std::u16string(u"a\0b", 3), {'a'}},          // stops at the first 0
      {u"\xDC00\xD800", {0xDC00, 0xD800}},
  };
  for (const auto& c : kCases) EXPECT_EQ(utf16Decode(c.in), c.want);
}

TEST(Guid, ParsesEitherCase) {
  const Guid want{0x0000010b, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_EQ(guid("0000010b-0000-0000-c000-000000000046"), want);
  EXPECT_EQ(guid("0000010B-0000-0000-C000-000000000046"), want);
  const Guid agile = guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90");
  EXPECT_EQ(agile.Data1, 0x94EA2B94u);
  EXPECT_EQ(agile.Data2, 0xE9CC);
  EXPECT_EQ(agile.Data3, 0x49E0);
  EXPECT_EQ(agile.Data4, (std::array<uint8_t, 8>{0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}));
}

TEST(HresultError, EightDigits) {
  struct Case {
    int32_t hr;
    const char* want;
  };
  const Case kCases[] = {
      {1, "vesk: x failed (HRESULT 0x00000001)"},
      {static_cast<int32_t>(0x80004002), "vesk: x failed (HRESULT 0x80004002)"},
      {0, "vesk: x failed (HRESULT 0x00000000)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(hresultError("x", c.hr).Message(), c.want);
}

TEST(MultiString, SplitAndJoin) {
  const std::u16string buf(u"en-US\0zh-Hans-CN\0\0", 18);
  EXPECT_EQ(splitMultiString(buf), (std::vector<std::string>{"en-US", "zh-Hans-CN"}));
  EXPECT_TRUE(splitMultiString(std::u16string(u"\0\0", 2)).empty());
  EXPECT_EQ(splitMultiString(u"de"), (std::vector<std::string>{"de"}));  // no closing NUL

  EXPECT_EQ(joinMultiString({}), std::u16string(u"\0", 1));  // clears the preference
  EXPECT_EQ(joinMultiString({std::string("e\0n", 3), "fr"}), std::u16string(u"en\0fr\0\0", 7));
}

}  // namespace
}  // namespace vesk::windows
