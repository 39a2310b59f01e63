// The screen and theme services: the monitors and the cursor in DIPs, dark mode and the user's appearance and
// accessibility preferences, and re-applying the theme to windows.
#include <windows.h>
#include <dwmapi.h>

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/page_win.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/system_rules.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {

// The attribute index applyWindowTheme hands to DWM to switch a window's frame between light and
// dark.
constexpr DWORD kImmersiveDarkMode = 20;
constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// A DWORD value under HKEY_CURRENT_USER: values of another type are not read.
std::pair<uint32_t, bool> regDWORD(const wchar_t* key, const wchar_t* value) {
  // size goes in as the room in data and comes back as the bytes written. The flag in the pair
  // must be checked, because 0 is also a value the registry can hold.
  DWORD data = 0, size = sizeof(data);
  const LSTATUS st = RegGetValueWFn()(HKEY_CURRENT_USER, key, value, RRF_RT_REG_DWORD, nullptr, &data, &size);
  return {data, st == ERROR_SUCCESS && size == sizeof(data)};
}

// A query that fails counts as high contrast being off.
bool highContrastOn() {
  HIGHCONTRASTW hc{};
  // Pins the 64-bit layout: two 4-byte fields and one 8-byte pointer. The system checks cbSize
  // against the size it knows.
  static_assert(sizeof(hc) == 16);
  hc.cbSize = sizeof(hc);
  if (!SystemParametersInfoWFn()(SPI_GETHIGHCONTRAST, sizeof(hc), &hc, 0)) return false;
  return (hc.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

class winScreen final : public platform::Screen {
 public:
  explicit winScreen(Backend* b) : b_(b) {}
  platform::Point CursorPoint() override {
    // Zeroed first, so a failed GetCursorPos yields the conversion of pixel (0, 0) and not stack
    // garbage.
    POINT p{};
    GetCursorPosFn()(&p);
    const auto d = b_->screenSpace().pointToDIP(p.x, p.y);
    return {d.X, d.Y};
  }
  std::vector<platform::Display> Displays() override {
    // One space serves the whole call, so the index i given to displayDIPs means the same monitor
    // as list[i].
    const dipSpace space = b_->screenSpace();
    std::vector<platform::Display> out;
    const auto& list = space.displays();
    for (size_t i = 0; i < list.size(); ++i) {
      const auto& m = list[i];
      MONITORINFOEXW mi{};
      static_assert(sizeof(mi) == 104);
      mi.cbSize = sizeof(mi);
      // A monitor can go between the listing and this query. The struct is then cleared, which
      // leaves the device name empty and Primary false, while ID, bounds and scale still come from
      // the list.
      if (!GetMonitorInfoWFn()(reinterpret_cast<HMONITOR>(m.handle), &mi)) {
        mi = MONITORINFOEXW{};
      }
      platform::Display d;
      d.ID = static_cast<int64_t>(m.handle);
      d.Label = wstrBounded(reinterpret_cast<const char16_t*>(mi.szDevice), CCHDEVICENAME);
      std::tie(d.Bounds, d.WorkArea) = space.displayDIPs(static_cast<int64_t>(i));
      // 96 DPI is scale 1, so a monitor at 144 DPI gives 1.5.
      d.ScaleFactor = static_cast<double>(m.dpi) / 96.0;
      d.Primary = (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
      out.push_back(std::move(d));
    }
    return out;
  }

 private:
  Backend* b_;
};

// Keeps no copy of the settings: IsDark and Preferences read the system again at each call, so a
// change shows up without any invalidation.
class winTheme final : public platform::Theme {
 public:
  explicit winTheme(Backend* b) : b_(b) {}
  platform::FontRendering FontRendering() override { return {}; }
  bool IsDark() override { return b_->darkNow(); }
  std::string UIFont() override { return ""; }
  void SetSource(const std::string& source) override {
    // Stored before applyTheme, which reaches this value through darkNow.
    b_->themeSource = source;
    b_->applyTheme();
  }
  platform::Preferences Preferences() override {
    platform::Preferences p;
    auto [accent, accent_ok] = regDWORD(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor");
    p.Accent = accentFrom(accent_ok, accent);
    BOOL animate = TRUE;
    // The sense is turned round: animations off means ReduceMotion on. If the query fails,
    // ReduceMotion keeps its default.
    if (SystemParametersInfoWFn()(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0)) p.ReduceMotion = !animate;
    auto [transparency, transparency_ok] = regDWORD(kPersonalize, L"EnableTransparency");
    // Only a stored 0 reduces transparency; a missing value counts as transparency left on.
    p.ReduceTransparency = transparency_ok && transparency == 0;
    p.HighContrast = highContrastOn();
    auto [scale, scale_ok] = regDWORD(L"Software\\Microsoft\\Accessibility", L"TextScaleFactor");
    p.TextScale = textScaleFrom(scale_ok, scale);
    const auto devices = pointingDevices(GetSystemMetricsFn()(SM_MOUSEPRESENT) != 0,
                                         static_cast<uint32_t>(GetSystemMetricsFn()(SM_DIGITIZER)),
                                         GetSystemMetricsFn()(SM_CONVERTIBLESLATEMODE));
    p.Pointer = devices.pointer;
    p.AnyPointer = devices.anyPointer;
    p.NoHover = devices.noHover;
    p.NoAnyHover = devices.noAnyHover;
    return p;
  }

 private:
  Backend* b_;
};

}  // namespace

// Made on the first call and kept by the Backend. Later calls return the same pointer, which the
// caller must not delete.
platform::Screen* Backend::Screen() {
  if (!screen_) screen_ = std::make_unique<winScreen>(this);
  return screen_.get();
}

platform::Theme* Backend::Theme() {
  if (!theme_) theme_ = std::make_unique<winTheme>(this);
  return theme_.get();
}

// Works out the answer from the source and the registry without touching dark_; applyTheme is what
// stores it.
bool Backend::darkNow() const {
  auto [light, ok] = regDWORD(kPersonalize, L"AppsUseLightTheme");
  return darkFrom(themeSource, ok, light);
}

void Backend::applyTheme() {
  // Native menus take the theme in their own layer.
  dark_ = darkNow();
  applyMenuTheme(*this);
  for (auto& [hwnd, w] : windows) {
    (void)hwnd;
    // Reads dark_, so it depends on the assignment at the top of applyTheme having run.
    applyWindowTheme(w);
    window* page = w;
    // The lambda captures the pointer by value, so it does not lean on the loop's variables if it
    // runs later.
    page->withWebViewOr([this, page] { applyWebViewTheme(*this, *page); });
  }
}

void Backend::applyWindowTheme(window* w) {
  // DWM takes a 4-byte BOOL here, and a C++ bool would give the wrong size.
  const BOOL dark = dark_ ? TRUE : FALSE;
  // The result is ignored: a system that does not know the attribute keeps its usual frame.
  DwmSetWindowAttributeFn()(w->hwnd, kImmersiveDarkMode, &dark, sizeof(dark));
  if (w->caption) w->caption->paint();
  // The menu bar is drawn with the frame, which the attribute does not repaint:
  // it would keep the old theme's colours until the frame is next painted.
  if (menuBarShown(*w)) RedrawWindowFn()(w->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME);
}

}  // namespace vesk::windows
