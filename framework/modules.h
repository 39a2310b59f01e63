// Process-wide desktop services beside App: Theme, Shell, Screen, Power, Network,
// GlobalShortcut and Clipboard. Queries that need the native layer run on the UI
// thread through onMain; called on the UI thread before App.Run they raise, from
// other threads they wait for the loop, and after the application has ended they
// return their zero result.
#ifndef FRAMEWORK_MODULES_H_
#define FRAMEWORK_MODULES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/platform/types.h"
#include "framework/transfer/transfer.h"
#include "framework/listeners.h"

namespace vesk {

struct Rectangle {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

struct Display {
  int64_t ID = 0;
  std::string Label;
  Rectangle Bounds, WorkArea;
  double ScaleFactor = 0;
  int Rotation = 0;
  bool Internal = false;
  bool Primary = false;
  friend bool operator==(const Display&, const Display&) = default;
};

struct ThemeColor {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

struct ThemePreferences {
  ThemeColor Accent;
  bool ReduceMotion = false;
  bool ReduceTransparency = false;
  bool HighContrast = false;
  double TextScale = 1;
  friend bool operator==(const ThemePreferences&, const ThemePreferences&) = default;
};

// The JSON form sent to web pages: {"accent", "reduceMotion",
// "reduceTransparency", "highContrast", "textScale"}.
std::string ThemePreferencesJSON(const ThemePreferences& p);
// |parse_color| is the framework's colour parser; a syntax error of the JSON is
// returned unchanged, as is the colour parser's.
Result<ThemePreferences> ParseThemePreferencesJSON(
    std::string_view json, const std::function<Result<ThemeColor>(std::string_view)>& parse_color);

struct NetworkStatus {
  bool Online = false;
  bool Metered = false;
  friend bool operator==(const NetworkStatus&, const NetworkStatus&) = default;
};

class ThemeModule {
 public:
  bool IsDark();
  std::string Source();
  void SetSource(std::string source);
  std::function<void()> OnUpdated(std::function<void()> fn) { return onUpdated.add(std::move(fn)); }

  // UI thread.
  void apply();
  void changed();
  ThemePreferences preferences();

  listeners<> onUpdated;
  // Window layer slot: refresh backgrounds and tell contents of a theme change.
  std::function<void()> windowsThemeChanged;

 private:
  std::mutex mu_;
  std::string source_;  // Guarded by mu_.
  ThemePreferences prefs_;  // UI thread
  bool prefs_ok_ = false;   // UI thread
};

class ShellModule {
 public:
  Status OpenExternal(const std::string& url);
  Status OpenPath(const std::string& path);
};

class ScreenModule {
 public:
  std::vector<Display> Displays();
  Display PrimaryDisplay();
  Display DisplayMatching(Rectangle r);
  std::function<void()> OnDisplaysChanged(std::function<void()> fn) { return displaysChanged.add(std::move(fn)); }
  void changed() { displaysChanged.fire(); }
  listeners<> displaysChanged;
};

// The display of |displays| whose bounds overlap |r| most; ties keep the earlier.
Display DisplayMatching(const std::vector<Display>& displays, Rectangle r);

class PowerModule {
 public:
  void event(const std::string& name);
  listeners<> suspend, resume, lockScreen, unlockScreen;
};

class NetworkModule {
 public:
  void changed(bool online, bool metered);
  std::function<void()> OnChanged(std::function<void(NetworkStatus)> fn) { return statusChanged.add(std::move(fn)); }
  listeners<NetworkStatus> statusChanged;

 private:
  std::mutex mu_;
  NetworkStatus last_;  // Guarded by mu_.
};

class GlobalShortcutModule {
 public:
  void setHandler(int64_t id, std::function<void()> fn);
  void pressed(int64_t id);

 private:
  std::mutex mu_;
  std::map<int64_t, std::function<void()>> handlers_;  // Guarded by mu_.
};

struct ClipboardOptions {
  // Called once, normally from the main queue, when the clipboard stops holding
  // this write; never for a failed write and never inside a clipboard call.
  std::function<void()> OnRelease;
  // Clipboard monitors and the clipboard history skip the content.
  bool Concealed = false;
};

// The system clipboard. Write and Flush wait until their work ran on the UI
// thread; after the application has finished they answer "vesk: the event loop
// has stopped".
class ClipboardModule {
 public:
  // At most one options value (more raise).
  Status Write(const transfer::Data& data, const std::vector<ClipboardOptions>& options = {});
  Status Flush();
  void WriteText(const std::string& text);
  // After the application's finish clipboard operations do nothing.
  void markClosed();
  bool closed();

  // UI thread: runs |op| as one clipboard operation; release callbacks that
  // arrive meanwhile wait until the outermost operation is done.
  Status withClipboardOperation(const std::function<Status()>& op);
  // UI thread: a release callback of a write, run now or after the operation.
  void releaseLater(std::function<void()> fn);
  bool providerRunning() const { return provider_running_; }
  void setProviderRunning(bool on) { provider_running_ = on; }

 private:
  Status clipboardOnMain(const std::function<Status()>& op);

  std::mutex mu_;
  bool closed_ = false;  // Guarded by mu_.
  // UI thread.
  int depth_ = 0;
  std::vector<std::function<void()>> deferred_;
  bool provider_running_ = false;
};

struct FileFilter {
  std::string Name;
  std::vector<std::string> Extensions, MIMETypes;
};

struct OpenDialogOptions {
  std::shared_ptr<class Window> Parent;
  std::string Title, DefaultPath, ButtonLabel, Message;
  std::vector<FileFilter> Filters;
  bool Directory = false, Multiple = false, ShowHiddenFiles = false, CreateDirectories = false,
       TreatPackagesAsDirectories = false;
};

struct OpenDialogResult {
  std::vector<std::string> Paths;
  std::optional<Error> Err;
};

class DialogModule {
 public:
  // Waits for the user's choice (on the UI thread the loop keeps turning); the
  // paths and the error exactly as the platform reported them.
  OpenDialogResult Open(const OpenDialogOptions& options);
};

extern ThemeModule Theme;
extern ShellModule Shell;
extern ScreenModule Screen;
extern PowerModule Power;
extern NetworkModule Network;
extern GlobalShortcutModule GlobalShortcut;
extern ClipboardModule Clipboard;
extern DialogModule Dialog;

// A notification of the application was clicked.
void notificationClicked(const std::string& id);

}  // namespace vesk

#endif  // FRAMEWORK_MODULES_H_
