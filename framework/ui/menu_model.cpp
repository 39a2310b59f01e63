/*
 * Builds menus as trees of entries, copies a tree into the snapshot a native popup takes, and adds
 * the edit commands of the text a menu was opened on. The builders append an entry and hand it
 * back, so the setters chain on it. Styles merge in two directions: a menu's own calls go on top
 * of what it has, defaults go beneath. Edit entries ask their target what applies while the menu
 * is built and look the target up again when chosen.
 */
#include "framework/ui/menu_model.h"

#include "framework/i18n/locale.h"
#include "framework/internal/l10n/messages.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/input.h"
#include "framework/ui/textselect.h"

namespace vesk::ui {

// Makes this a checkbox entry even when |on| is false. The kind is overwritten, so of Checked and
// Radio the later call wins.
MenuItem& MenuItem::Checked(bool on) {
  kind = 3;
  checked = on;
  return *this;
}
MenuItem& MenuItem::Radio(bool on) {
  kind = 4;
  checked = on;
  return *this;
}
MenuItem& MenuItem::Disabled(bool on) {
  disabled = on;
  return *this;
}
MenuItem& MenuItem::Danger(bool on) {
  danger = on;
  return *this;
}
MenuItem& MenuItem::Shortcut(Modifiers m, uint16_t k) {
  mods = m;
  key = k;
  return *this;
}
MenuItem& MenuItem::Icon(platform::MenuIcon i) {
  icon = std::make_shared<const platform::MenuIcon>(std::move(i));
  return *this;
}
MenuItem& MenuItem::IconColor(style::Color c) {
  iconColor = c;
  return *this;
}
MenuItem& MenuItem::Subtitle(std::string s) {
  subtitle = std::move(s);
  return *this;
}
MenuItem& MenuItem::Tooltip(std::string s) {
  tooltip = std::move(s);
  return *this;
}
MenuItem& MenuItem::Trailing(std::string s) {
  trailing = std::move(s);
  return *this;
}
MenuItem& MenuItem::ID(std::string s) {
  id = std::move(s);
  return *this;
}
MenuItem& MenuItem::OnClick(std::function<void()> fn) {
  onClick = std::move(fn);
  return *this;
}
MenuItem& MenuItem::OnHighlight(std::function<void(bool)> fn) {
  onHighlight = std::move(fn);
  return *this;
}
MenuItem& MenuItem::Content(std::function<void(const MenuItemContent&)> fn) {
  content = std::move(fn);
  return *this;
}

MenuItem& Menu::add(std::unique_ptr<MenuItem> item) {
  items.push_back(std::move(item));
  return *items.back();
}

MenuItem& Menu::Item(std::string label) {
  auto it = std::make_unique<MenuItem>();
  it->label = std::move(label);
  return add(std::move(it));
}

void Menu::Separator() {
  auto it = std::make_unique<MenuItem>();
  it->kind = 1;
  add(std::move(it));
}

// |fill| runs before the entry joins this menu. The child has neither engine nor trigger node, so
// EditItems called on it adds nothing.
MenuItem& Menu::Submenu(std::string label, const std::function<void(Menu&)>& fill) {
  auto it = std::make_unique<MenuItem>();
  it->label = std::move(label);
  it->kind = 2;
  it->sub = std::make_unique<Menu>();
  if (fill) fill(*it->sub);
  return add(std::move(it));
}

Menu& Menu::MaxWidth(float w) {
  maxWidth = w;
  maxSet = true;
  return *this;
}

namespace {

// Merges the new attributes among themselves, then puts them after |old|, which lets a later call
// win where both set the same attribute.
style::Attr after(const style::Attr& old, std::initializer_list<style::Attr> attrs) {
  const style::Attr added = style::Of(std::span<const style::Attr>(attrs.begin(), attrs.size()));
  return style::Of(old, added);
}

// Merges in the opposite order to after(): |a| comes first, so what a menu already has wins,
// including a default applied earlier. The walk reaches the submenus present now; one added later
// misses the default.
void under(Menu& m, const style::Attr& a, style::Attr Menu::*field, bool Menu::*flag) {
  m.*field = style::Of(a, m.*field);
  m.*flag = true;
  for (auto& it : m.items) {
    if (it->sub) under(*it->sub, a, field, flag);
  }
}

}  // namespace

Menu& Menu::Style(std::initializer_list<style::Attr> attrs) {
  style = after(style, attrs);
  styled = true;
  return *this;
}
Menu& Menu::ItemStyle(std::initializer_list<style::Attr> attrs) {
  itemStyle = after(itemStyle, attrs);
  itemStyled = true;
  return *this;
}
Menu& Menu::SeparatorStyle(std::initializer_list<style::Attr> attrs) {
  sepStyle = after(sepStyle, attrs);
  sepStyled = true;
  return *this;
}
void Menu::panelStyle(const style::Attr& a) { under(*this, a, &Menu::style, &Menu::styled); }
void Menu::item(const style::Attr& a) { under(*this, a, &Menu::itemStyle, &Menu::itemStyled); }
void Menu::separator(const style::Attr& a) { under(*this, a, &Menu::sepStyle, &Menu::sepStyled); }

platform::Menu platformMenu(const Menu& m, std::vector<const MenuItem*>& list) {
  platform::Menu out;
  for (const auto& it : m.items) {
    list.push_back(it.get());
    platform::MenuItem p;
    // The entry is already in |list|, so ids start at 1 for an empty list and a submenu's entries
    // come before the next sibling: A, B holding B1 and B2, then C get 1, 2, 3, 4, 5. Separators
    // use up an id too.
    p.ID = static_cast<int64_t>(list.size());
    p.Type = it->kind;
    p.Label = it->label;
    p.Subtitle = it->subtitle;
    p.Enabled = !it->disabled;
    p.Visible = true;
    p.Checked = it->checked;
    p.ToolTip = it->tooltip;
    p.Accelerator = accelerator(it->mods, it->key);
    if (it->icon) p.Icon = *it->icon;
    if (it->sub) p.Submenu = std::make_shared<platform::Menu>(platformMenu(*it->sub, list));
    out.Items.push_back(std::move(p));
  }
  return out;
}

std::string editLabel(const std::string& name) {
  if (name == "undo") return i18n::Say(l10n::Undo());
  if (name == "cut") return i18n::Say(l10n::Cut());
  if (name == "copy") return i18n::Say(l10n::Copy());
  if (name == "paste") return i18n::Say(l10n::Paste());
  if (name == "delete") return i18n::Say(l10n::Delete());
  // Any other name ends up here, so a new command needs its own branch or it is labelled Select
  // All.
  return i18n::Say(l10n::SelectAll());
}

namespace {

// The per-node lookup: an editor widget takes every command (read-only as it
// says); any other widget that takes commands only copies and selects.
editTarget lookup(engine& e, nodeID id) {
  if (id == 0 || id >= e.ext.size() || !e.ext[id]) return {};
  // A surrounding scope takes the commands ahead of the node's own widget, but just to copy and
  // select. The cast makes both sides commander pointers, and gives null for a node without a
  // widget.
  if (commander* scope = e.commanderOf(id); scope && scope != dynamic_cast<commander*>(e.ext[id]->widget.get())) {
    return {scope, false, true, nullptr};
  }
  Widget* w = e.ext[id]->widget.get();
  auto* c = dynamic_cast<commander*>(w);
  if (!c) return {};
  if (auto* ed = dynamic_cast<textEditor*>(w)) return {c, ed->readOnly(), false, e.ext[id]->widget};
  return {c, false, true, e.ext[id]->widget};
}

}  // namespace

// Moves from inline text to its paragraph, tries that node, then the focused node inside it. A
// result with a null |c| means there is no target.
editTarget Menu::textCommander() const {
  if (!e || !owner || owner >= e->nodes.size()) return {};
  nodeID at = owner;
  // A run of rich text acts for its paragraph, and a paragraph that leaves
  // selection to its surroundings for the scope around it.
  if (e->nodes[at].kind == kInline) {
    const nodeID para = paraOf(*e, e->nodes[at].parent);
    if (para) {
      at = para;
      const textNode* t = richOf(*e, at);
      if (!(t && (t->selectable || t->unselectable))) {
        if (selScope* s = selScopeAround(*e, at); s && s->made) return {s, false, true, nullptr};
      }
    } else {
      while (at && e->nodes[at].kind == kInline) at = e->nodes[at].parent;
    }
  }
  if (editTarget t = lookup(*e, at); t.c) return t;
  // A menu opened on a container can serve an editor focused within it; focus elsewhere is
  // ignored.
  if (e->focused && e->within(e->focused, at)) return lookup(*e, e->focused);
  return {};
}

void Menu::EditItems() {
  const editTarget t = textCommander();
  if (!t.c) return;
  static const std::vector<std::string> kFull = {"undo", "", "cut", "copy", "paste", "delete", "", "selectAll"};
  static const std::vector<std::string> kCopyOnly = {"copy", "", "selectAll"};
  // A native choice arrives later, when the target may be gone: the action
  // finds it again through the node it was built for.
  const uint32_t slot = e->slot, serial = e->serial, gen = e->nodes[owner].gen;
  // A target was found, so textCommander has already checked |e| and |owner|. The click handler
  // gets copies because it may run after this menu is gone.
  const nodeID node = owner;
  for (const std::string& name : t.readOnly || t.selectOnly ? kCopyOnly : kFull) {
    if (name.empty()) {
      Separator();
      continue;
    }
    // Command with false asks whether the command applies, with true it runs it. |t| lives through
    // the loop, so its |keep| holds the widget while these questions are asked.
    Item(editLabel(name)).Disabled(!t.c->Command(name, false)).OnClick([slot, serial, node, gen, name] {
      engine* en = engineAt(slot, serial);
      if (!en || !en->alive(node, gen)) return;
      // A bare menu with the same engine and node repeats the lookup as things stand now; if the
      // focus has moved, it may find another widget.
      Menu again;
      again.e = en;
      again.owner = node;
      if (editTarget now = again.textCommander(); now.c) now.c->Command(name, true);
    });
  }
}

}  // namespace vesk::ui
