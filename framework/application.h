// The one application object of the process, vesk::App. The program's entry
// configures it, subscribes to its events and calls Run, which turns the thread
// that initialised the program into the UI thread of the native loop and returns
// when the application has ended.
//
// THREAD-SAFETY: WhenReady, Quit, Relaunch, IsReady, Name, Version, Menu,
// ActivationPolicy, Path and the On* subscriptions may be called from any thread.
// Run, the lifecycle steps and every back-end callback run on the UI thread. mu_
// is never held while listeners run or while the back end is called.
#ifndef FRAMEWORK_APPLICATION_H_
#define FRAMEWORK_APPLICATION_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/base/timer.h"
#include "framework/i18n/locale_data.h"
#include "framework/internal/platform/platform.h"
#include "framework/listeners.h"

namespace vesk {

class Preventable {
 public:
  void PreventDefault() { prevented_ = true; }
  bool Prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

struct QuitEvent : Preventable {
  bool SessionEnding = false;
};

// What the lifecycle needs of an open window; the window layer implements it and
// registers each window while it exists.
class appWindow {
 public:
  virtual ~appWindow() = default;
  virtual bool hasNative() = 0;
  // Fires the window's close listeners; unless one prevents it the window is
  // destroyed. False when the window refused.
  virtual bool closeForQuit() = 0;
  // Fires the close listeners (a prevention is ignored) and destroys the window.
  virtual void destroyForSessionEnd() = 0;
  // Active appearance.
  virtual appWindow* parent() { return nullptr; }
  virtual bool isFlyout() { return false; }
  virtual bool isPanel() { return false; }
  virtual bool keepsActiveLook() { return false; }
  virtual bool hadFocusEvent() { return true; }
  // Called when the drawn-active state changes; tells content, page and views.
  virtual void setActive(bool active) { (void)active; }
};

// Slots that later subsystems fill while the program initialises.
struct appHooks {
  std::function<void()> startHook;                        // judge an update's first start
  std::function<void()> cleanupUpdateLeftovers;           // runs on its own thread
  std::function<void(const std::vector<std::string>&)> relaunchNow;
  std::function<std::optional<platform::Menu>()> defaultMenu;
  std::function<void()> relabelMenus;        // menus: labels follow the locale
  std::function<void()> pagesLocaleChanged;  // web pages: the locale changed
  std::function<void()> deliverLaunchArgs;
  std::function<void()> savePlacements;
  std::function<void()> flushClipboard;
};
appHooks& hooks();

class Application {
 public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Status Run();
  void WhenReady(std::function<void()> fn);
  bool IsReady();
  void Quit();
  // Empty |args| relaunches with the arguments the program started with.
  void Relaunch(std::vector<std::string> args);

  std::string Name();
  std::string Version();
  void SetName(std::string name);
  void SetVersion(std::string version);
  std::optional<platform::Menu> Menu();
  void SetMenu(std::optional<platform::Menu> menu);
  std::string ActivationPolicy();
  void SetActivationPolicy(std::string policy);
  void SetDockMenu(std::optional<platform::Menu> menu);
  // The application's state writer for restoration; empty bytes delete the file.
  void SetStateProvider(std::function<std::string()> provider);

  // Named folders: "exe", "home", "temp", "appData", "userData", "cache", "logs",
  // "desktop", "documents", "downloads", "music", "pictures", "videos", "resources".
  Result<std::string> Path(std::string_view name);

  // The recent documents that still exist, in file order; any thread.
  std::vector<std::string> RecentDocuments();
  // Empties and saves the list and clears the system's recent list of the
  // application.
  Status ClearRecentDocuments();

  // The shown locale's BCP 47 tag; any thread.
  std::string Locale();

  std::function<void()> OnReady(std::function<void()> fn) { return onReady.add(std::move(fn)); }
  std::function<void()> OnWindowAllClosed(std::function<void()> fn) { return onWindowAllClosed.add(std::move(fn)); }
  std::function<void()> OnBeforeQuit(std::function<void(QuitEvent*)> fn) { return onBeforeQuit.add(std::move(fn)); }
  std::function<void()> OnWillQuit(std::function<void(QuitEvent*)> fn) { return onWillQuit.add(std::move(fn)); }
  std::function<void()> OnQuitCanceled(std::function<void()> fn) { return onQuitCanceled.add(std::move(fn)); }
  std::function<void()> OnQuit(std::function<void()> fn) { return onQuit.add(std::move(fn)); }
  std::function<void()> OnOpenFile(std::function<void(const std::string&)> fn) { return onOpenFile.add(std::move(fn)); }
  std::function<void()> OnLocaleChanged(std::function<void(const std::string&)> fn) {
    return onLocaleChanged.add(std::move(fn));
  }
  std::function<void()> OnRegionChanged(std::function<void(const i18n::Region&)> fn) {
    return onRegionChanged.add(std::move(fn));
  }
  std::function<void()> OnOpenURL(std::function<void(const std::string&)> fn) { return onOpenURL.add(std::move(fn)); }

  // Framework-internal.
  void needsApp(std::string_view public_name);
  bool initialized();
  bool runStarted();
  // Off the UI thread: blocks until the application is ready (or has ended).
  void awaitReady();
  void lastWindowClosed();
  void endSession();
  void finish();
  void registerWindow(appWindow* w);
  void unregisterWindow(appWindow* w);
  void setFocusedWindow(appWindow* w);
  void scheduleActive();
  void writeState();
  void forgetKeptState();

  listeners<> onReady, onWindowAllClosed, onQuitCanceled, onQuit;
  listeners<QuitEvent*> onBeforeQuit, onWillQuit;
  listeners<const std::string&> onOpenURL, onOpenFile, onNotificationClick, onLocaleChanged;
  listeners<const i18n::Region&> onRegionChanged;

 private:
  class handler;
  void handleReady();
  void quitStep();
  bool prepareQuit();
  void stopLoop();
  void loopStopping();
  void forceStop();
  void relaunchStep(std::vector<std::string> args);
  void updateActive();
  void logCrashes();
  std::vector<appWindow*> windowsCopy();
  // Whether |w| of an earlier copy is still registered: closing one window
  // can end others (its children), which are gone by the time a walk of the
  // copy reaches them.
  bool stillOpen(appWindow* w);

  std::mutex mu_;
  // Guarded by mu_.
  std::string name_, version_, policy_, dmabuf_;
  bool running_ = false, ready_ = false, initialized_ = false, over_ = false;
  std::condition_variable ready_cv_;  // with mu_: ready_ or over_ became true
  std::vector<std::function<void()>> when_ready_;
  std::optional<platform::Menu> menu_;
  bool menu_set_ = false;
  std::optional<platform::Menu> dock_menu_;
  std::function<std::string()> save_state_;
  DelayedCall force_stop_;

  std::once_flag finished_;
  // UI thread.
  bool quitting_ = false, stopping_ = false, ended_ = false, relaunch_ = false;
  std::vector<std::string> relaunch_args_;
  bool active_pending_ = false;

  std::mutex windows_mu_;
  // Guarded by windows_mu_.
  std::vector<appWindow*> windows_;
  appWindow* focused_ = nullptr;
};

extern Application App;

// Whether |w| is drawn as active while |focused| has the focus.
bool drawnActive(appWindow* w, appWindow* focused);

// Process-wide values read while the program initialises.
bool devMode();          // after takeDevMarker
bool backgroundLaunch();  // VESK_DEV_BACKGROUND was "1" in a non-production build
const std::vector<std::string>& processArgs();  // without "--vesk-opened-at-login"
bool openedAtLogin();
// The working folder the process had when it started.
std::string startWorkingDir();
std::string devRelaunchPath();
std::string devWindowsPath();
// The executable found at process start; after an update's swap the path
// names the new version, not the running file.
std::string startExecutable();
// Reads and removes VESK_DEV from the environment.
void takeDevMarker();
// The arguments without the first "--vesk-opened-at-login" after the program name.
std::pair<std::vector<std::string>, bool> takeLoginArg(std::vector<std::string> args);

namespace internal {
// Empties |path| when it is larger than 1 MiB, then registers it as the crash
// output of the process. Silent on every failure.
void registerCrashLog(const std::string& path);
// Exposed for the development flag of tests.
void setDevModeForTesting(bool on);
}  // namespace internal

}  // namespace vesk

#endif  // FRAMEWORK_APPLICATION_H_
