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
