/*
 * Checks how a drag's result code, effect, escape flag and provider error combine into an outcome,
 * and how a preview is resampled. Both run from tables; the preview cases encode pixels as
 * letters, so that an expected bitmap can be read as a string.
 */
#include "framework/internal/windows/drag_outcome.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

TEST(DragOutcome, Table) {
  struct Case {
    const char* name;
    int32_t hr;
    uint32_t effect;
    bool escaped;
    bool provider_failed;
    uint8_t op;
    bool canceled, want_escaped;
    const char* err;  // null: none
  };
  // An escape counts only with a cancel, so the drop with the flag set stays a plain copy. Effect
  // 1 | 4 masked with 3 leaves 1, and a link alone leaves 0. The failure code is cast because it
  // is negative as a signed 32-bit value.
  const Case kCases[] = {
      {"copied", kDragDrop, 1, false, false, 1, false, false, nullptr},
      {"moved", kDragDrop, 2, false, false, 2, false, false, nullptr},
      {"copy and link masked", kDragDrop, 1 | 4, false, false, 1, false, false, nullptr},
      {"link only reads as none", kDragDrop, 4, false, false, 0, false, false, nullptr},
      {"dropped although the source escaped", kDragDrop, 1, true, false, 1, false, false, nullptr},
      {"cancelled", kDragCancel, 1, false, false, 0, true, false, nullptr},
      {"escaped", kDragCancel, 1, true, false, 0, true, true, nullptr},
      {"S_OK counts as cancelled", 0, 0, true, false, 0, true, true, nullptr},
      {"failed", static_cast<int32_t>(0x80004005), 0, true, false, 0, false, false,
       "vesk: DoDragDrop failed (HRESULT 0x80004005)"},
      {"provider error overrides a drop", kDragDrop, 1, false, true, 0, false, false, "provider broke"},
      {"provider error overrides an escape", kDragCancel, 0, true, true, 0, false, false, "provider broke"},
  };
  for (const auto& c : kCases) {
    std::optional<Error> provider;
    if (c.provider_failed) provider = Error("provider broke");
    const auto o = dragOutcomeOf(c.hr, c.effect, c.escaped, provider);
    EXPECT_EQ(o.operation, c.op) << c.name;
    EXPECT_EQ(o.canceled, c.canceled) << c.name;
    EXPECT_EQ(o.escaped, c.want_escaped) << c.name;
    // Asserted, not expected, because the message is read through the optional below.
    ASSERT_EQ(o.err.has_value(), c.err != nullptr) << c.name;
    if (c.err == nullptr) continue;
    EXPECT_EQ(o.err->Message(), c.err) << c.name;
  }
}

// Pixels as one letter each (the first byte), rows top first.
std::string pixels(std::string_view letters) {
  // The brace list makes a four-byte string, zero bytes included; a C string would end at the
  // first zero.
  std::string out;
  for (char c : letters) out += std::string{c, 0, 0, static_cast<char>(0xFF)};
  return out;
}
std::string letters(const dragBitmap& b) {
  std::string out;
  // Looks at the first byte of a pixel only, the one that carries the letter.
  for (size_t i = 0; i < b.pix.size(); i += 4) out.push_back(b.pix[i]);
  return out;
}

TEST(DragPreview, NearestNeighbourAtTheWindowScale) {
  struct Case {
    const char* name;
    int64_t w, h, hx, hy;
    double s;
    int32_t wantW, wantH, wantHX, wantHY;
    const char* want;
  };
  // At scale 1.5 columns 0, 1, 2 read source columns 0, 0, 1, and rows do the same: aab, aab, ccd.
  // At 0.5 a height of 1 truncates to 0 and is raised to 1.
  const Case cases[] = {
      {"96 DPI", 2, 2, 1, 1, 1.0, 2, 2, 1, 1, "abcd"},
      {"192 DPI doubles", 2, 1, 1, 0, 2.0, 4, 2, 2, 0, "aabbaabb"},
      {"144 DPI truncates", 2, 2, 1, 1, 1.5, 3, 3, 1, 1, "aabaabccd"},
      {"below 96 DPI", 3, 1, 2, 0, 0.5, 1, 1, 1, 0, "a"},
      {"too small raised to one", 1, 1, 0, 0, 0.25, 1, 1, 0, 0, "a"},
  };
  const std::string src = pixels("abcd");
  for (const Case& c : cases) {
    // Cut to exactly w × h × 4 bytes, the least that is accepted.
    auto b = scaleDragPreview(std::string_view(src).substr(0, static_cast<size_t>(c.w * c.h * 4)), c.w, c.h, c.hx,
                              c.hy, c.s);
    ASSERT_TRUE(b) << c.name;
    EXPECT_EQ(b->width, c.wantW) << c.name;
    EXPECT_EQ(b->height, c.wantH) << c.name;
    EXPECT_EQ(b->hotX, c.wantHX) << c.name;
    EXPECT_EQ(b->hotY, c.wantHY) << c.name;
    EXPECT_EQ(letters(*b), c.want) << c.name;
  }
  // 12 bytes are three pixels where 2 × 2 needs four.
  EXPECT_FALSE(scaleDragPreview(std::string_view(src).substr(0, 12), 2, 2, 0, 0, 1)) << "short pixels";
  EXPECT_FALSE(scaleDragPreview("", 0, 0, 0, 0, 1)) << "no preview";
}

}  // namespace
}  // namespace vesk::windows
