/*
 * Checks the shortcut parser through its public Parse function with two tables, one of accepted
 * texts and one of refused texts. Accepted rows compare the modifier bits and the canonical key,
 * while refused rows compare the complete error message. A last test reads single bits back
 * through Has.
 */
#include "framework/internal/accelerator/accelerator.h"

#include <gtest/gtest.h>

namespace vesk::accelerator {
namespace {

// Rows name their platform because "CmdOrCtrl" depends on it: the same text gives kCtrl on
// "windows" and kCmd on "darwin".
TEST(AcceleratorParse, Accepted) {
  struct Case {
    const char* text;
    const char* platform;
    Modifiers mods;
    const char* key;
  };
  // The " ctrl + alt + del " row covers three steps at once: spaces trimmed around each piece,
  // words matched without regard to case, and the alias "del" turned into "Delete".
  const Case kCases[] = {
      {"CmdOrCtrl+Shift+X", "windows", kCtrl | kShift, "x"},
      {"CmdOrCtrl+Shift+X", "darwin", kCmd | kShift, "x"},
      {"CommandOrControl+a", "ios", kCmd, "a"},
      {"Ctrl++", "windows", kCtrl, "+"},
      {"+", "windows", 0, "+"},
      {"CmdOrCtrl+Plus", "windows", kCtrl, "+"},
      {" ctrl + alt + del ", "windows", kCtrl | kAlt, "Delete"},
      {"Ctrl+Ctrl+A", "windows", kCtrl, "a"},  // repeating a modifier is allowed
      {"Super+Option+AltGr+Meta+Win+Control+Command+Shift+F1", "windows", kCmd | kCtrl | kAlt | kShift, "F1"},
      {"F11", "windows", 0, "F11"},
      {"f24", "windows", 0, "F24"},
      {"num5", "windows", 0, "Num5"},
      {"NUM0", "windows", 0, "Num0"},
      {"Shift+NumMult", "windows", kShift, "NumMult"},
      {"Esc", "windows", 0, "Escape"},
      {"Return", "windows", 0, "Enter"},
      {"PAGEDOWN", "windows", 0, "PageDown"},
      {"MediaPlayPause", "windows", 0, "MediaPlayPause"},
      {"Ctrl+-", "windows", kCtrl, "-"},
      // One character beyond ASCII is lowered by its code point, not by byte.
      {"Ctrl+Ä", "windows", kCtrl, "ä"},
      {"Alt+Σ", "windows", kAlt, "σ"},
      {"Ctrl+ß", "windows", kCtrl, "ß"},
      // The last part is the key even when it spells a modifier's letter.
      {"Shift+S", "windows", kShift, "s"},
  };
  for (const auto& c : kCases) {
    auto got = Parse(c.text, c.platform);
    // An assertion rather than an expectation, since the next lines dereference the result. It
    // ends the whole table at the first refused row.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(got->Modifiers, c.mods) << c.text;
    EXPECT_EQ(got->Key, c.key) << c.text;
  }
}

// Messages are compared in full, so changing their wording in the parser means changing this table
// too.
TEST(AcceleratorParse, Refused) {
  struct Case {
    const char* text;
    const char* want;
  };
  // "Ctrl+++" splits into "Ctrl" and three empty pieces. The last two merge into the plus key, and
  // the empty one left in the middle is what gets refused.
  const Case kCases[] = {
      {"", "accelerator: empty accelerator"},
      {" \t ", "accelerator: empty accelerator"},
      {"Ctrl+", R"(accelerator: invalid accelerator "Ctrl+")"},
      {"+A", R"(accelerator: invalid accelerator "+A")"},
      {"Ctrl+ +A", R"(accelerator: invalid accelerator "Ctrl+ +A")"},
      {"Ctrl+++", R"(accelerator: invalid accelerator "Ctrl+++")"},
      {"Hyper+A", R"(accelerator: unknown modifier "Hyper" in "Hyper+A")"},
      {"Ctrl+X+A", R"(accelerator: unknown modifier "X" in "Ctrl+X+A")"},
      {"Alt+Shift", R"(accelerator: unknown key "Shift" in "Alt+Shift")"},
      {"F25", R"(accelerator: unknown key "F25" in "F25")"},
      {"F05", R"(accelerator: unknown key "F05" in "F05")"},
      {"F0", R"(accelerator: unknown key "F0" in "F0")"},
      {"F99", R"(accelerator: unknown key "F99" in "F99")"},
      // Far more digits than an int holds.
      {"F99999999999999999999", R"(accelerator: unknown key "F99999999999999999999" in "F99999999999999999999")"},
      {"F+1", R"(accelerator: unknown modifier "F" in "F+1")"},
      {"F-1", R"(accelerator: unknown key "F-1" in "F-1")"},
      {"Num12", R"(accelerator: unknown key "Num12" in "Num12")"},
      {"Ctrl+Åb", R"(accelerator: unknown key "Åb" in "Ctrl+Åb")"},
      // A lone byte that is no UTF-8 is no character either.
      {"Ctrl+\xff", R"(accelerator: unknown key "\xff" in "Ctrl+\xff")"},
      {"Alt+\x80", R"(accelerator: unknown key "\x80" in "Alt+\x80")"},
  };
  for (const auto& c : kCases) {
    auto got = Parse(c.text, "windows");
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().Message(), c.want) << c.text;
  }
}

// Asks for both set and unset bits, so a Has that ignored its argument would fail.
TEST(AcceleratorParse, HasTellsEachBit) {
  auto a = Parse("Ctrl+Shift+K", "windows");
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->Has(kCtrl));
  EXPECT_TRUE(a->Has(kShift));
  EXPECT_FALSE(a->Has(kAlt));
  EXPECT_FALSE(a->Has(kCmd));
}

}  // namespace
}  // namespace vesk::accelerator
