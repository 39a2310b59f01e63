/*
 * Runs both records as small state machines. A query slot turns busy in end() and free again in
 * read(), which takes slots oldest first and stops at the first unfinished one. On the latency
 * side a signal becomes a token and a wait that ran out becomes a lapse; either lets ready() say
 * yes, and take() clears both. The state is held by shared pointers, so a wait on another thread
 * keeps it alive until that wait is done.
 */
#include "framework/internal/gpu/d3d11/latency.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/base/background.h"

namespace vesk::gpu::d3d11 {

bool frameCost::makeQueries(deviceContext& dc) {
  for (frameQuery& q : queries) {
    for (Object* o : {&q.disjoint, &q.t0, &q.t1}) {
      const uint32_t type = o == &q.disjoint ? kQueryTimestampDisjoint : kQueryTimestamp;
      if (dc.CreateQuery(type, o) < 0) {
        *o = 0;
        // The queries made so far are nonzero and get released; the failed one was just zeroed, so
        // release() skips it.
        release(dc);
        return false;
      }
    }
  }
  return true;
}

void frameCost::release(deviceContext& dc) {
  for (frameQuery& q : queries) {
    for (Object* o : {&q.t1, &q.t0, &q.disjoint}) {
      if (*o != 0) dc.Release(*o);
      *o = 0;
    }
    q.busy = false;
  }
}

frameQuery* frameCost::begin(deviceContext& dc) {
  frameQuery& q = queries[static_cast<size_t>(next)];
  // A slot whose results are still pending is not reused: the frame goes unmeasured, and next
  // stays put until read() frees the slot.
  if (q.disjoint == 0 || q.busy) return nullptr;
  dc.Begin(q.disjoint);
  // A timestamp query has no Begin; End alone records the time.
  dc.End(q.t0);
  return &q;
}

void frameCost::end(deviceContext& dc, frameQuery* q, int64_t now) {
  if (q == nullptr) return;
  dc.End(q->t1);
  dc.End(q->disjoint);
  q->busy = true;
  q->main = took(now);
  next = (next + 1) % 4;
}

int64_t frameCost::took(int64_t now) {
  if (start == 0) return -1;
  const int64_t d = now - start;
  start = 0;
  return d;
}

void frameCost::read(deviceContext& dc) {
  for (int pass = 0; pass < 4; pass++) {
    frameQuery* q = nullptr;
    for (int i = 0; i < 4 && q == nullptr; i++) {
      // Starting at next finds the oldest busy slot: with next = 2 and slots 0 and 1 busy, the
      // search passes 2 and 3 and picks 0.
      frameQuery& c = queries[static_cast<size_t>((next + i) % 4)];
      if (c.busy) q = &c;
    }
    if (q == nullptr) return;
    timestampDisjoint dj;
    uint64_t t0 = 0, t1 = 0;
    // Younger slots cannot be done before the oldest.
    if (dc.GetData(q->disjoint, &dj, sizeof dj, kGetDataDoNotFlush) != kOK) return;
    if (dc.GetData(q->t0, &t0, sizeof t0, kGetDataDoNotFlush) != kOK) return;
    if (dc.GetData(q->t1, &t1, sizeof t1, kGetDataDoNotFlush) != kOK) return;
    q->busy = false;
    if (q->main < 0 || dj.Disjoint != 0 || dj.Frequency == 0 || t0 > t1) continue;
    const double cost = static_cast<double>(q->main) +
                        static_cast<double>(t1 - t0) / static_cast<double>(dj.Frequency) * 1e9;
    // Saturated: a bogus frequency must not overflow the conversion.
    const int64_t c = cost >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(cost);
    // With an estimate of 10 ms, a 4 ms frame gives 9.5 ms and a 12 ms frame gives 12 ms.
    estimate = std::max(c, static_cast<int64_t>(0.95 * static_cast<double>(estimate)));
  }
}

struct latency::state {
  Handle handle = 0;
  std::mutex mu;
  std::condition_variable endedCv;  // Signalled when a wait ends.
  bool token = false;
  bool waiting = false;
  bool lapsed = false;
  std::function<void()> then;
  waiter w;
  std::function<void()> await;  // Made on first use.

  // Called with mu held through |l|.
  void waitEnded(std::unique_lock<std::mutex>& l) {
    endedCv.wait(l, [this] { return !waiting; });
  }

  static void waitOnce(const std::shared_ptr<state>& s) {
    const bool got = waitHandle(s->handle, kLatencyWaitMs);
    std::function<void()> then;
    {
      std::lock_guard<std::mutex> g(s->mu);
      s->token = s->token || got;
      s->lapsed = !s->token;
      s->waiting = false;
      then = std::move(s->then);
      s->then = nullptr;
      s->endedCv.notify_all();
    }
    // Runs without mu, since the callback may call ready() or waitThen(), which lock it.
    if (then) then();
  }
};

latency::latency(Handle handle) : s_(std::make_shared<state>()) { s_->handle = handle; }

latency::~latency() { release(); }

bool latency::ready() {
  if (s_->handle == 0) return true;
  std::lock_guard<std::mutex> g(s_->mu);
  if (!s_->token && !s_->waiting) s_->token = waitHandle(s_->handle, 0);
  return s_->token || s_->lapsed;
}

void latency::waitThen(std::function<void()> then) {
  if (s_->handle == 0) return;
  std::function<void()> unwaited;
  {
    std::lock_guard<std::mutex> g(s_->mu);
    s_->then = std::move(then);
    // The running wait picks up the callback just stored.
    if (s_->waiting) return;
    s_->waiting = true;
    if (!s_->await) {
      // The waiter's thread holds the state by a weak reference: the thread
      // may outlive the renderer, the state must not be kept by itself.
      std::weak_ptr<state> weak = s_;
      s_->await = [weak] {
        if (std::shared_ptr<state> s = weak.lock()) state::waitOnce(s);
      };
    }
    if (s_->w.wake(s_->await)) return;
    std::shared_ptr<state> s = s_;
    try {
      runInBackground([s] { state::waitOnce(s); });
      return;
    } catch (const std::system_error&) {
      // No thread to wait on: the wait counts as lapsed, and the caller
      // still hears of it, or the frame it holds back would never come.
      s_->waiting = false;
      s_->lapsed = true;
      unwaited = std::move(s_->then);
      s_->then = nullptr;
      s_->endedCv.notify_all();
    }
  }
  if (unwaited) unwaited();
}

void latency::take() {
  if (s_->handle == 0) return;
  std::unique_lock<std::mutex> l(s_->mu);
  s_->waitEnded(l);
  // The result is ignored: after the time limit the present goes ahead without a signal.
  if (!s_->token && !s_->lapsed) waitHandle(s_->handle, kLatencyWaitMs);
  s_->token = false;
  s_->lapsed = false;
}

void latency::release() {
  if (s_->handle == 0) return;
  {
    std::unique_lock<std::mutex> l(s_->mu);
    // Dropped before waiting, so that a wait still running ends without calling back.
    s_->then = nullptr;
    s_->waitEnded(l);
  }
  s_->w.stop();
  // Closed only after the running wait has ended, which would otherwise be left on a closed
  // handle.
  closeHandle(s_->handle);
  s_->handle = 0;
  std::lock_guard<std::mutex> g(s_->mu);
  s_->token = false;
}

void latency::adopt(Handle handle) {
  release();
  std::lock_guard<std::mutex> g(s_->mu);
  s_->handle = handle;
  // A lapse of the old object must not make the new one look ready.
  s_->lapsed = false;
}

}  // namespace vesk::gpu::d3d11
