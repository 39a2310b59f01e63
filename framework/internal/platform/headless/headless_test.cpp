/*
 * Drives the headless back end by hand, so that its loop, windows and in-memory surfaces can be
 * checked without a display. The loop and window tests give Init a recording handler, queue work
 * with Signal, Wake, Inject or a frame request, let Step or Run deliver it, then read the counts
 * left in the handlers, the backend or the surface. Where other threads take part, joins and an
 * atomic flag fix the order, so that the expected counts do not depend on timing.
 */
#include "framework/internal/platform/headless/headless.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace vesk::platform::headless {
namespace {

using namespace std::chrono_literals;

class RecordingHandler : public AppHandler {
 public:
  std::function<void()> on_dispatch;
  std::function<void()> on_ready;
  int ready = 0, dispatch = 0;
  std::vector<std::string> power;
  void Ready() override {
    ready++;
    if (on_ready) on_ready();
  }
  void Dispatch() override {
    // The count goes up before the hook runs, so a hook can tell which dispatch it is in; a later
    // test signals only while the count is 1.
    dispatch++;
    if (on_dispatch) on_dispatch();
  }
  void Terminating() override {}
  void MenuItemClicked(int64_t) override {}
  void ThemeChanged() override {}
  void DisplaysChanged() override {}
  void LocaleChanged() override {}
  void PowerEvent(const std::string& name) override { power.push_back(name); }
  void HotkeyPressed(int64_t) override {}
  void NotificationClicked(const std::string&) override {}
  void NetworkChanged(NetworkStatus) override {}
};

TEST(HeadlessLoopTest, SignalsBeforeTheDispatchCoalesce) {
  auto b = Backend::New();
  RecordingHandler h;
  ASSERT_TRUE(b->Init(&h, {}));
  std::thread t1([&] { b->Signal(); });
  std::thread t2([&] { b->Signal(); });
  t1.join();
  t2.join();
  // Both threads are joined by now, so the two signals are surely pending together: two are
  // counted, one dispatch is raised.
  b->Step();
  EXPECT_EQ(b->signals(), 2);
  EXPECT_EQ(h.dispatch, 1);
}

TEST(HeadlessLoopTest, SignalDuringDispatchAsksForAnother) {
  auto b = Backend::New();
  RecordingHandler h;
  ASSERT_TRUE(b->Init(&h, {}));
  h.on_dispatch = [&] {
    // Only the first dispatch signals again, so the second Step has one request to serve and the
    // count ends at 2.
    if (h.dispatch == 1) b->Signal();
  };
  b->Signal();
  b->Step();
  b->Step();
  EXPECT_EQ(h.dispatch, 2);
}

// Runs one Step on another thread; false when it has not returned within a
// hang guard, after which it is let go with an injected event.
bool StepReturns(Backend& b) {
  auto step = std::async(std::launch::async, [&] { b.Step(); });
  if (step.wait_for(30s) == std::future_status::ready) return true;
  // The future from std::async waits for its task when destroyed, so returning with the Step still
  // blocked would hang the test instead of failing it.
  b.Inject([] {});
  return false;
}

TEST(HeadlessLoopTest, WakeEndsAWaitingStepAndIdleStepIsBounded) {
  auto b = Backend::New();
  RecordingHandler h;
  ASSERT_TRUE(b->Init(&h, {}));
  // Kept for the last part, which needs the backend's own limit again instead of the hour.
  const auto default_bound = b->step_bound();
  // Far beyond the hang guard: a Step that returns was ended by the wake.
  b->SetStepBound(1h);
  b->Wake();  // nobody waiting: the next Step returns at once
  EXPECT_TRUE(StepReturns(*b)) << "the wake made before the Step was lost";

  std::atomic<bool> woke{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    // Set before the wake, so a Step ended by this wake must see true; false would point to a wake
    // left over from the part above.
    woke = true;
    b->Wake();
  });
  EXPECT_TRUE(StepReturns(*b)) << "the wake did not end the waiting Step";
  EXPECT_TRUE(woke) << "the Step returned before anything woke it";
  waker.join();

  b->SetStepBound(default_bound);
  EXPECT_TRUE(StepReturns(*b)) << "with nothing arriving the Step waits for ever";
  EXPECT_EQ(h.dispatch, 0);
}

TEST(HeadlessLoopTest, RunRaisesReadyOnceAndQuitEndsIt) {
  auto b = Backend::New();
  RecordingHandler h;
  ASSERT_TRUE(b->Init(&h, {}));
  h.on_ready = [&] { b->Inject([&] { b->handler()->PowerEvent("suspend"); }); };
  h.on_dispatch = [&] { b->Quit(); };
  // The signal is pending before Run starts. Its dispatch makes the only Quit call here, yet the
  // event injected from Ready must have been handled when Run returns.
  std::thread poster([&] { b->Signal(); });
  poster.join();
  ASSERT_TRUE(b->Run());
  EXPECT_EQ(h.ready, 1);
  EXPECT_EQ(h.power, std::vector<std::string>{"suspend"});
  EXPECT_EQ(b->quits(), 1);
}

TEST(HeadlessLoopTest, InitErrorIsReturnedAndCapabilityIsOptional) {
  auto b = Backend::New({Error("headless: no seat"), false});
  RecordingHandler h;
  auto st = b->Init(&h, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "headless: no seat");
  EXPECT_EQ(dynamic_cast<ExitBackend*>(b.get()), nullptr);
  EXPECT_NE(dynamic_cast<ExitBackend*>(Backend::New().get()), nullptr);
}

class CountingWindowHandler : public WindowHandler {
 public:
  int frames = 0, closed = 0, focused = 0, blurred = 0;
  bool refuse = false;
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    if (e.Kind == event_kind::kFrame) frames++;
    return true;
  }
  bool ShouldClose() override { return !refuse; }
  void Closed() override { closed++; }
  void Focused() override { focused++; }
  void Blurred() override { blurred++; }
};

TEST(HeadlessWindowTest, SurfaceKeepsFramesAndCoalescesRequests) {
  auto b = Backend::New();
  RecordingHandler h;
  ASSERT_TRUE(b->Init(&h, {}));
  CountingWindowHandler wh;
  WindowOptions opts;
  opts.Width = 2;
  opts.Height = 1;
  opts.Surface = true;
  auto w = b->NewWindow(opts, &wh);
  ASSERT_TRUE(w);
  auto* s = dynamic_cast<HeadlessSurface*>((*w)->Surface());
  ASSERT_NE(s, nullptr);
  s->RequestFrame();
  s->RequestFrame();
  b->Step();
  EXPECT_EQ(wh.frames, 1);

  std::string row = "\x01\x02\x03\xff\x04\x05\x06\xff";
  row += "pad!";  // stride 12
  s->PresentPixels(row.substr(0, 11), 12, 2, 1);  // one byte short
  EXPECT_EQ(s->presents, 0);
  s->PresentPixels(row, 12, 2, 1);
  EXPECT_EQ(s->presents, 1);
  // Two pixels of four bytes fill 8 bytes of the 12-byte stride; the 4 bytes of padding are not
  // kept.
  EXPECT_EQ(s->pixels, row.substr(0, 8));
  s->PresentPixels(row, 12, 0, 1);
  EXPECT_EQ(s->presents, 1);
}

// A frame asked for by a window that is gone before the loop runs it is
// dropped without reading the freed surface (caught by ASan).
TEST(HeadlessWindowTest, FrameRequestOfAClosedWindowIsDropped) {
  auto b = Backend::New();
  RecordingHandler h;
  ASSERT_TRUE(b->Init(&h, {}));
  CountingWindowHandler wh;
  WindowOptions opts;
  opts.Width = 2;
  opts.Height = 1;
  opts.Surface = true;
  auto w = b->NewWindow(opts, &wh);
  ASSERT_TRUE(w);
  (*w)->Surface()->RequestFrame();
  w->reset();
  b->Step();
  EXPECT_EQ(wh.frames, 0);
}

TEST(HeadlessWindowTest, FocusMovesAndUserCloseAsksTheHandler) {
  auto b = Backend::New();
  RecordingHandler h;
  ASSERT_TRUE(b->Init(&h, {}));
  CountingWindowHandler h1, h2;
  auto w1 = b->NewWindow({}, &h1);
  auto w2 = b->NewWindow({}, &h2);
  ASSERT_TRUE(w1 && w2);
  (*w1)->Show();
  (*w2)->Show();
  EXPECT_EQ(h1.blurred, 1);
  EXPECT_TRUE((*w2)->IsFocused());
  auto* hw2 = static_cast<HeadlessWindow*>(w2->get());
  h2.refuse = true;
  hw2->UserClose();
  EXPECT_EQ(h2.closed, 0);
  h2.refuse = false;
  hw2->UserClose();
  EXPECT_EQ(h2.closed, 1);
  // The closed window has left the backend's list although w2 still owns the object; only the
  // first window remains.
  EXPECT_EQ(b->windows.size(), 1u);
}

}  // namespace
}  // namespace vesk::platform::headless
