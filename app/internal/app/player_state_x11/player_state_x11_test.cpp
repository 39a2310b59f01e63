// A real player window on the GTK back end: its X window parents the X11 video
// host, and input that xdotool sends to the host's window reaches the
// session's click, double-click, move and wheel handling.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/testing/x_server.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;

emby::BaseItem movie() {
  emby::BaseItem it;
  it.ID = "m";
  it.Name = "Film m";
  it.Type = "Movie";
  // Complete enough that the session asks the server for nothing.
  it.Overview = "x";
  it.CommunityRating = 5;
  it.People = {emby::Person{}};
  it.Chapters = {emby::Chapter{}};
  it.ImageTags["Logo"] = "lg";
  emby::MediaSource src;
  src.ID = "src";
  emby::MediaStream v;
  v.Type = "Video";
  v.Width = 1920;
  v.Height = 1080;
  src.MediaStreams = {v};
  it.MediaSources = {src};
  return it;
}

std::shared_ptr<vesk::Window> playerWindow() {
  for (const auto& w : vesk::Windows()) {
    if (w->Title() == "Film m") return w;
  }
  return nullptr;
}

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  auto r = vesk::testing::RunProgram(args);
  EXPECT_EQ(r.status, 0) << args[1];
}

int volumePercent(App& a) { return static_cast<int>(std::floor(a.playerVolume.Peek() * 100 + 0.5)); }

// The player window's view is built and painted on the GTK main thread, so
// the App's UI thread is that thread too, as in the program: App calls run
// there through OnUI; xdotool and the waits run on the test's thread.
TEST(PlayerWindowX11, HostInputReachesTheSession) {
  AppHarness::Options opts;
  opts.ui_on_main = true;
  AppHarness h(opts);
  App& a = h.app();
  std::shared_ptr<vesk::Window> mainw, pw;
  std::shared_ptr<playerSession> start;
  ASSERT_TRUE(h.OnUI([&] {
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    vesk::WindowOptions mo;
    mo.Hidden = true;
    mainw = vesk::NewWindow(mo);
    ASSERT_TRUE(mainw);
    a.AttachWindow(mainw);
    a.mpvAvailable = true;
    ASSERT_NE(mainw->NativeHandle(), 0u) << "a GTK window has an X window";

    a.playItem(movie());
    pw = playerWindow();
    ASSERT_TRUE(pw);
    start = a.player.Peek();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->Engine, "libmpv");
    ASSERT_TRUE(start->Host) << "a window with an X window gets a video host";
    EXPECT_EQ(a.activePlayerWindowHandle(), static_cast<int64_t>(pw->NativeHandle()));
  }));

  // What the stream opening publishes: the player, the host shown over the
  // window's content.
  mpv::OpenOptions o;
  // Long enough not to end (and pause) before the clicks on a loaded machine.
  o.URL = mpv::testing::LongColourClip();
  // Drawn into the host and published, as the opening does: the overlay hides
  // a host whose picture is not up, and a hidden host hears no input.
  o.WID = start->Host->WID();
  o.VO = "x11";
  std::weak_ptr<App> weak = h.shared();
  o.OnUpdate = [weak](const mpv::Snapshot& snap) {
    if (auto self = weak.lock()) {
      self->post([weak, snap] {
        if (auto app = weak.lock()) app->mpvSnap.Set(snap);
      });
    }
  };
  auto opened = mpv::Player::Open(std::move(o));
  ASSERT_TRUE(opened) << opened.error().Message();
  std::shared_ptr<mpv::Player> p(std::move(*opened));
  auto rec = std::make_shared<playerSession>(*start);
  rec->Opening = false;
  rec->StatusText.clear();
  rec->MPV = p;
  h.OnUI([&] {
    a.storeActiveMPV(rec->SessionKey, p);
    a.player.Set(rec);
    rec->Host->SetBoundsDIP(0, 0, 400, 300);
    rec->Host->SetVisible(true);
  });
  const std::string wid = std::to_string(rec->Host->WID());
  // |done| runs on the App's UI thread; the sleeps here.
  auto until = [&](const std::function<bool()>& done, std::chrono::milliseconds step = 0ms, int rounds = 500) {
    bool held = false;
    for (int i = 0; i < rounds; ++i) {
      h.Step(step);
      h.OnUI([&] { held = done(); });
      if (held) return true;
      std::this_thread::sleep_for(10ms);
    }
    h.OnUI([&] { held = done(); });
    return held;
  };
  auto onUI = [&](const std::function<int64_t()>& fn) {
    int64_t v = 0;
    h.OnUI([&] { v = fn(); });
    return v;
  };
  ASSERT_TRUE(until([&] { return p->Snapshot().Ready; }));

  // Moves wake the HUD.
  const int64_t tick = onUI([&] { return a.playerHUDTick.Peek(); });
  xdotool({"mousemove", "--sync", "--window", wid, "50", "40"});
  // The middle of the picture: no bar of the overlay ever covers it, so every
  // click below reaches the host whether the HUD shows or not.
  xdotool({"mousemove", "--window", wid, "200", "150"});
  EXPECT_TRUE(until([&] { return a.playerHUDTick.Peek() > tick; })) << "no move reached the session";

  // The overlay cuts the whole host out while the picture loads and sends the
  // real holes on its next paint: input at the pointer reaches the host only
  // once no hole lies under it.
  auto pointerOverVideo = [&] {
    for (const auto& c : rec->Host->CutoutsForTesting()) {
      if (200 >= c.x1 && 200 < c.x2 && 150 >= c.y1 && 150 < c.y2) return false;
    }
    return true;
  };
  ASSERT_TRUE(until(pointerOverVideo));

  // What the failure messages tell of the pointer, the window, the holes and
  // the playback.
  auto where = [&] {
    const mpv::Snapshot snap = p->Snapshot();
    std::string holes;
    for (const auto& c : rec->Host->CutoutsForTesting()) {
      holes += fmt::format("[{},{} {},{}]", c.x1, c.y1, c.x2, c.y2);
    }
    auto loc = vesk::testing::RunProgram({"xdotool", "getmouselocation"});
    // What the window manager holds and allows for the player window.
    auto wm = vesk::testing::RunProgram({"xprop", "-id", std::to_string(pw->NativeHandle()), "_NET_WM_STATE",
                                         "_NET_WM_ALLOWED_ACTIONS", "WM_NORMAL_HINTS"});
    const auto b = pw->Bounds();
    const bool hud = onUI([&] { return a.playerHUD.Peek(); }) != 0;
    return fmt::format("pointer {} window {},{} {}x{}{} holes {} ended {} paused {} at {} ms, HUD {}; {}", loc.out,
                       b.X, b.Y, b.Width, b.Height, pw->IsMaximized() ? " maximized" : "", holes, snap.Ended,
                       snap.Paused, snap.Position / 1'000'000, hud, wm.out);
  };
  // What the App's signals hold, read on its UI thread.
  auto volume = [&] { return static_cast<int>(onUI([&] { return volumePercent(a); })); };
  // Wheel turns step the volume by 5 each way.
  h.OnUI([&] { a.playerVolume.Set(0.5); });
  xdotool({"click", "5"});
  auto snapText = [&] {
    std::string out;
    h.OnUI([&] {
      const mpv::Snapshot& s = a.mpvSnap.Peek();
      out = fmt::format(" ready {} pending {} err {}", s.Ready, s.VideoPending, s.Err);
    });
    return out;
  };
  EXPECT_TRUE(until([&] { return volumePercent(a) == 45; })) << volume() << snapText();
  xdotool({"click", "4"});
  xdotool({"click", "4"});
  EXPECT_TRUE(until([&] { return volumePercent(a) == 55; })) << volume();

  // A single click pauses once the double-click time (210 ms of the UI
  // clock) has passed.
  ASSERT_FALSE(p->Snapshot().Paused) << where();
  xdotool({"click", "1"});
  EXPECT_TRUE(until([&] { return p->Snapshot().Paused; }, 20ms)) << "the click did not pause";

  // A double click makes the player window fullscreen and does not also
  // toggle pause; the clock stands still until the window reports it.
  // The host counts a press within 500 ms of the last as the second of a pair:
  // let the single click's press age first.
  std::this_thread::sleep_for(600ms);
  const std::string before = where();
  xdotool({"click", "--repeat", "2", "--delay", "40", "1"});
  // Going full screen is a round trip through the window manager, which a
  // loaded machine can make take several seconds.
  EXPECT_TRUE(until([&] { return a.isFullscreen.Peek(); }, 0ms, 2000))
      << "the double click did not reach fullscreen: " << where() << "; before it: " << before << "; host window "
      << wid << ", player window " << pw->NativeHandle();
  h.Step(300ms);
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(p->Snapshot().Paused) << "the double click also toggled pause";
  EXPECT_TRUE(until([&] { return pw->IsFullScreen(); }));

  h.OnUI([&] {
    a.stopPlayerSession(true, true);
    EXPECT_FALSE(pw->IsVisible());
  });
  for (const auto& w : vesk::Windows()) w->Destroy();
  for (int i = 0; i < 3; ++i) vesk::onMain([] {});
}

}  // namespace
}  // namespace orvan::app
