/*
 * Drives the host's frame pacing without a real display or UI loop. A headless surface lets
 * refreshes through one at a time, and posts go into a queue that the test thread runs, so a test
 * decides when both happen. The usual path is to send a paced frame, mark the root dirty, send
 * again, and drain posts until FrameNow is counted. The waiter and watcher threads are real, so
 * the waits here have time limits.
 */
#include "framework/ui/window_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "framework/internal/platform/headless/headless.h"
#include "framework/ui/window_host.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
namespace k = platform::event_kind;
using platform::headless::HeadlessSurface;

// A headless surface with the display capabilities switched on. AwaitRefresh
// blocks until the test lets one refresh through or the surface goes.
class displaySurface : public HeadlessSurface,
                       public platform::RefreshSurface,
                       public platform::PacedSurface,
                       public platform::FrameRateSurface,
                       public platform::FrameAheadSurface {
 public:
  displaySurface(platform::headless::Backend* b, platform::headless::HeadlessWindow* w)
      : HeadlessSurface(b, w) {}
  ~displaySurface() override { gone(); }
  double RefreshRate() override { return hz; }
  // |refreshes| counts permits, so one granted before the call lets it through at once. |awaiting|
  // tells awaitWatcher and gone whether a thread is inside, and each change is notified because
  // they wait on the same cv.
  void AwaitRefresh() override {
    std::unique_lock l(mu);
    awaiting++;
    cv.notify_all();
    cv.wait(l, [&] { return refreshes > 0 || dead; });
    if (refreshes > 0) refreshes--;
    awaiting--;
    cv.notify_all();
  }
  void FrameNow() override { frameNows++; }
  void SetFrameRate(double r) override { rates.push_back(r); }
  bool FrameAhead() override { return ahead; }

  void refresh() {
    std::lock_guard l(mu);
    refreshes++;
    cv.notify_all();
  }
  // Waits (bounded) until a watcher is inside AwaitRefresh.
  bool awaitWatcher() {
    std::unique_lock l(mu);
    return cv.wait_for(l, 10s, [&] { return awaiting > 0; });
  }
  // The surface going: every AwaitRefresh returns, and the destructor waits
  // for them to leave.
  void gone() {
    std::unique_lock l(mu);
    dead = true;
    cv.notify_all();
    cv.wait_for(l, 10s, [&] { return awaiting == 0; });
  }

  double hz = 60;
  bool ahead = false;
  int frameNows = 0;
  std::vector<double> rates;
  std::mutex mu;
  std::condition_variable cv;  // Paired with mu.
  int refreshes = 0, awaiting = 0;
  bool dead = false;
};

struct pacedWindow {
  explicit pacedWindow(bool capable = true) {
    backend = platform::headless::Backend::New();
    platform::WindowOptions o;
    o.Width = 40;
    o.Height = 30;
    o.Surface = true;
    window = std::move(*backend->NewWindow(o, nullptr));
    auto* hw = dynamic_cast<platform::headless::HeadlessWindow*>(window.get());
    conn = std::make_shared<surface::Conn>();
    if (capable) {
      surf = std::make_unique<displaySurface>(backend.get(), hw);
      conn->Surface = surf.get();
    } else {
      conn->Surface = window->Surface();
    }
    // The waiter thread calls this too, hence the lock. The function stays in the queue until the
    // test thread drains it.
    conn->Post = [this](std::function<void()> fn) {
      std::lock_guard l(mu);
      queue.push_back(std::move(fn));
      cv.notify_all();
    };
    wh = attachContent(conn, [] {});
    drain();
  }
  // The order matters: the host lets go, what is queued runs, and a watcher still blocked in the
  // surface is released before |surf| is destroyed.
  ~pacedWindow() {
    if (conn->Detach) conn->Detach();
    drain();
    if (surf) surf->gone();
  }
  bool send(bool paced) {
    platform::SurfaceEvent ev;
    ev.Kind = k::kFrame;
    ev.Paced = paced;
    return conn->Event(ev);
  }
  int presents() {
    return surf ? surf->presents : dynamic_cast<HeadlessSurface*>(conn->Surface)->presents;
  }
  // Changes something so the next frame has to draw.
  void dirty() { wh->e->mark(wh->e->root, kDirtyPaint); }
  // Runs posts until the queue is empty, including those added by the posts themselves, and
  // returns how many ran. Each runs unlocked because it may post again, which takes mu.
  int drain() {
    int n = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard l(mu);
        if (queue.empty()) return n;
        fn = std::move(queue.front());
        queue.pop_front();
      }
      fn();
      n++;
    }
  }
  // Runs posts (bounded) until |done| holds.
  bool drainUntil(const std::function<bool()>& done) {
    // 1000 rounds of at most 10 ms limit the waiting to about 10 s. The cv signals only new posts,
    // so |done| is checked again after each drain.
    for (int i = 0; i < 1000 && !done(); i++) {
      {
        std::unique_lock l(mu);
        cv.wait_for(l, 10ms, [&] { return !queue.empty(); });
      }
      drain();
    }
    return done();
  }

  std::unique_ptr<platform::headless::Backend> backend;
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<displaySurface> surf;
  std::shared_ptr<surface::Conn> conn;
  std::shared_ptr<windowHost> wh;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
};

TEST(RefreshPeriod, Table) {
  struct Case {
    double hz;
    int64_t want;
  };
  // 1e9 / 60 is 16,666,666.67 and is truncated. The last rate is positive and finite, but its
  // quotient overflows to infinity, so the default applies.
  const Case kCases[] = {{60, 16'666'666}, {144, 6'944'444}, {0, 16'666'666},
                         {-1, 16'666'666}, {NAN, 16'666'666}, {INFINITY, 16'666'666},
                         {1e-300, 16'666'666}};
  for (const auto& c : kCases) EXPECT_EQ(refreshPeriod(c.hz).count(), c.want) << c.hz;
}

TEST(WindowPacing, HostAnswersFromItsSurface) {
  pacedWindow w;
  w.surf->hz = 144;
  EXPECT_FLOAT_EQ(w.wh->refreshRate(), 144);
  EXPECT_FALSE(w.wh->frameAhead());
  w.surf->ahead = true;
  EXPECT_TRUE(w.wh->frameAhead());
  w.wh->setFrameRate(30);
  EXPECT_EQ(w.surf->rates, (std::vector<double>{30}));

  pacedWindow plain(false);
  EXPECT_FLOAT_EQ(plain.wh->refreshRate(), 60);  // the headless surface's answer
  EXPECT_FALSE(plain.wh->frameAhead());
  plain.wh->setFrameRate(30);  // no such capability: nothing to tell
}

TEST(WindowPacing, HeldRequestIsReleasedByTheRefreshWithItsTime) {
  pacedWindow w;
  w.send(true);  // no waiter yet: drawn
  ASSERT_EQ(w.presents(), 1);
  ASSERT_TRUE(w.wh->dwait && w.wh->dwait->refresh);
  EXPECT_TRUE(w.wh->dwait->refresh->waiting);
  // Without something to paint, an unchanged present count would not prove that the request was
  // held.
  w.dirty();
  const Time asked = w.wh->now();
  EXPECT_TRUE(w.send(true)) << "the wait took the request over";
  EXPECT_EQ(w.presents(), 1) << "held until the display showed the last frame";
  EXPECT_TRUE(w.wh->dwait->waiting);
  EXPECT_TRUE(w.send(true));  // still held, the same wait
  EXPECT_EQ(w.presents(), 1);
  ASSERT_TRUE(w.surf->awaitWatcher());
  w.surf->refresh();
  // Two posts lie between the refresh and FrameNow: the waiter's refreshed, and then displayReady,
  // which the wake queues while the first one runs.
  ASSERT_TRUE(w.drainUntil([&] { return w.surf->frameNows > 0; }));
  EXPECT_FALSE(w.wh->dwait->waiting);
  ASSERT_TRUE(w.wh->dwait->next.has_value());
  EXPECT_GE(*w.wh->dwait->next, asked);
  // Copied now because unholdDisplay resets |next| when it hands the time out.
  const Time held_at = *w.wh->dwait->next;
  // The request FrameNow brings is drawn with the time of the held one.
  w.send(true);
  EXPECT_EQ(w.presents(), 2);
  EXPECT_EQ(w.wh->e->now, held_at);
}

// At 60 Hz the time-out is about 33 ms. The watcher stays blocked in AwaitRefresh until the
// fixture's destructor calls gone.
TEST(WindowPacing, SurfaceThatNeverRefreshesStillDraws) {
  pacedWindow w;
  w.send(true);
  w.dirty();
  w.send(true);
  ASSERT_EQ(w.presents(), 1);
  // No refresh comes: the await gives up after two periods.
  ASSERT_TRUE(w.drainUntil([&] { return w.surf->frameNows > 0; }));
  w.send(true);
  EXPECT_EQ(w.presents(), 2);
}

TEST(WindowPacing, UnpacedRequestsAndPlainSurfacesAreNeverHeld) {
  struct Case {
    const char* name;
    bool capable, paced;
  };
  const Case kCases[] = {
      {"unpaced request", true, false},
      {"surface without capabilities", false, true},
  };
  for (const auto& c : kCases) {
    pacedWindow w(c.capable);
    // No refresh is let through in this loop, so a single held request would leave the count one
    // short.
    for (int i = 1; i <= 3; i++) {
      w.dirty();
      w.send(c.paced);
      EXPECT_EQ(w.presents(), i) << c.name;
    }
    // Without a RefreshSurface, refreshPresented returns before it creates dwait, which leaves
    // waitDisplay no refreshWaiter to ask.
    if (!c.capable) {
      EXPECT_FALSE(w.wh->dwait) << c.name;
    }
  }
}

TEST(WindowPacing, DetachWhileTheWatcherWaits) {
  pacedWindow w;
  w.send(true);
  ASSERT_TRUE(w.surf->awaitWatcher());
  // The host lets go while a watcher is blocked in AwaitRefresh; the surface's
  // going releases it afterwards.
  w.conn->Detach();
  w.drain();
  // Watcher threads are not joined, so the count that gone waits on is what shows that this one
  // has left.
  w.surf->gone();
  EXPECT_EQ(w.surf->awaiting, 0);
}

}  // namespace
}  // namespace vesk::ui
