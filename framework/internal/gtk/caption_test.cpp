/*
 * Drives real GTK windows on an X display to check the buttons a window draws itself when its
 * title bar is hidden, and the edge strips of a frameless one. HiddenTitleBar gives a base set of
 * options, a test changes what it is about, and Make opens the window through the shared backend
 * with a recording handler. After Show, a test pumps the loop until the handler has noted an
 * event, and then reads geometry or sends pointer input. Clicks and drags go to root coordinates,
 * so positions have to be read after the window has settled and again after it has changed size.
 */
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/testenv_test.h"
#include "framework/internal/gtk/window_linux.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::RecordingWindow;
using testing::Settle;
using testing::TheBackend;
using testing::X;

// All abilities start switched on, which gives the full row of three buttons; a test takes away
// what it needs gone.
platform::WindowOptions HiddenTitleBar() {
  platform::WindowOptions o;
  o.Title = "caption test";
  o.Width = 480;
  o.Height = 320;
  o.X = 60;
  o.Y = 60;
  o.UseContentSize = true;
  o.Resizable = o.Movable = o.Minimizable = o.Maximizable = o.Closable = o.Focusable = true;
  o.TitleBarStyle = "hidden";
  return o;
}

// The window keeps a raw pointer to the handler, so h is declared before w: members are destroyed
// in reverse order, and the window goes first. Moving a Made leaves that pointer valid, since the
// handler itself stays where it is on the heap.
struct Made {
  std::unique_ptr<RecordingWindow> h = std::make_unique<RecordingWindow>();
  std::unique_ptr<platform::Window> w;
  // The cast is unchecked; it holds because the windows here come from the GTK backend.
  Window* g() const { return static_cast<Window*>(w.get()); }
};

// A failed NewWindow is recorded as a test failure and leaves w null.
Made Make(const platform::WindowOptions& o) {
  Made m;
  auto w = TheBackend().NewWindow(o, m.h.get());
  EXPECT_TRUE(w.has_value());
  if (w) m.w = std::move(*w);
  return m;
}

// Used inside EXPECT_TRUE. EXPECT_EQ compares within gtest's own templates, which search the
// namespaces of the argument types and so would not find an operator declared here.
bool operator==(const platform::TitleBar& a, const platform::TitleBar& b) {
  return a.Height == b.Height && a.Left == b.Left && a.Right == b.Right && a.Bottom == b.Bottom &&
         a.ControlsLeft == b.ControlsLeft && a.ControlsRight == b.ControlsRight;
}

// The width reserved on the right is 46 per shown button: 3 * 46 = 138 for the full row, 46 for
// close alone. The "close only" case leaves Maximizable on and clears Resizable, so a window that
// cannot be resized does not count as one that can be maximised.
TEST(Caption, TitleBarGeometryFollowsTheShownButtons) {
  struct Case {
    const char* name;
    void (*set)(platform::WindowOptions&);
    platform::TitleBar want;
  } cases[] = {
      {"three buttons", [](platform::WindowOptions&) {}, {32, 0, 138, 32, 0, 0}},
      {"hiddenInset is hidden", [](platform::WindowOptions& o) { o.TitleBarStyle = "hiddenInset"; },
       {32, 0, 138, 32, 0, 0}},
      {"own height", [](platform::WindowOptions& o) { o.TitleBarHeight = 40; }, {40, 0, 138, 40, 0, 0}},
      {"close only", [](platform::WindowOptions& o) { o.Minimizable = false, o.Resizable = false; },
       {32, 0, 46, 32, 0, 0}},
      {"no buttons", [](platform::WindowOptions& o) { o.HideWindowButtons = true; }, {}},
      {"a frame of its own", [](platform::WindowOptions& o) { o.TitleBarStyle = ""; }, {}},
      {"frameless never hides a title bar", [](platform::WindowOptions& o) { o.Frameless = true; }, {}},
  };
  // The windows are never shown: the geometry has to be right as soon as the window is made.
  for (const Case& c : cases) {
    platform::WindowOptions o = HiddenTitleBar();
    c.set(o);
    Made m = Make(o);
    EXPECT_TRUE(m.w->TitleBar() == c.want) << c.name << ": right " << m.w->TitleBar().Right;
    m.w->Close();
  }
}

// The result is -1 for the left corner, 1 for the right and 0 between them. The cases put the
// corner at 16 pixels: in a width of 400, x = 15 is still left, 16 and 383 are plain top edge, and
// 384 = 400 - 16 is the first of the right corner. With buttons there, 399 gives 0 while the left
// corner keeps working.
TEST(Caption, TopStripCornersResizeDiagonallyExceptUnderTheButtons) {
  struct Case {
    int64_t x, width;
    bool buttons;
    int want;
  } cases[] = {
      {0, 400, false, -1},  {15, 400, false, -1}, {16, 400, false, 0}, {383, 400, false, 0},
      {384, 400, false, 1}, {399, 400, false, 1}, {399, 400, true, 0}, {5, 400, true, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TopEdgeAt(c.x, c.width, kResizeCorner, c.buttons), c.want) << c.x << " of " << c.width;
  }
}

// The root point at the middle of a caption button.
bool ButtonCentre(Made& m, int i, int* x, int* y) {
  // Index 0 is minimise, 1 maximise and 2 close. An unmapped button gives false, so callers can
  // retry this inside Pump until the button is on screen.
  GtkWidget* b = m.g()->caption_button(i);
  if (!b || !gtk_widget_get_mapped(b)) return false;
  int bx = 0, by = 0;
  if (!gtk_widget_translate_coordinates(b, GTK_WIDGET(m.g()->gtk_window()), gtk_widget_get_allocated_width(b) / 2,
                                        gtk_widget_get_allocated_height(b) / 2, &bx, &by)) {
    return false;
  }
  // The translated point is relative to the GTK window; adding the origin of the content turns it
  // into root coordinates.
  platform::Rect c = m.w->ContentBounds();
  *x = static_cast<int>(c.X) + bx;
  *y = static_cast<int>(c.Y) + by;
  return true;
}

// One window goes through the whole cycle, and the last step closes it by its own button instead
// of by Close().
TEST(Caption, ButtonsClickedWithThePointerMinimiseMaximiseAndClose) {
  Made m = Make(HiddenTitleBar());
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Focused"); }));
  int x = 0, y = 0;
  Settle();
  ASSERT_TRUE(Pump([&] { return ButtonCentre(m, 1, &x, &y); }));
  // The content reaches the top of the window: no frame above the buttons.
  EXPECT_EQ(m.w->Bounds(), m.w->ContentBounds());
  testing::ClickAt(x, y);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Maximized"); }));
  GtkWidget* image = gtk_button_get_image(GTK_BUTTON(m.g()->caption_button(1)));
  const gchar* icon = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(image), &icon, nullptr);
  EXPECT_STREQ(icon, "window-restore-symbolic");
  Settle();
  // Maximising has moved the buttons, so the earlier point is no longer on this one.
  ASSERT_TRUE(Pump([&] { return ButtonCentre(m, 1, &x, &y); }));
  testing::ClickAt(x, y);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Unmaximized"); }));

  Settle();
  ASSERT_TRUE(Pump([&] { return ButtonCentre(m, 0, &x, &y); }));
  testing::ClickAt(x, y);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Minimized"); }));
  m.w->Focus();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Restored"); }));

  // Close asks the framework, as the window manager's close does.
  m.h->allow_close = false;
  Settle();
  ASSERT_TRUE(Pump([&] { return ButtonCentre(m, 2, &x, &y); }));
  testing::ClickAt(x, y);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("ShouldClose"); }));
  Settle();
  EXPECT_FALSE(m.h->Saw("Closed"));
  m.h->allow_close = true;
  // The refused close left the window in place, so the same point still hits the button.
  testing::ClickAt(x, y);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Closed"); }));
}

// A native video window over the content finds the buttons by this child's
// class; without it they can be neither kept above the video nor hidden.
TEST(Caption, ButtonsLiveInANativeChildOfTheirClass) {
  Made m = Make(HiddenTitleBar());
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Focused"); }));
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  // XQueryTree lists direct children and no deeper ones, so the buttons' window must sit
  // immediately below the window's handle.
  ASSERT_TRUE(XQueryTree(d, static_cast<::Window>(m.w->Handle()), &root, &parent, &kids, &n));
  int found = 0;
  for (unsigned int i = 0; i < n; ++i) {
    XClassHint hint{};
    // Children without a WM_CLASS property make this return zero and are skipped. On success both
    // strings belong to the caller.
    if (XGetClassHint(d, kids[i], &hint)) {
      if (hint.res_class && std::string(hint.res_class) == "VeskCaption") found++;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (kids) XFree(kids);
  EXPECT_EQ(found, 1);
  m.w->Close();
}

TEST(Caption, FullScreenHidesTheButtonsAndZeroesTheTitleBar) {
  Made m = Make(HiddenTitleBar());
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Focused"); }));
  m.w->SetFullScreen(true);
  ASSERT_TRUE(Pump([&] { return m.h->Saw("TitleBarChanged"); }));
  EXPECT_TRUE(m.w->TitleBar() == platform::TitleBar{});
  // The container is asked, not the button: gtk_widget_get_visible tells a widget's own flag and
  // ignores hidden parents.
  EXPECT_FALSE(gtk_widget_get_visible(gtk_widget_get_parent(m.g()->caption_button(0))));
  m.w->SetFullScreen(false);
  // Counted, because the event from entering full screen is already on record and Saw would be
  // true at once.
  ASSERT_TRUE(Pump([&] { return m.h->Count("TitleBarChanged") == 2; }));
  EXPECT_EQ(m.w->TitleBar().Right, 138);
  m.w->Close();
}

// Minimise and maximise are shown or hidden as a pair: either ability keeps both, and losing both
// leaves close alone. Turning maximise back on therefore brings 138 back although minimising is
// still off.
TEST(Caption, AbilitiesChangedLaterReshapeTheButtons) {
  Made m = Make(HiddenTitleBar());
  EXPECT_EQ(m.w->TitleBar().Right, 138);
  m.w->SetMaximizable(false);
  // The minimise box keeps all three; the maximise one is greyed.
  EXPECT_EQ(m.w->TitleBar().Right, 138);
  EXPECT_FALSE(gtk_widget_get_sensitive(m.g()->caption_button(1)));
  m.w->SetMinimizable(false);
  EXPECT_EQ(m.w->TitleBar().Right, 46);
  EXPECT_FALSE(gtk_widget_get_visible(m.g()->caption_button(0)));
  EXPECT_TRUE(gtk_widget_get_visible(m.g()->caption_button(2)));
  m.w->SetMaximizable(true);
  EXPECT_EQ(m.w->TitleBar().Right, 138);
  EXPECT_TRUE(gtk_widget_get_sensitive(m.g()->caption_button(1)));
  // One event per setter call, including the first, which greyed a button without changing the
  // width.
  EXPECT_EQ(m.h->Count("TitleBarChanged"), 3);
  m.w->Close();
}

// Presses, moves in two steps and releases. The loop runs for 150 ms after each xdotool call, so
// the window can act on the press before the pointer moves on. A drag from 100,100 by 60,40 passes
// 130,120 and ends at 160,140.
void Drag(int x, int y, int dx, int dy) {
  auto run = [](std::vector<std::string> a) {
    a.insert(a.begin(), "xdotool");
    vesk::testing::RunProgram(a);
    Settle(std::chrono::milliseconds(150));
  };
  run({"mousemove", std::to_string(x), std::to_string(y)});
  run({"mousedown", "1"});
  run({"mousemove", std::to_string(x + dx / 2), std::to_string(y + dy / 2)});
  run({"mousemove", std::to_string(x + dx), std::to_string(y + dy)});
  run({"mouseup", "1"});
}

TEST(Caption, EdgeStripsResizeAWindowWithoutAFrame) {
  platform::WindowOptions o = HiddenTitleBar();
  o.Frameless = true;
  o.TitleBarStyle = "";
  o.X = 100;
  o.Y = 100;
  o.Width = 300;
  o.Height = 200;
  Made m = Make(o);
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Focused"); }));
  Settle();
  platform::Rect before = m.w->ContentBounds();
  // The bottom-right corner of the window, inside the strips.
  Drag(static_cast<int>(before.X + before.Width - 3), static_cast<int>(before.Y + before.Height - 3), 60, 40);
  // Ten pixels less than the drag of 60 by 40 are accepted.
  ASSERT_TRUE(Pump([&] {
    platform::Rect now = m.w->ContentBounds();
    return now.Width >= before.Width + 50 && now.Height >= before.Height + 30;
  })) << m.w->ContentBounds().Width << "x" << m.w->ContentBounds().Height;
  // An unchanged left edge shows that the window grew and was not moved.
  EXPECT_EQ(m.w->ContentBounds().X, before.X);
  m.w->Close();
}

TEST(Caption, StartDragMovesTheWindowWithThePointer) {
  platform::WindowOptions o = HiddenTitleBar();
  o.X = 100;
  o.Y = 100;
  Made m = Make(o);
  // The content asks for a move on a press, as a title-bar region of the UI does.
  g_signal_connect(GTK_WIDGET(m.g()->gtk_window()), "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer p) -> gboolean {
                     // Called while the press is being handled, with the button still down. The
                     // pointer passed as data is a platform::Window*, the same type it is cast
                     // back to.
                     static_cast<platform::Window*>(p)->StartDrag();
                     return FALSE;
                   }),
                   m.w.get());
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Focused"); }));
  Settle();
  platform::Rect before = m.w->ContentBounds();
  Drag(static_cast<int>(before.X + 100), static_cast<int>(before.Y + 100), 80, 50);
  ASSERT_TRUE(Pump([&] { return m.w->ContentBounds().X >= before.X + 70; }))
      << m.w->ContentBounds().X << "," << m.w->ContentBounds().Y;
  // The same width tells a move from a resize.
  EXPECT_EQ(m.w->ContentBounds().Width, before.Width);
  m.w->Close();
}

TEST(Caption, ADisabledCloseButtonDoesNotReact) {
  platform::WindowOptions o = HiddenTitleBar();
  o.Closable = false;
  Made m = Make(o);
  m.w->Show();
  ASSERT_TRUE(Pump([&] { return m.h->Saw("Focused"); }));
  int x = 0, y = 0;
  // A window that cannot be closed still shows its close button, greyed.
  ASSERT_TRUE(Pump([&] { return ButtonCentre(m, 2, &x, &y); }));
  EXPECT_FALSE(gtk_widget_get_sensitive(m.g()->caption_button(2)));
  Settle();
  testing::ClickAt(x, y);
  // Gives an unwanted ShouldClose time to arrive before its absence is checked.
  Settle();
  EXPECT_FALSE(m.h->Saw("ShouldClose"));
  m.w->SetClosable(true);
  EXPECT_TRUE(gtk_widget_get_sensitive(m.g()->caption_button(2)));
  m.w->Close();
}

}  // namespace
}  // namespace vesk::gtk
