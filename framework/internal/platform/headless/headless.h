// A complete back end without a display server: an in-process event loop on the
// UI thread, windows and surfaces that keep their pixels in memory, a scripted
// display list, theme, clipboard, shell and dialogs, and an injection API through
// which a test raises the native events a real desktop cannot produce on demand
// (session end, power events, display changes).
//
// THREAD-SAFETY: Signal, Wake, Inject and the Inject* helpers may be called from
// any thread. Everything else is UI-thread only, like any back end; the scripted
// state is meant to be set before Run or from injected closures.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_HEADLESS_HEADLESS_H_
#define FRAMEWORK_INTERNAL_PLATFORM_HEADLESS_HEADLESS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/platform/platform.h"

namespace vesk::platform::headless {

class HeadlessWindow;

struct Options {
  // Returned by Init unchanged when set.
  std::optional<Error> init_error;
  // Offer the ExitBackend capability.
  bool exit_backend = true;
};

class Backend : public platform::Backend {
 public:
  static std::unique_ptr<Backend> New(Options opts = {});
  ~Backend() override;

  void Signal() override;
  void Wake() override;
  Status Init(AppHandler* handler, const AppOptions& opts) override;
  Status Run() override;
  void Quit() override;
  void Step() override;
  std::string Name() override { return "headless"; }

  AppController* App() override;
  platform::Clipboard* Clipboard() override;
  platform::Dialogs* Dialogs() override;
  platform::Screen* Screen() override;
  platform::Shell* Shell() override;
  platform::Theme* Theme() override;
  Result<std::unique_ptr<platform::Window>> NewWindow(const WindowOptions& opts, WindowHandler* handler) override;
  void PopupMenu(const Menu& menu, platform::Window* window, std::optional<Point> at) override;
  void SetApplicationMenu(const Menu* menu) override;
  void UpdateMenuItem(const MenuItem& item) override;

  // Injection: |fn| runs on the UI thread inside the loop as a native event.
  void Inject(std::function<void()> fn);
  // The handler given to Init; null before.
  AppHandler* handler() const { return handler_; }
  const AppOptions& app_options() const { return app_options_; }

  // Counters for tests (any thread).
  int signals() const { return signals_.load(); }
  int dispatches() const { return dispatches_.load(); }
  int steps() const { return steps_.load(); }
  int quits() const { return quits_.load(); }
  // How long a Step waits for a native event, 500 ms unless changed. A test
  // that must know a wake ended the wait sets it far beyond its hang guard.
  void SetStepBound(std::chrono::steady_clock::duration bound) { step_bound_ = bound; }
  std::chrono::steady_clock::duration step_bound() const { return step_bound_.load(); }

  // Scripted desktop state.
  std::vector<Display> displays;
  Point cursor;
  bool dark = false;
  std::string theme_source;  // last SetSource
  Preferences preferences;
  platform::FontRendering font_rendering;
  std::string ui_font = "sans-serif";
  std::string clipboard_text;
  bool clipboard_closed = false;
  // WriteData: the payload held, its flag and release callback (a later write
  // releases the earlier one), scripted failures, and a release made during the
  // write itself.
  std::optional<transfer::Data> clipboard_data;
  bool clipboard_concealed = false;
  std::function<void()> clipboard_release;
  int clipboard_writes = 0, clipboard_flushes = 0;
  std::optional<Error> clipboard_write_error, clipboard_flush_error;
  bool release_during_write = false;
  std::optional<OpenDialogOptions> last_open_options;
  std::vector<std::string> opened;  // every OpenExternal / OpenPath argument, in order
  std::optional<Error> shell_error;
  std::vector<std::string> next_open_paths;  // the answer of the next open dialog
  std::optional<Menu> application_menu;
  bool application_menu_set = false;
  int foreground_allowed = 0;
  int recent_cleared = 0;  // ClearRecentDocuments calls
  std::optional<Error> clear_recent_error;
  int exiting_calls = 0;  // ExitBackend::Exiting, when offered
  std::optional<Menu> dock_menu;
  std::vector<HeadlessWindow*> windows;  // live windows, in creation order
  // Every PopupMenu call: the menu and the point.
  std::vector<std::pair<Menu, std::optional<Point>>> popups;
  // The item a user picks in a popup, as the native menus report it: to the
  // window's handler (the application's without a window) before PopupMenu
  // returns. Empty, or no answer: the popup closes without a choice.
  std::function<std::optional<int64_t>(const Menu&)> popup_choice;
  // Every UpdateMenuItem call, in order.
  std::vector<MenuItem> menu_updates;
  std::vector<std::string> preferred_languages = {"en-US"};
  platform::Region region = {"en-US", 0, 24};
  std::optional<std::string> saved_locale;
  // What App()->Package() reports: the identity a packaged program reads from
  // its own executable, without the back end being started.
  std::optional<PackageInfo> package;
  // Every SetLanguages call: the list and the right-to-left flag.
  std::vector<std::pair<std::vector<std::string>, bool>> set_languages;

 protected:
  explicit Backend(Options opts);

 private:
  class AppControllerImpl;
  class ClipboardImpl;
  class DialogsImpl;
  class ScreenImpl;
  class ShellImpl;
  class ThemeImpl;
  friend class HeadlessWindow;

  Options opts_;
  AppHandler* handler_ = nullptr;
  AppOptions app_options_;
  bool ready_ = false;
  bool quit_ = false;  // UI thread

  std::mutex mu_;
  std::condition_variable cv_;  // with mu_
  // Guarded by mu_.
  std::deque<std::function<void()>> events_;
  bool woken_ = false;

  std::atomic<bool> dispatch_pending_{false};
  std::atomic<std::chrono::steady_clock::duration> step_bound_{std::chrono::milliseconds(500)};
  std::atomic<int> signals_{0}, dispatches_{0}, steps_{0}, quits_{0};

  std::unique_ptr<AppControllerImpl> app_;
  std::unique_ptr<ClipboardImpl> clipboard_;
  std::unique_ptr<DialogsImpl> dialogs_;
  std::unique_ptr<ScreenImpl> screen_;
  std::unique_ptr<ShellImpl> shell_;
  std::unique_ptr<ThemeImpl> theme_;
};

// A surface whose frames land in memory.
// The material and glass capabilities answer as their switches say (both off, as
// on every Linux surface); glass placements handed to it are recorded.
// An embedded web view of a headless surface: records what the framework
// asks of it. The surface owns it.
class HeadlessWebView : public WebView {
 public:
  HeadlessWebView(const WindowOptions& opts, WindowHandler* handler) : opts_(opts), handler_(handler) {}
  void LoadURL(const std::string& url) override { loads.push_back(url); }
  void LoadHTML(const std::string& content, const std::string& base) override {
    loads.push_back("html " + base + " " + content);
  }
  void Eval(const std::string& script) override { evals.push_back(script); }
  void SetUserScripts(const std::vector<UserScript>& scripts) override { user_scripts = scripts; }
  void Close() override { closes++; }
  void Focus() override { focuses++; }
  std::vector<std::string> DroppedFiles() override { return dropped_files; }
  WindowHandler* handler() const { return handler_; }
  const WindowOptions& options() const { return opts_; }
  std::vector<std::string> loads;        // every LoadURL, and LoadHTML as "html <base> <text>"
  std::vector<std::string> evals;        // every Eval, in order
  std::vector<UserScript> user_scripts;  // the last SetUserScripts
  std::vector<std::string> dropped_files;  // what DroppedFiles answers
  int closes = 0, focuses = 0;

 private:
  WindowOptions opts_;
  WindowHandler* handler_;
};

class HeadlessSurface : public Surface,
                        public BackgroundSurface,
                        public OccludableSurface,
                        public MaterialSurface,
                        public GlassSurface,
                        public DamageSurface,
                        public FirstFrameSurface,
                        public IdleSurface,
                        public TitleScrollSurface {
 public:
  explicit HeadlessSurface(Backend* backend, HeadlessWindow* window) : backend_(backend), window_(window) {}
  SurfaceSize Size() override;
  void RequestFrame() override;
  void PresentPixels(std::string_view pixels, int64_t stride, int64_t width, int64_t height) override;
  double RefreshRate() override { return 60; }
  SurfaceNative Native() override { return native; }
  void SetBackground(Color c) override { background = c; }
  bool Occluded() override { return occluded; }
  bool ShowsMaterial() override { return showsMaterial; }
  bool NativeGlassSupported() override { return glassSupported; }
  void PlaceGlass(const std::vector<GlassPlacement>& placements) override { glassLists.push_back(placements); }
  // Keeps the whole frame like PresentPixels and records the changed rectangles.
  void PresentDamage(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
                     const std::vector<Rect>& changed) override;
  void FirstFrame() override { first_frames++; }
  void Idle() override { idles++; }
  bool TitleScrolls() override { return titleScrolls; }
  void SetTitleScroll(float offset) override { titleScroll = offset; }
  void StartDataDrag(const DragRequest& req) override { drags.push_back(req); }
  Result<WebView*> NewWebView(const WindowOptions& opts, WindowHandler* handler) override;
  void PlaceWebViews(const std::vector<WebViewPlacement>& placements) override { placed.push_back(placements); }
  void CancelDataDrag() override { drag_cancels++; }
  void UpdateAccessibility(const AccessTree* tree) override {
    access_updates++;
    if (on_access) on_access(tree);
  }

  // The last presented frame: tightly packed BGRA rows.
  std::string pixels;
  int64_t width = 0, height = 0;
  int presents = 0;
  int frames_sent = 0;
  int frame_requests = 0;  // every RequestFrame, also those folded into a pending one
  int damage_presents = 0;
  std::vector<Rect> damage;  // of the last PresentDamage
  int first_frames = 0;
  SurfaceNative native;  // what Native answers; no handles by default
  int idles = 0;
  Color background;
  bool occluded = false;
  bool titleScrolls = false;  // the title bar follows content scrolling
  float titleScroll = 0;
  double scale = 1;
  bool showsMaterial = false;
  bool glassSupported = false;
  std::vector<std::vector<GlassPlacement>> glassLists;
  std::vector<DragRequest> drags;  // every StartDataDrag; finish them through Done
  int drag_cancels = 0;
  int access_updates = 0;
  // Every embedded view made, in order; NewWebView fails while this is set.
  std::vector<std::unique_ptr<HeadlessWebView>> web_views;
  std::optional<Error> web_view_error;
  std::vector<std::vector<WebViewPlacement>> placed;  // every PlaceWebViews
  // Receives every accessibility tree the content hands over, as a native
  // accessibility layer would.
  std::function<void(const AccessTree*)> on_access;

 private:
  Backend* backend_;
  HeadlessWindow* window_;
  bool frame_pending_ = false;
};

class HeadlessWindow : public platform::Window {
 public:
  HeadlessWindow(Backend* backend, const WindowOptions& opts, WindowHandler* handler);
  ~HeadlessWindow() override;

  Rect Bounds() override { return bounds_; }
  Rect ContentBounds() override { return bounds_; }
  void SetBounds(Rect r) override;
  void SetContentBounds(Rect r) override { SetBounds(r); }
  bool IsVisible() override { return visible_; }
  bool IsFocused() override { return focused_; }
  bool IsMaximized() override { return maximized_; }
  void StartDrag() override { title_drags++; }
  void TitleBarDoubleClicked() override { title_double_clicks++; }
  std::vector<std::string> DroppedFiles() override { return dropped_files; }
  bool IsMinimized() override { return minimized_; }
  bool IsFullScreen() override { return full_screen_; }
  void SetFullScreen(bool on) override;
  void SetIgnoreMouseEvents(bool on) override { ignores_mouse = on; }
  void PlaceFlyout(const Flyout& f, Size size) override {
    (void)f;
    flyout_sizes.push_back(size);
  }
  void Maximize() override;
  void Minimize() override;
  void Unmaximize() override;
  void Show() override;
  void ShowInactive() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  void Focus() override;
  void Close() override;
  void SetTitle(const std::string& title) override { title_ = title; }
  void SetBackgroundColor(Color c) override { background_ = c; }
  void SetWindowButtonsTheme(const std::string& theme) override { buttons_theme = theme; }
  platform::Surface* Surface() override { return surface_.get(); }
  // The page side, recorded.
  void LoadURL(const std::string& url) override { loads.push_back("url " + url); }
  void LoadHTML(const std::string& content, const std::string& base) override {
    loads.push_back("html " + base + " " + content);
  }
  void Eval(const std::string& script) override { evals.push_back(script); }
  void SetZoom(double zoom) override { zoom_ = zoom; }
  double Zoom() override { return zoom_; }
  void SetUserScripts(const std::vector<UserScript>& scripts) override { user_scripts = scripts; }
  platform::TitleBar TitleBar() override { return title_bar; }
  bool RestoreSessionState(const Bytes& state) override {
    restored.push_back(state);
    return restores;
  }

  // Injection: the user asks to close the window; it closes unless the handler
  // refuses.
  void UserClose();
  // Delivers |e| to the handler as the native surface would.
  bool SendSurfaceEvent(const SurfaceEvent& e);

  const std::string& title() const { return title_; }
  Color background() const { return background_; }
  bool closed() const { return closed_; }
  WindowHandler* handler() const { return handler_; }
  const WindowOptions& options() const { return opts_; }
  // Distinct for every window ever made.
  uint64_t serial() const { return serial_; }
  bool ignores_mouse = false;
  std::string buttons_theme;  // last SetWindowButtonsTheme
  std::vector<Size> flyout_sizes;  // every PlaceFlyout, in order
  std::vector<std::string> evals;   // every Eval, in order
  std::vector<UserScript> user_scripts;  // the last SetUserScripts
  platform::TitleBar title_bar;          // what TitleBar answers
  int title_drags = 0, title_double_clicks = 0;
  std::vector<std::string> dropped_files;  // what DroppedFiles answers
  std::vector<std::string> loads;   // every LoadURL ("url <address>") and LoadHTML ("html <base> <text>")
  // RestoreSessionState records its state and answers |restores|.
  bool restores = false;
  std::vector<Bytes> restored;

 private:
  Backend* backend_;
  WindowOptions opts_;
  WindowHandler* handler_;
  uint64_t serial_ = 0;
  Rect bounds_;
  std::string title_;
  Color background_;
  bool visible_ = false, focused_ = false, maximized_ = false, minimized_ = false, closed_ = false,
       full_screen_ = false;
  double zoom_ = 1;
  std::unique_ptr<HeadlessSurface> surface_;
};

}  // namespace vesk::platform::headless

#endif  // FRAMEWORK_INTERNAL_PLATFORM_HEADLESS_HEADLESS_H_
