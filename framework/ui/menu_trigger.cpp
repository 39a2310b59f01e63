// Menu triggers: setting one up, building the menu under a watch, and showing
// it natively or drawn.
#include "framework/ui/menu_trigger.h"

#include "framework/ui/input.h"
#include "framework/ui/richtext.h"

namespace vesk::ui {

namespace key = platform::key;

// A trigger goes with its node's extension, which may happen without its
// building owner being disposed: the open menu and the watch must not outlive it.
menuTrigger::~menuTrigger() {
  if (root_) root_.Dispose();
  engine* e = engineAt(c.slot, c.serial);
  if (!e) return;
  if (e->menuOpen == this) e->menuOpen = nullptr;
  if (dm && dm->isOpen()) {
    // This runs while the engine recycles the node; popping a layer there would
    // change the node store under it, so the menu closes right after.
    std::shared_ptr<drawnMenu> orphan(std::move(dm));
    orphan->closed = nullptr;
    Post(c, [orphan] { orphan->close(); });
  }
}

bool menuTrigger::rtl(nodeID id) const {
  engine& e = *c.e;
  for (nodeID a = id; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    if (a < e.ext.size() && e.ext[a] && e.ext[a]->dir) return e.ext[a]->dir == 2;
  }
  return e.rtl;
}

void menuTrigger::toggle(bool byKey) {
  if (open.Peek()) {
    close();
  } else {
    show({0, 0}, byKey);
  }
}

void menuTrigger::openAt(scene::PointF at, bool byKey) {
  close();
  show(at, byKey);
}

void menuTrigger::close() {
  if (dm) dm->close();
}

std::shared_ptr<Menu> menuTrigger::dress(std::shared_ptr<Menu> m) const {
  if (!button || !opts || !m) return m;
  if (!opts->Panel.empty()) {
    m->style = style::Of(opts->Panel, m->style);
    m->styled = true;
    for (auto& it : m->items) {
      if (it->sub) it->sub->panelStyle(opts->Panel);
    }
  }
  if (!opts->Item.empty()) m->item(opts->Item);
  if (!opts->Separator.empty()) m->separator(opts->Separator);
  return m;
}

void menuTrigger::show(scene::PointF at, bool byKey) {
  const nodeID node = el.node();
  if (!node) return;
  engine& e = *el.eng();
  const uint32_t gen = e.nodes[node].gen;
  // The open state may have been written false while this trigger's menu is
  // still shown: that menu goes first, or it would stay on the stack with
  // nothing left to close it.
  if (dm) close();
  if (!el.node()) return;

  // The first build is kept for showing; later ones refresh the drawn menu.
  struct firstBuild {
    bool pending = true;
    std::shared_ptr<Menu> menu;
  };
  auto fb = std::make_shared<firstBuild>();
  root_ = reactive::NewRoot();
  root_.Run([&] {
    reactive::NewWatch(
        [this, node, gen]() -> std::shared_ptr<Menu> {
          engine* en = engineAt(c.slot, c.serial);
          if (!en || !en->alive(node, gen)) return nullptr;
          auto menu = std::make_shared<Menu>();
          menu->e = en;
          menu->owner = node;
          Context bc = c;
          contextScope in(&bc);
          if (build) build(*menu);
          return menu;
        },
        [this, fb](const std::shared_ptr<Menu>& n, const std::shared_ptr<Menu>&) {
          if (fb->pending) {
            fb->pending = false;
            fb->menu = n;
            return;
          }
          if (dm && dm->isOpen() && n) dm->update(dress(n));
        },
        nullptr);
  });
  fb->pending = false;
  std::shared_ptr<Menu> first = std::move(fb->menu);
  if (!first || first->items.empty()) {
    root_.Dispose();
    if (open.Peek()) open.Set(false);
    return;
  }

  const scene::Rect box = e.posedRect(node, e.absRect(node));
  const bool right_to_left = rtl(node);
  if (button) at = {right_to_left ? box.X + box.W : box.X, box.Y + box.H};

  if (!drawn && !e.drawnMenus) {
    if (auto t = e.tips) t->opened(node);
    auto list = std::make_shared<std::vector<const MenuItem*>>();
    platform::Menu pm = platformMenu(*first, *list);
    pm.RightToLeft = right_to_left;
    scene::PointF p = at;
    if (e.zoom && e.zoom->z != 1) p = {p.X * e.zoom->z, p.Y * e.zoom->z};
    const uint32_t slot = c.slot, serial = c.serial;
    // The callback holds the built menu: its entries outlive the trigger's watch.
    auto chosen = [menu = first, list, slot, serial](int64_t id) {
      engine* en = engineAt(slot, serial);
      if (!en || id < 1 || static_cast<size_t>(id) > list->size()) return;
      const MenuItem* it = (*list)[static_cast<size_t>(id - 1)];
      if (!it->onClick || it->disabled) return;
      auto fn = it->onClick;
      en->handle(fn);
    };
    if (e.h && e.h->popupMenu(p.X, p.Y, pm, chosen)) {
      root_.Dispose();
      return;
    }
  }

  if (e.menuOpen && e.menuOpen != this) {
    menuTrigger* other = e.menuOpen;
    other->close();
  }
  e.menuOpen = this;
  auto menu = button ? dress(first) : first;
  dm = std::make_unique<drawnMenu>(c, menu, nullptr, [this] {
    root_.Dispose();
    std::unique_ptr<drawnMenu> gone = std::move(dm);
    if (engine* en = engineAt(c.slot, c.serial); en && en->menuOpen == this) en->menuOpen = nullptr;
    open.Set(false);
    // |gone| is the menu whose close() runs this; it ends with this scope.
    (void)gone;
  });
  dm->l.flags = kLayerDismissOutside | kLayerEscape;
  if (button) {
    dm->trigger = node;
    dm->triggerGen = gen;
    dm->l.anchor = node;
    if (opts) {
      dm->l.place = opts->Placement;
    } else {
      dm->l.place = Placement{0, 0, 4, 0, false};
    }
  } else {
    dm->l.at = {at.X, at.Y, 0, 0};
    dm->l.from = node;
    dm->l.fromGen = gen;
    dm->l.byFrom = true;
  }
  open.Set(true);
  drawnMenu* shown = dm.get();
  shown->show(byKey);
  if (!button && !byKey && dm.get() == shown && dm && e.pressed == 0) e.menuRelease = dm->releaseFrom(at);
}

std::shared_ptr<menuTrigger> menuTriggerWith(Element el, std::function<void(Menu&)> build, bool drawn,
                                             bool button, std::optional<reactive::Signal<bool>> open) {
  const nodeID node = el.node();
  if (!node) return nullptr;
  engine& e = *el.eng();
  auto t = std::make_shared<menuTrigger>();
  t->el = el;
  t->build = std::move(build);
  t->drawn = drawn;
  t->button = button;
  t->open = open ? *open : reactive::NewSignal<bool>(false);
  t->c = Context{&e, node, 0, e.slot, e.serial};
  t->building = reactive::CurrentOwner();
  std::weak_ptr<menuTrigger> weak = t;
  reactive::OnCleanup([weak] {
    if (auto s = weak.lock()) s->close();
  });
  nodeExt& x = e.x(node);
  if (!button) {
    x.onMenu = [t](bool byKey, float px, float py) { t->openAt({px, py}, byKey); };
    if (e.n(node).kind == kInline) {
      // The paragraph counts a run with a menu as interactive; the hook opens
      // the menu only when it has entries.
      if (!x.run) x.run = std::make_shared<runDesc>();
      x.run->menu = [weak](bool byKey, float px, float py) {
        auto s = weak.lock();
        if (!s || !s->c.e) return false;
        Menu m;
        m.e = s->c.e;
        m.owner = s->c.parent;
        if (s->build) reactive::Untrack([&] { s->build(m); });
        if (m.items.empty()) return false;
        s->openAt({px, py}, byKey);
        return true;
      };
    }
    return t;
  }
  e.n(node).flags |= kFocusable;
  if (x.role == 0 || x.role == 2) x.role = 28;
  if (!x.widget) x.widget = t;
  reactive::Signal<bool> o = t->open;
  expands(el, [o] { return o.Get(); });
  el.OnClick([weak] {
    if (auto s = weak.lock()) s->toggle(true);
  });
  auto before = x.onPointer;
  if (!before) x.fingerPans = true;
  e.x(node).onPointer = [weak, before, node](const PointerEvent& ev) {
    auto s = weak.lock();
    if (s && ev.Kind == 1 && ev.Button == 0) {
      engine& en = *s->c.e;
      if (en.pressed == node && !en.byFinger) {
        // The press ends here: its release belongs to the menu, which may
        // choose the entry it lands on.
        en.pressed = 0;
        en.pressLive = false;
        en.setState(node, kPressed, false);
        s->toggle(false);
        if (s->dm) en.menuRelease = s->dm->releaseFrom(ev.Window);
      }
    }
    if (before) before(ev);
  };
  e.x(node).onKey = [weak](const KeyEvent& ev) {
    auto s = weak.lock();
    if (!s || ev.Mods) return false;
    switch (ev.Key) {
      case key::kEnter:
      case key::kSpace:
      case key::kDown:
        s->toggle(true);
        return true;
      case key::kUp:
        if (!s->open.Peek()) {
          s->show({0, 0}, true);
          if (s->dm) s->dm->setHi(s->dm->step(static_cast<int>(s->dm->m->items.size()), -1), true);
        }
        return true;
      default:
        return false;
    }
  };
  return t;
}

Element ContextMenu(Element el, std::function<void(Menu&)> build) {
  menuTriggerWith(el, std::move(build), false, false);
  return el;
}

Element PopoverMenu(Element el, std::function<void(Menu&)> build) {
  menuTriggerWith(el, std::move(build), true, false);
  return el;
}

Element PopoverMenuButton(Element el, PopoverMenuButtonOptions opts, std::function<void(Menu&)> build) {
  auto t = menuTriggerWith(el, std::move(build), true, true, opts.Open);
  if (t) t->opts = std::make_shared<PopoverMenuButtonOptions>(std::move(opts));
  return el;
}

bool engine::showsSelection(nodeID id) {
  if (unfocused || id == 0) return false;
  if (id == focused) return true;
  menuTrigger* t = menuOpen;
  if (!t || !t->dm || !t->dm->isOpen()) return false;
  const layer* l = layerOf(t->dm->l.root);
  if (!l || l->ret != id || id >= nodes.size()) return false;
  return l->retGen == nodes[id].gen && !(nodes[id].flags & kRetired);
}

}  // namespace vesk::ui
