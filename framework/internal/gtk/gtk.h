// The Linux desktop back end: GTK 3 forced onto X11. It runs the default GLib
// main context as the native loop, makes one GtkWindow per framework window and
// serves the desktop services (screen, theme, shell, open dialog, clipboard,
// application controller) from GDK and GTK.
//
// THREAD-SAFETY: Signal, Wake and post may be called from any thread, also
// before Init; everything else runs on the UI thread, as for any back end.
#ifndef FRAMEWORK_INTERNAL_GTK_GTK_H_
#define FRAMEWORK_INTERNAL_GTK_GTK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/platform/platform.h"

namespace vesk::cdp {
class Browser;
}  // namespace vesk::cdp

namespace vesk::gtk {

class Window;

class Backend : public platform::Backend, public platform::ExitBackend {
 public:
  static std::unique_ptr<Backend> New();
  ~Backend() override;

  void Signal() override;
  void Wake() override;
  Status Init(platform::AppHandler* handler, const platform::AppOptions& opts) override;
  Status Run() override;
  void Quit() override;
  void Step() override;
  std::string Name() override { return "gtk"; }

  platform::AppController* App() override;
  platform::Clipboard* Clipboard() override;
  platform::Dialogs* Dialogs() override;
  platform::Screen* Screen() override;
  platform::Shell* Shell() override;
  platform::Theme* Theme() override;
  Result<std::unique_ptr<platform::Window>> NewWindow(const platform::WindowOptions& opts,
                                                       platform::WindowHandler* handler) override;
  void PopupMenu(const platform::Menu& menu, platform::Window* window, std::optional<platform::Point> at) override;
  void SetApplicationMenu(const platform::Menu* menu) override;
  void UpdateMenuItem(const platform::MenuItem& item) override;
  void Exiting() override;
  // Exiting runs once per process; tests that exit more than once in one test
  // program arm it again afterwards.
  void rearmExitingForTest() { exiting_ = false; }

  // Any thread: queues |fn| to run on the UI thread. Closures queued before the
  // loop drains them share one idle source and run in queue order.
  void post(std::function<void()> fn);

  // For tests (any thread): idle sources attached by Signal and by post.
  int signal_idles() const { return signal_idles_.load(); }
  int post_idles() const { return post_idles_.load(); }
  bool initialised() const { return initialised_; }

  // The live windows, in creation order (UI thread).
  const std::vector<Window*>& windows() const { return windows_; }
  // The activation token to apply to windows raised now; empty outside
  // AppController::WithActivationToken.
  const std::string& activation_token() const { return activation_token_; }
  // The application menu, shown by windows without a menu of their own.
  const platform::Menu* application_menu() const { return app_menu_ ? &*app_menu_ : nullptr; }
  // For tests: the popup menu that is open, or null.
  void* open_popup() const { return popup_; }
  // The engine of page windows: one headless browser for the program,
  // started with the first page window, whose options fix its throttling and
  // autoplay switches. A failed start leaves none, so the next page window
  // tries again.
  Result<cdp::Browser*> pageBrowser(const platform::WindowOptions& first);
  // For tests: the page engine, null before the first page window.
  cdp::Browser* page_browser() const { return browser_.get(); }

  class AppControllerImpl;
  class ClipboardImpl;
  class DialogsImpl;
  class ScreenImpl;
  class ShellImpl;
  class ThemeImpl;

 private:
  Backend();
  friend class Window;

  void RunPosted();
  void Forget(Window* w);

  platform::AppHandler* handler_ = nullptr;
  platform::AppOptions app_options_;
  std::optional<Error> init_error_;
  bool initialised_ = false;
  bool ready_sent_ = false;
  bool quit_ = false;  // UI thread
  bool exiting_ = false;
  std::vector<Window*> windows_;
  std::string activation_token_;
  std::optional<platform::Menu> app_menu_;
  void* popup_ = nullptr;  // GtkWidget* of the popup menu that is open

  std::atomic<bool> dispatch_pending_{false};
  std::atomic<int> signal_idles_{0}, post_idles_{0};
  std::mutex posted_mu_;
  std::vector<std::function<void()>> posted_;  // Guarded by posted_mu_.

  std::unique_ptr<AppControllerImpl> app_;
  std::unique_ptr<ClipboardImpl> clipboard_;
  std::unique_ptr<DialogsImpl> dialogs_;
  std::unique_ptr<ScreenImpl> screen_;
  std::unique_ptr<ShellImpl> shell_;
  std::unique_ptr<ThemeImpl> theme_;
  // Last, so it goes first: its reader posts through this back end.
  std::unique_ptr<cdp::Browser> browser_;
};

// Where the page engine keeps its profile: the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share), the application's folder name,
// then "Chromium".
std::string PageDataFolder(std::string_view app_name);

// Pure helpers, exposed for their tests.

// The hour cycle a strftime time format writes: 24 for %H, %k, %T or %R, 12 for
// %I, %l or %r, whichever comes first; 0 when it has none.
int64_t HourCycleOfTimeFormat(std::string_view fmt);
// The first day of the week, 0 Sunday to 6 Saturday, from glibc's
// _NL_TIME_WEEK_1STDAY (a date, 19971130 for a Sunday-based count) and
// _NL_TIME_FIRST_WEEKDAY (1 for that base day); -1 when either is unusable.
int64_t FirstWeekdayOf(int64_t week_1stday, int64_t first_weekday);
// The preferred languages from the values of LANGUAGE and of the first set
// of LC_ALL, LC_MESSAGES and LANG, as language tags in order without repeats;
// values that are no language are left out.
std::vector<std::string> LanguagesFromLocale(std::string_view language, std::string_view messages);
// |text| when it is UTF-8 and at most |limit| bytes, else empty.
std::string CheckedText(std::string_view text, size_t limit);
// The file chooser's glob for the extension |ext| ("mkv" or ".mkv" gives
// "*.[mM][kK][vV]"), its letters in either case and glob characters taken literally.
std::string ExtensionPattern(std::string_view ext);

// The edge a press at |x| in the top resize strip resizes: -1 top-left, 0 top,
// 1 top-right. With caption buttons in the top-right corner the strip ends
// before them and never resizes that corner.
int TopEdgeAt(int64_t x, int64_t strip_width, int64_t corner, bool caption_buttons);

}  // namespace vesk::gtk

#endif  // FRAMEWORK_INTERNAL_GTK_GTK_H_
