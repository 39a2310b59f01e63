// The window-state store of the application: the placement table behind
// "window-state.json", loaded once per process, applied to the native options of
// a window with a state key and kept up to date while the window lives; and the
// development placements that survive relaunches for windows without a key.
//
// THREAD-SAFETY: UI thread only. A tracker's timer runs on the timer thread and
// only posts the capture to the main queue.
#ifndef FRAMEWORK_WINDOW_STATE_H_
#define FRAMEWORK_WINDOW_STATE_H_

#include <memory>
#include <string>

#include "framework/base/timer.h"
#include "framework/internal/keepstate/keepstate.h"
#include "framework/internal/platform/platform.h"

namespace vesk {

// The store in use: the state file in "userData" unless a test replaced it.
keepstate::WindowStateStore& windowStateStore();
// Replaces the store; the table is then loaded from it afresh.
void setWindowStateStoreForTesting(std::unique_ptr<keepstate::WindowStateStore> store);
// Reads and writes "window-state.json" in |dir| (the "userData" folder when empty).
std::unique_ptr<keepstate::WindowStateStore> newStateFile(std::string dir = "");

keepstate::Table& windowStates();
// Writes the table when it differs from the file.
void saveWindowStates();
// Applies the saved placement for |key| to |opts|.
void restoreWindowState(const std::string& key, platform::WindowOptions& opts);

// One window's placement tracking.
class windowStateTracker {
 public:
  windowStateTracker();
  ~windowStateTracker();
  windowStateTracker(const windowStateTracker&) = delete;
  windowStateTracker& operator=(const windowStateTracker&) = delete;

  // Before the native window exists: applies the saved placement of |key|, or,
  // for an eligible window without one, its development placement.
  void restore(const std::string& key, platform::WindowOptions& opts, bool dev_eligible);
  bool tracked() const;
  // After the native window exists.
  void initState(platform::Window* native, const platform::WindowOptions& opts);
  // A move, resize or state change: capture 300 ms after the last one.
  void stateChanged();
  void captureState();
  // Stops the timer, captures and saves.
  void closeState();
  // The native window is gone.
  void detach();

  const std::string& key() const;
  int64_t devSlot() const;

 private:
  struct state;
  std::shared_ptr<state> s_;
};

namespace internal {
// Forgets the table and the development records, for tests.
void resetWindowStatesForTesting();
}  // namespace internal

}  // namespace vesk

#endif  // FRAMEWORK_WINDOW_STATE_H_
