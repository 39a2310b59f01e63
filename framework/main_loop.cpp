/*
 * Makes the process's back end on first use and carries closures to the UI thread through one
 * queue. post puts a closure in the queue and signals the back end when the queue was empty; the
 * native loop is then to call drain, which runs the closures one at a time with no lock held.
 * onMain builds a blocking call on top: it posts a closure holding a Raiser and waits on the
 * Completion that the Raiser releases.
 */
#include "framework/main_loop.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/internal/platform/headless/headless.h"
#ifdef __linux__
#include "framework/internal/gtk/gtk.h"
#endif
#ifdef _WIN32
#include "framework/internal/windows/start_win.h"
#include "framework/window.h"
#endif

namespace vesk {

namespace {

std::mutex g_backend_mu;
std::unique_ptr<platform::Backend> g_backend;  // Guarded by g_backend_mu; never reset.
// Lets backend() skip the mutex once the back end exists. The release store pairs with the acquire
// load, so a thread that sees the pointer also sees the finished object behind it.
std::atomic<platform::Backend*> g_backend_ptr{nullptr};

std::unique_ptr<platform::Backend> MakeBackend() {
  const char* name = std::getenv("VESK_PLATFORM");
  std::string want = name ? name : "";
  if (want == "headless") return platform::headless::Backend::New();
#ifdef __linux__
  if (!want.empty() && want != "gtk") log::Printf("vesk: unknown platform {}, using gtk", Quote(want));
  return gtk::Backend::New();
#elif defined(_WIN32)
  if (!want.empty() && want != "windows") log::Printf("vesk: unknown platform {}, using windows", Quote(want));
  internal::useWindowsDataStores();
  return windows::newProgramBackend();
#else
  if (!want.empty()) log::Printf("vesk: unknown platform {}, using the headless one", Quote(want));
  return platform::headless::Backend::New();
#endif
}

// Raises a completion when the last copy of the posting closure is gone, so the
// waiter is released on every way out, a throwing closure or a dropped one.
struct Completion {
  std::mutex mu;
  std::condition_variable cv;  // with mu
  bool done = false;           // Guarded by mu.
  void Raise() {
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }
};

struct Raiser {
  std::shared_ptr<Completion> c;
  ~Raiser() {
    if (c) c->Raise();
  }
};

}  // namespace

platform::Backend& backend() {
  if (platform::Backend* b = g_backend_ptr.load(std::memory_order_acquire)) return *b;
  std::lock_guard lock(g_backend_mu);
  // Checked again under the lock, since two threads can both have found the pointer null.
  if (!g_backend) {
    g_backend = MakeBackend();
    g_backend_ptr.store(g_backend.get(), std::memory_order_release);
  }
  return *g_backend;
}

bool SetBackendForTesting(std::unique_ptr<platform::Backend> b) {
  std::lock_guard lock(g_backend_mu);
  if (g_backend) return false;
  g_backend = std::move(b);
  g_backend_ptr.store(g_backend.get(), std::memory_order_release);
  return true;
}

bool mainLoop::post(std::function<void()> fn) {
  size_t n;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    pending_.push_back(std::move(fn));
    n = pending_.size();
  }
  // Only the step from empty to one entry signals, so three posts in a row give one signal; drain
  // signals again for those still waiting.
  if (n == 1) backend().Signal();
  return true;
}

void mainLoop::drain() {
  for (;;) {
    std::function<void()> fn;
    bool more;
    {
      std::lock_guard lock(mu_);
      if (pending_.empty()) return;
      fn = std::move(pending_.front());
      // Taken out before it runs, so a drain nested inside the closure goes on with the next one.
      pending_.pop_front();
      more = !pending_.empty();
    }
    // A native loop entered inside |fn| (a modal wait) then dispatches the rest.
    if (more) backend().Signal();
    fn();
  }
}

void mainLoop::shutdown() {
  for (;;) {
    drain();
    std::lock_guard lock(mu_);
    // Tested under the same lock that sets closed_, so a closure accepted after drain returned is
    // run, not stranded.
    if (!pending_.empty()) continue;
    closed_ = true;
    return;
  }
}

bool mainLoop::closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

mainLoop& theMainLoop() {
  static mainLoop* loop = new mainLoop;  // lives until the process ends
  return *loop;
}

bool isMainThread() { return backend().IsMainThread(); }

bool postMain(std::function<void()> fn) { return theMainLoop().post(std::move(fn)); }

void onMain(const std::function<void()>& fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  auto done = std::make_shared<Completion>();
  bool posted;
  {
    auto raiser = std::make_shared<Raiser>();
    raiser->c = done;
    // Capturing fn by reference holds because the caller stays in Wait until the closure is
    // destroyed. The raiser is moved in, leaving the closure and its copies as its only owners.
    posted = postMain([raiser = std::move(raiser), &fn] { fn(); });
  }
  if (posted) done->Wait();
}

}  // namespace vesk
