// The overlay's holes in a real X11 video window: the overlay is built on a
// test-host engine whose session holds a video host made on a GTK window, and
// the parts that need a hole are plain boxes of known bounds.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/mpv/video_host.h"
#include "framework/main_loop.h"
#include "framework/style/options.h"
#include "framework/ui/testing/test_host.h"
#include "framework/window.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using mpv::CutoutDIP;
using testing::AppHarness;
namespace s = vesk::style;

vesk::ui::Element boxAt(float x, float y, float w, float h) {
  return vesk::ui::Box().Style({s::Position(s::PositionMode::Absolute), s::Left(x), s::Top(y), s::Width(w),
                                s::Height(h)});
}

TEST(OverlayRegionsX11, HolesFollowTheOverlayParts) {
  AppHarness h{AppHarness::Options{"", false}};
  App& a = h.app();
  vesk::WindowOptions mo;
  mo.Hidden = true;
  auto parent = vesk::NewWindow(mo);
  ASSERT_TRUE(parent);
  auto made = mpv::VideoHost::New(static_cast<int64_t>(parent->NativeHandle()), mpv::HostCallbacks{});
  ASSERT_TRUE(made) << made.error().Message();
  std::shared_ptr<mpv::VideoHost> host(std::move(*made));
  ASSERT_FALSE(host->Underlay());

  mpv::OpenOptions o;
  o.URL = mpv::testing::ColourClip();
  auto opened = mpv::Player::Open(std::move(o));
  ASSERT_TRUE(opened) << opened.error().Message();
  std::shared_ptr<mpv::Player> p(std::move(*opened));

  vesk::ui::testing::TestHost th;
  vesk::ui::engine e{&th};
  e.width = 800;
  e.height = 600;
  vesk::ui::Element top, bottom, drawer, paused;
  e.mount([&] {
    vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))}).Children([&] {
      top = boxAt(0, 0, 800, 48);
      bottom = boxAt(100, 500, 600, 80);
      drawer = boxAt(440, 60, 340, 400);
      paused = boxAt(360, 260, 80, 80);
      a.playerOverlay();
    });
  });
  auto run = [&] {
    h.Step();
    for (int i = 0; i < 100 && th.drain() + th.fireDue() > 0; i++) {
    }
    e.frame(th.now());
  };

  auto sess = std::make_shared<playerSession>();
  sess->SessionKey = 1;
  sess->Engine = "libmpv";
  sess->MPV = p;
  sess->Host = host;
  sess->PlayMethod = "DirectPlay";
  a.player.Set(sess);
  run();
  auto b = lastOverlayBuildForTesting();
  ASSERT_TRUE(b);

  const CutoutDIP whole{0, 0, 800, 600, 0}, top_hole{0, 0, 800, 48, 0}, bottom_hole{100, 500, 600, 80, 20},
      bottom_pip{100, 500, 600, 80, 14}, drawer_hole{440, 60, 340, 400, 16}, paused_hole{360, 260, 80, 80, 40};
  mpv::Snapshot ready;
  ready.Ready = true;
  ready.Position = 5'000'000'000;
  ready.Duration = 60'000'000'000;
  struct Case {
    const char* name;
    std::function<void(mpv::Snapshot&)> snap;
    bool hud, drawer_open, pip;
    std::vector<CutoutDIP> want;
  };
  const Case cases[] = {
      {"not ready covers all", [](mpv::Snapshot& s) { s.Ready = false; }, true, false, false, {whole}},
      {"picture pending covers all", [](mpv::Snapshot& s) { s.VideoPending = true; }, true, false, false, {whole}},
      {"error covers all", [](mpv::Snapshot& s) { s.Err = "bad"; }, false, false, false, {whole}},
      {"HUD up: both bars", nullptr, true, false, false, {top_hole, bottom_hole}},
      {"picture-in-picture bar radius", nullptr, true, false, true, {top_hole, bottom_pip}},
      {"drawer after the bars", nullptr, true, true, false, {top_hole, bottom_hole, drawer_hole}},
      {"paused: indicator only once the HUD hid", [](mpv::Snapshot& s) { s.Paused = true; }, false, false, false,
       {paused_hole}},
      {"HUD hidden, playing: no holes", nullptr, false, false, false, {}},
  };
  for (const auto& c : cases) {
    mpv::Snapshot snap = ready;
    if (c.snap) c.snap(snap);
    a.mpvSnap.Set(snap);
    a.playerHUD.Set(c.hud);
    a.playerDrawer.Set(c.drawer_open);
    a.isPiP.Set(c.pip);
    run();
    // The view fills the handles while the parts are built.
    b->topBarRef = top;
    b->bottomBarRef = bottom;
    b->drawerRef = drawer;
    b->pausedIndicatorRef = paused;
    b->syncVideoRegions();
    EXPECT_EQ(host->CutoutsForTesting(), mpv::CutoutsToPixels(c.want, host->Scale(), 0, 0)) << c.name;
  }

  // Hiding the HUD forgets the bars' handles at once, before any fade.
  a.playerHUD.Set(true);
  a.mpvSnap.Set(ready);
  run();
  b->topBarRef = top;
  b->bottomBarRef = bottom;
  a.playerHUD.Set(false);
  run();
  EXPECT_FALSE(b->topBarRef.node());
  EXPECT_FALSE(b->bottomBarRef.node());
  EXPECT_TRUE(host->CutoutsForTesting().empty());

  a.player.Set(nullptr);
  run();
  p->Close();
  host->Destroy();
  parent->Destroy();
  for (int i = 0; i < 3; ++i) vesk::onMain([] {});
}

}  // namespace
}  // namespace orvan::app
