// The framework's top-level window. Each Window owns one native window of the
// platform layer and shows either native UI content (a Content joined through a
// surface::Conn) or a web page. Windows are shared: std::shared_ptr<Window> is the
// public handle, and a closed window stays a valid, inert object.
//
// THREAD-SAFETY: NewWindow, Windows, FocusedWindow, every public operation and
// every On* subscription may be called from any thread; operations run on the UI
// thread through onMain and wait for it. The window list and the focused window
// live under the window-list mutex. Handler callbacks and the framework-internal
// members run on the UI thread.
#ifndef FRAMEWORK_WINDOW_H_
#define FRAMEWORK_WINDOW_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.h"
#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/internal/platform/page_sessions.h"
#include "framework/internal/platform/platform.h"
#include "framework/internal/surface/conn.h"
#include "framework/listeners.h"
#include "framework/modules.h"
#include "framework/window_state.h"

namespace vesk {

struct Point {
  int64_t X = 0, Y = 0;
};


// A colour for the light and for the dark theme; a single colour is both.
struct background {
  platform::Color light, dark;
  friend bool operator==(const background&, const background&) = default;
};

// "transparent", "#rgb[a]", "#rrggbb[aa]", "rgb(...)"/"rgba(...)"; lowered and
// trimmed first. Fails with "vesk: invalid color %q".
Result<platform::Color> parseColor(std::string_view text);
// "light-dark(<light>, <dark>)" or one colour for both.
Result<background> parseBackground(std::string_view text);

// Native UI content; the UI engine implements it.
class Content {
 public:
  virtual ~Content() = default;
  // Fills the content's callbacks of |conn| (Event, Changed, Detach, ...).
  virtual void AttachContent(const std::shared_ptr<surface::Conn>& conn) = 0;
};

class Session;

using TitleBarStyle = std::string;
using Vibrancy = std::string;

struct PageOptions {
  std::string PreloadScript;
  bool PreloadAllFrames = false;
  std::vector<std::string> TrustedOrigins;
  // 0: on in development runs; 1: on; anything else: off.
  int64_t DevTools = 0;
  double ZoomFactor = 0;
  std::string UserAgent;
  bool SafariTabFocus = false;
  bool PictureInPicture = false, SwipeNavigation = false, PinchZoom = false, ZoomControl = false;
  std::string UserAgentSuffix;
  bool Untrusted = false;
  int64_t BackgroundThrottling = 0;  // 1 turns throttling off
  int64_t Autoplay = 0;              // 1 allows it
  std::string SessionState;
  // Pages of windows with one session share its data store; none means the
  // default store.
  std::shared_ptr<vesk::Session> Session;
};

struct WindowOptions {
  bool OwnScene = false;
  std::string Title;
  std::string URL;
  int64_t Width = 0, Height = 0;
  bool UseContentSize = false;
  int64_t X = 0, Y = 0;
  std::optional<vesk::Point> Position;
  int64_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  bool FitContent = false;
  bool Hidden = false;
  bool ConsumeActivationClick = false;
  bool Frameless = false;
  vesk::TitleBarStyle TitleBarStyle;
  std::optional<vesk::Point> TrafficLightPosition;
  int64_t TitleBarHeight = 0;
  bool HideWindowButtons = false, HideTabsWhenPushed = false;
  bool DisableResize = false, DisableMove = false, DisableMinimize = false, DisableMaximize = false,
       DisableClose = false, DisableFocus = false, DisableFullScreen = false;
  bool DisableShadow = false;
  bool AlwaysOnTop = false, FullScreen = false, Maximized = false, SkipTaskbar = false;
  bool AutoHideMenuBar = false;
  bool Transparent = false;
  std::string BackgroundColor;
  vesk::Vibrancy Vibrancy;
  std::string VibrancyTint;
  int64_t CornerRadius = 0;
  double Opacity = 0;
  bool IgnoreMouseEvents = false;
  std::shared_ptr<class Window> Parent;
  bool Modal = false;
  bool Panel = false;
  PageOptions Page;
  std::string StateKey;
  std::shared_ptr<vesk::Content> Content;
};

class Window;

struct CloseEvent : Preventable {
  vesk::Window* Window = nullptr;
};

struct FileDropEvent {
  std::vector<std::string> Paths;
  int64_t X = 0, Y = 0;
};

// The size a page's content asks for (page pixels, before the zoom).
struct contentSize {
  double Width = 0, Height = 0, Scrollbar = 0, HorizontalScrollbar = 0;
};

struct fitResult {
  int64_t Width = 0, Height = 0;
  bool Accepted = false;
};

// A window that takes its size from what it shows.
struct fitContent {
  platform::Size min, max;
  double zoom = 1;
  platform::Size size;
  contentSize content;
  bool told = false;
  std::function<void(Window*, surface::Conn*)> native;
  std::function<void(Window*)> show;
  bool measured = false;

  // The window content size for a measurement; |height_limit| 0 means none.
  fitResult fit(int64_t height_limit, double width, double height, double scrollbar, double hscrollbar,
                double zoom) const;
};

// A flyout request of window creation: where it sits and how it fits.
struct flyoutRequest {
  platform::Flyout placement;
  std::shared_ptr<fitContent> fit;
};

// A page load that failed; as an error "vesk: failed to load %s: %s (%d)".
struct LoadError {
  std::string URL;
  int64_t Code = 0;
  std::string Description;
  std::string Text() const;
};
struct NavigateEvent : Preventable {
  std::string URL;
  bool UserInitiated = false;
};
struct TitleEvent : Preventable {
  std::string Title;
};
struct WindowOpenRequest {
  std::string URL, FrameName;
  int64_t Width = 0, Height = 0;
  bool UserInitiated = false;
};

// A download a page starts. Listeners may change Path (empty: no place was
// found) or prevent the event, which cancels the download.
struct DownloadEvent : Preventable {
  std::string URL, SuggestedName, Path;
};
// A download that ended; Err is none when it completed.
struct Download {
  std::string URL, Path;
  std::optional<Error> Err;
};

// One permission kind a page asks for ("microphone", "camera",
// "geolocation", "notifications").
using Permission = std::string;

// A client certificate a server accepts; an empty Certificate (DER) means none.
struct ClientCertificate {
  std::string Certificate;
  std::string Subject, Issuer;
  int64_t ValidFrom = 0, ValidTo = 0;  // seconds since the Unix epoch
};

// The page handlers of a window, each read under the window's lock and called
// outside it.
struct AuthCredentials {
  std::string Username, Password;
};
using AuthHandler = std::function<AuthCredentials(const std::string& host, int64_t port, const std::string& realm,
                                                  const std::string& scheme, bool is_proxy)>;
using ClientCertHandler = std::function<std::pair<ClientCertificate, bool>(
    const std::string& host, int64_t port, bool is_proxy, const std::vector<ClientCertificate>& offered)>;
using CertificateHandler = std::function<bool(const std::string& url, const std::string& host,
                                              const std::string& error, const std::string& der)>;
using PermissionHandler = std::function<bool(const std::vector<Permission>& kinds, const std::string& origin)>;

// Lets page windows share a web data store. A session with neither a name
// nor Ephemeral stands for the default store. UI thread only.
class Session {
 public:
  // A named session keeps its store for the program's life; an ephemeral one
  // closes it with its last page.
  static std::shared_ptr<Session> Named(std::string name);
  static std::shared_ptr<Session> Ephemeral();

  const std::string& Name() const { return name_; }
  bool ephemeral() const { return ephemeral_; }
  const std::optional<platform::SessionProxyConfig>& proxy() const { return proxy_; }
  // The session's store, made on first use by the data-store factory; none
  // for the default store. A failed make leaves none, so the next call tries
  // again.
  Result<platform::DataStore*> dataStore();
  // dataStore, and one more page using it.
  Result<platform::DataStore*> attach();
  void detach();
  int pages() const { return store_.pages(); }

 private:
  Session(std::string name, bool ephemeral);
  std::string name_;
  bool ephemeral_ = false;
  std::optional<platform::SessionProxyConfig> proxy_;
  platform::SessionStore<platform::DataStore> store_;
};

// Makes the data store of a session; replaceable (nothing in the program
// sets it, and without one sessions with a store of their own fail).
using dataStoreFactory = std::function<Result<std::shared_ptr<platform::DataStore>>(Session&)>;
void setDataStoreFactory(dataStoreFactory make);

// An extra web view embedded in a window's native content. Focus and Close
// may be called from any thread; they run on the UI thread and wait.
class WebView {
 public:
  WebView() = default;
  explicit WebView(std::shared_ptr<Window> w) : w_(std::move(w)) {}
  void Focus();
  Status Close();
  const std::shared_ptr<Window>& window() const { return w_; }

 private:
  std::shared_ptr<Window> w_;
};

// The page handle of a window: load an address or an HTML text, developer
// tools. Any thread; the work runs on the UI thread. A content window's page
// does nothing.
class Page {
 public:
  explicit Page(Window* w) : w_(w) {}
  Status LoadURL(const std::string& url);
  void LoadHTML(const std::string& html, const std::string& base_url);
  void OpenDevTools();
  void CloseDevTools();
  bool IsDevToolsOpened();
  Window* window() const { return w_; }

 private:
  Window* w_;
};

// What every page call runs under: cancelled when the page navigates away or
// the window closes; carries the calling window and its page.
struct pageContext {
  Context ctx;
  std::weak_ptr<Window> caller;
  Window* page_window = nullptr;
  // Which page context of the window this is; each resetPage makes a new one.
  uint64_t generation = 0;
};

class channel;

// What the page reported under the pointer at its last context menu.
struct contextTarget {
  std::string LinkURL, LinkText, ImageURL, MediaURL, SelectionText;
  bool Editable = false;
  std::string FrameURL;
  double X = 0, Y = 0;
};

// The theme colour a page reports through its "theme-color" meta element.
struct themeColor {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool Present = false;
  friend bool operator==(const themeColor&, const themeColor&) = default;
};

// Entry points of the page bridge; empty until it is built.
struct pageBridge {
  std::function<std::optional<std::string>()> devServerURL;
  std::function<bool(const std::string& scheme)> isHandledScheme;
  std::function<bool(const std::string& origin)> isDevOrigin;
  std::function<void(Window*)> zoomChanged;
  std::function<void(Window*, const std::string&)> handleMessage;
  std::function<void(Window*)> themeColorSettled;
};
pageBridge& bridgeHooks();

class Window : public appWindow, public std::enable_shared_from_this<Window> {
 public:
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Operations; from any thread. After the window closed they do nothing and
  // getters return zero values.
  void Show();
  void ShowInactive();
  void Hide();
  void Focus();
  void Minimize();
  void Maximize();
  void Unmaximize();
  void Center();
  void ToggleMaximize();
  void SetFullScreen(bool on);
  void ToggleFullScreen();
  bool IsVisible();
  bool IsFocused();
  bool IsMinimized();
  bool IsMaximized();
  bool IsFullScreen();
  double CornerRadius();
  void SetTitle(const std::string& title);
  std::string Title();
  void SetDocumentEdited(bool edited);
  void SetBounds(Rectangle r);
  Rectangle Bounds();
  Rectangle ContentBounds();
  std::pair<int64_t, int64_t> Size();
  std::pair<int64_t, int64_t> ContentSize();
  void SetSize(int64_t width, int64_t height);
  void SetMinimumSize(int64_t width, int64_t height);
  void SetMaximumSize(int64_t width, int64_t height);
  // Raises for a negative or non-finite ratio; 0 removes the constraint.
  void SetAspectRatio(double ratio);
  void SetMinimizable(bool on);
  void SetMaximizable(bool on);
  void SetAlwaysOnTop(bool on);
  void SetIgnoreMouseEvents(bool on);
  void SetSkipTaskbar(bool on);
  void SetVisibleOnAllWorkspaces(bool on);
  Status SetBackgroundColor(std::string_view color);
  void SetActiveAppearance(bool on);
  void SetWindowButtonsTheme(const std::string& theme);
  Status SetIcon(const std::string& png);
  platform::Handle NativeHandle();
  // Asks the window to close; a close listener may prevent it.
  void Close();
  // Closes the window without asking.
  void Destroy();
  // Asks native content for a repaint; coalesced until the repaint ran.
  void Invalidate();

  int64_t ID() const { return id_; }
  const std::string& secret() const { return secret_; }

  std::function<void()> OnClose(std::function<void(CloseEvent*)> fn) { return onClose.add(std::move(fn)); }
  std::function<void()> OnClosed(std::function<void()> fn) { return onClosed.add(std::move(fn)); }
  std::function<void()> OnFocus(std::function<void()> fn) { return onFocus.add(std::move(fn)); }
  std::function<void()> OnBlur(std::function<void()> fn) { return onBlur.add(std::move(fn)); }
  std::function<void()> OnShow(std::function<void()> fn) { return onShow.add(std::move(fn)); }
  std::function<void()> OnHide(std::function<void()> fn) { return onHide.add(std::move(fn)); }
  std::function<void()> OnReadyToShow(std::function<void()> fn) { return onReadyToShow.add(std::move(fn)); }
  std::function<void()> OnResize(std::function<void()> fn) { return onResize.add(std::move(fn)); }
  std::function<void()> OnMove(std::function<void()> fn) { return onMove.add(std::move(fn)); }
  std::function<void()> OnMaximize(std::function<void()> fn) { return onMaximize.add(std::move(fn)); }
  std::function<void()> OnUnmaximize(std::function<void()> fn) { return onUnmaximize.add(std::move(fn)); }
  std::function<void()> OnMinimize(std::function<void()> fn) { return onMinimize.add(std::move(fn)); }
  std::function<void()> OnRestore(std::function<void()> fn) { return onRestore.add(std::move(fn)); }
  std::function<void()> OnEnterFullScreen(std::function<void()> fn) { return onEnterFullScreen.add(std::move(fn)); }
  std::function<void()> OnLeaveFullScreen(std::function<void()> fn) { return onLeaveFullScreen.add(std::move(fn)); }
  std::function<void()> OnFileDrop(std::function<void(const FileDropEvent&)> fn) { return onFileDrop.add(std::move(fn)); }

  listeners<CloseEvent*> onClose;
  listeners<> onClosed, onFocus, onBlur, onShow, onHide, onReadyToShow, onResize, onMove, onMaximize, onUnmaximize,
      onMinimize, onRestore, onEnterFullScreen, onLeaveFullScreen;
  listeners<const FileDropEvent&> onFileDrop;
  // Never fired: its having listeners is what the native layer asks.
  listeners<void*> onContextMenu;
  listeners<NavigateEvent*> onWillNavigate;
  listeners<const std::string&> onDidNavigate, onRenderGone;
  listeners<> onDidFinishLoad;
  listeners<const LoadError&> onDidFailLoad;
  listeners<TitleEvent*> onPageTitleUpdated;
  listeners<bool> onAudibleChanged;
  listeners<DownloadEvent*> onWillDownload;
  listeners<const Download&> onDownloadDone;
  listeners<const themeColor&> onThemeColor;
  listeners<> onDOMReady;

  vesk::Page Page() { return vesk::Page(this); }

  // The page side, for the page bridge. isTrusted and the call table may be
  // used from any thread; the rest runs on the UI thread.
  bool isTrusted(const std::string& url);
  bool trusted();
  void resetPage();
  vesk::pageContext currentPageContext();
  // With |generation|, only while that page context is still the current one:
  // ids restart with every document, so a call of a page that has gone must not
  // take the entry of the new page's call of the same id.
  // Returns the call's ticket for removeCancel, 0 when nothing was recorded.
  uint64_t addCancel(int64_t id, const std::string& token, std::function<void()> cancel,
                     std::optional<uint64_t> generation = std::nullopt);
  void removeCancel(int64_t id, const std::string& token, uint64_t ticket);
  void cancelCall(int64_t id, const std::string& token);
  // Queues one message (head + value + tail, a JavaScript expression) for the
  // page; |wait_for_document| holds it until the page reports its document ready.
  void enqueue(bool wait_for_document, std::string head, std::string value, std::string tail);
  void flush();
  // One message from the page with its sender (UI thread). Only the window's
  // own main frame, showing the committed document's origin, is listened to;
  // everything else is dropped without an answer.
  void handleMessage(const platform::PageMessage& msg);
  // The window was made with PageOptions.Untrusted.
  bool untrusted() const { return untrusted_; }
  // Channels of running calls: any thread.
  std::shared_ptr<vesk::channel> newChannel(const pageContext& page, Context stream, CancelFunc cancel, int64_t id,
                                            const std::string& token);
  std::shared_ptr<vesk::channel> channel(int64_t id, const std::string& token);
  void pageClosedChannel(int64_t id, const std::string& token);
  void forgetChannel(int64_t id, const vesk::channel* c);
  // Records the page's theme colour; listeners hear only of changes (UI thread).
  void setThemeColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool present);
  std::optional<vesk::contextTarget> lastContextTarget();
  void documentReady();
  // The page bridge's scripts and events: sends return at once for native
  // content or before the native window exists (UI thread).
  std::string bridgeScript();
  std::vector<platform::UserScript> pageScripts();
  // Rebuilds the user scripts, keeps them and hands them to the native page.
  void installPageScripts();
  void sendLocale();
  void sendTitleBar();
  void sendActive();
  // |prefs| is the preferences' JSON, |script| the preferences script made of it.
  void sendPreferences(const std::string& prefs, const std::string& script);
  void zoomChanged();
  // Queues an event held until the document is ready.
  void queueEvent(std::string head, std::string value, std::string tail);
  void filesDropped(const std::vector<std::string>& paths, double x, double y);
  // Page callbacks of the native window (UI thread).
  bool willNavigate(const platform::Navigation& nav);
  void navigationCommitted(const std::string& url);
  void loadFinished();
  void loadFailed(const std::string& url, int64_t code, const std::string& description);
  void titleChanged(const std::string& title);
  platform::Window* newWindowRequested(const platform::NewWindowRequest& req);
  void closedByPage();
  void audibleChanged(bool audible);

  // Page handlers; set and read under the window's lock, from any thread.
  void setAuthHandler(AuthHandler h);
  void setClientCertHandler(ClientCertHandler h);
  void setCertificateHandler(CertificateHandler h);
  void setPermissionHandler(PermissionHandler h);
  // The framework's answers to the native page (UI thread).
  std::string downloadStarted(const std::string& url, const std::string& suggested);
  void downloadFinished(const std::string& url, const std::string& path, std::optional<Error> err);
  bool permissionRequested(const std::vector<std::string>& kinds, const std::string& origin);
  platform::AuthResponse authRequested(const platform::AuthRequest& req);
  bool handlesClientCertificates();
  platform::ClientCertificateResponse clientCertificateRequested(const platform::ClientCertificateRequest& req);
  bool handlesCertificateErrors();
  bool certificateError(const platform::CertificateError& err);

  // Embedded web views (UI thread). The native content reports where the
  // views are after every layout.
  Result<WebView> newWebView(const WindowOptions& opts);
  void placeWebViews(const std::vector<platform::WebViewPlacement>& placements);
  void destroyWebView();
  void destroyWebViews();
  // Host of an embedded view; null for a top-level window.
  Window* host() const { return host_; }
  bool isDestroyed() const { return destroyed_.load(); }
  // Where the UI last placed this embedded view; null for other windows.
  struct webViewNative {
    platform::WebView* web = nullptr;
    platform::RectF frame;
    double scaleX = 1, scaleY = 1;
    bool shown = false, misplaced = false;
  };
  std::optional<webViewNative> webViewPlace();
  // Starts the page: a saved state this back end restores, else the saved
  // state's URL, else |url|.
  Status loadPage(const std::optional<std::string>& state, const std::string& url);

  // Framework-internal (UI thread).
  bool hasNative() override { return native_ != nullptr; }
  bool closeForQuit() override { return close(); }
  void destroyForSessionEnd() override;
  appWindow* parent() override { return parent_.get(); }
  bool isFlyout() override { return flyout_.has_value(); }
  bool isPanel() override { return panel_; }
  bool keepsActiveLook() override { return keep_active_; }
  bool hadFocusEvent() override { return focus_known_; }
  void setActive(bool active) override;

  bool close();
  void destroy();
  void show();
  void showInactive();
  void settleShow();
  std::optional<platform::Color> backgroundColor();
  std::optional<platform::Color> vibrancyTintColor();
  platform::Window* native() { return native_.get(); }
  // The native side of the window's document: its native window, or the web
  // view of an embedded view; none before it is made and once it is gone.
  platform::Page* nativePage();
  const std::shared_ptr<surface::Conn>& conn() const { return conn_; }
  // Starts a native data drag of |data| (UI thread, from the content); the
  // outcome arrives once through |options.Done|. Raises for a preview outside
  // 1..4096 pixels a side.
  Status startDataDrag(const transfer::Data& data, std::shared_ptr<void> local, const transfer::DragOptions& options,
                       double x, double y);
  // Ends this window's active data drag as cancelled by the program.
  void CancelDataDrag();
  void cancelDataDrag();
  // UI thread: |e| as if the window's surface had sent it (menu roles).
  bool sendSurfaceEvent(const platform::SurfaceEvent& e) { return surfaceEvent(e); }
  windowStateTracker& stateTracker() { return state_; }
  // Fit to content and flyouts.
  void fitContentSize(double width, double height, double scrollbar, double hscrollbar);
  bool setFlyoutSize(int64_t width, int64_t height);
  void placeFlyouts();
  bool escape();
  const std::shared_ptr<fitContent>& fit() const { return fit_; }
  bool readyToShow();
  bool showLater() const { return show_later_; }

  class handler;

 private:
  friend std::shared_ptr<Window> newWindow(const std::optional<background>&, const std::optional<background>&,
                                           platform::Handle, const std::optional<flyoutRequest>&,
                                           const WindowOptions&);
  friend std::shared_ptr<Window> inertWindow();
  friend std::shared_ptr<Window> NewWindow(const WindowOptions& opts);
  friend void updateBackgrounds();
  friend std::vector<std::shared_ptr<Window>> pageWindows();
  friend class vesk::WebView;
  Window();

  void do_(const std::function<void(platform::Window&)>& op);
  // do_ for the page: the native window's, or an embedded view's web view.
  void pageDo_(const std::function<void(platform::Page&)>& op);
  template <typename T>
  T get(const std::function<T(platform::Window&)>& getter) {
    T out{};
    onMain([&] {
      settleShow();
      if (native_) out = getter(*native_);
    });
    return out;
  }
  void closed();
  platform::WindowHandler* makeHandler();
  void attachContent(const std::shared_ptr<Content>& content);
  bool surfaceEvent(const platform::SurfaceEvent& e);
  bool routeEvent(const platform::SurfaceEvent& e);
  void applyTitle();

  int64_t id_ = 0;
  std::shared_ptr<Window> parent_;
  std::optional<platform::Flyout> flyout_;
  platform::Size flyout_size_;
  bool panel_ = false;
  int64_t corner_radius_ = 0;
  bool transparent_ = false, frameless_ = false;
  bool active_ = true, focus_known_ = false, keep_active_ = false;
  uint64_t focused_at_ = 0;
  std::shared_ptr<fitContent> fit_;
  bool content_ = false;
  std::shared_ptr<surface::Conn> conn_;
  bool dev_tools_ = false;
  std::atomic<bool> invalidating_{false};
  std::vector<platform::UserScript> user_scripts_;
  std::string secret_, preload_;
  bool preload_all_frames_ = false;
  std::unique_ptr<platform::Window> native_;
  std::unique_ptr<handler> handler_;
  std::atomic<bool> destroyed_{false};
  bool shown_ = false, ready_show_ = false, show_later_ = false, framing_ = false;
  std::optional<background> background_, vibrancy_tint_;
  bool hidden_title_bar_ = false;
  std::string title_;
  bool document_edited_ = false;
  windowStateTracker state_;
  std::vector<std::string> trusted_origins_;
  bool untrusted_ = false;
  // The empty files downloadStarted made to hold the names it handed out,
  // until their downloads finish (UI thread).
  std::set<std::string> reserved_downloads_;
  // The page (UI thread unless noted).
  friend class vesk::Page;
  struct htmlDocument {
    std::string html, base;
    bool shown = false;
    bool isAt(const std::string& url) const;
  };
  struct pageCancel {
    std::string token;
    // The id's calls that have not finished, by ticket, each with its cancel,
    // emptied once called: a page may reuse an id before the call that had it
    // returns, and each call then stays cancellable until it finishes itself.
    std::vector<std::pair<uint64_t, std::function<void()>>> calls;
    bool cancellable() const;
  };
  struct message {
    std::string head, value, tail;
    size_t len() const { return head.size() + value.size() + tail.size(); }
  };
  std::shared_ptr<htmlDocument> html_;
  int64_t loads_ = 0;
  bool audible_ = false, theme_color_pending_ = false;
  std::atomic<bool> trusted_{false};
  std::mutex mu_;
  // Guarded by mu_.
  std::string origin_;
  Context page_ctx_;
  std::function<void()> page_cancel_;
  std::map<int64_t, pageCancel> cancels_;
  std::deque<int64_t> ran_;
  std::map<int64_t, std::string> canceled_early_;
  uint64_t page_generation_ = 0;
  uint64_t cancel_tickets_ = 0;
  std::optional<vesk::contextTarget> context_target_;
  vesk::themeColor theme_color_;
  std::map<int64_t, std::shared_ptr<vesk::channel>> channels_;
  std::map<int64_t, std::string> closed_early_;
  // The committed document's origin as senders report it.
  std::string sender_origin_;
  std::mutex out_mu_;
  // Guarded by out_mu_.
  std::vector<message> outbox_;
  std::deque<message> held_;
  bool flushing_ = false, dom_ready_ = false;

  // Page handlers, guarded by mu_.
  AuthHandler auth_handler_;
  ClientCertHandler client_cert_handler_;
  CertificateHandler certificate_handler_;
  PermissionHandler permission_handler_;
  // Embedded views: the host's list lives under the window-list mutex.
  Window* host_ = nullptr;
  std::vector<std::shared_ptr<Window>> web_views_;
  std::unique_ptr<webViewNative> view_;

  // The open popup menu of the content: the chosen function per item id.
  std::map<int64_t, std::function<void(int64_t)>> popup_items_;
};

// Creates a window; from any thread once the application is ready (the call
// waits for readiness on another thread). Raises vesk::Misuse for invalid
// colours, on the UI thread before the application is ready, and when the
// native window cannot be made.
std::shared_ptr<Window> NewWindow(const WindowOptions& opts);
// Copies, in creation order.
std::vector<std::shared_ptr<Window>> Windows();
// Every window in creation order, then each one's embedded views, as one
// snapshot: every page of the program.
std::vector<std::shared_ptr<Window>> pageWindows();
std::shared_ptr<Window> FocusedWindow();
// Fired on the UI thread with every window made.
std::function<void()> OnWindowCreated(std::function<void(const std::shared_ptr<Window>&)> fn);

// UI thread: re-colours windows whose colours follow the theme.
void updateBackgrounds();
// UI thread: tells every open window's content.
void contentThemeChanged();
void contentLocaleChanged();

// UI thread: a drop of this process's own drag gets the drag's payload and
// local value.
void resolveDataDrag(platform::DataDragEvent& drag);
// 26 characters of the RFC 4648 base-32 alphabet from the secure random source.
std::string randomToken();

namespace internal {
// The window-list mutex: the open windows and each one's embedded views.
std::mutex& windowListMutex();
int64_t nextWindowID();
platform::WindowOptions platformOptions(const WindowOptions& o);
// The session table (UI thread): a page window's session is attached when the
// window is made and detached when it goes.
Result<platform::DataStore*> attachSession(Window* w, const std::shared_ptr<Session>& s);
void forgetSession(Window* w);
#ifdef _WIN32
// Installs the data-store factory of WebView2 profiles (window_web_win.cpp).
void useWindowsDataStores();
#endif

struct dragImage {
  std::string pixels;  // premultiplied BGRA, no padding
  int64_t width = 0, height = 0;
};
// Raises "vesk: drag preview size must be 1..4096 pixels".
dragImage makeDragImage(const std::optional<std::string>& png);
}  // namespace internal

// The lowered scheme, "://" and host of |url| ("blob:" unwrapped once); "" when
// it does not parse.
std::string pageOrigin(const std::string& url);
// A relative address against the development server, else "vesk://localhost/".
Result<std::string> resolveURL(const std::string& url);

// Whether this is a development run (not a production build, VESK_ENV not
// "production").
bool IsDev();

}  // namespace vesk

#endif  // FRAMEWORK_WINDOW_H_
