// The overlay's holes in a real X11 video window: the overlay is built on a
// test-host engine whose session holds a video host made on a GTK window, and
// the parts that need a hole are plain boxes of known bounds. The holes are
// read back from the X server's bounding shape of the host's window as well.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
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

// Last: the X headers define macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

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

// The bounding shape the X server holds for a window, and its size.
class ServerShape {
 public:
  ServerShape(Display* d, int64_t wid) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, static_cast<Window>(wid), &a)) {
      w_ = a.width;
      h_ = a.height;
    }
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(d, static_cast<Window>(wid), ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i) rects_.push_back(r[i]);
    if (r) XFree(r);
  }
  bool Shows(int x, int y) const {
    for (const auto& r : rects_) {
      if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
    }
    return false;
  }
  // What differs from a window showing everything but |holes|, probed inside
  // each hole, just outside its edges and at its corners (kept by a rounded
  // hole, cut by a square one); empty when all agree.
  std::string Mismatch(const std::vector<mpv::PxCutout>& holes) const {
    using Px = std::pair<int, int>;
    std::string out;
    auto inAnyBox = [&](int x, int y) {
      for (const auto& o : holes) {
        if (x >= o.x1 && x < o.x2 && y >= o.y1 && y < o.y2) return true;
      }
      return false;
    };
    auto expect = [&](int x, int y, bool shown) {
      if (x < 0 || y < 0 || x >= w_ || y >= h_ || Shows(x, y) == shown) return;
      out += fmt::format(" ({},{}) {}", x, y, shown ? "cut" : "shown");
    };
    if (holes.empty()) {
      if (rects_.size() != 1) out += fmt::format(" {} rectangles", rects_.size());
      for (int x : {0, w_ / 2, w_ - 1}) {
        for (int y : {0, h_ / 2, h_ - 1}) expect(x, y, true);
      }
      return out;
    }
    for (const auto& c : holes) {
      const int cx = (c.x1 + c.x2) / 2, cy = (c.y1 + c.y2) / 2;
      for (const Px& p : {Px{cx, cy}, Px{c.x1, cy}, Px{c.x2 - 1, cy}, Px{cx, c.y1}, Px{cx, c.y2 - 1}}) {
        expect(p.first, p.second, false);
      }
      for (const Px& p : {Px{c.x1 - 1, cy}, Px{c.x2, cy}, Px{cx, c.y1 - 1}, Px{cx, c.y2}}) {
        if (!inAnyBox(p.first, p.second)) expect(p.first, p.second, true);
      }
      for (const Px& p : {Px{c.x1, c.y1}, Px{c.x2 - 1, c.y1}, Px{c.x1, c.y2 - 1}, Px{c.x2 - 1, c.y2 - 1}}) {
        const int x = p.first, y = p.second;
        if (c.ell == 0) {
          expect(x, y, false);
        } else if (c.ell >= 4) {
          bool other = false;
          for (const auto& o : holes) {
            if (&o != &c && x >= o.x1 && x < o.x2 && y >= o.y1 && y < o.y2) other = true;
          }
          if (!other) expect(x, y, true);
        }
      }
    }
    return out;
  }
  int Width() const { return w_; }
  int Height() const { return h_; }

 private:
  int w_ = 0, h_ = 0;
  std::vector<XRectangle> rects_;
};

// The overlay of a libmpv session whose video host lies on a hidden GTK
// window, built on an 800 x 600 test-host engine beside four boxes of known
// bounds that stand in for the parts needing a hole or a blur.
struct OverlayOnHost {
  AppHarness h{AppHarness::Options{"", false}};
  App& a = h.app();
  std::shared_ptr<vesk::Window> parent;
  std::shared_ptr<mpv::VideoHost> host;
  std::shared_ptr<mpv::Player> p;
  vesk::ui::testing::TestHost th;
  vesk::ui::engine e{&th};
  vesk::ui::Element top, bottom, drawer, paused, prompt;
  // The test's own connection, to read what the X server holds.
  Display* dpy = nullptr;

  // |underlay| makes the host an underlay; |draw| opens the player into the
  // host's window, where it keeps the blur shader's options.
  void Start(bool underlay, bool draw) {
    dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    vesk::WindowOptions mo;
    mo.Hidden = true;
    parent = vesk::NewWindow(mo);
    ASSERT_TRUE(parent);
    mpv::HostCallbacks cb;
    cb.Underlay = underlay;
    auto made = mpv::VideoHost::New(static_cast<int64_t>(parent->NativeHandle()), std::move(cb));
    ASSERT_TRUE(made) << made.error().Message();
    host = std::shared_ptr<mpv::VideoHost>(std::move(*made));
    ASSERT_EQ(host->Underlay(), underlay);
    // The picture's shape matches the window's, so the margins stay 0.
    host->SetBoundsDIP(0, 0, 800, 600);

    mpv::OpenOptions o;
    o.URL = mpv::testing::ColourClip();
    if (draw) {
      o.WID = host->WID();
      o.VO = "x11";
      o.Hwdec = "no";
    }
    auto opened = mpv::Player::Open(std::move(o));
    ASSERT_TRUE(opened) << opened.error().Message();
    p = std::shared_ptr<mpv::Player>(std::move(*opened));

    e.width = 800;
    e.height = 600;
    e.mount([this] {
      vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))}).Children([this] {
        top = boxAt(0, 0, 800, 48);
        bottom = boxAt(100, 500, 600, 80);
        drawer = boxAt(440, 60, 340, 400);
        paused = boxAt(360, 260, 80, 80);
        prompt = boxAt(560, 420, 200, 40);
        a.playerOverlay();
      });
    });
  }
  ~OverlayOnHost() {
    a.player.Set(nullptr);
    Run();
    if (p) p->Close();
    if (host) host->Destroy();
    if (parent) parent->Destroy();
    for (int i = 0; i < 3; ++i) vesk::onMain([] {});
    if (dpy) XCloseDisplay(dpy);
  }
  // What the X server holds against the holes the host last cut.
  std::string ShapeMismatch() {
    const ServerShape shape(dpy, host->WID());
    if (shape.Width() <= 1 || shape.Height() <= 1) return "the host's window has no size";
    return shape.Mismatch(host->CutoutsForTesting());
  }
  void Run() {
    h.Step();
    for (int i = 0; i < 100 && th.drain() + th.fireDue() > 0; i++) {
    }
    e.frame(th.now());
  }
  std::shared_ptr<playerSession> Session(const char* method) {
    auto sess = std::make_shared<playerSession>();
    sess->SessionKey = 1;
    sess->Engine = "libmpv";
    sess->MPV = p;
    sess->Host = host;
    sess->PlayMethod = method;
    return sess;
  }
  // The view fills the handles while the parts are built.
  void FillHandles(overlayBuild& b) {
    b.topBarRef = top;
    b.bottomBarRef = bottom;
    b.drawerRef = drawer;
    b.pausedIndicatorRef = paused;
    b.promptRef = prompt;
  }
};

mpv::Snapshot readyAt(double pos_s, double dur_s) {
  mpv::Snapshot s;
  s.Ready = true;
  s.Position = static_cast<int64_t>(pos_s * 1e9);
  s.Duration = static_cast<int64_t>(dur_s * 1e9);
  return s;
}

TEST(OverlayRegionsX11, HolesFollowTheOverlayParts) {
  OverlayOnHost f;
  ASSERT_NO_FATAL_FAILURE(f.Start(false, false));
  App& a = f.a;
  auto& host = f.host;
  auto run = [&] { f.Run(); };
  auto& top = f.top;
  auto& bottom = f.bottom;
  auto& drawer = f.drawer;
  auto& paused = f.paused;

  // A transcode: an error then shows, with no reload.
  a.player.Set(f.Session("Transcode"));
  run();
  auto b = lastOverlayBuildForTesting();
  ASSERT_TRUE(b);

  const CutoutDIP whole{0, 0, 800, 600, 0}, top_hole{0, 0, 800, 48, 0}, bottom_hole{100, 500, 600, 80, 20},
      bottom_pip{100, 500, 600, 80, 14}, drawer_hole{440, 60, 340, 400, 16}, paused_hole{360, 260, 80, 80, 40};
  const mpv::Snapshot ready = readyAt(5, 60);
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
    EXPECT_EQ(f.ShapeMismatch(), "") << c.name;
  }

  // A resize cuts the holes again at the new size: the window's new part
  // shows, the holes stay.
  a.mpvSnap.Set(ready);
  a.playerHUD.Set(true);
  a.playerDrawer.Set(true);
  a.isPiP.Set(false);
  run();
  f.FillHandles(*b);
  b->syncVideoRegions();
  ASSERT_EQ(host->CutoutsForTesting(), mpv::CutoutsToPixels({top_hole, bottom_hole, drawer_hole}, host->Scale(), 0, 0));
  host->SetBoundsDIP(0, 0, 1000, 700);
  {
    const ServerShape grown(f.dpy, host->WID());
    EXPECT_EQ(grown.Width(), static_cast<int>(std::lround(1000 * host->Scale())));
    EXPECT_EQ(grown.Mismatch(host->CutoutsForTesting()), "") << "after the resize";
    EXPECT_TRUE(grown.Shows(grown.Width() - 1, grown.Height() - 1)) << "the new part of the window is cut";
  }
  host->SetBoundsDIP(0, 0, 800, 600);
  a.playerDrawer.Set(false);

  // The picture coming up while the HUD stays shown repaints the overlay, so
  // the whole-window hole does not outlive the loading.
  mpv::Snapshot loading = ready;
  loading.Ready = false;
  a.mpvSnap.Set(loading);
  a.playerHUD.Set(true);
  run();
  b->topBarRef = top;
  b->bottomBarRef = bottom;
  b->syncVideoRegions();
  ASSERT_EQ(host->CutoutsForTesting(), mpv::CutoutsToPixels({whole}, host->Scale(), 0, 0));
  a.mpvSnap.Set(ready);
  run();
  EXPECT_EQ(host->CutoutsForTesting(), mpv::CutoutsToPixels({top_hole, bottom_hole}, host->Scale(), 0, 0));
  EXPECT_EQ(f.ShapeMismatch(), "") << "once the picture came up";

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
  EXPECT_EQ(f.ShapeMismatch(), "") << "the plain window is back";
}

// An underlay gets no holes: the player blurs the video under the bottom bar,
// the drawer, the paused indicator and the prompt, in that order, through the
// blur shader's options; the top bar is never blurred.
TEST(OverlayRegionsX11, UnderlayBlursUnderThePanels) {
  OverlayOnHost f;
  ASSERT_NO_FATAL_FAILURE(f.Start(true, true));
  App& a = f.a;
  ItemList q = {std::make_shared<emby::BaseItem>(), std::make_shared<emby::BaseItem>()};
  a.playerQueue.Set(q);
  a.playerQueueIdx.Set(0);
  a.nextEpPromptEnabled.Set(true);
  a.player.Set(f.Session("Transcode"));
  f.Run();
  auto b = lastOverlayBuildForTesting();
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->underlay);
  const double scale = f.host->Scale();

  const CutoutDIP bottom{100, 500, 600, 80, 20}, drawer{440, 60, 340, 400, 16}, paused{360, 260, 80, 80, 40},
      prompt{560, 420, 200, 40, 20};
  struct Case {
    const char* name;
    double pos_s;
    bool paused, hud, drawer_open;
    const char* err;
    std::vector<CutoutDIP> want;
  };
  const Case cases[] = {
      {"HUD: the bottom bar, never the top bar", 5, false, true, false, "", {bottom}},
      {"HUD, drawer and paused indicator in order", 5, true, true, true, "", {bottom, drawer, paused}},
      // 55 s of 60 s with a next entry: the next-episode prompt is up.
      {"paused indicator before the prompt", 55, true, true, false, "", {bottom, paused, prompt}},
      {"an error clears the blur", 5, true, true, true, "broken", {}},
      {"HUD hidden while playing: none", 5, false, false, false, "", {}},
      {"the drawer holds the HUD up", 5, false, false, true, "", {bottom, drawer}},
  };
  for (const auto& c : cases) {
    mpv::Snapshot snap = readyAt(c.pos_s, 60);
    snap.Paused = c.paused;
    snap.Err = c.err;
    a.mpvSnap.Set(snap);
    a.playerHUD.Set(c.hud);
    a.playerDrawer.Set(c.drawer_open);
    f.Run();
    f.FillHandles(*b);
    b->syncVideoRegions();
    EXPECT_EQ(f.p->BlurOptsForTesting(), mpv::FormatBlurOpts(c.want, scale, 0, 0)) << c.name;
    EXPECT_TRUE(f.host->CutoutsForTesting().empty()) << c.name << ": an underlay got holes";
    EXPECT_EQ(f.ShapeMismatch(), "") << c.name << ": the server holds a shape for an underlay";
  }

  // The clean-up of the build clears the blur.
  ASSERT_NE(f.p->BlurOptsForTesting(), mpv::FormatBlurOpts({}, 1, 0, 0));
  a.player.Set(nullptr);
  f.Run();
  EXPECT_EQ(f.p->BlurOptsForTesting(), mpv::FormatBlurOpts({}, 1, 0, 0));
}

}  // namespace
}  // namespace orvan::app
