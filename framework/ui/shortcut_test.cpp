/*
 * Checks the key table, the two text forms, that the accelerator form parses, and that an element
 * receives the display form.
 */
#include "framework/ui/shortcut.h"

#include <gtest/gtest.h>

#include "framework/internal/accelerator/accelerator.h"
#include "framework/ui/element.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

TEST(KeyName, Table) {
  struct Case {
    uint16_t key;
    const char* want;
  };
  // The rows sit on edges of the ranges and in the gaps: 32 is the last punctuation key, 33 to 39
  // have no name, and 0xFFFF is the largest code.
  constexpr Case kCases[] = {
      {0, ""},       {1, "Enter"},  {5, "Space"}, {6, "Delete"}, {7, ""},     {8, "Home"},
      {15, "Down"},  {16, "F1"},    {27, "F12"},  {28, "-"},     {32, "/"},   {33, ""},
      {39, ""},      {40, "0"},     {49, "9"},    {50, "a"},     {75, "z"},   {76, ""},
      {0xFFFF, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(keyName(c.key), c.want) << c.key;
}

TEST(ShortcutTexts, DisplayAndAcceleratorForms) {
  struct Case {
    Modifiers mods;
    uint16_t key;
    const char* text;
    const char* accel;
  };
  // 15 sets the four modifier bits and fixes their order. A nameless key such as 7 gives empty
  // text even with Ctrl held.
  constexpr Case kCases[] = {
      {2 | 1, 75, "Ctrl+Shift+Z", "Ctrl+Shift+z"},
      {4, 1, "Alt+Enter", "Alt+Enter"},
      {0, 20, "F5", "F5"},
      {2, 28, "Ctrl+-", "Ctrl+-"},
      {15, 41, "Win+Ctrl+Alt+Shift+1", "Super+Ctrl+Alt+Shift+1"},
      {8, 60, "Win+K", "Super+k"},
      {2, 7, "", ""},
      {2, 33, "", ""},
      {0, 0, "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(shortcutText(c.mods, c.key), c.text) << int(c.mods) << " " << c.key;
    EXPECT_EQ(accelerator(c.mods, c.key), c.accel) << int(c.mods) << " " << c.key;
  }
}

// Native menus parse the accelerator form; a form their grammar rejects would
// leave every native entry without its shortcut.
TEST(ShortcutTexts, AcceleratorsParseForNativeMenus) {
  // 1 to 75 spans the named keys. Codes without a name give an empty string and are skipped, and
  // so are combinations without a modifier.
  for (uint16_t k = 1; k <= 75; k++) {
    for (Modifiers m : {Modifiers(0), Modifiers(2), Modifiers(2 | 1), Modifiers(8 | 4)}) {
      const std::string a = accelerator(m, k);
      if (a.empty() || m == 0) continue;
      EXPECT_TRUE(accelerator::Parse(a, "windows").has_value()) << a;
    }
  }
}

TEST(ShortcutTexts, AccessibleShortcutOfAnElement) {
  testing::Win w;
  const nodeID a = w.Box(w.e.root), b = w.Box(w.e.root);
  // 2 is Ctrl and 60 is letter 60 - 50 = 10, which is k, shown as K.
  KeyShortcuts(Element(&w.e, a), 2, 60);
  KeyShortcuts(Element(&w.e, b), 2, 7);  // a key without a name sets nothing
  EXPECT_EQ(testing::keysOf(w.e.x(a)), "Ctrl+K");
  EXPECT_EQ(testing::keysOf(w.e.x(b)), "");
  KeyShortcuts(Element(), 2, 60);  // a stale element is ignored
}

}  // namespace
}  // namespace vesk::ui
