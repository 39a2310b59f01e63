/*
 * Puts menus on screen through the Win32 menu API and turns a chosen item or a shortcut into an
 * edit command or a click event. Building a menu ties its entries, looks and bitmaps in b.menus to
 * an owner number, and dropOwner later releases them by that number. installMenu swaps a window's
 * bar, while trackPopup runs the popups. Shortcuts, WM_COMMAND and popup results meet in
 * menuCommand, which tries the edit role before the click handler. A menu loop or a surface event
 * can close the window, so hwnd is kept aside and looked up in b.windows again afterwards.
 */
#include "framework/internal/windows/menu_win.h"

#include <algorithm>

#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/surface_win.h"
#include "framework/internal/windows/webview2_ifaces_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

bitmapService menuBitmapService;

namespace {

class win32Menus final : public menuSystem {
 public:
  menuHandle create(bool bar) override {
    return reinterpret_cast<menuHandle>(bar ? CreateMenuFn()() : CreatePopupMenuFn()());
  }
  void append(menuHandle menu, uint32_t flags, uintptr_t id, const std::string& text) override {
    const std::u16string t = u16(text);
    AppendMenuWFn()(reinterpret_cast<HMENU>(menu), flags, id, (flags & MF_SEPARATOR) != 0 ? nullptr : wptr(t));
  }
  void setItemInfo(menuHandle menu, uint16_t id, const std::string& text, bool enabled, bool checked, bool radio,
                   bool owner_drawn) override {
    std::u16string t = u16(text);
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
    // MIIM_FTYPE overwrites the whole type, so the owner-drawn flag has to be passed in again or a
    // text change would turn the item back into a system-drawn one.
    mi.fType = (radio ? MFT_RADIOCHECK : 0) | (owner_drawn ? MFT_OWNERDRAW : 0);
    mi.fState = (checked ? MFS_CHECKED : 0) | (enabled ? 0 : MFS_DISABLED);
    // dwTypeData is a non-const pointer, which is why t is a mutable local; it stays alive until
    // the call below returns.
    mi.dwTypeData = reinterpret_cast<wchar_t*>(t.data());
    SetMenuItemInfoWFn()(reinterpret_cast<HMENU>(menu), id, FALSE, &mi);
  }
  void ownerDraw(menuHandle menu, int64_t pos, uint32_t type, uintptr_t look) override {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_DATA;
    mi.fType = type | MFT_OWNERDRAW;
    mi.dwItemData = look;
    // TRUE makes pos a position, so separators, which have no useful command id, can be reached
    // too.
    SetMenuItemInfoWFn()(reinterpret_cast<HMENU>(menu), static_cast<UINT>(pos), TRUE, &mi);
  }
  void setItemBitmap(menuHandle menu, uintptr_t item, bool by_position, uintptr_t bmp) override {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_BITMAP;
    mi.hbmpItem = reinterpret_cast<HBITMAP>(bmp);
    SetMenuItemInfoWFn()(reinterpret_cast<HMENU>(menu), static_cast<UINT>(item), by_position ? TRUE : FALSE, &mi);
  }
};
// These sizes go into cbSize, by which Windows recognises the structure. 80 is the 64-bit layout,
// so a 32-bit build stops here; 20 is a 4-byte size plus a 16-byte RECT.
static_assert(sizeof(MENUITEMINFOW) == 80 && sizeof(TPMPARAMS) == 20);

bool liveWindow(Backend& b, window* w) {
  if (w == nullptr || w->closed) return false;
  for (const auto& [hwnd, other] : b.windows) {
    if (other == w) return true;
  }
  return false;
}

// Casts the registered windows up to the base and compares addresses, so pw itself is not
// dereferenced. Returns null for an unregistered or closed window.
window* asWindow(Backend& b, platform::Window* pw) {
  for (const auto& [hwnd, other] : b.windows) {
    if (static_cast<platform::Window*>(other) == pw && !other->closed) return other;
  }
  return nullptr;
}

bool canShowBar(const window& w) { return !w.frameless && !w.hiddenTitleBar && !w.fullScreen && !w.noRedirect; }

}  // namespace

// The caller owns the returned HMENU and must also call dropOwner with the same owner number.
// accels receives the shortcuts and is null for popups, which have none of their own.
HMENU buildMenu(Backend& b, const platform::Menu& m, bool bar, int64_t owner, accelMap* accels, int64_t dpi) {
  win32Menus sys;
  b.menus.service = menuBitmapService;
  buildParams p;
  p.bar = bar;
  p.owner = owner;
  p.accels = accels;
  p.dpi = dpi;
  p.build = windowsBuild();
  p.textColor = [&b] { return menuTextColor(b); };
  p.parse = parseMenuAccelerator;
  return reinterpret_cast<HMENU>(windows::buildMenu(b.menus, sys, m, p));
}

void dropOwner(Backend& b, int64_t owner) {
  // drop hands back the bitmap handles that belonged to the owner, and they are deleted here
  // because destroying a menu does not free its item bitmaps.
  for (uintptr_t bmp : b.menus.drop(owner)) DeleteObjectFn()(reinterpret_cast<HGDIOBJ>(bmp));
}

uint32_t menuTextColor(Backend& b) {
  const auto t = menuTheme(b);
  // High contrast wins over dark: the user's chosen system colour is then used even on a dark
  // theme.
  if (t.dark && !t.highContrast) return 0xFFFFFF;
  return rgbOf(GetSysColorFn()(COLOR_MENUTEXT));
}

// Blocks in a modal loop until the menu closes and returns the chosen command id, or 0 if nothing
// was picked. Messages are dispatched meanwhile, so callers must recheck their window afterwards.
uint16_t trackPopup(Backend& b, HMENU menu, HWND owner, int x, int y, UINT flags, const RECT* exclude) {
  // Without its owner in the foreground, a popup may stay open when the user clicks elsewhere. The
  // WM_NULL posted after the loop belongs to the same documented pattern.
  SetForegroundWindowFn()(owner);
  hookMenus(b, true);
  ++b.popups;
  // The former value is put back after the loop, so a popup opened inside another one leaves the
  // outer popup's DPI intact.
  const int64_t former = b.popupDPI;
  b.popupDPI = monitorDPI(monitorAt(x, y));
  TPMPARAMS tp{};
  tp.cbSize = sizeof tp;
  if (exclude != nullptr) tp.rcExclude = *exclude;
  // TPM_RETURNCMD makes the result the item id instead of a success flag, and no WM_COMMAND is
  // sent for the choice.
  const BOOL r = TrackPopupMenuExFn()(menu, flags | TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, owner,
                                      exclude != nullptr ? &tp : nullptr);
  postMessage(owner, WM_NULL, 0, 0);
  b.popupDPI = former;
  --b.popups;
  hookMenus(b, false);
  return static_cast<uint16_t>(r);
}

bool menuAttached(const window& w) {
  return w.hmenu != nullptr && canShowBar(w) && (!w.autoHideMenu || w.revealed);
}

// Safe to repeat: it derives the bar from the window's current state, and SetMenu with null
// removes the bar without destroying the menu.
void attachMenu(window& w) { SetMenuFn()(w.hwnd, menuAttached(w) ? w.hmenu : nullptr); }

// Replaces the window's bar and shortcuts; a null or empty menu leaves it with neither. The new
// bar is attached before the old one is destroyed, because SetMenu does not destroy the menu it
// replaces.
void installMenu(window& w, std::shared_ptr<const platform::Menu> menu) {
  Backend& b = *w.b;
  dropOwner(b, w.owner);
  w.accels.clear();
  w.menu = std::move(menu);
  HMENU old = w.hmenu;
  w.hmenu = nullptr;
  w.owner = 0;
  if (w.menu && !w.menu->Items.empty()) {
    w.owner = b.menus.newOwner();
    w.hmenu = buildMenu(b, *w.menu, true, w.owner, &w.accels, dpiOf(w.hwnd));
  }
  attachMenu(w);
  if (old != nullptr) DestroyMenuFn()(old);
  // The surface's shortcuts: the plain ones before the content, edit ones after.
  window* self = &w;
  w.accelerators = [self](uint32_t vk, platform::Modifiers, bool edit) {
    Backend& be = *self->b;
    // The key state is read afresh and the modifiers passed in are ignored, so the lookup uses the
    // same encoding as currentModifiers, Windows keys included.
    auto it = self->accels.find({vk, currentModifiers()});
    if (it == self->accels.end()) return false;
    auto e = be.menus.entries.find(it->second);
    if (e == be.menus.entries.end()) return false;
    const bool is_edit = isEditRole(e->second.role);
    // The function is called once with edit false and once with true; a shortcut of the other kind
    // is declined so that its own pass can take it.
    if (is_edit != edit) return false;
    // Edit items are otherwise refreshed only when their popup opens, so the greyed state read
    // below could be stale.
    if (is_edit) enableEditItems(*self, reinterpret_cast<HMENU>(e->second.menu));
    // Only a greyed item keeps its key from running; a state that cannot be
    // read (-1, every bit set) says nothing about greying, as for a page's keys.
    const UINT state = GetMenuStateFn()(reinterpret_cast<HMENU>(e->second.menu), it->second, MF_BYCOMMAND);
    if (state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0) return false;
    menuCommand(be, it->second, self);
    return true;
  };
}

void forgetMenu(window& w) {
  dropOwner(*w.b, w.owner);
  w.owner = 0;
  // Windows destroys an attached bar together with its window. Only a bar that is currently
  // detached, such as a hidden auto-hide one, has to be destroyed here.
  if (w.hmenu != nullptr && !menuAttached(w)) DestroyMenuFn()(w.hmenu);
  w.hmenu = nullptr;
  w.accels.clear();
  w.accelerators = nullptr;
}

// Null drops the window's own menu and returns to the application menu, except for flyouts and
// panels, which then have none. ownMenu keeps SetApplicationMenu from replacing a menu set here.
void window::SetMenu(const platform::Menu* m) {
  ownMenu = m != nullptr;
  if (m != nullptr) {
    installMenu(*this, std::make_shared<const platform::Menu>(*m));
  } else if (!opts.Flyout && !opts.Panel) {
    installMenu(*this, b->appMenu);
  } else {
    installMenu(*this, nullptr);
  }
}

LRESULT revealMenu(window& w, WPARAM wparam, LPARAM lparam) {
  w.revealed = true;
  attachMenu(w);
  HWND hwnd = w.hwnd;
  Backend* b = w.b;
  // DefWindowProc runs the menu loop and returns once it ends, so the bar is shown for exactly
  // that long.
  const LRESULT r = DefWindowProcWFn()(hwnd, WM_SYSCOMMAND, wparam, lparam);
  // The loop may have closed the window.
  auto it = b->windows.find(hwnd);
  // The test order matters: w.closed is read only after the map has shown that hwnd still belongs
  // to this same object.
  if (it == b->windows.end() || it->second != &w || w.closed) return r;
  w.revealed = false;
  attachMenu(w);
  return r;
}

void takeKeyboardForMenus(window& w) {
  // Only a window hosting a web view loses the keyboard to another thread.
  (void)w;
}

void giveKeyboardBack(window& w) {
  if (!w.menusHaveKeyboard) return;
  w.menusHaveKeyboard = false;
}

// Stands in for the bar in windows that cannot show one, by listing the bar's top-level items in a
// temporary popup below the title bar. code is the key pressed with Alt, or 0 for none.
void popupMenuBar(window& w, uint32_t code) {
  Backend& b = *w.b;
  if (w.hmenu == nullptr || GetMenuItemCountFn()(w.hmenu) < 1) return;
  HMENU popup = CreatePopupMenuFn()();
  const int64_t owner = b.menus.newOwner();
  const int n = GetMenuItemCountFn()(w.hmenu);
  const bool drawn = windowsBuild() >= 22000;
  for (int j = 0; j < n; ++j) {
    wchar_t buf[256] = {};
    const int len = GetMenuStringWFn()(w.hmenu, static_cast<UINT>(j), buf, 256, MF_BYPOSITION);
    const UINT state = GetMenuStateFn()(w.hmenu, static_cast<UINT>(j), MF_BYPOSITION);
    HMENU sub = GetSubMenuFn()(w.hmenu, j);
    // For an item with a submenu, GetMenuState puts the item count in the high byte, so only the
    // grey bit is kept. Five entries may give 0x0510, which masks to 0 and then gains MF_POPUP.
    UINT flags = (state & MF_GRAYED) | (sub != nullptr ? MF_POPUP : 0);
    const UINT_PTR id = sub != nullptr ? reinterpret_cast<UINT_PTR>(sub) : GetMenuItemIDFn()(w.hmenu, j);
    AppendMenuWFn()(popup, flags, id, buf);
    if (drawn) {
      menuLook l;
      l.owner = owner;
      // The buffer holds 256 units including the terminator, so at most 255 of them are text.
      const int used = std::clamp(len, 0, 255);
      l.label = fromUnits(std::u16string_view(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(used)));
      l.submenu = sub != nullptr;
      l.first = j == 0;
      l.last = j == n - 1;
      l.menu = reinterpret_cast<menuHandle>(popup);
      const uintptr_t look = b.menus.addLook(std::move(l));
      win32Menus().ownerDraw(reinterpret_cast<menuHandle>(popup), j, 0, look);
    }
  }
  const UINT dpi = dpiOf(w.hwnd);
  // Adding 48 before dividing by 96 rounds to the nearest pixel: at 120 DPI a height of 31 is
  // 38.75 pixels, and (3720 + 48) / 96 gives 39.
  POINT pt{0, static_cast<LONG>((static_cast<int64_t>(dpi) * w.TitleBar().Height + 48) / 96)};
  ClientToScreenFn()(w.hwnd, &pt);
  if (code != 0) {
    w.openMenuKey = {reinterpret_cast<menuHandle>(popup), code};
    // Posted ahead of the blocking call so that the menu loop picks it up and opens the item with
    // that mnemonic. If none matches, WM_MENUCHAR in windowMenuMessage recognises openMenuKey and
    // closes the popup.
    postMessage(w.hwnd, WM_CHAR, code, 0);
  }
  HWND hwnd = w.hwnd;
  const uint16_t cmd = trackPopup(b, popup, hwnd, pt.x, pt.y, 0, nullptr);
  auto it = b.windows.find(hwnd);
  const bool alive = it != b.windows.end() && it->second == &w && !w.closed;
  if (alive) w.openMenuKey = {};
  // The bar's submenus belong to the bar: taken out before the popup goes.
  for (int j = GetMenuItemCountFn()(popup) - 1; j >= 0; --j) RemoveMenuFn()(popup, static_cast<UINT>(j), MF_BYPOSITION);
  // DestroyMenu is recursive and would take the bar's submenus with it. The loop above runs
  // backwards because each removal shifts the later positions down.
  DestroyMenuFn()(popup);
  // This owner covers only the looks added above. The command's entry belongs to the bar's owner,
  // so it can still be found below.
  dropOwner(b, owner);
  if (cmd != 0 && alive) menuCommand(b, cmd, &w);
}

void Backend::SetApplicationMenu(const platform::Menu* m) {
  appMenu = m != nullptr ? std::make_shared<const platform::Menu>(*m) : nullptr;
  // Targets are collected first because installMenu calls SetMenu, which can send messages to the
  // window while the map would still be iterated.
  std::vector<window*> targets;
  for (auto& [hwnd, w] : windows) {
    if (!w->ownMenu && !w->opts.Flyout && !w->opts.Panel && !w->closed) targets.push_back(w);
  }
  for (window* w : targets) installMenu(*w, appMenu);
}

void Backend::UpdateMenuItem(const platform::MenuItem& item) {
  // Menus are shared and const, so a change goes into a copy, which replaces the original only if
  // Apply reports success.
  auto applied = [&item](std::shared_ptr<const platform::Menu>& m) {
    if (!m) return;
    auto copy = std::make_shared<platform::Menu>(*m);
    if (copy->Apply(item)) m = std::move(copy);
  };
  const auto former_app = appMenu;
  applied(appMenu);
  for (auto& [hwnd, w] : windows) {
    // Windows sharing the application menu are pointed at the one new copy, so they keep sharing
    // it. former_app holds the old menu alive for this comparison.
    if (w->menu == former_app) {
      w->menu = appMenu;
    } else {
      applied(w->menu);
    }
  }
  for (auto& [id, t] : trays) applied(t->menu);
  win32Menus sys;
  updateEntries(
      menus, sys, item, [this] { return menuTextColor(*this); },
      [](uintptr_t bmp) { DeleteObjectFn()(reinterpret_cast<HGDIOBJ>(bmp)); },
      [this, &sys](menuHandle m, uintptr_t look) {
        const auto* l = menus.look(look);
        if (l == nullptr) return;
        // ownerDraw overwrites the item type, so the separator or radio flag is rebuilt from the
        // look.
        sys.ownerDraw(m, l->pos, l->separator ? kMftSeparator : l->radio ? kMftRadioCheck : 0, look);
      });
  for (auto& [hwnd, w] : windows) {
    // Changes to a bar are not painted until DrawMenuBar is called.
    if (menuAttached(*w)) DrawMenuBarFn()(w->hwnd);
  }
}

// The point is relative to the window's client area in 96-DPI units; without a window or a point,
// the cursor position is used. At 144 DPI, an X of 15 becomes (2160 + 48) / 96 = 23.
void Backend::PopupMenu(const platform::Menu& m, platform::Window* pw, std::optional<platform::Point> at) {
  window* w = pw != nullptr ? asWindow(*this, pw) : nullptr;
  HWND owner_hwnd = w != nullptr ? w->hwnd : appHwnd();
  const int64_t owner = menus.newOwner();
  POINT pt{};
  if (at && w != nullptr) {
    const int64_t dpi = dpiOf(w->hwnd);
    pt.x = static_cast<LONG>((dpi * at->X + 48) / 96);
    pt.y = static_cast<LONG>((dpi * at->Y + 48) / 96);
    ClientToScreenFn()(w->hwnd, &pt);
  } else {
    GetCursorPosFn()(&pt);
  }
  HMENU h = buildMenu(*this, m, false, owner, nullptr, monitorDPI(monitorAt(pt.x, pt.y)));
  const uint16_t cmd = trackPopup(*this, h, owner_hwnd, pt.x, pt.y, m.RightToLeft ? (TPM_LAYOUTRTL | TPM_RIGHTALIGN) : 0,
                                  nullptr);
  DestroyMenuFn()(h);
  // The command runs before the owner goes: its entry is the popup's.
  window* target = liveWindow(*this, w) ? w : nullptr;
  if (cmd != 0) menuCommand(*this, cmd, target);
  dropOwner(*this, owner);
}

void menuCommand(Backend& b, uint16_t id, window* w) {
  auto it = b.menus.entries.find(id);
  if (it == b.menus.entries.end()) return;
  // Copied, since the edit role below can run content that changes the entries. Once a window is
  // found, the click goes to its handler or nowhere; the backend's handler serves only when there
  // is no window.
  const menuEntry e = it->second;
  if (w == nullptr) {
    if (auto f = b.windows.find(GetForegroundWindowFn()()); f != b.windows.end() && !f->second->closed) w = f->second;
  }
  if (w != nullptr) {
    HWND hwnd = w->hwnd;
    if (editRole(*w, e.role)) return;
    // The role's content may have closed the window.
    auto again = b.windows.find(hwnd);
    if (again == b.windows.end() || again->second != w || w->closed) return;
    if (w->h != nullptr && !w->silenced) w->h->MenuItemClicked(e.uid);
    return;
  }
  if (b.handler() != nullptr) b.handler()->MenuItemClicked(e.uid);
}

// Returns true when the role was taken as an edit command, which stops menuCommand from also
// reporting a click. Surface content gets an event, while a page gets DevTools calls.
bool editRole(window& w, const std::string& role) {
  if (role.empty()) return false;
  if (w.surf) {
    // A page embedded in the content that holds the keyboard takes the command.
    for (window* v : w.webViews) {
      if (v->focused && !v->closed && v->controller != nullptr) return editRole(*v, role);
    }
    if (!isEditRole(role)) return false;
    platform::SurfaceEvent ev;
    ev.Kind = platform::event_kind::kEditCommand;
    ev.Text = role;
    w.surf->send(ev);
    return true;
  }
  // A page: each action waits for the page and is dropped when it cannot run.
  window* self = &w;
  if (role == "paste") {
    w.withWebViewOr([self] {
      // The page needs the keyboard focus before the key-down, or the paste would not reach its
      // focused field.
      if (self->controller != nullptr) comCall(self->controller, wv2::controller::kMoveFocus, {0});
      // The key-up follows only the key-down's answer, or the page sees a
      // release before the press.
      self->devtools("Input.dispatchKeyEvent", std::string(kPasteDown),
                     [self](const std::string&, std::optional<Error> err) {
                       if (err) return;
                       self->withWebViewOr(
                           [self] { self->devtools("Input.dispatchKeyEvent", std::string(kPasteUp)); });
                     });
    });
    return true;
  }
  platform::Clipboard* clip = w.b->Clipboard();
  auto call = pageEditCall(role, [clip] { return clip != nullptr ? clip->ReadText() : std::string(); });
  if (!call) return false;
  w.withWebViewOr([self, c = std::move(*call)] { self->devtools(c.method, c.params); });
  return true;
}

// Greys or enables the edit items of this one popup. Items disabled by the application stay grey
// without the surface being asked.
void enableEditItems(window& w, HMENU popup) {
  Backend& b = *w.b;
  const bool ask = w.surf != nullptr;
  // Copied out of the map because each send below runs content code that may change the entries or
  // close the window.
  std::vector<std::pair<uint16_t, menuEntry>> items;
  for (const auto& [id, e] : b.menus.entries) {
    if (e.menu == reinterpret_cast<menuHandle>(popup) && isEditRole(e.role)) items.emplace_back(id, e);
  }
  HWND hwnd = w.hwnd;
  for (const auto& [id, e] : items) {
    bool on = !e.disabled;
    if (on && ask) {
      auto alive = b.windows.find(hwnd);
      if (alive == b.windows.end() || alive->second != &w || !w.surf) return;
      platform::SurfaceEvent ev;
      ev.Kind = platform::event_kind::kEditCommandEnabled;
      ev.Text = e.role;
      on = w.surf->send(ev);
    }
    EnableMenuItemFn()(popup, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  }
}

uint8_t currentModifiers() {
  // GetKeyState sets the high bit for a held key, so as int16_t the value is negative while the
  // key is down.
  auto st = [](int vk) { return static_cast<int16_t>(GetKeyStateFn()(vk)); };
  return modifiersFromKeyStates(st(VK_CONTROL), st(VK_MENU), st(VK_SHIFT), st(VK_LWIN), st(VK_RWIN));
}

// The second value says whether the message was handled; if false, the caller carries on with it
// and the first value has no meaning.
std::pair<LRESULT, bool> windowMenuMessage(window& w, UINT msg, WPARAM wparam, LPARAM lparam) {
  Backend& b = *w.b;
  HWND hwnd = w.hwnd;
  if (msg == WM_INITMENUPOPUP) enableEditItems(w, reinterpret_cast<HMENU>(wparam));
  // Enabling the edit items may have closed the window, so w must not be used again until the
  // lookup succeeds.
  if (b.windows.find(hwnd) == b.windows.end()) return {0, true};
  if (auto r = menuItemMessage(b, hwnd, msg, wparam, lparam); r.second) return r;
  if (auto r = menuBarMessage(w, msg, wparam, lparam); r.second) return r;
  switch (msg) {
    case WM_COMMAND:
      // Both are zero for a menu choice; a control passes its handle in lparam and an accelerator
      // table sets the high word to 1.
      if (HIWORD(wparam) == 0 && lparam == 0) {
        menuCommand(b, LOWORD(wparam), &w);
        return {0, true};
      }
      return {0, false};
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wparam internally, hence the mask. lparam holds the key:
      // Alt+F gives 'f', a lone Alt gives 0, and Alt+Space is left to the system menu.
      if ((wparam & 0xFFF0) == SC_KEYMENU && lparam != ' ' && w.hmenu != nullptr) {
        if (!canShowBar(w)) {
          popupMenuBar(w, static_cast<uint32_t>(lparam));
          return {0, true};
        }
        if (lparam == 0 && w.autoHideMenu && !w.revealed) return {revealMenu(w, wparam, lparam), true};
      }
      return {0, false};
    case WM_ENTERMENULOOP:
      if (wparam == 0) takeKeyboardForMenus(w);
      return {0, false};
    case WM_EXITMENULOOP:
      giveKeyboardBack(w);
      return {0, false};
    case WM_MENUCHAR:
      // Only the key that popupMenuBar posted, in its own popup, closes the menu; other unmatched
      // keys get the default treatment.
      if (w.openMenuKey.popup != 0 && static_cast<menuHandle>(lparam) == w.openMenuKey.popup &&
          LOWORD(wparam) == w.openMenuKey.key)
        return {MNC_CLOSE << 16, true};
      return {0, false};
    default:
      return {0, false};
  }
}

}  // namespace vesk::windows
