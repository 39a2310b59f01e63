// Native menus from menu snapshots: GtkMenuItems for the visible items of a
// platform::Menu, patched in place when one item changes. UI thread only.
#ifndef FRAMEWORK_INTERNAL_GTK_MENU_LINUX_H_
#define FRAMEWORK_INTERNAL_GTK_MENU_LINUX_H_

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/internal/platform/window.h"

namespace vesk::gtk {

using MenuClick = std::shared_ptr<std::function<void(int64_t)>>;

// Appends the visible items of |menu| to |shell|; choosing one calls |click|
// with its ID.
void FillMenu(GtkMenuShell* shell, const platform::Menu& menu, const MenuClick& click);
// Brings every item with |item|'s ID inside |shell| (submenus included) up to
// date in place; false when there is none or its kind changed, and the menu
// must be built again.
bool PatchMenu(GtkMenuShell* shell, const platform::MenuItem& item);
// Lays |menu|, its items and their submenus out in |direction|.
void SetMenuDirection(GtkWidget* menu, GtkTextDirection direction);
// The menu item widget with |id| inside |shell|, or null.
GtkWidget* FindMenuItem(GtkMenuShell* shell, int64_t id);

}  // namespace vesk::gtk

#endif  // FRAMEWORK_INTERNAL_GTK_MENU_LINUX_H_
