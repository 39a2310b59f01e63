/*
 * Waits off the renderer's thread, over event calls that tests can replace. A waiter runs its
 * function on a background task each time it is woken. Separately, one thread for the whole
 * process performs flushes: awaitComposed joins its list with a fresh event, waits within a limit,
 * then leaves the list and closes the event. composeWait wraps that wait so that it lasts at least
 * a given time, unless a replacement was set.
 */
#include "framework/internal/gpu/d3d11/waiter.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/base/background.h"

namespace vesk::gpu::d3d11 {

// Shared by the waiter and its background task, so that the task can finish after the waiter has
// been destroyed. The task closes event itself, on its way out.
struct waiterThread {
  Handle event = 0;
  bool stopped = false;  // Guarded by the waiter's lock.
};

namespace {

std::mutex& callsMu() {
  static std::mutex m;
  return m;
}
eventCalls& calls() {
  static eventCalls c = systemEvents();
  return c;
}
// Returns a copy so that the lock is not held during the call itself; an infinite wait under it
// would block every other event call.
eventCalls current() {
  std::lock_guard<std::mutex> g(callsMu());
  return calls();
}

// The flush joiner: one per process, never destroyed, so that its thread
// never runs over freed state.
struct flushJoiner {
  std::mutex mu;
  std::once_flag once;
  Handle event = 0;
  std::vector<Handle> waiters;  // Guarded by mu, in join order.
  bool signalled = false;       // Guarded by mu.
  std::function<void()> flush;  // Guarded by mu.
  composeWaitFn compose;        // Guarded by mu.
};

flushJoiner& joiner() {
  static auto* j = new flushJoiner();
  return *j;
}

void flushLoop(flushJoiner* j) {
  for (;;) {
    waitHandle(j->event, kInfinite);
    // Runs without mu held, so others can join or leave during a flush. flushCall() takes mu
    // itself and would deadlock if called under it.
    flushCall()();
    // Set under the lock: a waiter that gave up leaves the list and closes
    // its event, which must not be set after that.
    std::lock_guard<std::mutex> g(j->mu);
    for (Handle h : j->waiters) setEvent(h);
    j->waiters.clear();
    j->signalled = false;
  }
}

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void setEventCalls(eventCalls c) {
  std::lock_guard<std::mutex> g(callsMu());
  calls() = c.make ? std::move(c) : systemEvents();
}

Handle newEvent(bool manual) { return current().make(manual); }
void setEvent(Handle h) {
  if (h != 0) current().set(h);
}
bool waitHandle(Handle h, uint32_t ms) { return h != 0 && current().wait(h, ms); }
void closeHandle(Handle h) {
  if (h != 0) current().close(h);
}

waiter::waiter() : mu_(std::make_shared<std::mutex>()) {}
waiter::~waiter() { stop(); }

// Only the call that starts the task keeps fn; later ones just set the event. That event resets
// itself, so several wakes during one run of fn lead to a single further run.
bool waiter::wake(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(*mu_);
  if (t_ == nullptr) {
    const Handle ev = newEvent(false);
    if (ev == 0) return false;
    auto t = std::make_shared<waiterThread>();
    t->event = ev;
    try {
      runInBackground([t, mu = mu_, fn = std::move(fn)] {
        for (;;) {
          waitHandle(t->event, kInfinite);
          {
            std::lock_guard<std::mutex> lg(*mu);
            if (t->stopped) break;
          }
          fn();
        }
        closeHandle(t->event);
      });
    } catch (const std::system_error&) {
      closeHandle(ev);
      return false;
    }
    t_ = std::move(t);
  }
  setEvent(t_->event);
  return true;
}

void waiter::stop() {
  std::lock_guard<std::mutex> g(*mu_);
  if (t_ == nullptr) return;
  std::shared_ptr<waiterThread> t = std::move(t_);
  t_ = nullptr;
  t->stopped = true;
  // Set while the lock is held: the task must take that lock to see stopped, so it cannot close
  // the event before this call is done. stop() does not wait for a running fn.
  setEvent(t->event);
}

bool joinFlush(Handle event) {
  flushJoiner& j = joiner();
  std::lock_guard<std::mutex> g(j.mu);
  // Tried once per process: if the event or the thread cannot be made, this and each later call
  // returns false and callers sleep instead.
  std::call_once(j.once, [&j] {
    j.event = newEvent(false);
    if (j.event == 0) return;
    try {
      // The one flush thread serves every window for the life of the process
      // and has no end to join, unlike the per-renderer tasks.
      std::thread(flushLoop, &j).detach();
    } catch (const std::system_error&) {
      closeHandle(j.event);
      j.event = 0;
    }
  });
  if (j.event == 0) return false;
  j.waiters.push_back(event);
  if (!j.signalled) {
    j.signalled = true;
    setEvent(j.event);
  }
  return true;
}

// Once this returns, the flush thread no longer sets event, so the caller may close it. An event
// already released by a flush is simply not found.
void leaveFlush(Handle event) {
  flushJoiner& j = joiner();
  std::lock_guard<std::mutex> g(j.mu);
  auto it = std::find(j.waiters.begin(), j.waiters.end(), event);
  if (it != j.waiters.end()) j.waiters.erase(it);
}

void setFlushCall(std::function<void()> fn) {
  flushJoiner& j = joiner();
  std::lock_guard<std::mutex> g(j.mu);
  j.flush = std::move(fn);
}

std::function<void()> flushCall() {
  flushJoiner& j = joiner();
  std::lock_guard<std::mutex> g(j.mu);
  if (j.flush) return j.flush;
  return systemFlush;
}

// Rounds down, but to no less than 1: 16,666,667 ns gives 16 and 500,000 ns gives 1.
uint32_t limitMillis(int64_t limitNs) {
  const int64_t ms = limitNs / 1'000'000;
  if (ms < 1) return 1;
  // Below INFINITE, which would wait for ever.
  return static_cast<uint32_t>(std::min<int64_t>(ms, kInfinite - 1));
}

void awaitComposed(int64_t limitNs) {
  const Handle ev = newEvent(false);
  if (ev == 0) {
    sleepFor(limitNs);
    return;
  }
  if (joinFlush(ev)) {
    waitHandle(ev, limitMillis(limitNs));
    leaveFlush(ev);
  } else {
    sleepFor(limitNs);
  }
  closeHandle(ev);
}

void sleepFor(int64_t ns) {
  if (ns > 0) systemSleep(ns);
}

// With a least of 4 ms, an await that returns after 1 ms is followed by a sleep of 3 ms, and one
// that took 6 ms by none. mostNs is only passed on; keeping to it is up to await.
void composeWaitWith(int64_t leastNs, int64_t mostNs, const std::function<int64_t()>& now,
                     const std::function<void(int64_t)>& await, const std::function<void(int64_t)>& sleep) {
  const int64_t start = now();
  await(mostNs);
  const int64_t passed = now() - start;
  if (passed < leastNs) sleep(leastNs - passed);
}

void setComposeWait(composeWaitFn fn) {
  flushJoiner& j = joiner();
  std::lock_guard<std::mutex> g(j.mu);
  j.compose = std::move(fn);
}

composeWaitFn composeWait() {
  {
    flushJoiner& j = joiner();
    std::lock_guard<std::mutex> g(j.mu);
    if (j.compose) return j.compose;
  }
  return [](int64_t least, int64_t most) { composeWaitWith(least, most, steadyNs, awaitComposed, sleepFor); };
}

}  // namespace vesk::gpu::d3d11
