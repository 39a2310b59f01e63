/*
 * Drives engine::schedule, runTimers and stopTimers on a test host. Moving the clock with
 * advance() and delivering a wake-up with fire() or fireDue() are separate steps, so a test can
 * deliver a wake-up before its timer is due or let one wake-up find several timers due. Callbacks
 * record themselves in locals, which show what ran and in what order.
 */
#include <gtest/gtest.h>

#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

struct Window {
  testing::TestHost host;
  engine e{&host};
};

TEST(Timers, DueTimersRunInScheduleOrder) {
  Window w;
  std::vector<int> ran;
  w.e.schedule(milliseconds(20), [&] { ran.push_back(1); });
  w.e.schedule(milliseconds(10), [&] { ran.push_back(2); });
  w.e.schedule(milliseconds(50), [&] { ran.push_back(3); });
  w.host.advance(milliseconds(30));
  // One wake-up serves every timer due by then.
  w.host.fire(1);
  // At 30 ms the timers for 20 ms and 10 ms are both due. runTimers searches the list from the
  // front, so they run in the order they were scheduled, not by deadline.
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(w.host.liveWakeUps(), 1u);  // the first timer's wake-up was cancelled
  w.host.advance(milliseconds(30));
  w.host.fireDue();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(w.e.timers.empty());
}

TEST(Timers, ScheduledFromATimerWaitsForItsOwnWakeUp) {
  Window w;
  std::vector<std::string> ran;
  w.e.schedule(milliseconds(5), [&] {
    ran.push_back("outer");
    w.e.schedule(milliseconds(0), [&] { ran.push_back("zero"); });
    // Both inner timers are newer than the running pass, so they need a deadline strictly before 5
    // ms. The negative one has 4 ms and runs in this pass; the zero one has exactly 5 ms and
    // waits.
    w.e.schedule(milliseconds(-1), [&] { ran.push_back("negative"); });
  });
  w.host.advance(milliseconds(5));
  w.host.fire(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "negative"}));
  w.host.fireDue();
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "negative", "zero"}));
}

TEST(Timers, EarlyWakeUpAsksAgain) {
  Window w;
  int ran = 0;
  w.e.schedule(milliseconds(100), [&] { ran++; });
  w.host.advance(milliseconds(99));
  w.host.fire(0);  // a system timer firing a little early
  EXPECT_EQ(ran, 0);
  ASSERT_EQ(w.host.liveWakeUps(), 1u);
  w.host.advance(milliseconds(1));
  w.host.fireDue();
  EXPECT_EQ(ran, 1);
}

TEST(Timers, CancelAndClose) {
  Window w;
  int ran = 0;
  auto cancel = w.e.schedule(milliseconds(1), [&] { ran++; });
  cancel();
  // The first call dropped the timer, so the second finds nothing to remove.
  cancel();
  EXPECT_TRUE(w.host.wakeUps[0].cancelled);
  auto after = w.e.schedule(milliseconds(1), [&] { ran++; });
  w.host.advance(milliseconds(1));
  w.host.fireDue();
  EXPECT_EQ(ran, 1);
  after();  // after it ran: nothing
  w.e.schedule(milliseconds(1), [&] { ran++; });
  w.e.stopTimers();
  EXPECT_EQ(w.host.liveWakeUps(), 0u);
  w.e.closed = true;
  auto inert = w.e.schedule(milliseconds(0), [&] { ran++; });
  inert();
  w.e.runTimers(w.host.now() + milliseconds(10));
  EXPECT_EQ(ran, 1);
}

// A delay past the clock's range means never, not a deadline wrapped round
// into the past.
TEST(Timers, HugeDelaysWaitInsteadOfOverflowing) {
  Window w;
  // With the clock already past its start, adding the largest delay would overflow without
  // saturation.
  w.host.advance(std::chrono::hours(1));
  int ran = 0;
  w.e.schedule(std::chrono::nanoseconds::max(), [&] { ran++; });
  w.e.schedule(std::chrono::nanoseconds::max() - milliseconds(1), [&] { ran++; });
  w.host.advance(std::chrono::hours(24 * 365));
  w.host.fireDue();
  w.e.runTimers(w.host.now());
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(w.e.timers.size(), 2u);
}

}  // namespace
}  // namespace vesk::ui
