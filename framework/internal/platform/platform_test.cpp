/*
 * Checks the portable helpers of the platform layer: the unsupported error, the main thread's
 * identity, key codes, edit command names and replacing an item in a menu tree. Most are pure
 * lookups tried with known and unknown input. Menu::Apply changes the tree in place, so its test
 * builds nested menus first and then looks at them through the shared pointers it kept.
 */
#include "framework/internal/platform/platform.h"

#include <thread>

#include <gtest/gtest.h>

#include "framework/internal/platform/surface_event.h"
#include "framework/internal/platform/window.h"

namespace vesk::platform {
namespace {

TEST(UnsupportedErrorTest, RecognisedThroughWraps) {
  Error e = UnsupportedError();
  EXPECT_EQ(e.Message(), "not supported on this platform");
  EXPECT_TRUE(IsUnsupported(e));
  // Wrapping adds text but keeps the error code, and the code is what IsUnsupported compares.
  EXPECT_TRUE(IsUnsupported(Error::Wrap(e, "vesk: Shell.TrashItem")));
  EXPECT_FALSE(IsUnsupported(Error("vesk: something else")));
}

TEST(MainThreadTest, IsTheThreadThatInitialisedTheProgram) {
  EXPECT_EQ(MainThreadID(), std::this_thread::get_id());
  std::thread::id other;
  std::thread t([&] { other = std::this_thread::get_id(); });
  // The join must come before the comparison, as it makes the other thread's write to other
  // visible here.
  t.join();
  EXPECT_NE(MainThreadID(), other);
}

TEST(PhysicalKeyTest, ScanCodesOfTheUSLayout) {
  struct Case {
    uint32_t scan;
    bool extended;
    Key want;
  };
  // Besides mapped keys, the cases cover positions without a key (1, 14, 28, 42), the first code
  // past the 54-entry table (54), a far larger code, and an extended code whose plain form is a
  // letter.
  const Case cases[] = {
      {2, false, key::Digit(1)},  {10, false, key::Digit(9)},   {11, false, key::Digit(0)},
      {12, false, key::kMinus},   {13, false, key::kEquals},    {16, false, key::Letter('q')},
      {25, false, key::Letter('p')}, {26, false, key::kLeftBracket}, {27, false, key::kRightBracket},
      {30, false, key::Letter('a')}, {38, false, key::Letter('l')}, {39, false, key::kSemicolon},
      {40, false, key::kQuote},   {41, false, key::kGrave},     {43, false, key::kBackslash},
      {44, false, key::Letter('z')}, {50, false, key::Letter('m')}, {51, false, key::kComma},
      {53, false, key::kSlash},   {1, false, 0},                {14, false, 0},
      {28, false, 0},             {42, false, 0},               {54, false, 0},
      {30, true, 0},              {0xFFFF, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhysicalKeyForScanCode(c.scan, c.extended), c.want) << c.scan << " extended " << c.extended;
  }
  int mapped = 0;
  for (uint32_t s = 0; s < 128; ++s) mapped += PhysicalKeyForScanCode(s, false) != 0;
  // 12 keys in each of the first two rows of the table, 13 in the third and 10 in the last make
  // 47; an entry lost or added by mistake shows up here.
  EXPECT_EQ(mapped, 47);
}

TEST(KeyTest, CodesOfNamedKeys) {
  EXPECT_EQ(key::Function(1), 16);
  EXPECT_EQ(key::Function(12), 27);
  // Letter takes either case: A is 50 and z is 75, which spans the 26 letters.
  EXPECT_EQ(key::Letter('A'), 50);
  EXPECT_EQ(key::Letter('z'), 75);
  EXPECT_EQ(key::kBrowserForward, 77);
}

TEST(EditCommandTest, KnownNamesOnly) {
  for (std::string_view name : {"undo", "redo", "cut", "copy", "paste", "pasteAndMatchStyle", "delete", "selectAll"}) {
    EXPECT_TRUE(IsEditCommand(name)) << name;
  }
  // Matching is exact, so a different capital or a trailing space is enough to be refused.
  for (std::string_view name : {"zoomIn", "SelectAll", "", "copy "}) EXPECT_FALSE(IsEditCommand(name)) << name;
}

TEST(MenuApplyTest, ReplacesTheItemWhereverItSitsAndOnlyThere) {
  auto item = [](int64_t id, std::string label) {
    MenuItem it;
    it.ID = id;
    it.Label = std::move(label);
    return it;
  };
  auto deep = std::make_shared<Menu>();
  deep->Items = {item(5, "five")};
  auto sub = std::make_shared<Menu>();
  sub->Items = {item(3, "three"), item(4, "four")};
  sub->Items[1].Submenu = deep;
  Menu m;
  m.Items = {item(1, "one"), item(2, "two")};
  m.Items[1].Submenu = sub;

  // Items 2 and 4 are left out on purpose: the replacement built below has no submenu, so applying
  // it there would cut off the branch that later cases search.
  struct Case {
    int64_t id;
    bool found;
  } cases[] = {{1, true}, {3, true}, {5, true}, {9, false}};
  for (const Case& c : cases) {
    MenuItem changed = item(c.id, "changed");
    EXPECT_EQ(m.Apply(changed), c.found) << c.id;
  }
  EXPECT_EQ(m.Items[0].Label, "changed");
  EXPECT_EQ(m.Items[1].Label, "two");
  EXPECT_EQ(sub->Items[0].Label, "changed");
  EXPECT_EQ(deep->Items[0].Label, "changed");

  // The replacement takes the changed item's submenu with it and is not
  // searched again.
  MenuItem two = item(2, "two again");
  auto other = std::make_shared<Menu>();
  // The inner item shares id 2 with its parent. If Apply went on into the new copy, this label
  // would turn into "two again" and the menu would contain itself.
  other->Items = {item(2, "inner two")};
  two.Submenu = other;
  EXPECT_TRUE(m.Apply(two));
  EXPECT_EQ(m.Items[1].Submenu, other);
  EXPECT_EQ(other->Items[0].Label, "inner two");
}

}  // namespace
}  // namespace vesk::platform
