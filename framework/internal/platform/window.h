// The window half of the platform seam: the native window, its callbacks into the
// framework, the drawing surface of a native-content window and its optional
// capabilities. Every operation runs on the UI thread, except
// RefreshSurface::AwaitRefresh, which blocks only its background caller.
//
// Operations no code of this program calls have default bodies that do nothing
// or report UnsupportedError, so a back end overrides only what it does.
#ifndef FRAMEWORK_INTERNAL_PLATFORM_WINDOW_H_
#define FRAMEWORK_INTERNAL_PLATFORM_WINDOW_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/internal/platform/access.h"
#include "framework/internal/platform/scheme_request.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/internal/platform/types.h"
#include "framework/transfer/transfer.h"

namespace vesk::platform {

class Window;
class Tray;
class Surface;

// A web data store of its own: cookies, storage and cache that pages of other
// stores do not see.
class DataStore {
 public:
  virtual ~DataStore() = default;
  virtual void Close() = 0;
};

using Side = uint8_t;
using Align = uint8_t;
using Cursor = uint8_t;

struct MenuIcon {
  Bytes PNG;
  bool Template = false;
  // Back-end cache slot for the converted image.
  std::shared_ptr<void> Cache;
  bool Made = false;
};

struct Menu;

struct MenuItem {
  int64_t ID = 0;
  int64_t Type = 0;
  std::string Label, Subtitle, Badge, BadgeAlign, BadgeShape;
  std::optional<Color> BadgeColor, BadgeTextColor;
  bool KeepOpen = false;
  std::string Role, Accelerator;
  bool Enabled = false;
  bool Visible = false;
  bool Checked = false;
  std::string ToolTip;
  std::optional<MenuIcon> Icon;
  std::optional<Color> IconColor;
  std::shared_ptr<Menu> Submenu;  // none when null
  int64_t Native = 0;
  std::string Name;
};

struct Menu {
  // Replaces the item with |changed|'s ID by a copy of it, wherever it sits
  // in this menu or its submenus; whether one was found.
  bool Apply(const MenuItem& changed);

  std::vector<MenuItem> Items;
  bool RightToLeft = false;
};

struct FlyoutPlacement {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool FlippedX = false, FlippedY = false;
  friend bool operator==(const FlyoutPlacement&, const FlyoutPlacement&) = default;
};

struct Flyout {
  // Places a flyout of |size| next to |anchor| by Side, Align and Gap, inside
  // |work|. Everything in pixels: the caller converts Gap first.
  FlyoutPlacement Place(Rect anchor, platform::Size size, Rect work) const;

  Rect Anchor;
  platform::Tray* Tray = nullptr;
  platform::Side Side = 0;
  platform::Align Align = 0;
  int64_t Gap = 0;
  bool Focusable = false;
  bool Popover = false;
  int64_t Radius = 0;
};

struct UserScript {
  std::string Source;
  bool AtDocumentEnd = false;
  bool AllFrames = false;
};

struct WindowOptions {
  std::string Title;
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool Center = false;
  bool UseContentSize = false;
  Size MinSize, MaxSize;
  std::optional<Rect> StateBounds;
  bool Resizable = false, Movable = false, Minimizable = false, Maximizable = false, Closable = false,
       Focusable = false, Fullscreenable = false, AlwaysOnTop = false, FullScreen = false, Maximized = false,
       SkipTaskbar = false, AutoHideMenu = false, HasShadow = false, Frameless = false, Transparent = false,
       ConsumeActivationClick = false;
  std::optional<Color> BackgroundColor;
  std::string TitleBarStyle;
  int64_t TitleBarHeight = 0;
  bool HideWindowButtons = false, HideTabsWhenPushed = false;
  std::optional<Point> TrafficLightPosition;
  std::string Vibrancy;
  std::optional<Color> VibrancyTint;
  int64_t CornerRadius = 0;
  double Opacity = 0;
  Window* Parent = nullptr;
  bool Modal = false;
  std::optional<platform::Flyout> Flyout;
  bool Panel = false;
  std::vector<UserScript> UserScripts;
  std::vector<std::string> Schemes;
  bool DevTools = false;
  std::string UserAgent, UserAgentSuffix;
  double Zoom = 0;
  bool TabFocusesLinks = false, NoBackgroundThrottling = false, Autoplay = false, PictureInPicture = false,
       SwipeNavigation = false, PinchZoom = false, ZoomControl = false;
  platform::DataStore* DataStore = nullptr;
  Handle Native = 0;
  bool ScrollToContainer = false;
  bool Surface = false;
  bool OwnScene = false;
};

struct TitleBar {
  int64_t Height = 0, Left = 0, Right = 0, Bottom = 0, ControlsLeft = 0, ControlsRight = 0;
};

class DMABUFPresenter;

struct SurfaceNative {
  Handle HWND = 0, View = 0, Layer = 0, Widget = 0, Canvas = 0, Window = 0;
  bool Composed = false;
  DMABUFPresenter* DMABUF = nullptr;
};

struct WebViewPlacement {
  // Whether surface point (x, y) hits the placed web view.
  bool At(double x, double y) const;

  platform::WebView* WebView = nullptr;
  RectF Frame, Clip;
  double Width = 0, Height = 0;
  std::array<double, 4> Radii{};
  double Opacity = 0;
  std::vector<RectF> Covers;
};

struct TextRange {
  int64_t Start = 0, End = 0;
};

struct TextSelection {
  TextRange Range;
  bool Reversed = false;
};

// Implemented by the UI's editor; offsets are UTF-16 units.
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  virtual std::tuple<RectF, TextRange, bool> BoundsForRange(TextRange r) = 0;
  virtual std::pair<int64_t, bool> IndexForPoint(double x, double y) = 0;
  virtual std::pair<TextRange, bool> MarkedRange() = 0;
  virtual void ReplaceText(std::optional<TextRange> r, const std::string& text) = 0;
  virtual TextSelection Selection() = 0;
  virtual void SetMarkedText(std::optional<TextRange> r, const std::string& text, TextRange selected) = 0;
  virtual std::pair<std::string, TextRange> TextForRange(TextRange r) = 0;
  virtual void UnmarkText() = 0;
};

struct TextTraits {
  uint8_t Keyboard = 0, ReturnKey = 0, Capitalize = 0, Autocorrect = 0, Autofill = 0;
  bool Multiline = false, Secure = false;
};

struct TextInputState {
  bool Active = false;
  RectF Caret;
  std::string Text;
  int64_t Start = 0, End = 0;
  TextInputClient* Client = nullptr;
  bool NoInputMethod = false;
  TextTraits Traits;
  uint32_t ShowKeyboard = 0;
};

struct Navigation {
  std::string URL;
  bool IsMainFrame = false, UserInitiated = false, Unasked = false, Reload = false;
};

struct NewWindowRequest {
  std::string URL, FrameName, Disposition;
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool UserInitiated = false;
  Handle Native = 0;
};

struct AuthRequest {
  std::string Host;
  int64_t Port = 0;
  std::string Realm, Scheme;
  bool IsProxy = false;
};

struct AuthResponse {
  bool Default = false;
  std::string Username, Password;
};

struct CertificateError {
  std::string URL, Host, Error;
  Bytes Certificate;
};

struct ClientCertificate {
  Bytes DER;
  std::string Subject, Issuer;
  int64_t ValidFrom = 0, ValidTo = 0;
  Handle Native = 0;
};

struct ClientCertificateRequest {
  std::string Host;
  int64_t Port = 0;
  bool IsProxy = false;
  std::vector<ClientCertificate> Certificates;
};

struct ClientCertificateResponse {
  bool Default = false;
  bool Cancel = false;
  std::optional<ClientCertificate> Certificate;
};

using CaptureKind = int64_t;
using CaptureState = int64_t;
using MemoryTarget = int64_t;

// A data drag over or onto a surface: what the source offers, its payload when
// it can be read, and what the target answers (Operation, Formats).
struct DataDragEvent {
  transfer::Offer Offer;
  std::string Session;
  // The in-process payload of a drag started here.
  std::shared_ptr<void> Local;
  transfer::Data Data;
  transfer::Operation Operation = 0;
  std::vector<std::string> Formats;
  bool HasFiles = false;
  bool Resolved = false;
};

// A message a page posted, with the frame that sent it: the page bridge only
// answers senders it trusts.
struct PageMessage {
  std::string Text;
  // The sender's origin in application form ("app://files" for a page of
  // http://files.app.localhost).
  std::string Origin;
  std::string FrameID;
  bool MainFrame = false;
};

// Callbacks of one native window into the framework, on the UI thread.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual bool SurfaceEvent(const platform::SurfaceEvent& e) { (void)e; return false; }
  virtual bool ShouldClose() { return true; }
  virtual void Closed() {}
  virtual void ClosedByPage() {}
  virtual void Focused() {}
  virtual void Blurred() {}
  virtual void Resized() {}
  virtual void Moved() {}
  virtual void Minimized() {}
  virtual void Restored() {}
  virtual void Maximized() {}
  virtual void Unmaximized() {}
  virtual void EnteredFullScreen() {}
  virtual void LeftFullScreen() {}
  virtual void TitleBarChanged() {}
  virtual void MenuItemClicked(int64_t id) { (void)id; }
  virtual void ZoomChanged() {}
  virtual void Message(const std::string& msg) { (void)msg; }
  // Engines that know the sender call this; the default drops the sender.
  virtual void MessageFrom(const PageMessage& msg) { Message(msg.Text); }
  virtual bool WillNavigate(const Navigation& nav) { (void)nav; return true; }
  virtual void NavigationStarted(const std::string& url) { (void)url; }
  virtual void NavigationCommitted(const std::string& url) { (void)url; }
  virtual void LoadFinished() {}
  virtual void LoadFailed(const std::string& url, int64_t code, const std::string& description) {
    (void)url, (void)code, (void)description;
  }
  virtual void TitleChanged(const std::string& title) { (void)title; }
  virtual Window* NewWindow(const NewWindowRequest& req) { (void)req; return nullptr; }
  virtual void RenderProcessGone(const std::string& reason) { (void)reason; }
  virtual void AudibleChanged(bool audible) { (void)audible; }
  virtual bool PermissionRequested(const std::vector<std::string>& kinds, const std::string& origin) {
    (void)kinds, (void)origin;
    return false;
  }
  virtual AuthResponse AuthRequested(const AuthRequest& req) { (void)req; return {}; }
  virtual bool HandlesCertificateErrors() { return false; }
  virtual bool HandlesClientCertificates() { return false; }
  virtual bool HandlesContextMenu() { return false; }
  virtual bool CertificateError(const platform::CertificateError& err) { (void)err; return false; }
  virtual ClientCertificateResponse ClientCertificateRequested(const ClientCertificateRequest& req) {
    (void)req;
    return {};
  }
  virtual std::string DownloadStarted(const std::string& url, const std::string& name) {
    (void)url, (void)name;
    return "";
  }
  virtual void DownloadFinished(const std::string& url, const std::string& path, std::optional<Error> err) {
    (void)url, (void)path, (void)err;
  }
  virtual void SchemeDownload(const std::string& url) { (void)url; }
  // A request of the page under one of the window's schemes. Nobody to serve
  // it: the page gets a 404 rather than a request that never ends.
  virtual void SchemeRequest(const platform::SchemeRequest& req) {
    if (!req.Responder) return;
    req.Responder->Respond(404, {});
    req.Responder->Finish();
  }
  virtual void CaptureStateChanged(CaptureKind kind, CaptureState state) { (void)kind, (void)state; }
};

// The page operations of a web window or an embedded web view that this
// program uses.
class Page {
 public:
  virtual ~Page() = default;
  virtual void LoadURL(const std::string& url) { (void)url; }
  virtual void LoadHTML(const std::string& content, const std::string& base) { (void)content, (void)base; }
  virtual std::string URL() { return ""; }
  virtual void Reload(bool ignore_cache) { (void)ignore_cache; }
  virtual void Eval(const std::string& script) { (void)script; }
  virtual void SetUserScripts(const std::vector<UserScript>& scripts) { (void)scripts; }
  virtual void SetZoom(double zoom) { (void)zoom; }
  virtual double Zoom() { return 1; }
  virtual void SetAudioMuted(bool muted) { (void)muted; }
  virtual void OpenDevTools() {}
  virtual void CloseDevTools() {}
  virtual bool IsDevToolsOpened() { return false; }
  virtual std::vector<std::string> DroppedFiles() { return {}; }
  virtual bool RestoreSessionState(const Bytes& state) { (void)state; return false; }
};

class WebView : public Page {
 public:
  virtual void Close() {}
  virtual void Focus() {}
  virtual void SetBackgroundColor(Color c) { (void)c; }
  virtual void TabInto(bool forward) { (void)forward; }
};

class Window : public Page {
 public:
  virtual Rect Bounds() = 0;
  virtual Rect ContentBounds() = 0;
  virtual void SetBounds(Rect r) = 0;
  virtual void SetContentBounds(Rect r) = 0;
  virtual void Center() {}
  virtual double CornerRadius() { return 0; }
  virtual bool IsMaximized() { return false; }
  virtual bool IsMinimized() { return false; }
  virtual bool IsFullScreen() { return false; }
  virtual bool IsVisible() = 0;
  virtual bool IsFocused() { return false; }
  virtual bool IsAlwaysOnTop() { return false; }
  virtual void Maximize() {}
  virtual void Minimize() {}
  virtual void Unmaximize() {}
  virtual void SetFullScreen(bool on) { (void)on; }
  virtual void Show() = 0;
  virtual void ShowInactive() { Show(); }
  virtual void Hide() = 0;
  virtual void Focus() {}
  // Ends with WindowHandler::Closed; no call is made on the window after it.
  virtual void Close() = 0;
  virtual void SetTitle(const std::string& title) { (void)title; }
  virtual Status SetIcon(const Bytes& png) { (void)png; return Fail(UnsupportedError()); }
  virtual void SetBackgroundColor(Color c) { (void)c; }
  virtual void SetVibrancy(const std::string& material) { (void)material; }
  virtual void SetVibrancyTint(std::optional<Color> tint) { (void)tint; }
  virtual void SetActiveAppearance(bool active) { (void)active; }
  virtual void SetVisibleOnAllWorkspaces(bool on) { (void)on; }
  virtual void SetHasShadow(bool on) { (void)on; }
  virtual void SetAlwaysOnTop(bool on) { (void)on; }
  virtual void SetSkipTaskbar(bool on) { (void)on; }
  virtual void SetIgnoreMouseEvents(bool on) { (void)on; }
  virtual void SetClosable(bool on) { (void)on; }
  virtual void SetMaximizable(bool on) { (void)on; }
  virtual void SetMinimizable(bool on) { (void)on; }
  virtual void SetMinimumSize(Size s) { (void)s; }
  virtual void SetMaximumSize(Size s) { (void)s; }
  virtual void SetAspectRatio(double ratio) { (void)ratio; }
  virtual void SetWindowButtonsTheme(const std::string& theme) { (void)theme; }
  virtual void SetMenu(const Menu* menu) { (void)menu; }
  virtual platform::TitleBar TitleBar() { return {}; }
  virtual void TitleBarDoubleClicked() {}
  virtual void StartDrag() {}
  virtual void PlaceFlyout(const platform::Flyout& f, Size size) { (void)f, (void)size; }
  virtual platform::Handle Handle() { return 0; }
  // The drawing surface of a native-content window; null for a page window.
  virtual platform::Surface* Surface() { return nullptr; }
};

// Optional: a page window that runs the edit commands of menus itself. The
// engine ignores clipboard commands a script gives without a user gesture and
// lets no script paste, so a page script alone cannot carry them out.
class EditCommandWindow {
 public:
  virtual ~EditCommandWindow() = default;
  // |command| is a document.execCommand name, or "pasteAndMatchStyle" (the
  // clipboard's plain text typed in).
  virtual void EditCommand(const std::string& command) = 0;
};

// Optional: the outer rectangle in pixels, for saved placements.
class WindowStateWindow {
 public:
  virtual ~WindowStateWindow() = default;
  virtual Rect WindowStateBounds() = 0;
};

struct SurfaceSize {
  double Width = 0;
  double Height = 0;
  double Scale = 0;
};


// A drag of data out of a surface. Preview holds Height rows of Width BGRA
// pixels (premultiplied, 4 × Width bytes a row); HotX, HotY is the point of
// it under the pointer. Done runs once with the drag's end.
struct DragRequest {
  transfer::Data Data;
  transfer::Operation Operations = 0;
  std::string Session;
  double X = 0, Y = 0;
  std::string Preview;
  int64_t Width = 0, Height = 0, HotX = 0, HotY = 0;
  std::function<void(const transfer::Result&)> Done;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual SurfaceSize Size() = 0;
  // Repeated requests before the frame event arrives give one frame.
  virtual void RequestFrame() = 0;
  // |pixels| holds |height| rows of |width| BGRA pixels, |stride| bytes apart; a
  // short buffer or an empty size is ignored.
  virtual void PresentPixels(std::string_view pixels, int64_t stride, int64_t width, int64_t height) = 0;
  // Hertz; 0 or less when unknown.
  virtual double RefreshRate() { return 0; }
  virtual void SetCursor(Cursor c) { (void)c; }
  virtual void SetTextInput(const TextInputState& state) { (void)state; }
  virtual void UpdateAccessibility(const AccessTree* tree) { (void)tree; }
  virtual void StartDataDrag(const DragRequest& req) { (void)req; }
  virtual void CancelDataDrag() {}
  virtual void PlaceWebViews(const std::vector<WebViewPlacement>& placements) { (void)placements; }
  virtual SurfaceNative Native() { return {}; }
  virtual Result<WebView*> NewWebView(const WindowOptions& opts, WindowHandler* handler) {
    (void)opts, (void)handler;
    return Fail(UnsupportedError());
  }
  virtual void SetDropFormats(const std::vector<std::string>& formats) { (void)formats; }
};

// Optional surface capabilities, found with dynamic_cast.
// The select-to-copy, middle-click-to-paste selection some window systems keep
// beside the clipboard.
class PrimarySelectionSurface {
 public:
  virtual ~PrimarySelectionSurface() = default;
  virtual std::string ReadPrimarySelection() = 0;
  virtual void SetPrimarySelection(const std::string& text) = 0;
};
class RefreshSurface {
 public:
  virtual ~RefreshSurface() = default;
  virtual void AwaitRefresh() = 0;
};
class PacedSurface {
 public:
  virtual ~PacedSurface() = default;
  virtual void FrameNow() = 0;
};
class FirstFrameSurface {
 public:
  virtual ~FirstFrameSurface() = default;
  virtual void FirstFrame() = 0;
};
class OccludableSurface {
 public:
  virtual ~OccludableSurface() = default;
  virtual bool Occluded() = 0;
};
class MaterialSurface {
 public:
  virtual ~MaterialSurface() = default;
  virtual bool ShowsMaterial() = 0;
};
// One native glass view of a window, in the window's device-independent pixels.
struct GlassPlacement {
  uint64_t ID = 0;
  RectF Frame, Clip;
  std::array<double, 4> Radii{};
  double CornerRadius = 0;
  int64_t Style = 0;
  std::optional<Color> Tint;
  friend bool operator==(const GlassPlacement&, const GlassPlacement&) = default;
};
// A surface that can place native glass views over the window's content.
class GlassSurface {
 public:
  virtual ~GlassSurface() = default;
  virtual bool NativeGlassSupported() = 0;
  // Replaces the window's glass views with |placements|; empty removes them all.
  virtual void PlaceGlass(const std::vector<GlassPlacement>& placements) = 0;
};
class BackgroundSurface {
 public:
  virtual ~BackgroundSurface() = default;
  virtual void SetBackground(Color c) = 0;
};
class DamageSurface {
 public:
  virtual ~DamageSurface() = default;
  virtual void PresentDamage(std::string_view pixels, int64_t stride, int64_t width, int64_t height,
                             const std::vector<Rect>& changed) = 0;
};
class FrameAheadSurface {
 public:
  virtual ~FrameAheadSurface() = default;
  virtual bool FrameAhead() = 0;
};
class FrameRateSurface {
 public:
  virtual ~FrameRateSurface() = default;
  virtual void SetFrameRate(double rate) = 0;
};
// A title bar that reacts to content scrolling under it.
class TitleScrollSurface {
 public:
  virtual ~TitleScrollSurface() = default;
  virtual bool TitleScrolls() = 0;
  virtual void SetTitleScroll(float offset) = 0;
};
class IdleSurface {
 public:
  virtual ~IdleSurface() = default;
  virtual void Idle() = 0;
};
class WideGamutSurface {
 public:
  virtual ~WideGamutSurface() = default;
  virtual bool WideGamut() = 0;
};

}  // namespace vesk::platform

#endif  // FRAMEWORK_INTERNAL_PLATFORM_WINDOW_H_
