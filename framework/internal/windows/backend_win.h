// The Windows back end: prepares the process for UI work, registers the
// framework's window classes, owns the hidden application window and the native
// message loop, routes every message of every framework window to the object
// that owns it, and carries wake-ups from other threads into the UI thread.
//
// THREAD-SAFETY: Signal, Wake, post and IsMainThread may be called on any
// thread; everything else, the window procedure and every handler it calls run
// on the UI thread (the thread that started the process).
#ifndef FRAMEWORK_INTERNAL_WINDOWS_BACKEND_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_BACKEND_WIN_H_

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/platform/platform.h"
#include "framework/internal/windows/app_messages.h"
#include "framework/internal/windows/dip_space.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/tray_win.h"

struct ITaskbarList3;

namespace vesk::windows {

class window;
class captionBar;
class appController;
struct composition;

// A child window that handles its own messages (the surface of the native UI).
class messageTarget {
 public:
  virtual ~messageTarget() = default;
  virtual std::pair<LRESULT, bool> message(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
};

inline constexpr wchar_t kClassApp[] = L"VeskApp";
inline constexpr wchar_t kClassWindow[] = L"VeskWindow";
inline constexpr wchar_t kClassCaption[] = L"VeskCaption";
inline constexpr wchar_t kClassFlyoutShadow[] = L"VeskFlyoutShadow";
inline constexpr wchar_t kClassSurface[] = L"VeskSurface";

class Backend final : public platform::Backend, public platform::ExitBackend, public platform::WindowStateBackend {
 public:
  Backend();
  ~Backend() override;

  // The back end the window procedure routes through; null before Init.
  static Backend* current();

  std::string Name() override { return "windows/webview2"; }
  bool IsMainThread() override;
  Status Init(platform::AppHandler* handler, const platform::AppOptions& opts) override;
  Status Run() override;
  void Step() override;
  void Quit() override;
  void Signal() override;
  void Wake() override;
  void Exiting() override;

  platform::AppController* App() override;
  // Null until the program installs the clipboard (newClipboard), which needs
  // the transfer package.
  platform::Clipboard* Clipboard() override { return clipboard_.get(); }
  void setClipboard(std::unique_ptr<platform::Clipboard> c) { clipboard_ = std::move(c); }
  platform::Dialogs* Dialogs() override;
  platform::Screen* Screen() override;
  // Null until the program installs the shell service (newShell), which needs
  // the whole base package.
  platform::Shell* Shell() override { return shell_.get(); }
  void setShell(std::unique_ptr<platform::Shell> s) { shell_ = std::move(s); }
  platform::Theme* Theme() override;
  Result<std::unique_ptr<platform::Window>> NewWindow(const platform::WindowOptions& opts,
                                                      platform::WindowHandler* handler) override;
  void PopupMenu(const platform::Menu& menu, platform::Window* w, std::optional<platform::Point> at) override;
  void SetApplicationMenu(const platform::Menu* menu) override;
  void UpdateMenuItem(const platform::MenuItem& item) override;
  bool RestoreWindowState(platform::WindowOptions& opts, platform::Rect r) override;

  // Any thread: queues |fn| for the UI thread.
  void post(std::function<void()> fn);
  void runPosted();

  static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  std::pair<LRESULT, bool> appMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  static bool ownClass(HWND hwnd);

  // Every monitor in enumeration order with its DPI, and the DIP space over them.
  dipSpace screenSpace() const;
  // Whether the caption buttons draw dark: the theme as last applied.
  bool isDark() const { return dark_; }
  // The theme source the application chose: "dark", "light", anything else
  // follows the system.
  std::string themeSource;
  // Dark mode as the source and the system's setting say now.
  bool darkNow() const;
  // Applies the current theme to every window.
  void applyTheme();
  void applyWindowTheme(window* w);
  void setDarkForTesting(bool dark) { dark_ = dark; }

  HWND appHwnd() const { return app_hwnd_; }
  platform::AppHandler* handler() const { return h_; }
  bool background() const { return background_; }
  bool exiting() const { return exiting_; }
  bool running() const { return running_; }

  // Window handle maps the window procedure routes by.
  std::map<HWND, window*> windows;
  std::map<HWND, captionBar*> captions;
  std::map<HWND, window*> topEdges;
  std::map<HWND, messageTarget*> surfaces;
  // Caption glyph fonts per DPI, kept for the life of the process.
  std::map<UINT, std::pair<HFONT, bool>> captionFonts;
  UINT taskbarCreated = 0;
  UINT taskbarButtonCreated = 0;
  std::vector<std::string> languages;

  // The process's DirectComposition device, made on first demand and re-made
  // with back-off; times are steady-clock nanoseconds.
  windows::composition* composition();
  void deviceRemoved(HANDLE ev);
  void loseComposition(const Error& err);
  void composeLater(int64_t t);
  void recompose();
  windows::composition* comp = nullptr;
  int64_t compRetry = 0;
  int64_t composeAt = 0;
  int64_t compFails = 0;

  // Menus (menu_win.cpp, menudraw_win.cpp, darkmenu_win.cpp).
  menuTable menus;
  std::shared_ptr<const platform::Menu> appMenu;
  int64_t popups = 0, popupDPI = 0;
  std::map<int64_t, menuFontSet> menuFonts;
  std::map<int64_t, int32_t> menuExtra;
  std::map<uint32_t, HBRUSH> menuBrushes;
  HHOOK menuHook = nullptr;
  bool menuGlass = false;
  std::map<HWND, menuWindow> menuWindows;
  // Trays (tray_win.cpp).
  std::map<uint32_t, std::unique_ptr<tray>> trays;
  uint32_t nextTray = 0;
  // The taskbar list (taskbar_win.cpp): made once, never retried after a failure.
  ITaskbarList3* taskbarList = nullptr;
  bool taskbarFailed = false;
  // The application icon windows fall back to; none until the program sets one.
  HICON icon = nullptr;
  // The translated texts the framework installed, none before it did.
  std::optional<platform::Texts> texts;
  const std::string& name() const { return name_; }

 private:
  Status registerClasses();

  platform::AppHandler* h_ = nullptr;
  std::string name_;
  bool background_ = false;
  HWND app_hwnd_ = nullptr;
  MSG msg_{};
  bool running_ = false;
  bool exiting_ = false;
  bool dark_ = false;
  signalGate signaled_;
  postedQueue posted_;
  std::unique_ptr<appController> app_;
  std::unique_ptr<platform::Screen> screen_;
  std::unique_ptr<platform::Shell> shell_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<platform::Theme> theme_;
  std::unique_ptr<platform::Dialogs> dialogs_;
};

// CreateWindowExW with menu 0, the executable's module and no creation data.
HWND createWindow(DWORD ex_style, const wchar_t* cls, const std::string& title, DWORD style, int x, int y, int w,
                  int h, HWND parent);
UINT registerWindowMessage(const wchar_t* name);
// The shell service: opens web and mail targets and local files.
std::unique_ptr<platform::Shell> newShell();
// MonitorFromPoint with MONITOR_DEFAULTTONEAREST; its effective DPI.
HMONITOR monitorAt(int x, int y);
UINT monitorDPI(HMONITOR m);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_BACKEND_WIN_H_
