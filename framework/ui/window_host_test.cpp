#include "framework/ui/window_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "framework/base/log.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/internal/scene/atlas.h"
#include "framework/internal/text/system.h"
#include "framework/style/options.h"
#include "framework/ui/element.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"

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
  void attachView(std::function<void()> v) {
    wh = attachContent(conn, [this, v = std::move(v)] {
      mounts++;
      v();
    });
  }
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
  // Closes the engine from inside one of its own event handlers, the way a
  // window's content can end it while the window itself stays attached.
  engine* closeFromItsOwnEvent() {
    engine* e = wh->e.get();
    e->events[k::kEditCommand] = [e](const platform::SurfaceEvent&) {
      e->close();
      return true;
    };
    EXPECT_TRUE(send(k::kEditCommand));
    return e;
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

// The glyph atlases are shared by every window: another window's frame may make
// room in them and move or drop the glyphs the last scene points at. A capture
// must then draw the text afresh rather than from the stale places.
TEST(WindowHostTest, CaptureRedrawsTextWhoseAtlasMovedSince) {
  hostedWindow w(120, 40);
  w.attachView([] { Text("Hello").Style({style::FontSize(20)}); });
  w.send(k::kFrame);
  auto [bw, bh, before] = w.wh->capture();
  ASSERT_EQ(bw, 120);
  // The text drew something besides the background.
  ASSERT_NE(before.find_first_not_of(before.substr(0, 4)), std::string::npos);
  const uint64_t gen = text::System::Shared().MaskAtlas()->Gen();
  // Other windows draw large text until the mask atlas makes room.
  for (int round = 0; round < 40 && text::System::Shared().MaskAtlas()->Gen() == gen; round++) {
    hostedWindow other(1600, 1600);
    other.attachView([round] {
      Column().Children([round] {
        const float size = static_cast<float>(120 + 20 * round);
        for (const char* line : {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "abcdefghijklm", "nopqrstuvwxyz"}) {
          Text(line).Style({style::FontSize(size)});
        }
      });
    });
    other.send(k::kFrame);
  }
  ASSERT_NE(text::System::Shared().MaskAtlas()->Gen(), gen);
  auto [aw, ah, after] = w.wh->capture();
  ASSERT_EQ(aw, 120);
  EXPECT_TRUE(after == before) << "the capture shows the text as it was drawn";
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
  EXPECT_FALSE(w.conn->Event);  // the window sends no more events
  for (auto kind : {k::kFrame, k::kKeyDown, k::kParkRenderer}) {
    platform::SurfaceEvent ev;
    ev.Kind = kind;
    EXPECT_FALSE(w.wh->event(ev));
  }
  w.wh->requestFrame();
  EXPECT_EQ(w.surf->frame_requests, asked);
  EXPECT_EQ(w.surf->presents, presents);
  auto [cw, ch, px] = w.wh->capture();
  EXPECT_EQ(cw, 0);
  EXPECT_TRUE(px.empty());
}

TEST(WindowHostTest, DetachedHostIsFreedOnceThePostsRan) {
  hostedWindow w;
  w.attach();
  w.send(k::kFrame);
  std::weak_ptr<windowHost> weak = w.wh;
  w.wh.reset();
  w.conn->Detach();
  EXPECT_FALSE(weak.expired());  // not freed under the caller
  w.drain();
  EXPECT_TRUE(weak.expired());
}

// A headless surface that belongs to the thread that made it, as a native one
// does to the UI thread: a frame request from any other thread is only noted.
struct uiThreadSurface : HeadlessSurface {
  using HeadlessSurface::HeadlessSurface;
  void RequestFrame() override {
    if (std::this_thread::get_id() != ui) {
      offThread++;
      return;
    }
    HeadlessSurface::RequestFrame();
  }
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> offThread{0};
};

// An engine's reactions run on the thread that set their signal, and ask for
// frames there; the window may close and free its surface meanwhile. Such
// requests reach the surface on the UI thread only, one post at a time, and
// none once the window closed.
TEST(WindowHostTest, FrameRequestsOfOtherThreadsReachTheSurfaceOnTheUIThread) {
  hostedWindow w;
  uiThreadSurface surf(w.backend.get(), dynamic_cast<platform::headless::HeadlessWindow*>(w.window.get()));
  w.conn->Surface = &surf;
  const std::thread::id ui = std::this_thread::get_id();
  w.conn->IsMainThread = [ui] { return std::this_thread::get_id() == ui; };
  w.attach();
  w.drain();
  auto askFromAWorker = [&w] {
    std::thread worker([&w] {
      for (int i = 0; i < 1000; ++i) w.wh->requestFrame();
    });
    worker.join();
  };

  const int asked = surf.frame_requests;
  askFromAWorker();
  EXPECT_EQ(surf.offThread, 0);
  EXPECT_EQ(w.drain(), 1) << "a request of another thread is posted once while one is pending";
  EXPECT_EQ(surf.frame_requests, asked + 1);
  askFromAWorker();  // the posted request ran, so the next one is posted again
  EXPECT_EQ(w.drain(), 1);
  EXPECT_EQ(surf.frame_requests, asked + 2);

  w.conn->Detach();
  w.drain();
  askFromAWorker();
  w.drain();
  EXPECT_EQ(surf.offThread, 0);
  EXPECT_EQ(surf.frame_requests, asked + 2) << "a closed window was asked for a frame";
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

TEST(WindowHostTest, PrepareAccessTurnsSelectedIntoCheckedForSelectableRoles) {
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
    AccessNode n;
    n.ID = 1;
    n.Role = c.role;
    n.States = c.states;
    t.Nodes.push_back(n);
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

// The window follows the appearance its connection reports, on attach and on
// every change while it runs, with the package's themes and with the
// application's own pair alike; an explicit theme stays put.
TEST(WindowHostTest, ThemeFollowsTheSystemAppearance) {
  hostedWindow w;
  bool dark = true;
  w.conn->IsDark = [&dark] { return dark; };
  w.attach();
  engine& e = *w.wh->e;
  EXPECT_TRUE(e.theme->Dark);

  dark = false;
  w.conn->ThemeChanged();
  EXPECT_FALSE(e.theme->Dark);

  auto light = LightTheme(), night = DarkTheme();
  dark = true;
  SetThemes(e.ctx, light, night);
  EXPECT_EQ(e.theme, night);
  dark = false;
  w.conn->ThemeChanged();
  EXPECT_EQ(e.theme, light);

  auto mine = DarkTheme();
  SetTheme(e.ctx, mine);
  w.conn->ThemeChanged();
  EXPECT_EQ(e.theme, mine);
  SetTheme(e.ctx, nullptr);
  EXPECT_EQ(e.theme, light);
}

TEST(WindowHostTest, SurfaceScaleOfZeroOrLessCountsAsOne) {
  for (double scale : {0.0, -3.0, std::nan(""), 2.0}) {
    hostedWindow w;
    w.surf->scale = scale;
    w.attach();
    EXPECT_EQ(w.wh->e->scale, scale == 2.0 ? 2.0f : 1.0f) << scale;
  }
}

// A surface that reports whatever size it is given.
struct SizedSurface : HeadlessSurface {
  using HeadlessSurface::HeadlessSurface;
  platform::SurfaceSize Size() override { return size; }
  platform::SurfaceSize size;
};

// A size or scale that is no usable number never reaches the renderer: the
// window stays empty (or drawn at scale 1) instead of allocating an image of
// the largest size or failing the frame.
TEST(WindowHostTest, UnusableSurfaceSizesDrawNothing) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    platform::SurfaceSize size;
    float want_w, want_h, want_scale;
  };
  const Case cases[] = {
      {{nan, 30, 1}, 0, 30, 1},
      {{40, nan, 1}, 40, 0, 1},
      {{inf, 30, 1}, 0, 30, 1},
      {{40, -inf, 2}, 40, 0, 2},
      {{1e300, 30, 1}, 0, 30, 1},  // beyond a float
      {{40, 30, inf}, 40, 30, 1},
      {{40, 30, 1e300}, 40, 30, 1},
  };
  for (const Case& c : cases) {
    hostedWindow w;
    SizedSurface surf(w.backend.get(), static_cast<platform::headless::HeadlessWindow*>(w.window.get()));
    surf.size = c.size;
    w.conn->Surface = &surf;
    w.attach();
    w.drain();
    w.send(k::kFrame);
    char name[96];
    std::snprintf(name, sizeof name, "%g x %g at %g", c.size.Width, c.size.Height, c.size.Scale);
    EXPECT_EQ(w.wh->e->width, c.want_w) << name;
    EXPECT_EQ(w.wh->e->height, c.want_h) << name;
    EXPECT_EQ(w.wh->e->scale, c.want_scale) << name;
    auto [cw, ch, px] = w.wh->capture();
    const bool empty = c.want_w == 0 || c.want_h == 0;
    EXPECT_EQ(surf.presents, empty ? 0 : 1) << name;
    EXPECT_EQ(cw, empty ? 0 : int64_t(c.want_w * c.want_scale)) << name;
    EXPECT_EQ(ch, empty ? 0 : int64_t(c.want_h * c.want_scale)) << name;
    w.conn->Detach();
    w.conn->Surface = w.surf;  // the window outlives this surface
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

namespace vesk::ui {
namespace {

// What a scripted renderer answers and how often it was called; kept by the
// script, so it outlives the renderer the host destroys.
struct rendererLog {
  int fails = 0;  // the next renders that fail
  bool software = false, timedOut = false;
  bool attachFails = false;
  int renders = 0, releases = 0, attaches = 0, detaches = 0, invalidates = 0;
};

struct scriptedRenderer : gpuRenderer,
                          renewableRenderer,
                          softwareRenderer,
                          timingOutRenderer,
                          invalidator,
                          frameInfoRenderer {
  explicit scriptedRenderer(rendererLog* l) : r(l) {}
  rendererLog* r;
  Status Render(const scene::Scene&) override {
    r->renders++;
    if (r->fails > 0) {
      r->fails--;
      return Fail(Error("device lost"));
    }
    return Ok();
  }
  void Release() override { r->releases++; }
  Status Attach(const platform::SurfaceNative&) override {
    r->attaches++;
    if (r->attachFails) return Fail(Error("stale swap chain"));
    return Ok();
  }
  void Detach() override { r->detaches++; }
  bool Software() override { return r->software; }
  bool TimedOut() override { return r->timedOut; }
  void Invalidate() override { r->invalidates++; }
  std::string FrameInfo() override { return "flip"; }
};

// A renderer that is not renewable (the park event releases it).
struct plainRenderer : gpuRenderer {
  explicit plainRenderer(rendererLog* l) : r(l) {}
  rendererLog* r;
  Status Render(const scene::Scene&) override { return r->renders++, Ok(); }
  void Release() override { r->releases++; }
};

// One scripted outcome of the renderer constructor.
struct make {
  bool fails = false;
  bool none = false;
  bool software = false;
  int renderFails = 0;
  bool timedOut = false;
};

// Installs the constructor and the log sink for one test, restoring both after.
struct gpuScript {
  gpuScript() {
    saved = newGPU();
    newGPU() = [this](const platform::SurfaceNative&) -> Result<std::unique_ptr<gpuRenderer>> {
      calls++;
      if (outcomes.empty()) return std::unique_ptr<gpuRenderer>();
      make m = outcomes.front();
      outcomes.erase(outcomes.begin());
      if (m.fails) return Fail(Error("no adapter"));
      if (m.none) return std::unique_ptr<gpuRenderer>();
      rendererLog& l = made.emplace_back();
      l.software = m.software;
      l.fails = m.renderFails;
      l.timedOut = m.timedOut;
      return std::unique_ptr<gpuRenderer>(std::make_unique<scriptedRenderer>(&l));
    };
    vesk::log::SetSinkForTesting([this](std::string_view line) { logs.emplace_back(line); });
  }
  ~gpuScript() {
    newGPU() = saved;
    prepareGPU() = nullptr;
    vesk::log::SetSinkForTesting(nullptr);
  }
  bool logged(std::string_view text) const {
    for (const auto& l : logs) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  gpuMaker saved;
  std::vector<make> outcomes;
  std::deque<rendererLog> made;
  std::vector<std::string> logs;
  int calls = 0;
};

void windowWithHandle(hostedWindow& w) { w.surf->native.HWND = 0x1234; }

void frame(hostedWindow& w) {
  w.wh->e->markAll(kDirtyPaint);
  w.send(k::kFrame);
}

TEST(GPURoadTest, FirstPresentChoosesTheRendererAndFallsBack) {
  struct Case {
    const char* name;
    std::vector<make> outcomes;
    bool onGPU;            // the frame was drawn by a renderer
    bool cpu;              // the surface got CPU pixels
    std::string log;       // expected line, empty for none
    bool retryDue;         // a retry was scheduled
    std::chrono::seconds backoff;
  };
  const Case cases[] = {
      {"hardware renderer draws", {{}}, true, false, "", false, 0s},
      {"no renderer, no error: CPU", {{.none = true}}, false, true, "", false, 0s},
      {"first make fails: CPU without retry", {{.fails = true}}, false, true,
       "vesk: drawing without the GPU: no adapter", false, 0s},
      {"render fails, one re-make draws", {{.renderFails = 1}, {}}, true, false,
       "vesk: drawing without the GPU: device lost", false, 0s},
      {"render fails twice: CPU and back-off", {{.renderFails = 1}, {.renderFails = 1}}, false, true,
       "vesk: drawing without the GPU: device lost", true, 1s},
      {"timed out: no immediate re-make", {{.renderFails = 1, .timedOut = true}, {}}, false, true,
       "vesk: drawing without the GPU: device lost", true, 1s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpuScript g;
    g.outcomes = c.outcomes;
    hostedWindow w;
    windowWithHandle(w);
    w.attach();
    w.send(k::kFrame);
    EXPECT_EQ(w.wh->gpu != nullptr, c.onGPU);
    EXPECT_EQ(w.surf->presents == 1, c.cpu);
    if (c.log.empty()) {
      EXPECT_TRUE(g.logs.empty());
    } else {
      EXPECT_TRUE(g.logged(c.log));
    }
    EXPECT_EQ(w.wh->retryAt != Time{}, c.retryDue);
    EXPECT_EQ(w.wh->backoff, std::chrono::nanoseconds(c.backoff));
    EXPECT_EQ(w.wh->framePath(), c.onGPU ? "drawn on the GPU: flip" : "drawn on the CPU");
    EXPECT_EQ(w.surf->first_frames, 1);
  }
}

TEST(GPURoadTest, SoftwareAfterHardwareDegradesUntilHardwareReturns) {
  gpuScript g;
  g.outcomes = {{.renderFails = 1}, {.software = true}, {.software = true}, {}};
  hostedWindow w;
  windowWithHandle(w);
  w.attach();
  w.send(k::kFrame);
  // The hardware renderer failed; its re-make is a software one.
  ASSERT_NE(w.wh->gpu, nullptr);
  EXPECT_TRUE(w.wh->onGPU);
  EXPECT_TRUE(w.wh->degraded);
  EXPECT_TRUE(g.logged("vesk: drawing in software until the GPU is back"));
  EXPECT_EQ(w.wh->backoff, std::chrono::nanoseconds(1s));
  // A retry that is not due yet keeps the software renderer.
  frame(w);
  EXPECT_EQ(g.calls, 2);
  // Due: dropped and re-made, still software; logged once per degradation.
  g.logs.clear();
  w.wh->retryAt = Clock::now() - 1ms;
  frame(w);
  EXPECT_EQ(g.calls, 3);
  EXPECT_EQ(g.made[1].releases, 1);
  EXPECT_TRUE(g.logs.empty());
  EXPECT_EQ(w.wh->backoff, std::chrono::nanoseconds(2s));
  // Due again: hardware is back.
  w.wh->retryAt = Clock::now() - 1ms;
  frame(w);
  EXPECT_FALSE(w.wh->degraded);
  EXPECT_TRUE(g.logged("vesk: drawing with the GPU again"));
  EXPECT_EQ(w.surf->presents, 0);
}

TEST(GPURoadTest, BackoffDoublesToThirtySecondsAndResetsAfterALongLivedRenderer) {
  windowHost h(nullptr);
  std::vector<int64_t> got;
  for (int i = 0; i < 8; i++) {
    h.retryLater();
    got.push_back(std::chrono::duration_cast<std::chrono::seconds>(h.backoff).count());
  }
  EXPECT_EQ(got, (std::vector<int64_t>{1, 2, 4, 8, 16, 30, 30, 30}));

  gpuScript g;
  g.outcomes = {{}, {.renderFails = 1}};
  hostedWindow w;
  windowWithHandle(w);
  w.attach();
  w.send(k::kFrame);
  ASSERT_NE(w.wh->gpu, nullptr);
  g.made[0].fails = 1;
  w.wh->backoff = 16s;
  w.wh->gpuSince = Clock::now() - 61s;
  frame(w);
  // Both renders failed; the long-lived renderer's failure restarted the back-off.
  EXPECT_EQ(w.wh->gpu, nullptr);
  EXPECT_EQ(w.wh->backoff, std::chrono::nanoseconds(1s));
}

TEST(GPURoadTest, GPUSwitchCountsOnlyAsExactlyZero) {
  struct Case {
    const char* value;
    bool makes;
  };
  const char* old = std::getenv("VESK_GPU");
  std::string saved = old ? old : "";
  for (const Case& c : {Case{"0", false}, Case{"00", true}, Case{" 0", true}, Case{"", true}}) {
    SCOPED_TRACE(c.value);
    setenv("VESK_GPU", c.value, 1);
    gpuScript g;
    g.outcomes = {{}};
    hostedWindow w;
    windowWithHandle(w);
    w.attach();
    w.send(k::kFrame);
    EXPECT_EQ(g.calls == 1, c.makes);
  }
  if (old) {
    setenv("VESK_GPU", saved.c_str(), 1);
  } else {
    unsetenv("VESK_GPU");
  }
}

TEST(GPURoadTest, ParkedRendererIsReattachedAndShowsAFirstFrameAgain) {
  struct Case {
    const char* name;
    bool attachFails;
    int makesAfter;  // constructor calls after the park
  };
  for (const Case& c : {Case{"attaches again", false, 0}, Case{"attach fails: made anew", true, 1}}) {
    SCOPED_TRACE(c.name);
    gpuScript g;
    g.outcomes = {{}, {}};
    hostedWindow w;
    windowWithHandle(w);
    w.attach();
    w.send(k::kFrame);
    ASSERT_EQ(g.made.size(), 1u);
    rendererLog* r = &g.made[0];
    r->attachFails = c.attachFails;
    w.send(k::kParkRenderer);
    EXPECT_EQ(r->detaches, 1);
    EXPECT_EQ(w.wh->gpu, nullptr);
    EXPECT_FALSE(w.wh->gpuTried);
    EXPECT_TRUE(w.wh->renewed);
    w.send(k::kFrame);
    EXPECT_EQ(r->attaches, 1);
    EXPECT_EQ(g.calls, 1 + c.makesAfter);
    EXPECT_EQ(r->invalidates, c.attachFails ? 0 : 1);
    EXPECT_EQ(r->releases, c.attachFails ? 1 : 0);
    EXPECT_EQ(g.logged("vesk: making the GPU renderer again: stale swap chain"), c.attachFails);
    EXPECT_EQ(w.surf->first_frames, 2);
  }
}

TEST(GPURoadTest, LowMemoryReleasesTheRendererAndTheParkedOne) {
  gpuScript g;
  g.outcomes = {{}, {}};
  hostedWindow w;
  windowWithHandle(w);
  w.attach();
  w.send(k::kFrame);
  w.send(k::kParkRenderer);
  w.send(k::kFrame);
  ASSERT_NE(w.wh->gpu, nullptr);
  w.send(k::kLowMemory);
  EXPECT_EQ(w.wh->gpu, nullptr);
  EXPECT_EQ(w.wh->parked, nullptr);
  EXPECT_EQ(g.made[0].releases, 1);
  EXPECT_EQ(w.wh->retryAt, Time{});
}

TEST(GPURoadTest, NonRenewableRendererIsReleasedWhenParked) {
  gpuScript g;
  rendererLog plain;
  newGPU() = [&plain](const platform::SurfaceNative&) -> Result<std::unique_ptr<gpuRenderer>> {
    return std::unique_ptr<gpuRenderer>(std::make_unique<plainRenderer>(&plain));
  };
  hostedWindow w;
  windowWithHandle(w);
  w.attach();
  w.send(k::kFrame);
  ASSERT_NE(w.wh->gpu, nullptr);
  EXPECT_EQ(plain.renders, 1);
  EXPECT_EQ(w.wh->framePath(), "drawn on the GPU");
  w.send(k::kParkRenderer);
  EXPECT_EQ(w.wh->parked, nullptr);
  EXPECT_EQ(w.wh->gpu, nullptr);
  EXPECT_EQ(plain.releases, 1);
}

TEST(GPURoadTest, PresentsDrawOnTheCPUWhileTheDeviceIsPrepared) {
  gpuScript g;
  g.outcomes = {{}};
  std::function<void()> ready;
  int prepares = 0;
  prepareGPU() = [&](platform::Surface*, std::function<void()> r) {
    prepares++;
    if (r) ready = std::move(r);
    return false;
  };
  hostedWindow w;
  windowWithHandle(w);
  w.attach();
  EXPECT_EQ(prepares, 1);  // at attach, without a callback
  w.drain();
  w.send(k::kFrame);
  EXPECT_EQ(prepares, 2);
  EXPECT_TRUE(w.wh->gpuWaiting);
  EXPECT_EQ(w.surf->presents, 1);
  EXPECT_EQ(g.calls, 0);
  ASSERT_TRUE(ready);
  ready();  // as from the preparing task: only posts
  EXPECT_TRUE(w.wh->gpuWaiting);
  w.drain();
  EXPECT_FALSE(w.wh->gpuWaiting);
  w.send(k::kFrame);  // gpuReady marked every node for repaint
  EXPECT_EQ(g.calls, 1);
  EXPECT_NE(w.wh->gpu, nullptr);
  EXPECT_EQ(prepares, 2);
}

// The device may become ready after the engine closed itself, before the
// window detached: the posted readiness finds no nodes to repaint.
TEST(GPURoadTest, DeviceReadyAfterTheEngineClosedItselfTouchesNothing) {
  gpuScript g;
  std::function<void()> ready;
  prepareGPU() = [&](platform::Surface*, std::function<void()> r) {
    if (r) ready = std::move(r);
    return false;
  };
  hostedWindow w;
  windowWithHandle(w);
  w.attachView([] { Box(); });
  w.drain();
  w.send(k::kFrame);
  ASSERT_TRUE(ready);
  engine* e = w.closeFromItsOwnEvent();
  ASSERT_TRUE(e->closed);
  ready();
  EXPECT_NO_THROW(w.drain());
  EXPECT_TRUE(e->nodes.empty());
}

TEST(GPURoadTest, NoHandlesOrNoPostMeansNoDevicePreparation) {
  gpuScript g;
  int prepares = 0;
  prepareGPU() = [&](platform::Surface*, std::function<void()>) { return prepares++, false; };
  {
    hostedWindow w(40, 30, false);
    windowWithHandle(w);
    w.attach();
    w.send(k::kFrame);
    EXPECT_EQ(prepares, 0);
  }
  {
    hostedWindow w;
    w.attach();
    w.send(k::kFrame);
    EXPECT_EQ(prepares, 1);  // the attach call; the frame finds no handles
    EXPECT_FALSE(w.wh->gpuWaiting);
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

struct wideLog {
  std::vector<bool> asked;
  bool answer = true;
};
struct wideScripted : gpuRenderer, wideRenderer {
  explicit wideScripted(wideLog* l) : r(l) {}
  wideLog* r;
  Status Render(const scene::Scene&) override { return Ok(); }
  void Release() override {}
  bool SetWide(bool on) override {
    r->asked.push_back(on);
    return on && r->answer;
  }
};

struct wideSurface : HeadlessSurface, platform::WideGamutSurface {
  using HeadlessSurface::HeadlessSurface;
  bool gamut = true;
  bool WideGamut() override { return gamut; }
};

TEST(WideOutputTest, WideOutputFollowsWideScenesOnAWideSurface) {
  struct Case {
    const char* name;
    bool wideScene, gamut, answer;
    std::chrono::milliseconds later;  // the second scene (plain) arrives this much later
    std::vector<bool> asked;
    bool after;
  };
  const Case cases[] = {
      {"wide scene on a wide surface", true, true, true, 500ms, {true}, true},
      {"wide output stops two seconds after", true, true, true, 2500ms, {true, false}, false},
      {"a narrow surface never asks", true, false, true, 0ms, {}, false},
      {"plain scenes never ask", false, true, true, 0ms, {}, false},
      {"the renderer may refuse", true, true, false, 0ms, {true, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windowHost h(std::make_shared<surface::Conn>());
    wideSurface surf(nullptr, nullptr);
    surf.gamut = c.gamut;
    h.conn->Surface = &surf;
    wideLog l;
    l.answer = c.answer;
    h.gpu = std::make_unique<wideScripted>(&l);
    scene::Scene wideScene, plain;
    wideScene.Wide.push_back({});
    Time t0 = Clock::now();
    h.useWide(c.wideScene ? wideScene : plain, t0);
    EXPECT_EQ(h.useWide(plain, t0 + c.later), c.after);
    EXPECT_EQ(l.asked, c.asked);
    h.gpu.reset();
  }
}

TEST(WideOutputTest, PaintingTheFirstWideColourPublishesTheWideStep) {
  // Plain colours publish nothing; the first wide one does (and it stays).
  Painter p;
  scene::Scene s;
  p.s = &s;
  style::Color plain;
  plain.A = 255;
  EXPECT_EQ(p.wide(plain), 0);
  style::Color w = plain;
  w.wide[0] = 8192;
  EXPECT_EQ(p.wide(w), 1);
  EXPECT_NE(wideEnabled(), nullptr);
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// A window without popup menus answers false so the engine draws the menu
// itself; with them the whole snapshot and the chosen id pass through.
TEST(WindowHostTest, WithoutPostNothingRunsLater) {
  hostedWindow w(40, 30, false);
  w.attach();
  EXPECT_EQ(w.mounts, 0);  // no deferred mount: the first event mounts
  bool ran = false;
  w.wh->after(0ms, [&] { ran = true; });
  w.send(k::kFrame);
  EXPECT_EQ(w.mounts, 1);
  EXPECT_EQ(w.surf->presents, 1);
  EXPECT_FALSE(w.wh->idleArmed);  // no idle release either
  EXPECT_EQ(w.readies, 0);       // Ready is posted, and there is no post
  EXPECT_TRUE(w.wh->shown);
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(ran);
}

TEST(WindowHostTest, ContentFitterTellsTheSizeAndFitLaysOutWhenDue) {
  hostedWindow w(200, 100);
  std::vector<std::pair<double, double>> told;
  w.conn->ContentSize = [&](double cw, double ch) { told.emplace_back(cw, ch); };
  w.conn->FitWidth = [] { return std::pair<double, double>(50, 0); };
  auto wide = reactive::NewSignal(style::Length(60));
  w.attachView([&] { Box().Style({style::Width(wide), style::Height(20)}); });
  ASSERT_TRUE(w.conn->Fit);
  struct Step {
    const char* name;
    std::function<void()> before;
    bool want;
  };
  const Step steps[] = {
      {"before the first scene", [] {}, false},
      {"first frame", [&] { w.send(k::kFrame); }, false},  // nothing changed since
      {"a change lays out now", [&] { w.wh->e->handle([&] { wide.Set(style::Length(120)); }); }, true},
      {"then nothing is due", [] {}, false},
      {"detached", [&] { w.conn->Detach(); }, false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    st.before();
    EXPECT_EQ(w.conn->Fit(), st.want);
  }
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.front().first, 60);
  EXPECT_EQ(told.back().first, 120);
  EXPECT_EQ(told.back().second, 20);
  EXPECT_EQ(w.mounts, 1);
}

TEST(WindowHostTest, NoFitterWithoutContentSizing) {
  for (bool withSize : {false, true}) {
    hostedWindow w;
    if (withSize) w.conn->ContentSize = [](double, double) {};  // FitWidth missing
    w.attach();
    EXPECT_FALSE(w.wh->fit);
    EXPECT_FALSE(w.conn->Fit);
  }
}

TEST(WindowHostTest, DetachClosesTheEngineAfterTheRunningHandler) {
  struct Case {
    const char* name;
    bool inside;  // detach from inside an engine event handler
  };
  for (const Case& c : {Case{"outside any handler", false}, Case{"inside a handler", true}}) {
    SCOPED_TRACE(c.name);
    hostedWindow w;
    int cleanups = 0;
    w.attachView([&] {
      Box();
      reactive::OnCleanup([&] { cleanups++; });
    });
    w.send(k::kFrame);
    engine* e = w.wh->e.get();
    ASSERT_GT(e->nodes.size(), 1u);
    bool closedInside = false;
    if (c.inside) {
      e->events[k::kEditCommand] = [&](const platform::SurfaceEvent&) {
        w.conn->Detach();
        closedInside = e->closed;
        return true;
      };
      w.send(k::kEditCommand);
    } else {
      w.conn->Detach();
    }
    EXPECT_FALSE(closedInside);
    EXPECT_TRUE(e->closed);
    EXPECT_FALSE(e->closing);
    EXPECT_EQ(cleanups, 1);  // the view's owner was disposed
    EXPECT_TRUE(e->nodes.empty());
    EXPECT_TRUE(e->ext.empty());
    EXPECT_TRUE(e->layers.empty());
    EXPECT_TRUE(e->timers.empty());
    EXPECT_EQ(w.wh->last, nullptr);
    w.drain();
  }
}

// A handler may wait in a nested loop (a clipboard read, a native menu) that
// runs what was posted meanwhile: a window closed in there keeps its host and
// engine until the event that was running has returned, then frees them.
TEST(WindowHostTest, DetachInANestedLoopKeepsTheHostUntilTheEventReturns) {
  struct Case {
    const char* name;
    int depth;  // events of the host running when the window goes
  };
  for (const Case& c : {Case{"one event", 1}, Case{"an event inside an event", 2}}) {
    SCOPED_TRACE(c.name);
    hostedWindow w;
    w.attachView([] { Box(); });
    w.send(k::kFrame);
    std::weak_ptr<windowHost> weak = w.wh;
    engine* e = w.wh->e.get();
    std::vector<bool> keptInside;
    int depth = 0;
    e->events[k::kEditCommand] = [&](const platform::SurfaceEvent&) {
      if (++depth < c.depth) {
        w.send(k::kEditCommand);
      } else {
        w.conn->Detach();
      }
      w.drain();  // the nested loop
      keptInside.push_back(!weak.expired() && !e->closed);
      return true;
    };
    w.wh.reset();  // the connection's callback is the host's last owner
    EXPECT_TRUE(w.send(k::kEditCommand));
    EXPECT_EQ(keptInside, std::vector<bool>(static_cast<size_t>(c.depth), true));
    EXPECT_FALSE(weak.expired());  // not freed under the returning event
    w.drain();
    EXPECT_TRUE(weak.expired());
  }
}

TEST(WindowHostTest, AnEngineThatClosedItselfTakesNothingMore) {
  hostedWindow w;
  w.attachView([] { Box(); });
  w.send(k::kFrame);
  engine* e = w.closeFromItsOwnEvent();  // finished when the event returns
  ASSERT_TRUE(e->closed);
  ASSERT_TRUE(e->nodes.empty());
  bool ran = false;
  w.wh->after(0ms, [&] { ran = true; });
  ASSERT_TRUE(w.awaitPost());
  w.drain();
  EXPECT_FALSE(ran);
  for (auto kind : {k::kFrame, k::kKeyDown, k::kPointerMove, k::kSurfaceChanged}) EXPECT_FALSE(w.send(kind));
  auto [cw, ch, px] = w.wh->capture();
  EXPECT_EQ(cw, 0);
  EXPECT_TRUE(px.empty());
}

// The connection's other callbacks may still come after the engine closed
// itself (the window has not detached yet): they must find nothing to change.
TEST(WindowHostTest, ConnectionCallbacksAfterTheEngineClosedItselfDoNothing) {
  struct Case {
    const char* name;
    std::function<void(surface::Conn&)> call;
  };
  const Case cases[] = {
      {"theme changed", [](surface::Conn& c) { c.ThemeChanged(); }},
      {"activation changed", [](surface::Conn& c) { c.ActiveChanged(); }},
      {"direction changed", [](surface::Conn& c) { c.Changed(); }},
      {"locale changed", [](surface::Conn& c) { c.LocaleChanged(); }},
      {"a batched call", [](surface::Conn& c) { c.Handle([] { ADD_FAILURE() << "ran on a closed engine"; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostedWindow w;
    // What the system reports from now on differs from what the engine has.
    platform::Preferences prefs;
    w.conn->Preferences = [&prefs] { return prefs; };
    w.conn->IsDark = [] { return false; };
    w.conn->Active = [] { return true; };
    w.conn->RightToLeft = [] { return false; };
    w.conn->Locale = [] { return std::string("en-US"); };
    w.attachView([] { Box(); });
    w.send(k::kFrame);
    engine* e = w.closeFromItsOwnEvent();
    ASSERT_TRUE(e->closed);
    prefs.HighContrast = true;
    prefs.ReduceMotion = true;
    prefs.TextScale = 2;
    w.conn->IsDark = [] { return true; };
    w.conn->Active = [] { return false; };
    w.conn->RightToLeft = [] { return true; };
    w.conn->Locale = [] { return std::string("ar-EG"); };
    EXPECT_NO_THROW(c.call(*w.conn));
    EXPECT_TRUE(e->nodes.empty());
  }
}

TEST(WindowHostTest, ConnectionQueriesReachTheEngine) {
  hostedWindow w;
  int escapes = 0;
  w.conn->Escape = [&] {
    escapes++;
    return true;
  };
  w.conn->ContentCorners = [] { return 6.0; };
  w.attach();
  w.send(k::kFrame);
  platform::SurfaceEvent ev;
  ev.Kind = k::kKeyDown;
  ev.Key = ev.PhysicalKey = platform::key::kEscape;
  EXPECT_TRUE(w.conn->Event(ev));
  EXPECT_EQ(escapes, 1);
  ASSERT_TRUE(w.wh->e->corners);
  EXPECT_EQ(w.wh->e->corners(), 6);
}

TEST(WindowHostTest, LocaleChangeGoesThroughTheEngine) {
  hostedWindow w;
  std::string locale = "en-US";
  w.conn->Locale = [&] { return locale; };
  w.attach();
  w.send(k::kFrame);
  w.wh->e->localeSig = reactive::NewSignal(0);
  w.wh->e->n(w.wh->e->root).dirty = 0;
  locale = "de-DE";
  w.conn->LocaleChanged();
  EXPECT_EQ(w.wh->e->localeSig->Peek(), 1);  // readers of the locale run again
  EXPECT_NE(w.wh->e->n(w.wh->e->root).dirty & kDirtyLayout, 0u);  // text shapes again
}

TEST(WindowHostTest, PopupMenusPassThroughTheConnection) {
  hostedWindow w;
  w.attach();
  platform::Menu menu;
  menu.Items.push_back(platform::MenuItem{});
  menu.Items[0].ID = 7;
  menu.Items[0].Label = "Copy";
  int64_t got = 0;
  EXPECT_FALSE(w.wh->popupMenu(1, 2, menu, [&](int64_t id) { got = id; }));
  std::vector<std::string> labels;
  std::pair<double, double> at;
  w.conn->PopupMenu = [&](const platform::Menu& m, double x, double y, std::function<void(int64_t)> chosen) {
    labels.push_back(m.Items.at(0).Label);
    at = {x, y};
    chosen(m.Items.at(0).ID);
  };
  EXPECT_TRUE(w.wh->popupMenu(1.5f, 2, menu, [&](int64_t id) { got = id; }));
  EXPECT_EQ(labels, std::vector<std::string>{"Copy"});
  EXPECT_EQ(at, std::make_pair(1.5, 2.0));
  EXPECT_EQ(got, 7);
}

// A surface that records what the host hands it, with or without a primary
// selection of its own.
class recordingSurface : public platform::Surface {
 public:
  platform::SurfaceSize Size() override { return {}; }
  void RequestFrame() override {}
  void PresentPixels(std::string_view, int64_t, int64_t, int64_t) override {}
  void SetTextInput(const platform::TextInputState& s) override { told.push_back(s); }
  std::vector<platform::TextInputState> told;
};
class primarySurface : public recordingSurface, public platform::PrimarySelectionSurface {
 public:
  std::string ReadPrimarySelection() override { return text; }
  void SetPrimarySelection(const std::string& t) override { text = t; }
  std::string text;
};

TEST(WindowHostTest, TextInputStatesAndThePrimarySelectionReachTheSurface) {
  for (bool primary : {false, true}) {
    primarySurface with;
    recordingSurface without;
    recordingSurface* surf = primary ? &with : &without;
    auto conn = std::make_shared<surface::Conn>();
    conn->Surface = surf;
    auto wh = std::make_shared<windowHost>(conn);
    platform::TextInputState s;
    s.Active = true;
    s.Caret = {1, 2, 1, 14};
    s.Text = "abc";
    s.Start = 1;
    s.End = 2;
    s.Traits.Secure = true;
    wh->setTextInput(s);
    ASSERT_EQ(surf->told.size(), 1u);
    EXPECT_EQ(surf->told[0].Text, "abc") << "the whole state, not only its caret";
    EXPECT_EQ(surf->told[0].End, 2);
    EXPECT_TRUE(surf->told[0].Traits.Secure);
    EXPECT_EQ(surf->told[0].Caret.H, 14);
    EXPECT_EQ(wh->primarySelection(), primary ? static_cast<platform::PrimarySelectionSurface*>(&with) : nullptr);
  }
}

}  // namespace
}  // namespace vesk::ui
