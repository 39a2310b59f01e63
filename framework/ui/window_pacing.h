// Holding frame requests until the display has shown the previous frame.
//
// A displayWaiter answers whether a frame may be drawn now. The GPU renderer
// may offer one; for the CPU renderer the window host keeps a refreshWaiter,
// which after each present waits on a long-lived thread for the surface's next
// refresh (at least half a period, at most two) and then posts the news to the
// UI thread through the window's post function.
//
// THREAD-SAFETY: Ready, presented and the posted refreshed run on the UI
// thread. The waiter thread and the watcher threads touch only the shared
// state under its mutex, and reach the UI thread only through post.
#ifndef FRAMEWORK_UI_WINDOW_PACING_H_
#define FRAMEWORK_UI_WINDOW_PACING_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "framework/internal/platform/window.h"
#include "framework/ui/host.h"

namespace vesk::ui {

class displayWaiter {
 public:
  virtual ~displayWaiter() = default;
  // True when a frame may be drawn now. Otherwise the waiter keeps |wake| and
  // calls it, from any thread, once a frame may be drawn.
  virtual bool Ready(std::function<void()> wake) = 0;
};

// The display period of a refresh rate: 1 s / rate, else 16,666,666 ns.
std::chrono::nanoseconds refreshPeriod(double rate);

class refreshWaiter : public displayWaiter,
                      public std::enable_shared_from_this<refreshWaiter> {
 public:
  using postFn = std::function<void(std::function<void()>)>;
  explicit refreshWaiter(postFn post);
  // Stops and joins the waiter thread.
  ~refreshWaiter() override;
  refreshWaiter(const refreshWaiter&) = delete;
  refreshWaiter& operator=(const refreshWaiter&) = delete;

  bool Ready(std::function<void()> wake) override;
  // After a present: starts one await unless one is running.
  void presented(platform::RefreshSurface* surface, std::chrono::nanoseconds period);
  // No await starts after this, and no watcher calls into a surface again; the
  // waiter thread is joined. Called when the window's host lets go.
  void stop();

  bool waiting = false;  // a present is not yet known to be on screen
  std::function<void()> wake;

 private:
  struct shared;
  void refreshed();

  postFn post_;
  std::shared_ptr<shared> s_;
  std::thread thread_;
};

// The host's state of a held frame request.
struct displayWait {
  bool waiting = false;
  displayWaiter* on = nullptr;
  Time at{};
  std::function<void()> wake, ready;
  std::shared_ptr<refreshWaiter> refresh;
  // The time of the frame that the released request produces.
  std::optional<Time> next;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_WINDOW_PACING_H_
