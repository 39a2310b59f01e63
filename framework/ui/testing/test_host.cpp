#include "framework/ui/testing/test_host.h"

namespace vesk::ui::testing {

// A fixed origin keeps test times readable and far from the clock's zero.
TestHost::TestHost() : clock(Time{} + std::chrono::hours(1)) {}

bool TestHost::popupMenu(float x, float y, const platform::Menu& menu,
                         std::function<void(int64_t)> chosen) {
  if (!popupsOn) return false;
  menus.push_back({x, y, menu, std::move(chosen)});
  return true;
}

void TestHost::choose(int64_t id) {
  if (menus.empty() || !menus.back().chosen) return;
  auto fn = std::move(menus.back().chosen);
  menus.back().chosen = nullptr;
  fn(id);
}

void TestHost::dismiss() {
  if (!menus.empty()) menus.back().chosen = nullptr;
}

void TestHost::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  posts_.push_back(std::move(fn));
}

size_t TestHost::pending() {
  std::lock_guard lock(mu_);
  return posts_.size();
}

int TestHost::drain() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      if (posts_.empty()) return ran;
      fn = std::move(posts_.front());
      posts_.pop_front();
    }
    fn();
    ran++;
  }
}

std::function<void()> TestHost::wakeAt(Time at, std::function<void()> fired) {
  size_t index = wakeUps.size();
  wakeUps.push_back({at, std::move(fired)});
  return [this, index] { wakeUps[index].cancelled = true; };
}

void TestHost::fire(size_t index) {
  wakeUp& w = wakeUps[index];
  if (w.cancelled || w.done) return;
  w.done = true;
  auto fn = w.fired;  // the vector may grow while it runs
  fn();
}

int TestHost::fireDue() {
  int fired = 0;
  for (size_t i = 0; i < wakeUps.size(); i++) {
    if (wakeUps[i].cancelled || wakeUps[i].done || wakeUps[i].at > clock) continue;
    fire(i);
    fired++;
  }
  return fired;
}

size_t TestHost::liveWakeUps() const {
  size_t n = 0;
  for (const auto& w : wakeUps) n += !w.cancelled && !w.done;
  return n;
}

void TestHost::present(const scene::Scene& s) {
  presents++;
  presentedWidth = s.Width;
  presentedHeight = s.Height;
  presentedBackground = s.Background;
}

}  // namespace vesk::ui::testing
