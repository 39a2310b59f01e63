// The player window on the headless back end with a scripted display: its
// windows have no native handle, so sessions there take libmpv's windowless
// branch. The player window's view is built and painted on the framework's
// main thread, so the App's UI thread is that thread too, as in the program:
// every App call runs there through OnUI, and only the waits run here.
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/modules.h"
#include "framework/window.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
namespace hl = vesk::platform::headless;

hl::Backend& headless() { return dynamic_cast<hl::Backend&>(vesk::backend()); }

// One display of |work| at the origin.
void scriptDisplay(vesk::platform::Rect bounds, vesk::platform::Rect work) {
  vesk::onMain([&] {
    vesk::platform::Display d;
    d.ID = 1;
    d.Bounds = bounds;
    d.WorkArea = work;
    d.ScaleFactor = 1;
    d.Primary = true;
    headless().displays = {d};
  });
}

AppHarness::Options uiOnMain() {
  AppHarness::Options o;
  o.ui_on_main = true;
  return o;
}

std::shared_ptr<vesk::Window> mainWindow() {
  vesk::WindowOptions o;
  o.Hidden = true;
  return vesk::NewWindow(o);
}

// Ends the test's windows and lets the main thread finish tearing down their
// views before the next test starts.
struct windowsEnd {
  ~windowsEnd() {
    for (const auto& w : vesk::Windows()) w->Destroy();
    for (int i = 0; i < 3; ++i) vesk::onMain([] {});
  }
};

emby::BaseItem movie(const char* id, int64_t w, int64_t h) {
  emby::BaseItem it;
  it.ID = id;
  it.Name = std::string("Film ") + id;
  it.Type = "Movie";
  it.Overview = "x";
  it.CommunityRating = 5;
  it.People = {emby::Person{}};
  it.Chapters = {emby::Chapter{}};
  emby::MediaSource src;
  src.ID = "src";
  emby::MediaStream v;
  v.Type = "Video";
  v.Width = w;
  v.Height = h;
  src.MediaStreams = {v};
  it.MediaSources = {src};
  return it;
}

std::shared_ptr<vesk::Window> playerWindowOf(App& a) {
  std::shared_ptr<vesk::Window> out;
  for (const auto& w : vesk::Windows()) {
    if (w->Title().rfind("Film ", 0) == 0) out = w;
  }
  (void)a;
  return out;
}

// On the UI thread: a main window, then a 1080p film in the player window,
// which it answers.
std::shared_ptr<vesk::Window> playInPlayerWindow(App& a) {
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  a.AttachWindow(mainWindow());
  a.playItem(movie("a", 1920, 1080));
  return playerWindowOf(a);
}

TEST(PlayerWindow, NoneWithoutAMainWindow) {
  AppHarness h(uiOnMain());
  h.OnUI([&] {
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    EXPECT_FALSE(a.ensurePlayerWindow("", movie("m", 1920, 1080)));
    a.playItem(movie("m", 1920, 1080));
    EXPECT_EQ(a.activePlayerWindowHandle(), 0);
    a.stopPlayerSession(true, true);
  });
}

TEST(PlayerWindow, SizedToTheVideoReusedAndClosedWithTheSession) {
  scriptDisplay({0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  windowsEnd end;
  AppHarness h(uiOnMain());
  App& a = h.app();
  std::shared_ptr<vesk::Window> pw;
  ASSERT_TRUE(h.OnUI([&] {
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    a.AttachWindow(mainWindow());
    a.mpvAvailable = true;
    a.forceMPVForTesting = true;
    a.playItem(movie("a", 1920, 1080));
    pw = playerWindowOf(a);
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->Title(), "Film a");
    EXPECT_EQ(pw->Size(), (std::pair<int64_t, int64_t>{1320, 743}));
    EXPECT_DOUBLE_EQ(a.pipForTesting().aspect, 16.0 / 9);
    ASSERT_TRUE(a.player.Peek());
    EXPECT_EQ(a.player.Peek()->Engine, "libmpv") << "a window without native handle: libmpv without video window";
    EXPECT_FALSE(a.player.Peek()->Host);

    // A 4:3 item reuses the window and refits it around its centre.
    a.playItem(movie("b", 1440, 1080));
    EXPECT_EQ(playerWindowOf(a), pw);
    EXPECT_EQ(pw->Title(), "Film b");
    EXPECT_NEAR(a.pipForTesting().aspect, 4.0 / 3, 1e-9);
    const auto [w, hgt] = pw->Size();
    EXPECT_NEAR(static_cast<double>(w) / static_cast<double>(hgt), 4.0 / 3, 0.01);

    // Video sizes: stale numbers, zero sizes and changes below 0.015 change
    // nothing; a larger change is applied.
    const uint64_t seq = a.playSeq.load();
    a.applyPlayerWindowAspect(seq - 1, 1000, 100);
    a.applyPlayerWindowAspect(seq, 0, 100);
    a.applyPlayerWindowAspect(seq, 5380, 4000);
    EXPECT_NEAR(a.pipForTesting().aspect, 4.0 / 3, 1e-9);
    a.applyPlayerWindowAspect(seq, 5400, 4000);
    EXPECT_NEAR(a.pipForTesting().aspect, 1.35, 1e-9);

    a.stopPlayerSession(true, false);
    EXPECT_FALSE(pw->IsVisible());
    EXPECT_DOUBLE_EQ(a.pipForTesting().aspect, 0);
    EXPECT_FALSE(a.isPiP.Peek());
  }));
  auto listed = [&] {
    for (const auto& w : vesk::Windows()) {
      if (w == pw) return true;
    }
    return false;
  };
  EXPECT_TRUE(h.StepUntil([&] { return !listed(); }, 300)) << "the hidden window is destroyed once the players closed";
}

TEST(PlayerWindow, PictureInPictureRoundTrip) {
  scriptDisplay({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
  windowsEnd end;
  AppHarness h(uiOnMain());
  App& a = h.app();
  std::shared_ptr<vesk::Window> pw;
  ASSERT_TRUE(h.OnUI([&] {
    pw = playInPlayerWindow(a);
    ASSERT_TRUE(pw);
    const vesk::Rectangle normal = pw->Bounds();
    a.playerHUD.Set(true);
    a.playerDrawer.Set(true);
    a.enterPiP();
    EXPECT_TRUE(a.isPiP.Peek());
    EXPECT_FALSE(a.playerHUD.Peek());
    EXPECT_FALSE(a.playerDrawer.Peek());
    EXPECT_EQ(pw->Bounds(), (vesk::Rectangle{1476, 780, 420, 236}));
    EXPECT_EQ(a.pipForTesting().saved, normal);

    // The user moves the small window; leaving keeps where it was left.
    pw->SetBounds({100, 100, 420, 236});
    a.exitPiP();
    EXPECT_FALSE(a.isPiP.Peek());
    EXPECT_TRUE(a.playerHUD.Peek());
    EXPECT_EQ(pw->Bounds(), fitPlayerWindowBoundsForAspect(normal, {0, 0, 1920, 1040}, 16.0 / 9));
    EXPECT_TRUE(a.pipForTesting().hasSavedPiP);
    EXPECT_FALSE(a.pipForTesting().hasSaved);
    a.togglePiP();
    EXPECT_EQ(pw->Bounds(), (vesk::Rectangle{100, 100, 420, 236}));
    a.togglePiP();

    // An exit while not in picture-in-picture still forgets the pending request.
    a.exitPiP();
    EXPECT_FALSE(a.isPiP.Peek());

    // From fullscreen: applied once fullscreen has ended.
    pw->SetFullScreen(true);
  }));
  ASSERT_TRUE(h.StepUntil([&] { return a.isFullscreen.Peek(); }, 200));
  h.OnUI([&] { a.enterPiP(); });
  ASSERT_TRUE(h.StepUntil([&] { return a.isPiP.Peek(); }, 200));
  h.OnUI([&] {
    EXPECT_FALSE(pw->IsFullScreen());
    EXPECT_FALSE(a.isFullscreen.Peek());
    EXPECT_FALSE(a.pipForTesting().pendingEnter);

    // The drawer's tab button leaves picture-in-picture; the open tab's closes it.
    a.togglePlayerDrawerTab("info");
    EXPECT_FALSE(a.isPiP.Peek());
    EXPECT_TRUE(a.playerDrawer.Peek());
    a.togglePlayerDrawerTab("list");
    EXPECT_TRUE(a.playerDrawer.Peek());
    EXPECT_EQ(a.playerDrawerTab.Peek(), "list");
    a.togglePlayerDrawerTab("list");
    EXPECT_FALSE(a.playerDrawer.Peek());
    a.stopPlayerSession(true, true);
  });
}

TEST(PlayerWindow, ClosingTheWindowStopsThePlayback) {
  scriptDisplay({0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  windowsEnd end;
  AppHarness h(uiOnMain());
  h.OnUI([&] {
    App& a = h.app();
    auto pw = playInPlayerWindow(a);
    ASSERT_TRUE(pw);
    a.isPiP.Set(true);
    a.onPlayerWindowClose(pw);
    EXPECT_FALSE(a.player.Peek());
    EXPECT_FALSE(a.isPiP.Peek());
    EXPECT_DOUBLE_EQ(a.pipForTesting().aspect, 0);
    // A window that is no longer the player window changes nothing.
    a.playItem(movie("b", 1920, 1080));
    a.onPlayerWindowClose(pw);
    EXPECT_TRUE(a.player.Peek());
    a.stopPlayerSession(true, true);
  });
}

// The window goes in fullscreen without reporting that it left it: the next
// playback's window opens windowed, and Escape there ends the playback.
TEST(PlayerWindow, ClosedInFullscreenLeavesNoFullscreenBehind) {
  scriptDisplay({0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  windowsEnd end;
  AppHarness h(uiOnMain());
  App& a = h.app();
  std::shared_ptr<vesk::Window> pw;
  ASSERT_TRUE(h.OnUI([&] {
    pw = playInPlayerWindow(a);
    ASSERT_TRUE(pw);
    a.toggleFullscreen();
  }));
  ASSERT_TRUE(h.StepUntil([&] { return a.isFullscreen.Peek(); }, 100)) << "the window never reported fullscreen";
  ASSERT_TRUE(h.OnUI([&] { pw->Close(); }));
  ASSERT_TRUE(h.StepUntil([&] { return !a.player.Peek(); }, 100)) << "closing the window did not stop the playback";
  h.OnUI([&] {
    EXPECT_FALSE(a.isFullscreen.Peek());
    a.playItem(movie("b", 1920, 1080));
    auto next = playerWindowOf(a);
    ASSERT_TRUE(next);
    ASSERT_NE(next, pw);
    EXPECT_FALSE(next->IsFullScreen());
    EXPECT_FALSE(a.isFullscreen.Peek());
    a.playerEscape();
    EXPECT_FALSE(a.player.Peek()) << "Escape in a windowed player ends the playback";
    EXPECT_FALSE(next->IsFullScreen());
    a.stopPlayerSession(true, true);
  });
}

// A window's fullscreen change is reported after a delay: one that arrives
// when that window is no longer the player window concerns nothing shown.
TEST(PlayerWindow, FullscreenEventsOfAnEarlierWindowChangeNothing) {
  scriptDisplay({0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  windowsEnd end;
  AppHarness h(uiOnMain());
  App& a = h.app();
  std::shared_ptr<vesk::Window> old, next;
  ASSERT_TRUE(h.OnUI([&] {
    old = playInPlayerWindow(a);
    ASSERT_TRUE(old);
    a.stopPlayerSession(true, true);
    a.playItem(movie("b", 1920, 1080));
    next = playerWindowOf(a);
    ASSERT_TRUE(next);
    ASSERT_NE(next, old);

    // The old window reports that it went fullscreen, as it began to before
    // the stop took it away.
    a.onPlayerEnterFullScreen(old);
    EXPECT_FALSE(a.isFullscreen.Peek()) << "the windowed player now shows the fullscreen state";
    a.toggleFullscreen();
  }));
  ASSERT_TRUE(h.StepUntil([&] { return a.isFullscreen.Peek(); }, 200)) << "the new window never reported fullscreen";
  ASSERT_TRUE(h.OnUI([&] {
    // Picture-in-picture asked for in fullscreen waits for the new window to
    // leave it; the old window leaving its own fullscreen is not that.
    a.enterPiP();
    ASSERT_TRUE(a.pipForTesting().pendingEnter);
    a.onPlayerLeaveFullScreen(old);
    EXPECT_FALSE(a.isPiP.Peek()) << "picture-in-picture was applied to the earlier window";
  }));
  ASSERT_TRUE(h.StepUntil([&] { return a.isPiP.Peek(); }, 200)) << "the new window's request was lost";
  h.OnUI([&] {
    EXPECT_FALSE(next->IsFullScreen());
    EXPECT_FALSE(a.isFullscreen.Peek());
    a.stopPlayerSession(true, true);
  });
}

}  // namespace
}  // namespace orvan::app
