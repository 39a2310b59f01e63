// Toasts: short notices shown over a window's content. This holds the queue of
// a UI context's toasts; the controls draw and expire them.
//
// THREAD-SAFETY: AddToast may be called from any thread (it posts to the
// context's UI thread); Toasts only on the UI thread.
#ifndef FRAMEWORK_UI_TOAST_H_
#define FRAMEWORK_UI_TOAST_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "framework/ui/element.h"

namespace vesk::ui {

struct Toast {
  std::string ID;  // May be empty.
  std::string Title;
  std::string Description;
  std::string Type;  // "info", "success", "warning", "error"; "" counts as "info".
  std::chrono::nanoseconds Timeout{0};
  std::string ActionLabel;
  std::function<void()> Action;
};

void AddToast(const Context& c, Toast t);
// The toasts added to the engine of |c|, oldest first.
std::vector<Toast> Toasts(const Context& c);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_TOAST_H_
