// The native record behind a framework top-level window: creation and
// placement, its message handler, its operations, caption buttons and top
// resize strip, flyout behaviour and appearance.
//
// THREAD-SAFETY: UI thread only.
// Lifetime: the framework owns the object; the native window is destroyed by an
// accepted close, by Close or by the destructor. Closed is raised once, last in
// the handling of WM_DESTROY, and the handler may delete the object from it, so
// nothing touches the object after raising it.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_WINDOW_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_WINDOW_WIN_H_

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/platform/page_rules.h"
#include "framework/internal/platform/page_scripts.h"
#include "framework/internal/platform/window.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/caption_logic.h"
#include "framework/internal/windows/flyout_family.h"
#include "framework/internal/windows/frame_math.h"
#include "framework/internal/windows/page_logic.h"
#include "framework/internal/windows/scheme_response.h"
#include "framework/internal/windows/window_rules.h"

namespace vesk::windows {

class window;
class surface;
class embeddedView;

// Memory device context with a top-down 32-bit DIB selected.
struct bitmap {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* px = nullptr;
  void free();
};
std::optional<bitmap> newBitmap(HDC like, int width, int height);
HFONT createFont(int height, const wchar_t* face);
bool fontFace(HFONT font, const wchar_t* name);

class captionBar {
 public:
  static captionBar* create(window* w);
  ~captionBar();
  void layout();
  void paint();
  void forget();
  std::pair<LRESULT, bool> message(UINT msg, WPARAM wparam, LPARAM lparam);
  HWND handle() const { return buttons_; }
  const std::vector<captionButton>& shown() const { return shown_; }
  bool active() const { return active_; }
  void setActive(bool on);
  int64_t hot() const { return hot_; }
  int64_t pressed() const { return pressed_; }
  // The last painted pixels, kept for tests: the compositor hands them on and a
  // layered child's pixels cannot be read back from the screen.
  const std::vector<uint32_t>& lastPixels() const { return last_; }
  int64_t buttonAtScreen(POINT pt) const;

 private:
  explicit captionBar(window* w) : w_(w) {}
  void click(int64_t i);

  window* w_;
  HWND buttons_ = nullptr;
  std::vector<captionButton> shown_;
  int64_t hot_ = -1, pressed_ = -1;
  bool tracking_ = false;
  bool active_ = true;
  std::vector<uint32_t> last_;
};

struct savedFrame {
  LONG_PTR style = 0, exStyle = 0;
  WINDOWPLACEMENT placement{};
};

class window final : public platform::Window, public platform::WindowStateWindow, public familyMember {
 public:
  static Result<std::unique_ptr<window>> create(Backend* b, const platform::WindowOptions& opts,
                                                platform::WindowHandler* h);
  ~window() override;

  // platform::Window
  platform::Handle Handle() override { return reinterpret_cast<platform::Handle>(hwnd); }
  void SetTitle(const std::string& title) override;
  platform::Rect Bounds() override;
  void SetBounds(platform::Rect r) override;
  platform::Rect ContentBounds() override;
  void SetContentBounds(platform::Rect r) override;
  void SetMinimumSize(platform::Size s) override;
  void SetMaximumSize(platform::Size s) override;
  void SetAspectRatio(double ratio) override;
  void Show() override;
  void ShowInactive() override;
  void Hide() override;
  bool IsVisible() override;
  void Focus() override;
  bool IsFocused() override;
  void Minimize() override;
  bool IsMinimized() override;
  void Maximize() override;
  void Unmaximize() override;
  bool IsMaximized() override;
  void SetFullScreen(bool on) override;
  bool IsFullScreen() override { return fullScreen; }
  void Center() override;
  void StartDrag() override;
  void TitleBarDoubleClicked() override;
  void Close() override;
  platform::TitleBar TitleBar() override;
  void PlaceFlyout(const platform::Flyout& f, platform::Size size) override;
  void SetIgnoreMouseEvents(bool on) override;
  void SetMinimizable(bool on) override;
  void SetMaximizable(bool on) override;
  void SetClosable(bool on) override;
  void SetAlwaysOnTop(bool on) override;
  bool IsAlwaysOnTop() override;
  double CornerRadius() override;
  void SetHasShadow(bool on) override;
  void SetBackgroundColor(platform::Color c) override;
  void SetVibrancy(const std::string& name) override;
  void SetVibrancyTint(std::optional<platform::Color>) override {}
  void SetWindowButtonsTheme(const std::string& theme) override;
  void SetActiveAppearance(bool) override {}
  void SetMenu(const platform::Menu* menu) override;
  Status SetIcon(const platform::Bytes& png) override;
  void SetSkipTaskbar(bool on) override;
  void SetVisibleOnAllWorkspaces(bool) override {}
  // platform::Page (page_win.cpp)
  void LoadURL(const std::string& url) override;
  void LoadHTML(const std::string& content, const std::string& base) override;
  void loadHTMLNow(const std::string& content, const std::string& base);
  std::string URL() override;
  void Reload(bool ignore_cache) override;
  void Eval(const std::string& script) override;
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override;
  void SetZoom(double zoom) override;
  double Zoom() override { return zoomState.get(); }
  void SetAudioMuted(bool muted) override;
  void OpenDevTools() override;
  bool IsDevToolsOpened() override { return devToolsOpen; }
  std::vector<std::string> DroppedFiles() override { return dropped.take(); }
  // A saved WebView2 session cannot be restored: the caller loads its URL.
  bool RestoreSessionState(const platform::Bytes&) override { return false; }
  // platform::WindowStateWindow
  platform::Rect WindowStateBounds() override;
  platform::Surface* Surface() override;

  // familyMember
  const familyMember* familyParent() const override { return parent; }
  bool isFlyout() const override { return opts.Flyout.has_value(); }
  bool focusableFlyout() const override { return opts.Flyout && opts.Flyout->Focusable; }
  bool isClosed() const override { return closed; }
  bool isDestroying() const override { return destroying; }
  bool isVisible() const override;
  bool isModal() const override { return opts.Modal; }

  // Message handling.
  std::pair<LRESULT, bool> message(UINT msg, WPARAM wparam, LPARAM lparam);
  std::pair<LRESULT, bool> flyoutMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  std::pair<LRESULT, bool> topEdgeMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  void sized(WPARAM type);
  void destroy();
  void cleanup();

  // Placement helpers.
  void placeInitially();
  void place(int64_t left, int64_t top, int64_t right, int64_t bottom, UINT flags);
  void fitContent(int64_t outer_w, int64_t outer_h, int64_t client_w, int64_t client_h, bool move_origin,
                  int64_t x, int64_t y);
  std::pair<int64_t, int64_t> outerSize(int64_t client_w, int64_t client_h, UINT dpi);
  void addFrame(RECT& r, bool with_menu, UINT dpi);

  // Caption and top edge.
  std::vector<captionButton> shownButtons() const;
  bool buttonEnabled(captionButton b) const;
  void captionChanged();
  void layoutControls();
  void newTopEdge();
  void layoutTopEdge();

  // Flyouts.
  bool ownsFocusableFlyout() const;
  void ownersInactive(const window* activated);
  void dismissFlyout();

  // Appearance.
  void setStyle(DWORD bits, bool on);
  void setExStyle(DWORD bits, bool on);
  bool hasStyle(DWORD bits) const;
  void fitStyle();
  void plainCaption();
  void applyTransparentFramePolicy();
  void updateLayered();
  void extendGlass(bool forced);
  bool glassFromBottom() const;
  bool plainPopupNow() const;
  bool roundedNow() const;
  int64_t frameBorderNow() const;

  // Full screen.
  void setFullScreen(bool on, bool by_app);
  void showMaximizedInactive();
  void behindForeground();
  void raise(void (platform::WindowHandler::*fn)());

  Backend* b = nullptr;
  platform::WindowHandler* h = nullptr;
  platform::WindowOptions opts;
  HWND hwnd = nullptr;
  window* parent = nullptr;
  platform::Flyout flyout;
  platform::Size flyoutSize;
  bool closed = false, destroying = false;
  int64_t minW = 0, minH = 0, maxW = 0, maxH = 0;
  double aspect = 0;
  std::function<void(RECT*, WPARAM)> sizing;
  bool movable = true, closable = true, frameless = false, hiddenTitleBar = false;
  std::unique_ptr<captionBar> caption;
  // The native content's child window, for windows made with Surface.
  std::unique_ptr<windows::surface> surf;
  std::string buttonsTheme;
  HWND topEdge = nullptr;
  bool noRedirect = false, fullScreen = false, fullByApp = false, reframing = false, showMaximized = false;
  bool skipTaskbar = false;
  const pixelBox* placing = nullptr;
  bool hidden = true;
  savedFrame saved;
  int64_t state = 0;
  double opacity = 1;
  HBRUSH bgBrush = nullptr;
  std::optional<platform::Color> bg;
  std::string vibrancy;
  glassMargins glass;
  bool shadow = false, ignoreMouse = false;
  bool ownMenu = false;
  bool active = false;
  bool inMenu = false;
  // The window's menu accelerators: runs the command bound to the virtual key
  // and modifiers when its edit role matches and the item is not greyed, and
  // says whether it ran. Empty until the window has a menu.
  std::function<bool(uint32_t vk, platform::Modifiers mods, bool edit)> accelerators;
  bool flyoutLeft = false;
  // Menus (menu_win.cpp).
  std::shared_ptr<const platform::Menu> menu;
  HMENU hmenu = nullptr;
  int64_t owner = 0;
  accelMap accels;
  bool autoHideMenu = false, revealed = false, menusHaveKeyboard = false;
  windows::menuKey openMenuKey;
  // Taskbar (taskbar_win.cpp).
  struct {
    std::string state;
    double value = 0;
  } progress;
  HICON icons[2] = {nullptr, nullptr};
  bool taskbarButton = false;
  // Set while the object is being destroyed: no callback reaches the handler.
  bool silenced = false;

  // Pages (page_win.cpp): the WebView2 controller of a window made without
  // native content. Every page operation goes through withWebViewOr.
  Status startPage();
  void withWebViewOr(std::function<void()> run, std::function<void(const Error&)> fail = {});
  void createWebView();
  void controllerCreated(HRESULT hr, void* ctl);
  void creationFailed(HRESULT hr);
  void webViewFailed(const Error& e);
  void failPending(const Error& e);
  void setUp(void* ctl);
  void becomeReady();
  void resizeWebView();
  void putIsVisible();
  void syncWebViewEnabled();
  HWND webViewChild() const;
  void applyWebViewBackground();
  bool userZoomed();
  void addUserScripts();
  void devtools(const std::string& method, const std::string& params,
                platform::DevToolsCalls::Callback cb = {});
  void pageMessage(void* args);
  void navigationStarting(void* args);
  void navigationCompleted(void* args);
  // The next navigation is the program's own.
  bool programmatic = false;
  // Teardown: fails what waits and closes the controller.
  void closeWebView();
  void* controller = nullptr;
  void* webview = nullptr;
  void* settings = nullptr;
  std::optional<platform::PageQueue> pages;
  int webViewFails = 0;
  bool creating = false;
  bool pageShown = false;
  bool devToolsOpen = false;
  bool wantMuted = false;
  postedFiles dropped;
  windows::pageZoom zoomState;
  std::optional<platform::MuteSync> mute;
  platform::ScriptSet scripts;
  platform::DevToolsCalls calls;
  // Resource requests, scheme responses, downloads (page_requests_win.cpp).
  void addFilter(const std::string& pattern);
  void resourceRequested(void* args);
  void downloadStarting(void* args);
  // Aborts every open scheme response with |e|.
  void abortSchemes(const Error& e);
  // The open scheme responses, until each is done.
  std::map<schemeResponse*, std::shared_ptr<schemeResponse>> schemes;
  // New windows, permissions, keys and page full screen (page_requests_win.cpp).
  void newWindowRequested(void* args);
  void permissionRequested(void* args);
  void acceleratorKeyPressed(void* args);
  bool pageAccelerator(uint32_t vk, uint8_t mods);
  void pageFullScreenChanged();
  void leavePageFullScreen();
  // Documents LoadHTML serves at their base URL, by web URL.
  std::map<std::string, std::string> htmlFor;
  bool htmlNext = false;
  bool reloadAdopted = false;
  bool pageFull = false;
  // Authentication and certificates (page_auth_win.cpp).
  void addAuthHandlers(void* wv);
  void basicAuthenticationRequested(void* args);
  void clientCertificateRequested(void* args);
  void serverCertificateErrorDetected(void* args);
  // The page's context menu (page_auth_win.cpp): left to the runtime unless
  // the framework listens for it and a builder is installed.
  void addContextMenuHandler(void* wv);
  void contextMenuRequested(void* args);

  // Embedded web views (embedded_win.cpp). A view's record has |host| set and
  // no window handle of its own.
  static std::unique_ptr<window> embedded(window* host, const platform::WindowOptions& opts,
                                          platform::WindowHandler* h);
  // The window the page's controller is parented to.
  HWND pageParent() const;
  HRESULT createEmbedded(void* completed);
  // Takes the composition controller; the controller it yields, with a
  // reference for the caller, or null.
  void* setUpEmbedded(void* composition);
  void placeEmbedded();
  void embeddedVisible();
  platform::Point toPage(double x, double y) const;
  platform::Point pagePoint(POINT screen) const;
  void* automationProvider();
  void syncEmbeddedShown();
  void tabOut(bool backwards);
  void closeEmbeddedView();
  void closeWebViews();
  window* host = nullptr;
  bool foreign = false;
  void* content = nullptr;   // IDXGISwapChain1 of a foreign view
  void* comp = nullptr;      // ICoreWebView2CompositionController
  void* comp3 = nullptr;     // ICoreWebView2CompositionController3
  void* uia = nullptr;
  void* clipVis = nullptr;   // IDCompositionVisual
  void* webVis = nullptr;    // IDCompositionVisual
  void* corners = nullptr;   // IDCompositionRectangleClip
  void* effect = nullptr;    // IDCompositionEffectGroup
  platform::WebViewPlacement placement;
  float pageAt[2] = {0, 0};
  float pageScale[2] = {1, 1};
  bool shown = false, focused = false, refocus = false;
  HCURSOR cursor = nullptr;
  // On a host: its views in creation order, and the objects behind them.
  std::vector<window*> webViews;
  std::vector<std::shared_ptr<embeddedView>> ownedViews;

 private:
  window() = default;
};

// The taskbar (taskbar_win.cpp): the list, made once; a button's state again
// after the taskbar made it.
ITaskbarList3* taskbar(Backend& b);
void applyTaskbar(window& w);
// The window's own icons, destroyed with the window.
void forgetIcons(window& w);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_WINDOW_WIN_H_
