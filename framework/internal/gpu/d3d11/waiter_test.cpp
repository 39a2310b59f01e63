#include "framework/internal/gpu/d3d11/waiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace vesk::gpu::d3d11 {
namespace {

// A gate a test opens, and a counter it can wait on; every wait is bounded
// so that a fault fails the test instead of hanging it.
struct gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int count = 0;
  void pass() {
    std::unique_lock<std::mutex> l(mu);
    cv.wait_for(l, std::chrono::seconds(30), [this] { return open; });
  }
  void release() {
    std::lock_guard<std::mutex> g(mu);
    open = true;
    cv.notify_all();
  }
  void add() {
    std::lock_guard<std::mutex> g(mu);
    count++;
    cv.notify_all();
  }
  bool reaches(int n) {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return count >= n; });
  }
  int now() {
    std::lock_guard<std::mutex> g(mu);
    return count;
  }
};

// The system's events, with made and closed ones counted (only those made
// here: threads of earlier tests may still close theirs). The counts are
// shared with the substitutes, which such threads may still hold.
struct watchState {
  gate made, closed;
  std::atomic<bool> failMake{false};
  std::mutex mu;
  std::set<Handle> ours;
};

struct watchedEvents {
  std::shared_ptr<watchState> st = std::make_shared<watchState>();
  gate& made = st->made;
  gate& closed = st->closed;
  std::atomic<bool>& failMake = st->failMake;
  watchedEvents() {
    eventCalls sys = systemEvents();
    eventCalls c = sys;
    c.make = [s = st, sys](bool manual) -> Handle {
      if (s->failMake) return 0;
      const Handle h = sys.make(manual);
      {
        std::lock_guard<std::mutex> g(s->mu);
        s->ours.insert(h);
      }
      s->made.add();
      return h;
    };
    c.close = [s = st, sys](Handle h) {
      bool mine = false;
      {
        std::lock_guard<std::mutex> g(s->mu);
        mine = s->ours.erase(h) == 1;
      }
      sys.close(h);
      if (mine) s->closed.add();
    };
    setEventCalls(c);
  }
  ~watchedEvents() { setEventCalls({}); }
};

TEST(Waiter, WakesDuringARunGiveOneMoreRun) {
  watchedEvents ev;
  gate running, hold, runs;
  {
    waiter w;
    auto fn = [&] {
      runs.add();
      if (runs.now() == 1) {
        running.release();
        hold.pass();
      }
    };
    ASSERT_TRUE(w.wake(fn));
    running.pass();
    for (int i = 0; i < 3; i++) ASSERT_TRUE(w.wake(fn));
    hold.release();
    ASSERT_TRUE(runs.reaches(2));
    w.stop();
  }
  // The thread closes its event as it ends; no run came after the second.
  ASSERT_TRUE(ev.closed.reaches(1));
  EXPECT_EQ(runs.now(), 2);
  EXPECT_EQ(ev.made.now(), 1);
}

TEST(Waiter, StopLetsTheRunFinishAndAWakeStartsAgain) {
  watchedEvents ev;
  gate running, hold, runs;
  waiter w;
  ASSERT_TRUE(w.wake([&] {
    runs.add();
    running.release();
    hold.pass();
  }));
  running.pass();
  w.stop();
  EXPECT_EQ(ev.closed.now(), 0);  // Still in its run.
  hold.release();
  ASSERT_TRUE(ev.closed.reaches(1));
  EXPECT_EQ(runs.now(), 1);
  gate second;
  ASSERT_TRUE(w.wake([&] { second.add(); }));
  ASSERT_TRUE(second.reaches(1));
  EXPECT_EQ(ev.made.now(), 2);
  w.stop();
  ASSERT_TRUE(ev.closed.reaches(2));
}

TEST(Waiter, NoEventNoThread) {
  watchedEvents ev;
  ev.failMake = true;
  waiter w;
  EXPECT_FALSE(w.wake([] {}));
  w.stop();
}

TEST(Waiter, OutlivesItsOwner) {
  watchedEvents ev;
  gate running, hold;
  {
    waiter w;
    ASSERT_TRUE(w.wake([&] {
      running.release();
      hold.pass();
    }));
    running.pass();
  }
  hold.release();
  ASSERT_TRUE(ev.closed.reaches(1));
}

TEST(Flush, WindowsWaitingTogetherShareOneFlush) {
  gate flushing, hold, flushes;
  setFlushCall([&] {
    flushes.add();
    flushing.release();
    hold.pass();
  });
  const Handle a = newEvent(false), b = newEvent(false);
  ASSERT_TRUE(joinFlush(a));
  flushing.pass();
  ASSERT_TRUE(joinFlush(b));  // Joins while the flush runs.
  hold.release();
  EXPECT_TRUE(waitHandle(a, 30000));
  EXPECT_TRUE(waitHandle(b, 30000));
  EXPECT_EQ(flushes.now(), 1);
  closeHandle(a);
  closeHandle(b);
  setFlushCall(nullptr);
}

TEST(Flush, LeftWaiterIsNotSignalled) {
  gate flushes, hold;
  setFlushCall([&] {
    hold.pass();
    flushes.add();
  });
  const Handle a = newEvent(false), b = newEvent(false);
  ASSERT_TRUE(joinFlush(a));
  ASSERT_TRUE(joinFlush(b));
  leaveFlush(a);
  hold.release();
  EXPECT_TRUE(waitHandle(b, 30000));
  EXPECT_FALSE(waitHandle(a, 0));
  closeHandle(a);
  closeHandle(b);
  setFlushCall(nullptr);
}

// Marks the thread whose composition wait gives up in the test below.
thread_local bool givingUp = false;

TEST(Flush, WaiterThatGaveUpIsNotSetAfterItClosed) {
  // The events of the system, except that the one of the giving-up wait
  // times out once the flush releases the first waiter, and that its close
  // is only noted, so that a set after it is seen instead of touching
  // freed memory.
  struct state {
    std::mutex mu;
    std::condition_variable cv;
    Handle first = 0, late = 0;
    bool lateWaiting = false, releasing = false, lateClosed = false, setAfterClose = false;
  };
  auto st = std::make_shared<state>();
  const eventCalls sys = systemEvents();
  eventCalls c = sys;
  c.make = [st, sys](bool manual) {
    const Handle h = sys.make(manual);
    if (givingUp) {
      std::lock_guard<std::mutex> g(st->mu);
      st->late = h;
    }
    return h;
  };
  c.wait = [st, sys](Handle h, uint32_t ms) {
    {
      std::unique_lock<std::mutex> l(st->mu);
      if (h == st->late) {
        st->lateWaiting = true;
        st->cv.notify_all();
        st->cv.wait_for(l, std::chrono::seconds(30), [&] { return st->releasing; });
        return false;
      }
    }
    return sys.wait(h, ms);
  };
  c.set = [st, sys](Handle h) {
    {
      std::unique_lock<std::mutex> l(st->mu);
      if (h == st->first) {
        st->releasing = true;
        st->cv.notify_all();
        // Room for the late waiter to leave and close, should it be able to.
        st->cv.wait_for(l, std::chrono::seconds(1), [&] { return st->lateClosed; });
      } else if (h == st->late && st->lateClosed) {
        st->setAfterClose = true;
        return;
      }
    }
    sys.set(h);
  };
  c.close = [st, sys](Handle h) {
    {
      std::lock_guard<std::mutex> g(st->mu);
      if (h == st->late) {
        st->lateClosed = true;
        st->cv.notify_all();
        return;
      }
    }
    sys.close(h);
  };
  setEventCalls(c);
  gate flushing, hold;
  setFlushCall([&] {
    flushing.release();
    hold.pass();
  });
  const Handle first = newEvent(false);
  {
    std::lock_guard<std::mutex> g(st->mu);
    st->first = first;
  }
  ASSERT_TRUE(joinFlush(first));
  flushing.pass();
  std::thread late([] {
    givingUp = true;
    awaitComposed(30'000'000'000);
  });
  {
    std::unique_lock<std::mutex> l(st->mu);
    ASSERT_TRUE(st->cv.wait_for(l, std::chrono::seconds(30), [&] { return st->lateWaiting; }));
  }
  hold.release();
  EXPECT_TRUE(waitHandle(first, 30000));
  late.join();
  setFlushCall(nullptr);
  closeHandle(first);
  setEventCalls({});
  std::lock_guard<std::mutex> g(st->mu);
  EXPECT_TRUE(st->lateClosed);
  EXPECT_FALSE(st->setAfterClose) << "the flush set an event its waiter had closed";
  sys.close(st->late);
}

TEST(Flush, AwaitComposedReturnsAfterTheFlush) {
  std::atomic<bool> flushed{false};
  setFlushCall([&] { flushed = true; });
  awaitComposed(30'000'000'000);
  EXPECT_TRUE(flushed);
  setFlushCall(nullptr);
}

TEST(Flush, LimitMillis) {
  struct row {
    int64_t ns;
    uint32_t ms;
  };
  const row rows[] = {{0, 1},          {-5, 1},         {500'000, 1},   {1'999'999, 1}, {2'000'000, 2},
                      {16'666'666, 16}, {1'000'000'000, 1000}, {INT64_MAX, 0xFFFFFFFE}};
  for (const row& r : rows) EXPECT_EQ(limitMillis(r.ns), r.ms) << r.ns;
}

TEST(Flush, ComposeWaitKeepsTheLeastTime) {
  struct row {
    const char* name;
    int64_t least, most, composedAfter;
    int64_t slept;  // -1: no sleep
  };
  const row rows[] = {
      {"composed early, least kept", 8'000'000, 50'000'000, 2'000'000, 6'000'000},
      {"no least", 0, 50'000'000, 2'000'000, -1},
      {"composed after the least", 8'000'000, 50'000'000, 10'000'000, -1},
      {"compositor silent", 8'000'000, 50'000'000, 50'000'000, -1},
  };
  for (const row& r : rows) {
    int64_t clock = 1000, asked = -1, slept = -1;
    composeWaitWith(
        r.least, r.most, [&] { return clock; },
        [&](int64_t most) {
          asked = most;
          clock += r.composedAfter;
        },
        [&](int64_t ns) { slept = ns; });
    EXPECT_EQ(asked, r.most) << r.name;
    EXPECT_EQ(slept, r.slept) << r.name;
  }
}

}  // namespace
}  // namespace vesk::gpu::d3d11
