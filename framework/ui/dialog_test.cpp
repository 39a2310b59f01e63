#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/dialog.h"
#include "framework/ui/engine.h"
#include "framework/style/options.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/regions.h"
#include "framework/ui/spring.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::InputWin;
using testing::KeyDown;
using testing::Up;
namespace key = platform::key;

struct DialogWin : InputWin {
  reactive::Signal<bool> open = reactive::NewSignal<bool>(false);
  reactive::Signal<bool> refuse = reactive::NewSignal<bool>(false);
  std::vector<std::string> log;
  nodeID below = 0, ok = 0, panel = 0, field = 0;
  DialogWin() {
    e.mount([this] {
      below = Button(e.root, 0, 0, 400, 300, &log, "below");
      Dialog(open, [this](Element p) {
        panel = p.id;
        ok = Button(p.id, 0, 0, 100, 30, &log, "ok");
        field = At(p.id, 0, 0, 100, 30);
        e.n(field).flags |= kFocusable | kTextEdit;
      });
      reactive::NewEffect([this] {
        if (!open.Get() && reactive::Untrack([this] { return refuse.Get(); })) open.Set(true);
      });
    });
    Frame();
  }
  void Frame() { e.frame(host.now()); }
  void Click(float x, float y) {
    Send(Down(x, y));
    Send(Up(x, y));
  }
};

TEST(Dialogs, PressesOnTheBackdropCloseAndNeverReachBelow) {
  DialogWin w;
  w.e.setFocus(w.below, true);
  w.open.Set(true);
  w.Frame();
  ASSERT_EQ(w.e.layers.size(), 1u);
  EXPECT_EQ(w.e.focused, w.ok);  // the first focusable element of the panel
  const scene::Rect p = w.e.absRect(w.panel);
  ASSERT_GT(p.W, 0);
  w.Click(p.X + p.W - 2, p.Y + p.H - 2);  // inside the panel, on no button
  EXPECT_TRUE(w.open.Peek());
  w.Click(2, 2);  // the backdrop
  EXPECT_FALSE(w.open.Peek());
  EXPECT_TRUE(w.e.layers.empty());
  EXPECT_TRUE(w.log.empty());
  EXPECT_EQ(w.e.focused, w.below);  // focus went back
}

TEST(Dialogs, EscapeClosesFromATextField) {
  DialogWin w;
  w.open.Set(true);
  w.Frame();
  ASSERT_TRUE(w.e.setFocus(w.field));
  EXPECT_TRUE(w.Send(KeyDown(key::kEscape)));
  EXPECT_FALSE(w.open.Peek());
  EXPECT_TRUE(w.e.layers.empty());
}

TEST(Dialogs, ARefusedDismissalKeepsEverything) {
  DialogWin w;
  w.open.Set(true);
  w.Frame();
  const nodeID root = w.e.layers.at(0).root;
  w.e.setFocus(w.field);
  w.refuse.Set(true);
  w.Send(KeyDown(key::kEscape));
  EXPECT_TRUE(w.open.Peek());
  ASSERT_EQ(w.e.layers.size(), 1u);
  EXPECT_EQ(w.e.layers[0].root, root);
  EXPECT_EQ(w.e.focused, w.field);
  EXPECT_FALSE(w.e.n(root).flags & kRetired);
  // Accepted later, it closes.
  w.refuse.Set(false);
  w.open.Set(false);
  EXPECT_TRUE(w.e.layers.empty());
}

// A dialog panel with an enter or exit look takes its backdrop along with an
// opacity-only fade of the same timing; a still panel leaves the backdrop
// still.
TEST(Dialogs, TheBackdropFadesWithAMovingPanel) {
  struct Case {
    const char* name;
    bool moving;
  };
  for (const Case c : {Case{"a panel that enters", true}, Case{"a still panel", false}}) {
    InputWin w;
    auto open = reactive::NewSignal<bool>(true);
    nodeID panel = 0;
    w.e.mount([&] {
      Dialog(open, [&](Element p) {
        panel = p.id;
        if (c.moving) {
          Transition t;
          t.Animation = Animation{.Duration = std::chrono::milliseconds(100), .Ease = Linear};
          p.Style({style::Enter(style::Opacity(0)), Animate(t)});
        }
      });
    });
    ASSERT_NE(panel, 0u) << c.name;
    const cstyle& b = w.e.style(w.e.n(panel).parent);
    EXPECT_EQ(b.Transition != nullptr, c.moving) << c.name;
    EXPECT_EQ(b.Enter != nullptr && b.Exit != nullptr, c.moving) << c.name;
    if (c.moving) {
      EXPECT_TRUE(b.Enter->Opacity.set && b.Enter->Opacity.v == 0) << c.name;
    }
    open.Set(false);
  }
}

TEST(Dialogs, OutsideAViewRaises) {
  auto open = reactive::NewSignal<bool>(false);
  EXPECT_ANY_THROW(Dialog(open, nullptr));
}


// A dialog declared in a region follows the element around the region when
// that element is hidden, whether the region built its content for the first
// time or built it again, into a box that goes once the content is in place.
TEST(Dialogs, HidingTheElementAroundItsRegionMutesIt) {
  for (const bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "built again" : "built once");
    InputWin w;
    auto run = reactive::NewSignal<int>(0);
    auto open = reactive::NewSignal<bool>(false);
    auto hide = reactive::NewSignal<bool>(false);
    w.e.mount([&] {
      Element holder = Box();
      holder.Hidden([hide] { return hide.Get(); });
      holder.Children([&] {
        Dynamic([&] {
          (void)run.Get();
          Dialog(open, [](Element) {});
        });
      });
    });
    w.e.frame(w.host.now());
    if (rebuilt) {
      run.Set(1);
      w.e.frame(w.host.now());
    }
    open.Set(true);
    w.e.frame(w.host.now());
    ASSERT_EQ(w.e.layers.size(), 1u);
    hide.Set(true);
    w.e.frame(w.host.now());
    ASSERT_EQ(w.e.layers.size(), 1u);
    EXPECT_TRUE(w.e.layers[0].muted);
    hide.Set(false);
    w.e.frame(w.host.now());
    ASSERT_EQ(w.e.layers.size(), 1u);
    EXPECT_FALSE(w.e.layers[0].muted);
    EXPECT_EQ(w.e.layers[0].flags, 0x17u);
  }
}

}  // namespace
}  // namespace vesk::ui
