/*
 * Keeps the notification area in step with the tray objects and runs their menus. Trays live in
 * the Backend's table by id; data() builds the struct with which they are added, changed and
 * removed, and trayMessage turns the system's callbacks into handler calls, a menu or the end of a
 * notification. A handler or an open menu may destroy the tray, so code that carries on afterwards
 * looks the id up again or holds what it needs beforehand.
 */
#include "framework/internal/windows/tray_win.h"

#include "framework/base/log.h"
#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/menu_win.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

// The shell tells versions of these structs apart by cbSize, so the 64-bit sizes are pinned.
static_assert(sizeof(NOTIFYICONDATAW) == 976 && sizeof(NOTIFYICONIDENTIFIER) == 40 && sizeof(APPBARDATA) == 48);

namespace {

bool taskbarDark() {
  const auto v = menuRegDWORD(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              L"SystemUsesLightTheme");
  // A missing value counts as a light taskbar.
  return v && *v == 0;
}

}  // namespace

NOTIFYICONDATAW tray::data(UINT extra) const {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = b->appHwnd();
  d.uID = id;
  d.uFlags = trayFlags(icon != nullptr, !tip.empty(), extra);
  d.uCallbackMessage = kTrayCallback;
  d.hIcon = icon;
  copyUTF16({reinterpret_cast<char16_t*>(d.szTip), std::size(d.szTip)}, tip);
  return d;
}

void tray::add() {
  NOTIFYICONDATAW d = data(0);
  bool ok = Shell_NotifyIconWFn()(NIM_ADD, &d) != FALSE;
  // Read before the second shell call, which could overwrite the thread's last error.
  const DWORD err = ok ? 0 : ::GetLastError();
  // NIM_ADD fails when the icon is already there, for instance when traysAgain runs for one still
  // shown. A successful modify then counts as added.
  if (!ok) ok = Shell_NotifyIconWFn()(NIM_MODIFY, &d) != FALSE;
  added = ok;
  if (refusals.added(ok)) log::Print(trayRefusalLine(tip, Error(fmt::format("system error {}", err))));
}

void tray::update() {
  if (!added) return;
  NOTIFYICONDATAW d = data(0);
  Shell_NotifyIconWFn()(NIM_MODIFY, &d);
}

Status tray::SetImage(const platform::Bytes& png, bool template_image) {
  // A template image must also have been made for the current dark value; any other image only has
  // to match in its bytes.
  if (icon != nullptr && template_image == templateImage && (!template_image || iconDark == dark) && png == image)
    return Ok();
  // Made before the old icon is destroyed, so bad PNG data leaves the tray as it was.
  auto made = iconFromPNG(png, 0);
  if (!made) return Fail(made.error());
  // A temporary tray's icon is left alone, here and in Destroy.
  if (icon != nullptr && !temporary) DestroyIconFn()(icon);
  icon = *made;
  image = png;
  templateImage = template_image;
  iconDark = dark;
  update();
  return Ok();
}

std::optional<RECT> tray::rect() {
  // The shell can only locate an icon it holds, so one not yet added is added first.
  if (!added && !temporary) add();
  auto get = Shell_NotifyIconGetRectOpt();
  if (get == nullptr) return std::nullopt;
  NOTIFYICONIDENTIFIER ni{};
  ni.cbSize = sizeof ni;
  ni.hWnd = b->appHwnd();
  ni.uID = id;
  RECT r{};
  // An empty rectangle counts as no position.
  if (FAILED(get(&ni, &r)) || r.left >= r.right || r.top >= r.bottom) return std::nullopt;
  return r;
}

platform::Rect tray::Bounds() {
  const auto r = rect();
  if (!r) return {};
  return b->screenSpace().rectToDIP({r->left, r->top, r->right - r->left, r->bottom - r->top});
}

std::optional<trayPlacement> tray::menuPlacement() {
  // On builds up to 21999 there is no placement, and PopUpMenu opens at the cursor.
  if (windowsBuild() <= 21999) return std::nullopt;
  const auto r = rect();
  if (!r) return std::nullopt;
  APPBARDATA ab{};
  ab.cbSize = sizeof ab;
  if (!SHAppBarMessageFn()(ABM_GETTASKBARPOS, &ab)) return std::nullopt;
  const rect32 icon_r{r->left, r->top, r->right, r->bottom};
  const rect32 bar{ab.rc.left, ab.rc.top, ab.rc.right, ab.rc.bottom};
  // An icon that does not touch the bar cannot be placed by the bar's edge.
  if (!overlaps(icon_r, bar)) return std::nullopt;
  const int64_t dpi = monitorDPI(monitorAt((r->left + r->right) / 2, (r->top + r->bottom) / 2));
  // 12 DIPs in pixels, with 48 added for rounding: 144 DPI gives (1728 + 48) / 96 = 18.
  return trayMenuAt(icon_r, bar, ab.uEdge, static_cast<int32_t>((dpi * 12 + 48) / 96));
}

void tray::PopUpMenu(const platform::Menu* given) {
  // The tray may go while its menu is open: keep what the menu needs.
  Backend& be = *b;
  // A given menu is copied and the tray's own is shared, so either outlives the tray while the
  // menu is open.
  std::shared_ptr<const platform::Menu> m = given != nullptr ? std::make_shared<const platform::Menu>(*given) : menu;
  if (!m) return;
  const int64_t owner = be.menus.newOwner();
  POINT pt{};
  UINT flags = 0;
  RECT exclude{};
  const RECT* ex = nullptr;
  if (auto p = menuPlacement()) {
    pt = {p->x, p->y};
    flags = p->flags;
    exclude = {p->exclude.left, p->exclude.top, p->exclude.right, p->exclude.bottom};
    ex = &exclude;
  } else {
    GetCursorPosFn()(&pt);
  }
  HMENU h = buildMenu(be, *m, false, owner, nullptr, monitorDPI(monitorAt(pt.x, pt.y)));
  const uint16_t cmd = trackPopup(be, h, be.appHwnd(), pt.x, pt.y, flags, ex);
  // The command runs before the menu is destroyed and its owner dropped; 0 means nothing was
  // chosen.
  if (cmd != 0) menuCommand(be, cmd, nullptr);
  DestroyMenuFn()(h);
  dropOwner(be, owner);
}

// Ends the object itself through the table, so callers must not touch the tray afterwards.
void tray::Destroy() {
  Backend& be = *b;
  if (added) {
    NOTIFYICONDATAW d = data(0);
    Shell_NotifyIconWFn()(NIM_DELETE, &d);
    added = false;
  }
  if (icon != nullptr && !temporary) DestroyIconFn()(icon);
  icon = nullptr;
  if (balloon != nullptr) DestroyIconFn()(balloon);
  balloon = nullptr;
  if (!notification.empty()) notification.clear();
  be.trays.erase(id);  // the last use of this object
}

// The caller owns the returned icon and must destroy it.
Result<HICON> iconFromPNG(const platform::Bytes& png, uint32_t size) {
  auto px = iconPixels(png, size);
  if (!px) return Fail(px.error());
  // The system copies the bytes; it never writes them.
  HICON h = CreateIconFromResourceExFn()(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                         static_cast<DWORD>(png.size()), TRUE, 0x30000, static_cast<int>(*px),
                                         static_cast<int>(*px), 0);
  if (h == nullptr) return Fail(Error("vesk: cannot create an icon from the image"));
  return h;
}

void finishNotification(Backend& b, tray& t) {
  (void)b;
  t.notification.clear();
  // A temporary tray ends with its notification, and t is gone after this call.
  if (t.temporary) {
    t.Destroy();
    return;
  }
  // NIF_INFO with an empty text takes the balloon down. Its icon is destroyed only after that.
  NOTIFYICONDATAW d = t.data(NIF_INFO);
  Shell_NotifyIconWFn()(NIM_MODIFY, &d);
  if (t.balloon != nullptr) {
    DestroyIconFn()(t.balloon);
    t.balloon = nullptr;
  }
}

void trayMessage(Backend& b, uint32_t id, uint32_t msg) {
  auto it = b.trays.find(id);
  // A callback may still arrive for a tray that has gone; it is ignored.
  if (it == b.trays.end()) return;
  tray& t = *it->second;
  switch (msg) {
    case WM_LBUTTONUP:
      if (t.h) t.h->Clicked();
      return;
    case WM_RBUTTONUP: {
      if (t.h) t.h->RightClicked();
      // The handler may have destroyed the tray.
      auto again = b.trays.find(id);
      if (again == b.trays.end()) return;
      if (again->second->menu) again->second->PopUpMenu(nullptr);
      return;
    }
    case NIN_BALLOONTIMEOUT:
      finishNotification(b, t);
      return;
    case NIN_BALLOONUSERCLICK: {
      if (t.notification.empty()) return;
      // Copied because finishNotification clears the string and may destroy the tray.
      const std::string note = t.notification;
      finishNotification(b, t);
      if (b.handler() != nullptr) b.handler()->NotificationClicked(note);
      return;
    }
    default:
      return;
  }
}

void traysAppearance(Backend& b) {
  // The ids are copied because AppearanceChanged may change the table, which could break an
  // iteration over it. Each id is looked up again before use.
  std::vector<uint32_t> ids;
  for (const auto& [id, t] : b.trays) ids.push_back(id);
  for (uint32_t id : ids) {
    auto it = b.trays.find(id);
    if (it == b.trays.end() || it->second->temporary || it->second->h == nullptr) continue;
    tray& t = *it->second;
    const bool dark = taskbarDark();
    if (dark == t.dark) continue;
    // Set before SetImage, which compares iconDark with it and would otherwise find nothing to do.
    t.dark = dark;
    // Passes a copy, as SetImage assigns to t.image while reading its argument.
    if (t.templateImage) (void)t.SetImage(platform::Bytes(t.image), true);
    t.h->AppearanceChanged();
  }
}

void traysAgain(Backend& b) {
  for (auto& [id, t] : b.trays) {
    // Does not look at added, which may still be true from before the taskbar was made anew.
    if (!t->temporary && !t->hidden) t->add();
  }
}

}  // namespace vesk::windows
