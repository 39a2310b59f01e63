// Toasts: short notifications stacked upwards at the bottom centre of the
// window, on a topmost layer each engine opens on first use and keeps for its
// whole life. Each closes itself after its timeout; the timers pause while the
// pointer is over the column or an action button has focus. Only the three
// newest are shown; older ones keep running. New toasts are announced.
//
// THREAD-SAFETY: UI thread only. OnClose and OnAction run there, inside the
// batch of the closing event.
#ifndef FRAMEWORK_UI_TOAST_H_
#define FRAMEWORK_UI_TOAST_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"

namespace vesk::ui {

struct Toast {
  // Empty makes a new identity; the ID of a listed toast replaces it in place.
  std::string ID;
  std::string Title;
  std::string Description;
  // "error" selects the error look.
  std::string Type;
  // 0 means 4 s; negative stays until closed.
  std::chrono::nanoseconds Timeout{0};
  // The action button's label; empty means none.
  std::string Action;
  // Runs after the toast was closed by its action button.
  std::function<void()> OnAction;
  // Runs whenever the toast closes (timeout, action, Escape), not when replaced.
  std::function<void()> OnClose;
};

// Adds or replaces a toast in the context's window; answers its ID.
std::string AddToast(const Context& c, const Toast& t);

struct toastEntry {
  Toast t;
  std::chrono::nanoseconds left{0};  // negative: never closes by itself
  Time since{};
  std::function<void()> cancel;  // the running timer; none while paused
  bool focused = false;          // its action button has focus
};

using toastList = std::vector<std::shared_ptr<toastEntry>>;

// One per engine (engine::toasts).
class toaster : public Widget {
 public:
  toaster(engine* e, const Context& c);

  std::string add(const Toast& t);
  void close(const std::shared_ptr<toastEntry>& en);
  void timers();

  engine* e;
  Context c;
  reactive::Signal<toastList> list;
  layer l;
  uint64_t made = 0;
  bool hover = false;

  // Builds one toast row under the current context.
  void row(const std::shared_ptr<toastEntry>& en);
};

// The engine's toaster, or null before the first toast.
toaster* toasterOf(engine& e);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TOAST_H_
