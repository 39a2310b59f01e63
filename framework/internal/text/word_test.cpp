#include "framework/internal/text/word.h"

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

TEST(Words, Classes) {
  struct Case {
    int32_t a;
    int32_t b;
    bool boundary;
  };
  const Case cases[] = {
      {'a', '1', false},      {'a', '_', false},       {'a', '-', true},
      {0x4E00, 0x4E8C, true}, {0x3042, 0x3044, true},  {0x30AB, 0x30FC, true},
      {'a', 0x0301, true},    {' ', ',', false},       {0xFF76, 0xFF70, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WordBoundary(c.a, c.b), c.boundary) << std::hex << c.a << " " << c.b;
  EXPECT_TRUE(IsWordRune(0x0661));   // Arabic-Indic digit.
  EXPECT_FALSE(IsWordRune(0x00B2));  // Superscript two is No, not Nd.
  EXPECT_FALSE(StandsAlone('a'));
  EXPECT_FALSE(StandsAlone(0x3001));  // Ideographic comma: not a word rune.
  EXPECT_TRUE(StandsAlone(0x20000));  // Han beyond the BMP.
  EXPECT_FALSE(StandsAlone(0xAC00));  // Hangul runs form words.
}

}  // namespace
}  // namespace vesk::text
