/*
 * Drives real windows of the GTK back end against a live X server and window manager, and checks
 * both what the framework reports and what the server holds. A test builds options, creates a
 * window with its recording handler, usually shows it and waits for focus, then calls an operation
 * and compares getters, recorded events and X properties. Much of that arrives asynchronously, so
 * expected results are polled for with Pump, while checks that something did not happen come after
 * Settle. Tests share one back end, so they close or drop their windows before they end.
 */
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "framework/internal/gtk/testenv_test.h"
#include "framework/internal/gtk/window_linux.h"

// Last: Xlib defines macros (Status) that the framework headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#undef Status

namespace vesk::gtk {
namespace {

using testing::AtomList;
using testing::Pump;
using testing::RecordingWindow;
using testing::Settle;
using testing::TheBackend;
using testing::X;

// Matches whole strings. An empty list gives false, so a negated check also passes on a list with
// nothing in it.
bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The common starting point: the abilities are switched on here, so that a test turns off or adds
// just the option it is about.
platform::WindowOptions Plain() {
  platform::WindowOptions o;
  o.Title = "test window";
  o.Width = 400;
  o.Height = 300;
  o.X = 40;
  o.Y = 40;
  o.Resizable = o.Movable = o.Minimizable = o.Maximizable = o.Closable = o.Focusable = true;
  // Makes 400 x 300 the client area, with the frame outside it. Tests that compare the outer
  // rectangle with the asked size clear this or drop the frame.
  o.UseContentSize = true;
  return o;
}

// A window and the handler that outlives it.
struct Made {
  // Declared before the window because members are destroyed in reverse order: the window holds a
  // raw pointer to this handler and has to go first.
  std::unique_ptr<RecordingWindow> h = std::make_unique<RecordingWindow>();
  std::unique_ptr<platform::Window> w;
  Window* g() const { return static_cast<Window*>(w.get()); }
  ::Window xid() const { return static_cast<::Window>(w->Handle()); }
};

// The handler lives on the heap, so the pointer given to the window stays valid when the result is
// moved out to the caller. If creation fails, the test is marked as failed and the window pointer
// stays null.
Made Make(const platform::WindowOptions& o) {
  Made m;
  auto w = TheBackend().NewWindow(o, m.h.get());
  EXPECT_TRUE(w.has_value());
  if (w) m.w = std::move(*w);
  return m;
}

// IsViewable needs the ancestors to be mapped as well, so for a window inside a manager's frame
// this waits for the frame too. A failed attribute query counts as not mapped.
bool Mapped(::Window xid) {
  XWindowAttributes a{};
  return XGetWindowAttributes(X(), xid, &a) && a.map_state == IsViewable;
}

// Shown and managed: mapped, with the window manager's frame around it.
void ShowAndWait(Made& m) {
  // Mapping and focus arrive separately, so the wait covers both. It suits a window that can take
  // the focus; tests of windows that cannot, or should not, call Show or ShowInactive and wait for
  // the mapping alone.
  m.w->Show();
  // A loaded machine can take long to map and focus a new window.
  ASSERT_TRUE(Pump([&] { return Mapped(m.xid()) && m.h->Saw("Focused"); }, std::chrono::seconds(30)))
      << "the window was not shown";
}

// The close button of the window manager: a close request through the root.
void AskManagerToClose(::Window xid) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  // The event is delivered to the root window, so this field is what tells the manager which
  // window to close.
  ev.xclient.window = xid;
  ev.xclient.message_type = XInternAtom(X(), "_NET_CLOSE_WINDOW", False);
  // Format 32 makes the payload the long array, which is why the values below go into data.l.
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = 2;  // a pager or a task bar asks
  XSendEvent(X(), DefaultRootWindow(X()), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  // XSendEvent just queues the request in the client's buffer; the flush sends it out before the
  // caller starts to wait for an answer.
  XFlush(X());
}

TEST(Window, IsCreatedHiddenWithAnXWindowToParentInto) {
  Made m = Make(Plain());
  ASSERT_TRUE(m.w);
  EXPECT_FALSE(m.w->IsVisible());
  // The X window has to exist before the first show, so that native content can be parented into
  // it while it is still unmapped.
  ASSERT_NE(m.w->Handle(), 0u);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(X(), m.xid(), &a));
  EXPECT_NE(a.map_state, IsViewable);
  ShowAndWait(m);
  EXPECT_TRUE(m.w->IsVisible());
  EXPECT_TRUE(m.w->IsFocused());
  // Asked with the content size: the client area has it, the frame is outside.
  platform::Rect c = m.w->ContentBounds(), b = m.w->Bounds();
  EXPECT_EQ(c.Width, 400);
  EXPECT_EQ(c.Height, 300);
  // Not a strict comparison, since a manager may add no width or height of its own.
  EXPECT_GE(b.Width, c.Width);
  EXPECT_GE(b.Height, c.Height);
  m.w->Close();
}

TEST(Window, ManagerCloseRequestsAskTheFrameworkAndARefusalKeepsTheWindow) {
  Made m = Make(Plain());
  ShowAndWait(m);
  m.h->allow_close = false;
  AskManagerToClose(m.xid());
  ASSERT_TRUE(Pump([&] { return m.h->Saw("ShouldClose"); }));
  // ShouldClose has been seen, but a wrong Closed could still follow it; this gives it time to
  // arrive before its absence is checked.
  Settle();
  EXPECT_FALSE(m.h->Saw("Closed"));
  EXPECT_TRUE(m.w->IsVisible());
  m.h->allow_close = true;
  AskManagerToClose(m.xid());
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Closed"); }));
  Settle();
  // One refused and one granted request make two questions, but the window ends once, so a second
  // Closed from the teardown would fail here.
  EXPECT_EQ(m.h->Count("ShouldClose"), 2);
  EXPECT_EQ(m.h->Count("Closed"), 1);
}

TEST(Window, CloseEndsWithoutAskingAndTheHandlerMayDestroyTheWindow) {
  Made m = Make(Plain());
  ShowAndWait(m);
  // Destroys the window from inside its own Close call, so Close must not touch the object after
  // this callback returns.
  m.h->on_closed = [&] { m.w.reset(); };
  m.w->Close();
  // No event loop runs in between, so an empty pointer here shows that Closed is delivered before
  // Close returns.
  EXPECT_FALSE(m.w);
  EXPECT_EQ(m.h->Count("Closed"), 1);
  EXPECT_FALSE(m.h->Saw("ShouldClose"));
  // A window dropped without Close makes no more callbacks.
  Made quiet = Make(Plain());
  ShowAndWait(quiet);
  // Drops the events of the show, so that whatever is in the log afterwards was caused by the
  // destruction.
  quiet.h->events.clear();
  quiet.w.reset();
  Settle();
  EXPECT_TRUE(quiet.h->events.empty());
}

TEST(Window, ExitingClosesTheWindowsLeftEvenWhenAClosedHandlerEndsAnother) {
  Made a = Make(Plain()), b = Make(Plain());
  ShowAndWait(a);
  // The second window disappears while the back end is still closing the windows it has left, so
  // that pass must cope with its list changing under it.
  a.h->on_closed = [&] { b.w.reset(); };
  TheBackend().Exiting();
  TheBackend().rearmExitingForTest();
  EXPECT_EQ(a.h->Count("Closed"), 1);
  EXPECT_FALSE(b.w);
  // Looks at the whole back end, so a window left open by an earlier test would fail this one too.
  EXPECT_TRUE(TheBackend().windows().empty());
}

TEST(Window, StatesReachTheHandler) {
  Made m = Make(Plain());
  ShowAndWait(m);
  // The show may have logged state events of its own; the sequence compared at the end starts from
  // here.
  m.h->events.clear();
  m.w->Maximize();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Maximized"); }));
  EXPECT_TRUE(m.w->IsMaximized());
  m.w->Unmaximize();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Unmaximized"); }));
  EXPECT_FALSE(m.w->IsMaximized());
  m.w->Minimize();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Minimized"); }));
  EXPECT_TRUE(m.w->IsMinimized());
  EXPECT_TRUE(m.w->IsVisible());  // a minimised window still counts as shown
  // No separate restore call is made: focusing a minimised window is what brings it back.
  m.w->Focus();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Restored"); }));
  EXPECT_FALSE(m.w->IsMinimized());
  m.w->SetFullScreen(true);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("EnteredFullScreen"); }));
  EXPECT_TRUE(m.w->IsFullScreen());
  m.w->SetFullScreen(false);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("LeftFullScreen"); }));
  EXPECT_FALSE(m.w->IsFullScreen());
  std::vector<std::string> want = {"Maximized",         "Unmaximized",   "Minimized", "Restored",
                                   "EnteredFullScreen", "LeftFullScreen"};
  std::vector<std::string> got;
  // Other event names are filtered out, but repeats of the wanted ones are kept. A second
  // Maximized would give seven entries against six, so both the order and the number of reports
  // are checked.
  for (const std::string& e : m.h->States()) {
    if (Has(want, e)) got.push_back(e);
  }
  EXPECT_EQ(got, want);
  m.w->Close();
}

// A toggle reads the state it flips: a second toggle made before the window
// manager answered the first must undo it, not ask for the same state again.
TEST(Window, TogglingTwiceBeforeTheManagerAnswersEndsWhereItStarted) {
  // The getter answers from the window's own state, including requests not yet answered; the atom
  // is what the window manager finally left on the server.
  struct Case {
    const char* name;
    std::function<bool(platform::Window&)> is;
    std::function<void(platform::Window&, bool)> set;
    const char* atom;
  };
  const Case cases[] = {
      {"full screen", [](platform::Window& w) { return w.IsFullScreen(); },
       [](platform::Window& w, bool on) { w.SetFullScreen(on); }, "_NET_WM_STATE_FULLSCREEN"},
      {"maximised", [](platform::Window& w) { return w.IsMaximized(); },
       [](platform::Window& w, bool on) {
         if (on) {
           w.Maximize();
         } else {
           w.Unmaximize();
         }
       },
       "_NET_WM_STATE_MAXIMIZED_VERT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made m = Make(Plain());
    ShowAndWait(m);
    // The getter starts false, so this asks for true. The next toggle comes with no event loop in
    // between: if the getter still gave the last reported state, it would read false and ask for
    // true again, leaving the window switched on.
    c.set(*m.w, !c.is(*m.w));
    EXPECT_TRUE(c.is(*m.w));
    c.set(*m.w, !c.is(*m.w));
    EXPECT_FALSE(c.is(*m.w));
    // Long enough for the answers to both requests to come in. A late report of the first must not
    // switch the state back on.
    Settle(std::chrono::milliseconds(1000));
    EXPECT_FALSE(c.is(*m.w));
    EXPECT_FALSE(Has(AtomList(m.xid(), "_NET_WM_STATE"), c.atom));
    m.w->Close();
  }
}

TEST(Window, ShowInactiveLeavesTheFocusWhereItIs) {
  Made focused = Make(Plain());
  // The first window must really hold the focus, otherwise finding it focused at the end would
  // prove nothing.
  ShowAndWait(focused);
  platform::WindowOptions o = Plain();
  o.X = 300;
  Made quiet = Make(o);
  quiet.w->ShowInactive();
  ASSERT_TRUE(Pump([&] { return Mapped(quiet.xid()); }));
  // The window can be mapped before a focus change arrives, so the absence of Focused is checked
  // after a pause.
  Settle();
  EXPECT_TRUE(quiet.w->IsVisible());
  EXPECT_FALSE(quiet.h->Saw("Focused"));
  EXPECT_TRUE(focused.w->IsFocused());
  quiet.w->Close();
  focused.w->Close();
}

TEST(Window, TitleBarDoubleClickTogglesMaximised) {
  Made m = Make(Plain());
  ShowAndWait(m);
  m.w->TitleBarDoubleClicked();
  // The second double click has to wait for this report, so that it starts from a window the
  // manager has really maximised.
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Maximized"); }));
  m.w->TitleBarDoubleClicked();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Unmaximized"); }));
  // A window that may not be maximised stays as it is.
  platform::WindowOptions o = Plain();
  o.Maximizable = false;
  Made fixed = Make(o);
  ShowAndWait(fixed);
  fixed.w->TitleBarDoubleClicked();
  Settle();
  EXPECT_FALSE(fixed.h->Saw("Maximized"));
  EXPECT_FALSE(fixed.w->IsMaximized());
  m.w->Close();
  fixed.w->Close();
}

TEST(Window, MaximizeOfAHiddenWindowWaitsForTheShow) {
  Made m = Make(Plain());
  m.w->Maximize();
  // The request is kept until the first show and already counts as maximised, although the manager
  // has not been told yet.
  EXPECT_TRUE(m.w->IsMaximized());
  EXPECT_FALSE(m.w->IsVisible());
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Maximized"); }));
  EXPECT_TRUE(Has(AtomList(m.xid(), "_NET_WM_STATE"), "_NET_WM_STATE_MAXIMIZED_VERT"));
  // Unmaximize drops the request of a window not shown yet.
  Made n = Make(Plain());
  n.w->Maximize();
  // This window is not shown at all, so the getter can turn false just by dropping the kept
  // request, without any answer from the manager.
  n.w->Unmaximize();
  EXPECT_FALSE(n.w->IsMaximized());
  m.w->Close();
  n.w->Close();
}

TEST(Window, OptionsBecomeWindowManagerHints) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*set)(platform::WindowOptions&);
    const char* property;
    const char* want;  // an atom of that property
  } cases[] = {
      {"always on top", [](platform::WindowOptions& o) { o.AlwaysOnTop = true; }, "_NET_WM_STATE",
       "_NET_WM_STATE_ABOVE"},
      {"skip taskbar", [](platform::WindowOptions& o) { o.SkipTaskbar = true; }, "_NET_WM_STATE",
       "_NET_WM_STATE_SKIP_TASKBAR"},
      {"panel is above", [](platform::WindowOptions& o) { o.Panel = true; }, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE"},
      {"panel has no taskbar entry", [](platform::WindowOptions& o) { o.Panel = true; }, "_NET_WM_STATE",
       "_NET_WM_STATE_SKIP_TASKBAR"},
      {"panel is a utility window", [](platform::WindowOptions& o) { o.Panel = true; }, "_NET_WM_WINDOW_TYPE",
       "_NET_WM_WINDOW_TYPE_UTILITY"},
  };
  for (const Case& c : cases) {
    platform::WindowOptions o = Plain();
    c.set(o);
    Made m = Make(o);
    m.w->Show();
    // Waits for the mapping and not for focus, so no case depends on the manager focusing a panel.
    // The atom is polled with it because the state property can change as the manager takes over
    // the window. A failure is recorded and the remaining cases still run.
    EXPECT_TRUE(Pump([&] { return Mapped(m.xid()) && Has(AtomList(m.xid(), c.property), c.want); })) << c.name;
    m.w->Close();
  }
}

TEST(Window, AlwaysOnTopFollowsTheSetter) {
  Made m = Make(Plain());
  ShowAndWait(m);
  m.w->SetAlwaysOnTop(true);
  // The getter follows the setter at once, while the atom appears after the manager has handled
  // the request and so has to be polled for.
  EXPECT_TRUE(m.w->IsAlwaysOnTop());
  ASSERT_TRUE(Pump([&] { return Has(AtomList(m.xid(), "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"); }));
  m.w->SetAlwaysOnTop(false);
  EXPECT_FALSE(m.w->IsAlwaysOnTop());
  ASSERT_TRUE(Pump([&] { return !Has(AtomList(m.xid(), "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"); }));
  m.w->Close();
}

TEST(Window, ChildAndModalWindowsBelongToTheirParent) {
  Made parent = Make(Plain());
  ShowAndWait(parent);
  platform::WindowOptions o = Plain();
  o.Parent = parent.w.get();
  o.Modal = true;
  Made child = Make(o);
  ShowAndWait(child);
  ::Window owner = 0;
  // A non-zero result means that the hint is set; the handle it gives must be the parent's own X
  // window.
  ASSERT_TRUE(XGetTransientForHint(X(), child.xid(), &owner));
  EXPECT_EQ(owner, parent.xid());
  EXPECT_TRUE(Has(AtomList(child.xid(), "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
  // A parent that has closed is no parent.
  Made gone = Make(Plain());
  // The object still exists after Close, so the options below carry a valid pointer to a window
  // that has ended.
  gone.w->Close();
  platform::WindowOptions late = Plain();
  late.Parent = gone.w.get();
  Made orphan = Make(late);
  ShowAndWait(orphan);
  // Here the return value alone matters: no hint may be set at all, and the variable keeps its
  // earlier content.
  EXPECT_FALSE(XGetTransientForHint(X(), orphan.xid(), &owner));
  orphan.w->Close();
  child.w->Close();
  parent.w->Close();
}

TEST(Window, FramelessWindowsHaveNoFrameAndFocusableFalseTakesNoFocus) {
  platform::WindowOptions o = Plain();
  o.Frameless = true;
  Made bare = Make(o);
  ShowAndWait(bare);
  // Without a frame the outer and the content rectangle coincide, in position as well as size.
  EXPECT_EQ(bare.w->Bounds(), bare.w->ContentBounds());
  bare.w->Close();

  platform::WindowOptions n = Plain();
  n.Focusable = false;
  Made unfocused = Make(n);
  // ShowAndWait would wait for a Focused event that must not come, so the mapping is awaited on
  // its own.
  unfocused.w->Show();
  ASSERT_TRUE(Pump([&] { return Mapped(unfocused.xid()); }));
  Settle();
  EXPECT_FALSE(unfocused.h->Saw("Focused"));
  EXPECT_FALSE(unfocused.w->IsFocused());
  XWMHints* hints = XGetWMHints(X(), unfocused.xid());
  ASSERT_NE(hints, nullptr);
  // The input field means something only when its flag is set, so both are checked. False there
  // tells the manager that the window does not want keyboard focus.
  EXPECT_TRUE((hints->flags & InputHint) && !hints->input);
  XFree(hints);
  unfocused.w->Close();
}

TEST(Window, CentredWindowsSitInTheMiddleOfThePrimaryWorkArea) {
  platform::WindowOptions o = Plain();
  o.Frameless = true;  // no frame: the outer rectangle is the asked one
  o.Center = true;
  Made m = Make(o);
  ShowAndWait(m);
  auto displays = TheBackend().Screen()->Displays();
  ASSERT_FALSE(displays.empty());
  platform::Rect work = displays.front().WorkArea, b = m.w->Bounds();
  // In a work area 1920 wide that starts at 0, the left edge is (1920 - 400) / 2 = 760. The origin
  // of the work area is added because a panel or another monitor can shift it. The first display
  // in the list is taken as the primary one.
  EXPECT_EQ(b.X, work.X + (work.Width - 400) / 2);
  EXPECT_EQ(b.Y, work.Y + (work.Height - 300) / 2);
  // Center keeps the size and moves back to the middle.
  m.w->SetBounds({0, 0, 400, 300});
  // The window must have left the middle before Center is called, or the wait after it would
  // succeed on the old position.
  ASSERT_TRUE(Pump([&] { return m.w->Bounds().X == 0; }));
  m.w->Center();
  ASSERT_TRUE(Pump([&] { return m.w->Bounds().X == b.X && m.w->Bounds().Y == b.Y; }));
  m.w->Close();
}

// Without the content-size option the asked size is the outer one, frame
// included: a saved placement (an outer rectangle) that came back as the
// content size grew the window by its frame at every start.
TEST(Window, AskedSizeWithoutContentSizeIsTheOuterSize) {
  platform::WindowOptions o = Plain();
  o.UseContentSize = false;
  Made m = Make(o);
  ShowAndWait(m);
  // Framed (the content smaller than the window) at the asked outer rectangle.
  ASSERT_TRUE(Pump([&] {
    // A content height below the outer height proves that the frame is known. Without that half,
    // the check could pass before the frame exists, when both rectangles are still the same.
    return m.w->ContentBounds().Height < m.w->Bounds().Height && m.w->Bounds() == platform::Rect{40, 40, 400, 300};
  })) << m.w->Bounds().X << "," << m.w->Bounds().Y << " " << m.w->Bounds().Width << "x" << m.w->Bounds().Height;
  m.w->Close();

  // One that opens maximised gets the asked outer size when it is put back.
  o.Maximized = true;
  // The asked outer size cannot be applied while the window is maximised, so it has to be kept
  // until the window returns to normal.
  Made max = Make(o);
  ShowAndWait(max);
  ASSERT_TRUE(Pump([&] { return max.h->Saw("Maximized"); }));
  max.w->Unmaximize();
  ASSERT_TRUE(Pump([&] {
    platform::Rect b = max.w->Bounds();
    // Checks the size and not the position, and again requires a frame, so that 400 x 300 is known
    // to include it.
    return !max.w->IsMaximized() && max.w->ContentBounds().Height < b.Height && b.Width == 400 && b.Height == 300;
  })) << max.w->Bounds().Width << "x" << max.w->Bounds().Height;
  max.w->Close();
}

// Placing a maximised window makes it a normal one at the rectangle, as on
// Windows: the window manager kept it maximised (a picture-in-picture switch of a
// maximised player stayed screen-sized), and the maximised frame was taken out.
TEST(Window, BoundsSetterRestoresAMaximisedWindow) {
  struct Case {
    const char* name;
    // In this case the maximise request is still waiting for the show, and the bounds setter has
    // to cancel it. In the other case the manager has already maximised the window and has to be
    // asked to undo that.
    bool hidden;  // maximised before the first show
  };
  const Case cases[] = {{"shown", false}, {"hidden", true}};
  for (const Case& c : cases) {
    Made m = Make(Plain());
    if (c.hidden) {
      m.w->Maximize();
      m.w->SetBounds({100, 100, 500, 300});
      ShowAndWait(m);
    } else {
      ShowAndWait(m);
      m.w->Maximize();
      ASSERT_TRUE(Pump([&] { return m.h->Saw("Maximized"); })) << c.name;
      m.w->SetBounds({100, 100, 500, 300});
    }
    ASSERT_TRUE(Pump([&] {
      platform::Rect b = m.w->Bounds();
      // The parts must hold together in one poll: back to normal, framed, and with the outer
      // rectangle exactly as asked. While the change is under way, some of them can be true on
      // their own.
      return !m.w->IsMaximized() && m.w->ContentBounds().Height < b.Height && b == platform::Rect{100, 100, 500, 300};
    })) << c.name << ": " << m.w->IsMaximized() << " " << m.w->Bounds().X << "," << m.w->Bounds().Y << " "
        << m.w->Bounds().Width << "x" << m.w->Bounds().Height;
    m.w->Close();
  }
}

TEST(Window, BoundsSetterPlacesTheOuterAndTheContentRectangles) {
  Made m = Make(Plain());
  ShowAndWait(m);
  m.w->SetContentBounds({100, 120, 320, 200});
  ASSERT_TRUE(Pump([&] { return m.w->ContentBounds() == platform::Rect{100, 120, 320, 200}; }))
      << m.w->ContentBounds().X << "," << m.w->ContentBounds().Y;
  // This rectangle includes the frame, unlike the one before: with a title bar 30 high, an outer
  // height of 400 leaves at most 370 for the content.
  m.w->SetBounds({50, 60, 500, 400});
  ASSERT_TRUE(Pump([&] { return m.w->Bounds() == platform::Rect{50, 60, 500, 400}; }))
      << m.w->Bounds().X << "," << m.w->Bounds().Y << " " << m.w->Bounds().Width << "x" << m.w->Bounds().Height;
  EXPECT_TRUE(m.h->Saw("Moved"));
  EXPECT_TRUE(m.h->Saw("Resized"));
  m.w->Close();
}

// Before the first show there is no frame to measure, so the rectangle has to be corrected once
// the manager adds one. With a title bar 30 high, content asked for at y 120 needs its frame at y
// 90, while an outer height of 200 leaves at most 170 for the content.
TEST(Window, BoundsSetOnAHiddenWindowHoldOnceItIsFramed) {
  struct Case {
    const char* name;
    bool content;
  } cases[] = {{"outer", false}, {"content", true}};
  for (const Case& c : cases) {
    Made m = Make(Plain());
    const platform::Rect want{100, 120, 320, 200};
    if (c.content) {
      m.w->SetContentBounds(want);
    } else {
      m.w->SetBounds(want);
    }
    ShowAndWait(m);
    // Reads the rectangle that belongs to the setter under test; the other one differs from it by
    // the frame.
    auto got = [&] { return c.content ? m.w->ContentBounds() : m.w->Bounds(); };
    EXPECT_TRUE(Pump([&] { return got() == want; }, std::chrono::seconds(3)))
        << c.name << ": " << got().X << "," << got().Y << " " << got().Width << "x" << got().Height;
    m.w->Close();
  }
}

TEST(Window, AFixedSizeWindowTakesTheAskedSize) {
  platform::WindowOptions o = Plain();
  o.Resizable = false;
  Made m = Make(o);
  ShowAndWait(m);
  EXPECT_EQ(m.w->ContentBounds().Width, 400);
  EXPECT_EQ(m.w->ContentBounds().Height, 300);
  // Being fixed binds the user, not the program: the size limits that hold the window at 400 x 300
  // must give way to a new size set from code.
  m.w->SetContentBounds({80, 80, 250, 180});
  ASSERT_TRUE(Pump([&] { return m.w->ContentBounds() == platform::Rect{80, 80, 250, 180}; }))
      << m.w->ContentBounds().Width << "x" << m.w->ContentBounds().Height;
  m.w->Close();
}

TEST(Window, SizeLimitsAndAspectRatioReachTheWindowManager) {
  Made m = Make(Plain());
  m.w->SetMinimumSize({200, 100});
  m.w->SetMaximumSize({800, 0});  // no height limit
  m.w->SetAspectRatio(16.0 / 9.0);
  ShowAndWait(m);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(X(), m.xid(), &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 200);
  EXPECT_EQ(hints.min_height, 100);
  EXPECT_TRUE(hints.flags & PMaxSize);
  EXPECT_EQ(hints.max_width, 800);
  // One flag covers both maximum dimensions, so a free height cannot be left out once the width is
  // limited. It is given as a number too large to matter: 32767 is the largest signed 16-bit
  // value, the range of X coordinates.
  EXPECT_GE(hints.max_height, 32767);
  ASSERT_TRUE(hints.flags & PAspect);
  // The hint stores the ratio as a fraction of two integers, so it is compared within a tolerance
  // and not exactly.
  EXPECT_NEAR(static_cast<double>(hints.min_aspect.x) / hints.min_aspect.y, 16.0 / 9.0, 0.01);
  // A ratio of 0 frees it again.
  m.w->SetAspectRatio(0);
  ASSERT_TRUE(Pump([&] {
    XSizeHints h{};
    long s = 0;
    return XGetWMNormalHints(X(), m.xid(), &h, &s) && !(h.flags & PAspect);
  }));
  m.w->Close();
}

TEST(Window, ClickThroughEmptiesTheInputShape) {
  Made m = Make(Plain());
  ShowAndWait(m);
  auto input_rects = [&] {
    // Starts at -1 so that a query that fails without setting the count is not taken for an empty
    // shape. The returned pointer cannot tell them apart, as it may be null in both cases.
    int count = -1, ordering = 0;
    XRectangle* r = XShapeGetRectangles(X(), m.xid(), ShapeInput, &count, &ordering);
    if (r) XFree(r);
    return count;
  };
  m.w->SetIgnoreMouseEvents(true);
  EXPECT_TRUE(Pump([&] { return input_rects() == 0; }));
  // The shape stays empty through a resize, when GTK sets its own again.
  m.w->SetContentBounds({60, 60, 300, 200});
  ASSERT_TRUE(Pump([&] { return m.w->ContentBounds().Width == 300; }));
  // The new size can be reported before GTK has finished updating the window, so the shape is read
  // after things have calmed down.
  Settle();
  EXPECT_EQ(input_rects(), 0);
  m.w->SetIgnoreMouseEvents(false);
  // With the option off the window needs an input area again, so at least one rectangle must come
  // back.
  EXPECT_TRUE(Pump([&] { return input_rects() > 0; }));
  m.w->Close();
}

TEST(Window, ControllerHideHidesTheVisibleWindows) {
  // The third window is not shown at any point; hiding the application must leave it hidden as
  // well.
  Made a = Make(Plain()), b = Make(Plain()), hidden = Make(Plain());
  ShowAndWait(a);
  ShowAndWait(b);
  TheBackend().App()->Hide();
  EXPECT_FALSE(a.w->IsVisible());
  EXPECT_FALSE(b.w->IsVisible());
  EXPECT_FALSE(hidden.w->IsVisible());
  a.w->Close(), b.w->Close(), hidden.w->Close();
}

TEST(Window, ActivationTokenBecomesTheStartupIDOfTheWindowItRaises) {
  Made m = Make(Plain());
  // The token holds for the duration of the callback, so the show has to happen inside it for the
  // window to receive it.
  TheBackend().App()->WithActivationToken("vesk-test-42_TIME0", [&] { m.w->Show(); });
  ASSERT_TRUE(Pump([&] { return Mapped(m.xid()); }));
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so 256 allows for up to 1024 bytes, far more than this
  // token needs.
  ASSERT_EQ(XGetWindowProperty(X(), m.xid(), XInternAtom(X(), "_NET_STARTUP_ID", False), 0, 256, False,
                               AnyPropertyType, &type, &format, &n, &after, &data),
            Success);
  std::string id = data ? std::string(reinterpret_cast<char*>(data), n) : "";
  if (data) XFree(data);
  EXPECT_EQ(id, "vesk-test-42_TIME0");
  // The token must be gone after the callback, or the next window shown would take over a startup
  // ID that is not its own.
  EXPECT_TRUE(TheBackend().activation_token().empty());
  m.w->Close();
}

// A PNG of |w| x |h| pixels made by GDK itself.
std::string Png(int w, int h) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(p, 0x3060c0ff);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, nullptr);
  // Built with the explicit length, because PNG data contains zero bytes that would end a C string
  // early. The string owns a copy, so the buffer can be freed next.
  std::string out(buf, len);
  g_free(buf);
  g_object_unref(p);
  return out;
}

// The width of the first image in _NET_WM_ICON; 0 without an icon.
long IconWidth(::Window xid) {
  Atom prop = XInternAtom(X(), "_NET_WM_ICON", False), type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long width = 0;
  // Two 32-bit units are enough, as the property begins with the width and height, followed by the
  // pixels. A window without the property still gives Success, but with no items, and so ends at
  // 0.
  if (XGetWindowProperty(X(), xid, prop, 0, 2, False, AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data && n >= 1) {
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits, so a cast to
    // a 32-bit type would misread it.
    width = reinterpret_cast<long*>(data)[0];
  }
  if (data) XFree(data);
  return width;
}

TEST(Window, IconsComeFromPngAndBadOnesAreRefused) {
  // The large image has to be scaled down by 4, from 1024 to 256 wide. The one cut at 40 bytes
  // keeps the PNG signature and the header chunk, 8 + 25 = 33 bytes, but no pixel data, so it
  // passes for a PNG at first and has to be refused while decoding.
  struct Case {
    const char* name;
    std::string png;
    bool ok;
    long width;  // of the icon the window manager sees
  } cases[] = {
      {"small", Png(32, 32), true, 32},
      {"too big for one property", Png(1024, 512), true, 256},
      {"not a PNG", "GIF89a", false, 0},
      {"cut short", Png(32, 32).substr(0, 40), false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    Made m = Make(Plain());
    Status st = m.w->SetIcon(c.png);
    EXPECT_EQ(st.has_value(), c.ok) << c.name;
    XSync(X(), False);
    // The property can be read without showing the window. A refused image must leave it unset,
    // which reads as width 0.
    EXPECT_TRUE(Pump([&] { return IconWidth(m.xid()) == c.width; }, std::chrono::seconds(2))) << c.name;
    m.w->Close();
  }
}

}  // namespace
}  // namespace vesk::gtk
