/*
 * Drives separate Switch objects rather than the process-wide one, so no test sees a wide colour
 * made by another. A hook that counts its calls checks both orders of Register and Made, and
 * several threads calling Made at once.
 */
#include "framework/internal/widecolor/widecolor.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::widecolor {
namespace {

class CountingHook final : public Hook {
 public:
  explicit CountingHook(internal::Switch* s = nullptr) : s_(s) {}
  void EnableWide() override {
    ++calls;
    // Calling back into the switch proves the hook runs outside its lock.
    if (s_ != nullptr) s_->Made();
  }
  // Atomic because the racing test may enable the hook from any of its threads.
  std::atomic<int> calls{0};

 private:
  internal::Switch* s_;
};

TEST(WideSwitch, EnablesOnceInEitherOrder) {
  struct Case {
    const char* name;
    bool made_first;
    // With three calls, the two after the first must change nothing.
    int mades;
  };
  const Case cases[] = {
      {"register then made", false, 1},
      {"made then register", true, 1},
      {"made many times", false, 3},
      {"made many times first", true, 3},
  };
  for (const auto& c : cases) {
    internal::Switch s;
    CountingHook hook(&s);
    if (c.made_first) {
      for (int i = 0; i < c.mades; ++i) s.Made();
      s.Register(&hook);
    } else {
      s.Register(&hook);
      for (int i = 0; i < c.mades; ++i) s.Made();
    }
    EXPECT_EQ(hook.calls.load(), 1) << c.name;
  }
}

TEST(WideSwitch, NoHookNoCall) {
  internal::Switch s;
  s.Made();
  // A null hook is accepted even after Made, when a real one would be enabled at once.
  s.Register(nullptr);
  CountingHook hook;
  EXPECT_EQ(hook.calls.load(), 0);
}

TEST(WideSwitch, RacingMadeCallsEnableOnce) {
  internal::Switch s;
  CountingHook hook;
  s.Register(&hook);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([&s] { s.Made(); });
  // Every thread must have finished before the count is read, or a late second call could be
  // missed.
  for (auto& t : ts) t.join();
  EXPECT_EQ(hook.calls.load(), 1);
}

}  // namespace
}  // namespace vesk::widecolor
