/*
 * Puts GDI, DWM and a window hook around the calculations of menudraw.h. Entering a menu loop
 * installs the hook, which rounds and subclasses each menu window as it is created; menuProc then
 * dresses the window once its menu is known, and leaving the loop removes the hook. Items are
 * sized and painted through menuItemMessage, whichever window receives the message. The Backend
 * holds the shared state: looks, fonts, brushes, learnt widths and the records of the subclassed
 * windows. Whether an item is painted as glass depends on those records, so a window has to be
 * dressed before its items are drawn.
 */
#include <dxgi.h>

#include <algorithm>
#include <cmath>

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

// While set, it replaces the whole answer of menuTheme, so the palette and the glass decision
// follow it too.
std::function<menuThemeState()> menuThemeForTesting;

namespace {

bool highContrastNow() {
  HIGHCONTRASTW hc{};
  hc.cbSize = sizeof hc;
  // A failed query counts as high contrast being off.
  if (!SystemParametersInfoWFn()(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0)) return false;
  return (hc.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// A non-zero popupDPI takes precedence over the DPI of the window. Measuring and drawing both ask
// here, so that they use the same fonts and learnExtra finds the DPI that measureLook stored.
int64_t itemDPI(Backend& b, HWND hwnd) { return b.popupDPI != 0 ? b.popupDPI : dpiOf(hwnd); }

// A menu is glass when a hooked glass menu window shows it now.
bool glassMenu(Backend& b, HMENU menu) {
  for (const auto& [hwnd, mw] : b.menuWindows) {
    if (mw.menu == menu && mw.glass) return true;
  }
  return false;
}

// DT_CALCRECT only computes the rectangle and draws nothing. An & in a label counts as a mnemonic
// mark, as it does when drawItem draws the label.
int textWidth(HDC dc, HFONT font, const std::string& text) {
  if (text.empty()) return 0;
  const std::u16string t = u16(text);
  HGDIOBJ old = SelectObjectFn()(dc, font);
  RECT r{};
  DrawTextWFn()(dc, wptr(t), -1, &r, DT_CALCRECT | DT_SINGLELINE);
  // Puts the former font back, since a font must not be deleted while it is selected into a device
  // context.
  SelectObjectFn()(dc, old);
  return r.right - r.left;
}

// Leaves its text colour set in |dc|, so a caller that draws text afterwards sets its own.
void drawGlyph(HDC dc, HFONT font, wchar_t glyph, RECT box, COLORREF color) {
  HGDIOBJ old = SelectObjectFn()(dc, font);
  SetTextColorFn()(dc, color);
  wchar_t s[2] = {glyph, 0};
  DrawTextWFn()(dc, s, 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObjectFn()(dc, old);
}

// Gives paintItemPixels real bitmaps, one per slot, and copies the finished one to the item's
// rectangle. The destructor frees whatever slots are still filled.
class gdiCanvas final : public itemCanvas {
 public:
  gdiCanvas(HDC dc, const RECT& r, std::function<void(bitmap&, const RECT&)> content)
      : dc_(dc), r_(r), content_(std::move(content)) {}
  ~gdiCanvas() override {
    for (auto& b : bmps_) {
      if (b) b->free();
    }
  }
  std::span<uint32_t> make(int slot) override {
    const int w = r_.right - r_.left, h = r_.bottom - r_.top;
    auto b = newBitmap(dc_, w, h);
    if (!b) return {};
    bmps_[slot] = *b;
    // Rows of 32-bit pixels need no padding, so a single span covers the bitmap with a stride of
    // w.
    return {b->px, static_cast<size_t>(w) * static_cast<size_t>(h)};
  }
  // GDI collects calls in a batch per thread; without the flush, pixels could be read or written
  // before earlier drawing has reached the bitmap.
  void flush() override { GdiFlushFn()(); }
  void content(int slot) override {
    // The content painter works in bitmap coordinates, so its rectangle starts at 0, 0 wherever
    // the item lies in the menu.
    if (content_) content_(*bmps_[slot], RECT{0, 0, r_.right - r_.left, r_.bottom - r_.top});
  }
  void copyOut(int slot) override {
    BitBltFn()(dc_, r_.left, r_.top, r_.right - r_.left, r_.bottom - r_.top, bmps_[slot]->dc, 0, 0, SRCCOPY);
  }
  void free(int slot) override {
    if (bmps_[slot]) bmps_[slot]->free();
    // Emptying the slot keeps the destructor from freeing the bitmap a second time.
    bmps_[slot].reset();
  }

 private:
  HDC dc_;
  RECT r_;
  std::function<void(bitmap&, const RECT&)> content_;
  std::optional<bitmap> bmps_[3];
};

// Asks for the width of the texts less what Windows is known to add at this DPI. measureLook also
// writes the width and DPI into the look, where learnExtra reads them at the next draw.
void measureItem(Backend& b, HWND hwnd, menuLook& look, MEASUREITEMSTRUCT& mis) {
  const int64_t dpi = itemDPI(b, hwnd);
  int64_t w = 0;
  if (!look.separator) {
    const auto& f = menuFace(b, dpi);
    // A measure message brings no device context, so the text is measured on the screen's.
    HDC dc = GetDCFn()(nullptr);
    itemTexts t;
    t.label = textWidth(dc, f.text, look.label);
    t.hasAccel = !look.accel.empty();
    t.accel = textWidth(dc, f.accel, look.accel);
    ReleaseDCFn()(nullptr, dc);
    w = itemWidth(look, dpi, t);
  }
  std::optional<int32_t> extra;
  if (auto it = b.menuExtra.find(dpi); it != b.menuExtra.end()) extra = it->second;
  const auto s = measureLook(look, dpi, w, extra);
  mis.itemWidth = static_cast<UINT>(s.width);
  mis.itemHeight = static_cast<UINT>(s.height);
}

// Gathers the colours, the highlight and the content of one item and hands them to paintItem. An
// id without a look paints nothing.
void drawItem(Backend& b, HWND hwnd, uintptr_t look_id, const DRAWITEMSTRUCT& dis) {
  const int64_t dpi = itemDPI(b, hwnd);
  const palette pal = currentMenuPalette(b);
  const bool hc = menuTheme(b).highContrast;
  menuLook* lp = b.menus.look(look_id);
  if (lp == nullptr) return;
  // Every draw compares the real width with the measured ones; what it learns takes effect when a
  // menu is next measured.
  learnExtra(b.menuExtra, b.menus.looks, lp->menu, dpi, dis.rcItem.right - dis.rcItem.left);
  const menuLook look = *lp;  // the table may change while GDI runs; keep a copy
  // A separator is never highlighted, even when Windows reports it as selected.
  const bool selected = (dis.itemState & ODS_SELECTED) != 0 && !look.separator;
  const int64_t pad = scaled(dpi, 2);
  const int top_pad = look.first ? static_cast<int>(pad) : 0;
  const int bottom_pad = look.last ? static_cast<int>(pad) : 0;
  const int w = dis.rcItem.right - dis.rcItem.left, h = dis.rcItem.bottom - dis.rcItem.top;
  const bool glass = glassMenu(b, reinterpret_cast<HMENU>(look.menu));
  itemPaint s;
  s.radius = static_cast<double>(scaled(dpi, 4));
  if (selected) {
    // Inset by 4 at the sides and 2 above and below, not counting the padding of the first and
    // last item. At 96 DPI a first item of 100 × 34 is highlighted from (4, 4) to (96, 32).
    s.hot = rect32{static_cast<int32_t>(scaled(dpi, 4)), static_cast<int32_t>(top_pad + scaled(dpi, 2)),
                   static_cast<int32_t>(w - scaled(dpi, 4)), static_cast<int32_t>(h - bottom_pad - scaled(dpi, 2))};
  }
  if (glass) {
    s.glass = true;
    // The glass composition starts from black and from white and does not read the base colour.
    s.base = 0;
    s.highlight = pal.hotTint.color;
    s.highlightAlpha = pal.hotTint.alpha;
    s.glassColor = pal.veil.color;
    s.glassAlpha = pal.veil.alpha;
  } else {
    s.base = pal.back;
    s.highlight = pal.hot;
    s.highlightAlpha = 1;
  }
  // Only decides which way the submenu arrow points; the positions below do not depend on it.
  const bool rtl = (GetLayoutFn()(dis.hDC) & LAYOUT_RTL) != 0;
  const menuFontSet fonts = menuFace(b, dpi);
  const UINT state = dis.itemState;
  // Draws into the off-screen bitmap, already filled with the background and the highlight. On
  // glass, the pixels that it leaves with a zero alpha byte are the ones kept as content.
  auto content = [&](bitmap& bm, const RECT& r) {
    const int bw = r.right, bh = r.bottom;
    const int top = top_pad, bottom = bh - bottom_pad;
    if (look.separator) {
      const int t = std::max<int>(1, static_cast<int>(scaled(dpi, 1)));
      // Centres the line between the paddings: with a height of 9 and a thickness of 1 it lies at
      // y = 4.
      const int y = top + (bottom - top - t) / 2;
      const int x0 = static_cast<int>(scaled(dpi, 4)), x1 = bw - static_cast<int>(scaled(dpi, 4));
      if (glass) {
        // Writes the pixels directly, because GDI's fill has no alpha. paintItemPixels has flushed
        // just before, so no queued drawing can land on top.
        washRect({bm.px, static_cast<size_t>(bw) * static_cast<size_t>(bh)}, bw, x0, y, x1, y + t, pal.lineTint.color,
                 pal.lineTint.alpha);
      } else {
        fillColor(bm.dc, RECT{x0, y, x1, y + t}, pal.separator);
      }
      return;
    }
    const auto colors = contentColors(pal, selected, (state & (ODS_GRAYED | ODS_DISABLED)) != 0, hc);
    // With an opaque background each text would paint a box over the highlight, and on glass the
    // whole box would count as content.
    SetBkModeFn()(bm.dc, TRANSPARENT);
    int x = static_cast<int>(scaled(dpi, 15));
    const int right = bw - static_cast<int>(scaled(dpi, 15));
    // The start of the label moves by the same steps that itemWidth adds: at 96 DPI it is 15, then
    // 43 with a check column and 71 with icons as well.
    if (look.column) {
      // The column takes its room even when the item is unchecked, so that the labels of a menu
      // line up.
      if ((state & ODS_CHECKED) != 0)
        drawGlyph(bm.dc, fonts.glyphs, look.radio ? 0xE915 : 0xE73E, RECT{x, top, x + static_cast<int>(scaled(dpi, 16)), bottom},
                  colors.label);
      x += static_cast<int>(scaled(dpi, 28));
    }
    if (look.icons) x += static_cast<int>(scaled(dpi, 28));
    if (look.submenu)
      drawGlyph(bm.dc, fonts.glyphs, rtl ? 0xE973 : 0xE974, RECT{right - static_cast<int>(scaled(dpi, 12)), top, right, bottom},
                colors.label);
    HGDIOBJ old = SelectObjectFn()(bm.dc, fonts.text);
    // Set after the glyphs, which change the text colour of the same device context.
    SetTextColorFn()(bm.dc, colors.label);
    TEXTMETRICW tm{};
    GetTextMetricsWFn()(bm.dc, &tm);
    const int y = top + (bottom - top - tm.tmHeight) / 2;
    const std::u16string label = u16(look.label);
    RECT lr{x, y, right, y + tm.tmHeight};
    // DT_HIDEPREFIX hides the underline of the mnemonic while Windows asks for that, and the &
    // itself still does not appear.
    DrawTextWFn()(bm.dc, wptr(label), -1, &lr, DT_SINGLELINE | DT_NOCLIP | ((state & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0));
    if (!look.accel.empty()) {
      SelectObjectFn()(bm.dc, fonts.accel);
      TEXTMETRICW ta{};
      GetTextMetricsWFn()(bm.dc, &ta);
      // Puts both texts on one baseline although their fonts differ: with ascents of 15 and 13 the
      // shortcut starts 2 pixels lower than the label.
      RECT ar{x, y + tm.tmAscent - ta.tmAscent, right, y + tm.tmAscent - ta.tmAscent + ta.tmHeight};
      SetTextColorFn()(bm.dc, colors.accel);
      const std::u16string accel = u16(look.accel);
      // DT_NOPREFIX draws an & in a shortcut as it is instead of underlining the next letter.
      DrawTextWFn()(bm.dc, wptr(accel), -1, &ar, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    }
    SelectObjectFn()(bm.dc, old);
  };
  paintItem(dis.hDC, dis.rcItem, s, content);
  // Windows draws its own submenu arrow after an owner-drawn item returns; taking the item out of
  // the clip region keeps that arrow from covering the one drawn here.
  ExcludeClipRectFn()(dis.hDC, dis.rcItem.left, dis.rcItem.top, dis.rcItem.right, dis.rcItem.bottom);
}

// Creates |lf| with another face, or with its own when that face is not available. GDI silently
// substitutes a missing face, so a valid handle proves nothing and the face is checked with
// fontFace.
HFONT fontTrying(LOGFONTW lf, const wchar_t* face) {
  LOGFONTW want = lf;
  wcsncpy(want.lfFaceName, face, LF_FACESIZE - 1);
  HFONT f = CreateFontIndirectWFn()(&want);
  if (f != nullptr && fontFace(f, face)) return f;
  if (f != nullptr) DeleteObjectFn()(f);
  return CreateFontIndirectWFn()(&lf);
}

}  // namespace

menuThemeState menuTheme(Backend& b) {
  if (menuThemeForTesting) return menuThemeForTesting();
  return {b.darkNow(), highContrastNow()};
}

// Returns nothing when the key or value cannot be read, which callers tell apart from a stored 0.
// A value longer than four bytes fails as well, because the buffer holds a single DWORD.
std::optional<uint32_t> menuRegDWORD(HKEY root, const wchar_t* key, const wchar_t* value) {
  HKEY k = nullptr;
  if (RegOpenKeyExWFn()(root, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD data = 0, size = sizeof data, type = 0;
  const LSTATUS st = RegQueryValueExWFn()(k, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKeyFn()(k);
  if (st != ERROR_SUCCESS) return std::nullopt;
  return static_cast<uint32_t>(data);
}

palette currentMenuPalette(Backend& b) {
  const auto t = menuTheme(b);
  systemColors sys;
  // The system colours are asked for only in high contrast; the other palettes do not use them.
  if (t.highContrast) {
    sys = {GetSysColorFn()(COLOR_MENU), GetSysColorFn()(COLOR_HIGHLIGHT), GetSysColorFn()(COLOR_MENUTEXT),
           GetSysColorFn()(COLOR_HIGHLIGHTTEXT), GetSysColorFn()(COLOR_GRAYTEXT)};
  }
  return menuPalette(t.highContrast, t.dark, sys);
}

// The brush stays in the cache and is handed out again for the same colour. Menus and menuWindow
// records go on using the handle, so a caller must not delete it.
HBRUSH menuBrush(Backend& b, uint32_t colorref) {
  auto it = b.menuBrushes.find(colorref);
  if (it != b.menuBrushes.end()) return it->second;
  HBRUSH br = CreateSolidBrushFn()(colorref);
  b.menuBrushes[colorref] = br;
  return br;
}

// Builds the fonts of a DPI on first use and caches them until dropMenuFonts. The starting point
// is the system's menu font for that DPI, or Segoe UI at 12 units when it cannot be asked for.
const menuFontSet& menuFace(Backend& b, int64_t dpi) {
  if (auto it = b.menuFonts.find(dpi); it != b.menuFonts.end()) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = static_cast<LONG>(-scaled(dpi, 12));
  lf.lfWeight = FW_NORMAL;
  wcscpy(lf.lfFaceName, L"Segoe UI");
  if (auto spi = SystemParametersInfoForDpiOpt()) {
    NONCLIENTMETRICSW ncm{};
    // The call checks cbSize, so a structure of another size would make it fail.
    static_assert(sizeof(NONCLIENTMETRICSW) == 504);
    ncm.cbSize = sizeof ncm;
    if (spi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, static_cast<UINT>(dpi))) lf = ncm.lfMenuFont;
  }
  const auto heights = menuFontHeights(lf.lfHeight, dpi);
  menuFontSet set;
  LOGFONTW text = lf;
  text.lfHeight = static_cast<LONG>(heights.text);
  // The text face is replaced only when the menu font is Segoe UI; any other menu font is kept for
  // the labels.
  const bool segoe = _wcsicmp(lf.lfFaceName, L"Segoe UI") == 0;
  set.text = segoe ? fontTrying(text, L"Segoe UI Variable Text") : CreateFontIndirectWFn()(&text);
  LOGFONTW accel = lf;
  accel.lfHeight = static_cast<LONG>(heights.accel);
  set.accel = fontTrying(accel, L"Segoe UI Variable Small");
  set.glyphs = createFont(static_cast<int>(heights.glyphs), L"Segoe Fluent Icons");
  // Falls back to the older icon font when the first is not installed; drawItem uses the same code
  // points with either.
  if (set.glyphs != nullptr && !fontFace(set.glyphs, L"Segoe Fluent Icons")) {
    DeleteObjectFn()(set.glyphs);
    set.glyphs = createFont(static_cast<int>(heights.glyphs), L"Segoe MDL2 Assets");
  }
  return b.menuFonts[dpi] = set;
}

void dropMenuFonts(Backend& b) {
  for (auto& [dpi, f] : b.menuFonts) {
    for (HFONT h : {f.text, f.accel, f.glyphs}) {
      if (h != nullptr) DeleteObjectFn()(h);
    }
  }
  b.menuFonts.clear();
  // The learnt widths go with the fonts. learnExtra only ever lowers a value, so an old one that
  // is too small would otherwise stay.
  b.menuExtra.clear();
}

// Sets the brush that Windows uses behind the items. On a glass menu it is black, since GDI leaves
// the alpha byte at zero and DWM shows its backdrop through such pixels.
void setMenuBackground(Backend& b, HMENU menu) {
  const uint32_t c = glassMenu(b, menu) ? 0 : currentMenuPalette(b).back;
  MENUINFO mi{};
  static_assert(sizeof(MENUINFO) == 40);
  mi.cbSize = sizeof mi;
  // Limits the call to the background; the other fields of the structure are ignored.
  mi.fMask = MIM_BACKGROUND;
  mi.hbrBack = menuBrush(b, c);
  SetMenuInfoFn()(menu, &mi);
}

void fillColor(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH br = CreateSolidBrushFn()(c);
  FillRectFn()(dc, &r, br);
  DeleteObjectFn()(br);
}

void paintItem(HDC dc, const RECT& r, const itemPaint& s, const std::function<void(bitmap&, const RECT&)>& content) {
  gdiCanvas c(dc, r, content);
  paintItemPixels(c, r.right - r.left, r.bottom - r.top, s);
}

// The second value tells whether the message was handled. Items whose data does not lead to a look
// are left to the caller.
std::pair<LRESULT, bool> menuItemMessage(Backend& b, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // Owner-drawn controls such as buttons send the same message, so the type is checked before
      // itemData is used as a look id.
      if (dis == nullptr || dis->CtlType != ODT_MENU || b.menus.look(dis->itemData) == nullptr) return {0, false};
      drawItem(b, hwnd, dis->itemData, *dis);
      return {1, true};
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      if (mis == nullptr || mis->CtlType != ODT_MENU) return {0, false};
      menuLook* look = b.menus.look(mis->itemData);
      if (look == nullptr) return {0, false};
      measureItem(b, hwnd, *look, *mis);
      return {1, true};
    }
    case WM_INITMENUPOPUP:
      // A non-zero high word marks the window menu, which keeps its own background.
      if (windowsBuild() >= 22000 && HIWORD(lparam) == 0) setMenuBackground(b, reinterpret_cast<HMENU>(wparam));
      return {0, false};
    case WM_ENTERMENULOOP:
      hookMenus(b, true);
      return {0, false};
    case WM_EXITMENULOOP:
      hookMenus(b, false);
      return {0, false};
    default:
      return {0, false};
  }
}

// Menu windows.

namespace {

// The adapter is probed on first use and the answer kept, because the probe loads a library and
// creates a DXGI factory.
bool g_adapterKnown = false, g_softwareAdapter = false;

bool energySaverOn() {
  SYSTEM_POWER_STATUS s{};
  // SystemStatusFlag, the fourth byte: older headers call it Reserved1.
  return GetSystemPowerStatusFn()(&s) && (reinterpret_cast<const BYTE*>(&s)[3] & 1) != 0;
}

// Returns the vendor and flags of the first adapter, or nothing as soon as a step fails, which
// softwareAdapter counts as hardware. The factory function is looked up at run time.
std::optional<std::pair<uint32_t, uint32_t>> primaryAdapter() {
  HMODULE dxgi = LoadLibraryExWFn()(L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dxgi == nullptr) return std::nullopt;
  using createFn = HRESULT WINAPI(REFIID, void**);
  auto create = procAs<createFn>(GetProcAddressFn()(dxgi, "CreateDXGIFactory1"));
  if (create == nullptr) return std::nullopt;
  IDXGIFactory1* f = nullptr;
  if (FAILED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&f))) || f == nullptr) return std::nullopt;
  std::optional<std::pair<uint32_t, uint32_t>> out;
  IDXGIAdapter1* a = nullptr;
  if (SUCCEEDED(f->EnumAdapters1(0, &a)) && a != nullptr) {
    DXGI_ADAPTER_DESC1 d{};
    if (SUCCEEDED(a->GetDesc1(&d))) out = std::pair{static_cast<uint32_t>(d.VendorId), static_cast<uint32_t>(d.Flags)};
    a->Release();
  }
  f->Release();
  return out;
}

bool isSoftwareAdapter() {
  if (!g_adapterKnown) {
    const auto force = menuRegDWORD(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\Dwm", L"ForceEffectMode");
    // With a forced mode of 2 the answer is no in any case, so the probe is skipped.
    g_softwareAdapter = softwareAdapter(force, force == 2u ? std::nullopt : primaryAdapter());
    g_adapterKnown = true;
  }
  return g_softwareAdapter;
}

// The result is dropped on purpose of the callers' simplicity: an attribute that cannot be set
// leaves the window as it was.
void setDwm(HWND hwnd, DWORD attr, DWORD value) { DwmSetWindowAttributeFn()(hwnd, attr, &value, sizeof value); }

void roundMenu(HWND hwnd, COLORREF border) {
  setDwm(hwnd, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, 2 /* DWMWCP_ROUND */);
  setDwm(hwnd, 34 /* DWMWA_BORDER_COLOR */, border);
  const ULONG_PTR style = GetClassLongPtrWFn()(hwnd, GCL_STYLE);
  // The style belongs to the window class, so clearing it reaches beyond this one window. The test
  // avoids writing it again once it is cleared.
  if ((style & CS_DROPSHADOW) != 0) SetClassLongPtrWFn()(hwnd, GCL_STYLE, static_cast<LONG_PTR>(style & ~CS_DROPSHADOW));
}

// Switching off undoes each step of switching on. The message at the end goes through menuProc at
// once, so the caller must have updated the record's glass flag before.
void setMenuGlass(HWND hwnd, bool on, bool dark) {
  setDwm(hwnd, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, on && dark ? 1 : 0);
  MARGINS m{};
  // Margins of -1 extend the frame over the whole client area, so that the backdrop can show
  // behind the items as well.
  if (on) m = {-1, -1, -1, -1};
  DwmExtendFrameIntoClientAreaFn()(hwnd, &m);
  setDwm(hwnd, 38 /* DWMWA_SYSTEMBACKDROP_TYPE */, on ? 3 : 0);
  SendMessageWFn()(hwnd, WM_NCACTIVATE, on ? 1 : 0, -1);
}

// FillRect cannot write an alpha value, so the premultiplied colour goes through a bitmap that is
// copied with its alpha byte.
void fillTint(HDC dc, const RECT& r, COLORREF c, double alpha) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  const uint32_t px = tintPixel(c, alpha);
  auto bm = newBitmap(dc, w, h);
  if (!bm) return;
  std::fill(bm->px, bm->px + static_cast<size_t>(w) * static_cast<size_t>(h), px);
  GdiFlushFn()();
  BitBltFn()(dc, r.left, r.top, w, h, bm->dc, 0, 0, SRCCOPY);
  bm->free();
}

// Paints the part of the window around its client area, with the veil on glass and the border
// brush otherwise.
void paintMenuBorder(HWND hwnd, HDC dc, const menuWindow& mw) {
  if (dc == nullptr) return;
  RECT wr{}, cr{};
  GetWindowRectFn()(hwnd, &wr);
  GetClientRectFn()(hwnd, &cr);
  POINT origin{0, 0};
  ClientToScreenFn()(hwnd, &origin);
  const bool rtl = (GetWindowLongPtrWFn()(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  // The client area's offset inside the window, counted from the right edge in a mirrored window.
  // With the window's left edge at 100 and the client origin at 103 it is 3.
  const int x = rtl ? wr.right - origin.x : origin.x - wr.left;
  const int y = origin.y - wr.top;
  const int saved = SaveDCFn()(dc);
  // Without this the fill would cover the items.
  ExcludeClipRectFn()(dc, x, y, x + cr.right, y + cr.bottom);
  const RECT all{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  if (mw.glass) {
    fillTint(dc, all, mw.veil.color, mw.veil.alpha);
  } else if (mw.border != nullptr) {
    FillRectFn()(dc, &all, mw.border);
  }
  // Drops the clip region again; when printing, the device context belongs to the sender.
  RestoreDCFn()(dc, saved);
}

// Brings a menu window in line with the menu it shows. It is called for many messages but works
// only when the menu has changed; with no menu yet it does nothing, and a later message tries
// again.
void dressMenu(Backend& b, HWND hwnd, menuWindow& mw) {
  HMENU menu = reinterpret_cast<HMENU>(SendMessageWFn()(hwnd, 0x1E1 /* MN_GETHMENU */, 0, 0));
  if (menu == nullptr || menu == mw.menu) return;
  mw.menu = menu;
  // A menu is ours when at least one look belongs to it. Other menus get neither glass nor a
  // border brush.
  bool ours = false;
  for (const auto& [id, look] : b.menus.looks) {
    if (look.menu == reinterpret_cast<menuHandle>(menu)) ours = true;
  }
  const bool glass = b.menuGlass && ours;
  const auto theme = menuTheme(b);
  if (glass != mw.glass) {
    // Comes before setMenuGlass, whose WM_NCACTIVATE arrives in menuProc during the call and is
    // answered according to this flag.
    mw.glass = glass;
    setMenuGlass(hwnd, glass, theme.dark);
  }
  const palette pal = currentMenuPalette(b);
  if (glass) {
    mw.veil = pal.veil;
    mw.border = nullptr;
  } else {
    // Without a brush menuProc leaves the border to the former window procedure, as in high
    // contrast.
    mw.border = ours && !theme.highContrast ? menuBrush(b, pal.back) : nullptr;
  }
  // Comes last, since glassMenu reads the menu and glass fields set above to choose the colour.
  if (ours) setMenuBackground(b, menu);
}

// Window procedure of the subclassed menu windows: dresses the window before it is painted or
// placed, paints its border and passes the rest to the former procedure. That procedure's address
// is copied first, because the record may be gone when a call returns.
LRESULT CALLBACK menuProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Backend* b = Backend::current();
  if (b == nullptr) return DefWindowProcWFn()(hwnd, msg, wparam, lparam);
  auto it = b->menuWindows.find(hwnd);
  if (it == b->menuWindows.end()) return DefWindowProcWFn()(hwnd, msg, wparam, lparam);
  const auto proc = reinterpret_cast<WNDPROC>(it->second.proc);
  auto former = [&] { return CallWindowProcWFn()(proc, hwnd, msg, wparam, lparam); };
  // Looks the record up afresh after a call to the former procedure, during which the map may have
  // changed.
  auto record = [&]() -> menuWindow* {
    auto again = b->menuWindows.find(hwnd);
    return again == b->menuWindows.end() ? nullptr : &again->second;
  };
  switch (msg) {
    case WM_PAINT:
    case WM_ERASEBKGND:
    case WM_WINDOWPOSCHANGING:
    case WM_PRINTCLIENT:
      dressMenu(*b, hwnd, it->second);
      return former();
    case WM_WINDOWPOSCHANGED: {
      const LRESULT r = former();
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(lparam);
      // Once the glass window is shown it is told that it is active, so that DWM draws the
      // backdrop of an active window.
      if (auto* mw = record(); mw != nullptr && mw->glass && wp != nullptr && (wp->flags & SWP_SHOWWINDOW) != 0)
        SendMessageWFn()(hwnd, WM_NCACTIVATE, 1, -1);
      return r;
    }
    case WM_NCDESTROY:
      // Restores the former procedure and erases the record before passing on the last message;
      // the iterator is invalid afterwards, so the copied address is used.
      setWindowLong(hwnd, GWLP_WNDPROC, it->second.proc);
      b->menuWindows.erase(it);
      return CallWindowProcWFn()(proc, hwnd, msg, wparam, lparam);
    case WM_NCPAINT: {
      dressMenu(*b, hwnd, it->second);
      if (it->second.glass || it->second.border != nullptr) {
        HDC dc = GetWindowDCFn()(hwnd);
        paintMenuBorder(hwnd, dc, it->second);
        ReleaseDCFn()(hwnd, dc);
        // Returns without the former procedure, which would draw the standard border on top.
        return 0;
      }
      return former();
    }
    case WM_NCACTIVATE:
      // Reports a glass window as active whatever was asked. The -1 tells DefWindowProc not to
      // repaint the border.
      if (it->second.glass) return DefWindowProcWFn()(hwnd, msg, 1, -1);
      return former();
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Alt would close every popup menu at once.
      if (wparam == VK_MENU && it->second.popup) return 0;
      return former();
    case WM_SYSCHAR:
      if (wparam == 0 && it->second.popup) return 0;
      return former();
    case WM_PRINT: {
      dressMenu(*b, hwnd, it->second);
      const LRESULT r = former();
      // The border follows the former procedure's own output and is painted only when the sender
      // asked for the non-client area.
      if (auto* mw = record(); mw != nullptr && (mw->glass || mw->border != nullptr) && (lparam & PRF_NONCLIENT) != 0)
        paintMenuBorder(hwnd, reinterpret_cast<HDC>(wparam), *mw);
      return r;
    }
    default:
      return former();
  }
}

// Replaces the procedure of a menu window once; if that fails, no record is made and the window
// stays as it is. The record starts without a menu, so the first dressMenu that finds one does the
// full work.
void subclassMenu(Backend& b, HWND hwnd) {
  if (b.menuWindows.contains(hwnd)) return;
  const auto [prev, err] = setWindowLong(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&menuProc));
  (void)err;
  if (prev == 0) return;
  menuWindow mw;
  mw.proc = prev;
  // Remembers whether a popup was running when the window was created; menuProc holds back Alt
  // only for such windows.
  mw.popup = b.popups > 0;
  b.menuWindows[hwnd] = mw;
}

LRESULT CALLBACK menuHookProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code >= 0 && lparam != 0) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lparam);
    // 0x8000 is 32768, the class atom of menu windows.
    if (cwp->message == WM_CREATE && GetClassLongPtrWFn()(cwp->hwnd, GCW_ATOM) == 0x8000) {
      if (Backend* b = Backend::current()) {
        roundMenu(cwp->hwnd, currentMenuPalette(*b).border);
        subclassMenu(*b, cwp->hwnd);
      }
    }
  }
  // The message is passed on in every case, including the negative codes that a hook must not act
  // on.
  return CallNextHookExFn()(nullptr, code, wparam, lparam);
}

}  // namespace

bool menuGlassNow(Backend& b) {
  glassInputs in;
  in.build = windowsBuild();
  in.highContrast = menuTheme(b).highContrast;
  // The registry, power and adapter are queried only when the build and the theme leave glass
  // possible; otherwise glassAllowed refuses without them.
  if (in.build >= 22621 && !in.highContrast) {
    in.transparency = menuRegDWORD(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                   L"EnableTransparency");
    in.energySaver = energySaverOn();
    in.remote = GetSystemMetricsFn()(SM_REMOTESESSION) != 0;
    in.softwareAdapter = isSoftwareAdapter();
  }
  return glassAllowed(in);
}

// Both directions can be repeated without effect. Below build 22000 no hook is set, so no menu
// window gets a record and glassMenu stays false.
void hookMenus(Backend& b, bool on) {
  if (windowsBuild() < 22000) return;
  if (on) {
    if (b.menuHook != nullptr) return;
    // Decided before the hook is set, so that all menu windows of one loop get the same answer.
    b.menuGlass = menuGlassNow(b);
    // Watches only the current thread, which is why no module handle is needed.
    b.menuHook = SetWindowsHookExWFn()(WH_CALLWNDPROC, &menuHookProc, nullptr, GetCurrentThreadIdFn()());
    return;
  }
  if (b.menuHook == nullptr) return;
  UnhookWindowsHookExFn()(b.menuHook);
  b.menuHook = nullptr;
}

}  // namespace vesk::windows
