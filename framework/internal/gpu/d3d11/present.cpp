/*
 * Paces the frames of one swap chain: Render draws a scene, then presents it at once, holds it for
 * a retry or leaves it to a latency wait, while Ready tells the host to draw now or be woken
 * later. Waits and slow calls run on other threads and come back through the function given to
 * SetPost, so the pacer's own state is changed on the UI thread without a lock. A present that
 * fails after Render has returned is kept in failed_ for the next Render to report. The present,
 * resize and period calls can be replaced for the whole process under one mutex.
 */
#include "framework/internal/gpu/d3d11/present.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/base/background.h"

namespace vesk::gpu::d3d11 {

namespace {

// Built on first use, so a setter called during another file's static initialization still finds
// it constructed.
std::mutex& callsMu() {
  static std::mutex m;
  return m;
}
presentFn& presentSub() {
  static presentFn f;
  return f;
}
resizeFn& resizeSub() {
  static resizeFn f;
  return f;
}
std::function<int64_t()>& periodSub() {
  static std::function<int64_t()> f;
  return f;
}

}  // namespace

// The system's present and refresh period (present_win.cpp, present_linux.cpp).
int32_t systemPresent(Object swapChain, uint32_t sync, uint32_t flags, const presentParameters* params);
int32_t systemResize(Object swapChain, uint32_t count, uint32_t w, uint32_t h, uint32_t format, uint32_t flags);
int64_t systemPeriod();

const Error& ErrDeviceReplaced() {
  static const Error e("d3d11: the device shared by the windows was made again");
  return e;
}
// Stands for a present refused with kWasStillDrawing; showSoon and holdFrame take it as a reason
// to try again, not as a failure.
const Error& ErrNoRoom() {
  static const Error e("d3d11: the swap chain has no room for the frame yet");
  return e;
}
const Error& ErrResizing() {
  static const Error e("d3d11: the buffers resize on another thread");
  return e;
}

// An empty function brings the system call back.
void setPresentCall(presentFn fn) {
  std::lock_guard<std::mutex> g(callsMu());
  presentSub() = std::move(fn);
}
// Returns a copy, so the lock is not held while a present blocks, and a replacement does not
// disturb a call already fetched.
presentFn presentCall() {
  std::lock_guard<std::mutex> g(callsMu());
  if (presentSub()) return presentSub();
  return systemPresent;
}
void setResizeCall(resizeFn fn) {
  std::lock_guard<std::mutex> g(callsMu());
  resizeSub() = std::move(fn);
}
resizeFn resizeCall() {
  std::lock_guard<std::mutex> g(callsMu());
  if (resizeSub()) return resizeSub();
  return systemResize;
}
void setPeriodCall(std::function<int64_t()> fn) {
  std::lock_guard<std::mutex> g(callsMu());
  periodSub() = std::move(fn);
}
std::function<int64_t()> periodCall() {
  std::lock_guard<std::mutex> g(callsMu());
  if (periodSub()) return periodSub();
  return systemPeriod;
}

// Nanoseconds per refresh for a rate given as a fraction in Hz: 60000/1001 gives 1e9 * 1001 /
// 60000 = 16683333. A zero in either part gives 0, the value that the period reads below ignore.
int64_t periodOf(uint32_t numerator, uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return 0;
  const double ns = 1e9 * static_cast<double>(denominator) / static_cast<double>(numerator);
  // A rate far below 1 Hz would not fit; such a period means nothing anyway.
  if (ns >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(ns);
}

// Closed when a call aside ends, so that Release can wait for it.
struct pacer::asideSignal {
  std::mutex mu;
  std::condition_variable cv;
  // Tested as the wait's condition, so a call that ended before forgetAside began to wait still
  // counts.
  bool ended = false;
};

// The next display wait's bounds and what runs after it; shared with the
// refresher's thread, which may outlive the pacer.
struct pacer::refresher {
  // Guards the bounds and the callback, which awaitDisplay writes while the waiter's thread may be
  // copying them.
  std::mutex mu;
  int64_t least = 0, most = 0;
  std::function<void()> then;
  waiter w;
};

pacer::pacer(hooks h, deviceContext& dc, Object swapChain, Handle latencyObject, bool swapChain1)
    : lat(latencyObject),
      h_(std::move(h)),
      dc_(dc),
      swapChain_(swapChain),
      ctx1_(swapChain1),
      refresher_(std::make_shared<refresher>()) {
  // A renderer without its own clock paces on the steady clock.
  if (!h_.now) {
    h_.now = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!h_.sleep) h_.sleep = sleepFor;
}

pacer::~pacer() {
  refresher_->w.stop();
  lat.release();
  cost.release(dc_);
}

// Makes a callback for other threads: it posts op and locks the weak pointer only in the posted
// part, so op is skipped once the pacer is gone.
std::function<void()> pacer::later(void (pacer::*op)()) {
  std::weak_ptr<pacer> weak = weak_from_this();
  auto post = post_;
  return [weak, post, op] {
    post([weak, op] {
      if (std::shared_ptr<pacer> p = weak.lock()) ((*p).*op)();
    });
  };
}

// The pacer must already be owned by a shared_ptr; otherwise weak_from_this() is empty and the
// callbacks made here do nothing.
void pacer::SetPost(std::function<void(std::function<void()>)> post) {
  // Set first, because later() copies it into each callback.
  post_ = std::move(post);
  presentLater_ = later(&pacer::presentPending);
  wakeLater_ = later(&pacer::woke);
  refreshedLater_ = later(&pacer::refreshed);
  std::shared_ptr<refresher> r = refresher_;
  // Captures the refresher instead of the pacer, and copies its fields out so that the lock is not
  // held through the wait.
  awaitLater_ = [r] {
    int64_t least, most;
    std::function<void()> then;
    {
      std::lock_guard<std::mutex> g(r->mu);
      least = r->least;
      most = r->most;
      then = r->then;
    }
    composeWait()(least, most);
    if (then) then();
  };
  if (const int64_t p = periodCall()(); p != 0) cost.period = p;
  if (!cost.makeQueries(dc_)) cost.estimate = kUnmeasuredCost;
}

// DXGI allows tearing only with a sync of 0. An uncapped window that is resizing or has given up
// is paced instead, and asks not to wait so that a full queue does not block the UI thread.
// Without post_ nothing could retry later, so that flag is left out.
uint32_t pacer::presentFlags(uint32_t sync) const {
  if (sync == 0 && tearing && uncapped && !resizing && !gaveUp) return kPresentAllowTearing;
  if ((uncapped || resizing || gaveUp) && post_ && !noWaitRefused) return kPresentDoNotWait;
  return 0;
}

// True when a frame is estimated to take under three quarters of a period: for a period of
// 16000000 ns, under 12000000.
bool pacer::fast() const {
  const int64_t period = cost.period != 0 ? cost.period : kDefaultPeriod;
  return 0.75 * static_cast<double>(period) > static_cast<double>(cost.estimate);
}

Status pacer::present(uint32_t sync) {
  lat.take();
  if ((presentFlags(sync) & kPresentDoNotWait) != 0) return showSoon(sync);
  return show(sync);
}

// Retries on the calling thread for about one period, stopping at the first result other than
// ErrNoRoom. With a period of 16000000, a kRetryEvery of 1000000 would allow 18 tries.
Status pacer::showSoon(uint32_t sync) {
  const int64_t period = cost.period != 0 ? cost.period : kDefaultPeriod;
  const int64_t deadline = h_.now() + period;
  // Bounded by tries too, should the clock stand still.
  const int64_t tries = period / kRetryEvery + 2;
  for (int64_t i = 0;; i++) {
    Status st = show(sync);
    if (st || !(st.error() == ErrNoRoom())) return st;
    refused++;
    if (h_.now() >= deadline || i + 1 >= tries) return st;
    h_.sleep(kRetryEvery);
  }
}

// Turns a refusal into Ok and keeps the drawn frame for presentHeld, which runs after the next
// display wait. Other errors pass through.
Status pacer::holdFrame(Status st) {
  if (st || !(st.error() == ErrNoRoom())) return st;
  dc_.Flush();
  unpresented = true;
  // Only the first refusal sets the time, so kHoldLimit spans all retries of this frame; Render
  // resets it to 0.
  if (heldAt == 0) heldAt = h_.now();
  waitComposed();
  return Ok();
}

// Returns true only on a failure, so that refreshed goes on to wake the host and Render can report
// it. Otherwise a new display wait or the call aside does the waking.
bool pacer::presentHeld() {
  unpresented = false;
  if (h_.now() - heldAt < kHoldLimit) {
    Status st = present(0);
    if (st) {
      waitComposed();
    } else if (st.error() == ErrNoRoom()) {
      (void)holdFrame(st);
    } else {
      if (!failed_) failed_ = st.error();
      return true;
    }
    return false;
  }
  gaveUp = true;
  presentAside();
  return false;
}

void pacer::presentAside() {
  // With kPresentDoNotWait removed the call may block until there is room, hence the other thread.
  // gaveUp is already set, which rules out tearing.
  const uint32_t flags = presentFlags(0) & ~kPresentDoNotWait;
  // Copied, since dirty may change before the other thread reads it.
  std::vector<Scissor> rects;
  if (redrew == redrawn::kPart) rects = dirty;
  const bool part = redrew == redrawn::kPart;
  const presentFn call = presentCall();
  const Object sc = swapChain_;
  const bool ctx1 = ctx1_;
  std::weak_ptr<pacer> weak = weak_from_this();
  goAside(
      "Present",
      [call, sc, flags, rects, part] {
        presentParameters p;
        p.DirtyRectsCount = static_cast<uint32_t>(rects.size());
        p.DirtyRects = rects.data();
        return call(sc, 0, flags, part ? &p : nullptr);
      },
      [weak, ctx1](int32_t hr) -> Status {
        if (hr < 0) return Fail(Error(fmt::format("d3d11: present failed: {:#x}", static_cast<uint32_t>(hr))));
        if (std::shared_ptr<pacer> p = weak.lock()) p->held = ctx1 && hr != kOccluded;
        return Ok();
      });
}

// Runs a call that may block on another thread and its handler on the UI thread. Until then aside
// holds the name, which makes Render put frames off and Ready refuse them.
void pacer::goAside(std::string name, std::function<int32_t()> call, std::function<Status(int32_t)> handler) {
  if (!post_) {
    // Nothing could tell the UI thread: run it here, as a blocking call.
    if (Status st = handler(call()); !st && !failed_) failed_ = st.error();
    return;
  }
  // Identifies this call: done drops a result whose token is no longer the current one, as after
  // forgetAside.
  auto token = std::make_shared<asideSignal>();
  asideEnded_ = token;
  aside = name;
  std::weak_ptr<pacer> weak = weak_from_this();
  auto post = post_;
  auto done = [weak, token, name, handler](int32_t hr) {
    std::shared_ptr<pacer> p = weak.lock();
    if (p == nullptr || p->asideEnded_ != token) return;
    // Cleared before the wake below, or a host calling Ready from it would be told to wait again.
    p->aside.clear();
    p->asideEnded_ = nullptr;
    p->asideDone_ = name;
    if (Status st = handler(hr); !st && !p->failed_) p->failed_ = st.error();
    if (p->wake_) {
      p->woke();
    } else if (p->h_.invalidate) {
      p->h_.invalidate();
    }
  };
  try {
    runInBackground([call, post, done, token] {
      const int32_t hr = call();
      {
        // Signalled before the post, so forgetAside can return while it blocks the thread that
        // runs posted work.
        std::lock_guard<std::mutex> g(token->mu);
        token->ended = true;
      }
      token->cv.notify_all();
      post([done, hr] { done(hr); });
    });
  } catch (const std::system_error&) {
    // No thread: run it here, as a blocking present would.
    token->ended = true;
    done(call());
  }
}

// Drops the call's result and waits up to ns for it to end. False means it may still be running;
// true means it ended or there was none.
bool pacer::forgetAside(int64_t ns) {
  std::shared_ptr<asideSignal> t = std::move(asideEnded_);
  asideEnded_ = nullptr;
  aside.clear();
  if (t == nullptr) return true;
  std::unique_lock<std::mutex> l(t->mu);
  return t->cv.wait_for(l, std::chrono::nanoseconds(ns), [&t] { return t->ended; });
}

void pacer::stopDisplayWaiter() { refresher_->w.stop(); }

// The host's wake is dropped without being run. Callbacks already posted find these flags clear
// and return.
void pacer::clearForRelease() {
  pending = false;
  refreshing = false;
  wake_ = nullptr;
  unpresented = false;
  gaveUp = false;
}

void pacer::setSwapChain(Object swapChain, Handle latencyObject) {
  swapChain_ = swapChain;
  lat.adopt(latencyObject);
}

void pacer::readPeriodAside() {
  if (!post_) {
    if (const int64_t p = periodCall()(); p != 0) cost.period = p;
    return;
  }
  // One read at a time; the flag is cleared when the result is posted back, or at once if no
  // thread could start.
  if (readingPeriod) return;
  readingPeriod = true;
  std::weak_ptr<pacer> weak = weak_from_this();
  auto post = post_;
  const auto read = periodCall();
  try {
    runInBackground([weak, post, read] {
      const int64_t period = read();
      post([weak, period] {
        if (std::shared_ptr<pacer> p = weak.lock()) {
          p->readingPeriod = false;
          if (period != 0) p->cost.period = period;
        }
      });
    });
  } catch (const std::system_error&) {
    readingPeriod = false;
  }
}

Status pacer::show(uint32_t sync) {
  uint32_t flags = presentFlags(sync);
  const presentParameters* params = nullptr;
  if (redrew == redrawn::kPart) {
    params_ = presentParameters{};
    params_.DirtyRectsCount = static_cast<uint32_t>(dirty.size());
    params_.DirtyRects = dirty.data();
    params = &params_;
  }
  const presentFn call = presentCall();
  int32_t hr = call(swapChain_, sync, flags, params);
  if ((flags & kPresentDoNotWait) != 0 && hr == kInvalidCall) {
    // The system does not take the flag; it is not asked again.
    noWaitRefused = true;
    flags &= ~kPresentDoNotWait;
    hr = call(swapChain_, sync, flags, params);
  }
  if (hr == kWasStillDrawing) return Fail(ErrNoRoom());
  if (hr < 0) return Fail(Error(fmt::format("d3d11: present failed: {:#x}", static_cast<uint32_t>(hr))));
  held = ctx1_ && hr != kOccluded;
  // Only a frame taken without a single refusal ends the pacing; one that needed retries leaves it
  // on.
  if (gaveUp && !resizing && refused == 0) gaveUp = false;
  if (frame - swept >= kSweepFrames) {
    swept = frame;
    if (h_.sweep) h_.sweep();
    if (!uncapped) {
      if (const int64_t p = periodCall()(); p != 0) cost.period = p;
    } else if (!resizing) {
      readPeriodAside();
    }
  }
  return Ok();
}

Status pacer::Render(const scene::Scene& s) {
  if (h_.replaced && h_.replaced()) return Fail(ErrDeviceReplaced());
  if (s.Width <= 0 || s.Height <= 0) return Ok();
  // A frame still waiting for latency is presented before the next is drawn, so it is not lost.
  if (pending) presentPending();
  if (failed_) {
    Error e = std::move(*failed_);
    failed_.reset();
    return Fail(std::move(e));
  }
  unpresented = false;
  heldAt = 0;
  refused = 0;
  putOff_ = !aside.empty();
  recovering_ = uncapped && !resizing && gaveUp;
  if (!aside.empty()) {
    afterAside_.clear();
    return Ok();
  }
  afterAside_ = std::move(asideDone_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  asideDone_.clear();
  const bool resized = swapChain_ != 0 && (s.Width != w || s.Height != h);
  Result<bool> drawn = h_.draw(s);
  recovering_ = uncapped && !resizing && gaveUp;
  if (!drawn) {
    if (drawn.error() == ErrResizing()) {
      putOff_ = true;
      return Ok();
    }
    return Fail(drawn.error());
  }
  // Nothing is presented for an unchanged scene, so a display wait takes the present's place in
  // pacing the host.
  if (!*drawn) {
    if (!uncapped || resizing || gaveUp) awaitDisplay(kIdleLeast, kIdleMost);
    return Ok();
  }
  if (resized) {
    Status st = present(0);
    if (!st) return holdFrame(std::move(st));
    waitShown();
    return Ok();
  }
  if (uncapped && (resizing || gaveUp)) {
    Status st = present(0);
    if (!st) return holdFrame(std::move(st));
    waitComposed();
    return Ok();
  }
  if (uncapped) return holdFrame(present(0));
  if (!post_) return holdFrame(present(1));
  cost.read(dc_);
  const bool quick = fast();
  // A quick frame with latency room goes out without sync, paced by the display wait. A slow one
  // with room presents with sync 1, and without room the present is left to presentLater_ so that
  // Render need not block.
  if (quick && lat.ready()) {
    RETURN_IF_ERROR(present(0));
    waitComposed();
    return Ok();
  }
  if (lat.ready()) return holdFrame(present(1));
  // The present comes later, so the flush lets the GPU start on the commands now.
  dc_.Flush();
  pending = true;
  lat.waitThen(presentLater_);
  return Ok();
}

void pacer::presentPending() {
  // Render may have presented the frame already; the latency wait's callback then finds nothing to
  // do.
  if (!pending) return;
  pending = false;
  if (Status st = present(1); !st && !failed_) failed_ = st.error();
  // A quick frame can wait for the display before the next one starts; a slow one wakes the host
  // at once to leave it more time.
  if (fast()) {
    waitComposed();
  } else {
    woke();
  }
}

void pacer::woke() {
  if (!wake_) return;
  // Moved out before the call, because wake may call Ready, which can store a new one.
  std::function<void()> wake = std::move(wake_);
  wake_ = nullptr;
  cost.start = h_.now();
  wake();
}

// Blocks the caller, unlike waitComposed, which returns and has refreshed wake the host.
void pacer::waitShown() {
  const int64_t period = cost.period != 0 ? cost.period : kDefaultPeriod;
  if (uncapped) {
    composeWait()(0, 2 * period);
  } else {
    flushCall()();
  }
}

// For a period of 16000000 ns the bounds are 8000000 and 32000000.
void pacer::waitComposed() {
  const int64_t period = cost.period != 0 ? cost.period : kDefaultPeriod;
  awaitDisplay(period / 2, 2 * period);
}

// One display wait runs at a time: a request made during another is dropped, and the first one's
// bounds stand.
void pacer::awaitDisplay(int64_t least, int64_t most) {
  if (!post_ || refreshing) return;
  refreshing = true;
  {
    std::lock_guard<std::mutex> g(refresher_->mu);
    refresher_->least = least;
    refresher_->most = most;
    refresher_->then = refreshedLater_;
  }
  if (refresher_->w.wake(awaitLater_)) return;
  std::function<void()> then = refreshedLater_;
  try {
    runInBackground([least, most, then] {
      composeWait()(least, most);
      then();
    });
  } catch (const std::system_error&) {
    // No thread to wait on: wait here, as a blocking present would, so that
    // the host is still held to the display and woken after it.
    composeWait()(least, most);
    then();
  }
}

void pacer::refreshed() {
  if (!refreshing) return;
  // Cleared before presentHeld, whose own display wait would otherwise be dropped.
  refreshing = false;
  if (unpresented && !presentHeld()) return;
  if (!aside.empty()) return;
  // The display is ready but the latency object is not, so the wake moves on to that wait.
  if (wake_ && presentLater_ && fast() && !lat.ready()) {
    lat.waitThen(wakeLater_);
    return;
  }
  woke();
}

// True means draw now, and starts the cost clock; wake is then not kept. False means wake runs
// once later, replacing any stored before.
bool pacer::Ready(std::function<void()> wake) {
  if (pending || refreshing || !aside.empty()) {
    wake_ = std::move(wake);
    return false;
  }
  if (presentLater_ && fast() && !lat.ready()) {
    wake_ = std::move(wake);
    lat.waitThen(wakeLater_);
    return false;
  }
  cost.start = h_.now();
  return true;
}

// No Render starts a wait for a skipped frame, so one starts here to keep the host from spinning.
// A pending frame or a call aside brings its own wake.
void pacer::SkipFrame() {
  if (!pending && aside.empty() && (!uncapped || resizing || gaveUp)) awaitDisplay(kIdleLeast, kIdleMost);
}

std::string pacer::FrameInfo() const {
  std::string s;
  const std::string summary = h_.summary ? h_.summary() : std::string();
  if (putOff_) {
    s = "put off while " + aside + " waits on another thread";
  } else if (redrew == redrawn::kPart) {
    s = fmt::format("redrew {}, {}", h_.partText ? h_.partText() : std::string(), summary);
  } else if (redrew == redrawn::kUnchanged) {
    s = "unchanged";
  } else {
    s = summary;
  }
  // An uncapped resize refused twice and still held adds ", paced while resizing, Present still
  // drawing 2 times, presenting once DXGI can".
  const bool pacedResize = uncapped && resizing;
  if (pacedResize) {
    s += ", paced while resizing";
  } else if (recovering_) {
    s += ", paced until DXGI takes a frame at once";
  } else if (tearing) {
    s += ", tearing allowed";
  }
  if (pacedResize || recovering_) {
    if (refused > 0) s += fmt::format(", Present still drawing {} times", refused);
    if (unpresented) s += ", presenting once DXGI can";
  }
  if (!afterAside_.empty()) s += ", after " + afterAside_ + " waited on another thread";
  return s;
}

}  // namespace vesk::gpu::d3d11
