#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/internal/gpu/d3d11/waiter.h"

namespace vesk::gpu::d3d11 {

namespace {

// An event with the system's semantics, for the logic to run on here.
struct event {
  std::mutex mu;
  std::condition_variable cv;
  bool manual = false;
  bool set = false;
};

event* of(Handle h) { return reinterpret_cast<event*>(static_cast<uintptr_t>(h)); }

}  // namespace

eventCalls systemEvents() {
  eventCalls c;
  c.make = [](bool manual) {
    auto* e = new event();
    e->manual = manual;
    return static_cast<Handle>(reinterpret_cast<uintptr_t>(e));
  };
  c.set = [](Handle h) {
    event* e = of(h);
    std::lock_guard<std::mutex> g(e->mu);
    e->set = true;
    e->cv.notify_all();
  };
  c.wait = [](Handle h, uint32_t ms) {
    event* e = of(h);
    std::unique_lock<std::mutex> l(e->mu);
    auto ready = [e] { return e->set; };
    if (ms == kInfinite) {
      e->cv.wait(l, ready);
    } else if (!e->cv.wait_for(l, std::chrono::milliseconds(ms), ready)) {
      return false;
    }
    if (!e->manual) e->set = false;
    return true;
  };
  c.close = [](Handle h) { delete of(h); };
  return c;
}

// No compositor to wait for: one refresh of a 60 Hz display stands for it.
void systemFlush() { std::this_thread::sleep_for(std::chrono::microseconds(16667)); }

void systemSleep(int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }

}  // namespace vesk::gpu::d3d11
