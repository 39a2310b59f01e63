// Presses, capture, clicks and hover. Handlers run through handle and may
// change the tree, so nodes are kept as (id, generation) and re-read after every
// call into application code.
#include <algorithm>
#include <cmath>

#include "framework/ui/access.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

constexpr uint16_t kPressable = kFocusable | kPointerTarget | kTextEdit | kDragRegion;
constexpr uint16_t kGone = kHidden | kRetired | kLeaving;
constexpr nodeID kDeciding = 0xFFFFFFFF;

bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

}  // namespace

void engine::pointerTo(nodeID id, int kind, int button, int clicks, float x, float y) {
  if (!id || id >= nodes.size() || (nodes[id].flags & kRetired)) return;
  nodeExt* E = ext[id].get();
  if (!E || !E->onPointer) return;
  PointerEvent ev;
  ev.Kind = kind;
  ev.Window = {x, y};
  if (finite(x, y)) {
    const scene::PointF p = unposed(id, x, y);
    const scene::Rect r = absRect(id);
    ev.X = p.X - r.X;
    ev.Y = p.Y - r.Y;
  }
  ev.Button = button;
  ev.Clicks = kind == 1 || kind == 3 ? clicks : 0;
  ev.Mods = mods;
  ev.Pointer = ptr;
  ev.Pressure = kind == 3 || kind == 4 ? 0 : pressure;
  auto fn = E->onPointer;
  handle([&] { fn(ev); });
}

// --- hover ---

void engine::setHover(nodeID id) {
  if (id == 0) setUnder(0);
  moveHover(id);
}

void engine::moveHover(nodeID h) {
  if (h == hovered && !hoverLost) return;
  if (h && (h >= nodes.size() || (nodes[h].flags & kRetired))) h = 0;
  hovered = h;
  hoverLost = false;
  auto has = [](const std::vector<nodeRef>& chain, const nodeRef& r) {
    return std::any_of(chain.begin(), chain.end(),
                       [&](const nodeRef& c) { return c.id == r.id && c.gen == r.gen; });
  };
  std::vector<nodeRef> after;
  for (nodeID a = h; a; a = nodes[a].parent) after.push_back({a, nodes[a].gen});
  const std::vector<nodeRef> before = hoverChain;
  // The chain holds what the nodes have been told so far: a handler that moves
  // hover again starts from there, and this move then ends where that one left
  // off, so every enter keeps its leave.
  for (const nodeRef& r : before) {
    if (!alive(r.id, r.gen) || has(after, r)) continue;
    std::erase_if(hoverChain, [&](const nodeRef& c) { return c.id == r.id && c.gen == r.gen; });
    setState(r.id, kHovered, false);
    if (!alive(r.id, r.gen)) continue;
    if (nodeExt* E = ext[r.id].get(); E && E->onHover) {
      auto fn = E->onHover;
      handle([&] { fn(false); });
      if (hovered != h) return;
    }
  }
  std::vector<bool> stays(after.size());
  for (size_t i = 0; i < after.size(); i++) stays[i] = has(before, after[i]);
  for (size_t i = 0; i < after.size(); i++) {
    const nodeRef r = after[i];
    if (!alive(r.id, r.gen) || stays[i]) continue;
    hoverNext.clear();
    for (size_t j = 0; j < after.size(); j++) {
      if (j <= i || stays[j]) hoverNext.push_back(after[j]);
    }
    std::swap(hoverChain, hoverNext);
    if (!(nodes[r.id].state & kDisabled)) setState(r.id, kHovered, true);
    if (!alive(r.id, r.gen)) continue;
    if (nodeExt* E = ext[r.id].get(); E && E->onHover) {
      auto fn = E->onHover;
      handle([&] { fn(true); });
      if (hovered != h) return;
    }
  }
  hoverChain = std::move(after);
  if (hovered == 0 && under && bars) bars->overBars(pointer.X, pointer.Y);
  updateCursor();
  if (auto t = tips) t->update();
}

void engine::hoverAt(float x, float y) {
  stats.Hovers++;
  auto [t, u] = hitUnder(x, y);
  moveHover(t);
  setUnder(u);
}

void engine::rehover() {
  hoverMoved = moved;
  if (pointerIn && !pressed && !pressLive && finite(pointer.X, pointer.Y)) hoverAt(pointer.X, pointer.Y);
  if (hoverLost) setHover(hovered);
}

void engine::pressHover(float x, float y) {
  if (!pressMoved) {
    pressMoved = true;
    pressChain = hoverChain;
  }
  const nodeID held = pressed;
  for (size_t i = 0; i < pressChain.size(); i++) {
    const nodeRef r = pressChain[i];
    if (r.id == held || !alive(r.id, r.gen)) continue;
    bool inside = false;
    if (finite(x, y)) {
      const scene::PointF p = unposed(r.id, x, y);
      const scene::Rect b = absRect(r.id);
      inside = p.X >= b.X && p.X < b.X + b.W && p.Y >= b.Y && p.Y < b.Y + b.H;
    }
    auto at = std::find_if(hoverChain.begin(), hoverChain.end(),
                           [&](const nodeRef& c) { return c.id == r.id && c.gen == r.gen; });
    const bool was = at != hoverChain.end();
    if (inside == was) continue;
    if (inside) {
      hoverChain.push_back(r);
      if (!(nodes[r.id].state & kDisabled)) setState(r.id, kHovered, true);
    } else {
      hoverChain.erase(at);
      setState(r.id, kHovered, false);
    }
    if (!alive(r.id, r.gen)) continue;
    if (nodeExt* E = ext[r.id].get(); E && E->onHover) {
      auto fn = E->onHover;
      handle([&] { fn(inside); });
    }
  }
}

void engine::setUnder(nodeID u) {
  if (u == under) return;
  if (u && (u >= nodes.size() || (nodes[u].flags & kRetired))) u = 0;
  const nodeID old = under;
  if (bars) {
    for (nodeID a = old; a && !(nodes[a].flags & kRetired) && !within(u, a); a = nodes[a].parent) {
      bars->barsHover(a);
    }
    for (nodeID a = u; a && !(nodes[a].flags & kRetired) && !within(old, a); a = nodes[a].parent) {
      bars->barsHover(a);
    }
  }
  under = u;
}

void engine::updateCursor() {
  uint8_t shape = 1;
  if (!(bars && bars->overBar())) {
    // The nearest element with an opinion decides: a styled cursor, or a busy
    // state told for assistive technology, whichever comes first.
    for (nodeID a = hovered; a && a < nodes.size(); a = nodes[a].parent) {
      if (nodes[a].flags & kRetired) break;
      if (const auto c = static_cast<uint8_t>(style(a).Cursor)) {
        shape = c;
        break;
      }
      const nodeExt* E = ext[a].get();
      if (const int c = E && E->props ? E->props->cursor() : 0; c > 0) {
        shape = static_cast<uint8_t>(c);
        break;
      }
    }
  }
  if (shape != cursor) {
    cursor = shape;
    h->setCursor(shape - 1);
  }
}

void engine::track(float x, float y) {
  if (!finite(x, y)) return;
  for (nodeID a = hovered; a && a < nodes.size(); a = nodes[a].parent) {
    nodeExt* E = ext[a].get();
    if (E && E->onMove) {
      const scene::PointF p = unposed(a, x, y);
      const scene::Rect r = absRect(a);
      auto fn = E->onMove;
      handle([&] { fn(p.X - r.X, p.Y - r.Y); });
      break;
    }
  }
  for (nodeID a = hovered; a && a < nodes.size(); a = nodes[a].parent) {
    nodeExt* E = ext[a].get();
    auto* t = E ? dynamic_cast<pointerTracker*>(E->widget.get()) : nullptr;
    std::shared_ptr<Widget> keep = t ? E->widget : nullptr;
    if (!t && E && E->scope) {
      // A container that carries a selection scope.
      t = dynamic_cast<pointerTracker*>(E->scope.get());
      keep = E->scope;
    }
    if (!t) continue;
    const scene::PointF p = unposed(a, x, y);
    const scene::Rect r = absRect(a);
    int shape = 0;
    handle([&] { shape = t->pointerOver(p.X - r.X, p.Y - r.Y); });
    if (shape > 0 && shape < 256) {
      if (static_cast<uint8_t>(shape) != cursor) {
        cursor = static_cast<uint8_t>(shape);
        h->setCursor(shape - 1);
      }
    } else {
      updateCursor();
    }
    break;
  }
}

// --- presses ---

void engine::pointerMoved(uint8_t m, float x, float y) {
  if (!finite(x, y)) return;
  pointer = {x, y};
  pointerIn = true;
  setMods(m);
  if (gesture && gesture->active()) {
    auto g = gesture;
    if (g->move(x, y)) return;
  }
  if (bars && bars->dragging()) {
    bars->dragBar(x, y);
    return;
  }
  if (pressed) {
    pointerTo(pressed, 2, static_cast<int>(pressButton), 0, x, y);
    if (pressed) pressHover(x, y);
    return;
  }
  if (pressLive) return;  // the pressed node retired; the release ends it
  hoverAt(x, y);
  if (auto t = tips) t->pointerMoved();
  track(x, y);
  if (bars) bars->overBars(x, y);
}

void engine::pointerDown(int button, int clicks, uint8_t m, float x, float y) {
  if (!finite(x, y)) return;
  pointer = {x, y};
  setMods(m);
  const nodeID prevCount = countAt;
  countAt = kDeciding;
  menuRelease = nullptr;
  if (auto t = tips) t->pressed();
  if (pressOutside(x, y)) return;
  if (button == 0 && bars && bars->barPress(x, y)) return;
  if (gesture && gesture->active()) {
    auto g = gesture;
    g->press(button, x, y);
  }
  const nodeID t = hit(x, y);
  const nodeID d = deepHit(x, y);
  if (button == 1 && contextMenu(d, false, x, y)) return;
  nodeID c = 0, keep = 0;
  if (t == 0) {
    c = 0, keep = d;
  } else if (within(d, t)) {
    c = t;
    for (nodeID a = d;; a = nodes[a].parent) {
      if (nodes[a].flags & kSelfDisabled) {
        c = 0;
        break;
      }
      if (a == t) break;
    }
    keep = d;
  } else {
    c = t, keep = t;
  }
  nodeID h = 0;
  for (nodeID a = c; a; a = nodes[a].parent) {
    if (nodes[a].flags & kSelfDisabled) {
      h = 0;
      break;
    }
    if (!h && (nodes[a].flags & kPressable)) h = a;
  }
  if (h && button == 0 && dragWin && (nodes[h].flags & kPressable) == kDragRegion) {
    setFocus(0);
    auto fn = dragWin;
    fn(h, clicks);
    return;
  }
  nodeID f = 0;
  for (nodeID a = h; a; a = nodes[a].parent) {
    if (nodes[a].flags & (kFocusable | kTextEdit)) {
      f = a;
      break;
    }
  }
  bool keepFocus = false;
  nodeID top = keep;
  for (nodeID a = keep; a; a = nodes[a].parent) {
    if (const nodeExt* E = ext[a].get(); E && E->keepFocusIn) keepFocus = true;
    top = a;
  }
  bool layerKeeps = false;
  for (const layer& l : layers) {
    if (l.open && l.root == top && (l.flags & 0x40)) layerKeeps = true;
  }
  const uint32_t hGen = h ? nodes[h].gen : 0;
  if (button == 0 && !keepFocus && !layerKeeps) setFocus(f, false);
  if (h && !alive(h, hGen)) return;  // the focus change retired it
  if (!h) return;
  if (button == 2 && middlePress) {
    auto fn = middlePress;
    if (fn(h, f, keepFocus, x, y)) return;
    if (!alive(h, hGen)) return;
  }
  if (pressed && pressed != h) {
    // Another button still holds a press on another node: this press takes
    // the capture over, so that node hears its press end now rather than
    // keeping its pressed look with no release to come.
    cancelPress(x, y);
    if (!alive(h, hGen)) return;
  }
  pressed = h;
  pressLive = true;
  pressButton = button;
  pressMods = m;
  pressMoved = false;
  pressChain.clear();
  if (button == 0) setState(h, kPressed, true);
  if (!alive(h, hGen)) return;
  // A previous press still marked as being decided took no node: the platform's
  // count of it belongs to nothing here, so counting starts anew.
  if (clicks < 2 || (prevCount != 0 && prevCount != h)) {
    countBase = std::max(clicks - 1, 0);
  }
  countAt = h;
  const int64_t count = std::max<int64_t>(clicks - countBase, 0);
  if (button >= 0 && button <= 2) pressClicks[button] = count;
  pointerTo(h, 1, button, static_cast<int>(count), x, y);
}

void engine::endPress() {
  if (pressed || pressLive || (gesture && gesture->active()) || (bars && bars->dragging()) || menuRelease) {
    pointerUp(static_cast<int>(pressButton), true, mods, pointer.X, pointer.Y);
  }
}

void engine::pointerUp(int button, bool canceled, uint8_t m, float x, float y) {
  if (!finite(x, y)) {
    // No position: the release still ends the press, where the pointer was.
    x = pointer.X, y = pointer.Y;
    canceled = true;
    if (!finite(x, y)) x = y = -1e9f;
  }
  const bool busy = pressed || pressLive || (gesture && gesture->active()) || (bars && bars->dragging());
  if ((x != pointer.X || y != pointer.Y) && busy) pointerMoved(m, x, y);
  pointer = {x, y};
  setMods(m);
  if (canceled) menuRelease = nullptr;
  bool gestureTook = false;
  if (gesture && gesture->active()) {
    auto g = gesture;
    gestureTook = g->release(canceled, x, y);
  }
  if (!gestureTook) {
    if (bars && bars->dragging()) {
      bars->endBarDrag();
      rehover();
      bars->overBars(x, y);
      return;
    }
    if (pressed || pressLive) {
      const nodeID id = pressed;
      const bool chainTouched = pressMoved;
      pressed = 0;
      pressLive = false;
      pressMoved = false;
      pressChain.clear();
      if (!id || (nodes[id].flags & kRetired)) return;
      // The press may have taken nodes out of the hover chain that the pointer
      // is over again, though the hovered node stayed: the hover after the
      // release starts from the chain as it now is, not from the hovered node.
      if (chainTouched) hoverLost = true;
      const uint32_t gen = nodes[id].gen;
      // Only the primary button's press marks the node pressed. A node that
      // took the press over with another button never had the primary's
      // press, so the primary's release does not click it.
      const bool primaryPressed = nodes[id].state & kPressed;
      setState(id, kPressed, false);
      if (!alive(id, gen)) return;
      const int count = button >= 0 && button <= 2 ? static_cast<int>(pressClicks[button]) : 0;
      pointerTo(id, canceled ? 4 : 3, button, count, x, y);
      if (!alive(id, gen)) return;
      if (!canceled && button == 0 && primaryPressed) {
        const scene::PointF p = unposed(id, x, y);
        const scene::Rect r = absRect(id);
        const bool in = (p.X >= r.X && p.X < r.X + r.W && p.Y >= r.Y && p.Y < r.Y + r.H) || holdsAt(id, x, y);
        const nodeExt* E = ext[id].get();
        if (in && E && E->onClick) {
          bool blocked = disabledUp(id);
          for (nodeID a = id; a && !blocked; a = nodes[a].parent) {
            if (nodes[a].flags & kGone) blocked = true;
          }
          if (blocked) {
            rehover();
            return;
          }
          click(id, pressMods);
        }
      }
    } else if (menuRelease) {
      auto fn = std::move(menuRelease);
      menuRelease = nullptr;
      handle([&] { fn(x, y); });
    }
  }
  rehover();
}

void engine::cancelPress(float x, float y) {
  // A press whose node retired waits for its release, which the caller takes:
  // it ends here too, or the pointer would not hover again until a click.
  pressLive = false;
  if (!pressed) return;
  const nodeID id = pressed;
  pressed = 0;
  // As at a release: the hover that follows starts from the chain the press
  // left, which may miss nodes still under the pointer.
  if (pressMoved) hoverLost = true;
  pressMoved = false;
  pressChain.clear();
  if (nodes[id].flags & kRetired) return;
  setState(id, kPressed, false);
  pointerTo(id, 4, static_cast<int>(pressButton), 0, x, y);
}

// --- clicks and keyboard activation ---

void engine::click(nodeID id, uint8_t m) {
  nodeExt* E = ext[id].get();
  if (!E || !E->onClick) return;
  struct restore {
    engine* e;
    uint8_t mods;
    bool clicking;
    ~restore() { e->clickMods = mods, e->clicking = clicking; }
  } saved{this, clickMods, clicking};
  clickMods = m;
  clicking = true;
  auto fn = E->onClick;
  auto choose = E->choose;
  handle([&] {
    if (choose) choose();
    fn();
  });
}

bool engine::activate(nodeID id) {
  if (!id || id >= nodes.size() || (nodes[id].flags & kRetired) || disabledUp(id)) return false;
  const nodeExt* E = ext[id].get();
  if (!E || !E->onClick) return false;
  click(id, 0);
  return true;
}

bool engine::spaceDown(nodeID id, bool rep) {
  if (!id || id >= nodes.size() || (nodes[id].flags & kRetired) || disabledUp(id)) return false;
  const nodeExt* E = ext[id].get();
  if (!E || !E->onClick) return false;
  if (!rep && !spaceHeld) {
    spaceHeld = id;
    setState(id, kPressed, true);
  }
  return true;
}

void engine::spaceUp(bool act) {
  if (!spaceHeld) return;
  const nodeID id = spaceHeld;
  spaceHeld = 0;
  if (id >= nodes.size() || (nodes[id].flags & kRetired)) return;
  if (pressed != id) setState(id, kPressed, false);
  if (act && focused == id) activate(id);
}

bool engine::contextMenu(nodeID n0, bool byKey, float x, float y) {
  for (nodeID a = n0; a && a < nodes.size(); a = nodes[a].parent) {
    if (nodes[a].flags & kSelfDisabled) return false;
    nodeExt* E = ext[a].get();
    if (!E || !E->onMenu) continue;
    auto menu = E->onMenu;
    std::vector<std::function<void(nodeID)>> hooks;
    if (!byKey) {
      for (nodeID b = n0; b; b = nodes[b].parent) {
        if (const nodeExt* B = ext[b].get(); B && B->menuPress) hooks.push_back(B->menuPress);
      }
    }
    handle([&] {
      menuGone = false;
      for (auto& hk : hooks) hk(n0);
      if (!menuGone) menu(byKey, x, y);
      menuGone = false;
    });
    return true;
  }
  return false;
}

}  // namespace vesk::ui
