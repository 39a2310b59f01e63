/*
 * Runs the conversion over a table, including values that turn empty only after the cut, such as
 * .x@y, and a 5000-byte value that must come through whole.
 */
#include "framework/i18n/posix_locale.h"

#include <gtest/gtest.h>

namespace vesk::i18n {
namespace {

TEST(PosixLocale, ValuesAsTags) {
  struct Case {
    std::string in, want;
  } cases[] = {{"zh_CN.UTF-8", "zh-CN"}, {"sr_RS@latin", "sr-RS"}, {"C", ""},
               {"POSIX", ""},           {"C.UTF-8", ""},        {"", ""},
               {"ja", "ja"},            {".x@y", ""},           {std::string(5000, 'z'),
                                                                 std::string(5000, 'z')}};
  for (const auto& c : cases) EXPECT_EQ(posixLocaleTag(c.in), c.want) << c.in;
}


}  // namespace
}  // namespace vesk::i18n
