/*
 * Checks the functions that decode Win32 message words and settings into keys, scroll amounts,
 * cursor ids and pointer kinds, and the joiner that turns UTF-16 units into UTF-8 text. Inputs are
 * built as plain integers and compared with fixed results, so no window is opened. Tables run
 * their rows through one function and print the row's name or input on a mismatch. The joiner
 * carries state from unit to unit, so its test makes a new one for each case.
 */
#include "framework/internal/windows/surface_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::windows {
namespace {

// lParam of a key message with scan code |scan|, optionally extended.
int64_t keyParam(uint32_t scan, bool extended = false) {
  // The scan code sits in bits 16 to 23, the extended flag in bit 24 and a repeat count of 1 in
  // the low word: keyParam(0x4B, true) is 0x14B0001.
  return (int64_t{scan} << 16) | (extended ? int64_t{1} << 24 : 0) | 1;
}

TEST(VkKey, Table) {
  struct Case {
    uint32_t vk;
    platform::Key want;
  };
  // Runs of codes are checked at their ends: 0x41 to 0x5A give 50 to 75, and 0x7C, one past the
  // last function key in the table, gives 0 for no key. Digits and their number pad twins share a
  // result, so 0x30 and 0x60 both give 40.
  const Case kCases[] = {
      {0x0D, 1},  {0x1B, 2},  {0x08, 3},  {0x09, 4},  {0x20, 5},  {0x2E, 6},  {0x2D, 7},  {0x24, 8},
      {0x23, 9},  {0x21, 10}, {0x22, 11}, {0x25, 12}, {0x27, 13}, {0x26, 14}, {0x28, 15}, {0x70, 16},
      {0x7B, 27}, {0x7C, 0},  {0xBD, 28}, {0x6D, 28}, {0xBB, 29}, {0xBC, 30}, {0xBE, 31}, {0x6E, 31},
      {0xBF, 32}, {0x6F, 32}, {0xBA, 33}, {0xDE, 34}, {0xDB, 35}, {0xDD, 36}, {0xDC, 37}, {0xC0, 38},
      {0x5D, 39}, {0x30, 40}, {0x39, 49}, {0x60, 40}, {0x69, 49}, {0x41, 50}, {0x5A, 75}, {0xA6, 76},
      {0xA7, 77}, {0x6B, 0},  {0x6A, 0},  {0x10, 0},  {0xE5, 0},  {0xE7, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(vkKey(c.vk), c.want) << std::hex << c.vk;
}

TEST(KeyAndPosition, Table) {
  struct Case {
    const char* name;
    uint32_t vk;
    int64_t lparam;
    bool up;
    platform::Modifiers mods;
    keyPosition want;
  };
  // Modifier bits are 1 for Shift and 2 for Ctrl, so 3 is both. The wanted triple is key, physical
  // key and whether a key event is sent; false leaves the press to the raw key path.
  const Case kCases[] = {
      {"Ctrl+Shift+A", 0x41, keyParam(0x1E), false, 3, {50, 50, true}},
      {"unmapped key at a position, no modifiers: raw", 0xE2, keyParam(0x2B), false, 0, {0, 37, false}},
      {"unmapped key at a position with Ctrl: key event", 0xE2, keyParam(0x2B), false, 2, {0, 37, true}},
      {"shift alone does not count", 0xE2, keyParam(0x2B), false, 1, {0, 37, false}},
      {"key-up at a position is always a key event", 0xE2, keyParam(0x2B), true, 0, {0, 37, true}},
      {"extended key has no position", 0x25, keyParam(0x4B, true), false, 0, {12, 0, true}},
      {"input-method key is never a key event", 0xE5, keyParam(0x1E), false, 2, {0, 0, false}},
      {"unknown scan code and key", 0xFF, keyParam(0x7F), true, 0, {0, 0, false}},
  };
  for (const auto& c : kCases) {
    const auto got = keyAndPosition(c.vk, c.lparam, c.up, c.mods);
    EXPECT_EQ(got.key, c.want.key) << c.name;
    EXPECT_EQ(got.physical, c.want.physical) << c.name;
    EXPECT_EQ(got.keyEvent, c.want.keyEvent) << c.name;
  }
  // The scan code here is that of A, yet the input-method codes still give 0, so a key the input
  // method took cannot be reported as a raw A.
  EXPECT_EQ(keyCode(0xE5, keyParam(0x1E)), 0);
  EXPECT_EQ(keyCode(0xE7, keyParam(0x1E)), 0);
  EXPECT_EQ(keyCode(0x41, keyParam(0x1E)), 4) << "HID usage of A";
}

TEST(Wheel, ScrollZoomAndPrecision) {
  EXPECT_DOUBLE_EQ(-wheelAmount(120, 3), -99) << "a forward notch scrolls up by 3 lines";
  EXPECT_DOUBLE_EQ(-wheelAmount(-120, 3), 99);
  // Half a notch at 3 lines of 33 units each: 60 / 120 * 3 * 33 = 49.5.
  EXPECT_DOUBLE_EQ(wheelAmount(60, 3), 49.5);
  EXPECT_DOUBLE_EQ(wheelAmount(-32768, 1), -32768 / 120.0 * 33);
  EXPECT_DOUBLE_EQ(wheelAmount(0, 3), 0);
  // A delta of 360 doubles the scale, so 40 gives 2 to the power 40/360, and nine such steps make
  // a factor of 2.
  EXPECT_DOUBLE_EQ(pinchScale(40), std::pow(2.0, 1.0 / 9.0));
  EXPECT_DOUBLE_EQ(pinchScale(-360), 0.5);
  EXPECT_TRUE(wheelZooms(true, 40, 0x8)) << "pinch";
  EXPECT_FALSE(wheelZooms(true, 120, 0x8)) << "Ctrl with a whole notch scrolls";
  EXPECT_FALSE(wheelZooms(false, 40, 0x8)) << "horizontal never zooms";
  EXPECT_FALSE(wheelZooms(true, 40, 0)) << "no Ctrl";
  EXPECT_FALSE(wheelZooms(true, 0, 0x8)) << "delta 0 is a whole multiple";
  EXPECT_FALSE(preciseWheel(120, false));
  EXPECT_FALSE(preciseWheel(-240, false));
  EXPECT_TRUE(preciseWheel(120, true)) << "touch pad source";
  EXPECT_TRUE(preciseWheel(7, false));
  // 273 * 120 is 32760, which leaves 8 over. This is also the lowest 16-bit delta, where negating
  // within 16 bits would overflow.
  EXPECT_TRUE(preciseWheel(-32768, false)) << "-32768 is not a multiple of 120";
}

TEST(Wheel, LinesSetting) {
  EXPECT_EQ(wheelLinesFrom(true, 5), 5);
  EXPECT_EQ(wheelLinesFrom(true, 99), 99);
  // 99 is the highest count taken as it stands; from 100 on, at 0 and after a failed query the
  // result is 3.
  EXPECT_EQ(wheelLinesFrom(true, 100), 3);
  EXPECT_EQ(wheelLinesFrom(true, 0), 3);
  EXPECT_EQ(wheelLinesFrom(true, 0xFFFFFFFF), 3) << "page scrolling";
  EXPECT_EQ(wheelLinesFrom(false, 5), 3);
}

TEST(AppKeys, ExtraButtonsAndCommands) {
  EXPECT_EQ(xButtonKey(1), 76);
  EXPECT_EQ(xButtonKey(2), 77);
  // Button numbers other than 2 fall back to 76, whereas an unknown application command gives 0 so
  // that the caller can pass it on.
  EXPECT_EQ(xButtonKey(0), 76);
  EXPECT_EQ(xButtonKey(7), 76);
  EXPECT_EQ(appCommandKey(1), 76);
  EXPECT_EQ(appCommandKey(2), 77);
  EXPECT_EQ(appCommandKey(8), 0);
}

TEST(SystemCursorFor, Table) {
  // The index is the cursor value. The 0 at index 22 means that no system cursor is loaded for it,
  // while values past the table get the same id as value 0.
  const uint32_t kWant[] = {32512, 32649, 32513, 32646, 32644, 32645, 32642, 32643, 32648, 32515, 32649,
                            32646, 32645, 32644, 32645, 32644, 32644, 32645, 32513, 32512, 32512, 32512,
                            0,     32650, 32514, 32651, 32512, 32512, 32512, 32646, 32648};
  for (uint8_t v = 0; v < std::size(kWant); ++v) EXPECT_EQ(systemCursorFor(v), kWant[v]) << int(v);
  EXPECT_EQ(systemCursorFor(31), 32512u);
  EXPECT_EQ(systemCursorFor(255), 32512u);
}

TEST(CharJoiner, Units) {
  struct Case {
    const char* name;
    std::vector<uint32_t> units;
    std::vector<std::string> want;
  };
  // A high half yields no text until its low half arrives: 0xD83D and 0xDE00 make U+1F600. A low
  // half without a partner becomes U+FFFD, but a high half that loses its partner is dropped
  // without output.
  const Case kCases[] = {
      {"pair joined", {0xD83D, 0xDE00}, {"\xF0\x9F\x98\x80"}},
      {"lone low half", {0xDE00}, {"\xEF\xBF\xBD"}},
      {"control characters dropped", {8, 13, 27, 127, 0x41}, {"A"}},
      {"high replaced by a second high", {0xD83D, 0xD83E, 0xDD14}, {"\xF0\x9F\xA4\x94"}},
      {"two-byte and three-byte", {0xE9, 0x20AC}, {"\xC3\xA9", "\xE2\x82\xAC"}},
      {"pair consumed: a following low half is lone", {0xD83D, 0xDE00, 0xDE00},
       {"\xF0\x9F\x98\x80", "\xEF\xBF\xBD"}},
      {"a character between the halves ends the pair", {0xD83D, 0x41, 0xDE00}, {"A", "\xEF\xBF\xBD"}},
      {"a control character between the halves ends the pair", {0xD83D, 8, 0xDE00}, {"\xEF\xBF\xBD"}},
  };
  for (const auto& c : kCases) {
    charJoiner j;
    std::vector<std::string> got;
    for (uint32_t u : c.units)
      if (auto s = j.unit(u)) got.push_back(*s);
    EXPECT_EQ(got, c.want) << c.name;
  }
}


// wParam of a pointer message: id in the low word, flags in the high word.
uint64_t pointerParam(uint16_t id, uint32_t flags) { return (uint64_t{flags} << 16) | id; }

TEST(FingerKind, OneContactEventPerTouchMessage) {
  constexpr uint32_t kInContact = 0x4, kPrimary = 0x2000, kCanceled = 0x8000;
  struct Case {
    const char* name;
    uint32_t msg, flags;
    platform::SurfaceEventKind want;
  };
  const Case kCases[] = {
      {"down", kPointerDown, kInContact | kPrimary, 38},
      {"moved in contact", kPointerUpdate, kInContact, 39},
      {"hovering", kPointerUpdate, 0, 0},
      {"up", kPointerUp, 0, 40},
      {"cancelled up", kPointerUp, kCanceled, 41},
      {"cancelled flag on a down is still a down", kPointerDown, kCanceled, 38},
      {"capture change is no contact message", kPointerCaptureChanged, kInContact, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(fingerKind(c.msg, pointerParam(7, c.flags)), c.want) << c.name;
  // The id has all 16 bits set, so an id bit leaking into the flags would show up as inContact.
  const auto f = pointerFlagsOf(pointerParam(0xFFFF, kPrimary | kCanceled));
  EXPECT_TRUE(f.primary);
  EXPECT_TRUE(f.canceled);
  EXPECT_FALSE(f.inContact);
  EXPECT_EQ(pointerIdOf(pointerParam(0xBEEF, 0xFFFF)), 0xBEEF);
  EXPECT_EQ(pointerIdOf(uint64_t{0x1234} << 32 | 5), 5) << "bits above the pointer flags";
}

TEST(MouseDevice, SignatureOfMessagesMadeFromPointers) {
  struct Case {
    uint64_t extra;
    platform::PointerKind want;
  };
  // The upper 24 of the low 32 bits must be 0xFF5157; bit 7 then tells touch (2) from pen (1), and
  // the other low bits do not matter.
  const Case kCases[] = {
      {0xFF515700, 1},  {0xFF515780, 2}, {0xFF5157FF, 2}, {0xFF51577F, 1},
      {0, 0},           {0xFF515600, 0}, {0x00515780, 0}, {0xFFFF515780, 2},  // bits above 31 are ignored
      {0x7F515780, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(mouseDeviceFrom(c.extra), c.want) << std::hex << c.extra;
}

TEST(PointerValues, PressureExtentsAndTapDistance) {
  EXPECT_EQ(pointerPressureFrom(true, 512), 0.5);
  EXPECT_EQ(pointerPressureFrom(true, 1024), 1.0);
  EXPECT_EQ(pointerPressureFrom(false, 512), 0.0);
  EXPECT_EQ(contactExtent(10, 30), 20);
  EXPECT_EQ(contactExtent(30, 10), 0) << "a reversed rectangle";
  EXPECT_EQ(contactExtent(INT32_MIN, INT32_MAX), int64_t{UINT32_MAX}) << "no 32-bit overflow";
  struct Case {
    int32_t metric;
    uint32_t dpi;
    double want;
  };
  // The system's distance (half of it) wins only when larger than 8 DIPs.
  const Case kCases[] = {{4, 96, 8}, {4, 192, 16}, {40, 96, 20}, {0, 144, 12}};
  // The results are pixels: at 192 DPI the floor of 8 DIPs is 16 pixels, and a metric of 40 halves
  // to 20, which beats the 8 pixels at 96 DPI.
  for (const auto& c : kCases) EXPECT_EQ(tapDistance(c.metric, c.dpi), c.want) << c.metric << " " << c.dpi;
}

}  // namespace
}  // namespace vesk::windows
