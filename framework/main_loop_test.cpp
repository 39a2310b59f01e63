/*
 * Tests the queue, the blocking calls to the UI thread, await with deliver, and the listener
 * lists, against the headless back end. The test thread plays the UI thread, so it has to step and
 * drain by hand while a worker waits. Queue tests use a local mainLoop where they can; the test
 * that closes the process-wide one does so in a child process.
 */
#include "framework/main_loop.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/platform/headless/headless.h"
#include "framework/listeners.h"

namespace vesk {
namespace {

// The reference cast throws std::bad_cast when the process runs another back end, so these tests
// need the headless one.
platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }

TEST(MainLoopTest, SignalsOnlyOnTheFirstPostAndBeforeEachClosureWhileOthersWait) {
  mainLoop q;
  std::vector<int> signals_at;
  std::vector<int> ran;
  // The local queue signals the process-wide back end, whose counter may have moved before this
  // test, so counts are taken relative to this value.
  int base = Headless().signals();
  std::thread poster([&] {
    q.post([&] { ran.push_back(1); signals_at.push_back(Headless().signals() - base); });
    q.post([&] { ran.push_back(2); signals_at.push_back(Headless().signals() - base); });
    q.post([&] { ran.push_back(3); signals_at.push_back(Headless().signals() - base); });
  });
  poster.join();
  EXPECT_EQ(Headless().signals() - base, 1);
  q.drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // Re-signalled before the first and the second, not before the third.
  EXPECT_EQ(signals_at, (std::vector<int>{2, 3, 3}));
}

TEST(MainLoopTest, ClosurePostedByAClosureRunsInTheSameDrainAfterTheQueuedOnes) {
  mainLoop q;
  std::vector<std::string> ran;
  q.post([&] {
    ran.push_back("a");
    // Goes in behind "b", which was queued before the drain began.
    q.post([&] { ran.push_back("c"); });
  });
  q.post([&] { ran.push_back("b"); });
  q.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MainLoopTest, ShutdownRunsLatePostsThenRefusesForGood) {
  mainLoop q;
  int ran = 0;
  q.post([&] {
    ran++;
    q.post([&] { ran++; });
  });
  q.shutdown();
  EXPECT_EQ(ran, 2);
  EXPECT_TRUE(q.closed());
  EXPECT_FALSE(q.post([&] { ran++; }));
  q.drain();
  EXPECT_EQ(ran, 2);
}

// Drains the process queue on this (UI) thread until |done|.
void PumpUntil(const std::atomic<bool>& done) {
  while (!done) {
    Headless().Step();
    theMainLoop().drain();
  }
}

TEST(OnMainTest, RunsInlineOnTheUIThreadAndWaitsElsewhere) {
  bool inline_ran = false;
  onMain([&] {
    inline_ran = true;
    onMain([] {});  // re-entrant
  });
  EXPECT_TRUE(inline_ran);

  std::atomic<bool> done{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    // Set to the worker's own id first, so the check below passes only if the closure overwrote it
    // on the UI thread.
    ran_on = std::this_thread::get_id();
    onMain([&] { ran_on = std::this_thread::get_id(); });
    done = true;
  });
  // Has to come before join: the worker is blocked in onMain until this thread drains the queue.
  PumpUntil(done);
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  done = false;
  int value = 0;
  std::thread valuer([&] {
    value = onMainValue<int>([] { return 42; });
    done = true;
  });
  PumpUntil(done);
  valuer.join();
  EXPECT_EQ(value, 42);
}

TEST(OnMainTest, WaiterIsReleasedWhenTheClosureThrows) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    onMain([] { throw std::runtime_error("boom"); });
    done = true;
  });
  bool caught = false;
  // The exception leaves drain on this thread, so the loop catches it here and keeps pumping until
  // the worker has returned from onMain. The worker is freed when unwinding destroys the closure
  // and its Raiser.
  while (!done) {
    Headless().Step();
    try {
      theMainLoop().drain();
    } catch (const std::runtime_error&) {
      caught = true;
    }
  }
  worker.join();
  EXPECT_TRUE(caught);
}

// The loop's own wait is made longer than the hang guard, so the await can
// only end through the wake that the delivery sends.
TEST(AwaitTest, UIThreadKeepsTheLoopRunningUntilDelivered) {
  // Put back at the end, because the back end is shared with the other tests.
  const auto bound = Headless().step_bound();
  Headless().SetStepBound(std::chrono::hours(1));
  resultQueue<std::string> q;
  int steps = Headless().steps();
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    deliver(q, std::string("done"));
  });
  std::promise<void> awaited;
  std::thread guard([&, ended = awaited.get_future()] {
    if (ended.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    ADD_FAILURE() << "the delivery did not wake the waiting loop";
    // By now the value is in the queue and only the wake is lacking; an empty injected closure
    // ends the step, so the test fails instead of hanging for an hour.
    Headless().Inject([] {});
  });
  EXPECT_EQ(await(q), "done");
  // Lets the guard return at once, so joining it does not take its full 30 seconds.
  awaited.set_value();
  guard.join();
  t.join();
  Headless().SetStepBound(bound);
  EXPECT_GE(Headless().steps() - steps, 1);

  resultQueue<int> other;
  std::thread waiter([&] { EXPECT_EQ(await(other), 7); });
  // Works whether the waiter is already blocked or not yet started, since the value stays in the
  // queue until it is taken.
  deliver(other, 7);
  waiter.join();
}

TEST(ShutdownTest, AfterTheEndPostsAreDroppedAndOtherThreadsDoNotWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Shutdown closes the process-wide queue for good, so it runs in a child process that reports
  // through its exit code. The Fail status must not come back: onMainValue yields a default Status
  // when its closure is not run.
  EXPECT_EXIT(
      {
        theMainLoop().shutdown();
        bool ok = !postMain([] {});
        bool ran = false;
        std::thread t([&] { onMain([&] { ran = true; }); });
        t.join();
        ok = ok && !ran;
        Status s = Ok();
        std::thread t2([&] { s = onMainValue<Status>([] { return Status(Fail(Error("x"))); }); });
        t2.join();
        ok = ok && s.has_value();
        bool inline_ran = false;
        onMain([&] { inline_ran = true; });
        std::_Exit(ok && inline_ran ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ListenersTest, FireCallsASnapshotInRegistrationOrder) {
  listeners<int> l;
  std::vector<std::string> calls;
  std::function<void()> remove_b;
  l.add([&](int v) {
    calls.push_back("a" + std::to_string(v));
    // Added while fire(1) runs over its snapshot, so its first call is "late2", not "late1". The
    // test on v keeps fire(2) from adding another.
    if (v == 1) l.add([&](int w) { calls.push_back("late" + std::to_string(w)); });
  });
  remove_b = l.add([&](int v) { calls.push_back("b" + std::to_string(v)); });
  l.add([&](int v) {
    calls.push_back("c" + std::to_string(v));
    remove_b();  // still called in this fire
  });
  l.fire(1);
  l.fire(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2", "late2"}));
}

TEST(ListenersTest, OnceListenerAndIdempotentRemover) {
  listeners<> l;
  int once = 0, kept = 0, other = 0;
  auto remove_once = l.add([&] { once++; }, true);
  auto remove_kept = l.add([&] { kept++; });
  l.add([&] { other++; });
  EXPECT_EQ(l.len(), 3u);
  l.fire();
  EXPECT_EQ(l.len(), 2u);
  l.fire();
  EXPECT_EQ(once, 1);
  remove_once();  // already dropped: changes nothing
  remove_kept();
  remove_kept();
  l.fire();
  // kept counts the first two fires and other all three; once stopped after the first.
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(other, 3);
  EXPECT_EQ(l.len(), 1u);
}

TEST(ListenersTest, RemoverOutlivesTheList) {
  std::function<void()> remove;
  {
    listeners<> l;
    remove = l.add([] {});
  }
  // There is nothing to compare: the test passes if calling the remover after the list is
  // destroyed does no harm.
  remove();
}

}  // namespace
}  // namespace vesk
