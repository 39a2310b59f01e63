/*
 * Checks when a pacer presents a frame, puts it off or holds the host back, using substitutes in
 * place of Direct3D. The pacing tests build a rig, which installs the process-wide fakes, feeds
 * the pacer through its hooks and records its presents. Render and Ready are called directly,
 * while completions from waits and calls aside land in a queue and take effect when the test runs
 * them with runOne, so the test thread plays the UI thread. Time is a number that moves when the
 * pacer sleeps. The fakes are process-wide, so two rigs must not overlap: the second would take
 * over the calls and its end would remove them.
 */
#include "framework/internal/gpu/d3d11/present.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <atomic>
#include <deque>

#include "framework/base/testing/no_threads.h"
#include "framework/internal/gpu/d3d11/testing/recorder.h"
#include "framework/internal/gpu/d3d11/testing/ui_queue.h"

namespace vesk::gpu::d3d11 {
namespace {

using testing::recorder;

using testing::uiQueue;

// One recorded present. The dirty count is copied during the call, because the parameters are
// passed by pointer and belong to the pacer.
struct presented {
  uint32_t sync, flags;
  int dirty;  // -1: no parameters
};

// Substitutes for the process-wide present, period, compose wait and flush.
// What the waits record is shared with the substitutes: a refresher thread of
// an earlier renderer may still call them.
struct waitLog {
  // Guards both records below, which a refresher thread writes while the test reads them.
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> composeWaits;
  int flushes = 0;
};

// The constructor installs the substitutes and the destructor takes them out again, so they last
// exactly as long as this object.
struct systemFakes {
  std::mutex presentMu;  // presents may come from a call aside
  std::vector<presented> presents;
  // For example {kInvalidCall, 0} with rest 0 refuses the first present and accepts the second and
  // those after it.
  std::vector<int32_t> results;  // taken one per present, then |rest|
  int32_t rest = 0;
  // When set, presents that may not wait get it and the others |rest|.
  std::optional<int32_t> noWaitResult;
  // Atomic because an uncapped pacer reads the period on another thread while the test may set it.
  std::atomic<int64_t> period{16'666'666};
  std::shared_ptr<waitLog> waits = std::make_shared<waitLog>();
  systemFakes() {
    // The present substitute reads this object's members, so it must not be called once the object
    // is gone; the wait substitutes below hold the shared log instead.
    setPresentCall([this](Object, uint32_t sync, uint32_t flags, const presentParameters* p) {
      std::lock_guard<std::mutex> g(presentMu);
      presents.push_back({sync, flags, p ? static_cast<int>(p->DirtyRectsCount) : -1});
      // This comes before the list of results and leaves it untouched, so a no-wait refusal lasts
      // until the test resets it, however often the pacer tries.
      if (noWaitResult) return (flags & kPresentDoNotWait) != 0 ? *noWaitResult : rest;
      if (results.empty()) return rest;
      const int32_t r = results.front();
      results.erase(results.begin());
      return r;
    });
    setPeriodCall([this] { return period.load(); });
    // The substitute records the bounds and returns at once, without letting any time pass, so a
    // refresh ends as soon as its thread has run.
    setComposeWait([w = waits](int64_t least, int64_t most) {
      std::lock_guard<std::mutex> g(w->mu);
      w->composeWaits.emplace_back(least, most);
    });
    setFlushCall([w = waits] {
      std::lock_guard<std::mutex> g(w->mu);
      w->flushes++;
    });
  }
  ~systemFakes() {
    setPresentCall(nullptr);
    setPeriodCall(nullptr);
    setComposeWait(nullptr);
    setFlushCall(nullptr);
  }
  // How many compose waits had these bounds.
  int waitsOf(int64_t least, int64_t most) {
    std::lock_guard<std::mutex> g(waits->mu);
    return static_cast<int>(std::count(waits->composeWaits.begin(), waits->composeWaits.end(),
                                       std::make_pair(least, most)));
  }
  int flushes() {
    std::lock_guard<std::mutex> g(waits->mu);
    return waits->flushes;
  }
};

// A pacer with its surroundings. Member order matters: the fakes come first and the pacer last, so
// the calls are in place before it is built and it is destroyed before anything it uses. The hooks
// capture the rig's address, so a rig must stay where it was made.
struct rig {
  systemFakes sys;
  recorder dc;
  // Shared with the post function: a refresher thread of the renderer may
  // still post after the renderer is gone.
  std::shared_ptr<uiQueue> queue = std::make_shared<uiQueue>();
  uiQueue& ui = *queue;
  // Changed by the sleep hook alone, so timeouts are reached without real waiting and with exact
  // counts.
  int64_t clock = 1'000'000'000;
  bool changed = true;
  bool replaced = false;
  std::optional<Error> drawError;
  int sweeps = 0;
  int invalidated = 0;
  std::shared_ptr<pacer> p;

  // A latencyObject of 0 means that there is none to wait for. With post false the pacer gets no
  // post function, and so no way to bring completions to the UI thread.
  explicit rig(Handle latencyObject = 0, bool post = true) {
    pacer::hooks h;
    // Stores the scene's size in the pacer as drawing would, but leaves redrew and dirty alone, so
    // tests can set those beforehand. It uses p, which is assigned after the constructor returns,
    // so it must not run during construction.
    h.draw = [this](const scene::Scene& s) -> Result<bool> {
      if (drawError) return Fail(*drawError);
      p->w = static_cast<int32_t>(s.Width);
      p->h = static_cast<int32_t>(s.Height);
      p->frame++;
      return changed;
    };
    h.replaced = [this] { return replaced; };
    h.sweep = [this] { sweeps++; };
    h.partText = [] { return std::string("2 rectangles of 300 pixels in 20×15 at 0,0"); };
    h.summary = [] { return std::string("12 instances in 3 batches"); };
    h.now = [this] { return clock; };
    h.sleep = [this](int64_t ns) { clock += ns; };
    h.invalidate = [this] { invalidated++; };
    p = std::make_shared<pacer>(std::move(h), dc, 77, latencyObject, true);
    // The same size as sceneOf's defaults, so a default scene is no resize while one 300 wide is.
    p->w = 200;
    p->h = 100;
    if (post) p->SetPost([q = queue](std::function<void()> fn) { q->post(std::move(fn)); });
  }
  scene::Scene sceneOf(int64_t w = 200, int64_t hgt = 100) {
    scene::Scene s;
    s.Width = w;
    s.Height = hgt;
    return s;
  }
};

// Without a post function no completion could wake the host, so even a fast frame goes out with
// sync interval 1, Ready stays true and no compose wait starts.
TEST(Pacing, WithoutPostEveryFrameWaitsForTheDisplay) {
  rig r(0, false);
  int wakes = 0;
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(r.p->Ready([&] { wakes++; }));
    ASSERT_TRUE(r.p->Render(r.sceneOf()));
  }
  ASSERT_EQ(r.sys.presents.size(), 3u);
  for (const presented& x : r.sys.presents) {
    EXPECT_EQ(x.sync, 1u);
    EXPECT_EQ(x.flags, 0u);
  }
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(r.sys.waitsOf(8'333'333, 33'333'332), 0);
}

TEST(Pacing, FastFramesWaitForTheCompositionSlowOnesDoNot) {
  struct row {
    int64_t estimate;
    uint32_t sync;
    bool held;  // the host waits for the composition
  };
  // The limit is 0.75 × 16'666'666 = 12'499'999.5 ns: an estimate of 12'499'999 lies below it and
  // is fast, 12'500'000 lies above it and is slow.
  const row rows[] = {{0, 0, true}, {12'499'999, 0, true}, {12'500'000, 1, false}, {40'000'000, 1, false}};
  for (const row& w : rows) {
    SCOPED_TRACE(w.estimate);
    rig r;
    r.p->cost.estimate = w.estimate;
    ASSERT_TRUE(r.p->Ready([] {}));
    ASSERT_TRUE(r.p->Render(r.sceneOf()));
    ASSERT_EQ(r.sys.presents.size(), 1u);
    EXPECT_EQ(r.sys.presents[0].sync, w.sync);
    int wakes = 0;
    EXPECT_EQ(r.p->Ready([&] { wakes++; }), !w.held);
    if (w.held) {
      ASSERT_TRUE(r.ui.runOne());  // refreshed, after the compose wait
      EXPECT_EQ(wakes, 1);
      // The bounds are half the period and twice the period: 16'666'666 ÷ 2 = 8'333'333 and
      // 16'666'666 × 2 = 33'333'332.
      EXPECT_EQ(r.sys.waitsOf(8'333'333, 33'333'332), 1);
    }
    // The wake set the frame's start on the clock.
    EXPECT_EQ(r.p->cost.start, r.clock);
  }
}

// The steps of 1 and 10 tell the functions apart: 10 means that just the later one ran, 11 would
// mean both. Once the refresh has ended, Ready returns true and does not call its function.
TEST(Pacing, ReadyDuringARefreshKeepsOneWake) {
  rig r;
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  int wakes = 0;
  EXPECT_FALSE(r.p->Ready([&] { wakes++; }));
  EXPECT_FALSE(r.p->Ready([&] { wakes += 10; }));  // the later function replaces it
  ASSERT_TRUE(r.ui.runOne());
  EXPECT_EQ(wakes, 10);
  EXPECT_TRUE(r.p->Ready([&] { wakes++; }));
  EXPECT_EQ(wakes, 10);
}

// A frame without a present has no composition of its own to wait for, so without this hold a host
// that redraws in a loop would spin. Both ways in, a draw that returns false and SkipFrame, use
// the same fixed bounds instead of ones taken from the period.
TEST(Pacing, UnchangedAndSkippedFramesHoldTheHostAboutAPeriod) {
  rig r;
  r.changed = false;
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_TRUE(r.sys.presents.empty());
  int wakes = 0;
  EXPECT_FALSE(r.p->Ready([&] { wakes++; }));
  ASSERT_TRUE(r.ui.runOne());
  EXPECT_EQ(wakes, 1);
  r.p->SkipFrame();
  EXPECT_FALSE(r.p->Ready([&] { wakes++; }));
  ASSERT_TRUE(r.ui.runOne());
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(r.sys.waitsOf(kIdleLeast, kIdleMost), 2);
}

TEST(Pacing, ResizedFrameIsShownAtOnceAndFlushed) {
  rig r;
  r.p->cost.estimate = 40'000'000;  // slow: would otherwise be sync 1
  // The width goes from 200 to 300, which overrides the slow estimate: sync interval 0, followed
  // by one flush.
  ASSERT_TRUE(r.p->Render(r.sceneOf(300, 100)));
  ASSERT_EQ(r.sys.presents.size(), 1u);
  EXPECT_EQ(r.sys.presents[0].sync, 0u);
  EXPECT_EQ(r.sys.flushes(), 1);
}

TEST(Pacing, EmptySceneDoesNothing) {
  for (const auto& [w, h] : std::vector<std::pair<int64_t, int64_t>>{{0, 100}, {200, 0}, {-5, -5}}) {
    rig r;
    // Render would return this error if it reached the draw hook, so its success proves that
    // nothing was drawn.
    r.drawError = Error("d3d11: must not draw");
    ASSERT_TRUE(r.p->Render(r.sceneOf(w, h)));
    EXPECT_TRUE(r.sys.presents.empty());
    EXPECT_TRUE(r.p->Ready([] {}));
  }
}

TEST(Pacing, PendingFrameIsPresentedWhenTheSwapChainSignals) {
  // Starts unsignalled, so the swap chain has no room for the first frame. The pacer owns the
  // handle from here on.
  const Handle obj = newEvent(false);
  rig r(obj);
  r.p->cost.estimate = 40'000'000;  // slow
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_TRUE(r.sys.presents.empty());
  EXPECT_TRUE(r.p->pending);
  // The drawing commands are submitted although the present has to wait, so the GPU can work on
  // the frame in the meantime.
  EXPECT_EQ(r.dc.calls.back(), "Flush");
  int wakes = 0;
  EXPECT_FALSE(r.p->Ready([&] { wakes++; }));
  setEvent(obj);
  ASSERT_TRUE(r.ui.runOne());  // presentPending
  // The signal leads to the present with the interval the estimate calls for, and the same task
  // wakes the host.
  ASSERT_EQ(r.sys.presents.size(), 1u);
  EXPECT_EQ(r.sys.presents[0].sync, 1u);
  EXPECT_EQ(wakes, 1);  // slow: no composition wait
  EXPECT_FALSE(r.p->pending);
  r.p.reset();  // closes the object
}

TEST(Pacing, FailureOfAPendingPresentComesWithTheNextRender) {
  const Handle obj = newEvent(false);
  rig r(obj);
  r.p->cost.estimate = 40'000'000;
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  ASSERT_TRUE(r.p->pending);
  // Used up by the first present that follows, which is the one for the pending frame.
  r.sys.results = {static_cast<int32_t>(0x887A0005u)};
  // An empty scene neither presents nor reports.
  ASSERT_TRUE(r.p->Render(r.sceneOf(0, 0)));
  EXPECT_TRUE(r.sys.presents.empty());
  setEvent(obj);  // lets the pending present's take go at once
  // Render deals with the pending frame first. Its present fails, so this call returns the error
  // and the new scene is not presented, which leaves the count at 1.
  Status st = r.p->Render(r.sceneOf());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: present failed: 0x887a0005");
  EXPECT_EQ(r.sys.presents.size(), 1u);
  // The next frame needs a signal of its own, as the earlier one was spent on the pending present.
  setEvent(obj);
  EXPECT_TRUE(r.p->Render(r.sceneOf())) << "reported once";
  // The latency wait posted presentPending, which now finds nothing pending.
  r.p.reset();
  while (r.ui.q.size() > 0) r.ui.runOne();
}

TEST(Pacing, PresentResults) {
  struct row {
    const char* name;
    std::vector<int32_t> results;
    bool uncapped;
    const char* err;  // nullptr: success
    size_t presents;
    bool held;
  };
  // kOccluded is a positive code and so counts as success, yet it leaves no frame held. In a
  // capped window kWasStillDrawing is returned to the caller after a single present. kInvalidCall
  // on a no-wait present is answered by a second present without the flag, and only that second
  // result counts.
  const row rows[] = {
      {"success keeps the frame", {0}, false, nullptr, 1, true},
      {"occluded keeps nothing", {kOccluded}, false, nullptr, 1, false},
      {"still drawing", {kWasStillDrawing}, false, "d3d11: the swap chain has no room for the frame yet", 1, false},
      {"removed", {static_cast<int32_t>(0x887A0005u)}, false, "d3d11: present failed: 0x887a0005", 1, false},
      {"no-wait refused, asked again without", {kInvalidCall, 0}, true, nullptr, 2, true},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.name);
    rig r;
    r.p->uncapped = w.uncapped;
    r.sys.results = w.results;
    Status st = r.p->Render(r.sceneOf());
    EXPECT_EQ(st ? std::string() : st.error().Message(), w.err ? w.err : "");
    ASSERT_EQ(r.sys.presents.size(), w.presents);
    EXPECT_EQ(r.p->held, w.held);
    if (w.presents == 2) {
      EXPECT_EQ(r.sys.presents[0].flags, kPresentDoNotWait);
      EXPECT_EQ(r.sys.presents[1].flags, 0u);
      // The refusal is remembered, so later frames leave the flag out from the start instead of
      // paying for a failed call each time.
      EXPECT_TRUE(r.p->noWaitRefused);
      r.sys.results.clear();
      ASSERT_TRUE(r.p->Render(r.sceneOf()));
      EXPECT_EQ(r.sys.presents.back().flags, 0u) << "never asked again";
    }
    if (!st && w.results[0] == kWasStillDrawing) {
      // Callers compare with ==, so the fixed error itself must come back and not a new one with
      // the same text.
      EXPECT_TRUE(st.error() == ErrNoRoom());
    }
  }
}

TEST(Pacing, FixedErrorsByIdentity) {
  rig r;
  r.replaced = true;
  Status st = r.p->Render(r.sceneOf());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error() == ErrDeviceReplaced());
  EXPECT_FALSE(st.error() == ErrNoRoom());
  r.replaced = false;
  // A resize that runs aside is no failure: Render succeeds and the frame is put off.
  r.drawError = ErrResizing();
  EXPECT_TRUE(r.p->Render(r.sceneOf())) << "a resize aside puts the frame off";
  // An error made here is not ErrResizing, whatever its message says, so Render must return it.
  r.drawError = Error("d3d11: the buffers resize on another thread, not");
  EXPECT_FALSE(r.p->Render(r.sceneOf()));
}

TEST(Pacing, PartialFramesNameTheirRectangles) {
  rig r;
  r.p->redrew = redrawn::kPart;
  r.p->dirty = {{0, 0, 10, 10}, {20, 0, 30, 10}};
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  ASSERT_EQ(r.sys.presents.size(), 1u);
  EXPECT_EQ(r.sys.presents[0].dirty, 2);
  // The two rectangles are still in dirty, so the -1 below shows that redrew decides whether
  // parameters are passed, not the list.
  r.p->redrew = redrawn::kWhole;
  while (!r.ui.q.empty()) r.ui.runOne();
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_EQ(r.sys.presents.back().dirty, -1);
}

TEST(Pacing, SweepAndPeriodEvery120Frames) {
  rig r;
  // Slow frames are presented with sync interval 1 and start no refresh, so 240 of them can follow
  // each other without running the queue.
  r.p->cost.estimate = 40'000'000;
  r.sys.period = 0;  // unknown now: the old one stays
  for (int i = 0; i < 119; i++) ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_EQ(r.sweeps, 0);
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_EQ(r.sweeps, 1);
  // A reading of 0 must not replace the known period, since the fast limit and the wait bounds
  // depend on it.
  EXPECT_EQ(r.p->cost.period, 16'666'666);
  r.sys.period = 8'333'333;
  for (int i = 0; i < 120; i++) ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_EQ(r.sweeps, 2);
  EXPECT_EQ(r.p->cost.period, 8'333'333);
}

TEST(Pacing, PresentFlags) {
  struct row {
    // Tearing is allowed just for an uncapped frame with sync interval 0 that is neither resizing
    // nor given up, because DXGI accepts that flag with interval 0 alone. The other uncapped or
    // given-up rows ask not to wait, unless there is no post function or the flag was refused
    // before.
    bool uncapped, tearing, resizing, gaveUp, post, refused;
    uint32_t sync, flags;
  };
  const row rows[] = {
      {false, false, false, false, true, false, 0, 0},
      {false, true, false, false, true, false, 0, 0},
      {true, true, false, false, true, false, 0, kPresentAllowTearing},
      {true, true, false, false, true, false, 1, kPresentDoNotWait},
      {true, true, true, false, true, false, 0, kPresentDoNotWait},
      {true, false, false, false, true, false, 0, kPresentDoNotWait},
      {true, false, false, false, false, false, 0, 0},
      {true, false, false, false, true, true, 0, 0},
      {false, false, false, true, true, false, 1, kPresentDoNotWait},
      {true, true, false, true, true, false, 0, kPresentDoNotWait},
  };
  for (size_t i = 0; i < std::size(rows); i++) {
    const row& w = rows[i];
    rig r(0, w.post);
    r.p->uncapped = w.uncapped;
    r.p->tearing = w.tearing;
    r.p->resizing = w.resizing;
    r.p->gaveUp = w.gaveUp;
    r.p->noWaitRefused = w.refused;
    EXPECT_EQ(r.p->presentFlags(w.sync), w.flags) << "row " << i;
  }
}

TEST(Pacing, FrameInfo) {
  struct row {
    redrawn redrew;
    bool uncapped, resizing, gaveUp, tearing;
    int refused;
    const char* want;
  };
  const row rows[] = {
      {redrawn::kWhole, false, false, false, false, 0, "12 instances in 3 batches"},
      {redrawn::kPart, false, false, false, false, 0,
       "redrew 2 rectangles of 300 pixels in 20×15 at 0,0, 12 instances in 3 batches"},
      {redrawn::kUnchanged, false, false, false, false, 0, "unchanged"},
      {redrawn::kWhole, true, false, false, true, 0, "12 instances in 3 batches, tearing allowed"},
      {redrawn::kWhole, true, true, false, true, 0, "12 instances in 3 batches, paced while resizing"},
  };
  for (const row& w : rows) {
    rig r;
    r.p->uncapped = w.uncapped;
    r.p->resizing = w.resizing;
    r.p->gaveUp = w.gaveUp;
    r.p->tearing = w.tearing;
    r.changed = w.redrew != redrawn::kUnchanged;
    ASSERT_TRUE(r.p->Render(r.sceneOf()));
    // Set after Render, as the draw hook does not set it and FrameInfo reads it when asked.
    r.p->redrew = w.redrew;
    EXPECT_EQ(r.p->FrameInfo(), w.want);
  }
  rig r;
  // The name alone marks a call as running, with no thread behind it, and is enough to make Render
  // put the frame off.
  r.p->aside = "ResizeBuffers";
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_EQ(r.p->FrameInfo(), "put off while ResizeBuffers waits on another thread");
}

TEST(Pacing, CompletionsAfterTheRendererIsGoneDoNothing) {
  rig r;
  ASSERT_TRUE(r.p->Render(r.sceneOf()));  // fast: a refresh runs
  int wakes = 0;
  EXPECT_FALSE(r.p->Ready([&] { wakes++; }));
  {
    // Wait until the refresher has posted, so that a completion is really in the queue when the
    // pacer is destroyed.
    std::unique_lock<std::mutex> l(r.ui.mu);
    ASSERT_TRUE(r.ui.cv.wait_for(l, std::chrono::seconds(30), [&] { return !r.ui.q.empty(); }));
  }
  std::weak_ptr<pacer> weak = r.p;
  r.p.reset();
  EXPECT_TRUE(weak.expired()) << "posted work must not keep the renderer";
  ASSERT_TRUE(r.ui.runOne());
  EXPECT_EQ(wakes, 0);
}

TEST(Pacing, WithoutWaiterThreadsTheHostIsStillHeldAndWoken) {
  struct row {
    const char* name;
    bool latencyObject;  // unsignalled: the frame waits as pending first
  };
  for (const row& c : {row{"presented at once", false}, row{"pending on the swap chain", true}}) {
    SCOPED_TRACE(c.name);
    // Taken before event creation is made to fail, because the latency object of the second case
    // still has to be a real event.
    const eventCalls sys = systemEvents();
    const Handle obj = c.latencyObject ? sys.make(false) : 0;
    rig r(obj);
    // No event for a waiter thread, and no thread for a task instead.
    struct noEvents {
      explicit noEvents(eventCalls e) {
        e.make = [](bool) -> Handle { return 0; };
        setEventCalls(std::move(e));
      }
      ~noEvents() { setEventCalls({}); }
    } events(sys);
    // Declared after the rig, so threads and events work again by the time the pacer is destroyed.
    vesk::testing::NoNewThreads refuse;
    if (!refuse.active) GTEST_SKIP() << "thread starts cannot be refused here";
    int wakes = 0;
    ASSERT_TRUE(r.p->Render(r.sceneOf()));  // fast
    EXPECT_FALSE(r.p->Ready([&] { wakes++; })) << "the host runs ahead of the display";
    // The latency object is never signalled, so the pending case must reach the wake without it.
    // The bound keeps a host that is never woken from hanging the test.
    for (int i = 0; i < 4 && wakes == 0; i++) {
      if (!r.ui.runOne()) break;
    }
    EXPECT_EQ(wakes, 1) << "the host is never woken";
    EXPECT_EQ(r.sys.waitsOf(8'333'333, 33'333'332), 1);
  }
}

TEST(Uncapped, RefusedPresentsHoldTheFrameThenGoAside) {
  rig r;
  r.p->uncapped = true;
  r.p->resizing = true;  // paced: presents may not wait
  r.sys.noWaitResult = kWasStillDrawing;
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  // Tried at once and every millisecond until one period passed, then held.
  EXPECT_EQ(r.p->refused, 18);
  EXPECT_TRUE(r.p->unpresented);
  EXPECT_EQ(r.p->FrameInfo(),
            "12 instances in 3 batches, paced while resizing, Present still drawing 18 times, presenting once DXGI "
            "can");
  // Each composition wait tries the held frame again until 100 ms passed.
  r.p->resizing = false;
  // The compose wait takes no time on this clock, so it is the sleeps between retries within each
  // round that add up to the 100 ms limit.
  int rounds = 0;
  while (r.p->aside.empty() && rounds < 20) {
    ASSERT_TRUE(r.ui.runOne());  // refreshed → presentHeld
    rounds++;
  }
  EXPECT_EQ(r.p->aside, "Present");
  EXPECT_TRUE(r.p->gaveUp);
  // More than one round shows that the frame was held and tried again before the blocking call was
  // moved to another thread.
  EXPECT_GT(rounds, 1);
  // Meanwhile frames are put off and the host waits.
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_EQ(r.p->FrameInfo(), "put off while Present waits on another thread, paced until DXGI takes a frame at once");
  // Leaves a wake function behind, so the end of the call aside wakes the host instead of asking
  // the window for a frame.
  EXPECT_FALSE(r.p->Ready([] {}));
  // The call aside ends (it may not wait, so DXGI takes it): the host is woken.
  ASSERT_TRUE(r.ui.runOne());
  EXPECT_TRUE(r.p->aside.empty());
  {
    std::lock_guard<std::mutex> g(r.sys.presentMu);
    EXPECT_EQ(r.sys.presents.back().flags, 0u) << "the call aside blocks";
  }
  r.sys.noWaitResult.reset();
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  // FrameInfo is const and cannot clear gaveUp, so the mark is already gone when this text is
  // built: it tells how this frame was paced, not how the next one will be.
  EXPECT_EQ(r.p->FrameInfo(),
            "12 instances in 3 batches, paced until DXGI takes a frame at once, after Present waited on another thread");
  EXPECT_FALSE(r.p->gaveUp) << "taken at once: free running again";
}

TEST(Uncapped, EndOfACallAsideWithoutAWaitingHostAsksForAFrame) {
  rig r;
  r.p->uncapped = true;
  r.p->resizing = true;
  r.sys.noWaitResult = kWasStillDrawing;
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  r.p->resizing = false;
  for (int i = 0; i < 20 && r.p->aside.empty(); i++) ASSERT_TRUE(r.ui.runOne());
  ASSERT_EQ(r.p->aside, "Present");
  // Ready was never called, so there is no wake function, and the end of the call must ask the
  // window for a frame or the host would stay idle.
  ASSERT_TRUE(r.ui.runOne());
  EXPECT_EQ(r.invalidated, 1);
}

TEST(Uncapped, FailedCallAsideIsReportedByTheNextRender) {
  rig r;
  r.p->uncapped = true;
  r.p->resizing = true;
  r.sys.noWaitResult = kWasStillDrawing;
  // Applies to presents that may wait, so the no-wait tries are still refused as before and the
  // blocking call aside is the one that fails.
  r.sys.rest = static_cast<int32_t>(0x887A0005u);
  ASSERT_TRUE(r.p->Render(r.sceneOf()));
  r.p->resizing = false;
  for (int i = 0; i < 20 && r.p->aside.empty(); i++) ASSERT_TRUE(r.ui.runOne());
  ASSERT_EQ(r.p->aside, "Present") << r.p->FrameInfo() << " unpresented " << r.p->unpresented << " gaveUp "
                                   << r.p->gaveUp << " refreshing " << r.p->refreshing;
  ASSERT_TRUE(r.ui.runOne());
  // The failure arrives in a completion, where there is no caller to return it to, so it is kept
  // for the next Render.
  Status st = r.p->Render(r.sceneOf());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "d3d11: present failed: 0x887a0005");
}

TEST(Uncapped, PeriodIsReadAside) {
  rig r;
  r.p->uncapped = true;
  r.sys.period = 6'944'444;
  for (int i = 0; i < 120; i++) ASSERT_TRUE(r.p->Render(r.sceneOf()));
  EXPECT_TRUE(r.p->readingPeriod);
  // The new value is taken over on the UI thread, so the old one stands until the completion is
  // run, even if the reading has already ended.
  EXPECT_EQ(r.p->cost.period, 16'666'666);
  ASSERT_TRUE(r.ui.runOne());
  EXPECT_FALSE(r.p->readingPeriod);
  EXPECT_EQ(r.p->cost.period, 6'944'444);
}

TEST(Pacing, RefreshPeriod) {
  struct row {
    uint32_t num, den;
    int64_t ns;
  };
  // 60000/1001 gives 16'683'333.3, which is truncated. The last row has the largest denominator
  // over the smallest numerator: 1e9 × 4'294'967'295 is about 4.3e18 and still fits in a signed
  // 64-bit number. A zero on either side gives 0, meaning unknown, and avoids a division by zero.
  const row rows[] = {{60, 1, 16'666'666}, {60000, 1001, 16'683'333}, {144, 1, 6'944'444},
                      {0, 1, 0},           {60, 0, 0},                {1, 0xFFFFFFFF, 4'294'967'295'000'000'000}};
  for (const row& w : rows) EXPECT_EQ(periodOf(w.num, w.den), w.ns) << w.num << "/" << w.den;
}

}  // namespace
}  // namespace vesk::gpu::d3d11
