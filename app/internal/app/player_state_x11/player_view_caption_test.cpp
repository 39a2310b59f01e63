// The HUD's auto-hide against the player window's caption buttons: the App is
// attached to a real GTK window, so the overlay asks the window system about
// that window; the overlay itself runs on a test-host engine whose virtual
// clock drives its timers.
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/main_loop.h"
#include "framework/ui/testing/test_host.h"
#include "framework/window.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;

// Puts recorders in place of the overlay's window-system calls and restores
// the real ones when it ends.
struct windowCallsRecorder {
  overlayWindowCalls saved = overlayWindowCallsForTesting();
  bool overControls = false;
  std::vector<vesk::ui::Time> checks;  // UI clock of each caption-button query
  std::vector<bool> hiddenCalls;
  int64_t askedWindow = 0;

  explicit windowCallsRecorder(vesk::ui::testing::TestHost& th) {
    auto& calls = overlayWindowCallsForTesting();
    calls.cursorOverControls = [this, &th](int64_t win) {
      askedWindow = win;
      checks.push_back(th.now());
      return overControls;
    };
    calls.setControlsHidden = [this](int64_t, bool hidden) { hiddenCalls.push_back(hidden); };
  }
  ~windowCallsRecorder() { overlayWindowCallsForTesting() = saved; }
};

TEST(OverlayCaptionButtonsX11, PointerOnThemKeepsTheHUDAndRechecksEvery350ms) {
  AppHarness h{AppHarness::Options{"", false}};
  App& a = h.app();
  vesk::WindowOptions mo;
  mo.Hidden = true;
  auto win = vesk::NewWindow(mo);
  ASSERT_TRUE(win);
  a.AttachWindow(win);
  ASSERT_NE(a.activePlayerWindowHandle(), 0);

  mpv::OpenOptions o;
  o.URL = mpv::testing::ColourClip();
  auto opened = mpv::Player::Open(std::move(o));
  ASSERT_TRUE(opened) << opened.error().Message();
  std::shared_ptr<mpv::Player> p(std::move(*opened));
  p->Pause();  // its own reports are never published; the test writes mpvSnap

  vesk::ui::testing::TestHost th;
  vesk::ui::engine e{&th};
  e.width = 800;
  e.height = 600;
  windowCallsRecorder rec(th);
  e.mount([&] { a.playerOverlay(); });
  auto run = [&] {
    h.Step();
    for (int i = 0; i < 100 && th.drain() + th.fireDue() > 0; i++) {
    }
    e.frame(th.now());
  };
  auto advance = [&](std::chrono::nanoseconds d) {
    for (auto left = d; left > 0ns; left -= 10ms) {
      th.advance(std::min<std::chrono::nanoseconds>(left, 10ms));
      run();
    }
  };

  mpv::Snapshot snap;
  snap.Ready = true;
  snap.Position = 10'000'000'000;
  snap.Duration = 600'000'000'000;
  a.mpvSnap.Set(snap);
  auto sess = std::make_shared<playerSession>();
  sess->SessionKey = 1;
  sess->Engine = "libmpv";
  sess->MPV = p;
  sess->PlayMethod = "Transcode";
  a.player.Set(sess);
  run();
  auto b = lastOverlayBuildForTesting();
  ASSERT_TRUE(b);

  rec.overControls = true;
  b->showHUD();
  run();
  ASSERT_FALSE(rec.hiddenCalls.empty());
  EXPECT_FALSE(rec.hiddenCalls.back()) << "a shown HUD shows the caption buttons";
  const vesk::ui::Time shown = th.now();
  rec.checks.clear();
  advance(2500ms);
  EXPECT_TRUE(a.playerHUD.Peek()) << "the pointer rests on the caption buttons";
  EXPECT_EQ(rec.askedWindow, a.activePlayerWindowHandle());
  // The first query at the 1.4-s deadline, then one every 350 ms, one chain
  // of them (a second pending check would show as a shorter gap); the
  // virtual clock moves in 10-ms steps.
  ASSERT_GE(rec.checks.size(), 3u);
  EXPECT_LE(rec.checks[0] - shown, 1400ms + 10ms);
  EXPECT_GE(rec.checks[0] - shown, 1400ms - 40ms);
  for (size_t i = 1; i < rec.checks.size(); i++) {
    const auto gap = rec.checks[i] - rec.checks[i - 1];
    EXPECT_GE(gap, 350ms) << "query " << i;
    EXPECT_LE(gap, 360ms) << "query " << i;
  }

  // The pointer leaves the buttons: the next query hides the HUD, since its
  // deadline has long passed, and the caption buttons go with it.
  rec.overControls = false;
  const size_t before = rec.checks.size();
  advance(360ms);
  EXPECT_EQ(rec.checks.size(), before + 1);
  EXPECT_FALSE(a.playerHUD.Peek());
  ASSERT_FALSE(rec.hiddenCalls.empty());
  EXPECT_TRUE(rec.hiddenCalls.back()) << "a hidden HUD hides the caption buttons";
  advance(1s);
  EXPECT_EQ(rec.checks.size(), before + 1) << "no check is left pending once the HUD hid";

  a.player.Set(nullptr);
  run();
  p->Close();
  win->Destroy();
  for (int i = 0; i < 3; ++i) vesk::onMain([] {});
}

}  // namespace
}  // namespace orvan::app
