// The application half of the platform seam: the process-wide back end, the
// desktop services it hands out, its optional capabilities and the callbacks it
// makes into the framework. The framework never calls the operating system
// itself; everything native goes through these interfaces.
//
// THREAD-SAFETY: IsMainThread, Signal and Wake may be called from any thread (also
// before Init); every other operation and every AppHandler callback runs on the UI
// thread. An operation with a completion callback calls it exactly once, on the UI
// thread. Operations this program never calls have default bodies that do nothing
// or report UnsupportedError.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_PLATFORM_H_
#define FRAMEWORK_INTERNAL_PLATFORM_PLATFORM_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/platform/types.h"
#include "framework/internal/platform/window.h"

namespace vesk::platform {

// The thread that ran the program's static initialisation: the UI thread.
std::thread::id MainThreadID();

class AppController {
 public:
  virtual ~AppController() = default;
  // Lets another process bring its window to the front.
  virtual void AllowForeground() {}
  virtual Status ClearRecentDocuments() { return Fail(UnsupportedError()); }
  virtual void Hide() {}
  virtual void Unhide() {}
  virtual std::optional<PackageInfo> Package() { return std::nullopt; }
  virtual std::vector<std::string> PreferredLanguages() { return {}; }
  virtual platform::Region Region() { return {}; }
  virtual std::optional<std::string> SavedLocale() { return std::nullopt; }
  virtual void SetDockMenu(const Menu* menu) { (void)menu; }
  virtual void SetLanguages(const std::vector<std::string>& languages, bool right_to_left) {
    (void)languages, (void)right_to_left;
  }
  virtual void WithActivationToken(const std::string& token, const std::function<void()>& fn) {
    (void)token;
    fn();
  }
  virtual void Activate() {}
  virtual Status AddRecentDocument(const std::string& path) { (void)path; return Fail(UnsupportedError()); }
  virtual bool IsActive() { return false; }
  virtual bool IsHidden() { return false; }
  virtual bool OpenedAtLogin() { return false; }
  virtual void SetActivationPolicy(const std::string& policy) { (void)policy; }
  virtual Status SetJumpList(const platform::JumpList& list) { (void)list; return Fail(UnsupportedError()); }
  virtual void ShowAboutPanel(const AboutPanelOptions& opts) { (void)opts; }
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::vector<std::string> AvailableFormats() { return {}; }
  virtual void Clear() {}
  virtual void Close() {}
  virtual Status Flush() { return Ok(); }
  virtual std::string ReadText() = 0;
  virtual void WriteText(const std::string& text) = 0;
  virtual std::string ReadHTML() { return ""; }
  virtual void WriteHTML(const std::string& html) { (void)html; }
  virtual Bytes ReadImage() { return {}; }
  virtual Status WriteImage(const Bytes& png) { (void)png; return Fail(UnsupportedError()); }
  // Puts |payload| on the clipboard; |concealed| keeps it out of clipboard
  // monitors and history. |release| is called (on the UI thread, possibly during
  // this call) when the clipboard stops holding this write.
  virtual Status WriteData(const transfer::Data& payload, bool concealed, std::function<void()> release) {
    (void)payload, (void)concealed, (void)release;
    return Fail(UnsupportedError());
  }
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void ShowMessageBox(Window* parent, const MessageBoxOptions& opts,
                              std::function<void(MessageBoxResult, std::optional<Error>)> done) {
    (void)parent, (void)opts;
    done({}, UnsupportedError());
  }
  virtual void ShowOpenDialog(Window* parent, const OpenDialogOptions& opts,
                              std::function<void(std::vector<std::string>, std::optional<Error>)> done) = 0;
  virtual void ShowSaveDialog(Window* parent, const SaveDialogOptions& opts,
                              std::function<void(std::string, std::optional<Error>)> done) {
    (void)parent, (void)opts;
    done("", UnsupportedError());
  }
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual Point CursorPoint() = 0;
  // Every display with its work area, primary marked.
  virtual std::vector<Display> Displays() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void Beep() {}
  virtual Status OpenExternal(const std::string& url) = 0;
  virtual Status OpenPath(const std::string& path) = 0;
  virtual void ShowItemInFolder(const std::string& path) { (void)path; }
  virtual Status TrashItem(const std::string& path) { (void)path; return Fail(UnsupportedError()); }
  virtual Status OpenApplication(const std::string& name) { (void)name; return Fail(UnsupportedError()); }
  virtual Status PreviewItem(const std::string& path) { (void)path; return Fail(UnsupportedError()); }
};

class Theme {
 public:
  virtual ~Theme() = default;
  virtual platform::FontRendering FontRendering() = 0;
  virtual bool IsDark() = 0;
  virtual platform::Preferences Preferences() = 0;
  // "system", "light" or "dark".
  virtual void SetSource(const std::string& source) = 0;
  virtual std::string UIFont() = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  virtual NetworkStatus Status() = 0;
  virtual void Watch() = 0;
};

class Power {
 public:
  virtual ~Power() = default;
  virtual bool OnBattery() = 0;
  virtual void Watch() = 0;
};

class FileWatch {
 public:
  virtual ~FileWatch() = default;
  virtual vesk::Status Add(const FileWatchTarget& target) = 0;
  virtual void Close() = 0;
  virtual void Remove(uint64_t id) = 0;
};

// Callbacks of the back end into the framework, on the UI thread from its loop.
class AppHandler {
 public:
  virtual ~AppHandler() = default;
  virtual void Ready() = 0;
  virtual void Dispatch() = 0;
  virtual void Terminating() = 0;
  virtual void MenuItemClicked(int64_t id) = 0;
  virtual void ThemeChanged() = 0;
  virtual void DisplaysChanged() = 0;
  virtual void LocaleChanged() = 0;
  // "suspend", "resume", "lock-screen" or "unlock-screen".
  virtual void PowerEvent(const std::string& name) = 0;
  virtual void HotkeyPressed(int64_t id) = 0;
  virtual void NotificationClicked(const std::string& id) = 0;
  virtual void NetworkChanged(NetworkStatus status) = 0;
  virtual void Activated(bool active) { (void)active; }
  virtual void DidBecomeActive() {}
  virtual void DidResignActive() {}
  virtual void HotkeyBound(int64_t id, const std::string& accelerator) { (void)id, (void)accelerator; }
  virtual void MediaCommand(platform::MediaCommand cmd, Duration position) { (void)cmd, (void)position; }
  virtual void MemoryWarning() {}
  virtual void OpenFiles(const std::vector<std::string>& paths) { (void)paths; }
  virtual void OpenURLs(const std::vector<std::string>& urls) { (void)urls; }
  virtual bool QuitRequested() { return true; }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Any thread, also before Init.
  virtual bool IsMainThread() { return std::this_thread::get_id() == MainThreadID(); }
  // Any thread: asks the UI thread to call AppHandler::Dispatch soon. Calls that
  // arrive before that dispatch has run coalesce into one.
  virtual void Signal() = 0;
  // Any thread: makes a waiting Step return at once.
  virtual void Wake() = 0;

  // Once, on the UI thread, before any other native work; keeps |handler|.
  virtual Status Init(AppHandler* handler, const AppOptions& opts) = 0;
  // Runs the native loop until Quit; raises Ready once the loop runs.
  virtual Status Run() = 0;
  virtual void Quit() = 0;
  // Waits for native events (at most 500 ms), handles all that are pending, returns.
  virtual void Step() = 0;
  // A short identifier of the back end ("headless").
  virtual std::string Name() = 0;

  virtual AppController* App() = 0;
  virtual platform::Clipboard* Clipboard() = 0;
  virtual platform::Dialogs* Dialogs() = 0;
  virtual platform::Screen* Screen() = 0;
  virtual platform::Shell* Shell() = 0;
  virtual platform::Theme* Theme() = 0;
  virtual Result<std::unique_ptr<Window>> NewWindow(const WindowOptions& opts, WindowHandler* handler) = 0;
  // Shows |menu| over |window| at |at| (at the cursor when empty) and returns when
  // it closes; a chosen item arrives as MenuItemClicked.
  virtual void PopupMenu(const Menu& menu, Window* window, std::optional<Point> at) = 0;
  // Null removes the application menu.
  virtual void SetApplicationMenu(const Menu* menu) = 0;
  virtual void UpdateMenuItem(const MenuItem& item) = 0;

  virtual std::vector<Application> Applications() { return {}; }
  virtual platform::Network* Network() { return nullptr; }
  virtual platform::Power* Power() { return nullptr; }
  virtual Result<std::unique_ptr<FileWatch>> NewFileWatch(std::function<void(FileWatchNotice)> notify) {
    (void)notify;
    return Fail(UnsupportedError());
  }
  virtual bool NotificationsSupported() { return false; }
  virtual Status RegisterHotkey(int64_t id, const std::string& accelerator, const HotkeyOptions& opts) {
    (void)id, (void)accelerator, (void)opts;
    return Fail(UnsupportedError());
  }
  virtual void UnregisterHotkey(int64_t id) { (void)id; }
  virtual void RemoveAllNotifications() {}
  virtual void RemoveNotification(const std::string& id) { (void)id; }
  virtual Status ReplaceFile(const std::string& from, const std::string& to) {
    (void)from, (void)to;
    return Fail(UnsupportedError());
  }
  virtual void ShowNotification(const Notification& n, std::function<void(std::optional<Error>)> done) {
    (void)n;
    done(UnsupportedError());
  }
  virtual bool WebViewAvailable() { return false; }
};

// Optional back-end capabilities, found with dynamic_cast.
class ExitBackend {
 public:
  virtual ~ExitBackend() = default;
  // Told once when the application finishes.
  virtual void Exiting() = 0;
};

class WindowStateBackend {
 public:
  virtual ~WindowStateBackend() = default;
  // True when the back end has put the pixel placement |r| into |opts| itself.
  virtual bool RestoreWindowState(WindowOptions& opts, Rect r) = 0;
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  virtual BatteryStatus Battery() = 0;
  virtual void Haptic(const std::string& kind) = 0;
  virtual void SaveFile(const std::string& name, const std::string& path,
                        std::function<void(std::string, std::optional<Error>)> done) = 0;
  virtual void SetBarItems(Window* window, const std::vector<BarItem>& items) = 0;
  virtual void SetOrientations(uint32_t mask) = 0;
  virtual void SetSystemBars(const std::string& style, bool hidden) = 0;
  virtual void Share(const ShareRequest& req, std::function<void(std::optional<Error>)> done) = 0;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_PLATFORM_H_
