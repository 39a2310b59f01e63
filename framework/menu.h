// Application menus: the program's menu model, the snapshots the platform gets
// (deep copies whose items carry process-wide ids that are never reused), click
// dispatch by id, the standard roles with their labels, accelerators, submenus
// and actions, and relabelling after a locale change.
//
// THREAD-SAFETY: one process-wide mutex, menuMu, guards every field of every
// prepared Menu and MenuItem and the id registry; IsVisible, IsChecked,
// SetChecked and Menu::Items may be called from any thread. The platform is only
// called on the UI thread and never while menuMu is held; Click callbacks and
// role actions run on the UI thread without it.
#ifndef FRAMEWORK_MENU_H_
#define FRAMEWORK_MENU_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/platform/platform.h"

namespace vesk {

class Window;
class Menu;
struct Point;

using MenuItemType = std::string;  // "normal", "submenu", "checkbox", "radio", "separator"
using MenuRole = std::string;
using BadgeAlignment = std::string;
using BadgeShape = std::string;

// Wraps one platform icon.
class MenuIcon {
 public:
  explicit MenuIcon(platform::MenuIcon icon) : icon_(std::move(icon)) {}
  const platform::MenuIcon& icon() const { return icon_; }

 private:
  platform::MenuIcon icon_;
};

class MenuItem {
 public:
  // Set by the program before the item is placed in a menu.
  std::string ID;
  std::string Label;
  MenuItemType Type;
  MenuRole Role;
  std::string Accelerator;
  bool Disabled = false, Hidden = false, Checked = false, KeepOpen = false;
  std::string ToolTip;
  std::shared_ptr<MenuIcon> Icon;
  std::string Subtitle, Badge;
  BadgeAlignment BadgeAlign;
  vesk::BadgeShape BadgeShape;
  std::string BadgeColor, BadgeTextColor;
  // Present but empty still makes a submenu.
  std::optional<std::vector<std::shared_ptr<MenuItem>>> Submenu;
  // Called on the UI thread after a click, with the item and the window (or null).
  std::function<void(MenuItem*, Window*)> Click;

  bool IsVisible();
  bool IsChecked();
  // A radio item clears its whole radio group first.
  void SetChecked(bool on);

  // Framework-internal.
  int64_t uid();
  // Runs |change| under menuMu and posts the new snapshots (the item's, and its
  // radio group's) to the platform.
  void update(const std::function<void(MenuItem&)>& change);
  // With menuMu held: the longest run of adjacent radio items around this one.
  std::vector<MenuItem*> radioGroupLocked();
  std::optional<platform::MenuItem> snapshotLocked();

  // Guarded by menuMu.
  int64_t uid_ = 0;
  std::weak_ptr<Menu> parent_;
  std::shared_ptr<Menu> sub_;
  std::string role_label_;
  bool label_from_role_ = false;
};

class Menu {
 public:
  std::vector<std::shared_ptr<MenuItem>> Items();
  // None for no menu.
  static std::optional<platform::Menu> snapshot(const std::shared_ptr<Menu>& menu);
  // Shows the menu over |window| (null: none) at |at|, on the UI thread.
  void popup(Window* window, std::optional<platform::Point> at, bool right_to_left);

  // Guarded by menuMu.
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::optional<platform::Menu> snapshotLocked();
};

std::shared_ptr<Menu> NewMenu(std::vector<std::shared_ptr<MenuItem>> items);
// A separator item, and an item with only a role, for building menus.
std::shared_ptr<MenuItem> roleItem(std::string role);

std::mutex& menuMu();

// A click on the item with |id| in |window| (or none).
void menuItemClicked(int64_t id, Window* window);
// UI thread: re-installs the application menu when it is ready.
void refreshMenus();
// UI thread: gives role labels the shown locale's text.
void relabelMenus();
void relabelMenusFor(const std::string& locale);
// Label and accelerator of |role| in |locale|.
std::pair<std::string, std::string> roleDefaults(std::string_view role, const std::string& locale);
std::optional<std::vector<std::shared_ptr<MenuItem>>> roleSubmenu(std::string_view role);
void performRole(std::string_view role, Window* window);
// The application menu when a default document kind is registered; none here.
std::shared_ptr<Menu> defaultMenu();
// The application's menu model, when it has one (the default menu).
std::shared_ptr<Menu> applicationMenuModel();

// The page zoom levels stepped by the zoom roles.
double nextZoom(double z, bool in);

namespace internal {
// Consulted by roleSubmenu for "openRecent", and by the "close" label and
// "fileMenu" for whether a default document kind exists.
struct documentHooks {
  std::function<std::vector<std::shared_ptr<MenuItem>>()> recentItems;
  std::function<bool()> hasDefaultKind;
  std::function<void(std::string_view role, Window* window)> roleHandler;
};
documentHooks& documents();
}  // namespace internal

}  // namespace vesk

#endif  // FRAMEWORK_MENU_H_
