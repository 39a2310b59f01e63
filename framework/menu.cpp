/*
 * Builds menus from items and roles, hands the back end snapshots of them and carries out clicks.
 * NewMenu prepares a tree in place: each item gets an id, and its role fills in label, accelerator
 * and submenu. The back end works with copies and names an item by id, which menuItemClicked looks
 * up in the registry before it updates the check mark, performs the role and calls Click. menuMu
 * guards the model; it is released before the back end or a Click handler is called, so those may
 * come back into this code.
 */
#include "framework/menu.h"

#include <map>

#include "framework/application.h"
#include "framework/base/str_util.h"
#include "framework/i18n/value.h"
#include "framework/internal/l10n/messages.h"
#include "framework/locale.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {
namespace {

// Guarded by menuMu().
std::map<int64_t, std::weak_ptr<MenuItem>>& Registry() {
  // Never deleted, so it can still be used while static objects are destroyed at exit. The weak
  // pointers leave ownership of the items with the menus and the application.
  static auto* r = new std::map<int64_t, std::weak_ptr<MenuItem>>;
  return *r;
}
// The first id given out is 1; a uid_ of 0 marks an item that no menu has prepared yet.
int64_t g_next_id = 0;  // Guarded by menuMu().
// Keeps the default menu and its items alive, which the registry's weak pointers would not do.
std::shared_ptr<Menu> g_app_menu;  // Guarded by menuMu().

// PrepareItem hides items with these roles whatever Hidden was before, so showing one takes a
// change after the menu is made.
constexpr std::string_view kHiddenRoles[] = {"about",         "hide",         "hideOthers", "unhide",
                                             "front",         "services",     "startSpeaking",
                                             "stopSpeaking",  "appMenu",      "pasteAndMatchStyle",
                                             "window",        "help"};

// Must stay in ascending order: nextZoom takes the first larger entry going in and the last
// smaller one going out.
constexpr double kZoomLevels[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3, 4, 5};

// One role's catalog key and default accelerator. with_app marks texts that are formatted with the
// application's name as the argument "app".
struct RoleRow {
  std::string_view role, key, accelerator;
  bool with_app = false;
};
// The first row with a matching role is used. The key of "close" is empty because roleDefaults
// picks it at run time.
constexpr RoleRow kRoles[] = {
    {"about", "menuAbout", "", true},
    {"hide", "menuHide", "Cmd+H", true},
    {"hideOthers", "menuHideOthers", "Alt+Cmd+H"},
    {"unhide", "menuShowAll", ""},
    {"services", "menuServices", ""},
    {"front", "menuBringAllToFront", ""},
    {"startSpeaking", "menuStartSpeaking", ""},
    {"stopSpeaking", "menuStopSpeaking", ""},
    {"quit", "menuExit", ""},
    {"new", "menuNew", "CmdOrCtrl+N"},
    {"open", "menuOpen", "CmdOrCtrl+O"},
    {"openRecent", "menuOpenRecent", ""},
    {"save", "menuSave", "CmdOrCtrl+S"},
    {"saveAs", "menuSaveAs", "Ctrl+Shift+S"},
    {"duplicate", "menuDuplicate", ""},
    {"rename", "menuRename", ""},
    {"moveTo", "menuMoveTo", ""},
    {"revert", "menuRevert", ""},
    {"close", "", "CmdOrCtrl+W"},
    {"undo", "menuUndo", "CmdOrCtrl+Z"},
    {"redo", "menuRedo", "Ctrl+Y"},
    {"cut", "menuCut", "CmdOrCtrl+X"},
    {"copy", "menuCopy", "CmdOrCtrl+C"},
    {"paste", "menuPaste", "CmdOrCtrl+V"},
    {"pasteAndMatchStyle", "menuPasteAndMatchStyle", "Shift+Alt+CmdOrCtrl+V"},
    {"delete", "menuDelete", ""},
    {"selectAll", "menuSelectAll", "CmdOrCtrl+A"},
    {"reload", "menuReload", "CmdOrCtrl+R"},
    {"forceReload", "menuForceReload", "Shift+CmdOrCtrl+R"},
    {"toggleDevTools", "menuToggleDevTools", "Ctrl+Shift+I"},
    {"resetZoom", "menuActualSize", "CmdOrCtrl+0"},
    {"zoomIn", "menuZoomIn", "CmdOrCtrl+Plus"},
    {"zoomOut", "menuZoomOut", "CmdOrCtrl+-"},
    {"togglefullscreen", "menuToggleFullScreen", "F11"},
    {"minimize", "menuMinimize", "CmdOrCtrl+M"},
    {"zoom", "menuZoom", ""},
    {"window", "menuWindow", ""},
    {"windowMenu", "menuWindow", ""},
    {"help", "menuHelp", ""},
    {"fileMenu", "menuFile", ""},
    {"editMenu", "menuEdit", ""},
    {"viewMenu", "menuView", ""},
    {"formatMenu", "menuFormat", ""},
    {"bold", "menuBold", "CmdOrCtrl+B"},
    {"italic", "menuItalic", "CmdOrCtrl+I"},
    {"underline", "menuUnderline", "CmdOrCtrl+U"},
    {"strikethrough", "menuStrikethrough", "Shift+CmdOrCtrl+X"},
    {"alignLeft", "menuAlignLeft", "Ctrl+L"},
    {"alignCenter", "menuCenter", "Ctrl+E"},
    {"alignRight", "menuAlignRight", "Ctrl+R"},
};

// The rich-text roles and the page command each maps to.
constexpr std::pair<std::string_view, std::string_view> kRichText[] = {
    {"bold", "bold"},           {"italic", "italic"},           {"underline", "underline"},
    {"strikethrough", "strikeThrough"}, {"alignLeft", "justifyLeft"}, {"alignCenter", "justifyCenter"},
    {"alignRight", "justifyRight"},
};
constexpr std::string_view kEditCommands[] = {"undo",   "redo",      "cut",      "copy",
                                              "paste",  "delete",    "selectAll", "pasteAndMatchStyle"};
// performRole passes these to the document hook before it looks at the window, so they also work
// with none open.
constexpr std::string_view kDocumentRoles[] = {"new", "open", "save", "saveAs", "rename", "revert", "moveTo", "duplicate"};

template <typename C>
bool Contains(const C& c, std::string_view v) {
  for (const auto& x : c)
    if (x == v) return true;
  return false;
}

// False while the hook is not set. It is reached with menuMu held, through roleDefaults and
// roleSubmenu, so the hook must not take that lock.
bool HasDefaultKind() {
  auto& h = internal::documents();
  return h.hasDefaultKind && h.hasDefaultKind();
}

std::optional<platform::Color> MenuColor(const std::string& text) {
  if (TrimSpace(text).empty()) return std::nullopt;
  auto c = parseColor(text);
  if (!c) return std::nullopt;
  return *c;
}

// Type numbers for the platform snapshot; "normal" and names not listed here give 0.
int64_t SnapshotType(const std::string& type) {
  if (type == "separator") return 1;
  if (type == "submenu") return 2;
  if (type == "checkbox") return 3;
  if (type == "radio") return 4;
  return 0;
}

// Declared ahead because the two functions call each other to walk nested submenus. Both need
// menuMu held by the caller.
void PrepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& menu);

std::shared_ptr<Menu> PrepareMenu(const std::vector<std::shared_ptr<MenuItem>>& items) {
  auto menu = std::make_shared<Menu>();
  for (const auto& it : items) {
    // Null entries are dropped here, so code that walks items_ can use each pointer without a
    // check.
    if (!it) continue;
    PrepareItem(it, menu);
    menu->items_.push_back(it);
  }
  return menu;
}

void PrepareItem(const std::shared_ptr<MenuItem>& item, const std::shared_ptr<Menu>& menu) {
  // An item put into a second menu points to that one from then on, and its radio group is looked
  // up there.
  item->parent_ = menu;
  // A reused item keeps its id, so snapshots the back end already has still lead to it.
  if (item->uid_ == 0) {
    item->uid_ = ++g_next_id;
    auto& reg = Registry();
    reg[item->uid_] = item;
    // Clears out entries of destroyed items now and then instead of on every insert. A size of 256
    // does not pass the first test, so the first sweep comes at 512 entries, then whenever an
    // insert lands on a multiple of 256 above 256.
    if (reg.size() > 256 && reg.size() % 256 == 0) {
      for (auto it = reg.begin(); it != reg.end();) it = it->second.expired() ? reg.erase(it) : std::next(it);
    }
  }
  if (!item->Role.empty()) {
    auto [label, accel] = roleDefaults(item->Role, currentLocale());
    if (item->Label.empty()) {
      item->Label = label;
      // Remembered so that relabelMenusFor can tell a label that still comes from the role from
      // one the application has set since.
      item->role_label_ = label;
      item->label_from_role_ = true;
    }
    if (item->Accelerator.empty()) item->Accelerator = accel;
    // Runs the recentItems hook for "openRecent" under menuMu. The hook may build items with
    // roleItem, but must not call NewMenu or anything else that takes the lock.
    if (!item->Submenu) item->Submenu = roleSubmenu(item->Role);
    if (Contains(kHiddenRoles, item->Role)) item->Hidden = true;
  }
  // Has to follow the role defaults: an item with only the role "fileMenu" has just received its
  // submenu and so becomes a "submenu".
  if (item->Type.empty()) item->Type = item->Submenu ? "submenu" : "normal";
  if (item->Submenu) item->sub_ = PrepareMenu(*item->Submenu);
}

void PostUpdates(std::vector<platform::MenuItem> snaps) {
  if (snaps.empty()) return;
  // One closure for the whole batch keeps the updates in order and brings them to the UI thread
  // from whichever thread made the change.
  postMain([snaps = std::move(snaps)] {
    for (const auto& s : snaps) backend().UpdateMenuItem(s);
  });
}

}  // namespace

std::mutex& menuMu() {
  // Not recursive: methods ending in Locked expect the caller to hold it, and calling a locking
  // method such as IsChecked meanwhile would deadlock.
  static auto* mu = new std::mutex;
  return *mu;
}

namespace internal {
documentHooks& documents() {
  static auto* h = new documentHooks;
  return *h;
}
}  // namespace internal

std::shared_ptr<MenuItem> roleItem(std::string role) {
  auto it = std::make_shared<MenuItem>();
  // The dash is the shorthand for a separator in the lists of roleSubmenu; other text is taken as
  // a role.
  if (role == "—") {
    it->Type = "separator";
  } else {
    it->Role = std::move(role);
  }
  return it;
}

std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items) {
  std::lock_guard lock(menuMu());
  return PrepareMenu(items);
}

std::vector<std::shared_ptr<MenuItem>> Menu::Items() {
  std::lock_guard lock(menuMu());
  // The list is a copy, but the items in it are the live ones, shared with the menu.
  return items_;
}

std::optional<platform::Menu> Menu::snapshotLocked() {
  platform::Menu out;
  for (const auto& it : items_)
    if (auto s = it->snapshotLocked()) out.Items.push_back(std::move(*s));
  return out;
}

std::optional<platform::Menu> Menu::snapshot(const std::shared_ptr<Menu>& menu) {
  if (!menu) return std::nullopt;
  std::lock_guard lock(menuMu());
  return menu->snapshotLocked();
}

void Menu::popup(Window* window, std::optional<platform::Point> at, bool right_to_left) {
  std::optional<platform::Menu> snap;
  {
    std::lock_guard lock(menuMu());
    snap = snapshotLocked();
  }
  // Needs no check for a value, as Menu::snapshotLocked returns one even for an empty menu.
  snap->RightToLeft = right_to_left;
  // The lock is released by now. Waiting for the UI thread while holding it could deadlock with a
  // closure there that wants menuMu.
  onMain([&] { backend().PopupMenu(*snap, window ? window->native() : nullptr, at); });
}

std::optional<platform::MenuItem> MenuItem::snapshotLocked() {
  platform::MenuItem s;
  s.ID = uid_;
  s.Type = SnapshotType(Type);
  s.Label = Label;
  s.Subtitle = Subtitle;
  s.Badge = Badge;
  s.BadgeAlign = BadgeAlign;
  s.BadgeShape = BadgeShape;
  s.KeepOpen = KeepOpen;
  s.Role = Role;
  s.Accelerator = Accelerator;
  s.Checked = Checked;
  s.ToolTip = ToolTip;
  s.BadgeColor = MenuColor(BadgeColor);
  s.BadgeTextColor = MenuColor(BadgeTextColor);
  s.Enabled = !Disabled;
  s.Visible = !Hidden;
  if (Icon) s.Icon = Icon->icon();
  if (sub_) {
    if (auto m = sub_->snapshotLocked()) s.Submenu = std::make_shared<platform::Menu>(std::move(*m));
  }
  return s;
}

bool MenuItem::IsVisible() {
  std::lock_guard lock(menuMu());
  return !Hidden;
}

bool MenuItem::IsChecked() {
  std::lock_guard lock(menuMu());
  return Checked;
}

int64_t MenuItem::uid() {
  std::lock_guard lock(menuMu());
  return uid_;
}

std::vector<MenuItem*> MenuItem::radioGroupLocked() {
  auto parent = parent_.lock();
  if (!parent) return {this};
  const auto& items = parent->items_;
  size_t at = items.size();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) at = i;
  if (at == items.size()) return {this};
  // A group is the unbroken run of radio items around this one. In radio A, radio B, separator,
  // radio C, starting at B gives A and B, while C is a group of its own. Callers make sure that
  // this item is a radio itself.
  size_t lo = at, hi = at;
  while (lo > 0 && items[lo - 1]->Type == "radio") --lo;
  while (hi + 1 < items.size() && items[hi + 1]->Type == "radio") ++hi;
  std::vector<MenuItem*> out;
  for (size_t i = lo; i <= hi; ++i) out.push_back(items[i].get());
  return out;
}

void MenuItem::update(const std::function<void(MenuItem&)>& change) {
  std::vector<platform::MenuItem> snaps;
  {
    std::lock_guard lock(menuMu());
    // Runs under menuMu, so the change must set fields directly and not call methods that lock.
    change(*this);
    // An item no menu has prepared just keeps the change; it has no id by which the back end could
    // know it.
    if (uid_ != 0) {
      if (auto s = snapshotLocked()) snaps.push_back(std::move(*s));
      if (Type == "radio" && parent_.lock()) {
        // The change may have cleared the other items of the group, so their snapshots are sent as
        // well.
        for (MenuItem* other : radioGroupLocked()) {
          if (other == this) continue;
          if (auto s = other->snapshotLocked()) snaps.push_back(std::move(*s));
        }
      }
    }
  }
  PostUpdates(std::move(snaps));
}

void MenuItem::SetChecked(bool on) {
  update([on](MenuItem& it) {
    // Clears the whole group, this item included, before the line below sets it. Turning a radio
    // off leaves the others alone, so a group can end up with none checked.
    if (on && it.Type == "radio")
      for (MenuItem* other : it.radioGroupLocked()) other->Checked = false;
    it.Checked = on;
  });
}

void menuItemClicked(int64_t id, Window* window) {
  std::shared_ptr<MenuItem> item;
  std::string type, role;
  {
    std::lock_guard lock(menuMu());
    auto it = Registry().find(id);
    if (it == Registry().end()) return;
    // The strong reference keeps the item alive to the end of the click, even if the role or the
    // handler drops its menu. An id whose item is already gone is ignored.
    item = it->second.lock();
    if (!item) return;
    type = item->Type;
    role = item->Role;
  }
  // The role may close the window ("close"), which can free it before its
  // Click is handed the window. A click in an embedded view is the host
  // window's: that is the window the application made and knows.
  Window* target = window != nullptr && window->host() != nullptr ? window->host() : window;
  std::shared_ptr<Window> keep = window ? window->shared_from_this() : nullptr;
  std::shared_ptr<Window> keep_target = target ? target->shared_from_this() : nullptr;
  // A click on a checked radio leaves it checked, where a checkbox toggles. Both happen before the
  // role and Click, so the handler sees the new state.
  if (type == "radio") item->SetChecked(true);
  if (type == "checkbox") item->SetChecked(!item->IsChecked());
  performRole(role, window);
  std::function<void(MenuItem*, Window*)> click;
  {
    std::lock_guard lock(menuMu());
    // Copied under the lock but called outside it, so a handler can use SetChecked or build menus.
    click = item->Click;
  }
  if (click) click(item.get(), target);
}

std::pair<std::string, std::string> roleDefaults(std::string_view role, const std::string& locale) {
  if (role == "appMenu") return {App.Name(), ""};
  for (const RoleRow& r : kRoles) {
    if (r.role != role) continue;
    std::string_view key = r.key;
    if (role == "close") key = HasDefaultKind() ? "menuClose" : "menuCloseWindow";
    // Without a locale the label stays empty. Label and role_label_ are then equal, so a later
    // relabelMenusFor with a locale fills it in.
    if (locale.empty()) return {"", std::string(r.accelerator)};
    i18n::Args args;
    if (r.with_app) args.emplace("app", i18n::Value(App.Name()));
    return {l10n::FrameworkCatalog().Format(locale, key, args), std::string(r.accelerator)};
  }
  // An unknown role shows its own name and has no accelerator.
  return {std::string(role), ""};
}

std::optional<std::vector<std::shared_ptr<MenuItem>>> roleSubmenu(std::string_view role) {
  auto list = [](std::initializer_list<const char*> roles) {
    std::vector<std::shared_ptr<MenuItem>> out;
    for (const char* r : roles) out.push_back(roleItem(r));
    return out;
  };
  if (role == "appMenu")
    return list({"about", "—", "services", "—", "hide", "hideOthers", "unhide", "—", "quit"});
  if (role == "fileMenu") {
    if (HasDefaultKind())
      return list({"new", "open", "openRecent", "—", "save", "saveAs", "revert", "—", "close", "—", "quit"});
    return list({"quit"});
  }
  if (role == "editMenu") return list({"undo", "redo", "—", "cut", "copy", "paste", "delete", "—", "selectAll"});
  if (role == "viewMenu")
    return list({"reload", "forceReload", "toggleDevTools", "—", "resetZoom", "zoomIn", "zoomOut", "—",
                 "togglefullscreen"});
  if (role == "windowMenu") return list({"minimize", "close"});
  if (role == "formatMenu")
    return list({"bold", "italic", "underline", "strikethrough", "—", "alignLeft", "alignCenter", "alignRight"});
  if (role == "openRecent") {
    auto& h = internal::documents();
    if (h.recentItems) return h.recentItems();
    // An empty list is not the same as nullopt: the item still becomes a submenu, just with
    // nothing in it, while nullopt means that the role has none.
    return std::vector<std::shared_ptr<MenuItem>>{};
  }
  return std::nullopt;
}

// Steps to the neighbouring level, also from a zoom between two: 1.2 goes in to 1.25 and out to
// 1.1. The margin of 0.001 absorbs rounding, so 1.0999 counts as 1.1 and goes in to 1.25. Past the
// ends the result is 5 or 0.25.
double nextZoom(double z, bool in) {
  if (in) {
    for (double l : kZoomLevels)
      if (l > z + 0.001) return l;
    return 5;
  }
  double best = 0.25;
  bool found = false;
  for (double l : kZoomLevels)
    if (l < z - 0.001) {
      best = l;
      found = true;
    }
  return found ? best : 0.25;
}

namespace {

// The command goes into the script unescaped, so it must not contain quotes; callers pass names
// from the constant tables above.
std::string ExecCommandScript(std::string_view command) {
  std::string s = "document.execCommand(\"";
  s.append(command);
  s.append("\")");
  return s;
}

void PageEditCommand(platform::Window* native, std::string_view command) {
  if (auto* page = dynamic_cast<platform::EditCommandWindow*>(native)) {
    page->EditCommand(std::string(command));
    return;
  }
  // Windows without EditCommandWindow get a script instead, where pasteAndMatchStyle is sent as a
  // plain paste.
  native->Eval(ExecCommandScript(command == "pasteAndMatchStyle" ? "paste" : command));
}

void SendEditRole(Window* w, std::string_view text) {
  platform::SurfaceEvent e;
  e.Kind = platform::event_kind::kEditCommand;
  e.Text = std::string(text);
  w->sendSurfaceEvent(e);
}

}  // namespace

void performRole(std::string_view role, Window* window) {
  if (role.empty()) return;
  if (Contains(kDocumentRoles, role)) {
    auto& h = internal::documents();
    if (h.roleHandler) h.roleHandler(role, window);
    return;
  }
  if (role == "quit") {
    // Queued rather than called, so that when a click on the UI thread brings this role,
    // menuItemClicked gets to its Click handler first.
    postMain([] { App.Quit(); });
    return;
  }
  if (window == nullptr || window->native() == nullptr) return;
  platform::Window* native = window->native();
  const bool content = window->conn() != nullptr;
  // A window with a conn() gets zoom and edit roles as surface events and ignores reloads. Roles
  // not caught here, such as "close" and "minimize", go on to the native handling below.
  if (content) {
    if (role == "reload" || role == "forceReload") return;
    if (role == "zoomIn" || role == "zoomOut" || role == "resetZoom") {
      SendEditRole(window, role);
      return;
    }
    if (role == "toggleDevTools") {
      if (window->conn()->ToggleDevTools) window->conn()->ToggleDevTools();
      return;
    }
  }
  if (Contains(kEditCommands, role)) {
    if (content) {
      SendEditRole(window, role);
    } else {
      PageEditCommand(native, role);
    }
    return;
  }
  for (const auto& [r, command] : kRichText) {
    if (r != role) continue;
    if (content) {
      // Sends the role's own name, "strikethrough", where the page below gets the mapped command,
      // "strikeThrough".
      SendEditRole(window, role);
    } else {
      PageEditCommand(native, command);
    }
    return;
  }
  if (role == "zoomIn" || role == "zoomOut" || role == "resetZoom") {
    double z = native->Zoom();
    native->SetZoom(role == "resetZoom" ? 1.0 : nextZoom(z, role == "zoomIn"));
    // The native window reports only the zooms the user makes: the page's
    // title-bar geometry and fit limits follow this one from here.
    window->zoomChanged();
    return;
  }
  // This role toggles between maximized and restored and has nothing to do with the page zoom of
  // "zoomIn" and "zoomOut".
  if (role == "zoom") {
    if (native->IsMaximized()) {
      native->Unmaximize();
    } else {
      native->Maximize();
    }
  } else if (role == "close") {
    window->close();
  } else if (role == "minimize") {
    native->Minimize();
  } else if (role == "reload") {
    native->Reload(false);
  } else if (role == "forceReload") {
    native->Reload(true);
  } else if (role == "toggleDevTools") {
    if (native->IsDevToolsOpened()) {
      native->CloseDevTools();
    } else {
      native->OpenDevTools();
    }
  } else if (role == "togglefullscreen") {
    native->SetFullScreen(!native->IsFullScreen());
  }
}

std::shared_ptr<Menu> defaultMenu() {
  if (!HasDefaultKind()) return nullptr;
  // NewMenu takes menuMu itself, so it has to finish before the lock below.
  auto menu = NewMenu({roleItem("fileMenu"), roleItem("editMenu")});
  std::lock_guard lock(menuMu());
  g_app_menu = menu;
  return menu;
}

std::shared_ptr<Menu> applicationMenuModel() {
  std::lock_guard lock(menuMu());
  return g_app_menu;
}

void refreshMenus() {
  if (!App.IsReady()) return;
  postMain([] {
    // The snapshot is taken when the closure runs, so it includes changes made after refreshMenus
    // was called.
    if (auto snap = Menu::snapshot(applicationMenuModel())) backend().SetApplicationMenu(&*snap);
  });
}

void relabelMenusFor(const std::string& locale) {
  std::vector<platform::MenuItem> changed;
  {
    std::lock_guard lock(menuMu());
    for (auto& [id, weak] : Registry()) {
      auto item = weak.lock();
      // Leaves out labels the application gave or has changed: if the role set "Copy" and the
      // label now reads "Copy link", role_label_ no longer matches and the text stays.
      if (!item || item->Role.empty() || !item->label_from_role_ || item->role_label_ != item->Label) continue;
      std::string label = roleDefaults(item->Role, locale).first;
      if (label == item->Label) continue;
      item->Label = label;
      item->role_label_ = label;
      if (auto s = item->snapshotLocked()) changed.push_back(std::move(*s));
    }
  }
  // Before the application is ready the new labels are kept in the model and only the native
  // update is skipped.
  if (changed.empty() || !App.IsReady()) return;
  // Calls the back end directly, without posting as refreshMenus does. The single updates that
  // follow also cover changed items outside the application menu.
  if (auto snap = Menu::snapshot(applicationMenuModel())) backend().SetApplicationMenu(&*snap);
  for (const auto& s : changed) backend().UpdateMenuItem(s);
}

void relabelMenus() { relabelMenusFor(currentLocale()); }

namespace {
// The initializer exists for its side effect: during static initialization the comma expression
// installs both hooks, so hooks() must already be usable then. The defaultMenu hook stores the new
// menu as the application menu and returns its snapshot.
[[maybe_unused]] const bool g_hooked = (hooks().relabelMenus = [] { relabelMenus(); },
                                        hooks().defaultMenu = []() -> std::optional<platform::Menu> {
                                          return Menu::snapshot(defaultMenu());
                                        },
                                        true);
}  // namespace

}  // namespace vesk
