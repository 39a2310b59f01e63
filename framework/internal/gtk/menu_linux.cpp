/*
 * Builds GTK menu widgets from menu snapshots and later changes them in place. FillMenu makes a
 * widget for each item, going down into submenus, and hangs on it a record with the item's ID,
 * type and click callback; finding and patching recognise items by that record. Hidden items get a
 * widget too, so a patch can show them without a rebuild. PatchMenu updates the widgets that carry
 * the ID, or returns false with nothing changed when one of them is of another kind, and then the
 * caller must fill a new menu.
 */
#include "framework/internal/gtk/menu_linux.h"

#include <string>
#include <vector>

namespace vesk::gtk {

namespace {

constexpr int64_t kSeparator = 1, kSubmenu = 2, kCheckbox = 3, kRadio = 4;

// What a widget remembers of its item. The widget owns the record and frees it when it is
// finalised. PatchMenu keeps the type current; has_submenu stays as built, since a patch that
// would change it is refused.
struct ItemData {
  int64_t id = 0;
  int64_t type = 0;
  bool has_submenu = false;
  MenuClick click;
  bool updating = false;  // a patch sets the check mark: no click
};

ItemData* DataOf(GtkWidget* w) { return static_cast<ItemData*>(g_object_get_data(G_OBJECT(w), "vesk-item")); }

void Update(GtkWidget* w, const platform::MenuItem& item) {
  ItemData* d = DataOf(w);
  if (d->type != kSeparator) gtk_menu_item_set_label(GTK_MENU_ITEM(w), item.Label.c_str());
  gtk_widget_set_sensitive(w, item.Enabled);
  gtk_widget_set_visible(w, item.Visible);
  gtk_widget_set_tooltip_text(w, item.ToolTip.empty() ? nullptr : item.ToolTip.c_str());
  if (d->type == kCheckbox || d->type == kRadio) {
    // GTK emits "activate" whenever this call changes the mark, also while MakeItem builds an item
    // that starts checked, so the handler has to be muted around it.
    d->updating = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.Checked);
    d->updating = false;
  }
}

GtkWidget* MakeItem(const platform::MenuItem& item, const MenuClick& click) {
  GtkWidget* w;
  int64_t type = item.Type;
  if (type == kSeparator) {
    w = gtk_separator_menu_item_new();
  } else if (type == kCheckbox || type == kRadio) {
    w = gtk_check_menu_item_new_with_label(item.Label.c_str());
    // The framework keeps the radio groups; GTK only draws the mark.
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(w), type == kRadio);
  } else {
    w = gtk_menu_item_new_with_label(item.Label.c_str());
  }
  // Attached before Update runs below, because Update uses the record without a null check.
  auto* d = new ItemData{item.ID, type, item.Submenu != nullptr, click};
  g_object_set_data_full(G_OBJECT(w), "vesk-item", d, +[](gpointer p) { delete static_cast<ItemData*>(p); });
  if (item.Submenu) {
    GtkWidget* sub = gtk_menu_new();
    FillMenu(GTK_MENU_SHELL(sub), *item.Submenu, click);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
  } else if (type != kSeparator) {
    // An item with a submenu gets no handler, so opening the submenu reports no choice. A null
    // callback and an empty function are both ignored.
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer) {
                       ItemData* data = DataOf(GTK_WIDGET(mi));
                       if (!data || data->updating || !data->click || !*data->click) return;
                       // A copy: the click may rebuild the menu and free |data|.
                       MenuClick c = data->click;
                       (*c)(data->id);
                     }),
                     nullptr);
  }
  Update(w, item);
  return w;
}

}  // namespace

void FillMenu(GtkMenuShell* shell, const platform::Menu& menu, const MenuClick& click) {
  for (const platform::MenuItem& item : menu.Items) {
    GtkWidget* w = MakeItem(item, click);
    gtk_menu_shell_append(shell, w);
  }
}

namespace {

void SetDirection(GtkWidget* w, gpointer dir) {
  gtk_widget_set_direction(w, static_cast<GtkTextDirection>(GPOINTER_TO_INT(dir)));
  // A widget takes no direction from its parent: each label and mark is set.
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), SetDirection, dir);
  // A submenu hangs off its item and is not among the item's container children, so it is visited
  // separately.
  if (GtkWidget* sub = GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) : nullptr) {
    SetDirection(sub, dir);
  }
}

}  // namespace

// Reaches only the widgets that exist at the time of the call, so it belongs after the menu is
// filled.
void SetMenuDirection(GtkWidget* menu, GtkTextDirection direction) {
  SetDirection(menu, GINT_TO_POINTER(direction));
}

// Searches depth first, an item before its submenu, so the first place wins when an ID occurs in
// several. The child list must be freed here; the widgets in it stay with their menu.
GtkWidget* FindMenuItem(GtkMenuShell* shell, int64_t id) {
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l && !found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    ItemData* d = DataOf(w);
    if (d && d->id == id) {
      found = w;
    } else if (GtkWidget* sub = GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) : nullptr) {
      found = FindMenuItem(GTK_MENU_SHELL(sub), id);
    }
  }
  g_list_free(children);
  return found;
}

namespace {

// Every widget of |id| inside |shell|; the submenu of a found one is not
// searched, as it is replaced with the item.
void FindMenuItems(GtkMenuShell* shell, int64_t id, std::vector<GtkWidget*>* out) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    ItemData* d = DataOf(w);
    if (d && d->id == id) {
      out->push_back(w);
    } else if (GtkWidget* sub = GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) : nullptr) {
      FindMenuItems(GTK_MENU_SHELL(sub), id, out);
    }
  }
  g_list_free(children);
}

}  // namespace

bool PatchMenu(GtkMenuShell* shell, const platform::MenuItem& item) {
  // One item placed in several menus has one id in each place.
  std::vector<GtkWidget*> found;
  FindMenuItems(shell, item.ID, &found);
  if (found.empty()) return false;
  bool separator = item.Type == kSeparator, check = item.Type == kCheckbox || item.Type == kRadio;
  // Every place is checked before one is changed, so a false result leaves the menu as it was.
  // Checkbox and radio count as one kind: going from 3 to 4 only redraws the mark, while going
  // from 0 to 3 needs another widget class and fails.
  for (GtkWidget* w : found) {
    ItemData* d = DataOf(w);
    bool was_separator = d->type == kSeparator, was_check = d->type == kCheckbox || d->type == kRadio;
    if (separator != was_separator || check != was_check || (item.Submenu != nullptr) != d->has_submenu) return false;
  }
  for (GtkWidget* w : found) {
    ItemData* d = DataOf(w);
    if (item.Submenu) {
      // A changed submenu is built again under the same item.
      GtkWidget* sub = gtk_menu_new();
      FillMenu(GTK_MENU_SHELL(sub), *item.Submenu, d->click);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
    }
    if (check) gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(w), item.Type == kRadio);
    // Update decides by the type in the record, so the new one goes in first.
    d->type = item.Type;
    Update(w, item);
  }
  return true;
}

}  // namespace vesk::gtk
