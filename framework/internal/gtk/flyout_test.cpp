/*
 * Checks windows that open beside an anchor rectangle in a parent window and close once the focus
 * leaves their family, meaning the owner's flyouts, flyouts opened from those, and modal children.
 * Owner and FlyoutOf build the options, Make opens the window, and ShowFocused waits until it
 * really has the focus. Most of the behaviour follows from focus moving between real windows, so
 * the order in which they are shown matters: the unrelated window comes first and the owner after
 * it. A test that expects nothing to happen settles first, to give a wrong event time to arrive.
 */
#include <gtk/gtk.h>

#include <memory>

#include <gtest/gtest.h>

#include "framework/internal/gtk/testenv_test.h"
#include "framework/internal/gtk/window_linux.h"

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::RecordingWindow;
using testing::Settle;
using testing::TheBackend;

// The handler comes first so that it outlives the window, which keeps a raw pointer to it.
struct Made {
  std::unique_ptr<RecordingWindow> h = std::make_unique<RecordingWindow>();
  std::unique_ptr<platform::Window> w;
};

Made Make(const platform::WindowOptions& o) {
  Made m;
  auto w = TheBackend().NewWindow(o, m.h.get());
  EXPECT_TRUE(w.has_value());
  if (w) m.w = std::move(*w);
  return m;
}

platform::WindowOptions Owner(int64_t x, int64_t y) {
  platform::WindowOptions o;
  o.Title = "owner";
  o.X = x;
  o.Y = y;
  o.Width = 400;
  o.Height = 300;
  o.UseContentSize = true;
  o.Resizable = o.Movable = o.Minimizable = o.Maximizable = o.Closable = o.Focusable = true;
  return o;
}

// The anchor is in the parent's content coordinates. The size of 200 by 150 and the gap of 4 come
// back in the positions the placement test expects.
platform::WindowOptions FlyoutOf(platform::Window* parent, platform::Rect anchor, bool focusable = true) {
  platform::WindowOptions o;
  o.Title = "flyout";
  o.Width = 200;
  o.Height = 150;
  o.Parent = parent;
  platform::Flyout f;
  f.Anchor = anchor;
  f.Side = 0;   // below
  f.Align = 0;  // start edges lined up
  f.Gap = 4;
  f.Focusable = focusable;
  o.Flyout = f;
  return o;
}

void ShowFocused(Made& m) {
  m.w->Show();
  // Saw remembers a past event and IsFocused tells the present state; both are needed. A failure
  // here returns from this helper and not from the test that called it.
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Focused") && m.w->IsFocused(); }));
}

// Below: an anchor at 30 with height 24 and gap 4 puts the top 58 under the content's top. Above:
// the anchor starts 30 over the end of the work area, so 24 + 4 + 150 does not fit. If the area
// ended at 768, the anchor would start at 738 and the flyout at 738 - 4 - 150 = 584.
TEST(Flyout, IsPlacedBesideItsAnchorInsideTheWorkArea) {
  Made owner = Make(Owner(60, 60));
  ShowFocused(owner);
  Settle();
  platform::Rect c = owner.w->ContentBounds();
  platform::Rect work = TheBackend().Screen()->Displays().front().WorkArea;
  struct Case {
    const char* name;
    platform::Rect anchor;  // in the owner's content
    int64_t want_x, want_y;
  } cases[] = {
      {"below its anchor", {20, 30, 100, 24}, c.X + 20, c.Y + 30 + 24 + 4},
      // No room below: it opens above the anchor instead.
      {"above an anchor near the bottom", {20, work.Y + work.Height - c.Y - 30, 100, 24}, c.X + 20,
       work.Y + work.Height - 30 - 4 - 150},
  };
  for (const Case& k : cases) {
    // Not focusable, so the wait below is for visibility and position and not for focus.
    Made f = Make(FlyoutOf(owner.w.get(), k.anchor, false));
    f.w->Show();
    ASSERT_TRUE(Pump([&] {
      platform::Rect b = f.w->Bounds();
      return f.w->IsVisible() && b == platform::Rect{k.want_x, k.want_y, 200, 150};
    })) << k.name << ": at " << f.w->Bounds().X << "," << f.w->Bounds().Y << " " << f.w->Bounds().Width << "x"
        << f.w->Bounds().Height;
    f.w->Close();
  }
  owner.w->Close();
}

TEST(Flyout, LosingTheFocusOutsideItsFamilyClosesIt) {
  Made owner = Make(Owner(60, 60));
  Made other = Make(Owner(500, 300));
  ShowFocused(other);
  ShowFocused(owner);
  Made f = Make(FlyoutOf(owner.w.get(), {20, 30, 100, 24}));
  ShowFocused(f);
  other.w->Focus();
  ASSERT_TRUE(Pump([&] { return f.h->Saw("Closed"); }));
  // Losing the focus asks the handler once, and not again while closing.
  EXPECT_EQ(f.h->Count("ShouldClose"), 1);
  owner.w->Close();
  other.w->Close();
}

TEST(Flyout, FocusInAChildFlyoutOrAModalChildKeepsIt) {
  Made owner = Make(Owner(60, 60));
  ShowFocused(owner);
  Made f = Make(FlyoutOf(owner.w.get(), {20, 30, 100, 24}));
  ShowFocused(f);
  // A flyout opened from the flyout takes the focus: the family keeps it.
  Made child = Make(FlyoutOf(f.w.get(), {10, 10, 50, 20}));
  ShowFocused(child);
  Settle();
  EXPECT_FALSE(f.h->Saw("ShouldClose"));
  child.w->Close();
  // The focus is put back on the flyout explicitly, so that the dialog part starts from a known
  // state.
  f.w->Focus();
  ASSERT_TRUE(Pump([&] { return f.w->IsFocused(); }));
  // A modal dialog of the flyout keeps it open too.
  platform::WindowOptions dialog = Owner(100, 100);
  // An ordinary window, not a flyout: being a modal child is what makes it family.
  dialog.Parent = f.w.get();
  dialog.Modal = true;
  Made modal = Make(dialog);
  ShowFocused(modal);
  Settle();
  EXPECT_FALSE(f.h->Saw("ShouldClose"));
  EXPECT_TRUE(f.w->IsVisible());
  modal.w->Close();
  f.w->Close();
  owner.w->Close();
}

// The handler's refusal is final for that loss of focus: the flyout stays visible although another
// window is now active.
TEST(Flyout, ARefusedDismissalLeavesItOpen) {
  Made owner = Make(Owner(60, 60));
  Made other = Make(Owner(500, 300));
  ShowFocused(other);
  ShowFocused(owner);
  Made f = Make(FlyoutOf(owner.w.get(), {20, 30, 100, 24}));
  f.h->allow_close = false;
  ShowFocused(f);
  other.w->Focus();
  ASSERT_TRUE(Pump([&] { return f.h->Saw("ShouldClose"); }));
  Settle();
  EXPECT_FALSE(f.h->Saw("Closed"));
  EXPECT_TRUE(f.w->IsVisible());
  f.w->Close();
  owner.w->Close();
  other.w->Close();
}

// GTK sets the backdrop flag on the widgets of an inactive window, and themes use it for the
// inactive look.
bool Backdrop(Made& m) {
  auto* w = static_cast<Window*>(m.w.get());
  return gtk_widget_get_state_flags(GTK_WIDGET(w->gtk_window())) & GTK_STATE_FLAG_BACKDROP;
}

TEST(Flyout, TheOwnerLooksActiveWhileItsFlyoutHasTheFocus) {
  Made owner = Make(Owner(60, 60));
  Made other = Make(Owner(500, 300));
  ShowFocused(other);
  ShowFocused(owner);
  ASSERT_TRUE(Pump([&] { return !Backdrop(owner) && Backdrop(other); }));
  Made f = Make(FlyoutOf(owner.w.get(), {20, 30, 100, 24}));
  ShowFocused(f);
  // The owner has really lost the focus by now, so the look checked next comes from its flyout.
  ASSERT_TRUE(Pump([&] { return !owner.w->IsFocused(); }));
  Settle();
  EXPECT_FALSE(Backdrop(owner)) << "the owner of the focused flyout";
  EXPECT_TRUE(Backdrop(other));
  // The framework's own wish holds without a flyout too.
  other.w->SetActiveAppearance(true);
  EXPECT_FALSE(Backdrop(other));
  other.w->SetActiveAppearance(false);
  EXPECT_TRUE(Backdrop(other));
  f.w->Close();
  other.w->Focus();
  ASSERT_TRUE(Pump([&] { return other.w->IsFocused(); }));
  // With the flyout closed, nothing keeps the owner looking active once another window has the
  // focus.
  EXPECT_TRUE(Pump([&] { return Backdrop(owner); }));
  owner.w->Close();
  other.w->Close();
}

TEST(Flyout, AFlyoutThatOutlivesItsOwnerLeavesTheFamily) {
  Made owner = Make(Owner(60, 60));
  ShowFocused(owner);
  Made f = Make(FlyoutOf(owner.w.get(), {20, 30, 100, 24}));
  ShowFocused(f);
  Made child = Make(FlyoutOf(f.w.get(), {10, 10, 50, 20}));
  ShowFocused(child);
  // The middle of the family goes, and its owner drops it at once.
  f.h->on_closed = [&] { f.w.reset(); };
  // The handler resets f.w from inside this call, so the window object is destroyed while its own
  // Close is still running, and Close must cope with that.
  f.w->Close();
  ASSERT_FALSE(f.w);
  // The focused flyout that is left no longer counts for the owner's look.
  owner.w->SetActiveAppearance(true);
  // Switching the wish on and off makes the owner work out its look again. The child still has the
  // focus, but its link to the owner went with the middle flyout.
  owner.w->SetActiveAppearance(false);
  EXPECT_TRUE(Backdrop(owner));
  EXPECT_TRUE(child.w->IsVisible());
  child.w->Focus();
  Settle();
  // Focusing the child again must not reach the owner through the destroyed flyout.
  EXPECT_TRUE(Backdrop(owner));
  child.w->Close();
  owner.w->Close();
}

}  // namespace
}  // namespace vesk::gtk
