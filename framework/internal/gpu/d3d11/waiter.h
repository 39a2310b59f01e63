// Threads that wait so that the UI thread does not: a reusable waiter thread
// woken by an event, the process-wide composition flush that many windows'
// waits share, and the bounded waits built on them.
//
// THREAD-SAFETY: everything here may be called from any thread. A waiter's
// lock is taken after its caller's (a frame latency's lock before its
// waiter's); no lock is held while waiting.
#ifndef FRAMEWORK_INTERNAL_GPU_D3D11_WAITER_H_
#define FRAMEWORK_INTERNAL_GPU_D3D11_WAITER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vesk::gpu::d3d11 {

// A system event or timer as a number; 0 is none.
using Handle = uint64_t;

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

// The system's events: auto-reset unless |manual|. Process-wide values so
// that tests can make creation fail or watch the calls.
struct eventCalls {
  std::function<Handle(bool manual)> make;
  std::function<void(Handle)> set;
  // True only when the handle was signalled within |ms| (kInfinite: no limit).
  std::function<bool(Handle, uint32_t ms)> wait;
  std::function<void(Handle)> close;
};
// The system's own events.
eventCalls systemEvents();
// Replaces the event calls in use (a default-made value restores the
// system's). Not while events are in use.
void setEventCalls(eventCalls c);

Handle newEvent(bool manual);
void setEvent(Handle h);
bool waitHandle(Handle h, uint32_t ms);
void closeHandle(Handle h);

struct waiterThread;

// One thread that runs one fixed function per wake. Wakes that arrive while
// the function runs make it run once more afterwards. The thread may outlive
// its waiter: it holds its own state.
class waiter {
 public:
  waiter();
  ~waiter();
  waiter(const waiter&) = delete;
  waiter& operator=(const waiter&) = delete;

  // False when no thread could be started; the caller then runs its wait on
  // a task of its own. A running thread keeps the function it started with.
  bool wake(std::function<void()> fn);
  // The thread ends after the run it is in; stop does not wait for it.
  void stop();

 private:
  std::shared_ptr<std::mutex> mu_;
  std::shared_ptr<waiterThread> t_;  // Guarded by *mu_.
};

// Adds |event| to the waiters the next composition releases; false when the
// flush thread cannot run.
bool joinFlush(Handle event);
void leaveFlush(Handle event);

// The call that returns after the compositor's next composition (DwmFlush on
// Windows); process-wide so that tests can substitute it.
void setFlushCall(std::function<void()> fn);
std::function<void()> flushCall();

// Waits for the next composition, at most |limitNs|.
void awaitComposed(int64_t limitNs);
// A precise sleep.
void sleepFor(int64_t ns);
// The whole milliseconds a wait of |limitNs| waits for: at least 1.
uint32_t limitMillis(int64_t limitNs);

// Returns after the next composition, never before |leastNs| and, when the
// compositor does not answer, soon after |mostNs|. Process-wide value.
using composeWaitFn = std::function<void(int64_t leastNs, int64_t mostNs)>;
void setComposeWait(composeWaitFn fn);
composeWaitFn composeWait();
// The compose wait over a clock, a composition wait and a sleep.
void composeWaitWith(int64_t leastNs, int64_t mostNs, const std::function<int64_t()>& now,
                     const std::function<void(int64_t)>& await, const std::function<void(int64_t)>& sleep);

// The platform's high-resolution sleep; an ordinary one when no timer can be
// made.
void systemSleep(int64_t ns);
void systemFlush();

}  // namespace vesk::gpu::d3d11

#endif  // FRAMEWORK_INTERNAL_GPU_D3D11_WAITER_H_
