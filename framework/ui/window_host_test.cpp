#include "framework/ui/window_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "framework/internal/platform/headless/headless.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
namespace k = platform::event_kind;
using platform::headless::HeadlessSurface;

// One headless window with a connection whose posts queue until the test drains
// them (timer expiries post from the timer thread).
struct hostedWindow {
  explicit hostedWindow(int64_t w = 40, int64_t h = 30, bool post = true) {
    backend = platform::headless::Backend::New();
    platform::WindowOptions o;
    o.Width = w;
    o.Height = h;
    o.Surface = true;
    window = std::move(*backend->NewWindow(o, nullptr));
    surf = dynamic_cast<HeadlessSurface*>(window->Surface());
    conn = std::make_shared<surface::Conn>();
    conn->Surface = surf;
    if (post) {
      conn->Post = [this](std::function<void()> fn) {
        std::lock_guard l(mu);
        queue.push_back(std::move(fn));
        cv.notify_all();
      };
    }
    conn->Ready = [this] { readies++; };
  }
  ~hostedWindow() {
    if (conn->Detach) conn->Detach();
  }
  void attach() { wh = attachContent(conn, [this] { mounts++; }); }
  bool send(platform::SurfaceEventKind kind, double frame_time = 0) {
    platform::SurfaceEvent ev;
    ev.Kind = kind;
    ev.FrameTime = frame_time;
    return conn->Event(ev);
  }
  int drain() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard l(mu);
        if (queue.empty()) return n;
        fn = std::move(queue.front());
        queue.pop_front();
      }
      fn();
      n++;
    }
  }
  // Waits (bounded) until something was posted.
  bool awaitPost() {
    std::unique_lock l(mu);
    return cv.wait_for(l, 10s, [this] { return !queue.empty(); });
  }

  std::unique_ptr<platform::headless::Backend> backend;
  std::unique_ptr<platform::Window> window;
  HeadlessSurface* surf = nullptr;
  std::shared_ptr<surface::Conn> conn;
  std::shared_ptr<windowHost> wh;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  int mounts = 0, readies = 0;
};

TEST(WindowHostTest, AttachMountsOnceAndFirstFrameIsReady) {
  struct Case {
    const char* name;
    bool drainFirst;  // the posted mount runs before the first event
  };
  for (const Case& c : {Case{"posted mount first", true}, Case{"first event mounts", false}}) {
    SCOPED_TRACE(c.name);
    hostedWindow w;
    w.attach();
    EXPECT_GE(w.surf->frame_requests, 1);
    if (c.drainFirst) w.drain();
    w.send(k::kFrame);
    w.drain();
    w.send(k::kFrame);
    EXPECT_EQ(w.mounts, 1);
    EXPECT_EQ(w.surf->presents, 1);
    EXPECT_EQ(w.surf->width, 40);
    EXPECT_EQ(w.surf->height, 30);
    EXPECT_EQ(w.surf->first_frames, 1);
    EXPECT_EQ(w.readies, 1);
    EXPECT_TRUE(w.wh->shown);
  }
}

TEST(WindowHostTest, PresentsArePulledByFrameRequests) {
  hostedWindow w;
  w.attach();
  w.send(k::kFrame);
  ASSERT_EQ(w.surf->presents, 1);
  const scene::Scene* s = w.wh->last;
  ASSERT_NE(s, nullptr);
  int asked = w.surf->frame_requests;
  // Outside a frame request a present only marks the scene as unshown.
  w.wh->present(*s);
  EXPECT_EQ(w.surf->presents, 1);
  EXPECT_TRUE(w.wh->unshown);
  EXPECT_EQ(w.surf->frame_requests, asked + 1);
  // The next frame request shows it, even when the engine draws nothing new.
  w.send(k::kFrame);
  EXPECT_EQ(w.surf->presents, 2);
  EXPECT_FALSE(w.wh->unshown);
}

TEST(WindowHostTest, FirstPresentIsWholeAndUnchangedFramesSendNoDamage) {
  hostedWindow w;
  w.attach();
  w.send(k::kFrame);
  ASSERT_EQ(w.surf->damage_presents, 1);
  ASSERT_EQ(w.surf->damage.size(), 1u);
  EXPECT_EQ(w.surf->damage[0].Width, 40);
  EXPECT_EQ(w.surf->damage[0].Height, 30);
  w.wh->present(*w.wh->last);
  w.send(k::kFrame);
  EXPECT_EQ(w.surf->damage_presents, 2);
  EXPECT_TRUE(w.surf->damage.empty());
}

TEST(WindowHostTest, ZeroSizedSceneIsRememberedNotPresented) {
  hostedWindow w(0, 0);
  w.attach();
  w.send(k::kFrame);
  EXPECT_NE(w.wh->last, nullptr);
  EXPECT_EQ(w.surf->presents, 0);
  EXPECT_FALSE(w.wh->shown);
  auto [cw, ch, px] = w.wh->capture();
  EXPECT_EQ(cw, 0);
  EXPECT_EQ(ch, 0);
  EXPECT_TRUE(px.empty());
}

TEST(WindowHostTest, OcclusionHoldsFramesUntilInputOrShown) {
  struct Case {
    const char* name;
    platform::SurfaceEventKind release;  // the event after the held frame
    bool occludedAfter;                  // the surface still occluded then
    bool released;
  };
  const Case cases[] = {
      {"key press releases", k::kKeyDown, true, true},
      {"pointer move releases", k::kPointerMove, true, true},
      {"shown and visible releases", k::kShown, false, true},
      {"shown but still occluded holds", k::kShown, true, false},
      {"focus gained holds", k::kFocusGained, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostedWindow w;
    w.attach();
    w.send(k::kFrame);
    ASSERT_EQ(w.surf->presents, 1);
    w.surf->occluded = true;
    w.wh->e->markAll(kDirtyPaint);
    w.send(k::kFrame);
    EXPECT_TRUE(w.wh->held);
    EXPECT_EQ(w.surf->presents, 1);
    int asked = w.surf->frame_requests;
    w.surf->occluded = c.occludedAfter;
    w.send(c.release);
    EXPECT_EQ(!w.wh->held, c.released);
    EXPECT_EQ(w.surf->frame_requests > asked, c.released);
    if (c.released) {
      // Input makes the next frame run even while occluded.
      w.send(k::kFrame);
      EXPECT_EQ(w.surf->presents, 2);
    }
  }
}

TEST(WindowHostTest, FramesAreNotHeldBeforeTheFirstIsShown) {
  hostedWindow w;
  w.surf->occluded = true;
  w.attach();
  w.send(k::kFrame);
  EXPECT_FALSE(w.wh->held);
  EXPECT_EQ(w.surf->presents, 1);
}

TEST(WindowHostTest, FrameTimeFollowsTheSurfaceClockWhileItAgrees) {
  struct Step {
    std::chrono::milliseconds wall;  // since the start
    double surface;                  // surface seconds
    std::chrono::milliseconds want;  // since the start
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"anchors then follows", {{0ms, 10.0, 0ms}, {17ms, 10.016, 16ms}, {33ms, 10.034, 34ms}}},
      {"jump beyond 50 ms re-anchors", {{0ms, 10.0, 0ms}, {16ms, 10.2, 16ms}, {32ms, 10.216, 32ms}}},
      {"surface clock backwards re-anchors", {{0ms, 10.0, 0ms}, {16ms, 9.0, 16ms}}},
      {"never goes backwards", {{0ms, 10.0, 0ms}, {40ms, 10.040, 40ms}, {30ms, 10.045, 45ms}, {31ms, 10.035, 45ms}}},
      {"zero surface clock keeps the wall clock", {{0ms, 0.0, 0ms}, {5ms, 0.0, 5ms}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windowHost h(nullptr);
    Time start = Clock::now();
    for (const Step& s : c.steps) {
      Time got = h.frameTime(start + s.wall, s.surface);
      auto want = start + std::chrono::duration_cast<Clock::duration>(s.want);
      EXPECT_LE(std::chrono::abs(got - want), 1us) << "at " << s.wall.count() << " ms";
    }
  }
}

TEST(WindowHostTest, FrameTimeSurvivesHostileSurfaceClocks) {
  windowHost h(nullptr);
  Time start = Clock::now();
  EXPECT_EQ(h.frameTime(start, 5.0), start);
  EXPECT_EQ(h.frameTime(start + 1ms, std::nan("")), start + 1ms);
  EXPECT_EQ(h.frameTime(start + 2ms, 1e300), start + 2ms);
  EXPECT_EQ(h.frameTime(start + 3ms, -1e300), start + 3ms);
}

TEST(WindowHostTest, CaptureRunsAFrameAndDrawsTheLastScene) {
  hostedWindow w(6, 4);
  w.attach();
  auto [cw, ch, px] = w.wh->capture();
  EXPECT_EQ(w.mounts, 1);
  EXPECT_EQ(cw, 6);
  EXPECT_EQ(ch, 4);
  ASSERT_EQ(px.size(), 4u * 6 * 4);
  // The theme's opaque window background, in RGBA order.
  const scene::Color bg = w.wh->last->Background;
  EXPECT_EQ(static_cast<uint8_t>(px[0]), bg.R);
  EXPECT_EQ(static_cast<uint8_t>(px[2]), bg.B);
  EXPECT_EQ(static_cast<uint8_t>(px[3]), 255);
  // The capture's frame was outside a frame request: nothing reached the surface.
  EXPECT_EQ(w.surf->presents, 0);
}

TEST(WindowHostTest, DetachLeavesNothingALateCallbackCanReach) {
  hostedWindow w;
  w.attach();
  w.send(k::kFrame);
  bool ran = false;
  w.wh->after(0ms, [&] { ran = true; });
  ASSERT_TRUE(w.awaitPost());
  w.conn->Detach();
  w.drain();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(w.wh->timers.empty());
  int asked = w.surf->frame_requests;
  int presents = w.surf->presents;
  EXPECT_FALSE(w.send(k::kFrame));
  EXPECT_FALSE(w.send(k::kKeyDown));
  w.wh->requestFrame();
  EXPECT_EQ(w.surf->frame_requests, asked);
  EXPECT_EQ(w.surf->presents, presents);
  auto [cw, ch, px] = w.wh->capture();
  EXPECT_EQ(cw, 0);
  EXPECT_TRUE(px.empty());
}

TEST(WindowHostTest, TimersPostToTheUIThreadAndCancel) {
  {
    hostedWindow w;
    w.attach();
    w.drain();
    int ran = 0;
    w.wh->after(0ms, [&] { ran++; });
    ASSERT_TRUE(w.awaitPost());
    EXPECT_EQ(ran, 0);  // only posted, not run on the timer thread
    w.drain();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(w.wh->timers.empty());
  }
  {
    hostedWindow w;
    w.attach();
    w.drain();
    int ran = 0;
    auto cancel = w.wh->after(1h, [&] { ran++; });
    EXPECT_EQ(w.wh->timers.size(), 1u);
    cancel();
    EXPECT_TRUE(w.wh->timers.empty());
    cancel();  // twice is harmless
  }
  {
    // Without a post function a timer never runs its function.
    hostedWindow w(40, 30, false);
    w.attach();
    bool ran = false;
    w.wh->after(0ms, [&] { ran = true; });
    w.wh->idle();
    EXPECT_FALSE(ran);
  }
}

TEST(WindowHostTest, IdleReleasesTwoSecondsAfterTheLastPresent) {
  struct Case {
    const char* name;
    std::chrono::milliseconds sincePresent;
    bool releases;
  };
  const Case cases[] = {
      {"recent present re-arms", 500ms, false},
      {"old present releases", 2500ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostedWindow w;
    w.attach();
    w.send(k::kFrame);
    ASSERT_NE(w.wh->soft.image.Pix, nullptr);
    w.wh->lastPresent = Clock::now() - c.sincePresent;
    w.wh->idleArmed = false;
    w.wh->idle();
    EXPECT_EQ(w.surf->idles, c.releases ? 1 : 0);
    EXPECT_EQ(w.wh->soft.image.Pix == nullptr, c.releases);
    EXPECT_EQ(w.wh->idleArmed, !c.releases);
  }
}

TEST(WindowHostTest, PrepareAccessTurnsCheckedIntoSelectedForSelectableRoles) {
  struct Case {
    uint8_t role;
    uint32_t states, want;
  };
  const Case cases[] = {
      {18, 16, 4}, {22, 16 | 1, 4 | 1}, {23, 16, 4}, {24, 16, 4}, {26, 16, 4}, {27, 16, 4},
      {49, 16, 4}, {27, 0, 0},          {5, 16, 16}, {19, 16, 16},
  };
  windowHost h(nullptr);
  for (const Case& c : cases) {
    AccessTree t;
    t.Nodes.push_back({1, c.role, c.states, ""});
    h.prepareAccess(t);
    EXPECT_EQ(t.Nodes[0].States, c.want) << "role " << int(c.role);
  }
}

TEST(WindowHostTest, PlatformPreferencesBecomeEnginePreferences) {
  struct Case {
    const char* name;
    platform::Preferences in;
    bool accent;
    float scale;
  };
  platform::Preferences accented;
  accented.Accent = {10, 20, 30, 1};
  accented.TextScale = 1.5;
  platform::Preferences clear;
  clear.Accent = {10, 20, 30, 0};
  clear.TextScale = -2;
  platform::Preferences nan_scale;
  nan_scale.TextScale = std::nan("");
  const Case cases[] = {
      {"accent made opaque", accented, true, 1.5f},
      {"alpha 0 is no accent, scale <= 0 is 1", clear, false, 1},
      {"NaN text scale is 1", nan_scale, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences p = preferencesFrom(c.in);
    EXPECT_EQ(p.Accent.set, c.accent);
    if (c.accent) {
      EXPECT_EQ(p.Accent.A, 255);
      EXPECT_EQ(p.Accent.G, 20);
    }
    EXPECT_EQ(p.TextScale, c.scale);
  }
}

TEST(WindowHostTest, SurfaceScaleOfZeroOrLessCountsAsOne) {
  for (double scale : {0.0, -3.0, std::nan(""), 2.0}) {
    hostedWindow w;
    w.surf->scale = scale;
    w.attach();
    EXPECT_EQ(w.wh->e->scale, scale == 2.0 ? 2.0f : 1.0f) << scale;
  }
}

TEST(WindowHostTest, CurrentConnIsTheHostedWindowsConnection) {
  hostedWindow w;
  w.attach();
  EXPECT_EQ(currentConn(), nullptr);
  contextScope in(&w.wh->e->ctx);
  EXPECT_EQ(currentConn(), w.conn.get());
}

}  // namespace
}  // namespace vesk::ui
