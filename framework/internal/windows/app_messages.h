// The UI-thread wake-ups of the back end and its routing of the application
// window's settings notifications, kept apart from the message loop so that
// their order and coalescing are tested on every platform.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_APP_MESSAGES_H_
#define FRAMEWORK_INTERNAL_WINDOWS_APP_MESSAGES_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk::windows {

// Private messages of the application window: WM_APP + n.
inline constexpr uint32_t kMsgDispatch = 0x8001;
inline constexpr uint32_t kMsgWake = 0x8002;
inline constexpr uint32_t kMsgTray = 0x8003;
inline constexpr uint32_t kMsgReady = 0x8004;
inline constexpr uint32_t kMsgDeviceRemoved = 0x8005;
inline constexpr uint32_t kMsgDismissFlyout = 0x8006;
inline constexpr uint32_t kMsgCloseCookieView = 0x8008;
inline constexpr uint32_t kMsgRunPosted = 0x800A;

// A coalesced wake-up: callers on any thread arm it and post one message when it
// was not armed; the UI thread disarms it before it does the work, so an arm
// that arrives during the work posts again and nothing is lost.
class signalGate {
 public:
  // True when this call armed the gate (the caller posts the message).
  bool arm() {
    bool expected = false;
    return armed_.compare_exchange_strong(expected, true);
  }
  void disarm() { armed_.exchange(false); }

 private:
  std::atomic<bool> armed_{false};
};

// Closures for the UI thread in queue order.
// THREAD-SAFETY: push from any thread; take on the UI thread.
class postedQueue {
 public:
  // True when the queue held nothing before: the caller posts the run message.
  bool push(std::function<void()> fn);
  // Takes every queued closure, leaving an empty queue.
  std::vector<std::function<void()>> take();
  bool pending();

 private:
  std::mutex mu_;
  // Guarded by mu_.
  std::vector<std::function<void()>> posted_;
};

// The longest WM_SETTINGCHANGE text read: the names the system sends are short,
// and the text may come from another process without its NUL.
inline constexpr size_t kSettingTextMax = 256;

// True for the system changes that make the menus measure again.
bool preferencesChanged(uint64_t wparam, std::optional<std::u16string_view> text);

// What one WM_SETTINGCHANGE makes the back end do, in this order.
struct settingsActions {
  bool dropMenuFonts = false;
  bool applyTheme = false;  // re-theme menus, frames and web views
  bool themeChanged = false;
  bool traysAppearance = false;
  bool localeChanged = false;
  friend bool operator==(const settingsActions&, const settingsActions&) = default;
};
settingsActions settingsChange(uint64_t wparam, std::optional<std::u16string_view> text);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_APP_MESSAGES_H_
