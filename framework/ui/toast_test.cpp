/*
 * Drives toasts through a test window whose clock moves when a test says so, and checks what is
 * listed, what is built as rows and which callbacks ran. Each test adds toasts through a real
 * context, moves the clock with After, and calls Frame before looking at rows, since adding
 * changes the list at once but rows appear with a frame. Listed reads the toaster's list, Shown
 * reads the labels of the built rows, and the shared log records closes and actions in the order
 * they happen.
 */
#include "framework/ui/toast.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
using testing::Ev;
using testing::KeyDown;
using testing::Win;
namespace ek = platform::event_kind;
namespace key = platform::key;

Toast Make(const std::string& title, std::chrono::nanoseconds timeout = 0ns, const std::string& id = "") {
  Toast t;
  t.ID = id;
  t.Title = title;
  t.Timeout = timeout;
  return t;
}

// Mounts an empty tree and runs one frame first, so that the root, slot and serial which Add puts
// into its context exist.
struct ToastWin : Win {
  std::vector<std::string> log;
  ToastWin() : Win(600, 400) {
    e.mount([] {});
    Frame();
  }
  void Frame() { e.frame(host.now()); }
  std::string Add(Toast t) {
    const std::string title = t.Title;
    // A test's own OnClose is kept; otherwise the close is logged under the title, copied here
    // because the callback outlives this call.
    if (!t.OnClose) t.OnClose = [this, title] { log.push_back("close " + title); };
    Context c{&e, e.root, 0, e.slot, e.serial};
    return AddToast(c, t);
  }
  // Fires the timers that are due but draws no frame, so a test that looks at rows afterwards must
  // call Frame itself.
  void After(std::chrono::nanoseconds d) {
    host.advance(d);
    host.fireDue();
  }
  toaster& T() { return *toasterOf(e); }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (const auto& en : T().list.Peek()) out.push_back(en->t.Title);
    return out;
  }
  // The rows built on the layer, top to bottom.
  std::vector<nodeID> Rows() {
    // Depth-first walk with an explicit stack. The next sibling is pushed before the first child,
    // so the child's subtree is popped first and rows come out in tree order. A node with role 20
    // counts as a row and its descendants are skipped.
    std::vector<nodeID> out;
    std::vector<nodeID> stack{T().l.root};
    while (!stack.empty()) {
      nodeID n = stack.back();
      stack.pop_back();
      if (!n) continue;
      if (e.n(n).next) stack.push_back(e.n(n).next);
      if (e.ext[n] && e.ext[n]->role == 20) {
        out.push_back(n);
        continue;
      }
      if (e.n(n).first) stack.push_back(e.n(n).first);
    }
    return out;
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (nodeID r : Rows()) out.push_back(e.x(r).label);
    return out;
  }
  // The action button of a row: its focusable descendant.
  nodeID ActionOf(nodeID row) {
    // Looks at direct children only; a row without a focusable one gives 0.
    for (nodeID k = e.n(row).first; k; k = e.n(k).next) {
      if (e.n(k).flags & kFocusable) return k;
    }
    return 0;
  }
};

TEST(Toasts, TimeoutsOnTheVirtualClock) {
  ToastWin w;
  w.Add(Make("default"));
  w.Add(Make("stays", -1ns));
  w.Add(Make("huge", std::chrono::nanoseconds::max()));
  w.Add(Make("short", 500ms));
  w.After(499ms);
  EXPECT_EQ(w.Listed(), (std::vector<std::string>{"default", "stays", "huge", "short"}));
  w.After(1ms);
  // The clock now stands at 499 + 1 + 3499 = 3999 ms, one short of the four seconds that a zero
  // timeout stands for.
  w.After(3499ms);
  EXPECT_EQ(w.log, (std::vector<std::string>{"close short"}));
  w.After(1ms);
  EXPECT_EQ(w.log, (std::vector<std::string>{"close short", "close default"}));
  // A negative timeout and the largest one both outlast this. The largest also shows that working
  // out its deadline does not wrap into the past.
  w.After(1000h);
  EXPECT_EQ(w.Listed(), (std::vector<std::string>{"stays", "huge"}));
}

TEST(Toasts, IdentitiesPerEngineAndReplacementInPlace) {
  ToastWin w;
  EXPECT_EQ(w.Add(Make("a")), "toast-1");
  EXPECT_EQ(w.Add(Make("b", 2s, "mine")), "mine");
  // An id given by the caller uses up no number, so the second generated one is toast-2.
  EXPECT_EQ(w.Add(Make("c")), "toast-2");
  w.After(1500ms);
  EXPECT_EQ(w.Add(Make("b2", 2s, "mine")), "mine");
  EXPECT_EQ(w.Listed(), (std::vector<std::string>{"a", "b2", "c"}));
  w.Frame();
  EXPECT_EQ(w.Shown(), (std::vector<std::string>{"a", "b2", "c"}));
  w.After(1s);  // the replacement restarted the full two seconds
  EXPECT_EQ(w.Listed(), (std::vector<std::string>{"a", "b2", "c"}));
  // The clock reaches 4 s. "a" and "c" end their default four seconds, and b2's deadline of 1.5 s
  // + 2 s = 3.5 s has passed as well, so one After closes all three.
  w.After(1500ms);
  EXPECT_EQ(w.log, (std::vector<std::string>{"close a", "close c", "close b2"}));  // never "close b"
  ToastWin other;
  EXPECT_EQ(other.Add(Make("x")), "toast-1");
}

TEST(Toasts, OnlyTheThreeNewestAreShown) {
  ToastWin w;
  w.Add(Make("1", 10s));
  w.Add(Make("2", 1s));
  w.Add(Make("3", 2s));
  w.Add(Make("4", 10s));
  w.Add(Make("5", 10s));
  w.Frame();
  EXPECT_EQ(w.Shown(), (std::vector<std::string>{"3", "4", "5"}));
  w.After(1s);  // "2" ran out unseen
  w.After(1s);  // "3" closes: the next older listed one comes back
  w.Frame();
  EXPECT_EQ(w.Shown(), (std::vector<std::string>{"1", "4", "5"}));
}

TEST(Toasts, ThousandsAddedBuildThreeRows) {
  ToastWin w;
  // No time passes here, so all 2000 stay listed while the row count stays at three.
  for (int i = 0; i < 2000; i++) w.Add(Make("t"));
  w.Frame();
  EXPECT_EQ(w.Rows().size(), 3u);
  EXPECT_EQ(w.T().list.Peek().size(), 2000u);
}

// Hovering keeps the remaining time; leaving restarts with what was left.
TEST(Toasts, HoverPausesWithTheRemainingTimeKept) {
  ToastWin w;
  w.Add(Make("t", 2s));
  w.Frame();
  w.After(1s);
  const auto rows = w.Rows();
  ASSERT_EQ(rows.size(), 1u);
  // The rectangle is read before the pointer moves; two pixels inside its corner is enough to hit
  // the row.
  const scene::Rect r = w.e.absRect(rows[0]);
  w.e.event(Ev(ek::kPointerMove, r.X + 2, r.Y + 2));
  EXPECT_TRUE(w.T().hover);
  w.After(10s);
  EXPECT_TRUE(w.log.empty());
  w.e.event(Ev(ek::kPointerMove, 1, 1));
  EXPECT_FALSE(w.T().hover);
  // One of the two seconds was used before the hover and the ten hovered seconds count for
  // nothing, so the toast must last exactly 1000 ms more.
  w.After(999ms);
  EXPECT_TRUE(w.log.empty());
  w.After(1ms);
  EXPECT_EQ(w.log, (std::vector<std::string>{"close t"}));
}

TEST(Toasts, ActionButton) {
  ToastWin w;
  Toast undo = Make("t", 1s);
  undo.Action = "Undo";
  undo.OnAction = [&] { w.log.push_back("action"); };
  w.Add(undo);
  w.Frame();
  nodeID act = w.ActionOf(w.Rows().at(0));
  ASSERT_NE(act, 0u);
  EXPECT_EQ(w.e.x(act).label, "Undo");
  // Focus pauses the timers.
  w.e.setFocus(act, true);
  w.After(5s);
  EXPECT_TRUE(w.log.empty());
  w.e.activate(act);
  // Activating the button closes the toast first and then runs its action, so OnAction already
  // finds the toast gone from the list.
  EXPECT_EQ(w.log, (std::vector<std::string>{"close t", "action"}));
  EXPECT_TRUE(w.Listed().empty());

  Toast go = Make("e", -1ns);
  go.Action = "Go";
  w.Add(go);
  w.Frame();
  act = w.ActionOf(w.Rows().at(0));
  w.e.setFocus(act, true);
  // Escape with Shift held is not taken as a dismissal; the plain key below closes the toast and
  // reports the event as handled.
  w.e.event(KeyDown(key::kEscape, platform::modifier::kShift));
  EXPECT_EQ(w.Listed().size(), 1u);
  EXPECT_TRUE(w.e.event(KeyDown(key::kEscape)));
  EXPECT_TRUE(w.Listed().empty());
  EXPECT_EQ(w.log.back(), "close e");
}

// A focused action button whose toast is pushed out of the visible three goes
// with its row; the timers must not stay paused for a focus nobody holds.
TEST(Toasts, FocusGoneWithItsRowResumesTheTimers) {
  ToastWin w;
  Toast held = Make("held", -1ns);
  held.Action = "Undo";
  w.Add(held);
  w.Frame();
  const nodeID act = w.ActionOf(w.Rows().at(0));
  ASSERT_NE(act, 0u);
  w.e.setFocus(act, true);
  // These are added while the focus still pauses the timers. Their second can run only once the
  // frame below drops the held row and its focus.
  for (const char* t : {"1", "2", "3"}) w.Add(Make(t, 1s));
  w.Frame();
  EXPECT_EQ(w.Shown(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(w.e.focused, 0u);
  w.After(1s);
  EXPECT_EQ(w.Listed(), (std::vector<std::string>{"held"}));
}

// A window torn down while a toast's action button has the focus: the row's
// clean-up runs when the layer's owner goes and still reads the toaster.
TEST(Toasts, WindowDestroyedWhileAnActionButtonHasFocus) {
  // Covers both orders: destroying an engine that is still open, and closing it first. Nothing is
  // compared afterwards; the test passes by getting through the teardown.
  for (bool closed : {false, true}) {
    auto w = std::make_unique<ToastWin>();
    Toast held = Make("held", -1ns);
    held.Action = "Undo";
    w->Add(held);
    w->Frame();
    const nodeID act = w->ActionOf(w->Rows().at(0));
    ASSERT_NE(act, 0u);
    w->e.setFocus(act, true);
    if (closed) w->e.close();
    w.reset();
  }
}

TEST(Toasts, AnnouncementsAndLooks) {
  ToastWin w;
  w.Add(Make("Saved"));
  Toast failed = Make("Failed");
  failed.Description = "Disk full";
  failed.Type = "error";
  w.Add(failed);
  // Announcements are made by adding, before any frame builds a row. A description follows the
  // title after a full stop.
  EXPECT_EQ(w.e.announcing, (std::vector<std::string>{"Saved", "Failed. Disk full"}));
  w.Frame();
  const auto rows = w.Rows();
  ASSERT_EQ(rows.size(), 2u);
  // Rows run from oldest to newest, so index 0 is the plain toast and index 1 the error one, which
  // takes its own pair of colour tokens.
  EXPECT_EQ(w.e.style(rows[0]).Background.token, 19);
  EXPECT_EQ(w.e.style(rows[0]).TextColor.token, 20);
  EXPECT_EQ(w.e.style(rows[1]).Background.token, 12);
  EXPECT_EQ(w.e.style(rows[1]).TextColor.token, 11);
}

// A context kept past its window (a stale serial) reaches no engine.
TEST(Toasts, StaleContextAddsNothing) {
  ToastWin w;
  Context stale{&w.e, w.e.root, 0, w.e.slot, w.e.serial + 1};
  EXPECT_EQ(AddToast(stale, Make("late")), "");
  // The toaster is not even created, so the serial is checked before any state is made.
  EXPECT_EQ(toasterOf(w.e), nullptr);
}

TEST(Toasts, LongTextsWrapInsideTheMaximumWidth) {
  ToastWin w;
  std::string long_text;
  for (int i = 0; i < 200; i++) long_text += "word ";
  Toast t = Make(long_text);
  t.Description = long_text;
  w.Add(t);
  w.Frame();
  const scene::Rect r = w.e.absRect(w.Rows().at(0));
  // Half a pixel is allowed for rounding. The height check proves that the text wrapped rather
  // than being kept to one line.
  EXPECT_LE(r.W, 480.5f);
  EXPECT_GT(r.H, 40);
}

}  // namespace
}  // namespace vesk::ui
