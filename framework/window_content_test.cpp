/*
 * Exercises the link between windows and their content on the headless backend. A recording
 * content keeps the connection it is given, and the tests drive it from both ends: they send
 * surface events through the native window, or call the connection's callbacks as a content would.
 * Code that touches UI state runs through onMain or onMainValue, and Settle lets posted tasks
 * finish before counts are compared. The last test uses no content and checks how a window's size
 * follows reported page measurements.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/locale.h"
#include "framework/main_loop.h"
#include "framework/menu.h"
#include "framework/window.h"

namespace vesk {
namespace {

namespace kind = platform::event_kind;
using platform::headless::HeadlessWindow;

platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }
// Gives null when the window has no native window. Callers dereference the result unchecked, so
// the window must still be open.
HeadlessWindow* Native(Window* w) { return dynamic_cast<HeadlessWindow*>(w->native()); }
// Each round waits for an empty task on the UI thread, by which time the tests expect earlier
// posts to have run. The further rounds are for tasks that post tasks themselves, as a frame does
// with its settle.
void Settle() {
  for (int i = 0; i < 3; ++i) onMain([] {});
}

// A content that records what reaches it and handles what it is told to.
class TestContent : public Content {
 public:
  // Kept after the window closes, so that tests can call its callbacks on a dead window.
  std::shared_ptr<surface::Conn> conn;
  std::vector<platform::SurfaceEventKind> events;
  std::function<bool(const platform::SurfaceEvent&)> handle = [](const platform::SurfaceEvent&) { return false; };
  // Read once, in AttachContent, so it has to be set before the window is created.
  bool fill_changed = true;
  int changed = 0, detached = 0, locale = 0;
  bool conn_cleared_at_detach = false;
  std::function<bool()> window_conn_empty;

  void AttachContent(const std::shared_ptr<surface::Conn>& c) override {
    conn = c;
    // The hooks capture a bare |this|, so the content must outlive any call made through the
    // connection.
    c->Event = [this](const platform::SurfaceEvent& e) {
      events.push_back(e.Kind);
      return handle(e);
    };
    if (fill_changed) c->Changed = [this] { changed++; };
    c->LocaleChanged = [this] { locale++; };
    // Samples the window's connection at the moment of detaching, which shows whether the window
    // let go of it before telling the content.
    c->Detach = [this] {
      detached++;
      if (window_conn_empty) conn_cleared_at_detach = window_conn_empty();
    };
  }
};

std::shared_ptr<Window> ContentWindow(const std::shared_ptr<TestContent>& content, bool hidden = true) {
  WindowOptions o;
  o.Hidden = hidden;
  o.Content = content;
  auto w = NewWindow(o);
  // This lambda owns a reference to the window, so the window lives at least as long as the
  // content keeps the lambda. A test that needs a window to expire creates it with NewWindow
  // directly.
  content->window_conn_empty = [w] { return w->conn() == nullptr; };
  return w;
}

IN_APP_TEST(ContentApp, RepaintsCoalesce) {
  auto content = std::make_shared<TestContent>();
  auto w = ContentWindow(content);
  // Both calls sit in one UI task, so the posted repaint cannot run between them and exactly one
  // Changed is expected.
  onMain([&] {
    w->Invalidate();
    content->conn->Invalidate();  // from the content's side, same flag
  });
  Settle();
  EXPECT_EQ(content->changed, 1);
  // The flag was cleared when the first repaint ran, so this call posts again and the count goes
  // from 1 to 2.
  w->Invalidate();
  Settle();
  EXPECT_EQ(content->changed, 2);

  // A content without Changed gets a frame request instead.
  auto plain = std::make_shared<TestContent>();
  plain->fill_changed = false;
  auto v = ContentWindow(plain);
  int frames = onMainValue<int>([&] { return Native(v.get())->Surface() ? 0 : -1; });
  ASSERT_EQ(frames, 0);
  v->Invalidate();
  // The frame arrives as a native event of the loop.
  bool framed = false;
  // Polls for at least a second in all, 500 tries with 2 ms between them. The event list is
  // searched on the UI thread, where it is appended to.
  for (int i = 0; i < 500 && !framed; ++i) {
    framed = onMainValue<bool>([&] {
      return std::find(plain->events.begin(), plain->events.end(), kind::kFrame) != plain->events.end();
    });
    if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(framed);
  // After closing nothing is painted.
  w->Destroy();
  w->Invalidate();
  Settle();
  EXPECT_EQ(content->changed, 2);
  EXPECT_EQ(content->detached, 1);
  EXPECT_TRUE(content->conn_cleared_at_detach);
  v->Destroy();
}

IN_APP_TEST(ContentApp, FirstShowWaitsForTheFrame) {
  auto content = std::make_shared<TestContent>();
  std::shared_ptr<Window> w;
  int shows = 0;
  bool visible_in_frame = true;
  content->handle = [&](const platform::SurfaceEvent& e) {
    if (e.Kind == kind::kFrame) visible_in_frame = w->IsVisible();  // a public call settles, unless framing
    return true;
  };
  // Everything up to the end of this block is one UI task, so the settle posted by the frame
  // cannot run before the checks that nothing has been shown.
  onMain([&] {
    // On the UI thread the first show waits for the posted settle.
    w = ContentWindow(content, false);
    w->OnShow([&] { shows++; });
    EXPECT_TRUE(w->showLater());
    platform::SurfaceEvent frame;
    // The event keeps its default Kind, which has to be kFrame: |visible_in_frame| starts as true
    // and is changed only for that kind.
    Native(w.get())->SendSurfaceEvent(frame);
    EXPECT_FALSE(visible_in_frame);
    EXPECT_EQ(shows, 0);
  });
  Settle();
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(w->IsVisible());
  // A shown window's frames post no settle and show nothing again.
  onMain([&] { Native(w.get())->SendSurfaceEvent({}); });
  Settle();
  EXPECT_EQ(shows, 1);
  w->Destroy();
}

// The members up to |listener| set up the drag, and those from |handled| on are the expected
// outcome. The cases are initialised by position, so a new member must go into each of them at the
// same place.
struct DragCase {
  const char* name;
  platform::SurfaceEventKind kind;
  std::vector<std::string> formats;
  transfer::Operation allowed, suggested;
  bool has_files;
  std::vector<std::string> event_files;
  std::vector<std::string> payload_files;
  bool listener;
  bool handled;
  transfer::Operation operation;
  std::vector<platform::SurfaceEventKind> content_saw;
  std::vector<std::string> dropped;
};

// The content declines everything here, so the results come from the window's own routing. In
// "move only" the copy request fails and the content sees just the data event. In "drop, no
// listener" the file event is sent, nobody takes it, and the operation falls back to kNone.
IN_APP_TEST(ContentApp, FileDragsFromDataDrags) {
  const std::string kList(transfer::kFileList);
  const DragCase cases[] = {
      {"over, no listener", kind::kDataDragOver, {kList}, transfer::kCopy | transfer::kMove, transfer::kMove, false, {}, {},
       false, false, transfer::kNone, {kind::kDataDragOver, kind::kFileDragOver}, {}},
      {"over, listener: move suggested, copy taken", kind::kDataDragOver, {kList}, transfer::kCopy | transfer::kMove,
       transfer::kMove, false, {}, {}, true, true, transfer::kCopy, {kind::kDataDragOver, kind::kFileDragOver}, {}},
      {"text only", kind::kDataDragOver, {"text/plain"}, transfer::kCopy, 0, false, {}, {}, true, false, transfer::kNone,
       {kind::kDataDragOver}, {}},
      {"move only", kind::kDataDragOver, {kList}, transfer::kMove, 0, true, {}, {}, true, false, transfer::kNone,
       {kind::kDataDragOver}, {}},
      {"drop with files", kind::kDataDrop, {}, transfer::kCopy, 0, true, {"/m/a b.flac", "/m/c.flac"}, {}, true, true,
       transfer::kCopy, {kind::kDataDrop, kind::kFileDrop}, {"/m/a b.flac", "/m/c.flac"}},
      {"drop from the payload", kind::kDataDrop, {kList}, transfer::kCopy, 0, false, {}, {"/m/x.flac"}, true, true,
       transfer::kCopy, {kind::kDataDrop, kind::kFileDrop}, {"/m/x.flac"}},
      {"drop without files", kind::kDataDrop, {kList}, transfer::kCopy, 0, false, {}, {}, true, false, transfer::kNone,
       {kind::kDataDrop}, {}},
      {"drop, no listener", kind::kDataDrop, {}, transfer::kCopy, 0, true, {"/m/a"}, {}, false, false, transfer::kNone,
       {kind::kDataDrop, kind::kFileDrop}, {}},
      {"left", kind::kDataDragLeft, {kList}, transfer::kCopy, 0, true, {}, {}, true, false, transfer::kNone,
       {kind::kDataDragLeft, kind::kFileDragLeft}, {}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = std::make_shared<TestContent>();
    auto w = ContentWindow(content);
    std::vector<FileDropEvent> drops;
    if (c.listener) w->OnFileDrop([&](const FileDropEvent& e) { drops.push_back(e); });
    platform::DataDragEvent drag;
    drag.Offer = {c.formats, c.allowed, c.suggested, {}};
    drag.HasFiles = c.has_files;
    // A value that no case expects, so a path that forgets to set the operation fails the check.
    drag.Operation = 99;
    // Starts non-null so that the check for nullptr below shows that the window cleared it.
    drag.Local = std::make_shared<int>(1);
    // Without payload files Data stays as constructed. "drop without files" then finds no paths in
    // the event or the payload and is refused before a file event is sent.
    if (!c.payload_files.empty()) drag.Data = *transfer::FileData(c.payload_files);
    platform::SurfaceEvent e;
    e.Kind = c.kind;
    e.X = 10.9;
    e.Y = -3.7;
    e.Files = c.event_files;
    e.Drag = &drag;
    bool handled = onMainValue<bool>([&] { return Native(w.get())->SendSurfaceEvent(e); });
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(drag.Operation, c.operation);
    EXPECT_EQ(drag.Local, nullptr);
    EXPECT_EQ(content->events, c.content_saw);
    if (c.handled && c.kind != kind::kDataDragLeft) {
      EXPECT_EQ(drag.Formats, std::vector<std::string>{kList});
    }
    if (!c.dropped.empty()) {
      ASSERT_EQ(drops.size(), 1u);
      EXPECT_EQ(drops[0].Paths, c.dropped);
      // Truncation and rounding differ for these inputs: 10.9 would round to 11 and -3.7 to -4.
      EXPECT_EQ(drops[0].X, 10);
      EXPECT_EQ(drops[0].Y, -3);
    } else {
      EXPECT_TRUE(drops.empty());
    }
    w->Destroy();
  }
}

// A file drop taken by the content must not reach the window's listener too. The pointer press is
// declined by the content and has no fallback in the window, so it comes back unhandled.
IN_APP_TEST(ContentApp, ContentHandlesFirst) {
  auto content = std::make_shared<TestContent>();
  content->handle = [](const platform::SurfaceEvent& e) { return e.Kind == kind::kFileDrop; };
  auto w = ContentWindow(content);
  int drops = 0;
  w->OnFileDrop([&](const FileDropEvent&) { drops++; });
  platform::SurfaceEvent e;
  e.Kind = kind::kFileDrop;
  e.Files = {"/a"};
  EXPECT_TRUE(onMainValue<bool>([&] { return Native(w.get())->SendSurfaceEvent(e); }));
  EXPECT_EQ(drops, 0);
  e.Kind = kind::kPointerDown;
  EXPECT_FALSE(onMainValue<bool>([&] { return Native(w.get())->SendSurfaceEvent(e); }));
  w->Destroy();
}

IN_APP_TEST(ContentApp, PopupMenusAndPosts) {
  auto content = std::make_shared<TestContent>();
  auto w = ContentWindow(content);
  platform::Menu menu;
  menu.Items.push_back({});
  menu.Items[0].ID = 41;
  std::vector<int64_t> chosen;
  // Popups are counted relative to this number, so entries left by earlier use of the backend do
  // not matter.
  size_t before = onMainValue<size_t>([] { return Headless().popups.size(); });
  onMain([] { Headless().popup_choice = [](const platform::Menu&) { return std::optional<int64_t>(41); }; });
  content->conn->PopupMenu(menu, 1.5, -2.5, [&](int64_t id) { chosen.push_back(id); });
  Settle();
  onMain([&] {
    Headless().popup_choice = nullptr;
    // A failed ASSERT leaves just this lambda, and the test body goes on after it.
    ASSERT_EQ(Headless().popups.size(), before + 1);
    ASSERT_TRUE(Headless().popups.back().second);
    // The position is rounded with halves away from zero, so 1.5 and -2.5 arrive as 2 and -3.
    EXPECT_EQ(Headless().popups.back().second->X, 2);
    EXPECT_EQ(Headless().popups.back().second->Y, -3);
    Native(w.get())->handler()->MenuItemClicked(7);  // not this popup's
  });
  EXPECT_EQ(chosen, std::vector<int64_t>{41});
  int posted = 0;
  // Queuing the popup and the post in the same task that destroys the window guarantees that both
  // run too late. Each finds no native window and does nothing.
  onMain([&] {
    // The window closes before the posted closures run.
    content->conn->PopupMenu(menu, 0, 0, [](int64_t) {});
    content->conn->Post([&] { posted++; });
    w->destroy();
  });
  Settle();
  EXPECT_EQ(onMainValue<size_t>([] { return Headless().popups.size(); }), before + 1);
  EXPECT_EQ(posted, 0);
  // PostMain is not tied to the window, unlike Post, so it still accepts work after the window has
  // gone.
  EXPECT_TRUE(content->conn->PostMain([] {}));
}

// Popup items are numbered from 1, as are the application menu's items: once
// the popup has closed, with or without a choice, an id is the application
// menu's again.
IN_APP_TEST(ContentApp, PopupIdsNameItsItemsOnlyWhileItIsOpen) {
  auto content = std::make_shared<TestContent>();
  auto w = ContentWindow(content);
  int app_clicks = 0;
  auto item = std::make_shared<MenuItem>();
  item->Label = "Open";
  item->Click = [&](MenuItem*, Window*) { app_clicks++; };
  auto app_menu = NewMenu({item});
  // The popup item deliberately takes the id of the application menu's item, so a click on that id
  // shows which of the two currently owns it.
  const int64_t uid = Menu::snapshot(app_menu)->Items.at(0).ID;
  platform::Menu popup;
  popup.Items.push_back({});
  popup.Items[0].ID = uid;
  std::vector<int64_t> chosen;
  struct Case {
    const char* name;
    bool choose;
  };
  constexpr Case kCases[] = {{"closed without a choice", false}, {"closed by a choice", true}};
  std::vector<int64_t> want_chosen;
  int want_app_clicks = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    onMain([&] {
      Headless().popup_choice = nullptr;
      if (c.choose) {
        Headless().popup_choice = [](const platform::Menu& m) { return std::optional<int64_t>(m.Items.at(0).ID); };
      }
    });
    content->conn->PopupMenu(popup, 0, 0, [&](int64_t id) { chosen.push_back(id); });
    Settle();
    onMain([&] {
      Headless().popup_choice = nullptr;
      // The popup has closed by now, so this click belongs to the application menu in both cases.
      // |app_clicks| goes to 1 and then 2, while |chosen| stays empty in the first case and gains
      // one id in the second.
      Native(w.get())->handler()->MenuItemClicked(uid);
    });
    if (c.choose) want_chosen.push_back(uid);
    want_app_clicks++;
    EXPECT_EQ(chosen, want_chosen);
    EXPECT_EQ(app_clicks, want_app_clicks);
  }
  w->Destroy();
}

IN_APP_TEST(ContentApp, CornersAndBroadcasts) {
  auto content = std::make_shared<TestContent>();
  WindowOptions o;
  o.Hidden = true;
  o.Content = content;
  o.Transparent = true;
  o.Frameless = true;
  o.CornerRadius = 8;
  auto w = NewWindow(o);
  // Transparent, frameless and a radius above 0 are all needed for this callback to be set. The
  // second window below drops transparency and must leave it empty.
  ASSERT_TRUE(content->conn->ContentCorners);
  EXPECT_EQ(onMainValue<double>([&] { return content->conn->ContentCorners(); }), 8);
  // The same callback follows the window's state: 8 in the normal state, then 0 while maximised
  // and 0 in full screen.
  w->Maximize();
  EXPECT_EQ(onMainValue<double>([&] { return content->conn->ContentCorners(); }), 0);
  w->Unmaximize();
  w->SetFullScreen(true);
  EXPECT_EQ(onMainValue<double>([&] { return content->conn->ContentCorners(); }), 0);
  auto other = std::make_shared<TestContent>();
  o.Content = other;
  o.Transparent = false;
  auto v = NewWindow(o);
  EXPECT_FALSE(other->conn->ContentCorners);
  onMain([] { contentLocaleChanged(); });
  EXPECT_EQ(content->locale, 1);
  EXPECT_EQ(other->locale, 1);
  EXPECT_EQ(onMainValue<std::string>([&] { return content->conn->Locale(); }), App.Locale());
  // Links open through the shell on a background task; the answer comes back
  // on the UI thread while the window lives.
  std::atomic<int> answers{0};
  content->conn->OpenURL("https://example.invalid/a", [&](std::optional<Error> err) {
    EXPECT_FALSE(err);
    EXPECT_TRUE(isMainThread());
    answers++;
  });
  for (int i = 0; i < 200 && answers == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    onMain([] {});
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(onMainValue<std::string>([] { return Headless().opened.back(); }), "https://example.invalid/a");
  w->Destroy();
  // The content may keep its callbacks: they do nothing now.
  onMain([&] {
    content->conn->StartDrag();
    EXPECT_EQ(content->conn->ContentCorners(), 0);
    EXPECT_EQ(content->conn->TitleBar().Height, 0);
  });
  v->Destroy();
}

IN_APP_TEST(ContentApp, EscapeClosesPanels) {
  auto content = std::make_shared<TestContent>();
  WindowOptions o;
  o.Hidden = true;
  o.Content = content;
  auto plain = NewWindow(o);
  EXPECT_FALSE(onMainValue<bool>([&] { return content->conn->Escape(); }));
  auto panel_content = std::make_shared<TestContent>();
  o.Content = panel_content;
  o.Panel = true;
  auto panel = NewWindow(o);
  // Captured by reference, so the test can first veto the close and later allow it.
  bool prevent = true;
  panel->OnClose([&](CloseEvent* e) {
    if (prevent) e->PreventDefault();
  });
  // Escape reports that it was handled even though the listener vetoes the close. The panel keeps
  // its native window until the second press, when |prevent| is false.
  EXPECT_TRUE(onMainValue<bool>([&] { return panel_content->conn->Escape(); }));
  Settle();
  EXPECT_TRUE(onMainValue<bool>([&] { return panel->hasNative(); }));
  prevent = false;
  onMain([&] { panel_content->conn->Escape(); });
  Settle();
  EXPECT_FALSE(onMainValue<bool>([&] { return panel->hasNative(); }));
  plain->Destroy();
}

IN_APP_TEST(ContentApp, ActiveLookChangesReachOnlyTheWindowsWhoseLookChanged) {
  auto a = std::make_shared<TestContent>(), b = std::make_shared<TestContent>();
  auto wa = ContentWindow(a), wb = ContentWindow(b);
  int a_changes = 0, b_changes = 0;
  onMain([&] {
    a->conn->ActiveChanged = [&] { a_changes++; };
    b->conn->ActiveChanged = [&] { b_changes++; };
  });
  // The counts are running totals, not changes per step.
  struct Step {
    std::shared_ptr<Window> focus;
    int a_changes, b_changes;
  };
  // Windows start out looking active; one with no focus history keeps that look.
  for (const Step& s : std::vector<Step>{{wa, 0, 0}, {wb, 1, 0}, {wb, 1, 0}, {wa, 2, 1}}) {
    s.focus->Focus();
    Settle();
    EXPECT_EQ(a_changes, s.a_changes);
    EXPECT_EQ(b_changes, s.b_changes);
  }
  wa->Destroy();
  wb->Destroy();
}

IN_APP_TEST(ContentApp, AWindowClosedByAnActiveLookChangeIsLeftAlone) {
  auto a = std::make_shared<TestContent>();
  auto wa = ContentWindow(a);
  WindowOptions o;
  o.Hidden = true;
  // Held weakly so that closing can really free the window. A shared pointer here would keep it
  // alive through the very moment under test.
  std::weak_ptr<Window> other = NewWindow(o);
  // A window after the closed one, whose look is judged by the focus.
  auto c = std::make_shared<TestContent>();
  auto wc = ContentWindow(c);
  // The owner of the only reference lets go when |a| stops looking active.
  onMain([&] {
    a->conn->ActiveChanged = [&] {
      if (auto w = other.lock()) w->Close();
    };
  });
  // Focusing wc and then wa leaves |a| looking active throughout, so its handler has not yet
  // closed |other|. The next focus, on |other|, takes that look away and closes it in the middle
  // of the change.
  for (Window* w : {wc.get(), wa.get()}) {
    w->Focus();
    Settle();
  }
  other.lock()->Focus();
  Settle();
  EXPECT_TRUE(other.expired());
  // The window that comes after the closed one must still be judged correctly: it lost the focus
  // earlier and must not look active.
  EXPECT_FALSE(onMainValue<bool>([&] { return c->conn->Active(); }));
  wa->Destroy();
  wc->Destroy();
}

IN_APP_TEST(FitApp, PageWindowsFollowTheirContent) {
  onMain([] {
    // A fixed work area, 1000 high, makes the limits below independent of the machine.
    platform::Display d;
    d.Bounds = d.WorkArea = {0, 0, 1920, 1000};
    d.Primary = true;
    Headless().displays = {d};
  });
  WindowOptions o;
  o.FitContent = true;
  o.Hidden = true;
  o.X = 10;
  o.Y = 10;
  o.MinWidth = 200;
  auto w = NewWindow(o);
  // Reports a page size along with a scroll bar width of 15, and returns the content size that
  // results.
  auto measure = [&](double width, double height) {
    onMain([&] { w->fitContentSize(width, height, 15, 0); });
    return w->ContentSize();
  };
  using Size = std::pair<int64_t, int64_t>;
  // A tiny excess does not add a pixel: 300.004 gives 300, not 301.
  EXPECT_EQ(measure(300.004, 200), (Size{300, 200}));
  EXPECT_EQ(measure(-5, 200), (Size{300, 200}));  // refused
  EXPECT_EQ(measure(100, 200), (Size{200, 200}));  // the minimum width
  // The height is cut from 5000 to 1000, so the page needs a vertical scroll bar, and its 15 are
  // added to the width: 300 + 15 = 315.
  EXPECT_EQ(measure(300, 5000), (Size{315, 1000}));  // the work area, with the scroll bar
  // The user widens the window; only the page's height changes next.
  w->SetSize(700, 1000);
  // The reported width equals the 315 last applied, so it counts as unchanged and the user's 700
  // stays. The height follows the page down to 400.
  EXPECT_EQ(measure(315, 400), (Size{700, 400}));
  // Maximised: measurements change nothing until it is restored.
  w->Maximize();
  EXPECT_EQ(measure(500, 500), (Size{700, 400}));
  w->Unmaximize();
  // This width differs from the earlier 315, so the window follows the page again and gives up the
  // user's 700.
  EXPECT_EQ(measure(500, 600), (Size{500, 600}));
  EXPECT_TRUE(w->fit()->told);
  w->Destroy();
}

}  // namespace
}  // namespace vesk
