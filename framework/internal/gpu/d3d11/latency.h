// What a frame costs and whether the swap chain can take one: the two records
// that the present policy reads.
//
// frameCost measures each frame's CPU time (from the start the window host
// was told of to the last draw call) plus its GPU time between two timestamp
// queries, in a ring of four query sets read a few frames later, so that
// reading never stalls. The estimate rises at once to a costlier frame and
// decays by 5 % per measured frame towards cheaper ones.
//
// latency wraps the swap chain's frame latency waitable object: a poll that
// does not block, a wait on the waiter thread that calls back, and one
// signal consumed before each present.
//
// THREAD-SAFETY: frameCost is the renderer thread's. latency's calls come
// from the renderer thread, its waits run on its waiter thread; its lock is
// taken before the waiter's.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_LATENCY_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_LATENCY_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/internal/gpu/d3d11/context.h"
#include "framework/internal/gpu/d3d11/waiter.h"

namespace vesk::gpu::d3d11 {

// What a frame counts as when its cost cannot be measured: one hour, so that
// every frame is slow.
inline constexpr int64_t kUnmeasuredCost = 3'600'000'000'000;
// The refresh period users take while the display's is unknown.
inline constexpr int64_t kDefaultPeriod = 16'666'666;
// The longest wait for the latency object.
inline constexpr uint32_t kLatencyWaitMs = 1000;

struct frameQuery {
  Object disjoint = 0;
  Object t0 = 0;
  Object t1 = 0;
  bool busy = false;
  int64_t main = -1;  // CPU time in ns; -1 unknown.
};

struct frameCost {
  std::array<frameQuery, 4> queries;
  int next = 0;
  int64_t start = 0;     // ns on the renderer's clock; 0 when not set.
  int64_t estimate = 0;  // ns
  int64_t period = 0;    // ns; 0 unknown

  // Makes the four query sets; on a failure releases what was made.
  bool makeQueries(deviceContext& dc);
  void release(deviceContext& dc);
  // The slot this frame is measured in, or nullptr when it is not.
  frameQuery* begin(deviceContext& dc);
  void end(deviceContext& dc, frameQuery* q, int64_t now);
  // The time since start (which it clears), -1 when start is not set.
  int64_t took(int64_t now);
  // Folds finished measurements into estimate.
  void read(deviceContext& dc);
};

class latency {
 public:
  // |handle| is the waitable object (0 none); latency closes it on release.
  explicit latency(Handle handle);
  ~latency();
  latency(const latency&) = delete;
  latency& operator=(const latency&) = delete;

  // Whether the swap chain can take a frame now; never blocks.
  bool ready();
  // Runs |then| on the waiter's thread once the object signals or the wait
  // lapses. A later call during the same wait replaces the callback. When no
  // thread can wait, the wait lapses at once and |then| runs before return.
  void waitThen(std::function<void()> then);
  // Consumes one signal before a present; may block up to the wait limit.
  void take();
  // Drops the callback, waits for a running wait, stops the waiter and
  // closes the object.
  void release();
  // Releases the current object and takes |handle| in its place.
  void adopt(Handle handle);

  struct state;

 private:
  std::shared_ptr<state> s_;
};

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_LATENCY_H_
