/*
 * Drives a window's taskbar button and its icons. The taskbar object is made through COM on first
 * need and kept on the Backend, and button changes are quietly dropped when it cannot be had.
 * Progress lives in the window and is sent again when its button comes back. Icons travel
 * separately, as messages to the window, which owns the handles made from PNG data until they are
 * replaced or forgetIcons runs.
 */
#include <shobjidl.h>

#include "framework/internal/platform/page_rules.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/taskbar.h"
#include "framework/internal/windows/tray_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

// Creation is tried once: a failure sets taskbarFailed and later calls return null straight away.
// The Backend keeps the reference, so callers must not release the pointer.
ITaskbarList3* taskbar(Backend& b) {
  if (b.taskbarList != nullptr || b.taskbarFailed) return b.taskbarList;
  void* p = nullptr;
  if (SUCCEEDED(CoCreateInstanceFn()(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &p)) &&
      p != nullptr) {
    auto* list = static_cast<ITaskbarList3*>(p);
    if (SUCCEEDED(list->HrInit())) {
      b.taskbarList = list;
      return list;
    }
    // The object exists but cannot be used without HrInit, so its reference is given back here.
    list->Release();
  }
  b.taskbarFailed = true;
  return nullptr;
}

void applyProgress(window& w, ITaskbarList3* list) {
  const auto call = progressFor(w.progress.state, w.progress.value);
  list->SetProgressState(w.hwnd, static_cast<TBPFLAG>(call.flag));
  if (call.value) list->SetProgressValue(w.hwnd, *call.value, kProgressTotal);
}

void applyTaskbar(window& w) {
  ITaskbarList3* list = taskbar(*w.b);
  if (list == nullptr) return;
  // No progress is sent while the button is gone; it stays in w.progress.
  if (w.skipTaskbar) {
    list->DeleteTab(w.hwnd);
    return;
  }
  applyProgress(w, list);
}

void window::SetSkipTaskbar(bool on) {
  if (on == skipTaskbar) return;
  skipTaskbar = on;
  ITaskbarList3* list = taskbar(*b);
  if (list == nullptr) return;
  if (on) {
    list->DeleteTab(hwnd);
    return;
  }
  // The button must be back before applyTaskbar sends it the kept progress.
  list->AddTab(hwnd);
  applyTaskbar(*this);
}

Status window::SetIcon(const platform::Bytes& png) {
  // Icons made now would never reach a window, nor be destroyed with one.
  if (closed) return Fail(Error(ErrorCode::kClosed, platform::kWindowDestroyed));
  HICON small_icon = nullptr, big_icon = nullptr;
  if (!png.empty()) {
    const int64_t dpi = dpiOf(hwnd);
    auto metric = [dpi](int m) -> std::optional<int64_t> {
      if (auto fn = GetSystemMetricsForDpiOpt()) return fn(m, static_cast<UINT>(dpi));
      return std::nullopt;
    };
    auto s = iconFromPNG(png, static_cast<uint32_t>(iconSize(metric(SM_CXSMICON), 16, dpi)));
    if (!s) return Fail(s.error());
    auto l = iconFromPNG(png, static_cast<uint32_t>(iconSize(metric(SM_CXICON), 32, dpi)));
    if (!l) {
      DestroyIconFn()(*s);
      return Fail(l.error());
    }
    small_icon = *s;
    big_icon = *l;
  }
  // Both new icons exist by now, so a PNG that fails above leaves the old pair in place.
  for (HICON& old : icons) {
    if (old != nullptr) DestroyIconFn()(old);
    old = nullptr;
  }
  icons[0] = small_icon;
  icons[1] = big_icon;
  // An empty PNG leaves null handles, and the window falls back to the Backend's own icon. That
  // one is not stored in icons, so it is not destroyed with them.
  SendMessageWFn()(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon != nullptr ? small_icon : b->icon));
  SendMessageWFn()(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon != nullptr ? big_icon : b->icon));
  return Ok();
}

void forgetIcons(window& w) {
  for (HICON& icon : w.icons) {
    if (icon != nullptr) DestroyIconFn()(icon);
    icon = nullptr;
  }
}

}  // namespace vesk::windows
