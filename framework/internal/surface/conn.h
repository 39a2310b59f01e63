// The one record between a window and the native UI content it shows. The
// window fills the callbacks the content may call (surface, clipboard, theme,
// locale, menus, posting to the UI thread, moving the window); the content fills
// the ones the window calls (events, theme and locale changes, repaint, detach).
// An unset callback is an empty std::function.
//
// THREAD-SAFETY: Invalidate, Post and PostMain may be called from any thread;
// every other callback runs on the UI thread. Callbacks the window filled check
// that the window still has its native window before they act, so the content
// may keep and call them after the window closed.
#ifndef FRAMEWORK_INTERNAL_SURFACE_CONN_H_
#define FRAMEWORK_INTERNAL_SURFACE_CONN_H_

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/i18n/locale_data.h"
#include "framework/internal/platform/platform.h"

namespace vesk::surface {

struct Conn {
  platform::Surface* Surface = nullptr;
  std::any Window;
  std::any Menus;
  platform::Clipboard* Clipboard = nullptr;
  std::function<void()> StartDrag;
  std::function<void()> TitleBarDoubleClicked;
  // Only for a transparent frameless window with a corner radius.
  std::function<double()> ContentCorners;
  std::function<bool()> Escape;
  // The payload, the local value and the drag options travel as the transfer
  // module's types.
  std::function<Status(std::any payload, std::any local, std::any options, double x, double y)> StartDataDrag;
  std::function<void()> CancelDataDrag;
  std::function<bool()> IsDark;
  std::function<platform::Preferences()> Preferences;
  std::function<std::string()> Locale;
  std::function<i18n::Region()> Region;
  std::function<bool()> RightToLeft;
  std::function<std::string()> UIFont;
  std::function<platform::FontRendering()> FontRendering;
  std::function<platform::TitleBar()> TitleBar;
  std::function<bool()> Active;
  std::function<void(const std::string& url, std::function<void(std::optional<Error>)> done)> OpenURL;
  bool DevTools = false;
  std::function<void()> Invalidate;
  std::function<void()> Changed;
  std::function<void(std::function<void()>)> Post;
  std::function<void(std::function<void()>)> Handle;
  std::function<bool(std::function<void()>)> PostMain;
  std::function<bool()> IsMainThread;
  std::function<void()> Ready;
  std::function<void(const platform::Menu& menu, double x, double y, std::function<void(int64_t id)> chosen)>
      PopupMenu;
  std::function<void(const std::vector<platform::WebViewPlacement>&)> PlaceWebViews;
  std::function<void(double width, double height)> ContentSize;
  std::function<std::pair<double, double>()> FitWidth;
  std::function<bool()> Fit;
  std::function<bool(const platform::SurfaceEvent&)> Event;
  std::function<void()> ThemeChanged;
  std::function<void()> TitleBarChanged;
  std::function<void()> ActiveChanged;
  std::function<void()> LocaleChanged;
  std::function<std::tuple<int64_t, int64_t, std::string>()> Capture;
  std::function<void()> ToggleDevTools;
  std::function<void()> Detach;
};

}  // namespace vesk::surface

#endif  // FRAMEWORK_INTERNAL_SURFACE_CONN_H_
