// The main queue: closures posted from any thread, run on the UI thread when the
// native loop dispatches it, and the helpers that every framework operation uses
// to reach the UI thread and to wait for native results.
//
// THREAD-SAFETY: post, postMain, onMain, onMainValue, await and deliver may be
// called from any thread; drain and shutdown only on the UI thread. No lock is
// held while a closure runs or while the back end is signalled.
#ifndef FRAMEWORK_MAIN_LOOP_H_
#define FRAMEWORK_MAIN_LOOP_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/internal/platform/platform.h"

namespace vesk {

// The process-wide back end, made on first use from any thread. VESK_PLATFORM
// picks it by name: "gtk" (the default on Linux) or "headless".
platform::Backend& backend();
// Installs |b| as the process's back end; only before the first backend() call.
// Returns false when one was already made.
bool SetBackendForTesting(std::unique_ptr<platform::Backend> b);

class mainLoop {
 public:
  // False when the queue is closed; |fn| is then dropped.
  bool post(std::function<void()> fn);
  // Runs every queued closure in order, also those posted meanwhile.
  void drain();
  // Drains until the queue stays empty, then closes it for good.
  void shutdown();
  bool closed();

 private:
  std::mutex mu_;
  // Guarded by mu_.
  std::deque<std::function<void()>> pending_;
  bool closed_ = false;
};

mainLoop& theMainLoop();

bool isMainThread();
bool postMain(std::function<void()> fn);
// Runs |fn| on the UI thread and returns after it ran: inline on the UI thread,
// else through the queue, waiting. After shutdown another thread returns at once
// without running it.
void onMain(const std::function<void()>& fn);
inline void RunOnMain(const std::function<void()>& fn) { onMain(fn); }

// The result of |fn| run through onMain; T{} when it could not run.
template <typename T>
T onMainValue(const std::function<T()>& fn) {
  T result{};
  onMain([&] { result = fn(); });
  return result;
}

// A queue with room for one result, between a native operation's completion and
// the caller waiting for it.
template <typename T>
class resultQueue {
 public:
  void put(T v) {
    {
      std::lock_guard lock(mu_);
      value_ = std::move(v);
    }
    cv_.notify_all();
  }
  std::optional<T> tryTake() {
    std::lock_guard lock(mu_);
    std::optional<T> v = std::move(value_);
    value_.reset();
    return v;
  }
  T take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return value_.has_value(); });
    T v = std::move(*value_);
    value_.reset();
    return v;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;  // with mu_
  std::optional<T> value_;      // Guarded by mu_.
};

// On the UI thread the native loop keeps running (Step) until the result is
// there; elsewhere this blocks.
template <typename T>
T await(resultQueue<T>& q) {
  if (!isMainThread()) return q.take();
  for (;;) {
    if (auto v = q.tryTake()) return std::move(*v);
    backend().Step();
  }
}

template <typename T>
void deliver(resultQueue<T>& q, T v) {
  q.put(std::move(v));
  backend().Wake();
}

}  // namespace vesk

#endif  // FRAMEWORK_MAIN_LOOP_H_
