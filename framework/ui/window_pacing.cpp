/*
 * Paces frames with the UI thread and two kinds of helper thread. After a present,
 * refreshPresented starts an await: the waiter thread arms a watcher, which blocks in the
 * surface's AwaitRefresh, and then posts refreshed. A request that waitDisplay holds meanwhile
 * leaves its time and a wake behind. The wake posts displayReady, which asks the surface for a
 * frame, and unholdDisplay gives that frame the stored time.
 */
#include "framework/ui/window_pacing.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "framework/internal/pacing/pacing.h"
#include "framework/internal/platform/pip.h"
#include "framework/ui/window_host.h"

namespace vesk::ui {

namespace {

constexpr std::chrono::nanoseconds kDefaultPeriod{16'666'666};

}  // namespace

std::chrono::nanoseconds refreshPeriod(double rate) {
  if (!(rate > 0) || !std::isfinite(rate)) return kDefaultPeriod;
  const double ns = 1e9 / rate;
  // A tiny positive rate passes the first test but gives a quotient no int64_t can hold: 1e-300
  // yields infinity, and converting that is undefined. 9e18 lies just under the type's maximum of
  // about 9.22e18.
  if (!(ns < 9e18)) return kDefaultPeriod;
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

// A watcher calls its surface's AwaitRefresh whenever it is armed. It runs on
// a thread of its own that outlives the host only while it is inside
// AwaitRefresh, which returns once the surface goes; it touches nothing but
// this state afterwards.
struct watcherState {
  platform::RefreshSurface* surface = nullptr;
  bool armed = false;    // an await wants the next refresh
  bool flushed = false;  // AwaitRefresh returned since it was armed
  bool stop = false;
};

struct refreshWaiter::shared {
  std::mutex mu;
  std::condition_variable cv;  // Paired with mu.
  // Guarded by mu.
  bool stop = false;
  bool pending = false;
  platform::RefreshSurface* surface = nullptr;
  std::chrono::nanoseconds period{0};
  std::shared_ptr<watcherState> watch;

  // Called with mu held, so the new thread blocks on its first lock until the waiter next waits.
  // Its copies of |self| and |w| keep the state alive, since nobody joins it.
  void startWatcher(const std::shared_ptr<shared>& self, platform::RefreshSurface* surf) {
    auto w = std::make_shared<watcherState>();
    w->surface = surf;
    watch = w;
    std::thread([self, w] {
      std::unique_lock l(self->mu);
      for (;;) {
        self->cv.wait(l, [&] { return w->stop || w->armed; });
        if (w->stop) return;
        // The lock is dropped for the blocking call, or presented and stop would hang on mu until
        // the next refresh.
        l.unlock();
        w->surface->AwaitRefresh();
        l.lock();
        w->armed = false;
        w->flushed = true;
        self->cv.notify_all();
      }
    }).detach();
  }
};

refreshWaiter::refreshWaiter(postFn post) : post_(std::move(post)), s_(std::make_shared<shared>()) {}

refreshWaiter::~refreshWaiter() { stop(); }

void refreshWaiter::stop() {
  {
    std::lock_guard l(s_->mu);
    s_->stop = true;
    if (s_->watch) s_->watch->stop = true;
    s_->cv.notify_all();
  }
  // Joined outside the lock, since the waiter thread must retake mu to see the flag and return.
  if (thread_.joinable()) thread_.join();
}

bool refreshWaiter::Ready(std::function<void()> w) {
  if (!waiting) return true;
  wake = std::move(w);
  return false;
}

// |waiting| is cleared first so that a wake calling Ready again is told true. The wake is moved
// out before the call so that a new one stored meanwhile is not wiped.
void refreshWaiter::refreshed() {
  waiting = false;
  if (wake) {
    auto w = std::move(wake);
    wake = nullptr;
    w();
  }
}

void refreshWaiter::presented(platform::RefreshSurface* surface, std::chrono::nanoseconds period) {
  if (waiting) return;
  {
    std::lock_guard l(s_->mu);
    if (s_->stop) return;
    waiting = true;
    s_->pending = true;
    s_->surface = surface;
    s_->period = period;
    s_->cv.notify_all();
  }
  if (thread_.joinable()) return;
  // A strong reference here would keep the object from ever reaching the destructor that stops
  // this thread.
  std::weak_ptr<refreshWaiter> weak = weak_from_this();
  std::shared_ptr<shared> s = s_;
  postFn post = post_;
  thread_ = std::thread([s, post, weak] {
    std::unique_lock l(s->mu);
    for (;;) {
      s->cv.wait(l, [&] { return s->stop || s->pending; });
      if (s->stop) return;
      s->pending = false;
      const auto t0 = std::chrono::steady_clock::now();
      const auto period = s->period;
      if (!s->watch || s->watch->surface != s->surface) {
        if (s->watch) s->watch->stop = true;
        s->startWatcher(s, s->surface);
      }
      std::shared_ptr<watcherState> w = s->watch;
      // After a time-out the watcher may still be armed, or may have flushed late. In the late
      // case the next wait ends at once, and only the half-period floor below delays the news.
      if (!w->armed && !w->flushed) {
        w->armed = true;
        s->cv.notify_all();
      }
      // At 60 Hz the news goes out between about 8.3 ms and 33.3 ms after t0.
      s->cv.wait_until(l, t0 + 2 * period, [&] { return s->stop || w->flushed; });
      if (s->stop) return;
      // A refresh seen ends this await; after a time-out the watcher still
      // blocked in AwaitRefresh serves the next one.
      if (w->flushed) w->flushed = false;
      s->cv.wait_until(l, t0 + period / 2, [&] { return s->stop; });
      if (s->stop) return;
      l.unlock();
      post([weak] {
        if (auto rw = weak.lock()) rw->refreshed();
      });
      l.lock();
    }
  });
}

// ---- the window host's side ----

float windowHost::refreshRate() {
  if (!conn || !conn->Surface) return 0;
  return static_cast<float>(conn->Surface->RefreshRate());
}

void windowHost::setFrameRate(float fps) {
  if (!conn || !conn->Surface) return;
  if (auto* f = dynamic_cast<platform::FrameRateSurface*>(conn->Surface)) f->SetFrameRate(fps);
}

bool windowHost::frameAhead() {
  if (detached || !conn || !conn->Surface) return false;
  auto* f = dynamic_cast<platform::FrameAheadSurface*>(conn->Surface);
  return f && f->FrameAhead();
}

void windowHost::refreshPresented() {
  if (detached || !conn || !conn->Surface || !conn->Post) return;
  auto* rs = dynamic_cast<platform::RefreshSurface*>(conn->Surface);
  if (!rs || pacing::Uncapped()) return;
  if (!dwait) dwait = std::make_shared<displayWait>();
  if (!dwait->refresh) dwait->refresh = std::make_shared<refreshWaiter>(conn->Post);
  dwait->refresh->presented(rs, refreshPeriod(conn->Surface->RefreshRate()));
}

bool windowHost::waitDisplay(Time t) {
  displayWaiter* waiter = nullptr;
  if (gpu) {
    waiter = dynamic_cast<displayWaiter*>(gpu.get());
  } else if (dwait && dwait->refresh) {
    waiter = dwait->refresh.get();
  }
  if (!waiter || !conn || !conn->Surface || !conn->Post) return false;
  // displayReady needs FrameNow to bring a held request back, so without that capability nothing
  // is held.
  if (!dynamic_cast<platform::PacedSurface*>(conn->Surface)) return false;
  if (!dwait) dwait = std::make_shared<displayWait>();
  // Further requests during a hold are absorbed, and |at| keeps the time of the first.
  if (dwait->waiting && dwait->on == waiter) return true;
  if (!dwait->ready) {
    std::weak_ptr<windowHost> weak = weak_from_this();
    dwait->ready = [weak] {
      if (auto h = weak.lock()) h->displayReady();
    };
    auto poster = conn->Post;
    auto ready = dwait->ready;
    dwait->wake = [poster, ready] { poster(ready); };
  }
  if (waiter->Ready(dwait->wake)) return false;
  dwait->waiting = true;
  dwait->on = waiter;
  dwait->at = t;
  return true;
}

void windowHost::displayReady() {
  if (!dwait || !dwait->waiting || detached) return;
  dwait->waiting = false;
  dwait->on = nullptr;
  if (auto* p = dynamic_cast<platform::PacedSurface*>(conn ? conn->Surface : nullptr)) {
    // Stored before FrameNow, so a frame drawn inside that call already finds it.
    dwait->next = dwait->at;
    p->FrameNow();
  }
}

// Ends a hold and returns the time to draw with. A request held at 100 ms and released at 108 ms
// draws as 100 ms; the call after that gets its own |t| back.
Time windowHost::unholdDisplay(Time t) {
  if (!dwait) return t;
  dwait->waiting = false;
  dwait->on = nullptr;
  if (dwait->next) {
    t = *dwait->next;
    dwait->next.reset();
  }
  return t;
}

platform::PictureInPictureSurface* windowHost::pipSurface() {
  if (detached || !conn) return nullptr;
  return dynamic_cast<platform::PictureInPictureSurface*>(conn->Surface);
}

void windowHost::stopDisplayWait() {
  if (dwait && dwait->refresh) dwait->refresh->stop();
}

}  // namespace vesk::ui
