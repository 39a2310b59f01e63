#include "app/internal/mpv/video_host.h"

// Designated initialisers of callback records leave the other callbacks empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "app/internal/mpv/blur_shader.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/mpv/thread_reaper.h"
#include "framework/base/testing/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace orvan::mpv {
namespace {

using namespace std::chrono_literals;

bool Eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 250; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

// A private X server on a free display number, for the whole suite.
class VideoHostX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new vesk::testing::XServer();
    server_->Start();
    // Players with a window write the blur shader: keep it out of the real home.
    // The ':' must not split the shader's path in two.
    setenv("XDG_DATA_HOME", (testing::MediaDir() + "/data:1").c_str(), 1);
    XInitThreads();
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr);
  }
  static void TearDownTestSuite() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    SetDpi(0);
    parent_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 640, 360, 0, 0, 0);
    XMapWindow(dpy_, parent_);
    XSync(dpy_, False);
  }
  void TearDown() override {
    XDestroyWindow(dpy_, parent_);
    XSync(dpy_, False);
  }

  static void SetDpi(int dpi) {
    Atom prop = XInternAtom(dpy_, "RESOURCE_MANAGER", False);
    if (dpi <= 0) {
      XDeleteProperty(dpy_, DefaultRootWindow(dpy_), prop);
    } else {
      std::string v = fmt::format("Xft.dpi:\t{}\n", dpi);
      XChangeProperty(dpy_, DefaultRootWindow(dpy_), prop, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
    }
    XSync(dpy_, False);
  }

  XWindowAttributes Attrs(int64_t w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, static_cast<Window>(w), &a);
    return a;
  }

  int ShapeRects(int64_t w) {
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(dpy_, static_cast<Window>(w), ShapeBounding, &count, &ordering);
    if (r) XFree(r);
    return count;
  }

  void Button(int64_t w, int type, unsigned button, Time t) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.display = dpy_;
    ev.xbutton.window = static_cast<Window>(w);
    ev.xbutton.root = DefaultRootWindow(dpy_);
    ev.xbutton.button = button;
    ev.xbutton.time = t;
    ev.xbutton.x = 5;
    ev.xbutton.y = 5;
    ev.xbutton.same_screen = True;
    XSendEvent(dpy_, static_cast<Window>(w), False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    XFlush(dpy_);
  }

  std::unique_ptr<VideoHost> NewHost(HostCallbacks cb = {}) {
    auto h = VideoHost::New(static_cast<int64_t>(parent_), std::move(cb));
    EXPECT_TRUE(h) << h.error().Message();
    return h ? std::move(*h) : nullptr;
  }
  // A host at 320×240 on show, for a player to draw into.
  std::unique_ptr<VideoHost> ShownHost() {
    auto h = NewHost();
    if (h) {
      h->SetBoundsDIP(0, 0, 320, 240);
      h->SetVisible(true);
    }
    return h;
  }
  // Requests that fail with BadWindow on the hosts' connection, then one that
  // works: the process outlives the errors and |host| still answers.
  void ExpectAVanishedWindowEndsNothing(VideoHost& host) {
    Window gone = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy_, gone);
    XSync(dpy_, False);
    ForceDarkWindowBackdrop(static_cast<int64_t>(gone));
    EXPECT_FALSE(IsCursorOverWindowControls(static_cast<int64_t>(gone)));
    host.SetBoundsDIP(0, 0, 200, 100);
    EXPECT_EQ(Attrs(host.WID()).width, 200) << "the host still works";
  }

  static inline vesk::testing::XServer* server_ = nullptr;
  static inline Display* dpy_ = nullptr;
  Window parent_ = 0;
};

TEST_F(VideoHostX11, ParentZeroFails) {
  auto h = VideoHost::New(0, {});
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().Message(), "mpv: parent window handle is 0");
}

TEST_F(VideoHostX11, StartsHiddenAtOnePixel) {
  auto host = NewHost();
  ASSERT_TRUE(host);
  auto a = Attrs(host->WID());
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.map_state, IsUnmapped);
  // Shown before any bounds: neither moved nor sized.
  host->SetVisible(true);
  XSync(dpy_, False);
  a = Attrs(host->WID());
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.x, 0);
}

TEST_F(VideoHostX11, BoundsAtOneHundredFiftyPercent) {
  SetDpi(144);
  auto host = NewHost();
  ASSERT_TRUE(host);
  EXPECT_DOUBLE_EQ(host->Scale(), 1.5);
  host->SetBoundsDIP(10, 10, 0, 0);
  host->SetBoundsDIP(10, 10, 0, 0);
  EXPECT_EQ(host->GeometryCallsForTesting(), 1) << "unchanged bounds make no call";
  XSync(dpy_, False);
  auto a = Attrs(host->WID());
  EXPECT_EQ(a.x, 15);
  EXPECT_EQ(a.y, 15);
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.height, 1);
  host->SetBoundsDIP(1, 2, 100, 50);
  XSync(dpy_, False);
  a = Attrs(host->WID());
  EXPECT_EQ(a.x, 2);  // 1.5 rounds away from zero
  EXPECT_EQ(a.y, 3);
  EXPECT_EQ(a.width, 150);
  EXPECT_EQ(a.height, 75);
}

TEST_F(VideoHostX11, CutoutsOnOverlayOnly) {
  auto host = NewHost();
  ASSERT_TRUE(host);
  host->SetBoundsDIP(0, 0, 200, 100);
  host->SetVisible(true);
  std::vector<CutoutDIP> holes = {{10, 10, 50, 30, 4}};
  host->SetCutoutsDIP(holes);
  host->SetCutoutsDIP(holes);
  EXPECT_EQ(host->RegionCallsForTesting(), 1) << "the same list is applied once";
  XSync(dpy_, False);
  EXPECT_GT(ShapeRects(host->WID()), 1) << "a hole was cut";
  host->SetCutoutsDIP({});
  XSync(dpy_, False);
  EXPECT_EQ(ShapeRects(host->WID()), 1) << "the whole window shows again";
  EXPECT_EQ(host->RegionCallsForTesting(), 2);

  auto under = NewHost({.Underlay = true});
  ASSERT_TRUE(under);
  under->SetBoundsDIP(0, 0, 200, 100);
  under->SetCutoutsDIP(holes);
  EXPECT_EQ(under->RegionCallsForTesting(), 0);
  EXPECT_TRUE(under->CutoutsForTesting().empty());
}

TEST_F(VideoHostX11, DoubleClickGivesOneClickAndOneDoubleClick) {
  std::atomic<int> clicks{0}, doubles{0}, wheel{0};
  auto host = NewHost({.OnClick = [&] { ++clicks; },
                       .OnDoubleClick = [&] { ++doubles; },
                       .OnWheel = [&](int d) { wheel += d; }});
  ASSERT_TRUE(host);
  host->SetBoundsDIP(0, 0, 100, 100);
  host->SetVisible(true);
  int64_t w = host->WID();
  Button(w, ButtonPress, Button1, 1000);
  Button(w, ButtonRelease, Button1, 1060);
  Button(w, ButtonPress, Button1, 1150);
  Button(w, ButtonRelease, Button1, 1210);
  Button(w, ButtonPress, Button4, 2000);
  EXPECT_TRUE(Eventually([&] { return doubles.load() == 1 && wheel.load() == 120; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_EQ(doubles.load(), 1);
  // Two presses far apart in time are two clicks.
  Button(w, ButtonPress, Button1, 5000);
  Button(w, ButtonRelease, Button1, 5050);
  Button(w, ButtonPress, Button1, 6000);
  Button(w, ButtonRelease, Button1, 6050);
  EXPECT_TRUE(Eventually([&] { return clicks.load() == 3; }));
  EXPECT_EQ(doubles.load(), 1);
}

TEST_F(VideoHostX11, CursorWatcherReportsMovementOverThePlayer) {
  std::atomic<int> moves{0};
  auto host = NewHost({.OnMouseMove = [&] { ++moves; }});
  ASSERT_TRUE(host);
  XWarpPointer(dpy_, None, parent_, 0, 0, 0, 0, 300, 200);
  XFlush(dpy_);
  EXPECT_TRUE(Eventually([&] { return moves.load() > 0; }));
  int seen = moves.load();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(moves.load(), seen) << "a resting pointer is not movement";
  // Outside the player window nothing is reported.
  XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, 900, 700);
  XFlush(dpy_);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(moves.load(), seen);
}

TEST_F(VideoHostX11, DestroyTwiceAndMethodsAfter) {
  auto host = NewHost({.OnMouseMove = [] {}});
  ASSERT_TRUE(host);
  host->Destroy();
  host->Destroy();
  EXPECT_EQ(host->WID(), 0);
  host->SetBoundsDIP(0, 0, 10, 10);
  host->SetCutoutsDIP({{1, 1, 5, 5, 0}});
  host->SetVisible(true);
  host->SetCursorHidden(true);
  EXPECT_EQ(host->GeometryCallsForTesting(), 0);
  EXPECT_EQ(host->RegionCallsForTesting(), 0);
}

// Each callback resets the host's only owner: the input task must return into
// live state (ASan reports a use after free otherwise), the events queued behind
// the one that destroyed it raise nothing, and the task ends without a detach.
TEST_F(VideoHostX11, CallbackMayDestroyTheHost) {
  enum class Kind { kClick, kDoubleClick, kWheel, kMouseMove };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case kCases[] = {
      {"click", Kind::kClick},
      {"double click", Kind::kDoubleClick},
      {"wheel", Kind::kWheel},
      {"cursor watcher", Kind::kMouseMove},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<VideoHost> host;
    std::atomic<int> calls{0};
    auto destroy = [&] {
      if (calls.fetch_add(1) == 0) host.reset();
    };
    HostCallbacks cb;
    switch (c.kind) {
      case Kind::kClick: cb.OnClick = destroy; break;
      case Kind::kDoubleClick: cb.OnDoubleClick = destroy; break;
      case Kind::kWheel: cb.OnWheel = [&](int) { destroy(); }; break;
      case Kind::kMouseMove: cb.OnMouseMove = destroy; break;
    }
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, 900, 700);
    XSync(dpy_, False);
    host = NewHost(std::move(cb));
    ASSERT_TRUE(host) << c.name;
    host->SetBoundsDIP(0, 0, 100, 100);
    host->SetVisible(true);
    int64_t w = host->WID();
    switch (c.kind) {
      case Kind::kClick:
        // Two clicks in one batch: the second must not reach the gone host.
        Button(w, ButtonPress, Button1, 1000);
        Button(w, ButtonRelease, Button1, 1010);
        Button(w, ButtonPress, Button1, 3000);
        Button(w, ButtonRelease, Button1, 3010);
        break;
      case Kind::kDoubleClick:
        Button(w, ButtonPress, Button1, 1000);
        Button(w, ButtonPress, Button1, 1100);
        Button(w, ButtonPress, Button1, 3000);
        Button(w, ButtonPress, Button1, 3100);
        break;
      case Kind::kWheel:
        Button(w, ButtonPress, Button4, 1000);
        Button(w, ButtonPress, Button5, 1010);
        break;
      case Kind::kMouseMove:
        XWarpPointer(dpy_, None, parent_, 0, 0, 0, 0, 300, 200);
        XFlush(dpy_);
        break;
    }
    EXPECT_TRUE(Eventually([&] { return calls.load() > 0; })) << c.name;
    internal::WaitForReapedForTesting();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), 1) << c.name << ": no callback after the host is gone";
    EXPECT_EQ(host, nullptr) << c.name;
  }
}

// Xft.dpi comes from any program on the display; a number that only fits once
// wrapped (2^32 + 144) must not become 144 DPI.
TEST_F(VideoHostX11, DpiTextOutOfRangeIsIgnored) {
  struct Case {
    const char* text;
    double want;
  };
  const Case kCases[] = {
      {"Xft.dpi:\t144\n", 1.5},
      {"Xft.dpi:  120\nXft.antialias: 1\n", 1.25},
      {"Xft.dpi:\t4294967440\n", 1},
      {"Xft.dpi:\t99999999999999999999999\n", 1},
      {"Xft.dpi:\tlarge\n", 1},
  };
  Atom prop = XInternAtom(dpy_, "RESOURCE_MANAGER", False);
  for (const auto& c : kCases) {
    std::string v = c.text;
    XChangeProperty(dpy_, DefaultRootWindow(dpy_), prop, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
    XSync(dpy_, False);
    EXPECT_DOUBLE_EQ(WindowScale(static_cast<int64_t>(parent_)), c.want) << c.text;
  }
}

TEST_F(VideoHostX11, CaptionButtonsAreTheTallestChild) {
  auto make = [&](int x, int h) {
    Window w = XCreateSimpleWindow(dpy_, parent_, x, 0, 40, static_cast<unsigned>(h), 0, 0, 0);
    XClassHint hint{const_cast<char*>("caption"), const_cast<char*>("VeskCaption")};
    XSetClassHint(dpy_, w, &hint);
    XMapWindow(dpy_, w);
    return w;
  };
  make(0, 4);
  Window buttons = make(500, 32);
  XSync(dpy_, False);
  SetWindowControlsHidden(static_cast<int64_t>(parent_), true);
  XSync(dpy_, False);
  EXPECT_EQ(Attrs(static_cast<int64_t>(buttons)).map_state, IsUnmapped);
  SetWindowControlsHidden(static_cast<int64_t>(parent_), false);
  XSync(dpy_, False);
  EXPECT_EQ(Attrs(static_cast<int64_t>(buttons)).map_state, IsViewable);
  XWarpPointer(dpy_, None, buttons, 0, 0, 0, 0, 10, 10);
  XSync(dpy_, False);
  EXPECT_TRUE(IsCursorOverWindowControls(static_cast<int64_t>(parent_)));
}

// The pointer is over the caption buttons only where they show: an overlay
// video window lying over them hides them, unless a hole is cut there.
TEST_F(VideoHostX11, CaptionButtonsUnderTheVideoAreNotUnderThePointer) {
  Window buttons = XCreateSimpleWindow(dpy_, parent_, 500, 0, 40, 32, 0, 0, 0);
  XClassHint hint{const_cast<char*>("caption"), const_cast<char*>("VeskCaption")};
  XSetClassHint(dpy_, buttons, &hint);
  XMapWindow(dpy_, buttons);
  XSync(dpy_, False);
  struct Case {
    const char* name;
    bool underlay, shown;
    std::vector<CutoutDIP> holes;
    bool want;
  };
  const Case kCases[] = {
      {"overlay over the buttons", false, true, {}, false},
      {"overlay with a hole at the buttons", false, true, {{496, 0, 48, 36, 0}}, true},
      {"overlay with a hole elsewhere", false, true, {{10, 10, 48, 36, 0}}, false},
      {"hidden overlay", false, false, {}, true},
      {"underlay", true, true, {}, true},
  };
  for (const auto& c : kCases) {
    auto host = NewHost({.Underlay = c.underlay});
    ASSERT_TRUE(host) << c.name;
    host->SetBoundsDIP(0, 0, 640, 360);
    host->SetVisible(c.shown);
    host->SetCutoutsDIP(c.holes);
    XWarpPointer(dpy_, None, buttons, 0, 0, 0, 0, 20, 10);
    XSync(dpy_, False);
    EXPECT_EQ(IsCursorOverWindowControls(static_cast<int64_t>(parent_)), c.want) << c.name;
    host->Destroy();
  }
}

// The colour clip through libmpv's plain X11 output into |wid|.
OpenOptions ClipInto(int64_t wid) {
  OpenOptions o;
  o.WID = wid;
  o.URL = testing::ColourClip();
  o.VO = "x11";
  o.Hwdec = "no";
  return o;
}

TEST_F(VideoHostX11, PlayerDrawsIntoTheHostWindow) {
  auto host = ShownHost();
  ASSERT_TRUE(host);
  auto p = Player::Open(ClipInto(host->WID()));
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_TRUE((*p)->Snapshot().VideoPending) << "a window waits for its first picture";
  bool shown = false;
  for (int i = 0; i < 500 && !shown; ++i) {
    auto s = (*p)->Snapshot();
    shown = s.Ready && !s.VideoPending;
    if (!shown) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE((*p)->Snapshot().Err.empty()) << (*p)->Snapshot().Err;
  // The suite's data folder holds a ':', libmpv's path-list separator here.
  EXPECT_EQ((*p)->PropertyForTesting("glsl-shaders"), EnsureBlurShaderFile()) << "one shader, named whole";
  (*p)->SetBlurRegions({{10, 10, 50, 50, 4}}, 1);
  (*p)->Close();
}

// libmpv's X11 output leaves Xlib's default error handler behind when it ends,
// which would end the process at the hosts' next request on a window that
// vanished (a player window closed under its host).
TEST_F(VideoHostX11, AWindowThatVanishedAfterAPlayerEndedEndsNothing) {
  auto host = ShownHost();
  ASSERT_TRUE(host);
  auto p = Player::Open(ClipInto(host->WID()));
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_TRUE(Eventually([&] { return (*p)->Snapshot().Ready && !(*p)->Snapshot().VideoPending; }));
  (*p)->Close();
  ExpectAVanishedWindowEndsNothing(*host);
}

// The same holds while the player goes on after its video output ended: a
// stopped file (or a failed one, or a dropped video track) takes the output
// down, and with it libmpv's handler, long before the player is closed.
TEST_F(VideoHostX11, AWindowThatVanishedAfterTheVideoOutputEndedEndsNothing) {
  auto host = ShownHost();
  ASSERT_TRUE(host);
  OpenOptions o = ClipInto(host->WID());
  o.URL = testing::LongColourClip();
  auto p = Player::Open(o);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_TRUE(Eventually([&] { return (*p)->Snapshot().Ready && !(*p)->Snapshot().VideoPending; }));
  ASSERT_TRUE((*p)->CommandAsync({"stop"}));
  EXPECT_TRUE(Eventually([&] { return (*p)->PropertyForTesting("vo-configured") == "no"; }));
  // Xlib's default handler in place is what ends the process at the next X
  // error; swapping it in and back out tells which one is in place.
  auto default_handler_in_place = [] {
    XErrorHandler now = XSetErrorHandler(nullptr);
    XErrorHandler fallback = XSetErrorHandler(now);
    return now == fallback;
  };
  ASSERT_TRUE(Eventually([&] { return !default_handler_in_place(); })) << "Xlib's default X error handler stayed";
  ExpectAVanishedWindowEndsNothing(*host);
  (*p)->Close();
}

// Blur strings are built under the player's lock and sent after it: two
// senders at once (the UI's regions and the event task's margins, or two
// threads of the UI) must not leave libmpv on the string that was replaced,
// since an unchanged string is never sent again.
TEST_F(VideoHostX11, BlurStringsSentAtOnceEndOnTheLastOneRecorded) {
  auto host = ShownHost();
  ASSERT_TRUE(host);
  auto p = Player::Open(ClipInto(host->WID()));
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE(Eventually([&] { return (*p)->Snapshot().Ready; }));
  constexpr int kRounds = 2000;
  // Odd values: the other thread may go; even: the round is over.
  std::atomic<int> phase{0};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    for (int i = 0; i < kRounds && !stop.load(); ++i) {
      while (phase.load() != 2 * i + 1 && !stop.load()) std::this_thread::yield();
      (*p)->SetBlurRegions({{20, 20, 60, 60, static_cast<float>(i % 7)}}, 1);
      phase.fetch_add(1);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    phase.fetch_add(1);
    (*p)->SetBlurRegions({{10, 10, 50, 50, static_cast<float>(i % 5)}}, 1);
    while (phase.load() != 2 * i + 2) std::this_thread::yield();
    const std::string recorded = (*p)->BlurOptsForTesting();
    // The commands are asynchronous; a lost one never arrives.
    bool arrived = false;
    for (int k = 0; k < 5000 && !arrived; ++k) {
      arrived = (*p)->PropertyForTesting("glsl-shader-opts") == recorded;
      if (!arrived) std::this_thread::sleep_for(1ms);
    }
    if (!arrived) {
      ADD_FAILURE() << "round " << i << ": libmpv holds " << (*p)->PropertyForTesting("glsl-shader-opts")
                    << ", the player recorded " << recorded;
      break;
    }
  }
  stop = true;
  other.join();
  (*p)->Close();
}

// With a window, an audio-only file has nothing to wait for once it is loaded.
TEST_F(VideoHostX11, AudioOnlyClearsVideoPending) {
  auto host = NewHost();
  ASSERT_TRUE(host);
  OpenOptions o;
  o.WID = host->WID();
  o.URL = testing::AudioOnlyClip();
  o.VO = "x11";
  auto p = Player::Open(o);
  ASSERT_TRUE(p) << p.error().Message();
  bool cleared = false;
  for (int i = 0; i < 500 && !cleared; ++i) {
    auto s = (*p)->Snapshot();
    cleared = s.Ready && !s.VideoPending;
    if (!cleared) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(cleared);
  (*p)->Close();
}

TEST(VideoHostRules, CutoutsToPixels) {
  struct Case {
    const char* name;
    CutoutDIP in;
    double scale;
    int ox, oy;
    std::vector<PxCutout> want;
  };
  const Case kCases[] = {
      {"radius 0 is rectangular", {10, 10, 20, 20, 0}, 1, 0, 0, {{10, 10, 30, 30, 0}}},
      {"radius 4 at 1.25", {10, 10, 20, 20, 4}, 1.25, 0, 0, {{12, 12, 38, 38, 10}}},
      {"relative to the window", {10, 10, 20, 20, 0}, 1, 5, 8, {{5, 2, 25, 22, 0}}},
      {"one DIP wide is dropped", {10, 10, 1, 20, 0}, 1, 0, 0, {}},
      {"floor and ceil", {0.5f, 0.5f, 2.2f, 2.2f, 0}, 1, 0, 0, {{0, 0, 3, 3, 0}}},
      // A NaN or infinity must never reach the integer conversion (undefined).
      {"NaN is dropped", {std::numeric_limits<float>::quiet_NaN(), 10, 20, 20, 0}, 1, 0, 0, {}},
      {"infinite radius is dropped", {10, 10, 20, 20, std::numeric_limits<float>::infinity()}, 1, 0, 0, {}},
      {"huge is clamped", {0, 0, 3e38f, 20, 0}, 1, 0, 0, {{0, 0, 16777216, 20, 0}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(CutoutsToPixels({c.in}, c.scale, c.ox, c.oy), c.want) << c.name;
}

TEST(VideoHostRules, ScaleAndBounds) {
  EXPECT_DOUBLE_EQ(ScaleFromDpi(0), 1);
  EXPECT_DOUBLE_EQ(ScaleFromDpi(120), 1.25);
  EXPECT_DOUBLE_EQ(ScaleFromDpi(72), 1);
  EXPECT_DOUBLE_EQ(ScaleFromDpi(192), 2);
  EXPECT_EQ(BoundsToPixels(10, 10, 0, 0, 1.5), (PxRect{15, 15, 1, 1}));
  EXPECT_EQ(BoundsToPixels(-1, 0.5f, -4, 2.5f, 1), (PxRect{-1, 1, 1, 3}));
  EXPECT_EQ(BoundsToPixels(std::numeric_limits<float>::quiet_NaN(), 1e30f, 1, 1, 1), (PxRect{0, 16777216, 1, 1}))
      << "non-finite and huge bounds stay defined";
  EXPECT_DOUBLE_EQ(WindowScale(0), 1);
}

TEST(VideoHostRules, PickCaptionButtons) {
  EXPECT_EQ(PickCaptionButtons({}), -1);
  EXPECT_EQ(PickCaptionButtons({{0, 0, 4, true}}), 0);
  EXPECT_EQ(PickCaptionButtons({{0, 0, 4, true}, {500, 0, 32, true}}), 1);
  EXPECT_EQ(PickCaptionButtons({{600, 0, 32, true}, {500, 0, 32, true}}), 0) << "ties go right";
  EXPECT_EQ(PickCaptionButtons({{0, 0, 0, false}, {0, 0, 0, false}}), 0);
}

TEST(VideoHostRules, ClickRules) {
  ClickRules r;
  r.Down();
  EXPECT_TRUE(r.Up());
  r.DoubleClick();
  EXPECT_FALSE(r.Up()) << "the release after a double click is no click";
  r.DoubleClick();
  r.Down();
  EXPECT_TRUE(r.Up()) << "a new press clears the suppression";
}

}  // namespace
}  // namespace orvan::mpv
