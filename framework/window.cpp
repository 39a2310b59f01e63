/*
 * Turns window options into native windows, keeps the process-wide list of open ones, and carries
 * calls and events between Window and the platform. NewWindow checks its arguments on the calling
 * thread, then newWindow runs on the main thread: it translates the options, creates the native
 * window, starts its page or content, lists it, tells the creation listeners and shows it. Later
 * calls hop to the main thread, mostly through do_, and do nothing once native_ is null. Native
 * events come back through Window::handler, which updates the shared focus record and window state
 * before firing listeners. However a window ends, closed() does the teardown and takes its
 * children along.
 */
#include "framework/window.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "framework/base/log.h"
#include "framework/base/misuse.h"
#include "framework/base/random.h"
#include "framework/base/str_util.h"
#include "framework/internal/platform/input.h"
#include "framework/main_loop.h"
#include "framework/menu.h"
#include "framework/modules.h"
#include "framework/protocol.h"
#include "framework/services.h"

namespace vesk {

namespace {

// Held just long enough here to read or change the list. Listeners and App calls run after it is
// released, because they may call Windows() or FocusedWindow(), which lock it again, and
// std::mutex is not recursive.
std::mutex g_list_mu;
// Guarded by g_list_mu: open windows in creation order, the focused one.
std::vector<std::shared_ptr<Window>> g_list;
// Compared by address and not dereferenced here: FocusedWindow() finds the owning pointer in
// g_list, and closed() clears this when its window goes.
Window* g_focused = nullptr;

std::mutex g_counter_mu;
int64_t g_next_id = 0;  // Guarded by g_counter_mu.

// UI thread.
uint64_t g_focus_seq = 0;
// Above zero while a closed() call is destroying its children, which holds back the report that
// the last window closed.
int g_closing_depth = 0;
bool g_dev_background_read = false, g_dev_background = false;

// Asks backgroundLaunch() once and keeps the answer. It returns a reference so that Focused() can
// switch it off: after the first focus, show() activates windows normally for the rest of the run.
bool& DevBackground() {
  if (!g_dev_background_read) {
    g_dev_background_read = true;
    g_dev_background = backgroundLaunch();
  }
  return g_dev_background;
}

// Created at first use and deliberately not freed, so it works during static initialization and no
// destructor runs at exit while something still refers to it.
listeners<const std::shared_ptr<Window>&>& WindowCreated() {
  static auto* l = new listeners<const std::shared_ptr<Window>&>;
  return *l;
}

// 26 characters of the RFC 4648 base-32 alphabet, each from the low five bits
// of one random byte.
std::string randomText() {
  unsigned char bytes[26];
  RandomBytes(bytes);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  out.reserve(std::size(bytes));
  // The alphabet has 32 characters and 256 is a multiple of 32, so the mask favours none: byte
  // 0xFF gives index 31, the character 7. 26 characters of 5 bits carry 130 random bits.
  for (unsigned char b : bytes) out.push_back(kAlphabet[b & 31]);
  return out;
}

// Empty text means no colour was asked for. Malformed text throws, which NewWindow relies on to
// fail before any window exists.
std::optional<background> BackgroundOption(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto b = parseBackground(text);
  if (!b) throw Misuse(b.error().Message());
  return *b;
}

// Centres a box of the given size over |r|, then pushes it into the display's work area. For r at
// 100,100 sized 300x200 and an 800x600 box, centring gives -150,-100; a work area starting at 0,0
// and large enough moves that to 0,0. With an empty work area the centred point is returned as it
// is.
platform::Point OverFlyout(platform::Rect r, int64_t width, int64_t height) {
  platform::Point p{r.X + (r.Width - width) / 2, r.Y + (r.Height - height) / 2};
  platform::Rect area = platform::WorkAreaFor(r, backend().Screen()->Displays());
  if (area.Width < 1 || area.Height < 1) return p;
  // The max is outermost, so a box larger than the area lines up with its left and top edges and
  // overflows on the far side.
  p.X = std::max(area.X, std::min(area.X + area.Width - width, p.X));
  p.Y = std::max(area.Y, std::min(area.Y + area.Height - height, p.Y));
  return p;
}

// Maps the public options to the platform's, filling in defaults and turning the Disable flags
// into their positive forms. Bad numbers are replaced rather than reported: negative title bar
// heights and corner radii become 0, and a zoom factor that is not positive and finite becomes 1.
platform::WindowOptions PlatformOptions(const WindowOptions& o, bool flyout) {
  platform::WindowOptions n;
  n.Title = o.Title.empty() ? App.Name() : o.Title;
  n.Width = o.Width == 0 ? 800 : o.Width;
  n.Height = o.Height == 0 ? 600 : o.Height;
  n.X = o.Position ? o.Position->X : o.X;
  n.Y = o.Position ? o.Position->Y : o.Y;
  // X and Y both 0 read as unset and ask for centring. A caller who really wants 0,0 gives a
  // Position, which is passed on as it is.
  n.Center = o.X == 0 && o.Y == 0 && !o.Position;
  n.UseContentSize = o.UseContentSize;
  n.MinSize = {o.MinWidth, o.MinHeight};
  n.MaxSize = {o.MaxWidth, o.MaxHeight};
  n.ConsumeActivationClick = o.ConsumeActivationClick;
  n.Frameless = o.Frameless;
  n.TitleBarStyle = o.TitleBarStyle;
  if (o.TrafficLightPosition) n.TrafficLightPosition = platform::Point{o.TrafficLightPosition->X, o.TrafficLightPosition->Y};
  n.TitleBarHeight = std::max<int64_t>(0, o.TitleBarHeight);
  n.HideWindowButtons = o.HideWindowButtons;
  n.HideTabsWhenPushed = o.HideTabsWhenPushed;
  n.Resizable = !o.DisableResize;
  n.Movable = !o.DisableMove;
  n.Minimizable = !o.DisableMinimize;
  n.Maximizable = !o.DisableMaximize;
  n.Closable = !o.DisableClose;
  n.Focusable = !o.DisableFocus;
  n.Fullscreenable = !o.DisableFullScreen;
  n.HasShadow = !o.DisableShadow;
  n.AlwaysOnTop = o.AlwaysOnTop;
  n.FullScreen = o.FullScreen;
  n.Maximized = o.Maximized;
  n.SkipTaskbar = o.SkipTaskbar;
  n.AutoHideMenu = o.AutoHideMenuBar;
  n.Transparent = o.Transparent;
  n.Vibrancy = o.Vibrancy;
  n.CornerRadius = std::max<int64_t>(0, o.CornerRadius);
  // An opacity of 0 counts as unset, not as invisible. NaN needs its own test because both
  // comparisons are false for it.
  n.Opacity = (o.Opacity <= 0 || o.Opacity > 1 || std::isnan(o.Opacity)) ? 1 : o.Opacity;
  n.Modal = o.Modal;
  // Overrides several fields assigned above, so it must stay below them. A flyout ignores the
  // Panel option.
  if (o.Panel && !flyout) {
    n.Panel = true;
    n.Minimizable = n.Maximizable = n.Fullscreenable = false;
    n.AlwaysOnTop = true;
    n.SkipTaskbar = true;
  }
  const PageOptions& p = o.Page;
  n.TabFocusesLinks = !p.SafariTabFocus;
  n.NoBackgroundThrottling = p.BackgroundThrottling == 1;
  n.Autoplay = p.Autoplay == 1;
  n.SwipeNavigation = p.SwipeNavigation;
  n.PinchZoom = p.PinchZoom;
  n.ZoomControl = p.ZoomControl;
  n.PictureInPicture = p.PictureInPicture;
  n.UserAgent = p.UserAgent;
  n.UserAgentSuffix = std::string(TrimSpace(p.UserAgentSuffix));
  n.Zoom = (p.ZoomFactor > 0 && std::isfinite(p.ZoomFactor)) ? p.ZoomFactor : 1;
  // 0 leaves the choice to IsDev(), 1 turns the tools on, and other values turn them off.
  n.DevTools = p.DevTools == 0 ? IsDev() : p.DevTools == 1;
  n.Schemes = Protocol().schemes();
  // A parent that has already closed has no native window and leaves n.Parent unset. A child that
  // would have been centred is placed over its flyout parent instead; one with an explicit
  // position keeps it.
  if (o.Parent && o.Parent->native()) {
    n.Parent = o.Parent->native();
    if (o.Parent->isFlyout() && n.Center) {
      platform::Point at = OverFlyout(o.Parent->native()->Bounds(), n.Width, n.Height);
      n.X = at.X;
      n.Y = at.Y;
      n.Center = false;
    }
  }
  return n;
}

}  // namespace

// A compiled-in setting of "1" wins over the environment. Otherwise the build counts as
// development unless VESK_ENV is exactly "production"; an unset variable or any other spelling
// means development.
bool IsDev() {
#ifdef VESK_PRODUCTION_SETTING
  if (std::string_view(VESK_PRODUCTION_SETTING) == "1") return false;
#endif
  const char* env = std::getenv("VESK_ENV");
  return !(env && std::string_view(env) == "production");
}

// The native window's callbacks.
class Window::handler : public platform::WindowHandler {
 public:
  // The window owns its handler through handler_, so the raw pointer lives at least as long as the
  // handler does.
  explicit handler(Window* w) : w_(w) {}

  bool SurfaceEvent(const platform::SurfaceEvent& e) override { return w_->surfaceEvent(e); }
  // The platform's way into the same veto that close() offers: a listener that prevents the event
  // keeps the window open. On true the platform does the closing itself, and the teardown runs
  // from Closed().
  bool ShouldClose() override {
    // A close listener may destroy the window, and with it this handler.
    auto self = w_->shared_from_this();
    CloseEvent e;
    e.Window = w_;
    w_->onClose.fire(&e);
    if (e.Prevented()) return false;
    w_->state_.closeState();
    return true;
  }
  void Closed() override { w_->closed(); }
  void Focused() override {
    DevBackground() = false;
    {
      std::lock_guard lock(g_list_mu);
      g_focused = w_;
    }
    App.setFocusedWindow(w_);
    // Numbers only grow, so comparing focused_at_ tells which of two windows had focus more
    // recently.
    w_->focused_at_ = ++g_focus_seq;
    w_->focus_known_ = true;
    App.scheduleActive();
    w_->onFocus.fire();
  }
  void Blurred() override {
    bool was;
    {
      std::lock_guard lock(g_list_mu);
      // When focus moves between two windows, the new one's focus may be reported before the old
      // one's blur. Clearing the record only if it still names this window keeps a late blur from
      // erasing the new entry; onBlur fires either way.
      was = g_focused == w_;
      if (was) g_focused = nullptr;
    }
    if (was) App.setFocusedWindow(nullptr);
    App.scheduleActive();
    w_->onBlur.fire();
  }
  void Resized() override {
    w_->state_.stateChanged();
    w_->placeFlyouts();
    w_->onResize.fire();
  }
  void Moved() override {
    w_->state_.stateChanged();
    w_->placeFlyouts();
    w_->onMove.fire();
  }
  void Minimized() override { State(w_->onMinimize); }
  void Restored() override { State(w_->onRestore); }
  void Maximized() override { State(w_->onMaximize); }
  void Unmaximized() override { State(w_->onUnmaximize); }
  void EnteredFullScreen() override { State(w_->onEnterFullScreen); }
  void LeftFullScreen() override { State(w_->onLeaveFullScreen); }
  void TitleBarChanged() override {
    if (w_->conn_ && w_->conn_->TitleBarChanged) w_->conn_->TitleBarChanged();
    w_->sendTitleBar();
  }
  // An id that the open popup does not know is taken for one of the other menus and goes to
  // menuItemClicked together with this window.
  void MenuItemClicked(int64_t id) override {
    if (!w_->native_) return;
    auto it = w_->popup_items_.find(id);
    if (it == w_->popup_items_.end()) {
      menuItemClicked(id, w_);
      return;
    }
    // One choice ends the popup: what the choice opens reports its own ids.
    auto chosen = it->second;
    // The function was copied out first because clear() destroys the map's copy and invalidates
    // |it|.
    w_->popup_items_.clear();
    chosen(id);
  }
  bool HandlesContextMenu() override { return w_->onContextMenu.len() > 0; }
  bool WillNavigate(const platform::Navigation& nav) override { return w_->willNavigate(nav); }
  void NavigationCommitted(const std::string& url) override { w_->navigationCommitted(url); }
  void LoadFinished() override { w_->loadFinished(); }
  void LoadFailed(const std::string& url, int64_t code, const std::string& description) override {
    w_->loadFailed(url, code, description);
  }
  void TitleChanged(const std::string& title) override { w_->titleChanged(title); }
  platform::Window* NewWindow(const platform::NewWindowRequest& req) override { return w_->newWindowRequested(req); }
  void ClosedByPage() override {
    // A window embedded in a host does not act on its page's request to close.
    if (!w_->host()) w_->closedByPage();
  }
  void RenderProcessGone(const std::string& reason) override { w_->onRenderGone.fire(reason); }
  void AudibleChanged(bool audible) override { w_->audibleChanged(audible); }
  void ZoomChanged() override {
    w_->zoomChanged();
    if (bridgeHooks().zoomChanged) bridgeHooks().zoomChanged(w_);
  }
  void Message(const std::string& msg) override {
    // Without an installed hook the message is dropped.
    if (bridgeHooks().handleMessage) bridgeHooks().handleMessage(w_, msg);
  }
  void MessageFrom(const platform::PageMessage& msg) override { w_->handleMessage(msg); }
  void SchemeRequest(const platform::SchemeRequest& req) override { schemeRequest(w_->shared_from_this(), req); }
  void SchemeDownload(const std::string& url) override { schemeDownload(w_->shared_from_this(), url); }
  std::string DownloadStarted(const std::string& url, const std::string& name) override {
    return w_->downloadStarted(url, name);
  }
  void DownloadFinished(const std::string& url, const std::string& path, std::optional<Error> err) override {
    w_->downloadFinished(url, path, std::move(err));
  }
  bool PermissionRequested(const std::vector<std::string>& kinds, const std::string& origin) override {
    return w_->permissionRequested(kinds, origin);
  }
  platform::AuthResponse AuthRequested(const platform::AuthRequest& req) override { return w_->authRequested(req); }
  bool HandlesClientCertificates() override { return w_->handlesClientCertificates(); }
  platform::ClientCertificateResponse ClientCertificateRequested(
      const platform::ClientCertificateRequest& req) override {
    return w_->clientCertificateRequested(req);
  }
  bool HandlesCertificateErrors() override { return w_->handlesCertificateErrors(); }
  bool CertificateError(const platform::CertificateError& err) override { return w_->certificateError(err); }

 private:
  void State(listeners<>& l) {
    w_->state_.stateChanged();
    l.fire();
  }
  Window* w_;
};

Window::Window() = default;
Window::~Window() = default;

// The window keeps ownership. The returned pointer is good until the next call, which replaces the
// handler, or until the window goes.
platform::WindowHandler* Window::makeHandler() {
  handler_ = std::make_unique<Window::handler>(this);
  return handler_.get();
}

namespace internal {
// Whoever holds this must not call Windows(), pageWindows(), FocusedWindow() or anything that
// closes a window: they lock the same mutex and would deadlock.
std::mutex& windowListMutex() { return g_list_mu; }
// Draws from the same counter as newWindow, so the two cannot hand out the same id. The first id
// is 1.
int64_t nextWindowID() {
  std::lock_guard lock(g_counter_mu);
  return ++g_next_id;
}
platform::WindowOptions platformOptions(const WindowOptions& o) { return PlatformOptions(o, false); }
}  // namespace internal

// A window that starts out destroyed. Its native_ is null, so operations sent through do_ are
// skipped, and a caller arriving after the main loop has closed gets an object instead of null.
std::shared_ptr<Window> inertWindow() {
  std::shared_ptr<Window> w(new Window);
  w->destroyed_ = true;
  return w;
}

// Runs on the main thread. Failing to attach the session or to create the native window throws
// Misuse and leaves nothing in the window list; a page that fails to load is only logged, and the
// window stays.
std::shared_ptr<Window> newWindow(const std::optional<background>& bg, const std::optional<background>& tint,
                                  platform::Handle native_handle, const std::optional<flyoutRequest>& flyout,
                                  const WindowOptions& o) {
  std::shared_ptr<Window> w(new Window);
  {
    std::lock_guard lock(g_counter_mu);
    w->id_ = ++g_next_id;
  }
  w->secret_ = randomText();
  w->parent_ = o.Parent;
  w->trusted_origins_ = o.Page.TrustedOrigins;
  w->untrusted_ = o.Page.Untrusted;
  w->background_ = bg;
  w->vibrancy_tint_ = tint;
  w->content_ = o.Content != nullptr;
  w->panel_ = o.Panel && !flyout;
  w->active_ = true;
  w->corner_radius_ = o.CornerRadius;
  w->transparent_ = o.Transparent;
  w->frameless_ = o.Frameless;
  // A flyout's fit object is shared as given. Otherwise a page window that asks for FitContent
  // gets its own, bounded by its minimum and maximum sizes; a window with Content gets none.
  if (flyout && flyout->fit) {
    w->fit_ = flyout->fit;
  } else if (!o.Content && o.FitContent) {
    w->fit_ = std::make_shared<fitContent>();
    w->fit_->min = {o.MinWidth, o.MinHeight};
    w->fit_->max = {o.MaxWidth, o.MaxHeight};
  }
  w->hidden_title_bar_ = !o.Frameless && (o.TitleBarStyle == "hidden" || o.TitleBarStyle == "hiddenInset");

  platform::WindowOptions n = PlatformOptions(o, flyout.has_value());
  w->preload_ = o.Page.PreloadScript;
  w->preload_all_frames_ = o.Page.PreloadAllFrames;
  // A page may draw its own title bar and call the window controls.
  if (!w->content_) bindTitleBarControls();
  if (w->fit_) w->fit_->zoom = n.Zoom;
  if (!w->content_) {
    w->user_scripts_ = w->pageScripts();
    n.UserScripts = w->user_scripts_;
  }
  // Has to read the colour before the reset below, or a transparent window would be created
  // without it.
  n.BackgroundColor = w->backgroundColor();
  n.Surface = w->content_;
  n.OwnScene = o.OwnScene;
  // The native window keeps the colour; theme changes leave it alone.
  if (o.Transparent) w->background_.reset();
  n.Native = native_handle;
  // Comes after PlatformOptions because the placement overrides the focus and centring answers
  // given there.
  if (flyout) {
    w->flyout_ = flyout->placement;
    w->flyout_size_ = {std::max<int64_t>(1, o.Width), std::max<int64_t>(1, o.Height)};
    n.Flyout = flyout->placement;
    n.Focusable = flyout->placement.Focusable;
    n.Center = false;
  }
  w->dev_tools_ = n.DevTools;
  // Any one of a parent, the Panel option, a flyout request or a supplied native handle rules the
  // window out.
  bool dev_eligible = !o.Parent && !o.Panel && !flyout && native_handle == 0;
  w->state_.restore(o.StateKey, n, dev_eligible);
  w->title_ = n.Title;

  if (!w->content_) {
    auto store = internal::attachSession(w.get(), o.Page.Session);
    if (!store) throw Misuse("vesk: cannot create window: " + store.error().Message());
    n.DataStore = *store;
  }
  // Exists before the native window because creation takes its raw pointer. A callback arriving
  // during that call finds native_ still null.
  w->handler_ = std::make_unique<Window::handler>(w.get());
  auto made = backend().NewWindow(n, w->handler_.get());
  if (!made) {
    // Undoes attachSession by hand: closed(), which normally does it, returns at once for a window
    // without native_.
    internal::forgetSession(w.get());
    throw Misuse("vesk: cannot create window: " + made.error().Message());
  }
  w->native_ = std::move(*made);
  if (o.IgnoreMouseEvents) w->native_->SetIgnoreMouseEvents(true);
  w->state_.initState(w->native_.get(), n);
  if (o.Content) w->attachContent(o.Content);
  w->resetPage();
  if (!w->content_) {
    std::optional<std::string> saved;
    if (!o.Page.SessionState.empty()) saved = o.Page.SessionState;
    if (Status st = w->loadPage(saved, o.URL); !st) log::Printf("vesk: window page: {}", st.error().Message());
  }
  {
    // Listed and registered before the creation listeners run, so a listener already finds the
    // window in Windows().
    std::lock_guard lock(g_list_mu);
    g_list.push_back(w);
  }
  App.registerWindow(w.get());
  WindowCreated().fire(w);
  if (!o.Hidden) {
    // Showing a content window is put off to a posted task, leaving the creating code time to
    // finish its setup. The first do_ call shows it earlier and Hide() cancels it. The weak
    // pointer keeps the task from prolonging the life of a window closed in between.
    if (w->content_) {
      w->show_later_ = true;
      std::weak_ptr<Window> weak = w;
      postMain([weak] {
        if (auto s = weak.lock()) s->settleShow();
      });
    } else {
      w->show();
    }
  }
  return w;
}

// Callable from any thread. Off the main thread it waits for the application to be ready; on the
// main thread it throws instead, since waiting would block the thread that has to get it ready.
std::shared_ptr<Window> NewWindow(const WindowOptions& opts) {
  WindowOptions o = opts;
  std::optional<background> bg = BackgroundOption(o.BackgroundColor);
  std::optional<background> tint = BackgroundOption(o.VibrancyTint);
  bool on_main = isMainThread();
  if (!on_main) {
    App.awaitReady();
  } else if (!App.IsReady()) {
    throw Misuse("vesk: NewWindow called before the application is ready; create windows in App.WhenReady");
  }
  std::shared_ptr<Window> w;
  std::exception_ptr raised;
  onMain([&] {
    // Leaves |w| null, which becomes an inert window below.
    if (theMainLoop().closed()) return;
    try {
      w = newWindow(bg, tint, 0, std::nullopt, o);
      // A caller on another thread gets its content window already shown, without waiting for the
      // posted task, unless framing_ still holds it back.
      if (!on_main && w->show_later_ && !w->framing_) w->show();
    } catch (...) {
      // Carried back and rethrown on the calling thread, so that the failure reaches the caller
      // and does not unwind through the main loop.
      raised = std::current_exception();
    }
  });
  if (raised) std::rethrow_exception(raised);
  if (!w) return inertWindow();
  return w;
}

std::function<void()> OnWindowCreated(std::function<void(const std::shared_ptr<Window>&)> fn) {
  return WindowCreated().add(std::move(fn));
}

// Returns a copy, so callers loop without the lock, and windows closed during the loop stay alive
// until the copy goes.
std::vector<std::shared_ptr<Window>> Windows() {
  std::lock_guard lock(g_list_mu);
  return g_list;
}

// The open windows in creation order, followed by the embedded views of each. It appends to a copy
// while looping over g_list, so growing the result does not disturb the iteration.
std::vector<std::shared_ptr<Window>> pageWindows() {
  std::lock_guard lock(g_list_mu);
  std::vector<std::shared_ptr<Window>> out = g_list;
  for (const auto& w : g_list) out.insert(out.end(), w->web_views_.begin(), w->web_views_.end());
  return out;
}

// Null when no listed window has the focus.
std::shared_ptr<Window> FocusedWindow() {
  std::lock_guard lock(g_list_mu);
  for (const auto& w : g_list) {
    if (w.get() == g_focused) return w;
  }
  return nullptr;
}

// None when no colour is set, which includes a window created transparent. The theme is consulted
// only if the light and dark colours differ.
std::optional<platform::Color> Window::backgroundColor() {
  if (!background_) return std::nullopt;
  if (background_->light != background_->dark && backend().Theme()->IsDark()) return background_->dark;
  return background_->light;
}

std::optional<platform::Color> Window::vibrancyTintColor() {
  if (!vibrancy_tint_) return std::nullopt;
  if (vibrancy_tint_->light != vibrancy_tint_->dark && backend().Theme()->IsDark()) return vibrancy_tint_->dark;
  return vibrancy_tint_->light;
}

// Touches only windows whose light and dark colours differ, as the others look the same in both
// themes. Looping over a copy means a window may have closed meanwhile, hence the native() test.
void updateBackgrounds() {
  for (const auto& w : Windows()) {
    if (!w->native()) continue;
    if (w->background_ && w->background_->light != w->background_->dark) {
      w->native()->SetBackgroundColor(*w->backgroundColor());
    }
    if (w->vibrancy_tint_ && w->vibrancy_tint_->light != w->vibrancy_tint_->dark) {
      w->native()->SetVibrancyTint(w->vibrancyTintColor());
    }
  }
}

// The comma expression makes the assignment and yields true; the constant exists to have it run
// during static initialization.
[[maybe_unused]] const bool g_theme_hooked = (Theme.windowsThemeChanged =
                                                  [] {
                                                    updateBackgrounds();
                                                    contentThemeChanged();
                                                  },
                                              true);

// Carries out a show that was put off, unless framing_ says to keep waiting.
void Window::settleShow() {
  if (show_later_ && !framing_) show();
}

void Window::show() {
  if (DevBackground()) {
    showInactive();
    return;
  }
  show_later_ = false;
  if (!native_) return;
  bool was = native_->IsVisible();
  // Runs before the native show, and only on the way from hidden to visible, so the fit can act
  // before the window appears. onShow follows the same test: showing a visible window again fires
  // nothing.
  if (!was && fit_ && fit_->show) fit_->show(this);
  native_->Show();
  shown_ = true;
  if (!was) onShow.fire();
}

void Window::showInactive() {
  show_later_ = false;
  if (!native_) return;
  bool was = native_->IsVisible();
  if (!was && fit_ && fit_->show) fit_->show(this);
  native_->ShowInactive();
  shown_ = true;
  if (!was) onShow.fire();
  // A window shown without activation may get no focus event, so its focus counts as known from
  // here. This happens once per window.
  if (!focus_known_) {
    focus_known_ = true;
    App.scheduleActive();
  }
}

bool Window::readyToShow() {
  // A load or document listener, or the close that beat a posted frame, may
  // have closed the window: a closed window fires nothing more.
  if (ready_show_ || destroyed_) return false;
  // Set before firing, so a listener that leads back here gets false and the event is not
  // repeated.
  ready_show_ = true;
  onReadyToShow.fire();
  return true;
}

// Callers pass lambdas that capture their arguments by reference and read results afterwards, so
// this relies on onMain returning after |op| has run. native_ is tested after settleShow because
// an onShow listener may close the window.
void Window::do_(const std::function<void(platform::Window&)>& op) {
  onMain([&] {
    settleShow();
    if (native_) op(*native_);
  });
}

void Window::Show() { onMain([this] { show(); }); }
void Window::ShowInactive() { onMain([this] { showInactive(); }); }
// Bypasses do_, whose settleShow would first show a window still waiting to appear. Clearing
// show_later_ cancels that pending show.
void Window::Hide() {
  onMain([this] {
    show_later_ = false;
    if (!native_ || !native_->IsVisible()) return;
    native_->Hide();
    onHide.fire();
  });
}
void Window::Focus() { do_([](platform::Window& n) { n.Focus(); }); }
void Window::Minimize() { do_([](platform::Window& n) { n.Minimize(); }); }
void Window::Maximize() { do_([](platform::Window& n) { n.Maximize(); }); }
void Window::Unmaximize() { do_([](platform::Window& n) { n.Unmaximize(); }); }
void Window::Center() { do_([](platform::Window& n) { n.Center(); }); }
void Window::ToggleMaximize() {
  do_([](platform::Window& n) {
    if (n.IsMaximized()) {
      n.Unmaximize();
    } else {
      n.Maximize();
    }
  });
}
void Window::SetFullScreen(bool on) { do_([on](platform::Window& n) { n.SetFullScreen(on); }); }
void Window::ToggleFullScreen() { do_([](platform::Window& n) { n.SetFullScreen(!n.IsFullScreen()); }); }
bool Window::IsVisible() { return get<bool>([](platform::Window& n) { return n.IsVisible(); }); }
bool Window::IsFocused() { return get<bool>([](platform::Window& n) { return n.IsFocused(); }); }
bool Window::IsMinimized() { return get<bool>([](platform::Window& n) { return n.IsMinimized(); }); }
bool Window::IsMaximized() { return get<bool>([](platform::Window& n) { return n.IsMaximized(); }); }
bool Window::IsFullScreen() { return get<bool>([](platform::Window& n) { return n.IsFullScreen(); }); }
double Window::CornerRadius() { return get<double>([](platform::Window& n) { return n.CornerRadius(); }); }

// The mark goes on the native title alone. With "Report" edited the window reads "*Report", while
// Title() still returns "Report".
void Window::applyTitle() {
  if (native_) native_->SetTitle(document_edited_ ? "*" + title_ : title_);
}

void Window::SetTitle(const std::string& title) {
  do_([&](platform::Window&) {
    title_ = title;
    applyTitle();
  });
}

std::string Window::Title() {
  return get<std::string>([this](platform::Window&) { return title_; });
}

void Window::SetDocumentEdited(bool edited) {
  do_([&](platform::Window&) {
    document_edited_ = edited;
    applyTitle();
  });
}

void Window::SetBounds(Rectangle r) {
  do_([r](platform::Window& n) { n.SetBounds({r.X, r.Y, r.Width, r.Height}); });
}

Rectangle Window::Bounds() {
  return get<Rectangle>([](platform::Window& n) {
    platform::Rect r = n.Bounds();
    return Rectangle{r.X, r.Y, r.Width, r.Height};
  });
}

Rectangle Window::ContentBounds() {
  return get<Rectangle>([](platform::Window& n) {
    platform::Rect r = n.ContentBounds();
    return Rectangle{r.X, r.Y, r.Width, r.Height};
  });
}

std::pair<int64_t, int64_t> Window::Size() {
  Rectangle r = Bounds();
  return {r.Width, r.Height};
}

std::pair<int64_t, int64_t> Window::ContentSize() {
  Rectangle r = ContentBounds();
  return {r.Width, r.Height};
}

void Window::SetSize(int64_t width, int64_t height) {
  do_([&](platform::Window& n) {
    // A flyout that takes the size handles it by itself. Other windows keep their top left corner
    // and change only width and height.
    if (setFlyoutSize(width, height)) return;
    platform::Rect b = n.Bounds();
    n.SetBounds({b.X, b.Y, width, height});
  });
}

void Window::SetMinimumSize(int64_t width, int64_t height) {
  do_([&](platform::Window& n) { n.SetMinimumSize({width, height}); });
}
void Window::SetMaximumSize(int64_t width, int64_t height) {
  do_([&](platform::Window& n) { n.SetMaximumSize({width, height}); });
}

// Checked before the hop, so a bad ratio throws even for a closed window. NaN passes the first
// comparison and is caught by isfinite; 0 goes through.
void Window::SetAspectRatio(double ratio) {
  if (ratio < 0 || !std::isfinite(ratio)) {
    throw Misuse(fmt::format("vesk: SetAspectRatio: ratio must be positive and finite, or 0, got {}", ratio));
  }
  do_([ratio](platform::Window& n) { n.SetAspectRatio(ratio); });
}

void Window::SetMinimizable(bool on) { do_([on](platform::Window& n) { n.SetMinimizable(on); }); }
void Window::SetMaximizable(bool on) { do_([on](platform::Window& n) { n.SetMaximizable(on); }); }
void Window::SetAlwaysOnTop(bool on) { do_([on](platform::Window& n) { n.SetAlwaysOnTop(on); }); }
void Window::SetIgnoreMouseEvents(bool on) { do_([on](platform::Window& n) { n.SetIgnoreMouseEvents(on); }); }
void Window::SetSkipTaskbar(bool on) { do_([on](platform::Window& n) { n.SetSkipTaskbar(on); }); }
void Window::SetVisibleOnAllWorkspaces(bool on) {
  do_([on](platform::Window& n) { n.SetVisibleOnAllWorkspaces(on); });
}

// A malformed colour is returned as an error before anything changes. The light and dark pair is
// kept so updateBackgrounds can apply the other one when the theme changes. On a closed window
// nothing is stored and the result is still Ok.
Status Window::SetBackgroundColor(std::string_view color) {
  ASSIGN_OR_RETURN(background b, parseBackground(color));
  do_([&](platform::Window& n) {
    background_ = b;
    n.SetBackgroundColor(*backgroundColor());
  });
  return Ok();
}

void Window::SetActiveAppearance(bool on) {
  do_([&](platform::Window& n) {
    n.SetActiveAppearance(on);
    keep_active_ = on;
    App.scheduleActive();
  });
}

void Window::SetWindowButtonsTheme(const std::string& theme) {
  do_([&](platform::Window& n) { n.SetWindowButtonsTheme(theme.empty() ? "system" : theme); });
}

Status Window::SetIcon(const std::string& png) {
  // Stays Ok when the window is already closed, since the operation is then skipped.
  Status st = Ok();
  do_([&](platform::Window& n) { st = n.SetIcon(png); });
  return st;
}

platform::Handle Window::NativeHandle() {
  return get<platform::Handle>([](platform::Window& n) { return n.Handle(); });
}

void Window::Close() {
  // Keeps the window alive until the main thread has run the task, even if the caller lets go of
  // its reference.
  auto self = shared_from_this();
  onMain([self] { self->close(); });
}

void Window::Destroy() {
  auto self = shared_from_this();
  onMain([self] { self->destroy(); });
}

void Window::setActive(bool active) {
  // Every focus change recomputes every window; only a changed look is news.
  if (active_ == active) return;
  active_ = active;
  if (conn_ && conn_->ActiveChanged) conn_->ActiveChanged();
  sendActive();
  // Embedded views are not told by the platform, so the change is passed to those hosted here.
  // pageWindows() locks the window list, so the caller must not hold it.
  for (const std::shared_ptr<Window>& v : pageWindows()) {
    if (v->host_ == this) v->sendActive();
  }
}

// True means the window is gone, including when it already was; false means a listener prevented
// the close.
bool Window::close() {
  if (!native_) return true;
  auto self = shared_from_this();
  CloseEvent e;
  e.Window = this;
  onClose.fire(&e);
  if (e.Prevented()) return false;
  destroy();
  return true;
}

// Closes without asking the onClose listeners. closed() is called outright in case the native
// Close() does not report it; if it did, native_ is null and the second call returns at once.
void Window::destroy() {
  if (!native_) return;
  auto self = shared_from_this();
  state_.closeState();
  native_->Close();
  closed();
}

// Lets the onClose listeners do their last work but ignores a veto, as the session is ending
// anyway.
void Window::destroyForSessionEnd() {
  auto self = shared_from_this();
  CloseEvent e;
  e.Window = this;
  onClose.fire(&e);
  destroy();
}

// The teardown behind every way of closing. native_ serves as the latch: it is moved out below, so
// repeated or nested calls after that return immediately. |self| keeps the window alive once the
// list has dropped it.
void Window::closed() {
  if (!native_) return;
  auto self = shared_from_this();
  // A data drag of this window ends with it, and so do its embedded views.
  cancelDataDrag();
  destroyWebViews();
  internal::forgetSession(this);
  std::function<void()> page_cancel;
  {
    std::lock_guard lock(mu_);
    // Taken under the lock but called outside it, so the callback may lock mu_ itself.
    page_cancel = std::move(page_cancel_);
    page_cancel_ = nullptr;
  }
  if (page_cancel) page_cancel();
  std::shared_ptr<surface::Conn> c = std::move(conn_);
  // Cleared before Detach, so anything Detach calls back into finds no connection.
  conn_.reset();
  if (c && c->Detach) c->Detach();
  state_.detach();
  // The native object is deleted later: this may run inside one of its own calls.
  std::shared_ptr<platform::Window> gone(std::move(native_));
  destroyed_ = true;
  // The empty task exists for its capture, which holds the native window until the main loop gets
  // to it.
  postMain([gone] {});
  popup_items_.clear();
  std::vector<std::shared_ptr<Window>> children;
  bool was_focused = false;
  {
    std::lock_guard lock(g_list_mu);
    std::erase(g_list, self);
    if (g_focused == this) {
      g_focused = nullptr;
      was_focused = true;
    }
    for (const auto& w : g_list) {
      // Collected here and destroyed after the lock is released, because each child's closed()
      // takes the same lock.
      if (w->parent_.get() == this) children.push_back(w);
    }
  }
  App.unregisterWindow(this);
  if (was_focused) App.scheduleActive();
  // For a parent with two children as the last windows, the second child finds the list empty but
  // the depth at 1 and stays silent. The parent then reports at depth 0, so lastWindowClosed runs
  // once, after the whole family is gone.
  g_closing_depth++;
  for (const auto& child : children) child->destroy();
  g_closing_depth--;
  onClosed.fire();
  bool none_left;
  {
    // Read again after the onClosed listeners, since one of them may have opened a new window.
    std::lock_guard lock(g_list_mu);
    none_left = g_list.empty();
  }
  if (g_closing_depth == 0 && none_left) App.lastWindowClosed();
}

std::string randomToken() { return randomText(); }

}  // namespace vesk
