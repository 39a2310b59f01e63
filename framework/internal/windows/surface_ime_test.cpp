/*
 * Pins down the window-free input-method arithmetic with tables of inputs and expected results,
 * mostly at the edges: rounding, clamping, split surrogate pairs, odd byte counts and refused
 * records. Each test calls the functions directly, so no window or input context is needed. The
 * record tests read fields back at fixed byte offsets, which makes the layout itself part of what
 * is checked.
 */
#include "framework/internal/windows/surface_ime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vesk::windows {
namespace {

TEST(ImeCaretPixels, RoundsHalvesAwayAndKeepsAPixelOfHeight) {
  struct Case {
    uint32_t dpi;
    platform::RectF caret;
    imePixels want;
  };
  // The NaN and infinity row expects 0, while the huge finite row expects the pixel limit: a
  // non-finite value is dropped, not clamped. The height of -5 in the former shows that negative
  // heights also end as 1.
  const Case kCases[] = {
      {96, {10, 20, 2, 16}, {10, 20, 16}},
      {144, {1, 1, 0, 1}, {2, 2, 2}},        // 1.5 rounds up
      {144, {-1, -1, 0, 0}, {-2, -2, 1}},    // -1.5 rounds away from zero; zero height gives 1
      {120, {0.2, 0.6, 0, 0.3}, {0, 1, 1}},  // 0.25, 0.75, 0.375
      {96, {NAN, INFINITY, 0, -5}, {0, 0, 1}},
      {96, {1e300, -1e300, 0, 1e300}, {kImePixelLimit, -kImePixelLimit, kImePixelLimit}},
  };
  for (const auto& c : kCases) {
    const auto got = imeCaretPixels(c.dpi, c.caret);
    EXPECT_EQ(got.x, c.want.x) << c.dpi << " " << c.caret.X;
    EXPECT_EQ(got.y, c.want.y) << c.dpi << " " << c.caret.Y;
    EXPECT_EQ(got.h, c.want.h) << c.dpi << " " << c.caret.H;
  }
}

TEST(LatinKeyboard, OnlyTheLatinKinds) {
  // Running to 11 covers the gap at 6 as well as the values from 8 up, so adding a kind to the
  // switch by mistake fails here.
  for (int k = 0; k < 12; ++k)
    EXPECT_EQ(latinKeyboard(static_cast<uint8_t>(k)), k >= 1 && (k <= 5 || k == 7)) << k;
}

// "中文" is two characters of one unit; U+1F600 is one character of two units.
TEST(ImeOffsets, CharactersAndUnitsConvertBothWays) {
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87";
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \x80 escape.
  const std::string astral = "\xF0\x9F\x98\x80" "a";
  struct Case {
    const std::string* text;
    int64_t units, chars;
  };
  // The counts 9 and -3 lie outside the text: the first stops at its two characters, the second
  // gives 0.
  const Case kCases[] = {
      {&cjk, 1, 1}, {&cjk, 2, 2}, {&cjk, 9, 2}, {&cjk, 0, 0}, {&cjk, -3, 0},
      {&astral, 2, 1}, {&astral, 3, 2},
      {&astral, 1, 0},  // inside the pair: no whole character yet
  };
  for (const auto& c : kCases) EXPECT_EQ(charsInUnits(*c.text, c.units), c.chars) << c.units;
  EXPECT_EQ(unitsOfChars(astral, 1), 2);
  EXPECT_EQ(unitsOfChars(astral, 2), 3);
  EXPECT_EQ(unitsOfChars(astral, 50), 3);
  EXPECT_EQ(unitsOfChars(astral, -1), 0);
  EXPECT_EQ(unitsOfChars(cjk, 1), 1);
  // A bad byte is one character of one unit, as the UTF-16 conversion makes it.
  EXPECT_EQ(unitsOfChars("\xFF" "b", 2), 2);
  EXPECT_EQ(charsInUnits("\xFF" "b", 1), 1);
}

TEST(ImeText, OddLengthsAndLoneSurrogates) {
  struct Case {
    std::vector<char16_t> units;
    int64_t bytes;
    std::string want;
  };
  // The byte count is separate from the vector's length, so a row can state a size that cuts a
  // unit in half; no row states more bytes than its vector holds.
  const Case kCases[] = {
      {{u'a', u'b'}, 4, "ab"},
      {{u'a', u'b'}, 3, "a"},  // the odd byte is dropped
      {{u'a'}, 1, ""},
      {{u'a'}, 0, ""},
      {{u'a'}, -2, ""},
      {{0xD83D, 0xDE00}, 4, "\xF0\x9F\x98\x80"},
      {{0xD83D, u'x'}, 4, "\xEF\xBF\xBD" "x"},
      {{0xDE00}, 2, "\xEF\xBF\xBD"},
  };
  for (const auto& c : kCases) EXPECT_EQ(imeText(c.units.data(), c.bytes), c.want) << c.bytes;
  EXPECT_EQ(imeText(nullptr, 8), "");
}

// Reads a field in the machine's own byte order, as the record is written, and by memcpy so that
// the offset needs no alignment.
uint32_t at(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

TEST(Reconvert, RecordLayoutAndRefusals) {
  const std::u16string units = u"ab\u4e2dc";
  // The 0xEE fill differs from what the record writes next to it, so an untouched byte at 40 shows
  // that writing stopped at the record's end.
  std::vector<uint8_t> buf(64, 0xEE);
  // Four units take 2 × 4 + 32 = 40 bytes.
  ASSERT_EQ(reconvertSize(units.size()), 40u);
  ASSERT_EQ(writeReconvert(buf.data(), buf.size(), units, 1, 3), 40u);
  struct Field {
    size_t off;
    uint32_t want;
  };
  // dwSize, dwVersion, dwStrLen, dwStrOffset, comp len/offset, target len/offset.
  const Field kFields[] = {{0, 40}, {4, 0}, {8, 4}, {12, 32}, {16, 2}, {20, 2}, {24, 2}, {28, 2}};
  for (const auto& f : kFields) EXPECT_EQ(at(buf, f.off), f.want) << f.off;
  EXPECT_EQ(std::memcmp(buf.data() + 32, units.data(), 8), 0);
  EXPECT_EQ(buf[40], 0xEE) << "no terminator is written";

  struct Refusal {
    const char* name;
    uint64_t size;
    int64_t start, end;
  };
  // The size of 39 is one short of the 40 needed; the other rows have room enough, so only their
  // selection can cause the refusal. The end of 5 is one past the four units.
  const Refusal kRefusals[] = {
      {"one byte too small", 39, 0, 0},
      {"selection past the end", 64, 0, 5},
      {"reversed selection", 64, 3, 1},
      {"negative start", 64, -1, 1},
  };
  for (const auto& r : kRefusals) EXPECT_EQ(writeReconvert(buf.data(), r.size, units, r.start, r.end), 0u) << r.name;
  EXPECT_EQ(writeReconvert(nullptr, 64, units, 0, 0), 0u);
  EXPECT_EQ(reconvertSize(0), 32u);
  // 2^31 units would need 2^32 bytes for the text alone.
  EXPECT_EQ(reconvertSize(uint64_t{1} << 31), 0u) << "a size that does not fit 32 bits";
}

TEST(Reconvert, ConfirmedRangeStaysInsideTheDocument) {
  struct Case {
    const char* name;
    uint32_t offset, len;
    uint64_t units;
    bool ok;
    int64_t from, to;
  };
  // Offsets are bytes and lengths are units: offset 2 with length 2 is [1, 3). Offset 8 is unit 4,
  // the end of the document, which is allowed for an empty range.
  const Case kCases[] = {
      {"whole document", 0, 4, 4, true, 0, 4},
      {"middle", 2, 2, 4, true, 1, 3},
      {"odd byte offset floors", 3, 1, 4, true, 1, 2},
      {"empty at the end", 8, 0, 4, true, 4, 4},
      {"ends past the document", 4, 3, 4, false, 0, 0},
      {"starts past the document", 10, 0, 4, false, 0, 0},
      // In 32 bits the sum wraps to 1, below the length, while the start is far beyond.
      {"sum wraps in 32 bits", 0xFFFFFFFE, 2, 4, false, 0, 0},
      {"huge length", 0, 0xFFFFFFFF, 4, false, 0, 0},
  };
  for (const auto& c : kCases) {
    const auto got = confirmedRange(c.offset, c.len, c.units);
    // The assertion ends the test on a mismatch, so past it an empty result is an expected refusal
    // with no range to compare.
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->from, c.from) << c.name;
    EXPECT_EQ(got->to, c.to) << c.name;
  }
}

}  // namespace
}  // namespace vesk::windows
