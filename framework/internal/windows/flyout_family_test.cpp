/*
 * Checks the flyout family rules on plain fakes, with no real windows. The fixture builds a small
 * ownership tree for each test and lists it in `all`; the tests then flip flags or add a dialog
 * and compare the answers. The list holds pointers, so a flag changed in the middle of a test
 * shows in the next call.
 */
#include "framework/internal/windows/flyout_family.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

struct fake : familyMember {
  const fake* parent = nullptr;
  bool flyout = false, focusable = false, closed = false, destroying = false, visible = true, modal = false;
  const familyMember* familyParent() const override { return parent; }
  bool isFlyout() const override { return flyout; }
  bool focusableFlyout() const override { return flyout && focusable; }
  bool isClosed() const override { return closed; }
  bool isDestroying() const override { return destroying; }
  bool isVisible() const override { return visible; }
  bool isModal() const override { return modal; }
};

// main ← menu (focusable flyout) ← sub (focusable flyout); main ← other window.
struct Family : ::testing::Test {
  fake main, menu, sub, other, stranger;
  std::vector<const familyMember*> all;
  void SetUp() override {
    menu.parent = &main, menu.flyout = menu.focusable = true;
    sub.parent = &menu, sub.flyout = sub.focusable = true;
    other.parent = &main;
    all = {&main, &menu, &sub, &other, &stranger};
  }
};

// Activating the owner still dismisses menu: main lies above it, so atOrBelow fails, while sub
// reaches menu through its parent and keeps it.
TEST_F(Family, Deactivation) {
  struct Case {
    const char* name;
    const familyMember* activated;
    bool tray_cursor;
    dismissal want;
  };
  const Case kCases[] = {
      {"another program", nullptr, false, dismissal::dismiss},
      {"a child flyout", &sub, false, dismissal::keep},
      {"the owner", &main, false, dismissal::dismiss},
      {"an unrelated window", &stranger, false, dismissal::dismiss},
      {"the tray icon under the cursor", nullptr, true, dismissal::ownersOnly},
  };
  for (const auto& c : kCases) EXPECT_EQ(onDeactivate(&menu, c.activated, all, c.tray_cursor), c.want) << c.name;
}

TEST_F(Family, ModalOfTheFlyoutKeepsIt) {
  fake dialog;
  dialog.parent = &menu, dialog.modal = true;
  all.push_back(&dialog);
  EXPECT_EQ(onDeactivate(&menu, &dialog, all, false), dismissal::keep);
  // With sub closed, menu is the one flyout left that could count for main.
  sub.closed = true;
  EXPECT_FALSE(ownsFocusableFlyout(&main, all));  // the modal hides the flyout from the owner's look
  // A closed modal no longer holds menu, so losing the activation to another program dismisses it.
  dialog.closed = true;
  EXPECT_EQ(onDeactivate(&menu, nullptr, all, false), dismissal::dismiss);
}

TEST_F(Family, OwnsFocusableFlyout) {
  EXPECT_TRUE(ownsFocusableFlyout(&main, all));
  EXPECT_TRUE(ownsFocusableFlyout(&menu, all));
  EXPECT_FALSE(ownsFocusableFlyout(&other, all));
  // sub owns no flyout and is not its own ancestor.
  EXPECT_FALSE(ownsFocusableFlyout(&sub, all));
  menu.visible = sub.visible = false;
  EXPECT_FALSE(ownsFocusableFlyout(&main, all));
  // Each flyout now fails a different condition: menu is not focusable, sub is closed.
  menu.visible = true, menu.focusable = false, sub.closed = true;
  EXPECT_FALSE(ownsFocusableFlyout(&main, all));
}

TEST_F(Family, OwnersLosingFocus) {
  using V = std::vector<const familyMember*>;
  EXPECT_EQ(ownersLosingFocus(&sub, nullptr), (V{&main}));  // flyout owners keep their own look
  EXPECT_EQ(ownersLosingFocus(&sub, &main), V{});
  EXPECT_EQ(ownersLosingFocus(&sub, &other), V{});  // the owner's other window is still the family's
  EXPECT_EQ(ownersLosingFocus(&sub, &stranger), (V{&main}));
  // The walk from sub passes over menu as a flyout and main as closed, which leaves the list
  // empty.
  main.closed = true;
  EXPECT_EQ(ownersLosingFocus(&sub, nullptr), V{});
}

}  // namespace
}  // namespace vesk::windows
