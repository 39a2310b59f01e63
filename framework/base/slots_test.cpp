#include "framework/base/slots.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A context that is already done takes no slot, even a free one.
TEST(Slots, DoneContextTakesNoSlot) {
  Slots slots(1);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto got = slots.Acquire(ctx);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().IsCancelled());
  EXPECT_TRUE(slots.Acquire(Context::Background()));
}

// A wait for a full set ends when the context does, with its error, and leaves
// the count as it was.
TEST(Slots, WaitEndsWithTheContext) {
  struct Case {
    const char* name;
    bool deadline;
  };
  constexpr Case kCases[] = {{"cancelled", false}, {"deadline", true}};
  for (const auto& c : kCases) {
    Slots slots(1);
    ASSERT_TRUE(slots.Acquire(Context::Background())) << c.name;
    auto [ctx, cancel] = c.deadline ? WithTimeout(Context::Background(), 20ms) : WithCancel(Context::Background());
    auto waiter = std::async(std::launch::async, [&, ctx = ctx] { return slots.Acquire(ctx); });
    if (!c.deadline) cancel();
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready) << c.name;
    auto got = waiter.get();
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().IsDeadline(), c.deadline) << c.name;
    EXPECT_EQ(got.error().IsCancelled(), !c.deadline) << c.name;
    cancel();
    slots.Release();
    EXPECT_TRUE(slots.Acquire(Context::Background())) << c.name;
  }
}

TEST(Slots, ReleaseLetsAWaiterIn) {
  Slots slots(2);
  ASSERT_TRUE(slots.Acquire(Context::Background()));
  ASSERT_TRUE(slots.Acquire(Context::Background()));
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30s);
  auto waiter = std::async(std::launch::async, [&, ctx = ctx] { return slots.Acquire(ctx); });
  slots.Release();
  ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  cancel();
}

}  // namespace
}  // namespace vesk
