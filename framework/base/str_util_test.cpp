#include "framework/base/str_util.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(TrimSpace, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"", ""},
      {"   ", ""},
      {" \t a b \r\n", "a b"},
      {"\u3000全角\u3000", "全角"},
      {"\u00a0x\u00a0", "x"},
      {"é", "é"},
      {" \xff ", "\xff"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

// Bytes-level trim for protocol and file text: a no-break space or an
// ideographic space is content there, and a lone high byte stays as it is.
TEST(TrimAsciiSpace, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\v1.2.3\f", "1.2.3"},
      {" a \t b ", "a \t b"},
      {"\u00a0x\u00a0", "\u00a0x\u00a0"},
      {"\u3000x ", "\u3000x"},
      {" \xa0", "\xa0"},
      {"\x85 ", "\x85"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TrimAsciiSpace(c.in), c.want) << c.in;
  EXPECT_FALSE(IsAsciiSpace('\0'));
  EXPECT_FALSE(IsAsciiSpace('\x1c'));
}

TEST(CaseMapping, Table) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  constexpr Case kCases[] = {
      {"OpEnInG", "opening", "OPENING"},
      {"ÉTÉ", "été", "ÉTÉ"},
      {"片头", "片头", "片头"},
      {"ΣΑΣ", "σασ", "ΣΑΣ"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToLower(c.in), c.lower) << c.in;
    EXPECT_EQ(ToUpper(c.in), c.upper) << c.in;
  }
  EXPECT_EQ(AsciiLower("ÉA"), "Éa");
  EXPECT_TRUE(HasPrefixFoldAscii("DAVS://x", "davs://"));
  EXPECT_FALSE(HasPrefixFoldAscii("dav", "davs://"));
  EXPECT_TRUE(HasSuffixFoldAscii("/a/WEB", "/web"));
}

}  // namespace
}  // namespace vesk
