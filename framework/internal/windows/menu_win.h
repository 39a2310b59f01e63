// Native menus on Win32: menu bars, popup and tray menus, the popup that stands
// in for a bar the window cannot show, owner-drawn items, the hooked menu
// windows and the window's own painting of its bar. The decisions live in
// menu.h, menudraw.h and darkmenu.h; this is the glue around them.
//
// THREAD-SAFETY: UI thread only. TrackPopupMenuEx and the menu-bar loop run
// nested message loops in which other UI work goes on: a window closed meanwhile
// is neither attached again nor given the chosen command, and a popup's entries
// stay valid until its own owner is dropped.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_MENU_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_MENU_WIN_H_

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "framework/internal/platform/window.h"
#include "framework/internal/windows/menu.h"
#include "framework/internal/windows/menudraw.h"

namespace vesk::windows {

class Backend;
class window;

// The three fonts of one DPI.
struct menuFontSet {
  HFONT text = nullptr, accel = nullptr, glyphs = nullptr;
};

// One subclassed menu window (#32768).
struct menuWindow {
  LONG_PTR proc = 0;
  HMENU menu = nullptr;
  bool glass = false;
  HBRUSH border = nullptr;
  tint veil;
  bool popup = false;
};

// Record layouts of the undocumented menu-bar messages (64-bit Windows).
struct uahMenu {
  HMENU hmenu;
  HDC hdc;
  DWORD flags;
};
struct uahDrawMenuItem {
  DRAWITEMSTRUCT dis;
  uahMenu um;    // the bar's menu
  int position;  // of the item in the bar, then 8 bytes not read
  int pad[2];
};
struct uahMeasureMenuItem {
  MEASUREITEMSTRUCT mis;
};

// The bitmap service of item bitmaps; unset in this system.
extern bitmapService menuBitmapService;

// Builds a snapshot (menu.h's buildMenu over the Win32 calls).
HMENU buildMenu(Backend& b, const platform::Menu& m, bool bar, int64_t owner, accelMap* accels, int64_t dpi);
// Forgets the owner's entries, looks and bitmaps (deleting the bitmaps).
void dropOwner(Backend& b, int64_t owner);
// Runs a popup modally; the chosen command id, 0 for none.
uint16_t trackPopup(Backend& b, HMENU menu, HWND owner, int x, int y, UINT flags, const RECT* exclude);
// The tint of item bitmaps, 0xRRGGBB.
uint32_t menuTextColor(Backend& b);

// Window menu bars.
void installMenu(window& w, std::shared_ptr<const platform::Menu> menu);
void attachMenu(window& w);
bool menuAttached(const window& w);
LRESULT revealMenu(window& w, WPARAM wparam, LPARAM lparam);
void takeKeyboardForMenus(window& w);
void giveKeyboardBack(window& w);
void popupMenuBar(window& w, uint32_t code);
// Window destruction: drops the owner and destroys a detached bar.
void forgetMenu(window& w);
// The window procedure's menu messages (before its own handling).
std::pair<LRESULT, bool> windowMenuMessage(window& w, UINT msg, WPARAM wparam, LPARAM lparam);

// Commands and edit roles.
void menuCommand(Backend& b, uint16_t id, window* w);
bool editRole(window& w, const std::string& role);
void enableEditItems(window& w, HMENU popup);
uint8_t currentModifiers();

// Owner drawing (menudraw_win.cpp).
std::pair<LRESULT, bool> menuItemMessage(Backend& b, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
palette currentMenuPalette(Backend& b);
HBRUSH menuBrush(Backend& b, uint32_t colorref);
const menuFontSet& menuFace(Backend& b, int64_t dpi);
void dropMenuFonts(Backend& b);
void setMenuBackground(Backend& b, HMENU menu);
void fillColor(HDC dc, const RECT& r, COLORREF c);
// The composition of menudraw.h with GDI bitmaps; |content| draws into a bitmap
// of the item's size.
struct bitmap;
void paintItem(HDC dc, const RECT& r, const itemPaint& s, const std::function<void(bitmap&, const RECT&)>& content);

// Menu windows (menudraw_win.cpp).
void hookMenus(Backend& b, bool on);
bool menuGlassNow(Backend& b);

// The dark menu bar (darkmenu_win.cpp).
void applyMenuTheme(Backend& b);
std::pair<LRESULT, bool> menuBarMessage(window& w, UINT msg, WPARAM wparam, LPARAM lparam);
bool drawsMenuBar(const window& w);
bool menuBarShown(const window& w);
std::optional<RECT> menuBarRect(const window& w);

// Test seams: the theme and high-contrast state the menus see.
struct menuThemeState {
  bool dark = false, highContrast = false;
};
extern std::function<menuThemeState()> menuThemeForTesting;
menuThemeState menuTheme(Backend& b);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_MENU_WIN_H_
