#include <algorithm>
#include <cstddef>

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/darkmenu.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

// The offsets darkmenu.cpp reads at are those of the system's records.
#if defined(_WIN64)
static_assert(offsetof(uahMenu, hdc) == kBarDrawHdc);
static_assert(offsetof(uahDrawMenuItem, dis) == 0 && sizeof(DRAWITEMSTRUCT) == 64);
static_assert(offsetof(DRAWITEMSTRUCT, itemState) == kBarItemState);
static_assert(offsetof(DRAWITEMSTRUCT, hDC) == kBarItemHdc);
static_assert(offsetof(DRAWITEMSTRUCT, rcItem) == kBarItemRect);
static_assert(offsetof(uahDrawMenuItem, um) == kBarItemMenu);
static_assert(offsetof(uahDrawMenuItem, position) == kBarItemPosition);
static_assert(sizeof(MEASUREITEMSTRUCT) == 32);
static_assert(offsetof(MEASUREITEMSTRUCT, itemWidth) == kBarMeasureWidth);
static_assert(offsetof(MEASUREITEMSTRUCT, itemHeight) == kBarMeasureHeight);
static_assert(sizeof(MENUBARINFO) == 48 && sizeof(OSVERSIONINFOW) == 276);
#endif

namespace {

using setModeFn = int WINAPI(int);
using flushFn = void WINAPI();

struct themeEntries {
  bool looked = false;
  setModeFn* setMode = nullptr;
  flushFn* flush = nullptr;
};
themeEntries g_theme;

void findThemeEntries() {
  if (g_theme.looked) return;
  g_theme.looked = true;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  auto rtl = procAs<RtlGetVersionProc>(findProc(RtlGetVersionRec));
  if (rtl == nullptr || rtl(&v) != 0) return;
  if (!themeEntryPointsExpected(v.dwMajorVersion, v.dwBuildNumber)) return;
  HMODULE ux = LoadLibraryExWFn()(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (ux == nullptr) return;
  g_theme.setMode = procAs<setModeFn>(GetProcAddressFn()(ux, MAKEINTRESOURCEA(135)));
  g_theme.flush = procAs<flushFn>(GetProcAddressFn()(ux, MAKEINTRESOURCEA(136)));
}

barWindowState stateOf(const window& w) {
  barWindowState s;
  s.hasBar = w.hmenu != nullptr;
  s.frameless = w.frameless;
  s.hiddenTitleBar = w.hiddenTitleBar;
  s.fullScreen = w.fullScreen;
  s.noRedirect = w.noRedirect;
  s.autoHide = w.autoHideMenu;
  s.revealed = w.revealed;
  const auto t = menuTheme(*w.b);
  s.highContrast = t.highContrast;
  s.dark = t.dark;
  s.build = windowsBuild();
  return s;
}

void coverMenuLine(const window& w) {
  const auto r = menuBarRect(w);
  if (!r) return;
  HDC dc = GetWindowDCFn()(w.hwnd);
  if (dc == nullptr) return;
  fillColor(dc, RECT{r->left, r->bottom, r->right, r->bottom + 1}, 0x202020);
  ReleaseDCFn()(w.hwnd, dc);
}

void drawMenuBar(const window& w, const barDrawRecord& rec) {
  const auto r = menuBarRect(w);
  if (!r) return;
  fillColor(reinterpret_cast<HDC>(rec.hdc), *r, menuBarColors(windowsBuild(), menuTheme(*w.b).dark).background);
}

void drawMenuBarItem(const window& w, const barItemRecord& rec) {
  const uint32_t build = windowsBuild();
  const barColors colors = menuBarColors(build, menuTheme(*w.b).dark);
  const barItemLook look = barItem(colors, rec.itemState);
  wchar_t buf[256] = {};
  const int len = std::clamp(
      GetMenuStringWFn()(reinterpret_cast<HMENU>(rec.menu), static_cast<UINT>(rec.position), buf, 256, MF_BYPOSITION), 0, 255);
  HDC dc = reinterpret_cast<HDC>(rec.hdc);
  RECT item{rec.left, rec.top, rec.right, rec.bottom};
  if (build < 22000) {
    fillColor(dc, item, look.background);
    SetBkModeFn()(dc, TRANSPARENT);
    SetTextColorFn()(dc, look.text);
    DrawTextWFn()(dc, buf, len, &item, look.drawFlags);
    return;
  }
  const int64_t dpi = dpiOf(w.hwnd);
  HGDIOBJ font = GetCurrentObjectFn()(dc, OBJ_FONT);
  itemPaint s;
  s.base = colors.background;
  s.highlight = look.background;
  s.highlightAlpha = 1;
  s.radius = static_cast<double>(scaled(dpi, 4));
  if (look.highlighted) {
    const int32_t dx = static_cast<int32_t>(scaled(dpi, 2)), dy = static_cast<int32_t>(scaled(dpi, 3));
    s.hot = rect32{dx, dy, rec.right - rec.left - dx, rec.bottom - rec.top - dy};
  }
  paintItem(dc, item, s, [&](bitmap& bm, const RECT& r) {
    HGDIOBJ old = SelectObjectFn()(bm.dc, font);
    SetBkModeFn()(bm.dc, TRANSPARENT);
    SetTextColorFn()(bm.dc, look.text);
    RECT all = r;
    DrawTextWFn()(bm.dc, buf, len, &all, look.drawFlags);
    SelectObjectFn()(bm.dc, old);
  });
}

}  // namespace

void applyMenuTheme(Backend& b) {
  findThemeEntries();
  if (g_theme.setMode == nullptr) return;
  g_theme.setMode(preferredAppMode(menuTheme(b).dark));
  if (g_theme.flush != nullptr) g_theme.flush();
}

bool drawsMenuBar(const window& w) { return windows::drawsMenuBar(stateOf(w)); }
bool menuBarShown(const window& w) { return windows::menuBarShown(stateOf(w)); }

std::optional<RECT> menuBarRect(const window& w) {
  MENUBARINFO mbi{};
  mbi.cbSize = sizeof mbi;
  if (!GetMenuBarInfoFn()(w.hwnd, OBJID_MENU, 0, &mbi)) return std::nullopt;
  RECT wr{};
  GetWindowRectFn()(w.hwnd, &wr);
  return RECT{mbi.rcBar.left - wr.left, mbi.rcBar.top - wr.top, mbi.rcBar.right - wr.left, mbi.rcBar.bottom - wr.top};
}

std::pair<LRESULT, bool> menuBarMessage(window& w, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_NCPAINT && msg != WM_NCACTIVATE && msg != kMsgBarDraw && msg != kMsgBarDrawItem &&
      msg != kMsgBarMeasureItem)
    return {0, false};
  if (!drawsMenuBar(w)) return {0, false};
  switch (msg) {
    case kMsgBarDraw:
      // Any program can send these with no record: nothing to read then.
      if (auto rec = readBarDraw(static_cast<uintptr_t>(lparam))) drawMenuBar(w, *rec);
      return {0, true};
    case kMsgBarDrawItem:
      if (auto rec = readBarItem(static_cast<uintptr_t>(lparam))) drawMenuBarItem(w, *rec);
      return {0, true};
    case kMsgBarMeasureItem: {
      if (lparam == 0) return {0, true};
      const LRESULT r = DefWindowProcWFn()(w.hwnd, msg, wparam, lparam);
      if (windowsBuild() >= 22000) growBarItem(static_cast<uintptr_t>(lparam), dpiOf(w.hwnd));
      return {r, true};
    }
    default: {
      const LRESULT r = DefWindowProcWFn()(w.hwnd, msg, wparam, lparam);
      if (menuTheme(*w.b).dark) coverMenuLine(w);
      return {r, true};
    }
  }
}

}  // namespace vesk::windows
