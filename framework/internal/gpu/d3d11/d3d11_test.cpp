/*
 * Drives the renderer against a recording device context and logging window, resize and present
 * calls, then compares the recorded call strings, their order and the objects left alive.
 * RendererTest installs the substitutes and checks at the end that nothing outlived the renderers,
 * so a test's renderer must be gone before TearDown. DrawTest adds a ready 200x100 renderer and
 * mostly feeds it batches set by hand. Recorded calls are read through a cursor that since moves
 * forward, so a bare since() in a test discards the setup's calls. Time is the fixture's clock,
 * which moves when a test sets it.
 */
#include "framework/internal/gpu/d3d11/d3d11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>

#include "framework/internal/gpu/d3d11/testing/platform.h"
#include "framework/internal/gpu/d3d11/testing/recorder.h"
#include "framework/internal/gpu/d3d11/testing/ui_queue.h"

namespace vesk::gpu::d3d11 {
namespace {

using testing::countingPlatform;
using testing::recorder;

constexpr uint64_t kWindow = 0x5150;

// One resize call as the renderer asked for it, in the order of its arguments. Comparing whole
// records also pins the format, which is 0 in the rows below, and the flags.
struct resized {
  uint32_t count, w, h, format, flags;
  bool operator==(const resized&) const = default;
};

// What the window calls and the resize call were asked; shared with the
// substitutes, since a call aside may still run after a test's renderer.
struct systemLog {
  // Guards the fields below, since the resize substitute may run on another thread while the test
  // reads the log.
  std::mutex mu;
  std::vector<resized> resizes;
  std::vector<std::string> window;
  int presents = 0;
};

// Puts every process-wide hook in place before a test and takes it out afterwards. The members are
// shared by all renderers a test makes, so a loop over rows has to empty the recorder's lists
// itself where it counts their entries.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device::SetPlatform(&platform);
    sharedCalls c;
    // Runs when a device is made, and copies the fixture's failOn into the recorder at that
    // moment. A test that wants a creation inside New to fail sets failOn first; one that already
    // has a renderer sets rec.failOn directly.
    c.context = [this](device::Handle, device::Handle) {
      rec.failOn = failOn;
      return testing::forwardTo(rec);
    };
    c.shaderSource = [](shaders& s) {
      s.vs = s.ps = s.passVS = s.down = s.blur = Bytes{1, 2, 3, 4};
      return Ok();
    };
    c.removed = [](const sharedDevice&) { return false; };
    // Copied here, so a change to the field after SetUp has no effect on devices made later.
    c.partial = partial;
    setSharedCalls(c);
    std::shared_ptr<systemLog> l = log;
    setResizeCall([l](Object, uint32_t count, uint32_t w, uint32_t h, uint32_t format, uint32_t flags) {
      std::lock_guard<std::mutex> g(l->mu);
      l->resizes.push_back({count, w, h, format, flags});
      return kOK;
    });
    setPresentCall([l](Object, uint32_t, uint32_t, const presentParameters*) {
      std::lock_guard<std::mutex> g(l->mu);
      l->presents++;
      return kOK;
    });
    setPeriodCall([] { return int64_t{16'666'666}; });
    windowCalls w;
    w.setTimer = [l](uint64_t hwnd, uint32_t id, uint32_t ms) {
      std::lock_guard<std::mutex> g(l->mu);
      l->window.push_back(fmt::format("SetTimer {:#x} {} {}", hwnd, id, ms));
    };
    w.killTimer = [l](uint64_t hwnd, uint32_t id) {
      std::lock_guard<std::mutex> g(l->mu);
      l->window.push_back(fmt::format("KillTimer {:#x} {}", hwnd, id));
    };
    w.invalidate = [l](uint64_t hwnd) {
      std::lock_guard<std::mutex> g(l->mu);
      l->window.push_back(fmt::format("InvalidateRect {:#x}", hwnd));
    };
    setWindowCalls(w);
  }
  // The checks come before the substitutes are taken out, while the recorder still shows what the
  // renderers did. A current device at this point means that some renderer did not give its share
  // back.
  void TearDown() override {
    EXPECT_EQ(currentDevice(), nullptr) << "a device outlived its renderers";
    EXPECT_TRUE(rec.live.empty()) << "objects left alive: " << rec.live.size();
    EXPECT_TRUE(rec.badReleases.empty());
    setSharedCalls({});
    setResizeCall(nullptr);
    setPresentCall(nullptr);
    setPeriodCall(nullptr);
    setWindowCalls({});
    device::SetPlatform(nullptr);
  }

  // Makes a renderer on the fixture's window, or records a failure and returns null. The clock is
  // replaced after New returns; the pacer's clock hook reads the same member at each call, so size
  // changes and pacing both follow the test's time.
  std::unique_ptr<Renderer> make(bool composed = false, bool uncapped = false) {
    Result<std::unique_ptr<Renderer>> r = Renderer::New(kWindow, composed, uncapped);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    if (!r) return nullptr;
    (*r)->now = [this] { return clock; };
    return std::move(*r);
  }
  // The calls made since the last look, without queries and shaders.
  std::vector<std::string> since() {
    // Returns the calls from the cursor to the end and moves the cursor there, so each recorded
    // call is returned once. The recorder's own list keeps growing and is not cleared.
    std::vector<std::string> out(rec.calls.begin() + static_cast<std::ptrdiff_t>(seen), rec.calls.end());
    seen = rec.calls.size();
    return out;
  }
  std::vector<resized> resizes() {
    std::lock_guard<std::mutex> g(log->mu);
    // Takes the list and leaves an empty one, so a second look shows just the resizes made in
    // between.
    return std::exchange(log->resizes, {});
  }
  std::vector<std::string> window() {
    std::lock_guard<std::mutex> g(log->mu);
    return std::exchange(log->window, {});
  }
  static bool has(const std::vector<std::string>& calls, const std::string& prefix) {
    // Matches the start of a call, because many recorded calls end in a result or in arguments
    // that a test does not care about.
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
  }

  countingPlatform platform;
  recorder rec;
  std::string failOn;
  bool partial = true;
  size_t seen = 0;
  // In nanoseconds, like the renderer's clock.
  int64_t clock = 1'000'000'000;
  std::shared_ptr<systemLog> log = std::make_shared<systemLog>();
};

// The window is checked before a device is acquired, so the recorder sees no call at all.
TEST_F(RendererTest, NoWindowAcquiresNothing) {
  Result<std::unique_ptr<Renderer>> r = Renderer::New(0, false, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "d3d11: no window");
  EXPECT_TRUE(rec.calls.empty());
}

// Fails each creation in turn and expects the message of that step and nothing left behind. The
// first two rows fail inside New, in the constant buffers; the others fail in the first resize,
// because the swap chain is not made before that.
TEST_F(RendererTest, FailedCreationsLeaveNothing) {
  struct row {
    // The start of the call to fail. The space after a buffer's width keeps 16 from also matching
    // a width such as 160.
    const char* failOn;
    bool composed;
    const char* err;
  };
  const row rows[] = {
      {"CreateBuffer 16 ", false, "d3d11: cannot create the constant buffer"},
      {"CreateBuffer 64 ", false, "d3d11: cannot create the constant buffer of passes"},
      {"refuse", false, "d3d11: cannot create the swap chain: 0x887a0001"},
      {"GetBuffer", false, "d3d11: no back buffer: 0x8007000e"},
      {"CreateRenderTargetView", false, "d3d11: cannot create the render target view: 0x8007000e"},
      {"CreateCompositionDevice", true, "d3d11: cannot create the DirectComposition device: 0x8007000e"},
      {"CreateSwapChainForComposition", true, "d3d11: cannot create the swap chain for composition: 0x8007000e"},
      {"CreateTargetForHwnd", true, "d3d11: cannot compose the window: 0x8007000e"},
      {"CreateVisual", true, "d3d11: cannot create the visual: 0x8007000e"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.failOn);
    failOn = r.failOn;
    // "refuse" names no call: it makes the recorder turn down swap chains for the window, so that
    // the unscaled and the stretched attempt both fail and the last error is reported.
    rec.refusesSwapChains = std::string(r.failOn) == "refuse";
    Status st = Ok();
    {
      Result<std::unique_ptr<Renderer>> made = Renderer::New(kWindow, r.composed, false);
      if (!made) {
        st = Fail(made.error());
      } else {
        // Reached by the rows whose failing object belongs to the swap chain, its view or the
        // composition.
        st = (*made)->resize(800, 600);
      }
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), r.err);
    EXPECT_EQ(currentDevice(), nullptr);
    EXPECT_TRUE(rec.live.empty()) << rec.live.size() << " objects left alive";
    EXPECT_TRUE(rec.badReleases.empty());
  }
}

// New succeeds on a composed window even without DirectComposition, since its presence is checked
// when the swap chain is made. The reason from the context is appended to the renderer's own
// words.
TEST_F(RendererTest, CompositionMissingIsReported) {
  rec.compositionMissing = "dcomp.dll has no DCompositionCreateDevice";
  std::unique_ptr<Renderer> r = make(true);
  Status st = r->resize(10, 10);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: no DirectComposition: dcomp.dll has no DCompositionCreateDevice");
}

// resize asks for two buffers and buffers raises that to three when presenting is uncapped. A
// capped swap chain carries the waitable flag; the uncapped one carries no flag here, as tearing
// is not on.
TEST_F(RendererTest, FirstFrameMakesTwoBuffersOrThreeUncapped) {
  for (const bool uncapped : {false, true}) {
    SCOPED_TRACE(uncapped);
    // The recorder outlives both renderers, so the first one's swap chain must not be counted for
    // the second.
    rec.swapChains.clear();
    std::unique_ptr<Renderer> r = make(false, uncapped);
    since();
    ASSERT_TRUE(r->resize(800, 600));
    ASSERT_EQ(rec.swapChains.size(), 1u);
    const swapChainDesc& d = rec.swapChains[0];
    EXPECT_EQ(d.Width, 800u);
    EXPECT_EQ(d.Height, 600u);
    EXPECT_EQ(d.BufferCount, uncapped ? 3u : 2u);
    EXPECT_EQ(d.Format, kFormatBGRA8);
    EXPECT_EQ(d.SwapEffect, kSwapEffectFlipSequential);
    EXPECT_EQ(d.Scaling, kScalingNone);
    EXPECT_EQ(d.BufferUsage, kUsageRenderTargetOutput);
    EXPECT_EQ(d.Flags, uncapped ? 0u : kSwapChainWaitable);
    EXPECT_TRUE(r->unscaled);
    const std::vector<std::string> calls = since();
    EXPECT_TRUE(has(calls, fmt::format("MakeWindowAssociation {} 2", kWindow)));
    // Only the waitable swap chain hands its object to the frame latency.
    EXPECT_EQ(has(calls, "SetMaximumFrameLatency"), !uncapped);
    // The first size goes into the creation itself, so no resize call follows it.
    EXPECT_TRUE(resizes().empty());
  }
}

// Plays an edge drag against the clock. Growing past the buffers makes three new ones with slack,
// a size inside the slack makes none, and a frame at an unchanged size trims to two buffers after
// the settling time.
TEST_F(RendererTest, BuffersCarrySlackWhileResizingAndTrimOnceSettled) {
  std::unique_ptr<Renderer> r = make();
  ASSERT_TRUE(r->resize(800, 600));
  since();
  struct step {
    int64_t w, h, at;         // size, and ms since the first change
    std::vector<resized> rs;  // buffers made
    const char* source;       // the source size set, or nullptr
  };
  // 801x600 gets 801 + 200 + 64 = 1065 by 600 + 150 + 64 = 814. 1300 does not fit into 1065, so
  // new buffers of 1300 + 325 + 64 = 1689 by 700 + 175 + 64 = 939 are made. The last change is at
  // 200 ms: at 500 ms only 300 have passed and nothing happens, while at 700 ms exactly 500 have
  // passed, which is enough to trim. At 900 ms the trim is already done.
  const step steps[] = {
      {801, 600, 0, {{3, 1065, 814, 0, kSwapChainWaitable}}, "1065x814"},
      {900, 700, 100, {}, "1065x814"},  // inside the slack: unscaled shows it all
      {1300, 700, 200, {{3, 1689, 939, 0, kSwapChainWaitable}}, "1689x939"},
      {1300, 700, 500, {}, nullptr},   // 300 ms after the last change
      {1300, 700, 700, {{2, 1300, 700, 0, kSwapChainWaitable}}, "1300x700"},
      {1300, 700, 900, {}, nullptr},
  };
  const int64_t start = clock;
  for (const step& s : steps) {
    SCOPED_TRACE(fmt::format("{}x{} at {} ms", s.w, s.h, s.at));
    // Each step's time counts from the same start and is turned from milliseconds into
    // nanoseconds.
    clock = start + s.at * 1'000'000;
    ASSERT_TRUE(r->resize(s.w, s.h));
    EXPECT_EQ(resizes(), s.rs);
    std::vector<std::string> source;
    for (const std::string& c : since()) {
      // The size is the last word of the recorded call, after the swap chain's handle.
      if (c.starts_with("SetSourceSize")) source.push_back(c.substr(c.rfind(' ') + 1));
    }
    if (s.source == nullptr) {
      EXPECT_TRUE(source.empty());
    } else {
      EXPECT_EQ(source, std::vector<std::string>{s.source});
    }
    EXPECT_EQ(r->w, s.w);
    EXPECT_EQ(r->h, s.h);
  }
  // The trim ends the resizing state, so the next change starts with fresh slack instead of being
  // measured against the trimmed buffers.
  EXPECT_FALSE(r->p->resizing);
}

// Checks the limit on the slack in each direction by itself. 16000 would grow to 16000 + 4000 + 64
// = 20064 and is cut to 16384. With a limit of 700, 801 keeps its own size, while the height's 814
// is cut to 700.
TEST_F(RendererTest, SlackStopsAtTheLargestTexture) {
  struct row {
    int32_t maxTexture;
    int64_t w, h;
    int64_t bw, bh;  // the buffers made
  };
  const row rows[] = {
      {16384, 801, 600, 1065, 814},     // far below the limit: the whole slack
      {1000, 801, 600, 1000, 814},      // the slack is cut at the limit
      {1000, 1000, 600, 1000, 814},     // the asked size fills the limit
      {700, 801, 600, 801, 700},        // past the limit: never below the asked size
      {16384, 16000, 600, 16384, 814},  // near the largest texture of a device
  };
  for (const row& c : rows) {
    SCOPED_TRACE(fmt::format("{}x{} below {}", c.w, c.h, c.maxTexture));
    std::unique_ptr<Renderer> r = make();
    // Replaces the limit copied from the device before any buffer is made; the slack is computed
    // from this member.
    r->maxTexture = c.maxTexture;
    // Creates the swap chain at its exact size. Slack comes with the second size, which is the one
    // the row checks.
    ASSERT_TRUE(r->resize(640, 480));
    resizes();
    ASSERT_TRUE(r->resize(c.w, c.h));
    EXPECT_EQ(resizes(), (std::vector<resized>{{3, static_cast<uint32_t>(c.bw), static_cast<uint32_t>(c.bh), 0,
                                                 kSwapChainWaitable}}));
    EXPECT_EQ(r->bw, c.bw);
    EXPECT_EQ(r->bh, c.bh);
  }
}

// Without the second swap chain interface the window's size cannot be set apart from the buffers'
// size. Each change therefore makes two buffers of exactly that size. The waitable flag stays,
// since it is part of the swap chain's flags, but no latency is set.
TEST_F(RendererTest, WithoutSwapChain2EveryChangeIsExact) {
  rec.offersSwapChain2 = false;
  std::unique_ptr<Renderer> r = make();
  since();
  ASSERT_TRUE(r->resize(800, 600));
  ASSERT_TRUE(r->resize(801, 600));
  ASSERT_TRUE(r->resize(900, 700));
  EXPECT_EQ(resizes(), (std::vector<resized>{{2, 801, 600, 0, kSwapChainWaitable}, {2, 900, 700, 0, kSwapChainWaitable}}));
  const std::vector<std::string> calls = since();
  EXPECT_FALSE(has(calls, "SetSourceSize"));
  EXPECT_FALSE(has(calls, "SetMaximumFrameLatency"));
  EXPECT_TRUE(window().empty()) << "no settle timer without slack";
}

// Covers the order of the fallbacks. Refusing unscaled alone is solved by stretching with tearing
// kept. Refusing tearing fails both scalings of the first round, so the second round starts again
// at unscaled without it. Refusing both leaves the fourth and last attempt, stretched without
// tearing.
TEST_F(RendererTest, SwapChainFallsBackToStretchAndThenToNoTearing) {
  struct row {
    bool refusesNone, refusesTearing;
    bool unscaled, tearing;
  };
  const row rows[] = {
      {true, false, false, true},
      {false, true, true, false},
      {true, true, false, false},
  };
  for (const row& rw : rows) {
    SCOPED_TRACE(fmt::format("{} {}", rw.refusesNone, rw.refusesTearing));
    rec.refusesScalingNone = rw.refusesNone;
    rec.refusesTearing = rw.refusesTearing;
    rec.swapChains.clear();
    std::unique_ptr<Renderer> r = make(false, true);
    r->p->tearing = true;  // as a factory that offers it would say
    ASSERT_TRUE(r->resize(640, 480));
    EXPECT_EQ(r->unscaled, rw.unscaled);
    EXPECT_EQ(r->p->tearing, rw.tearing);
    // Refused attempts are not in this list, so the single entry is the swap chain that was
    // accepted.
    ASSERT_EQ(rec.swapChains.size(), 1u);
    EXPECT_EQ(rec.swapChains[0].Flags, rw.tearing ? kSwapChainAllowTearing : 0u);
    EXPECT_EQ(rec.swapChains[0].Scaling, rw.unscaled ? kScalingNone : kScalingStretch);
  }
}

// A composed window goes through DirectComposition: device, swap chain, target, visual, and then
// the tree from the content up to the commit. Its background is not set on the swap chain and its
// source size is left alone.
TEST_F(RendererTest, ComposedSwapChain) {
  std::unique_ptr<Renderer> r = make(true, true);
  // The renderer is uncapped, yet tearing stays off, because init allows it for swap chains made
  // on the window only.
  EXPECT_FALSE(r->p->tearing);
  ASSERT_TRUE(r->resize(320, 200));
  ASSERT_EQ(rec.swapChains.size(), 1u);
  EXPECT_EQ(rec.swapChains[0].AlphaMode, kAlphaPremultiplied);
  EXPECT_EQ(rec.swapChains[0].Scaling, kScalingStretch);
  std::vector<std::string> order;
  for (const std::string& c : since()) {
    // Keeps the names of the composition calls in the order they were recorded and leaves out
    // their handles and sizes.
    for (const char* name : {"CreateCompositionDevice", "CreateSwapChainForComposition", "CreateTargetForHwnd",
                             "CreateVisual", "SetContent", "SetRoot", "Commit"}) {
      if (c.starts_with(name)) order.push_back(name);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"CreateCompositionDevice", "CreateSwapChainForComposition",
                                             "CreateTargetForHwnd", "CreateVisual", "SetContent", "SetRoot",
                                             "Commit"}));
  EXPECT_FALSE(r->setBackground(scene::Color{1, 2, 3, 255}));
  // The first change makes buffers with slack and the second, 322, fits into their 321 + 80 + 64 =
  // 465. Both would set a source size on a window that is not composed.
  ASSERT_TRUE(r->resize(321, 200));
  ASSERT_TRUE(r->resize(322, 200));
  const std::vector<std::string> calls = since();
  EXPECT_FALSE(has(calls, "SetSourceSize"));
  EXPECT_FALSE(has(calls, "SetBackgroundColor"));
}

// The swap chain is told a colour once and again only when it differs. For {255, 51, 0, 51} alpha
// is 0.2, so red becomes 0.2 and green 0.2 * 0.2, which prints as 0.040000003 in float; the last
// channel is 1 whatever the alpha was.
TEST_F(RendererTest, BackgroundIsSetOncePerColour) {
  std::unique_ptr<Renderer> r = make();
  EXPECT_FALSE(r->setBackground(scene::Color{255, 0, 0, 255})) << "no swap chain yet";
  ASSERT_TRUE(r->resize(100, 100));
  since();
  EXPECT_TRUE(r->setBackground(scene::Color{255, 51, 0, 51}));
  EXPECT_FALSE(r->setBackground(scene::Color{255, 51, 0, 51}));
  EXPECT_TRUE(r->setBackground(scene::Color{0, 0, 0, 255}));
  const std::vector<std::string> calls = since();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], fmt::format("SetBackgroundColor {} 0.2 0.040000003 0 1", r->swapChain));
  EXPECT_EQ(calls[1], fmt::format("SetBackgroundColor {} 0 0 0 1", r->swapChain));
}

// An 801x600 scene in 1065x814 buffers leaves a strip on the right and one below. The rows vary
// whether ClearView is there, whether the background is opaque and whether the target is the back
// buffer; all three must hold for the strips to be filled apart from the scene.
TEST_F(RendererTest, ClearingFillsTheSlackWithTheBackground) {
  const float clear[4] = {0.5f, 0, 0, 0.5f};
  struct row {
    bool ctx1;
    uint8_t alpha;
    bool backBuffer;
    std::vector<std::string> want;  // with V for the view
  };
  // Without ClearView the whole view takes the background, blue here. With alpha 254, or with
  // another view than the back buffer, there is no slack to hide and the plain clear colour is
  // used.
  const row rows[] = {
      {true, 255, true, {"ClearRenderTargetView V 0.5 0 0 0.5", "ClearView V 0 0 1 1 (801,0)-(1065,814) (0,600)-(801,814)"}},
      {false, 255, true, {"ClearRenderTargetView V 0 0 1 1"}},
      {true, 254, true, {"ClearRenderTargetView V 0.5 0 0 0.5"}},
      {true, 255, false, {"ClearRenderTargetView V 0.5 0 0 0.5"}},
  };
  std::unique_ptr<Renderer> r = make();
  ASSERT_TRUE(r->resize(800, 600));
  ASSERT_TRUE(r->resize(801, 600));
  ASSERT_EQ(r->bw, 1065);
  ASSERT_EQ(r->bh, 814);
  const Object ctx1 = r->ctx1;
  for (const row& rw : rows) {
    SCOPED_TRACE(fmt::format("ctx1 {} alpha {} back buffer {}", rw.ctx1, rw.alpha, rw.backBuffer));
    // Zero is how the renderer sees a device without ClearView.
    r->ctx1 = rw.ctx1 ? ctx1 : 0;
    scene::Scene s;
    s.Width = 801;
    s.Height = 600;
    s.Background = scene::Color{0, 0, 255, rw.alpha};
    // 999 is a handle other than the back buffer's view, as a canvas's target would be.
    const Object view = rw.backBuffer ? r->rtv : 999;
    since();
    r->clearWhole(view, s, clear);
    std::vector<std::string> want;
    // Puts the row's view handle in place of the V, since handles are known only once the objects
    // are made.
    for (std::string w : rw.want) want.push_back(w.replace(w.find(" V "), 3, fmt::format(" {} ", view)));
    EXPECT_EQ(since(), want);
  }
  r->ctx1 = ctx1;
}

// The first size arms no timer, because it creates the swap chain; each later change arms it again
// under the same id. When it fires it is killed first and the window is invalidated once.
TEST_F(RendererTest, SettleTimerRepaintsOnceAfterTheLastChange) {
  std::unique_ptr<Renderer> r = make();
  ASSERT_TRUE(r->resize(800, 600));
  ASSERT_TRUE(r->resize(810, 600));
  ASSERT_TRUE(r->resize(820, 600));
  const std::string set = fmt::format("SetTimer {:#x} 28025 1000", kWindow);
  const std::string kill = fmt::format("KillTimer {:#x} 28025", kWindow);
  const std::string invalidate = fmt::format("InvalidateRect {:#x}", kWindow);
  EXPECT_EQ(window(), (std::vector<std::string>{set, set}));
  settleFired(kWindow);
  EXPECT_EQ(window(), (std::vector<std::string>{kill, invalidate}));
  settleFired(kWindow);  // a late tick of a stopped timer
  EXPECT_EQ(window(), (std::vector<std::string>{kill}));
  // A renderer released while its timer is armed stops it.
  ASSERT_TRUE(r->resize(830, 600));
  window();
  r->Release();
  // Release takes the window out of the armed ones and kills the timer. A tick that arrives
  // afterwards kills it again but invalidates nothing, since the window is no longer listed.
  EXPECT_EQ(window(), (std::vector<std::string>{kill}));
  settleFired(kWindow);
  EXPECT_EQ(window(), (std::vector<std::string>{kill}));
}

// Uses a composed window, as that one has the most objects to give back. The context is cleared
// and flushed first, then the visual goes before its target, the composition device, the view and
// both swap chain interfaces, and the constant buffers come last.
TEST_F(RendererTest, ReleaseLetsGoInOrder) {
  rec.waitableObject = 0;
  std::unique_ptr<Renderer> r = make(true);
  ASSERT_TRUE(r->resize(64, 64));
  // The handles are copied now, because Release sets the members to zero as it goes.
  const Object visual = r->visual, target = r->target, dc = r->dcomp, rtv = r->rtv, sc2 = r->swapChain2,
               sc = r->swapChain, cbuf = r->cbuf, passCB = r->passCB;
  since();
  r->Release();
  std::vector<std::string> calls = since();
  std::vector<std::string> releases;
  for (const std::string& c : calls) {
    if (c.starts_with("Release ") || c == "ClearState" || c == "Flush") releases.push_back(c);
  }
  const auto rel = [](Object o) { return fmt::format("Release {}", o); };
  std::vector<std::string> want = {"ClearState", "Flush", rel(visual), rel(target), rel(dc), rel(rtv), rel(sc2), rel(sc),
                                   rel(cbuf), rel(passCB)};
  // More releases follow, such as those of the shared device when its last renderer goes. Only the
  // renderer's own part, which comes first, is compared.
  ASSERT_GE(releases.size(), want.size());
  releases.resize(want.size());
  EXPECT_EQ(releases, want);
  r->Release();  // a second Release does nothing
  r.reset();
}

using testing::uiQueue;

// Once the pacer has given up on blocking calls, a resize runs aside. The frame that asked for it
// ends with ErrResizing and no view, and the view is made when the completion runs on the UI
// thread.
TEST_F(RendererTest, GivenUpResizeRunsAsideAndViewsTheBuffersAfterwards) {
  std::unique_ptr<Renderer> r = make(false, true);
  auto q = std::make_shared<uiQueue>();
  // Posted functions wait in the queue until the test runs them, so the test decides when the UI
  // thread's half of the resize takes place.
  r->SetPost([q](std::function<void()> fn) { q->post(std::move(fn)); });
  ASSERT_TRUE(r->resize(400, 300));
  const Object first = r->rtv;
  // Set by hand, so that buffers takes the path aside without a call really having blocked before.
  r->p->gaveUp = true;
  since();
  Status st = r->resize(401, 300);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error() == ErrResizing());
  EXPECT_EQ(r->rtv, 0u);
  EXPECT_EQ(r->p->aside, "ResizeBuffers");
  // The buffers were unbound before the resize.
  const std::vector<std::string> calls = since();
  EXPECT_TRUE(has(calls, "OMSetRenderTargets none"));
  // Runs the posted completion, which calls viewBuffers for the new buffers.
  ASSERT_TRUE(q->runOne());
  EXPECT_TRUE(r->p->aside.empty());
  EXPECT_NE(r->rtv, 0u);
  EXPECT_NE(r->rtv, first);
  EXPECT_EQ(resizes(), (std::vector<resized>{{3, 565, 439, 0, 0}}));
  // 401 + 100 + 64 = 565. The buffer size is recorded by the completion, not by the resize that
  // failed.
  EXPECT_EQ(r->bw, 565);
}

// Release waits a limited time for the call running aside and then frees everything as usual. Had
// it given up waiting, the pacer and the device would have been kept for good, and TearDown would
// find the device still current.
TEST_F(RendererTest, ReleaseWaitsForAResizeAsideThatEnds) {
  std::unique_ptr<Renderer> r = make(false, true);
  auto q = std::make_shared<uiQueue>();
  r->SetPost([q](std::function<void()> fn) { q->post(std::move(fn)); });
  ASSERT_TRUE(r->resize(400, 300));
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> open = gate->get_future().share();
  std::shared_ptr<systemLog> l = log;
  // Replaces the fixture's resize call with one that blocks until the gate opens. It captures
  // shared handles only, so it does not depend on the test's own frame while it runs on another
  // thread.
  setResizeCall([open, l](Object, uint32_t count, uint32_t w, uint32_t h, uint32_t format, uint32_t flags) {
    open.wait();
    std::lock_guard<std::mutex> g(l->mu);
    l->resizes.push_back({count, w, h, format, flags});
    return kOK;
  });
  r->p->gaveUp = true;
  ASSERT_FALSE(r->resize(500, 300));
  // Opened before Release, so the wait inside it ends as soon as the other thread is done.
  gate->set_value();
  r->Release();
  // The resize has been logged by the time Release returns, which shows that Release waited for
  // it.
  EXPECT_EQ(resizes().size(), 1u);
  // The completion comes after the release and finds nothing to do.
  ASSERT_TRUE(q->runOne());
  r.reset();
}

// Goes through the pacer rather than through resize, so one call has to make the swap chain, set
// its background, clear the view and present once.
TEST_F(RendererTest, FirstRenderMakesTheSwapChainAndPresents) {
  std::unique_ptr<Renderer> r = make();
  scene::Scene s;
  s.Width = 800;
  s.Height = 600;
  s.Clear = scene::Color{255, 255, 255, 255};
  s.Background = scene::Color{255, 255, 255, 255};
  ASSERT_TRUE(r->Render(s));
  EXPECT_EQ(rec.swapChains.size(), 1u);
  {
    std::lock_guard<std::mutex> g(log->mu);
    EXPECT_EQ(log->presents, 1);
  }
  const std::vector<std::string> calls = since();
  EXPECT_TRUE(has(calls, fmt::format("SetBackgroundColor {} 1 1 1 1", r->swapChain)));
  EXPECT_TRUE(has(calls, fmt::format("ClearRenderTargetView {} 1 1 1 1", r->rtv)));
  EXPECT_FALSE(r->Software());
}

// The frame statistics name what the builder made and, for a partial frame,
// the rectangles redrawn.
TEST_F(RendererTest, FrameInfoDescribesTheFrameDrawn) {
  // The whole path from a scene through the builder is used here, since the summary describes what
  // the builder made.
  std::unique_ptr<Renderer> r = make();
  scene::Scene s;
  s.Reset(200, 100, scene::Color{255, 255, 255, 255});
  const auto fill = [](scene::Rect rect, scene::Color c) {
    scene::Op op;
    op.Kind = scene::kOpFill;
    op.Rect = rect;
    op.Color = c;
    return op;
  };
  s.Ops.push_back(fill({0, 0, 200, 100}, {20, 40, 60, 255}));
  s.Ops.push_back(fill({10, 10, 30, 20}, {200, 40, 60, 255}));
  ASSERT_TRUE(r->Render(s));
  // The first frame has no earlier one to compare with, so all of it is drawn and the text is the
  // builder's summary alone.
  ASSERT_EQ(r->p->redrew, redrawn::kWhole);
  EXPECT_EQ(r->FrameInfo(), r->b.Summary());
  EXPECT_TRUE(r->FrameInfo().starts_with(fmt::format("{} instances in ", r->b.Instances.size())));
  // Changing the colour of the last fill damages only its own area, so the next frame is a partial
  // one and its text begins with the redrawn rectangles.
  s.Ops.back().Color = scene::Color{40, 200, 60, 255};
  ASSERT_TRUE(r->Render(s));
  ASSERT_EQ(r->p->redrew, redrawn::kPart);
  EXPECT_EQ(r->FrameInfo(), "redrew " + r->part.String() + ", " + r->b.Summary());
}

// Drawing against a builder's output, set by hand.
class DrawTest : public RendererTest {
 protected:
  // The resize makes the swap chain and the view, so that tests can call drawBuilt on r->rtv
  // without going through the pacer.
  void SetUp() override {
    RendererTest::SetUp();
    r = make();
    ASSERT_TRUE(r->resize(200, 100));
    scene.Width = 200;
    scene.Height = 100;
    scene.Background = scene::Color{0, 0, 0, 255};
  }
  // The renderer goes before the base class checks that nothing was left alive.
  void TearDown() override {
    r.reset();
    RendererTest::TearDown();
  }
  // |n| instances, each marked with its index in Rect.x.
  void instances(int64_t n) {
    // Replaces whatever the builder held. The index written into each instance is what copied
    // reads back from the GPU buffer.
    r->b.Instances.assign(static_cast<size_t>(n), Instance{});
    for (int64_t i = 0; i < n; i++) r->b.Instances[static_cast<size_t>(i)].Rect[0] = static_cast<float>(i);
  }
  // The remaining fields keep their defaults, which stand for no image, no clip mask and no
  // effect.
  Batch batch(int64_t start, int64_t count, Scissor sc) {
    Batch bt;
    bt.Start = start;
    bt.Count = count;
    bt.Scissor = sc;
    return bt;
  }
  // The instance indices the buffer received (-1 where nothing was copied).
  std::vector<int> copied() {
    const std::vector<uint8_t>& bytes = rec.buffers[r->instBuf];
    std::vector<int> out;
    for (size_t i = 0; i < r->b.Instances.size(); i++) {
      // A first byte of 0xEE marks memory that was not written. The index of a copied instance is
      // a small whole number stored as a float, whose lowest byte is 0, so the two cannot be
      // confused.
      if (bytes[i * kInstanceBytes] == 0xEE) {
        out.push_back(-1);
        continue;
      }
      float x;
      std::memcpy(&x, bytes.data() + i * kInstanceBytes, 4);
      out.push_back(static_cast<int>(x));
    }
    return out;
  }
  // Filters by prefix and keeps the order, so a short name such as "PS" takes in all calls on the
  // pixel stage.
  static std::vector<std::string> only(const std::vector<std::string>& calls, std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      for (const char* n : names) {
        if (c.starts_with(n)) {
          out.push_back(c);
          break;
        }
      }
    }
    return out;
  }

  std::unique_ptr<Renderer> r;
  scene::Scene scene;
};

// Checks the capacity by itself and then through drawing: the buffer is made at the first frame,
// made again when 2000 instances do not fit into 1024, and kept when a later frame needs less.
TEST_F(DrawTest, InstanceBufferGrowsByHalfAgainOfTheNeed) {
  struct row {
    int64_t n, capacity;
  };
  // A buffer's byte width is 32 bits: past that the spare half is cut, and a
  // need that does not fit at all gets no buffer.
  constexpr int64_t most = 0xFFFFFFFFll / kInstanceBytes;
  // Half again of 682 is 1023, so the minimum of 1024 holds; for 683 it is 1024.5, which is cut to
  // 1024. 3001 gives 4501, also rounded down. 13,000,000 would give 19,500,000, more than the
  // 19,173,961 instances of 224 bytes that a 32-bit width can hold.
  const row rows[] = {{1, 1024},         {682, 1024},   {683, 1024},   {2000, 3000},
                      {1500, 2250},      {3001, 4501},  {13'000'000, most}, {most, most},
                      {most + 1, 0}};
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.n);
    EXPECT_EQ(instanceCapacity(rw.n), rw.capacity);
  }
  // The buffer only grows, and only when the frame needs more.
  const int64_t frames[] = {10, 682, 2000, 10};
  // 1024 * 224 = 229376 and 3000 * 224 = 672000 bytes. Usage 2 with bind 0x1 and cpu 0x10000 is a
  // dynamic vertex buffer that the CPU may write.
  const std::vector<std::string> made = {"CreateBuffer 229376 usage 2 bind 0x1 cpu 0x10000",
                                         "CreateBuffer 672000 usage 2 bind 0x1 cpu 0x10000"};
  std::vector<std::string> seenMade;
  for (const int64_t n : frames) {
    instances(n);
    r->b.Batches = {batch(0, n, Scissor{0, 0, 200, 100})};
    since();
    ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
    for (const std::string& c : since()) {
      // Cuts off the handle after the equals sign, which would differ from run to run of the
      // recorder.
      if (c.starts_with("CreateBuffer")) seenMade.push_back(c.substr(0, c.find(" = ")));
    }
  }
  EXPECT_EQ(seenMade, made);
  EXPECT_EQ(r->instCap, 3000);
}

// A buffer that cannot be made or mapped ends drawing with an error that names the step and the
// result.
TEST_F(DrawTest, BufferFailuresEndTheFrame) {
  instances(4);
  r->b.Batches = {batch(0, 4, Scissor{0, 0, 200, 100})};
  failOn.clear();
  // Set on the recorder itself, because the device already exists. It fails one call: the next
  // drawBuilt creates the buffer and gets as far as mapping it.
  rec.failOn = "CreateBuffer 229376";
  Status st = r->drawBuilt(scene, r->b, r->rtv, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: cannot create the instance buffer: 0x8007000e");
  // The capacity stays 0 after a failure, so the next frame tries to make the buffer again instead
  // of mapping one that does not exist.
  EXPECT_EQ(r->instCap, 0);
  rec.mapResult = static_cast<int32_t>(0x887A0005u);
  st = r->drawBuilt(scene, r->b, r->rtv, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: cannot map the instance buffer: 0x887a0005");
}

// With two damaged rectangles a batch is drawn once for each one it meets, under the scissor both
// have in common. Instances of batches that meet neither are not even copied, and those that are
// copied keep their place, so the start indices stay valid.
TEST_F(DrawTest, PartialFramesCopyAndDrawOnlyWhatMeetsTheDamage) {
  instances(10);
  r->b.Batches = {
      batch(0, 2, Scissor{0, 0, 200, 100}),    // meets both rectangles
      batch(2, 2, Scissor{0, 0, 20, 20}),      // meets the first
      batch(4, 2, Scissor{100, 0, 120, 100}),  // meets none
      batch(6, 3, Scissor{150, 50, 200, 100}), // meets the second
      batch(9, 0, Scissor{0, 0, 200, 100}),    // nothing to draw
  };
  Part part;
  ASSERT_TRUE(part.Set(std::vector<scene::IRect>{{0, 0, 30, 30}, {160, 60, 190, 90}}, 200, 100));
  ASSERT_EQ(part.Rects.size(), 2u);
  since();
  ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, &part));
  // Instances 4 and 5 belong to the batch between the rectangles and 9 to the batch of no
  // instances; their places are left unwritten.
  EXPECT_EQ(copied(), (std::vector<int>{0, 1, 2, 3, -1, -1, 6, 7, 8, -1}));
  const std::vector<std::string> calls = only(since(), {"RSSetScissorRects", "DrawInstanced", "ClearView"});
  // Taken from the part and not from the list given to Set, so the expected calls use the
  // rectangles that drawing really sees.
  const Scissor a = part.Rects[0], b = part.Rects[1];
  const auto sc = [](Scissor x) { return fmt::format("RSSetScissorRects ({},{})-({},{})", x.Left, x.Top, x.Right, x.Bottom); };
  // The clear comes first and covers both rectangles in one call. The first batch is then drawn
  // twice, the second once in the first rectangle and the fourth once in the second.
  const std::vector<std::string> want = {
      fmt::format("ClearView {} 0 0 0 0 ({},{})-({},{}) ({},{})-({},{})", r->rtv, a.Left, a.Top, a.Right, a.Bottom, b.Left,
                  b.Top, b.Right, b.Bottom),
      sc(a), "DrawInstanced 4 2 0 0", sc(b), "DrawInstanced 4 2 0 0",
      sc(a.Intersect(Scissor{0, 0, 20, 20})), "DrawInstanced 4 2 0 2",
      sc(b.Intersect(Scissor{150, 50, 200, 100})), "DrawInstanced 4 3 0 6",
  };
  EXPECT_EQ(calls, want);
}

// Five batches that differ in one respect at a time. The first two are alike, the third changes
// just the blend, the fourth goes back to the normal blend and brings an image, its chroma and a
// clip mask, and the last names the same image and mask, so all it adds is its draw call.
TEST_F(DrawTest, StateIsBoundOnlyWhenItChanges) {
  instances(6);
  Batch hole = batch(2, 1, Scissor{0, 0, 200, 100});
  hole.Hole = true;
  Batch masked = batch(3, 1, Scissor{0, 0, 200, 100});
  masked.ClipMask = 77;
  masked.Image = 55;
  masked.Chroma = 56;
  Batch sameImage = batch(4, 1, Scissor{0, 0, 200, 100});
  sameImage.ClipMask = 77;
  sameImage.Image = 55;
  r->b.Batches = {batch(0, 1, Scissor{0, 0, 200, 100}), batch(1, 1, Scissor{0, 0, 200, 100}), hole, masked, sameImage};
  since();
  ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
  std::vector<std::string> calls = since();
  // After the fixed state, per batch only what differs from the last.
  auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("PSSetShaderResources 10"); });
  ASSERT_NE(first, calls.end());
  // Binding the stops at slot 10 is the last step of the fixed state, so what follows it belongs
  // to the batches.
  const std::vector<std::string> perBatch(first + 1, calls.end());
  const std::vector<std::string> want = {
      "PSSetShaderResources 5 0",  // the first batch binds "no clip mask" too
      "RSSetScissorRects (0,0)-(200,100)",
      "DrawInstanced 4 1 0 0",
      "DrawInstanced 4 1 0 1",
      fmt::format("OMSetBlendState {}", r->holeBlend),
      "DrawInstanced 4 1 0 2",
      fmt::format("OMSetBlendState {}", r->blend),
      "PSSetShaderResources 2 55",
      "PSSetShaderResources 11 56",
      "PSSetShaderResources 5 77",
      "DrawInstanced 4 1 0 3",
      "DrawInstanced 4 1 0 4",
  };
  // Drops the calls that are neither state nor drawing, such as those for copying the instances.
  EXPECT_EQ(only(perBatch, {"PS", "VS", "OM", "RS", "Draw"}), want);
  // The fixed state: target, viewport, blend, layout, instances, shaders,
  // sampler, atlases and stops.
  const std::vector<std::string> fixed(calls.begin(), first + 1);
  EXPECT_TRUE(has(fixed, "RSSetViewports 200x100"));
  EXPECT_TRUE(has(fixed, fmt::format("IASetVertexBuffers {} 224", r->instBuf)));
  EXPECT_TRUE(has(fixed, fmt::format("IASetPrimitiveTopology {}", kTriangleStrip)));
  EXPECT_TRUE(has(fixed, fmt::format("VSSetConstantBuffers 0 {}", r->cbuf)));
  EXPECT_TRUE(has(fixed, "PSSetShaderResources 0 0 0 0 0"));
}

// Checks how an effect's uniforms are laid out in its constant buffer, which slots its textures
// take, and that both are undone or reused correctly afterwards.
TEST_F(DrawTest, EffectUniformsArePackedInsideTheBuffer) {
  auto layout = std::make_shared<scene::ShaderLayout>();
  // A negative offset and one that runs past the end are dropped; the rest
  // lands little-endian at its lane.
  layout->Lanes = {-4, 0, 6, 14};
  layout->Size = 16;
  scene::Effect effect;
  effect.Shader = layout;
  scene::EffectOp op;
  instances(1);
  Batch bt = batch(0, 1, Scissor{0, 0, 200, 100});
  bt.Effect = &effect;
  bt.Shader = &op;
  // The first value has the lane at -4 and is left out. 0x04030201 lands at byte 0 as 1, 2, 3, 4
  // and 0x08070605 at byte 6 as 5, 6, 7, 8. The lane at 14 has room for two bytes in a buffer of
  // 16, so 9 and 10 arrive and the rest is cut. Bytes with no lane stay 0.
  bt.Uniforms = {0xAAAAAAAA, 0x04030201, 0x08070605, 0x0C0B0A09};
  bt.Textures = {31, 32, 33, 34};
  r->b.Batches = {bt};
  r->effects[&effect] = 4242;  // as made from the effect's source
  since();
  ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
  ASSERT_NE(r->shaderCB, 0u);
  const std::vector<uint8_t>& cb = rec.buffers[r->shaderCB];
  EXPECT_EQ(cb, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10}));
  const std::vector<std::string> calls = since();
  EXPECT_TRUE(has(calls, "PSSetShader 4242"));
  EXPECT_TRUE(has(calls, fmt::format("PSSetConstantBuffers 2 {}", r->shaderCB)));
  EXPECT_TRUE(has(calls, "PSSetShaderResources 6 31 32 33 34"));
  EXPECT_TRUE(has(calls, "PSSetShaderResources 6 0 0 0 0")) << "effect textures are unbound afterwards";
  // The buffer grows to the largest layout and never shrinks.
  layout->Size = 8;
  // The layout is now smaller than the buffer, so the same buffer is mapped again.
  ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
  EXPECT_EQ(r->shaderCBSize, 16);
  EXPECT_FALSE(has(since(), "CreateBuffer"));
  // A failed effect has no pixel shader: its batches are skipped.
  r->effects[&effect] = 0;
  // Drawing still succeeds: one effect without a shader must not cost the window its frame.
  ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
  EXPECT_FALSE(has(since(), "DrawInstanced"));
  // 4242 was not made by the recorder, so it must not reach Release, which gives back every shader
  // in this map.
  r->effects.clear();
}

// An effect is known by its address only while it lives: one made later
// where a gone one lived is another effect, with a pixel shader of its own.
TEST_F(DrawTest, AnEffectMadeWhereAGoneOneLivedGetsItsOwnShader) {
  // The two programs differ in their last byte, which makes them different code for the two
  // effects.
  static const uint8_t kFirst[] = {'D', 'X', 'B', 'C', 1};
  static const uint8_t kSecond[] = {'D', 'X', 'B', 'C', 2};
  // Both effects are built in this storage one after the other, which guarantees the second the
  // same address as the first. An ordinary allocation might or might not reuse it.
  alignas(scene::Effect) unsigned char storage[sizeof(scene::Effect)];
  bool gone = false;
  const auto make = [&](const char* name, const scene::EmbeddedCode& code) {
    auto* e = new (storage) scene::Effect;
    e->Name = name;
    e->HLSL.Source = fmt::format("float4 effect(float2 p, Effect e) {{ return {}; }}\n", name);
    e->HLSL.Compiled = code;
    e->HLSL.Sum = SourceSum(EffectSource(e->HLSL.Source));
    gone = false;
    // The deleter destroys the effect without freeing its memory, which is on the stack, and notes
    // that the last reference is gone.
    return std::shared_ptr<const scene::Effect>(e, [&gone](const scene::Effect* x) {
      x->~Effect();
      gone = true;
    });
  };
  // Draws one frame with the effect, or without one when it is null, and returns the calls of that
  // frame. The scene is local, so after the return no reference to the effect is left in it.
  const auto frameWith = [&](std::shared_ptr<const scene::Effect> effect) {
    scene::Scene s;
    s.Reset(200, 100, scene::Color{255, 255, 255, 255});
    if (effect != nullptr) {
      scene::EffectOp rec;
      rec.Effect = std::move(effect);
      scene::Op op;
      op.Kind = scene::kOpEffect;
      op.Rect = {20, 20, 60, 40};
      op.Start = 0;
      s.Effects.push_back(rec);
      s.Ops.push_back(op);
    }
    since();
    Result<bool> drawn = r->drawFrame(s);
    EXPECT_TRUE(drawn) << drawn.error().Message();
    return since();
  };
  // The shader made for a frame's effect, from its calls.
  const auto made = [](const std::vector<std::string>& calls) -> std::string {
    for (const std::string& c : calls) {
      // Takes the handle behind the equals sign; an empty string means that the frame made no
      // pixel shader.
      if (c.starts_with("CreatePixelShader = ")) return c.substr(std::strlen("CreatePixelShader = "));
    }
    return "";
  };

  std::shared_ptr<const scene::Effect> first = make("first", scene::EmbeddedCode::Of(kFirst));
  const std::string firstPS = made(frameWith(first));
  ASSERT_FALSE(firstPS.empty());
  // A frame without the effect replaces what the renderer remembers of the last one, so that the
  // test's own reference is the only one left.
  frameWith(nullptr);
  first.reset();
  // If something still held the effect, the second could not take its place and the test would
  // prove nothing.
  ASSERT_TRUE(gone) << "the first effect is still held";

  std::shared_ptr<const scene::Effect> second = make("second", scene::EmbeddedCode::Of(kSecond));
  const std::vector<std::string> calls = frameWith(second);
  const std::string secondPS = made(calls);
  ASSERT_FALSE(secondPS.empty()) << "the first effect's shader was taken for the second";
  // The recorder gives each object its own handle, so a different one means that a second shader
  // was made.
  EXPECT_NE(secondPS, firstPS);
  EXPECT_TRUE(has(calls, "PSSetShader " + secondPS));
  EXPECT_FALSE(has(calls, "PSSetShader " + firstPS));
  // The gone effect's shader is given back, not kept for ever.
  EXPECT_FALSE(rec.live.contains(static_cast<Object>(std::stoull(firstPS))));
  // The renderer goes first, so that dropping the last reference afterwards ends the effect while
  // its storage still exists. That gone is set shows that nothing else held it.
  r.reset();
  second.reset();
  EXPECT_TRUE(gone);
}

// Fails first the creation and then the mapping of the effects' constant buffer, with the instance
// buffer already in place so that its own calls do not get in the way.
TEST_F(DrawTest, EffectBufferFailures) {
  auto layout = std::make_shared<scene::ShaderLayout>();
  layout->Lanes = {0};
  layout->Size = 16;
  scene::Effect effect;
  effect.Shader = layout;
  scene::EffectOp op;
  instances(1);
  Batch bt = batch(0, 1, Scissor{0, 0, 200, 100});
  bt.Effect = &effect;
  bt.Shader = &op;
  r->b.Batches = {bt};
  r->effects[&effect] = 4242;
  ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));  // makes the instance buffer
  r->shaderCBSize = 0;
  // Gives the buffer back by hand and clears both members, which makes the next frame create it
  // anew and run into the failure set below.
  rec.Release(r->shaderCB);
  r->shaderCB = 0;
  rec.failOn = "CreateBuffer 16 usage 2 bind 0x4";
  Status st = r->drawBuilt(scene, r->b, r->rtv, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: cannot create the constant buffer of shaders: 0x8007000e");
  // The failure was used up by the frame before, so this one makes the buffer, and the mapping can
  // then fail by itself.
  ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
  rec.mapResult = static_cast<int32_t>(0x887A0005u);
  r->b.Instances.clear();  // so that only the effect's buffer is mapped
  st = r->drawBuilt(scene, r->b, r->rtv, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: cannot map the constant buffer of shaders: 0x887a0005");
  // The handle in the map was put there by the test and is not an object that Release could give
  // back.
  r->effects.clear();
}

// A row of the texture holds 4096 floats, that is 1024 texels of four. 4100 floats therefore need
// two rows, and fewer than four make no texel and no texture.
TEST_F(DrawTest, StopsTextureRowsFollowTheStops) {
  struct row {
    size_t floats;
    int64_t rows;  // 0: no texture
  };
  const row rows[] = {{3, 0}, {4, 1}, {4096, 1}, {4100, 2}, {8, 1}};
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.floats);
    // The rows build on each other: going from 4100 floats back to 8 makes the texture again with
    // a single row.
    r->b.Stops.assign(rw.floats, 0.5f);
    since();
    ASSERT_TRUE(r->syncStops(r->b));
    EXPECT_EQ(r->b.Stops.size(), rw.floats) << "padding stays out of the list";
    if (rw.rows == 0) {
      // Checked through the bound view, since this is what the shaders see when a frame has no
      // stops.
      EXPECT_EQ(r->stopsSRV, 0u);
      continue;
    }
    EXPECT_NE(r->stopsSRV, 0u);
    EXPECT_EQ(r->stopsRows, rw.rows);
  }
  // 4100 then 8 floats: remade for one row; the same rows again are rewritten.
  r->b.Stops.assign(16, 0.25f);
  since();
  ASSERT_TRUE(r->syncStops(r->b));
  const std::vector<std::string> calls = since();
  EXPECT_FALSE(has(calls, "CreateTexture2D"));
  // A row of 4096 floats is 16384 bytes, which is the pitch even when only 16 floats are in use.
  EXPECT_TRUE(has(calls, fmt::format("UpdateSubresource {} pitch 16384", r->stops)));
}

// Follows the choice of shaders and blend for a batch, from a device without class programs to one
// whose entry is filled in by hand.
TEST_F(DrawTest, ClassPipelinesFallBackToTheGeneralShaders) {
  Batch plain = batch(0, 1, Scissor{0, 0, 10, 10});
  plain.Class = 1;
  // No class programs here: the general shaders draw, with the general blend.
  EXPECT_EQ(r->pipeline(plain), (Renderer::pipe{r->vs, r->ps, r->blend}));
  // A set no single entry holds takes the first entry that holds all of it.
  classPipe* joined = r->classPipeFor(0x06);
  // 0x06 stands for classes 1 and 2 together. Its own entry is filled from 0x7e, which has the
  // bits of both, and is marked as borrowed because it did not make those programs itself.
  ASSERT_NE(joined, nullptr);
  EXPECT_TRUE(joined->borrowed);
  ASSERT_NE((*r->classes)[0x7e], nullptr);
  EXPECT_FALSE((*r->classes)[0x7e]->borrowed);
  // With shaders, a one-output pipeline blends "over", holes "over" too.
  auto& slot = (*r->classes)[0x02];
  slot = std::make_unique<classPipe>();
  Object cvs = 0, cps = 0;
  // Made through the recorder so that they are live objects, which the device can give back at the
  // end like its own.
  ASSERT_GE(rec.CreateVertexShader(Bytes{1}, &cvs), 0);
  ASSERT_GE(rec.CreatePixelShader(Bytes{1}, &cps), 0);
  slot->vs = cvs;
  slot->ps = cps;
  EXPECT_EQ(r->pipeline(plain), (Renderer::pipe{cvs, cps, r->overBlend}));
  plain.Hole = true;
  EXPECT_EQ(r->pipeline(plain), (Renderer::pipe{cvs, cps, r->overHoleBlend}));
  // With two outputs the shader blends like the general one, so a hole takes the general hole
  // blend again.
  slot->dual = true;
  EXPECT_EQ(r->pipeline(plain), (Renderer::pipe{cvs, cps, r->holeBlend}));
  // The general class in the set keeps the general shaders.
  plain.Joined = 0x03;
  // Bit 0 of the joined set is the general class, which the special programs do not cover. The
  // blend is still that of a hole, since the batch was marked as one above.
  EXPECT_EQ(r->pipeline(plain), (Renderer::pipe{r->vs, r->ps, r->holeBlend}));
}

// The second frame is the same as the first. It is skipped when partial drawing is possible;
// without ClearView the renderer cannot rely on the kept buffer and draws the whole frame again.
TEST_F(DrawTest, UnchangedFrameOnAHeldBufferDrawsNothing) {
  for (const bool partialOn : {true, false}) {
    SCOPED_TRACE(partialOn);
    // Zero switches partial drawing off for this renderer; the device's own handle switches it
    // back on.
    r->ctx1 = partialOn ? r->dev->ctx1 : 0;
    scene::Scene s;
    s.Width = 200;
    s.Height = 100;
    s.Background = scene::Color{0, 0, 0, 255};
    ASSERT_TRUE(r->Render(s));
    EXPECT_EQ(r->p->redrew, redrawn::kWhole);
    ASSERT_TRUE(r->Render(s));
    EXPECT_EQ(r->p->redrew, partialOn ? redrawn::kUnchanged : redrawn::kWhole);
  }
}

// A grey image of four bytes a pixel, each of them 0x80.
std::shared_ptr<scene::Image> picture(int64_t w, int64_t h) {
  return scene::Image::Make(w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4), 0x80));
}

// The longer side is brought down to the limit and the other follows in proportion: 1000x500
// becomes 100x50. For 2000x1 the height would come to 0.05, so it is held at one pixel. An image
// within the limit keeps its size.
TEST_F(DrawTest, ImagesTooLargeAreShrunkToFit) {
  r->maxTexture = 100;
  struct row {
    int64_t w, h;
    const char* made;
  };
  const row rows[] = {
      {1000, 500, "CreateTexture2D 100x50 format 28"},
      {500, 1000, "CreateTexture2D 50x100 format 28"},
      {2000, 1, "CreateTexture2D 100x1 format 28"},
      {40, 30, "CreateTexture2D 40x30 format 28"},
  };
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.made);
    std::shared_ptr<scene::Image> im = picture(rw.w, rw.h);
    since();
    EXPECT_NE(r->imageView(*im), 0u);
    EXPECT_TRUE(has(since(), rw.made));
  }
}

// The texture belongs to the image's id. The same version writes nothing, a new version at the
// same size updates the pixels in place, and a new size makes another texture.
TEST_F(DrawTest, ImageTexturesFollowVersionsAndSizes) {
  std::shared_ptr<scene::Image> im = picture(8, 4);
  const Object first = r->imageView(*im);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(r->images.size(), 1u);
  const Object tex = r->images[im->ID()].tex;
  since();
  EXPECT_EQ(r->imageView(*im), first);
  EXPECT_TRUE(since().empty()) << "an unchanged image is not written again";
  im->BumpVersion();
  EXPECT_EQ(r->imageView(*im), first);
  // The view stays the same across the update, so batches that already name it remain right. The
  // pitch is 8 pixels of 4 bytes.
  EXPECT_EQ(since(), (std::vector<std::string>{fmt::format("UpdateSubresource {} pitch 32", tex)}));
  // A new size makes the texture anew.
  im->W = 4;
  im->H = 2;
  im->Pix.assign(4 * 2 * 4, 0x10);
  im->BumpVersion();
  const Object resized = r->imageView(*im);
  EXPECT_NE(resized, 0u);
  EXPECT_TRUE(has(since(), "CreateTexture2D 4x2 format 28"));
  // Pixels gone at a new size with no way back: the old texture stays.
  im->W = 5;
  im->Pix.clear();
  // The image now claims a width of 5 but has no pixels to fill it with, so the picture last
  // uploaded goes on being shown.
  EXPECT_EQ(r->imageView(*im), resized);
  // An image that never had pixels gets no texture at all.
  auto empty = std::make_shared<scene::Image>();
  empty->W = 3;
  empty->H = 3;
  EXPECT_EQ(r->imageView(*empty), 0u);
  // No entry is left behind in the map either, so a later frame with pixels starts from nothing.
  EXPECT_EQ(r->images.count(empty->ID()), 0u);
}

// An image can change from video planes to plain pixels under the same id, and its chroma must go
// with the planes.
TEST_F(DrawTest, ImageThatLeavesVideoForPixelsDropsItsPlanes) {
  std::shared_ptr<scene::Image> im = picture(4, 2);
  auto planes = std::make_shared<scene::Surface>();
  // A 4x2 picture in two planes: brightness with one byte a pixel, and chroma at half the height,
  // so one row of 4 bytes.
  planes->Planes[0].Stride = 4;
  planes->Planes[0].Pix.assign(4 * 2, 0x40);
  planes->Planes[1].Stride = 4;
  planes->Planes[1].Pix.assign(4 * 1, 0x80);
  im->Surface = planes;
  ASSERT_NE(r->imageView(*im), 0u);
  const Object chroma = r->chromaView(*im);
  ASSERT_NE(chroma, 0u);
  // The same image now carries its own pixels: no chroma may reach its
  // batches, which would then be read as YCbCr.
  im->Surface = nullptr;
  im->BumpVersion();
  ASSERT_NE(r->imageView(*im), 0u);
  // The chroma view is what tells drawing to treat an image as video, so it has to be 0 from this
  // frame on.
  EXPECT_EQ(r->chromaView(*im), 0u);
  EXPECT_EQ(rec.live.count(chroma), 0u) << "the planes are given back";
}

// An atlas is uploaded whole when its texture is made and after that only where it changed. Format
// 61 has one byte a pixel, which makes the pitch equal to the width.
TEST_F(DrawTest, AtlasesAreWrittenWhereTheyChanged) {
  scene::Atlas atlas(1, 64, 32);
  const std::vector<uint8_t> glyph(4 * 3, 0xFF);
  ASSERT_TRUE(r->syncAtlas(r->mask, &atlas, kFormatR8));
  EXPECT_TRUE(has(since(), "CreateTexture2D 64x32 format 61"));
  const Object tex = r->mask.tex;
  ASSERT_TRUE(r->syncAtlas(r->mask, &atlas, kFormatR8));
  EXPECT_TRUE(since().empty()) << "nothing changed, nothing written";
  // Writes a glyph of 4x3 at (5,6), so the update has to begin at that corner.
  ASSERT_TRUE(atlas.Put(5, 6, 4, 3, glyph, 4));
  ASSERT_TRUE(r->syncAtlas(r->mask, &atlas, kFormatR8));
  const std::vector<std::string> calls = since();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].starts_with(fmt::format("UpdateSubresource {} (5,6)-", tex))) << calls[0];
  EXPECT_TRUE(calls[0].ends_with("pitch 64")) << calls[0];
  // A new generation (the atlas grew) is uploaded whole into a new texture.
  ASSERT_TRUE(atlas.Grow());
  // Growing doubles both sides here, from 64x32 to 128x64, and the old texture cannot hold that.
  ASSERT_TRUE(r->syncAtlas(r->mask, &atlas, kFormatR8));
  EXPECT_TRUE(has(since(), "CreateTexture2D 128x64 format 61"));
  EXPECT_EQ(rec.live.count(tex), 0u) << "the old texture is given back";
  EXPECT_TRUE(r->syncAtlas(r->mask, nullptr, kFormatR8)) << "no atlas: nothing to do";
}

TEST_F(DrawTest, AnotherAtlasAtTheSameGenerationIsUploadedWhole) {
  // Every atlas starts at the same generation and size: two text systems'
  // atlases are told apart only by which one the scene holds.
  auto first = std::make_shared<scene::Atlas>(1, 64, 32);
  auto second = std::make_shared<scene::Atlas>(1, 64, 32);
  const std::vector<uint8_t> glyph(4 * 3, 0xFF);
  ASSERT_TRUE(first->Put(5, 6, 4, 3, glyph, 4));
  ASSERT_TRUE(second->Put(20, 10, 4, 3, glyph, 4));
  // Both atlases have had one glyph written, at different places, so generation, version and size
  // agree and only the pixels differ.
  ASSERT_EQ(first->Gen(), second->Gen());
  ASSERT_EQ(first->Version(), second->Version());
  scene.MaskAtlas = first;
  ASSERT_TRUE(r->drawFrame(scene));
  since();
  // Going by the numbers alone, the texture would look up to date and the second atlas's glyph
  // would be missing on the screen.
  scene.MaskAtlas = second;
  ASSERT_TRUE(r->drawFrame(scene));
  EXPECT_TRUE(has(since(), "CreateTexture2D 64x32 format 61")) << "the other atlas's pixels were never uploaded";
}

// A texture goes for two reasons: its image is gone, or no frame has used it for more than 240
// frames. TrimIdleImages handles the first at once; sweep applies both.
TEST_F(DrawTest, SweepGivesBackIdleAndCollectedImages) {
  std::shared_ptr<scene::Image> kept = picture(2, 2), idle = picture(2, 2), gone = picture(2, 2);
  scene.Ops.resize(3);
  scene.Ops[0].Image = kept;
  scene.Ops[1].Image = idle;
  scene.Ops[2].Image = gone;
  // While a scene is being built, new textures look in it for the image they belong to and keep a
  // weak reference to it. Without this the textures could not tell later that their image is gone.
  r->building = &scene;
  r->p->frame = 1;
  ASSERT_NE(r->imageView(*kept), 0u);
  ASSERT_NE(r->imageView(*idle), 0u);
  ASSERT_NE(r->imageView(*gone), 0u);
  r->building = nullptr;
  const uint64_t goneID = gone->ID();
  // The scene's operations hold references as well, so both must go before the image is collected.
  scene.Ops.clear();
  gone.reset();
  since();
  r->TrimIdleImages();
  EXPECT_EQ(r->images.count(goneID), 0u);
  EXPECT_TRUE(has(since(), "Flush"));
  r->TrimIdleImages();
  EXPECT_FALSE(has(since(), "Flush")) << "nothing to give back, no flush";
  // Frame 241 uses the kept image again. The idle one was last used in frame 1, which is 240
  // frames ago and still within the limit.
  r->p->frame = 1 + kImageIdleFrames;
  ASSERT_NE(r->imageView(*kept), 0u);
  r->sweep();
  EXPECT_EQ(r->images.size(), 2u) << "240 frames unused is not yet idle";
  // In frame 242 the idle image is 241 frames old and goes, although the test still holds the
  // image itself.
  r->p->frame = 2 + kImageIdleFrames;
  r->sweep();
  EXPECT_EQ(r->images.size(), 1u);
  EXPECT_EQ(r->images.count(kept->ID()), 1u);
}

// An image whose content is a scene to draw instead of pixels. The scene starts without a size.
std::shared_ptr<scene::Image> canvas(int64_t w, int64_t h) {
  auto im = std::make_shared<scene::Image>();
  im->W = w;
  im->H = h;
  im->Scene = std::make_shared<scene::Scene>();
  return im;
}

// A canvas is drawn into a texture of its own and drawn again when its version changes. Bind 0x28
// makes the texture both a render target and something shaders can sample.
TEST_F(DrawTest, CanvasesAreDrawnOnlyWhenTheyChange) {
  std::shared_ptr<scene::Image> c = canvas(32, 16);
  since();
  ASSERT_TRUE(r->drawCanvas(c));
  std::vector<std::string> calls = since();
  EXPECT_TRUE(has(calls, "CreateTexture2D 32x16 format 87 bind 0x28"));
  EXPECT_TRUE(has(calls, "CreateRenderTargetView"));
  const Object view = r->imageView(*c);
  ASSERT_NE(view, 0u);
  const Object target = r->canvases[c->ID()]->rtv;
  EXPECT_TRUE(has(calls, fmt::format("OMSetRenderTargets {}", target)));
  EXPECT_TRUE(has(calls, fmt::format("ClearRenderTargetView {}", target)));
  // Drawing gives the scene the canvas's size, which the test did not set.
  EXPECT_EQ(c->Scene->Width, 32);
  // Same version and size: not drawn again.
  ASSERT_TRUE(r->drawCanvas(c));
  // Not one call is made, neither for binding nor for clearing.
  EXPECT_TRUE(since().empty());
  // A new version redraws into the same target.
  c->BumpVersion();
  ASSERT_TRUE(r->drawCanvas(c));
  calls = since();
  EXPECT_FALSE(has(calls, "CreateTexture2D"));
  EXPECT_TRUE(has(calls, fmt::format("OMSetRenderTargets {}", target)));
  // The view is unchanged, so what the window's batches name stays valid across a redraw.
  EXPECT_EQ(r->imageView(*c), view);
}

// One pixel over the limit on either side is enough. Drawing still reports success, so the
// window's frame goes on, and the canvas has no view to show.
TEST_F(DrawTest, CanvasesLargerThanTheDeviceAreNeverDrawn) {
  r->maxTexture = 64;
  for (const auto& [w, h] : {std::pair{65, 10}, std::pair{10, 65}}) {
    std::shared_ptr<scene::Image> c = canvas(w, h);
    since();
    ASSERT_TRUE(r->drawCanvas(c));
    EXPECT_TRUE(since().empty());
    EXPECT_EQ(r->imageView(*c), 0u);
  }
}

// Once a drawn canvas outgrows the device, its old picture must not be stretched over the new
// size, so it shows nothing.
TEST_F(DrawTest, CanvasGrownPastTheDeviceShowsNoImage) {
  r->maxTexture = 64;
  for (const auto& [w, h] : {std::pair{65, 16}, std::pair{32, 65}}) {
    std::shared_ptr<scene::Image> c = canvas(32, 16);
    ASSERT_TRUE(r->drawCanvas(c));
    ASSERT_NE(r->imageView(*c), 0u);
    // The picture drawn at the old size is not this canvas any more.
    c->W = w;
    c->H = h;
    // The new version makes drawCanvas look at the canvas again and find the size too large.
    c->BumpVersion();
    ASSERT_TRUE(r->drawCanvas(c));
    EXPECT_EQ(r->imageView(*c), 0u) << w << "x" << h;
  }
}

// A canvas may bring an atlas that differs from the window's. It is uploaded to a texture of its
// own for the time of drawing, and the window's texture and its bookkeeping are put back
// afterwards.
TEST_F(DrawTest, CanvasWithItsOwnAtlasLeavesTheWindowsAtlasAlone) {
  scene::Atlas windowAtlas(1, 32, 32);
  ASSERT_TRUE(r->syncAtlas(r->mask, &windowAtlas, kFormatR8));
  // This member names the atlas of the frame, against which the canvas's own is compared.
  r->atlases[0] = &windowAtlas;
  // A copy of the handles and version, to compare with after the canvas has been drawn.
  const texture before = r->mask;
  std::shared_ptr<scene::Image> c = canvas(8, 8);
  c->Scene->MaskAtlas = std::make_shared<scene::Atlas>(1, 16, 16);
  since();
  ASSERT_TRUE(r->drawCanvas(c));
  const std::vector<std::string> calls = since();
  EXPECT_TRUE(has(calls, "CreateTexture2D 16x16 format 61"));
  EXPECT_EQ(r->mask.tex, before.tex);
  EXPECT_EQ(r->mask.srv, before.srv);
  EXPECT_EQ(r->mask.ver, before.ver);
  // The canvas's atlas texture was given back; the window's is alive.
  size_t atlasTextures = 0;
  // Counts the live objects described with the atlas format. One is the window's; a second would
  // be the canvas's, not given back.
  for (const auto& [o, what] : rec.live) atlasTextures += what.find("format 61") != std::string::npos;
  EXPECT_EQ(atlasTextures, 1u);
  // Its own atlas failing to upload ends the canvas, and still restores.
  c->BumpVersion();
  rec.failOn = "CreateTexture2D 16x16";
  ASSERT_FALSE(r->drawCanvas(c));
  // The failed path has to restore the window's atlas as well, or the text of the next frame would
  // be drawn from the wrong texture.
  EXPECT_EQ(r->mask.tex, before.tex);
}

// Unlike image textures, a canvas is kept while its image lives, however long it goes unused,
// since drawing it again costs more than an upload. A transient canvas is the exception and goes
// once frames pass without it.
TEST_F(DrawTest, SweepKeepsCanvasesWhileTheirImagesLive) {
  std::shared_ptr<scene::Image> kept = canvas(4, 4), transient = canvas(4, 4), gone = canvas(4, 4);
  transient->Transient = true;
  r->p->frame = 5;
  for (const auto& c : {kept, transient, gone}) ASSERT_TRUE(r->drawCanvas(c));
  const uint64_t goneID = gone->ID();
  // Drops the only reference to the image, so the sweep in the same frame already finds its canvas
  // without an owner.
  gone.reset();
  r->sweep();
  EXPECT_EQ(r->canvases.count(goneID), 0u);
  EXPECT_EQ(r->canvases.size(), 2u) << "a transient canvas used in this frame stays";
  r->p->frame = 5 + 1000;
  r->sweep();
  EXPECT_EQ(r->canvases.size(), 1u);
  EXPECT_EQ(r->canvases.count(kept->ID()), 1u) << "unused for long, but its image lives";
}

// A blur of |area| shrunk by |down|; radius 0 means that it is only shrunk.
scene::Backdrop backdropOf(scene::IRect area, int64_t down, int64_t radius, float sigma = 0) {
  scene::Backdrop bd;
  bd.Area = area;
  bd.Down = down;
  bd.Radius = radius;
  bd.Sigma = sigma;
  return bd;
}

// The pass constants written to |passCB| since write |from|.
std::vector<PassConstants> passesWritten(const recorder& rec, Object passCB, size_t from = 0) {
  std::vector<PassConstants> out;
  for (size_t i = from; i < rec.bufferWrites.size(); i++) {
    const auto& [o, bytes] = rec.bufferWrites[i];
    // Other buffers are written in between, so a write counts only when it went to this buffer and
    // has the size of the constants.
    if (o != passCB || bytes.size() != sizeof(PassConstants)) continue;
    PassConstants c;
    std::memcpy(&c, bytes.data(), sizeof c);
    out.push_back(c);
  }
  return out;
}

// The grab texture has to hold the largest area and the two targets the largest shrunk area. Each
// side that is too small grows to what is needed plus a quarter, and a side that is large enough
// keeps its size.
TEST_F(DrawTest, BackdropTexturesGrowWithAQuarterToSpare) {
  struct row {
    const char* name;
    std::vector<scene::Backdrop> backdrops;
    std::vector<std::string> made;  // the textures made, in order
  };
  // 40x20 gives 50x25. 48x25 fits into that. A width of 60 gives 75 for the grab alone, as half of
  // it still fits the targets. 64x96 gives 80x120, and 32x48 raises the targets' height to 60. 190
  // would become 237 and is cut to the limit of 200.
  const row rows[] = {
      {"none", {}, {}},
      {"first",
       {backdropOf(scene::IRect::Of(0, 0, 40, 20), 1, 0)},
       {"CreateTexture2D 50x25 format 87 bind 0x8", "CreateTexture2D 50x25 format 87 bind 0x28",
        "CreateTexture2D 50x25 format 87 bind 0x28"}},
      {"within the spare quarter", {backdropOf(scene::IRect::Of(10, 10, 58, 35), 1, 0)}, {}},
      {"wider, but shrunk by two",
       {backdropOf(scene::IRect::Of(0, 0, 12, 4), 1, 0), backdropOf(scene::IRect::Of(0, 0, 60, 10), 2, 3)},
       {"CreateTexture2D 75x25 format 87 bind 0x8"}},
      {"higher shrunk", {backdropOf(scene::IRect::Of(0, 0, 64, 96), 2, 0)},
       {"CreateTexture2D 80x120 format 87 bind 0x8", "CreateTexture2D 50x60 format 87 bind 0x28",
        "CreateTexture2D 50x60 format 87 bind 0x28"}},
      {"never past the device's largest side", {backdropOf(scene::IRect::Of(0, 0, 190, 20), 1, 0)},
       {"CreateTexture2D 200x120 format 87 bind 0x8", "CreateTexture2D 200x60 format 87 bind 0x28",
        "CreateTexture2D 200x60 format 87 bind 0x28"}},
  };
  r->maxTexture = 200;
  // The textures carry over from row to row, so each row shows only what has to be made on top of
  // the ones before.
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.name);
    r->b.Backdrops = rw.backdrops;
    since();
    ASSERT_TRUE(r->fitBackdrop(r->b));
    std::vector<std::string> made;
    for (const std::string& c : since()) {
      if (c.starts_with("CreateTexture2D")) made.push_back(c.substr(0, c.find(" = ")));
    }
    EXPECT_EQ(made, rw.made);
  }
  EXPECT_EQ(r->backdrop[0].t.w, 200);
  EXPECT_NE(r->backdrop[1].rtv, 0u);
}

// Fails the texture, its shader view and its render target in turn, and expects each message to
// name the step that failed.
TEST_F(DrawTest, BackdropTextureFailuresEndTheFrame) {
  struct row {
    const char* failOn;
    const char* err;
  };
  const row rows[] = {
      {"CreateTexture2D 50x25 format 87 bind 0x8", "d3d11: cannot create a 50x25 backdrop texture: 0x8007000e"},
      {"CreateShaderResourceView", "d3d11: cannot create a backdrop texture view: 0x8007000e"},
      {"CreateRenderTargetView", "d3d11: cannot create a backdrop render target: 0x8007000e"},
  };
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.failOn);
    // Everything is given back before each row, since textures left from an earlier one would fit
    // and nothing would be created.
    r->freeTexture(r->grab);
    r->grab = texture{};
    for (renderTarget& t : r->backdrop) r->freeTarget(t);
    r->b.Backdrops = {backdropOf(scene::IRect::Of(0, 0, 40, 20), 1, 0)};
    rec.failOn = rw.failOn;
    const Status st = r->fitBackdrop(r->b);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), rw.err);
  }
}

// An effect that reads its backdrop interrupts drawing: the area drawn so far is copied out,
// shrunk and, with a radius, blurred in two passes. These passes change nearly all the state, so
// it is bound again before the effect's own batch.
TEST_F(DrawTest, BackdropBatchReadsWhatIsDrawnAndRebindsEverything) {
  scene::Effect effect;
  effect.Backdrop = true;
  scene::EffectOp op;
  instances(2);
  Batch plain = batch(0, 1, Scissor{0, 0, 200, 100});
  Batch reads = batch(1, 1, Scissor{0, 0, 200, 100});
  reads.Effect = &effect;
  reads.Shader = &op;
  // Counts from one: 1 is the first entry of the builder's backdrops.
  reads.Backdrop = 1;
  reads.Textures = {31, 32, 33, 34};
  r->effects[&effect] = 4242;
  struct row {
    const char* name;
    scene::Backdrop bd;
    std::vector<PassConstants> passes;
  };
  // The bounds name the last texel, so an area up to 60,30 ends at 59,29. In the second row 41x20
  // shrunk by 4 gives 11x5, rounded up, and the blur passes end at 10,4. One blurs along x and the
  // next along y, both with radius 2 and sigma 1.25.
  const row rows[] = {
      {"copy only", backdropOf(scene::IRect::Of(20, 10, 60, 30), 1, 0),
       {{{20, 10}, {59, 29}, {20, 10}, {0, 0}, 1, 0, 0, 0}}},
      {"shrunk and blurred", backdropOf(scene::IRect::Of(20, 10, 61, 30), 4, 2, 1.25f),
       {{{20, 10}, {60, 29}, {20, 10}, {0, 0}, 4, 0, 0, 0},
        {{0, 0}, {10, 4}, {0, 0}, {1, 0}, 0, 2, 1.25f, 0},
        {{0, 0}, {10, 4}, {0, 0}, {0, 1}, 0, 2, 1.25f, 0}}},
  };
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.name);
    r->b.Batches = {plain, reads};
    r->b.Backdrops = {rw.bd};
    // Drawing makes no backdrop textures itself, so they have to be fitted to the row's area
    // first.
    ASSERT_TRUE(r->fitBackdrop(r->b));
    since();
    const size_t writes = rec.bufferWrites.size();
    ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
    EXPECT_EQ(passesWritten(rec, r->passCB, writes), rw.passes);
    const std::vector<std::string> calls = since();
    auto read = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("GetResource"); });
    ASSERT_NE(read, calls.end());
    // Nothing sampled while the passes write; what is drawn so far is copied
    // out, and the view's resource is given back.
    EXPECT_EQ(*(read - 1), "PSSetShaderResources 0 0 0 0 0 0");
    ASSERT_TRUE(read->starts_with(fmt::format("GetResource {} = ", r->rtv))) << *read;
    // The resource's handle comes into being inside this call, so it is read from the record to
    // check the copy and the release after it.
    const Object res = std::stoull(read->substr(read->find(" = ") + 3));
    // The area is copied to the corner of the grab texture, which is why the first pass carries
    // the area's origin among its constants.
    EXPECT_EQ(*(read + 1), fmt::format("CopySubresourceRegion {} at (0,0) from {} ({},{})-({},{})", r->grab.tex, res,
                                       rw.bd.Area.Min.X, rw.bd.Area.Min.Y, rw.bd.Area.Max.X, rw.bd.Area.Max.Y));
    EXPECT_EQ(*(read + 2), fmt::format("Release {}", res));
    const scene::IPoint size = rw.bd.Size();
    // The viewport spans the whole target, which may be larger than this backdrop, and the scissor
    // limits the pass to the backdrop's size. The source is unbound at the end, so that the
    // texture can be written again.
    const std::vector<std::string> firstPass = {
        fmt::format("UpdateSubresource {} pitch 0", r->passCB),
        fmt::format("OMSetRenderTargets {}", r->backdrop[0].rtv),
        fmt::format("RSSetViewports {}x{}", r->backdrop[0].t.w, r->backdrop[0].t.h),
        fmt::format("RSSetScissorRects (0,0)-({},{})", size.X, size.Y),
        fmt::format("PSSetShader {}", r->downPS),
        fmt::format("PSSetShaderResources 4 {}", r->grab.srv),
        "DrawInstanced 4 1 0 0",
        "PSSetShaderResources 4 0",
    };
    auto pass = std::find(read, calls.end(), firstPass[0]);
    ASSERT_NE(pass, calls.end());
    EXPECT_EQ(std::vector<std::string>(pass, pass + static_cast<std::ptrdiff_t>(firstPass.size())), firstPass);
    // Afterwards every state is bound again, the scissor too, with the
    // backdrop at t3 and in place of the effect's third texture.
    const std::string backdropAt3 = fmt::format("PSSetShaderResources 0 {} {} 0 {}", r->mask.srv, r->color.srv,
                                                r->backdrop[0].t.srv);
    // Marks the point where the fixed state is bound anew: the atlases in slots 0 and 1 and the
    // finished backdrop in slot 3.
    auto rebound = std::find(read, calls.end(), backdropAt3);
    ASSERT_NE(rebound, calls.end());
    const std::vector<std::string> after = only(std::vector<std::string>(rebound + 1, calls.end()),
                                                {"PSSetShaderResources", "RSSetScissorRects", "PSSetShader", "Draw"});
    // Although the scissor is the same as for the batch before, it is set again, because the
    // passes changed it. Of the effect's four textures, the third, 33, gives way to the backdrop.
    const std::vector<std::string> want = {
        fmt::format("PSSetShaderResources 10 {}", r->stopsSRV),
        "PSSetShader 4242",
        "PSSetShaderResources 5 0",
        fmt::format("PSSetShaderResources 6 31 32 {} 34", r->backdrop[0].t.srv),
        "RSSetScissorRects (0,0)-(200,100)",
        "DrawInstanced 4 1 0 1",
        "PSSetShaderResources 6 0 0 0 0",
    };
    EXPECT_EQ(after, want);
  }
  r->effects.clear();
}

// A batch whose backdrop cannot be read is skipped entirely; drawing it without one would show an
// effect over the wrong picture. The rest of the frame goes on.
TEST_F(DrawTest, BackdropsTheBuildDidNotSizeAreLeftOut) {
  scene::Effect effect;
  effect.Backdrop = true;
  scene::EffectOp op;
  instances(1);
  Batch reads = batch(0, 1, Scissor{0, 0, 200, 100});
  reads.Effect = &effect;
  reads.Shader = &op;
  r->effects[&effect] = 4242;
  struct row {
    const char* name;
    int64_t index;
    std::vector<scene::Backdrop> listed, fitted;
  };
  // The list has one entry, so index 2 lies past it. An area from 5 to 5 has no width. The last
  // area was not in the list when the textures were fitted, and those left from the first row are
  // far smaller than 180x90.
  const row rows[] = {
      {"past the list", 2, {backdropOf(scene::IRect::Of(0, 0, 10, 10), 1, 0)}, {backdropOf(scene::IRect::Of(0, 0, 10, 10), 1, 0)}},
      {"no pixels", 1, {backdropOf(scene::IRect::Of(5, 5, 5, 9), 1, 0)}, {backdropOf(scene::IRect::Of(5, 5, 5, 9), 1, 0)}},
      {"larger than the textures", 1, {backdropOf(scene::IRect::Of(0, 0, 180, 90), 1, 0)}, {}},
  };
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.name);
    reads.Backdrop = rw.index;
    r->b.Batches = {reads};
    // The textures are fitted to one list and drawing is then given another, which is how the last
    // row comes to ask for more than there is room for.
    r->b.Backdrops = rw.fitted;
    ASSERT_TRUE(r->fitBackdrop(r->b));
    r->b.Backdrops = rw.listed;
    since();
    ASSERT_TRUE(r->drawBuilt(scene, r->b, r->rtv, nullptr));
    const std::vector<std::string> calls = since();
    EXPECT_FALSE(has(calls, "GetResource"));
    EXPECT_FALSE(has(calls, "DrawInstanced"));
  }
  r->effects.clear();
}

// Blurred copies are kept in slots taken in order within a frame. A slot whose key still matches
// is reused as it is; otherwise the blur is computed again into the same slot.
TEST_F(DrawTest, ImageBlursAreKeptByPositionWhileTheirSourceHolds) {
  std::shared_ptr<scene::Image> im = picture(40, 20);
  const scene::Backdrop blur = backdropOf(scene::IRect::Of(0, 0, 40, 20), 2, 3, 1.5f);
  const scene::Backdrop still = backdropOf(scene::IRect::Of(8, 4, 16, 12), 1, 0);
  const auto draws = [&] {
    size_t n = 0;
    // Each pass is one draw of a single instance, so counting these calls counts the passes.
    // Reading them also moves the cursor, so each count covers what happened since the last.
    for (const std::string& c : since()) n += c == "DrawInstanced 4 1 0 0";
    return n;
  };
  // The count of used slots goes back to 0 at the start of a frame, which makes the next blur take
  // the first slot again.
  const auto frame = [&] { r->used = 0; };
  // Two of the same blur in one frame use two slots and compute twice.
  frame();
  since();
  const Object a = r->blurImage(*im, blur), b = r->blurImage(*im, blur);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(draws(), 6u) << "a downsample and two blur passes each";
  // The next frame reuses both, position by position.
  frame();
  EXPECT_EQ(r->blurImage(*im, blur), a);
  EXPECT_EQ(r->blurImage(*im, blur), b);
  EXPECT_EQ(draws(), 0u);
  // Another blur in the first position is made anew in that slot; without
  // a radius it is only a downsample, straight into the slot.
  frame();
  const size_t writes = rec.bufferWrites.size();
  EXPECT_NE(r->blurImage(*im, still), 0u);
  EXPECT_EQ(draws(), 1u);
  // The area from 8,4 to 16,12 ends at the texels 15,11. Unlike a backdrop, the image is read
  // where it is, so the origin is 0,0.
  EXPECT_EQ(passesWritten(rec, r->passCB, writes),
            (std::vector<PassConstants>{{{8, 4}, {15, 11}, {0, 0}, {0, 0}, 1, 0, 0, kPassClear}}));
  // The slot's texture was made again for the 8x8 area, in place of the one for the larger blur.
  EXPECT_EQ(r->blurred[0].target.t.w, 8);
  // A new version of the image computes it again.
  frame();
  im->BumpVersion();
  EXPECT_NE(r->blurImage(*im, still), 0u);
  EXPECT_EQ(draws(), 1u);
  frame();
  EXPECT_NE(r->blurImage(*im, still), 0u);
  EXPECT_EQ(draws(), 0u);
  // The second slot was not needed in the last frames but stays for later ones, as the list does
  // not shrink.
  EXPECT_EQ(r->blurred.size(), 2u);
}

// Covers what cannot be kept or made: a source without a reliable version, areas that cannot be
// blurred, and a texture that fails.
TEST_F(DrawTest, ImageBlursWithoutAKeyAreMadeEveryFrame) {
  struct gpuPicture final : scene::GPUSource {
    void* GPUTexture() override { return nullptr; }
  };
  std::shared_ptr<scene::Image> shared = picture(16, 16);
  shared->GPU = std::make_shared<gpuPicture>();
  const scene::Backdrop blur = backdropOf(scene::IRect::Of(0, 0, 16, 16), 1, 0);
  // A picture with a GPU source may change under the same version.
  for (int f = 0; f < 2; f++) {
    r->used = 0;
    since();
    ASSERT_NE(r->blurImage(*shared, blur), 0u);
    EXPECT_TRUE(has(since(), "DrawInstanced 4 1 0 0")) << "frame " << f;
  }
  // The two frames used the same slot, so computing the blur again does not add one.
  ASSERT_EQ(r->blurred.size(), 1u);
  // Too large or too small to blur: nothing, and no slot taken.
  r->maxTexture = 64;
  // 65 pixels are more than the limit of 64, and the area after it, from 3 to 3, has no width.
  // Both are turned down before a slot is counted.
  std::shared_ptr<scene::Image> wide = picture(65, 2);
  r->used = 0;
  EXPECT_EQ(r->blurImage(*wide, backdropOf(scene::IRect::Of(0, 0, 65, 2), 1, 0)), 0u);
  std::shared_ptr<scene::Image> im = picture(8, 8);
  EXPECT_EQ(r->blurImage(*im, backdropOf(scene::IRect::Of(3, 3, 3, 8), 1, 0)), 0u);
  EXPECT_EQ(r->used, 0);
  // A slot whose texture cannot be made gives no view and forgets what it
  // held, so the blur it held is made again next time.
  const scene::Backdrop corner = backdropOf(scene::IRect::Of(0, 0, 4, 4), 1, 0);
  ASSERT_NE(r->blurImage(*im, corner), 0u);
  r->used = 0;
  rec.failOn = "CreateTexture2D 8x8 format 87 bind 0x28";
  EXPECT_EQ(r->blurImage(*im, backdropOf(scene::IRect::Of(0, 0, 8, 8), 1, 2, 1)), 0u);
  // An image id of 0 matches no key. Had the old key stayed, the next request for the corner would
  // be answered from a slot that no longer holds it.
  EXPECT_EQ(r->blurred[0].key.image, 0u);
  r->used = 0;
  since();
  ASSERT_NE(r->blurImage(*im, corner), 0u);
  // The corner is drawn again, although it was in this slot before the failure.
  EXPECT_TRUE(has(since(), "DrawInstanced 4 1 0 0"));
}

// Goes through drawFrame, so that the blur is asked for by the builder and not by the test: an
// image operation with a blur has to end in a batch that samples the blurred copy.
TEST_F(DrawTest, BuiltFramesBlurTheirImagesAndSizeTheirBackdrops) {
  std::shared_ptr<scene::Image> im = picture(40, 20);
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = im;
  op.Rect = scene::Rect{10, 10, 40, 20};
  op.Src = scene::Rect{0, 0, 40, 20};
  op.Blur = 6;
  scene.Ops = {op};
  since();
  ASSERT_TRUE(r->drawFrame(scene));
  // One blurred image in the scene takes exactly one slot.
  EXPECT_EQ(r->used, 1);
  const std::vector<std::string> calls = since();
  EXPECT_TRUE(has(calls, fmt::format("PSSetShader {}", r->blurPS)));
  ASSERT_EQ(r->blurred.size(), 1u);
  EXPECT_TRUE(has(calls, fmt::format("PSSetShaderResources 2 {}", r->blurred[0].target.t.srv)))
      << "the image batch samples the blurred copy";
  // The hook leads back into the renderer and belongs to the scene being built, so it must not
  // stay set between frames.
  EXPECT_FALSE(r->b.BlurredImage) << "the hook is cleared after the build";
}

}  // namespace
}  // namespace vesk::gpu::d3d11
