/*
 * Checks the pieces that turn cross-thread signals, queued closures and setting changes into work
 * for one thread, without creating a window. The gate and the queue are driven from four threads
 * and judged after the joins, so the checks rest on totals and per-thread order and not on timing.
 * The routing table feeds a wParam and an optional text to settingsChange and compares the whole
 * settingsActions value.
 */
#include "framework/internal/windows/app_messages.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk::windows {
namespace {

TEST(SignalGate, CoalescesUntilDisarmed) {
  signalGate g;
  EXPECT_TRUE(g.arm());
  EXPECT_FALSE(g.arm());
  g.disarm();  // the UI thread, before it drains
  EXPECT_TRUE(g.arm());  // a signal from inside the drain posts again
}

TEST(SignalGate, ManyThreadsArmOnce) {
  signalGate g;
  std::atomic<int> posts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2500; ++i)
        if (g.arm()) ++posts;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(posts.load(), 1);
}

TEST(PostedQueue, OneRunMessagePerBatchInOrder) {
  postedQueue q;
  std::vector<int> ran;
  std::atomic<int> firsts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2500; ++i)
        if (q.push([&ran, t, i] { ran.push_back(t * 10000 + i); })) ++firsts;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(firsts.load(), 1);
  auto batch = q.take();
  ASSERT_EQ(batch.size(), 10000u);
  // The closures run here on one thread after the joins, so ran needs no lock.
  for (auto& fn : batch) fn();
  // Each thread's closures run in the order that thread queued them.
  std::array<int, 4> next{};
  for (int v : ran) {
    // Thread and index share one number: 20007 is closure 7 of thread 2, and next[2] must stand at
    // 7 when it comes up.
    const int t = v / 10000;
    EXPECT_EQ(v % 10000, next[static_cast<size_t>(t)]++);
  }
  EXPECT_TRUE(q.take().empty());
  EXPECT_FALSE(q.pending());
}

TEST(PostedQueue, ClosureQueuedWhileRunningStartsANewBatch) {
  postedQueue q;
  int second = 0;
  ASSERT_TRUE(q.push([&] { EXPECT_TRUE(q.push([&] { ++second; })); }));
  // take empties the queue before the first closure runs, so the nested push opens a new batch and
  // its closure waits for the second take.
  for (auto& fn : q.take()) fn();
  EXPECT_EQ(second, 0);
  for (auto& fn : q.take()) fn();
  EXPECT_EQ(second, 1);
}

TEST(SettingsChange, Routing) {
  using S = settingsActions;
  struct Case {
    const char* name;
    uint64_t wparam;
    std::optional<std::u16string_view> text;
    S want;
  };
  const Case kCases[] = {
      {"colour set: theme once, trays, menus", 0, u"ImmersiveColorSet", {true, true, true, true, false}},
      {"intl: locale only", 0, u"intl", {false, false, false, false, true}},
      {"high contrast with no text", 0x43, std::nullopt, {true, false, true, false, false}},
      {"client-area animation", 0x1043, u"", {true, false, true, false, false}},
      {"text scale", 0, u"TextScaleFactor", {true, false, true, false, false}},
      {"unrelated", 0x2F, u"Environment", {}},
      {"null text", 0, std::nullopt, {}},
      {"prefix is no match", 0, u"intlx", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(settingsChange(c.wparam, c.text), c.want) << c.name;
}

}  // namespace
}  // namespace vesk::windows
