#include "framework/internal/windows/locale_text.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(FirstWeekday, Table) {
  struct Case {
    const char* in;
    int64_t want;
  };
  const Case kCases[] = {{"0", 1}, {"6", 0}, {"3", 4}, {"7", -1}, {"", -1},
                         {"-1", -1}, {"+2", -1}, {"1x", -1}, {" 1", -1}, {"99999999999999999999", -1}};
  for (const auto& c : kCases) EXPECT_EQ(firstWeekday(c.in), c.want) << '"' << c.in << '"';
}

TEST(HourCycle, Table) {
  struct Case {
    const char* in;
    int64_t want;
  };
  const Case kCases[] = {{"h:mm:ss tt", 12}, {"HH:mm:ss", 24}, {"'h' HH:mm", 24}, {"mm:ss", 0},
                         {"'unbalanced h", 0}, {"''h", 12}, {"", 0}};
  for (const auto& c : kCases) EXPECT_EQ(hourCycle(c.in), c.want) << c.in;
}

TEST(TranslationKey, Table) {
  const uint8_t us[] = {0x09, 0x04, 0xB0, 0x04};
  const uint8_t de[] = {0x07, 0x04, 0xE4, 0x04, 0x09, 0x04, 0xB0, 0x04};
  const uint8_t short_table[] = {0x09, 0x04};
  EXPECT_EQ(translationKey(us), "040904b0");
  EXPECT_EQ(translationKey(de), "040704e4");
  EXPECT_EQ(translationKey(short_table), "040904b0");
  EXPECT_EQ(translationKey({}), "040904b0");
}

TEST(VersionValue, NeverPastTheLength) {
  const char16_t unterminated[3] = {u'1', u'.', u'2'};
  EXPECT_EQ(versionValue(unterminated, 3), "1.2");
  EXPECT_EQ(versionValue(u"Orvan\0junk", 10), "Orvan");
  EXPECT_EQ(versionValue(u"Orvan", 0), "");
  EXPECT_EQ(versionValue(nullptr, 4), "");
}

}  // namespace
}  // namespace vesk::windows
