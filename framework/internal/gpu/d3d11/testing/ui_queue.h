// The UI thread's queue of posted work in the renderer tests, drained by the
// test itself.
//
// THREAD-SAFETY: post from any thread; runOne on the test's thread.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_UI_QUEUE_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_UI_QUEUE_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vesk::gpu::d3d11::testing {

struct uiQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> q;
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(mu);
    q.push_back(std::move(fn));
    cv.notify_all();
  }
  // Runs one posted item; false when none came within the bound.
  bool runOne() {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> l(mu);
      if (!cv.wait_for(l, std::chrono::seconds(30), [this] { return !q.empty(); })) return false;
      fn = std::move(q.front());
      q.pop_front();
    }
    fn();
    return true;
  }
};

}  // namespace vesk::gpu::d3d11::testing

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_TESTING_UI_QUEUE_H_
