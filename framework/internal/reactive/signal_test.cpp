/*
 * Writes signals through their handles and checks what was stored, how often subscribed effects
 * ran, and what the raw node records. The node's version and the runtime's epoch reveal an
 * announcement even where no effect subscribes or the value looks the same. Effects run once when
 * created, so run counts start at 1.
 */
#include "framework/internal/reactive/signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

// Whether a Set of |next| over |stored| is a change, and what stays stored.
TEST(Signal, FloatEquality) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double stored;
    double next;
    bool change;
  };
  // NaN differs even from itself, so writing it is a change each time. The two zeros compare
  // equal, so the stored one keeps its sign.
  const Case kCases[] = {
      {"nan over nan", kNaN, kNaN, true},
      {"nan over 1", 1.0, kNaN, true},
      {"-0 over +0", 0.0, -0.0, false},
      {"+0 over -0", -0.0, 0.0, false},
      {"same", 2.5, 2.5, false},
      {"different", 2.5, 3.5, true},
  };
  for (const auto& c : kCases) {
    auto s = NewSignal(c.stored);
    // The version tells whether the write was announced, which comparing values could not do for
    // NaN.
    uint64_t v = s.raw()->version;
    s.Set(c.next);
    EXPECT_EQ(s.raw()->version != v, c.change) << c.name;
    if (!c.change) {
      // The sign bit is compared because == cannot tell -0.0 from 0.0.
      EXPECT_EQ(std::signbit(s.Peek()), std::signbit(c.stored)) << c.name;
    }
  }
  auto f = NewSignal(0.0f);
  f.Set(-0.0f);
  EXPECT_FALSE(std::signbit(f.Peek()));
}

TEST(Signal, EqualWriteTouchesNothing) {
  auto s = NewSignal(std::string("a"));
  int runs = 0;
  auto e = NewEffect([&] {
    s.Get();
    ++runs;
  });
  // Both counters are read after the effect exists, so only the Set below lies between the
  // readings.
  uint64_t epoch = internal::rt.epoch;
  uint64_t version = s.raw()->version;
  s.Set("a");
  EXPECT_EQ(internal::rt.epoch, epoch);
  EXPECT_EQ(s.raw()->version, version);
  EXPECT_EQ(runs, 1);
  e.Dispose();
}

struct Row {
  std::vector<int> cells;
};  // No ==: every write is a change.

TEST(Signal, ListsAndRecordsWithoutEqualityAlwaysChange) {
  auto list = NewSignal(std::vector<int>{1, 2});
  auto row = NewSignal(Row{{1}});
  auto custom = NewSignalFunc(std::vector<int>{1}, nullptr);
  int runs = 0;
  auto e = NewEffect([&] {
    list.Get();
    row.Get();
    custom.Get();
    ++runs;
  });
  // Writing back the signal's own value still counts as a change for all three, so three writes
  // after the first run give 4.
  list.Set(list.Peek());
  row.Set(row.Peek());
  custom.Set(custom.Peek());
  EXPECT_EQ(runs, 4);
  e.Dispose();
}

TEST(Signal, CustomEquality) {
  // Values in the same ten are equal: 15 / 10 and 10 / 10 are both 1, so 10 stays stored, while 25
  // / 10 is 2 and replaces it.
  auto s = NewSignalFunc(10, [](int a, int b) { return a / 10 == b / 10; });
  s.Set(15);
  EXPECT_EQ(s.Peek(), 10);
  s.Set(25);
  EXPECT_EQ(s.Peek(), 25);
}

TEST(Signal, EmptyRecordChangesOnlyThroughNotify) {
  auto s = NewSignal(Empty{});
  int runs = 0;
  auto e = NewEffect([&] {
    s.Get();
    ++runs;
  });
  // Two Empty values are equal, so Set returns early; Notify skips the equality and wakes the
  // effect.
  s.Set(Empty{});
  EXPECT_EQ(runs, 1);
  s.Notify();
  EXPECT_EQ(runs, 2);
  e.Dispose();
}

TEST(Signal, NotifyWithoutSubscribersMovesVersionAndEpoch) {
  auto s = NewSignal(1);
  uint64_t epoch = internal::rt.epoch;
  s.Notify();
  // One Notify takes a new signal's version from 0 to 1 and moves the epoch by one, with nobody
  // subscribed.
  EXPECT_EQ(s.raw()->version, 1u);
  EXPECT_EQ(internal::rt.epoch, epoch + 1);
}

TEST(Signal, UpdateAndPeekDoNotSubscribe) {
  auto s = NewSignal(1);
  auto t = NewSignal(0);
  int runs = 0;
  auto e = NewEffect([&] {
    ++runs;
    t.Get();
    s.Peek();
  });
  auto u = NewEffect([&] {
    t.Get();
    // Update reads the old value without tracking, so u does not subscribe to the signal it
    // writes.
    s.Update([](int v) { return v + 1; });
  });
  int before = runs;
  s.Set(100);
  EXPECT_EQ(runs, before);
  // The dependency list of u holds t and ends there, so s was not recorded.
  EXPECT_EQ(u.raw()->deps->src, t.raw());
  EXPECT_EQ(u.raw()->deps->nextDep, nullptr);
  e.Dispose();
  u.Dispose();
  EXPECT_EQ(s.raw()->subs, nullptr);
}

TEST(Signal, GetWithoutObserverRecordsNothing) {
  auto s = NewSignal(1);
  // With no computation running there is nothing to link, so the subscriber list stays empty.
  s.Get();
  EXPECT_EQ(s.raw()->subs, nullptr);
}

TEST(Signal, OwnedWriteSetsTheStatusBit) {
  auto s = NewSignal(1);
  s.OwnedWrite();
  EXPECT_TRUE(s.raw()->status & internal::kOwnedWrite);
  // The bit does not alter a plain write from outside a computation.
  s.Set(2);
  EXPECT_EQ(s.Peek(), 2);
}

TEST(Signal, FormatsItsValueWithTheSpec) {
  auto i = NewSignal(42);
  auto d = NewSignal(3.14159);
  auto t = NewSignal(std::string("hi"));
  struct Case {
    std::string got;
    const char* want;
  };
  // The strings are built here, outside any computation, so these reads subscribe nothing.
  const Case kCases[] = {
      {fmt::format("{}", i), "42"},
      {fmt::format("{:05d}", i), "00042"},
      {fmt::format("{:x}", i), "2a"},
      {fmt::format("{:.2f}", d), "3.14"},
      {fmt::format("[{:>4}]", t), "[  hi]"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
  // Formatting reads as Get does: inside a computation it subscribes.
  int runs = 0;
  // Formatting is the effect's only read of i, so the second run can come only from that
  // subscription.
  auto e = NewEffect([&] {
    (void)fmt::format("{}", i);
    ++runs;
  });
  i.Set(7);
  EXPECT_EQ(runs, 2);
  e.Dispose();
}

}  // namespace
}  // namespace vesk::reactive
