#include "framework/base/quote.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Quote, Table) {
  struct Case { std::string in; const char* want; };
  const Case kCases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"bad\xff" "byte", R"("bad\xffbyte")"},
      {"\xe4\xb8", R"("\xe4\xb8")"},            // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},            // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},    // surrogate
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},        // printable stays
      {"\xe4\xb8\xad\xe6\x96\x87", "\"\xe4\xb8\xad\xe6\x96\x87\""},
      {"nb\xc2\xa0sp", R"("nb\u00a0sp")"},      // non-ASCII space is not printable
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero-width space (format)
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},      // a real U+FFFD is printable
      {"en_US.json", R"("en_US.json")"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vesk
