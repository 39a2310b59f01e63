// Window style bits, corners, shadow, translucency, background and backdrop.
#include "framework/base/log.h"
#include "framework/internal/windows/dwm_values.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/win_values.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {
// SWP_FRAMECHANGED makes the system work out the frame again after a style write. The other flags
// keep size, position, z-order and activation, so the zeros passed along with them are ignored.
constexpr UINT kFrameChange = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
}  // namespace

void window::setStyle(DWORD bits, bool on) {
  LONG_PTR s = GetWindowLongPtrWFn()(hwnd, GWL_STYLE);
  s = on ? (s | static_cast<LONG_PTR>(bits)) : (s & ~static_cast<LONG_PTR>(bits));
  SetWindowLongPtrWFn()(hwnd, GWL_STYLE, s);
  SetWindowPosFn()(hwnd, nullptr, 0, 0, 0, 0, kFrameChange);
}

void window::setExStyle(DWORD bits, bool on) {
  LONG_PTR s = GetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE);
  s = on ? (s | static_cast<LONG_PTR>(bits)) : (s & ~static_cast<LONG_PTR>(bits));
  SetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE, s);
}

bool window::hasStyle(DWORD bits) const {
  return (static_cast<DWORD>(GetWindowLongPtrWFn()(hwnd, GWL_STYLE)) & bits) != 0;
}

bool window::plainPopupNow() const {
  return plainPopup(frameless, shadow, hasStyle(WS_THICKFRAME), opts.CornerRadius, isFlyout());
}

// Before the window exists there is no style to read, so opts.Resizable stands in for
// WS_THICKFRAME.
bool window::roundedNow() const {
  const bool plain = plainPopup(frameless, shadow, hwnd ? hasStyle(WS_THICKFRAME) : opts.Resizable,
                                opts.CornerRadius, isFlyout());
  return roundedCorners(opts.Panel, plain, frameless, opts.CornerRadius);
}

void window::SetMinimizable(bool on) {
  setStyle(WS_MINIMIZEBOX, on);
  captionChanged();
}

void window::SetMaximizable(bool on) {
  setStyle(WS_MAXIMIZEBOX, on);
  captionChanged();
}

void window::SetClosable(bool on) {
  closable = on;
  // With FALSE the call returns this window's own copy of the system menu, so greying Close there
  // affects no other window.
  if (HMENU m = GetSystemMenuFn()(hwnd, FALSE)) EnableMenuItemFn()(m, SC_CLOSE, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  if (caption) caption->paint();
}

void window::SetAlwaysOnTop(bool on) {
  SetWindowPosFn()(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

bool window::IsAlwaysOnTop() { return (GetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

double window::CornerRadius() {
  return static_cast<double>(
      cornerRadius(false, windowsBuild(), fullScreen, IsMaximized(), frameless, roundedNow()));
}

// Brings the style bits in line with the present shadow and frame state. Flyouts and full-screen
// windows are left alone, and an empty result from fittedStyle means that nothing differs, so the
// attribute and frame calls are skipped.
void window::fitStyle() {
  if (isFlyout() || fullScreen) return;
  const bool plain = plainPopupNow();
  const auto style = static_cast<uint32_t>(GetWindowLongPtrWFn()(hwnd, GWL_STYLE));
  const auto next = fittedStyle(style, plain);
  if (!next) return;
  SetWindowLongPtrWFn()(hwnd, GWL_STYLE, static_cast<LONG_PTR>(*next));
  const DWORD corner = roundedNow() ? wv::kCornerRound : wv::kCornerDefault;
  DwmSetWindowAttributeFn()(hwnd, dwm::kWindowCornerPreference, &corner, sizeof(corner));
  SetWindowPosFn()(hwnd, nullptr, 0, 0, 0, 0, kFrameChange);
}

void window::plainCaption() {
  if (windowsBuild() < wv::kBuildWindows11) return;
  const DWORD none = dwm::kColorNone;
  DwmSetWindowAttributeFn()(hwnd, dwm::kCaptionColor, &none, sizeof(none));
}

void window::SetHasShadow(bool on) {
  // The new value is stored first because fitStyle, frameBorderNow's callers and the frame policy
  // work from the member, not from the argument.
  shadow = on;
  fitStyle();
  applyTransparentFramePolicy();
  // While a vibrancy is set, the glass margins belong to extendGlass and must not be overwritten
  // here.
  if ((frameless || hiddenTitleBar) && vibrancy.empty()) {
    const auto g = shadowMargins(on, frameBorderNow());
    MARGINS m{g.Left, g.Right, g.Top, g.Bottom};
    DwmExtendFrameIntoClientAreaFn()(hwnd, &m);
  }
}

void window::applyTransparentFramePolicy() {
  if (!frameless || !opts.Transparent) return;
  const DWORD policy = ncRenderingPolicy(!vibrancy.empty(), shadow);
  const HRESULT hr = DwmSetWindowAttributeFn()(hwnd, dwm::kNcRenderingPolicy, &policy, sizeof(policy));
  if (FAILED(hr)) log::Print(hresultError("setting the transparent window frame policy", hr).Message());
}

void window::updateLayered() {
  const auto l = layeringFor(opacity, ignoreMouse);
  if (l.layered) {
    // The layered bit has to be set before the alpha, since SetLayeredWindowAttributes works only
    // on a layered window.
    setExStyle(WS_EX_LAYERED, true);
    SetLayeredWindowAttributesFn()(hwnd, 0, l.alpha, LWA_ALPHA);
  } else {
    setExStyle(WS_EX_LAYERED, false);
  }
}

void window::SetBackgroundColor(platform::Color c) {
  bg = c;
  // The window owns its brush, so the old one is deleted before the member is replaced.
  if (bgBrush != nullptr) DeleteObjectFn()(bgBrush);
  // The alpha does not reach the native brush.
  bgBrush = CreateSolidBrushFn()(RGB(c.R, c.G, c.B));
  InvalidateRectFn()(hwnd, nullptr, TRUE);
  withWebViewOr([this] { applyWebViewBackground(); });
}

bool window::glassFromBottom() const { return windows::glassFromBottom(frameless, isFlyout(), fullScreen, showMaximized || IsZoomedFn()(hwnd)); }

void window::extendGlass(bool forced) {
  RECT client{};
  GetClientRectFn()(hwnd, &client);
  const auto g = glassFor(!vibrancy.empty(), glassFromBottom(), client.bottom - client.top);
  // SetHasShadow writes margins without updating glass, so the remembered value may be stale;
  // SetVibrancy passes forced to write them regardless.
  if (!forced && g == glass) return;
  glass = g;
  MARGINS m{g.Left, g.Right, g.Top, g.Bottom};
  DwmExtendFrameIntoClientAreaFn()(hwnd, &m);
}

void window::SetVibrancy(const std::string& name) {
  vibrancy = name;
  applyTransparentFramePolicy();
  const DWORD type = backdropType(name);
  extendGlass(true);
  DwmSetWindowAttributeFn()(hwnd, dwm::kSystemBackdropType, &type, sizeof(type));
  if (isFlyout() && !name.empty()) SendMessageWFn()(hwnd, WM_NCACTIVATE, TRUE, -1);
  // extendGlass has just replaced the margins that carry the shadow. Once the vibrancy is cleared,
  // SetHasShadow puts them back.
  if (name.empty() && (frameless || hiddenTitleBar) && shadow) SetHasShadow(true);
  InvalidateRectFn()(hwnd, nullptr, TRUE);
  withWebViewOr([this] { applyWebViewBackground(); });
}

void window::SetWindowButtonsTheme(const std::string& theme) {
  // The system theme is stored as an empty string, so changing between "system" and "" repaints
  // nothing.
  const std::string t = theme == "system" ? "" : theme;
  if (t == buttonsTheme) return;
  buttonsTheme = t;
  if (caption) caption->paint();
}

}  // namespace vesk::windows
