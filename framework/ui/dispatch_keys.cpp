// Key dispatch, shortcuts, the wheel and revealing nodes in their scrollers.
// A key travels an ordered chain (focused handlers, focus groups, layers,
// context-menu keys, activation, shortcuts, Tab, Escape, scroll keys); the first
// step that consumes it ends the dispatch.
#include <algorithm>
#include <cmath>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/virtual_list.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

namespace {

namespace key = platform::key;

// Mask 0xFA rejects every modifier bit except 0x1 and 0x4: m = 0x4 passes, m = 0x2 does not. A key
// value of 0 counts as typing, and 39 is the one value left out between 28 and 75.
bool typingKey(uint16_t k, uint8_t m) {
  if (m & 0xFA) return false;
  return k == 0 || k == key::kSpace || (k >= 28 && k <= 38) || (k >= 40 && k <= 49) || (k >= 50 && k <= 75);
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

// The condition runs untracked, so the signals it reads do not subscribe whatever effect happens
// to be running.
bool shortcut::takes() const {
  if (!when) return true;
  bool ok = false;
  reactive::Untrack([&] { ok = when(); });
  return ok;
}

// --- shortcuts ---

uint64_t engine::addShortcut(shortcut s) {
  // Removal goes by serial rather than by index, since erasing an entry shifts the ones after it.
  s.serial = ++shortcutSerial;
  shortcuts.push_back(std::move(s));
  return shortcutSerial;
}

void engine::removeShortcut(uint64_t serial) {
  auto it = std::find_if(shortcuts.begin(), shortcuts.end(), [&](const shortcut& s) { return s.serial == serial; });
  if (it != shortcuts.end()) shortcuts.erase(it);
}

// The newest match wins. Entries held by a modal layer are passed over before their condition is
// asked. The returned pointer goes into the vector and is good only until the list changes, so a
// caller copies what it needs before running any handler.
shortcut* engine::shortcutFor(uint8_t m, uint16_t k) {
  for (size_t i = shortcuts.size(); i-- > 0;) {
    // A condition is application code and may remove shortcuts. If the one at index 4 of five
    // removes three, indexes 3 and 2 are skipped and the search goes on at 1.
    if (i >= shortcuts.size()) continue;
    shortcut& s = shortcuts[i];
    if (s.key != k || s.mods != m) continue;
    if (shortcutHeld(s.at)) continue;
    if (!s.takes()) continue;
    if (i >= shortcuts.size()) continue;  // the condition changed the list
    return &shortcuts[i];
  }
  return nullptr;
}

bool engine::shortcutTakes(const KeyEvent& ev) {
  return shortcutFor(static_cast<uint8_t>(ev.Mods), static_cast<uint16_t>(ev.Key)) != nullptr;
}

bool engine::shortcutHeld(nodeID id) {
  // Held when a modal layer is open and the node is not inside it or a layer
  // above it.
  int modal = -1;
  // Searching from the top finds the uppermost modal layer, the one that decides. With a menu, a
  // dialog and a popup stacked and only the dialog modal, nodes in the dialog or the popup keep
  // their shortcuts; those in the menu or the window are held.
  for (int i = static_cast<int>(layers.size()) - 1; i >= 0; i--) {
    if (layers[i].open && !layers[i].ghost && (layers[i].flags & 0x1)) {
      modal = i;
      break;
    }
  }
  if (modal < 0) return false;
  if (!id || id >= nodes.size()) return true;
  // Layer roots have no parent, so the climb ends either at a layer's root or at the root of the
  // window's own tree.
  nodeID top = id;
  while (nodes[top].parent) top = nodes[top].parent;
  for (size_t i = static_cast<size_t>(modal); i < layers.size(); i++) {
    if (layers[i].open && layers[i].root == top) return false;
  }
  return true;
}

uint64_t ShortcutWhen(const Context& c, uint8_t mods, uint16_t k, std::function<bool()> when,
                      std::function<void()> fn) {
  if (!c.e || !c.parent) throw Misuse(madeOutside("Shortcut"));
  engine* e = c.e;
  shortcut s;
  s.mods = mods;
  s.key = k;
  s.fn = std::move(fn);
  // The declaring parent is the node shortcutHeld tests against modal layers.
  s.at = c.parent;
  s.when = std::move(when);
  const uint64_t serial = e->addShortcut(std::move(s));
  const uint32_t slot = c.slot, ser = c.serial;
  // The engine may be gone before the scope is, hence the lookup at clean-up time.
  reactive::OnCleanup([slot, ser, serial] {
    if (engine* en = engineAt(slot, ser)) en->removeShortcut(serial);
  });
  return serial;
}

// --- text ---

bool engine::focusTakesText() {
  // Text is taken only while the window has focus, neither the node nor an ancestor is disabled,
  // and its editor is writable with input active.
  if (unfocused || !focused || focused >= nodes.size() || disabledUp(focused)) return false;
  const nodeExt* E = ext[focused].get();
  auto* ed = E ? dynamic_cast<textEditor*>(E->widget.get()) : nullptr;
  return ed && !ed->readOnly() && ed->inputActive();
}

bool engine::leavesToText(const KeyEvent& ev) {
  const auto m = static_cast<uint8_t>(ev.Mods);
  if (!typingKey(static_cast<uint16_t>(ev.Key), m)) return false;
  // typingKey lets bit 0x4 through, but here it is refused, so a shortcut using that modifier wins
  // over a focused text field.
  if (m & 0x4) return false;
  return focusTakesText();
}

// --- keys ---

bool engine::activateKey(const KeyEvent& ev) {
  const nodeID f = focused;
  // Text fields are left out so that Enter and Space remain available to the editor.
  if (!f || f >= nodes.size() || (nodes[f].flags & kTextEdit)) return false;
  const nodeExt* E = ext[f].get();
  if (ev.Key == key::kSpace && E && E->role == 3) return false;
  if (!E || !E->onClick || disabledUp(f)) return false;
  setFocus(f, true);
  // Space only begins a press here; the key-up branch of engine::event completes it through
  // spaceUp. Enter activates at once.
  if (ev.Key == key::kSpace) {
    spaceDown(f, ev.Repeat);
  } else {
    activate(f);
  }
  if (auto t = tips) t->keyed(f);
  return true;
}

// Offers the key to the handlers from the focused node upwards and to nothing else: no shortcuts,
// Tab or Escape steps. The event carries key value 0.
bool engine::rawKey(uint16_t code, uint16_t physical, uint8_t m, bool rep) {
  setMods(m);
  KeyEvent ev{0, code, physical, m, rep};
  std::vector<nodeRef> chain;
  // The path is recorded with generations before any handler runs, because a handler may remove or
  // rebuild nodes. Those no longer alive are skipped.
  for (nodeID a = focused; a && a < nodes.size(); a = nodes[a].parent) chain.push_back({a, nodes[a].gen});
  for (const nodeRef& r : chain) {
    if (!alive(r.id, r.gen)) continue;
    nodeExt* E = ext[r.id].get();
    if (!E || !E->onKey) continue;
    // Copied, since the handler may replace or remove itself while it runs.
    auto fn = E->onKey;
    bool used = false;
    handle([&] { used = fn(ev); });
    if (used) return true;
  }
  return false;
}

bool engine::key(uint16_t k, uint16_t code, uint16_t physical, uint8_t m, bool rep) {
  setMods(m);
  const KeyEvent ev{k, code, physical, m, rep};
  // Whether this key also arrives as text: a key taken before the focused
  // handlers must not report the key before it.
  keyTypes = false;
  // A gesture in progress gets Escape ahead of even the focused handlers, whatever the modifiers.
  if (k == key::kEscape && gesture && gesture->active()) {
    auto g = gesture;
    if (g->escape()) return true;
  }
  // Focused handlers, from the focused node up.
  {
    std::vector<nodeRef> chain;
    for (nodeID a = focused; a && a < nodes.size(); a = nodes[a].parent) chain.push_back({a, nodes[a].gen});
    for (const nodeRef& r : chain) {
      if (!alive(r.id, r.gen)) continue;
      nodeExt* E = ext[r.id].get();
      if (!E || !E->onKey) continue;
      auto fn = E->onKey;
      bool used = false;
      handle([&] { used = fn(ev); });
      if (!used) continue;
      // When the focused editor itself consumes a typing key, engine::event still returns true but
      // reports the key as not handled to the platform, because the same key also arrives as text.
      if (alive(r.id, r.gen) && r.id == focused && typingKey(k, m)) {
        const nodeExt* F = ext[r.id].get();
        auto* ed = F ? dynamic_cast<textEditor*>(F->widget.get()) : nullptr;
        if (ed && ed->inputClient()) keyTypes = true;
      }
      return true;
    }
  }
  if (focusGroupKey) {
    auto fn = focusGroupKey;
    if (fn(ev)) return true;
  }
  if (k == key::kEscape && m == 0 && escapeLayer()) return true;
  if (((k == key::kContextMenu && m == 0) || (k == key::Function(10) && m == platform::modifier::kShift)) &&
      focused) {
    bool opened = false;
    bool rowFound = false;
    if (rowMenu) {
      auto fn = rowMenu;
      auto [ok, row, px, py] = fn();
      rowFound = ok;
      if (ok) opened = contextMenu(row, true, px, py);
    }
    // A collection whose current row has no menu falls back to the focused
    // node's own.
    if (!rowFound && focused) {
      const nodeID f = focused;
      const scene::Rect r = absRect(f);
      // A part laid out in its own direction opens the menu at its own start.
      const float px = rightToLeft(*this, f) ? r.X + r.W : r.X;
      // A node 20 high opens its menu at its bottom edge, one 400 high opens it 32 below its top.
      const float py = r.Y + std::min(r.H, 32.0f);
      opened = contextMenu(f, true, px, py);
    }
    if (opened) return true;
  }
  if ((k == key::kEnter || k == key::kSpace) && m == 0 && focused) {
    // For these four roles Enter is offered to shortcuts first and activates the node further down
    // if nothing took it. Space is not deferred.
    bool later = false;
    if (k == key::kEnter) {
      const nodeExt* E = ext[focused].get();
      const uint8_t role = E ? E->role : 0;
      later = role == 4 || role == 5 || role == 6 || role == 31;
    }
    if (!later && activateKey(ev)) return true;
  }
  // A plain letter bound as a shortcut is left alone while a text field has focus; the key then
  // continues down the chain.
  if (shortcut* s = shortcutFor(m, k); s && !leavesToText(ev)) {
    auto fn = s->fn;
    // |repeat| describes the key only while the shortcut runs; the destructor clears it on every
    // way out.
    struct unrepeat {
      engine* e;
      ~unrepeat() { e->repeat = false; }
    } guard{this};
    repeat = rep;
    handle([&] {
      if (fn) fn();
    });
    return true;
  }
  if (focused && focused < nodes.size()) {
    const nodeExt* E = ext[focused].get();
    auto* ed = E ? dynamic_cast<textEditor*>(E->widget.get()) : nullptr;
    if (ed && ed->takesUnclaimed()) {
      // Keeps the editor alive if its own handler removes the node.
      auto keep = E->widget;
      bool used = false;
      handle([&] { used = ed->unclaimedKey(ev); });
      if (used) return true;
    }
  }
  if (k == key::kTab && (m == 0 || m == platform::modifier::kShift)) {
    moveFocus(m == platform::modifier::kShift);
    return true;
  }
  if ((k == key::kEnter || k == key::kSpace) && m == 0 && focused && activateKey(ev)) return true;
  if (k == key::kEscape) {
    if (m == 0 && escapeFn) {
      auto fn = escapeFn;
      if (fn()) return true;
    }
    // With something focused, or with an escape handler that declined, Escape still counts as used
    // and does not reach the scroll keys.
    if (focused || (m == 0 && escapeFn)) return true;
  }
  if (bars) return bars->scrollKey(ev);
  return false;
}

// --- the wheel ---

bool engine::scroll(bool precise, float x, float y, float dx, float dy) {
  // engine::event turns unusable coordinates into NaN, and such a wheel event ends here.
  if (!finite(x) || !finite(y) || !finite(dx) || !finite(dy)) return false;
  float h = dx, v = dy;
  // Shift turns a vertical wheel sideways: dx = 0, dy = 40 becomes h = 40, v = 0. Handlers further
  // down still receive the unswapped dx and dy.
  if ((mods & platform::modifier::kShift) && dx == 0) h = dy, v = 0;
  nodeID s = deepHit(x, y);
  // The loop runs to the root, so the outermost disabled ancestor decides and the wheel goes to
  // whatever surrounds it.
  for (nodeID a = s; a; a = nodes[a].parent) {
    if (nodes[a].flags & kSelfDisabled) s = nodes[a].parent;
  }
  // Scroll handlers of plain nodes.
  {
    std::vector<nodeRef> chain;
    for (nodeID a = s; a; a = nodes[a].parent) chain.push_back({a, nodes[a].gen});
    for (const nodeRef& r : chain) {
      if (!alive(r.id, r.gen)) continue;
      nodeExt* E = ext[r.id].get();
      // Virtual lists are left to the walk below, where they take their turn among the ordinary
      // scrollers.
      if (!E || !E->onScroll || E->virt) continue;
      auto fn = E->onScroll;
      bool used = false;
      handle([&] { used = fn(dx, dy); });
      if (used) return true;
    }
  }
  nodeID c = 0;
  for (nodeID a = s; a && a < nodes.size(); a = nodes[a].parent) {
    if (nodes[a].flags & kRetired) return false;
    nodeExt* E = ext[a].get();
    if (E && E->onScroll && E->virt) {
      // Notches glide; a list that cannot take this one lets it bubble on. A
      // list the application scrolls itself gets every wheel through its handler.
      if (auto* w = dynamic_cast<wheeler*>(E->virt.get());
          w && !precise && !reduceMotion && !E->appScroll && bars) {
        auto [nx, ny] = w->notch(dx, dy);
        if (nx == 0 && ny == 0) continue;
        bars->wheelScroll(a, nx, ny);
        return true;
      }
      auto fn = E->onScroll;
      // The handler may remove the list, so its generation is checked before the walk goes on and
      // the extension is fetched again.
      const uint32_t gen = nodes[a].gen;
      bool used = false;
      handle([&] { used = fn(dx, dy); });
      if (used) return true;
      if (!alive(a, gen)) return false;
      E = ext[a].get();
    }
    const auto mode = static_cast<uint8_t>(style(a).Overflow);
    if (!E) continue;
    // A scroller already at its end lets the wheel pass to an outer one. With content 500 high in
    // a box of 200, maxY is 300; at scrollY 300 a downward wheel finds canY false.
    const float maxY = E->contentH - nodes[a].h, maxX = E->contentW - nodes[a].w;
    const bool canY = scrollsY(mode) && ((v > 0 && E->scrollY < maxY) || (v < 0 && E->scrollY > 0));
    const bool canX = scrollsX(mode) && ((h > 0 && E->scrollX < maxX) || (h < 0 && E->scrollX > 0));
    if (canY || canX) {
      c = a;
      break;
    }
  }
  if (!c) return false;
  const auto mode = static_cast<uint8_t>(style(c).Overflow);
  if (!scrollsX(mode)) h = 0;
  if (!scrollsY(mode)) v = 0;
  // Precise input, reduced motion or a missing |bars| moves the content at once; other notches go
  // to snapping first and then glide through |bars|.
  if (precise || reduceMotion || !bars) {
    scrollBy(c, h, v);
    rehover();
    return true;
  }
  if (snap && ext[c] && ext[c]->snap) {
    const std::shared_ptr<snapEngine> keep = snap;
    if (keep->notch(c, h, v)) return true;
  }
  bars->wheelScroll(c, h, v);
  return true;
}

void engine::scrollBy(nodeID id, float dx, float dy) {
  if (!id || id >= nodes.size() || (nodes[id].flags & kRetired)) return;
  if (!finite(dx) || !finite(dy)) return;
  // A scroll from outside the frame stops a programmatic scroll animation;
  // the animation's own steps run inside it.
  if (!inFrame) clearScrollSlide(*this, id);
  nodeExt& E = x(id);
  const float maxX = E.contentW - nodes[id].w, maxY = E.contentH - nodes[id].h;
  // The lower bound is applied last: content 100 high in a box of 200 gives maxY = -100, and the
  // result is still 0.
  const float nx = std::max(0.0f, std::min(E.scrollX + dx, maxX));
  const float ny = std::max(0.0f, std::min(E.scrollY + dy, maxY));
  if (!finite(nx) || !finite(ny)) return;
  if (nx == E.scrollX && ny == E.scrollY) return;
  // The distance really moved, after clamping, which can be less than was asked for.
  const float sx = nx - E.scrollX, sy = ny - E.scrollY;
  E.scrollX = nx;
  E.scrollY = ny;
  moved++;
  mark(id, kDirtyLayout | kDirtyPaint);
  if (matches) scrollFlights(*this, id, sx, sy);
}

// --- reveal ---

void engine::reveal(nodeID id) {
  if (!id || id >= nodes.size() || (nodes[id].flags & kRetired)) return;
  // On-screen boxes throughout: a posed node is seen where it is drawn.
  scene::Rect r = posedRect(id, absRect(id));
  float margin = 0;
  if (id == focused) {
    const nodeExt* E = ext[id].get();
    const float off = E && E->ring.offsetSet ? E->ring.offset : (theme ? theme->FocusRingOffset : 0);
    const float w = theme && theme->FocusRingWidth > 0 ? theme->FocusRingWidth : 2;
    // Leaves room for the focus ring: offset 2 and width 2 give a margin of 4. A ring drawn far
    // enough inside the node needs none.
    margin = std::max(0.0f, off + w);
    if (nodes[id].flags & kTextEdit) {
      auto* ed = E ? dynamic_cast<textEditor*>(E->widget.get()) : nullptr;
      if (ed && ed->inputActive()) {
        const scene::Rect c = ed->caret();
        // In an active editor the caret replaces the whole box as the target, so a field taller
        // than its scroller is brought to the place of typing.
        if (c.H > 0) {
          r = c;
          r.W = std::max(r.W, 1.0f);
          r = posedRect(id, r);
          margin = 0;
        }
      }
    }
  }
  revealRect(id, r.X, r.Y, r.W, r.H, margin);
}

void engine::revealRect(nodeID id, float x0, float y0, float w, float h, float m) {
  if (!finite(x0) || !finite(y0) || !finite(w) || !finite(h) || !finite(m)) return;
  // The walk goes from the innermost scroller outwards, and rx, ry follow where the target lands
  // after each scroll, so outer scrollers work from its new place.
  float rx = x0, ry = y0;
  for (nodeID a = nodes[id].parent; a && a < nodes.size(); a = nodes[a].parent) {
    if (nodes[a].flags & kRetired) break;
    nodeExt* E = ext[a].get();
    if (!E) continue;
    if (!E->virt && E->contentW == 0 && E->contentH == 0) continue;
    // Distances are found on screen and scrolled in the scroller's own units.
    const scene::Rect laid = absRect(a);
    const scene::Rect b = posedRect(a, laid);
    // A scroller laid out 200 high but drawn 100 high has s = 0.5, so 30 on screen is a scroll of
    // 60 in its own units.
    const float s = b.H > 0 && laid.H > 0 ? b.H / laid.H : 1;
    // The margin shrinks when space is short: a target 90 high in a box of 100 gets 5 on each side
    // even if 8 was asked, and a target larger than the box gets 0.
    const float pv = std::min(std::max((b.H - h) / 2, 0.0f), m * s);
    const float ph = std::min(std::max((b.W - w) / 2, 0.0f), m * s);
    // A scroller reaching under the window's bars shows its content only
    // between them.
    const float top = b.Y + E->underTop * s;
    const float height = std::max(0.0f, b.H - (E->under + E->underTop) * s);
    if (E->virt) {
      // A virtual list scrolls by its own rows, and what holds it stays put.
      const std::shared_ptr<virtualLayout> v = E->virt;
      v->reveal((ry - pv - top) / s, (h + 2 * pv) / s);
      if (auto* side = dynamic_cast<sideRevealer*>(v.get())) side->revealX((rx - ph - b.X) / s, (w + 2 * ph) / s);
      break;
    }
    const auto mode = static_cast<uint8_t>(style(a).Overflow);
    float dv = 0, dh = 0;
    // A node whose mode scrolls neither way is still scrolled vertically if it has content height.
    if (scrollsY(mode) || (!scrollsX(mode) && E->contentH > 0)) {
      const float t = ry - pv;
      if (t < top) {
        dv = t - top;
      } else if (t + h + 2 * pv > top + height) {
        // The smaller distance keeps the start of an oversized target in view. With top 0, height
        // 100, t = 50, h = 150 and no margin, the end is 100 too low but the scroll is 50.
        dv = std::min(t + h + 2 * pv - top - height, t - top);
      }
    }
    if (scrollsX(mode)) {
      const float t = rx - ph;
      if (t < b.X) {
        dh = t - b.X;
      } else if (t + w + 2 * ph > b.X + b.W) {
        dh = std::min(t + w + 2 * ph - b.X - b.W, t - b.X);
      }
    }
    if (snap && E->snap) {
      // The snapping decides where the scroller rests; the position it was
      // asked for is kept inside the scroll range.
      const node& N = nodes[a];
      const float tx = std::clamp(E->scrollX + dh / s, 0.0f, std::max(E->contentW - N.w, 0.0f));
      const float ty = std::clamp(E->scrollY + dv / s, 0.0f, std::max(E->contentH - N.h, 0.0f));
      const std::shared_ptr<snapEngine> keep = snap;
      if (auto [took, cx, cy] = keep->reveal(a, id, tx, ty); took) {
        // Snapping reports how far it scrolls, and the target's place is corrected by that before
        // the next scroller out.
        rx -= cx * s;
        ry -= cy * s;
        continue;
      }
    }
    if (dh != 0 || dv != 0) {
      const float ox = E->scrollX, oy = E->scrollY;
      scrollBy(a, dh / s, dv / s);
      // scrollBy clamps, so the target is shifted by the difference actually seen. If 20 of 50 was
      // possible, the remaining 30 is left for the outer scrollers.
      E = ext[a].get();
      rx -= (E->scrollX - ox) * s;
      ry -= (E->scrollY - oy) * s;
    }
  }
}

}  // namespace vesk::ui
