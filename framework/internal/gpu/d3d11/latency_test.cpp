/*
 * Drives the cost estimate and the latency wait without a swap chain. The cost tests hand query
 * results to a recorder, so a slot finishes when the test says so. The latency tests replace the
 * event calls with scripted ones: a poll answers at once, a long wait can be held at a gate, and
 * long waits and closes are counted. Condition variables and promises order the threads, with
 * limits of 30 seconds so that a broken test fails and does not hang.
 */
#include "framework/internal/gpu/d3d11/latency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <optional>
#include <system_error>
#include <thread>


#include "framework/base/testing/no_threads.h"
#include "framework/internal/gpu/d3d11/testing/recorder.h"

namespace vesk::gpu::d3d11 {
namespace {

using testing::recorder;

// Gives a disjoint query's result as raw bytes, in the layout of the struct that read() passes to
// GetData.
std::vector<uint8_t> disjointData(uint64_t freq, int32_t disjoint) {
  timestampDisjoint d;
  d.Frequency = freq;
  d.Disjoint = disjoint;
  std::vector<uint8_t> b(sizeof d);
  std::memcpy(b.data(), &d, sizeof d);
  return b;
}

std::vector<uint8_t> stamp(uint64_t t) {
  std::vector<uint8_t> b(8);
  std::memcpy(b.data(), &t, 8);
  return b;
}

// Measures one frame of |cpu| ns CPU time and |gpu| GPU ticks at |freq|,
// with its data ready at once.
frameQuery* measure(frameCost& fc, recorder& r, int64_t cpu, uint64_t gpu, uint64_t freq = 1'000'000'000,
                    bool ready = true) {
  // The start only has to be nonzero, because 0 means not set and would make took() answer -1. The
  // GPU stamps likewise begin at an arbitrary 5000: only their difference counts.
  fc.start = 1'000'000;
  frameQuery* q = fc.begin(r);
  if (q == nullptr) return nullptr;
  fc.end(r, q, fc.start + cpu);
  if (ready) {
    r.data[q->disjoint] = disjointData(freq, 0);
    r.data[q->t0] = stamp(5000);
    r.data[q->t1] = stamp(5000 + gpu);
  }
  return q;
}

TEST(FrameCost, QueriesMadeInOrderAndReleasedOnEveryFailure) {
  {
    recorder r;
    frameCost fc;
    ASSERT_TRUE(fc.makeQueries(r));
    ASSERT_EQ(r.calls.size(), 12u);
    EXPECT_EQ(r.calls[0], "CreateQuery 3 = 1");
    EXPECT_EQ(r.calls[1], "CreateQuery 2 = 2");
    EXPECT_EQ(r.calls[2], "CreateQuery 2 = 3");
    fc.release(r);
    EXPECT_TRUE(r.live.empty());
    EXPECT_TRUE(r.badReleases.empty());
  }
  for (int failAt = 1; failAt <= 12; failAt++) {
    recorder r;
    // Failing each of the twelve creations in turn covers a failure at every place within a set
    // and in every set.
    r.failAt = failAt;
    frameCost fc;
    EXPECT_FALSE(fc.makeQueries(r)) << failAt;
    EXPECT_TRUE(r.live.empty()) << failAt;
    EXPECT_TRUE(r.badReleases.empty()) << failAt;
    EXPECT_EQ(fc.begin(r), nullptr) << "after a failure no frame is measured";
    // All handles are zero after the failure, so another release must not release anything twice.
    fc.release(r);
    EXPECT_TRUE(r.badReleases.empty()) << failAt;
  }
}

TEST(FrameCost, EstimateRisesAtOnceAndDecaysByAFifth) {
  recorder r;
  frameCost fc;
  ASSERT_TRUE(fc.makeQueries(r));
  EXPECT_EQ(fc.estimate, 0);
  ASSERT_NE(measure(fc, r, 6'000'000, 4'000'000), nullptr);  // 6 ms CPU + 4 ms GPU.
  fc.read(r);
  EXPECT_EQ(fc.estimate, 10'000'000);
  int64_t want = 10'000'000;
  for (int i = 0; i < 30; i++) {
    ASSERT_NE(measure(fc, r, 1'000'000, 3'000'000), nullptr);
    fc.read(r);
    // Mirrors read(): 9.5 ms after the first cheap frame, then 5 % less each time, until on the
    // 18th frame the decayed value falls below 4 ms and the frame's own cost takes over.
    want = std::max<int64_t>(4'000'000, static_cast<int64_t>(0.95 * static_cast<double>(want)));
    EXPECT_EQ(fc.estimate, want) << "frame " << i;
  }
  EXPECT_EQ(fc.estimate, 4'000'000);
  // A CPU time of 0 is a valid measurement, unlike -1, and the 20 ms of GPU time replace the
  // estimate at once.
  ASSERT_NE(measure(fc, r, 0, 20'000'000), nullptr);
  fc.read(r);
  EXPECT_EQ(fc.estimate, 20'000'000);
  fc.release(r);
}

TEST(FrameCost, OldestUnfinishedSlotHoldsBackYoungerOnes) {
  recorder r;
  frameCost fc;
  ASSERT_TRUE(fc.makeQueries(r));
  frameQuery* old = measure(fc, r, 0, 0, 1'000'000'000, false);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(measure(fc, r, 9'000'000, 0), nullptr);
  // The younger frame's data is complete, but read() stops at the older slot, whose data is
  // missing.
  fc.read(r);
  EXPECT_EQ(fc.estimate, 0);
  EXPECT_TRUE(old->busy);
  r.data[old->disjoint] = disjointData(1'000'000'000, 0);
  r.data[old->t0] = stamp(10);
  fc.read(r);  // t1 still missing.
  EXPECT_EQ(fc.estimate, 0);
  r.data[old->t1] = stamp(2'000'010);
  // The old frame costs 2 ms and sets the estimate; the younger one then raises it to 9 ms within
  // the same call.
  fc.read(r);
  EXPECT_EQ(fc.estimate, 9'000'000);  // Both read, oldest first.
  EXPECT_FALSE(old->busy);
  fc.release(r);
}

TEST(FrameCost, DroppedSamples) {
  struct row {
    const char* name;
    bool startSet;
    uint64_t freq;
    int32_t disjoint;
    uint64_t t0, t1;
  };
  const row rows[] = {
      {"start never set", false, 1'000'000'000, 0, 0, 100},
      {"disjoint", true, 1'000'000'000, 1, 0, 100},
      {"frequency 0", true, 0, 0, 0, 100},
      {"clock ran backwards", true, 1'000'000'000, 0, 100, 50},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.name);
    recorder r;
    frameCost fc;
    fc.estimate = 1'000'000;
    ASSERT_TRUE(fc.makeQueries(r));
    if (w.startSet) fc.start = 50;
    frameQuery* q = fc.begin(r);
    ASSERT_NE(q, nullptr);
    // Where start was set the CPU time is 5 ms, so a sample counted by mistake would lift the
    // estimate from 1 ms. A dropped sample must not make the estimate decay either.
    fc.end(r, q, 5'000'050);
    r.data[q->disjoint] = disjointData(w.freq, w.disjoint);
    r.data[q->t0] = stamp(w.t0);
    r.data[q->t1] = stamp(w.t1);
    fc.read(r);
    EXPECT_EQ(fc.estimate, 1'000'000);
    EXPECT_FALSE(q->busy) << "the slot is reused";
    fc.release(r);
  }
}

TEST(FrameCost, FourFramesInFlightAtMost) {
  recorder r;
  frameCost fc;
  ASSERT_TRUE(fc.makeQueries(r));
  for (int i = 0; i < 4; i++) ASSERT_NE(measure(fc, r, 0, 0, 1, false), nullptr);
  EXPECT_EQ(fc.begin(r), nullptr);
  EXPECT_EQ(fc.took(5), -1);
  // A tiny frequency gives a cost past any duration: saturated, not wrapped.
  recorder r2;
  frameCost big;
  ASSERT_TRUE(big.makeQueries(r2));
  // About 9.2e18 ticks at 1 Hz come to some 9.2e27 ns, far above the 9.2e18 at which read()
  // saturates.
  ASSERT_NE(measure(big, r2, 0, UINT64_MAX / 2, 1), nullptr);
  big.read(r2);
  EXPECT_EQ(big.estimate, INT64_MAX);
  fc.release(r);
  big.release(r2);
}

// The latency object's waits, scripted: polls answer |signalled|, long waits
// are counted and held at a gate until the test opens it. The state is
// shared with the substitutes, which threads of a finished test may still
// hold.
struct scriptState {
  std::mutex mu;
  std::condition_variable cv;
  Handle handle = 0;
  bool signalled = false;   // what a poll gives
  bool waitGives = true;    // what a long wait gives
  bool holdWaits = false;
  bool noEvents = false;    // new events cannot be made
  int longWaits = 0;
  int closes = 0;
};

// Installs substitute event calls for its lifetime and scripts one real event handle. Declare it
// before the latency under test, so that the latency is destroyed first and its close still passes
// through the substitutes.
struct scriptedObject {
  std::shared_ptr<scriptState> st = std::make_shared<scriptState>();
  Handle handle = 0;
  scriptedObject() {
    eventCalls sys = systemEvents();
    handle = st->handle = sys.make(false);
    eventCalls c = sys;
    c.wait = [s = st, sys](Handle h, uint32_t ms) {
      // Other handles, such as those made for the waiter, go to the system.
      if (h != s->handle) return sys.wait(h, ms);
      std::unique_lock<std::mutex> l(s->mu);
      if (ms == 0) return s->signalled;
      EXPECT_EQ(ms, kLatencyWaitMs);
      s->longWaits++;
      s->cv.notify_all();
      // The gate gives up the lock while it waits, so the test can still call set() and open().
      s->cv.wait_for(l, std::chrono::seconds(30), [&] { return !s->holdWaits; });
      return s->waitGives;
    };
    c.make = [s = st, sys](bool manual) -> Handle {
      {
        std::lock_guard<std::mutex> g(s->mu);
        if (s->noEvents) return 0;
      }
      return sys.make(manual);
    };
    c.close = [s = st, sys](Handle h) {
      if (h == s->handle) {
        std::lock_guard<std::mutex> g(s->mu);
        s->closes++;
        s->handle = 0;  // the address may be made again
      }
      sys.close(h);
    };
    setEventCalls(c);
  }
  ~scriptedObject() { setEventCalls({}); }
  void set(bool scriptState::*field, bool v) {
    std::lock_guard<std::mutex> g(st->mu);
    (*st).*field = v;
  }
  void open() {
    std::lock_guard<std::mutex> g(st->mu);
    st->holdWaits = false;
    st->cv.notify_all();
  }
  // Returns true once n long waits have begun, so that a test knows a wait is really running
  // before it goes on.
  bool waitsReach(int n) {
    std::unique_lock<std::mutex> l(st->mu);
    return st->cv.wait_for(l, std::chrono::seconds(30), [&] { return st->longWaits >= n; });
  }
  int longWaits() {
    std::lock_guard<std::mutex> g(st->mu);
    return st->longWaits;
  }
  int closes() {
    std::lock_guard<std::mutex> g(st->mu);
    return st->closes;
  }
};

TEST(Latency, NoObjectAlwaysReady) {
  latency l(0);
  EXPECT_TRUE(l.ready());
  bool ran = false;
  l.waitThen([&] { ran = true; });
  l.take();
  l.release();
  EXPECT_FALSE(ran);
}

TEST(Latency, LaterCallbackOfOneWaitRunsOnce) {
  scriptedObject obj;
  obj.set(&scriptState::holdWaits, true);
  std::atomic<int> first{0}, second{0};
  {
    latency l(obj.handle);
    l.waitThen([&] { first++; });
    ASSERT_TRUE(obj.waitsReach(1));
    EXPECT_FALSE(l.ready()) << "a running wait is not polled";
    std::promise<void> ran;
    l.waitThen([&] {
      // Setting a promise twice throws, so only the first run sets it; the counter shows whether
      // there were more.
      if (++second == 1) ran.set_value();
    });
    obj.open();
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    l.take();  // Waits for the running wait to end, then consumes its signal.
    EXPECT_EQ(obj.longWaits(), 1) << "the wait's signal is used, no second wait";
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(obj.closes(), 1);
}

TEST(Latency, LapsedWaitLetsTheNextFrameStart) {
  scriptedObject obj;
  obj.set(&scriptState::waitGives, false);
  latency l(obj.handle);
  std::promise<void> called;
  l.waitThen([&] { called.set_value(); });
  ASSERT_TRUE(obj.waitsReach(1));
  l.take();  // Takes the lapse; does not wait again.
  EXPECT_EQ(called.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(obj.longWaits(), 1);
  EXPECT_FALSE(l.ready());
  // Neither a signal nor a lapse pending: the present waits.
  l.take();
  EXPECT_EQ(obj.longWaits(), 2);
  l.release();
  // The second release finds handle 0 and closes nothing.
  l.release();
  EXPECT_EQ(obj.closes(), 1);
}

TEST(Latency, PolledSignalIsConsumedByOnePresent) {
  scriptedObject obj;
  latency l(obj.handle);
  obj.set(&scriptState::signalled, true);
  EXPECT_TRUE(l.ready());
  obj.set(&scriptState::signalled, false);
  EXPECT_TRUE(l.ready()) << "the token stays until a present";
  l.take();
  EXPECT_EQ(obj.longWaits(), 0);
  // The token is spent and the poll now finds no signal.
  EXPECT_FALSE(l.ready());
}

TEST(Latency, LapsedWaitMakesReadyTrueUntilTake) {
  scriptedObject obj;
  obj.set(&scriptState::waitGives, false);
  latency l(obj.handle);
  std::promise<void> called;
  l.waitThen([&] { called.set_value(); });
  // ready answers the lapse once the wait ended.
  ASSERT_EQ(called.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(l.ready());
  EXPECT_TRUE(l.ready());
  l.take();
  EXPECT_FALSE(l.ready());
}

TEST(Latency, CallbackRunsOnceWhenNoWaiterThreadStarts) {
  struct row {
    const char* name;
    bool taskStarts;
    int longWaits;  // the task waits; without one the wait counts as lapsed
  };
  for (const row& c : {row{"a task waits instead", true, 1}, row{"nothing can wait", false, 0}}) {
    SCOPED_TRACE(c.name);
    scriptedObject obj;
    // With no new events to be had, the waiter cannot take the wait, and waitThen() turns to a
    // background task.
    obj.set(&scriptState::noEvents, true);
    std::atomic<int> ran{0};
    std::promise<void> called;
    {
      latency l(obj.handle);
      {
        // Threads are refused only inside this block. In that case the callback has already run
        // when waitThen() returns, so the checks below need no thread.
        std::optional<vesk::testing::NoNewThreads> refuse;
        if (!c.taskStarts) {
          refuse.emplace();
          if (!refuse->active) GTEST_SKIP() << "thread starts cannot be refused here";
          ASSERT_THROW(std::thread([] {}).join(), std::system_error);
        }
        l.waitThen([&] {
          if (++ran == 1) called.set_value();
        });
      }
      ASSERT_EQ(called.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
      EXPECT_TRUE(l.ready());
      l.take();
      // take() uses up the token or the lapse already there and adds no wait of its own.
      EXPECT_EQ(obj.longWaits(), c.longWaits);
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(obj.closes(), 1);
  }
}

}  // namespace
}  // namespace vesk::gpu::d3d11
