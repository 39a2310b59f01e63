// In-window menus: a Menu of MenuItem entries that a build callback fills each
// time the menu opens, its conversion into the platform's popup snapshot, and
// the standard edit entries of the text a menu was opened on.
//
// Entries are owned by their menu (a submenu by its entry), so the references
// the builders hand back stay valid while the menu lives; a built menu is shared
// by whoever shows it.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_MENU_MODEL_H_
#define FRAMEWORK_UI_MENU_MODEL_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/platform/window.h"
#include "framework/internal/reactive/memo.h"
#include "framework/style/options.h"
#include "framework/ui/shortcut.h"

namespace vesk::ui {

class engine;
class commander;
class Widget;
class Menu;
using nodeID = uint32_t;

// What a custom-content callback of an entry gets.
struct MenuItemContent {
  reactive::Memo<bool> Highlighted;  // true while the entry is highlighted
  bool Disabled = false;
};

class MenuItem {
 public:
  // Setters; each answers the entry for chaining.
  MenuItem& Checked(bool on);  // a checkbox entry
  MenuItem& Radio(bool on);    // a radio entry
  MenuItem& Disabled(bool on = true);
  MenuItem& Danger(bool on = true);
  MenuItem& Shortcut(Modifiers m, uint16_t k);
  MenuItem& Icon(platform::MenuIcon i);
  MenuItem& IconColor(style::Color c);
  MenuItem& Subtitle(std::string s);
  MenuItem& Tooltip(std::string s);
  MenuItem& Trailing(std::string s);
  MenuItem& ID(std::string s);
  MenuItem& OnClick(std::function<void()> fn);
  MenuItem& OnHighlight(std::function<void(bool)> fn);
  MenuItem& Content(std::function<void(const MenuItemContent&)> fn);

  std::string label, subtitle, trailing, tooltip;
  int64_t kind = 0;  // 0 normal, 1 separator, 2 submenu, 3 checkbox, 4 radio
  bool checked = false, disabled = false, danger = false;
  Modifiers mods = 0;
  uint16_t key = 0;
  std::function<void()> onClick;
  std::unique_ptr<Menu> sub;
  std::shared_ptr<const platform::MenuIcon> icon;
  style::Color iconColor;
  std::function<void(const MenuItemContent&)> content;
  std::string id;
  std::function<void(bool)> onHighlight;
};

// The edit target of a menu: who takes the commands, and whether only copying
// and selecting apply.
struct editTarget {
  commander* c = nullptr;
  bool readOnly = false;
  bool selectOnly = false;
  // The widget that is |c| (a selection scope, which never pastes, is not
  // kept): asking about paste reads the clipboard, which may run the window's
  // loop and recycle the node meanwhile.
  std::shared_ptr<Widget> keep;
};

class Menu {
 public:
  Menu() = default;
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // A normal entry with |label|.
  MenuItem& Item(std::string label);
  void Separator();
  // A submenu entry whose child menu |fill| fills now.
  MenuItem& Submenu(std::string label, const std::function<void(Menu&)>& fill);
  Menu& MaxWidth(float w);
  MenuItem& add(std::unique_ptr<MenuItem> item);
  // The standard edit entries for the text under the trigger; nothing without
  // one.
  void EditItems();
  editTarget textCommander() const;

  // Extra styles of this menu only; later calls override earlier ones.
  Menu& Style(std::initializer_list<style::Attr> attrs);
  Menu& ItemStyle(std::initializer_list<style::Attr> attrs);
  Menu& SeparatorStyle(std::initializer_list<style::Attr> attrs);
  // Defaults under the menu's own styles, down the whole submenu tree.
  void panelStyle(const style::Attr& a);
  void item(const style::Attr& a);
  void separator(const style::Attr& a);

  std::vector<std::unique_ptr<MenuItem>> items;
  float maxWidth = 0;
  bool maxSet = false;
  style::Attr style;
  bool styled = false;
  style::Attr itemStyle;
  bool itemStyled = false;
  style::Attr sepStyle;
  bool sepStyled = false;
  // The engine and the trigger node the menu is built for; unset on submenus.
  engine* e = nullptr;
  nodeID owner = 0;
};

// Converts |m| and its submenus; every converted entry is appended to |list|, so
// a command id n names list[n - 1] (ids count depth first from 1).
platform::Menu platformMenu(const Menu& m, std::vector<const MenuItem*>& list);
// The localised label of an edit command.
std::string editLabel(const std::string& name);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MENU_MODEL_H_
