// Drawn menus: showing, building the panel and its rows, refreshing in place and
// closing. Navigation lives in menu_nav.cpp.
#include "framework/ui/menu_drawn.h"

#include <cmath>

#include "framework/ui/input.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"

namespace vesk::ui {

namespace st = ::vesk::style;

// Kind 1 is the separator, which can never be chosen. A disabled item can't be chosen either, but
// reached() still lets the highlight land on it when kDisabledReached is set.
bool choosable(const MenuItem& it) { return it.kind != 1 && !it.disabled; }
bool reached(const MenuItem& it) { return choosable(it) || (it.kind != 1 && kDisabledReached); }

// Undoes the sRGB transfer curve per channel and weights the results, giving 0 for black and 1 for
// white. Alpha plays no part, so a translucent color counts as if it were opaque.
double relativeLuminance(const style::Color& c) {
  auto lin = [](uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B);
}

// The lighter color goes on top, so argument order doesn't matter. The result runs from 1 for
// equal luminance to 1.05 / 0.05 = 21 for black and white.
double contrastRatio(const style::Color& a, const style::Color& b) {
  double l1 = relativeLuminance(a), l2 = relativeLuminance(b);
  if (l1 < l2) std::swap(l1, l2);
  return (l1 + 0.05) / (l2 + 0.05);
}

// The bar drops to whatever ref itself reaches on bg: if ref manages only 3.2, fg needs 3.2 rather
// than 4.5. With fg equal to ref the answer is therefore always true.
bool legibleOn(const style::Color& fg, const style::Color& bg, const style::Color& ref) {
  return contrastRatio(fg, bg) >= std::min(4.5, contrastRatio(ref, bg));
}

bool mutedLegibleOn(const style::Color& fg, const style::Color& bg, const style::Color& ref) {
  return contrastRatio(fg, bg) >= std::min(3.0, contrastRatio(ref, bg));
}

namespace {

bool sameColor(const style::Color& a, const style::Color& b) {
  return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A && a.token == b.token && a.set == b.set &&
         a.wide[0] == b.wide[0] && a.wide[1] == b.wide[1] && a.wide[2] == b.wide[2];
}

bool sameIcon(const std::shared_ptr<const platform::MenuIcon>& a,
              const std::shared_ptr<const platform::MenuIcon>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->Template == b->Template && a->PNG == b->PNG;
}

}  // namespace

// Decides which rows update() may keep. The submenu and the content callback are compared by
// presence only, so a kept row goes on showing what its earlier content callback built, while
// changes inside an open submenu reach it through sub->update().
bool sameMenuItem(const MenuItem& a, const MenuItem& b) {
  return a.label == b.label && a.subtitle == b.subtitle && a.trailing == b.trailing && a.tooltip == b.tooltip &&
         a.kind == b.kind && a.checked == b.checked && a.disabled == b.disabled && a.danger == b.danger &&
         a.mods == b.mods && a.key == b.key && sameColor(a.iconColor, b.iconColor) && a.id == b.id &&
         !a.sub == !b.sub && !a.content == !b.content && sameIcon(a.icon, b.icon);
}

style::Attr menuStyle() {
  st::BoxShadow sh;
  sh.Y = 6;
  sh.Blur = 20;
  sh.Color.A = 41;
  sh.Color.set = true;
  return st::Of(st::Padding(4), st::Radius(8), styleattr::ThemeRadius(true), st::MinWidth(160),
                st::Overflow(st::OverflowMode(3)),
                st::Background(roleColor(1)), st::BorderWidth(1), st::BorderColor(roleColor(5)), st::Shadow(sh));
}

style::Attr menuRowStyle() {
  return st::Of(st::Direction(st::Axis::Row), st::Align(st::Alignment(2)), st::Gap(8), st::Padding(4, 8),
                st::MinHeight(24), st::Radius(5), styleattr::ThemeRadius(true));
}

style::Attr menuSeparatorStyle() {
  return st::Of(st::Height(1), st::Margin(4, 0), st::NoShrink(true), st::Background(roleColor(5)));
}

style::Attr menuHiStyle() { return st::Of(st::Background(roleColor(8)), st::TextColor(roleColor(11))); }

drawnMenu::drawnMenu(Context ctx, std::shared_ptr<Menu> menu, drawnMenu* up, std::function<void()> done)
    : c(ctx), m(std::move(menu)), parent(up), closed(std::move(done)) {}

// The alive flag drops first, so callbacks that hold it weakly do nothing during teardown. The
// submenu goes before the rows of this menu.
drawnMenu::~drawnMenu() {
  *alive = false;
  if (aimCancel) aimCancel();
  sub.reset();
  for (auto& r : made) r.owner.Dispose();
}

drawnMenu& drawnMenu::root() {
  drawnMenu* d = this;
  while (d->parent) d = d->parent;
  return *d;
}

// The nearest menu up the chain with maxSet decides, even if its value is 0, which callers take as
// no limit. A submenu without its own setting thus inherits its parent's.
float drawnMenu::maxWidthOf() const {
  for (const drawnMenu* d = this; d; d = d->parent) {
    if (d->m && d->m->maxSet) return d->m->maxWidth;
  }
  return 0;
}

uint8_t drawnMenu::role(const MenuItem& it) { return it.kind == 3 ? 41 : it.kind == 4 ? 42 : 40; }

// Room is decided for the whole menu: one checkable item, checked or not, or one icon makes each
// item row reserve that column, so labels stay aligned.
void drawnMenu::menuRoom(const Menu& menu, bool& mk, bool& ic) {
  mk = ic = false;
  for (const auto& it : menu.items) {
    mk = mk || it->kind == 3 || it->kind == 4;
    ic = ic || it->icon != nullptr;
  }
}

bool drawnMenu::rtl(nodeID id) const {
  engine& e = en();
  for (nodeID a = id; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    if (a < e.ext.size() && e.ext[a] && e.ext[a]->dir) return e.ext[a]->dir == 2;
  }
  return e.rtl;
}

// The signals must exist before the layer is pushed, because build() makes its selector from hi
// and the rows read subAt.
void drawnMenu::show(bool byKey) {
  if (!hi) hi = reactive::NewSignal<int>(-1);
  if (!subAt) subAt = reactive::NewSignal<int>(-1);
  std::weak_ptr<bool> live = alive;
  l.dismiss = [this, live] {
    if (auto a = live.lock(); a && *a) close();
  };
  aimed = -1;
  en().pushLayer(l, [this](Element r) {
    panel = r;
    build();
  });
  if (!l.open) return;
  // Opened by key, the menu highlights the first item step() finds going forward from -1. Opened
  // otherwise, a top-level menu focuses its panel, while a submenu leaves focus where it was.
  if (byKey) {
    setHi(step(-1, 1), true);
  } else if (!parent) {
    en().setFocus(panel.id, false);
  }
}

void drawnMenu::build() {
  engine& e = en();
  const float mw = maxWidthOf();
  // The look is the panel's base: only a base composes with the theme's
  // metrics, which is how its corners follow the theme's radius.
  panel.baseStyle({menuStyle()});
  panel.Style({mw > 0 ? st::MaxWidth(mw) : style::Attr{}, m->style});
  std::weak_ptr<bool> live = alive;
  nodeExt& px = e.x(panel.id);
  px.onKey = [this, live](const KeyEvent& ev) {
    auto a = live.lock();
    return a && *a && key(ev);
  };
  px.onMove = [this, live](float, float) {
    if (auto a = live.lock(); a && *a) moved();
  };
  px.role = 38;
  e.n(panel.id).flags |= kFocusable;
  // A label already set is kept. The trigger is checked against its generation as well as its id
  // before its name is read.
  if (px.label.empty()) {
    if (parent) {
      px.label = name;
    } else if (trigger && e.alive(trigger, triggerGen)) {
      // A button named by its content, or through the element that labels
      // it, names its menu just the same.
      px.label = e.accessName(trigger);
    }
  }
  sel = reactive::NewSelector(hi);
  // Each row lives in its own root owner, so it has to be disposed explicitly when the panel's
  // owner is cleaned up. Clearing the list keeps the destructor from disposing the rows a second
  // time.
  reactive::OnCleanup([this, live] {
    auto a = live.lock();
    if (!a || !*a) return;
    for (auto& r : made) r.owner.Dispose();
    made.clear();
  });
  buildRows(0);
}

// Appends rows for items k and up, so made and rows must hold exactly k entries on entry;
// otherwise their indexes no longer match the items. Separate root owners let removeRows() drop a
// tail without touching the rows before it.
void drawnMenu::buildRows(size_t k) {
  menuRoom(*m, marks, icons);
  for (size_t a = k; a < m->items.size(); a++) {
    menuRow r;
    r.owner = reactive::NewRoot();
    const MenuItem& it = *m->items[a];
    r.owner.Run([&] {
      Context rc{c.e, panel.id, 0, c.slot, c.serial};
      contextScope in(&rc);
      r.id = rowIn(a, it);
    });
    // A separator is stored as 0 here, so it can't be focused through rows, but made keeps its
    // real id for removeRows().
    rows.push_back(it.kind == 1 ? 0 : r.id);
    made.push_back(std::move(r));
  }
}

nodeID drawnMenu::rowIn(size_t i, const MenuItem& it) {
  engine& e = en();
  if (it.kind == 1) {
    Element s = Box();
    s.Style({menuSeparatorStyle(), m->sepStyled ? m->sepStyle : style::Attr{}});
    s.Role(48);
    return s.id;
  }
  const int idx = static_cast<int>(i);
  const bool disabled = it.disabled, danger = it.danger;
  Element row = Box();
  const nodeID rid = row.id;
  // Captures copies rather than the item, since update() can replace the menu while this row
  // stays. The copies remain right because a row is kept only if its index, disabled and danger
  // are unchanged.
  auto look = [this, idx, disabled, danger, rid]() -> style::Attr {
    const bool h = sel.Is(idx);
    ThemeOf(c);  // follows theme changes
    if (h && disabled) return st::Of(st::Background(roleColor(3)), st::TextColor(roleColor(7)));
    if (!h) {
      if (disabled) return st::TextColor(roleColor(7));
      if (danger) return st::TextColor(roleColor(12));
      return style::Attr{};
    }
    if (danger) {
      auto t = en().themeOf(rid);
      // Danger color survives the highlight only if it reads well enough on the accent. If
      // AccentText reaches 4.0 there, a Danger of 4.2 stays, while one of 3.5 gives way to the
      // normal highlight colors.
      if (t && legibleOn(t->resolve(t->Danger), t->resolve(t->Accent), t->resolve(t->AccentText))) {
        return st::Of(menuHiStyle(), st::TextColor(roleColor(12)));
      }
    }
    return menuHiStyle();
  };
  row.baseStyle({menuRowStyle()});
  row.Style({m->itemStyled ? m->itemStyle : style::Attr{}, st::Dynamic(look)});
  row.Role(role(it));
  row.Label(it.label);
  if (!it.id.empty()) row.Key(it.id);
  e.n(rid).flags |= kFocusable | kHoverTracked;
  FocusRing(row, false);
  std::string desc;
  for (const std::string* s : {&it.subtitle, &it.trailing, &it.tooltip}) {
    if (s->empty()) continue;
    if (!desc.empty()) desc += "\n";
    desc += *s;
  }
  if (!it.tooltip.empty()) {
    Tooltip(row, it.tooltip);
    // When the tooltip is the only extra text, Tooltip() alone deals with it. The joined
    // description is written only if a subtitle or trailing text adds something.
    if (desc != it.tooltip) e.x(rid).description = desc;
  } else {
    e.x(rid).description = desc;
  }
  if (it.checked) row.Checked(true);
  e.x(rid).accessDisabled = disabled;
  if (std::string keys = shortcutText(it.mods, it.key); !keys.empty()) row.KeyShortcuts(keys);
  if (it.sub) {
    e.x(rid).states |= platform::StateExpandable;
    reactive::Signal<int> at = subAt;
    expands(row, [at, idx] { return at.Get() == idx; });
  }
  std::weak_ptr<bool> live = alive;
  e.x(rid).onHover = [this, live, idx](bool in) {
    if (auto a = live.lock(); a && *a && in) pointerAt(idx);
  };
  row.OnClick([this, live, idx] {
    if (auto a = live.lock(); a && *a) activate(idx, false);
  });

  const bool single = maxWidthOf() > 0;
  // Secondary text stays muted, even on a highlighted disabled row. On an enabled highlighted row
  // it switches to the highlight's own text color if the muted one falls below the lower of 3.0
  // and AccentText's contrast.
  auto muted = [this, idx, disabled, rid]() -> style::Attr {
    if (sel.Is(idx) && !disabled) {
      ThemeOf(c);
      auto t = en().themeOf(rid);
      if (t && !mutedLegibleOn(t->resolve(t->TextMuted), t->resolve(t->Accent), t->resolve(t->AccentText))) {
        return st::TextColor(roleColor(11));
      }
    }
    return st::TextColor(roleColor(7));
  };
  row.Children([&] {
    if (marks) {
      // An unchecked item still gets an empty text of width 12, which holds its label in line with
      // the checked ones.
      const char* mark = !it.checked ? "" : it.kind == 4 ? "•" : "✓";
      Text(mark).Style({st::Width(12), st::NoShrink(true)});
    }
    if (icons) iconSlot(it, i);
    Element body = Column();
    body.Style({st::Grow(1)});
    body.Children([&] {
      // Custom content replaces only the label and subtitle. The return leaves just this inner
      // lambda, so trailing text, shortcut and submenu arrow are still added.
      if (it.content) {
        MenuItemContent mc;
        reactive::Selector<int> s = sel;
        mc.Highlighted = reactive::NewMemo([s, idx] { return s.Is(idx); });
        mc.Disabled = disabled;
        it.content(mc);
        return;
      }
      Text(it.label).Style({single ? st::SingleLine(true) : style::Attr{}});
      if (!it.subtitle.empty()) {
        auto t = en().themeOf(rid);
        const float fs = t ? t->FontSize - 1 : 0;
        Text(it.subtitle).Style({st::Dynamic(muted), fs > 0 ? st::FontSize(fs) : style::Attr{},
                                 single ? st::SingleLine(true) : style::Attr{}});
      }
    });
    if (!it.trailing.empty()) Text(it.trailing).Style({st::Dynamic(muted)});
    if (const std::string sc = shortcutText(it.mods, it.key); !sc.empty()) Text(sc).Style({st::Dynamic(muted)});
    if (it.sub) Text("›").Style({st::Dynamic(muted)});
  });
  return rid;
}

// No icon-drawing hook is installed here, so the slot keeps its room and stays
// empty.
void drawnMenu::iconSlot(const MenuItem& it, size_t i) {
  (void)it, (void)i;
  Box().Style({st::Width(16), st::Height(16), st::NoShrink(true)});
}

// Works from the end, so with five rows and k = 2 it drops 4, 3 and 2. Disposing an owner may
// already have retired its node, hence the check before e.remove().
void drawnMenu::removeRows(size_t k) {
  engine& e = en();
  for (size_t j = made.size(); j > k; j--) {
    menuRow& r = made[j - 1];
    r.owner.Dispose();
    if (r.id && r.id < e.nodes.size() && !(e.nodes[r.id].flags & kRetired)) e.remove(r.id);
  }
  if (made.size() > k) made.resize(k);
  if (rows.size() > k) rows.resize(k);
}

// Keeps the longest run of unchanged leading rows and rebuilds the rest. An empty menu closes
// instead, and the new menu takes over the old one's width limit and styles.
void drawnMenu::update(std::shared_ptr<Menu> n) {
  if (!l.open || !n) return;
  if (n->items.empty()) {
    close();
    return;
  }
  const std::shared_ptr<Menu> o = m;
  n->maxWidth = o->maxWidth;
  n->maxSet = o->maxSet;
  n->style = o->style;
  n->styled = o->styled;
  n->itemStyle = o->itemStyle;
  n->itemStyled = o->itemStyled;
  n->sepStyle = o->sepStyle;
  n->sepStyled = o->sepStyled;
  bool nm = false, ni = false;
  menuRoom(*n, nm, ni);
  size_t k = 0;
  // If the mark or icon column appears or disappears, k stays 0 and all rows are rebuilt, because
  // each one has that column built in.
  if (nm == marks && ni == icons) {
    while (k < o->items.size() && k < n->items.size() && sameMenuItem(*o->items[k], *n->items[k])) k++;
  }
  if (sub) {
    std::weak_ptr<bool> live = alive;
    if (subOf >= 0 && static_cast<size_t>(subOf) < k) {
      // The aliasing pointer points at the submenu but shares ownership of the whole new menu,
      // keeping it alive. An index below k means the item still has a submenu.
      sub->update(std::shared_ptr<Menu>(n, n->items[subOf]->sub.get()));
    } else {
      sub->close();
    }
    // A highlight handler in the submenu may have closed the whole chain.
    if (live.expired()) return;
  }
  engine& e = en();
  // Focus has to be looked up now, as the rows that may hold it are about to be removed.
  bool focusGone = false;
  for (size_t j = k; j < made.size(); j++) {
    if (made[j].id && e.focused && e.within(e.focused, made[j].id)) focusGone = true;
  }
  // The highlight stays put within the kept rows. Past them it follows the item's id: an item
  // moved from 3 to 5 takes it along, and a vanished id clears it. An item without an id keeps its
  // index if that is still reachable. Among duplicate ids the last one wins.
  const int g = hi.Peek();
  int h = -1;
  if (g >= 0 && static_cast<size_t>(g) < k) {
    h = g;
  } else if (g >= 0 && static_cast<size_t>(g) < o->items.size() && !o->items[g]->id.empty()) {
    for (size_t j = n->items.size(); j > k; j--) {
      const MenuItem& it = *n->items[j - 1];
      if (it.id == o->items[g]->id && reached(it)) {
        h = static_cast<int>(j - 1);
        break;
      }
    }
  } else if (g >= 0 && static_cast<size_t>(g) < n->items.size() && reached(*n->items[g])) {
    h = g;
  }
  // The highlight handlers may close the menu, which destroys it.
  if (h != g && !tell(g, false)) return;
  removeRows(k);
  m = n;
  {
    // Rows are built under the panel, each in its own root owner.
    Context pc{c.e, panel.id, 0, c.slot, c.serial};
    contextScope in(&pc);
    buildRows(k);
  }
  if (h != g) {
    // Set only after the new rows exist, since h indexes the new menu.
    hi.Set(h);
    if (!tell(h, true)) return;
  }
  if (focusGone) {
    if (h >= 0 && static_cast<size_t>(h) < rows.size() && rows[h]) {
      e.setFocus(rows[h], e.focusVisible);
    } else {
      e.setFocus(panel.id, false);
    }
  }
}

// Does nothing when the menu isn't open, so repeated calls are harmless. The submenu closes first,
// then the highlight is cleared and reported, then the layer is popped.
void drawnMenu::close() {
  if (!l.open) return;
  // A highlight handler in the submenu may have closed this menu meanwhile.
  if (sub && (!closeSub() || !l.open)) return;
  stopAim();
  if (hi && hi.Peek() >= 0) {
    const int g = hi.Peek();
    hi.Set(-1);
    // A handler that closed the menu again has finished this close.
    if (!tell(g, false)) return;
  }
  en().popLayer(l);
  // The callback may destroy this menu: nothing touches it afterwards.
  auto done = std::move(closed);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly and the
  // callback can run only once.
  closed = nullptr;
  if (done) done();
}

}  // namespace vesk::ui
