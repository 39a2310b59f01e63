// Driving a drawn menu: the highlight, keys, type-ahead, hover, the delayed
// switch while the pointer heads into an open submenu, submenus, activation and
// release-to-choose.
#include <chrono>
#include <cmath>

#include "framework/base/str_util.h"
#include "framework/ui/menu_drawn.h"
#include "framework/ui/menu_trigger.h"

namespace vesk::ui {

namespace key = platform::key;

// An index outside the entries, such as the -1 for no highlight, has nobody to tell and gives
// true. The handler is copied first because it may free the entry that holds it. After false, no
// member of this menu may be touched.
bool drawnMenu::tell(int i, bool on) {
  if (i < 0 || static_cast<size_t>(i) >= m->items.size()) return true;
  auto fn = m->items[i]->onHighlight;
  if (!fn) return true;
  // The app's handler may close the menu, which destroys it.
  std::weak_ptr<bool> live = alive;
  fn(on);
  auto a = live.lock();
  // A caller further up, such as the aim timer, may still hold the flag, so its value is tested as
  // well as its presence.
  return a && *a;
}

bool drawnMenu::closeSub() {
  std::weak_ptr<bool> live = alive;
  sub->close();
  auto a = live.lock();
  return a && *a;
}

bool drawnMenu::setHi(int i, bool byKey) {
  const int old = hi.Peek();
  if (i != old) {
    hi.Set(i);
    if (!tell(old, false) || !tell(i, true)) return false;
  }
  // The submenu's highlight handlers may close the whole chain.
  if (byKey && sub && subOf != i && !closeSub()) return false;
  stopAim();
  if (i >= 0 && static_cast<size_t>(i) < rows.size() && rows[i]) {
    engine& e = en();
    e.setFocus(rows[i], byKey);
    if (byKey) {
      e.reveal(rows[i]);
      // A menu opened by this key (Up on its button highlights the last entry)
      // is laid out only in the next frame, so the reveal above finds nothing
      // to scroll: the frame reveals the focused row once it is placed.
      if (e.focused == rows[i] && !e.n(rows[i]).laid) {
        e.revealFocus = true;
        e.wake();
      }
    }
  }
  return true;
}

// Finds the next entry that takes the highlight, wrapping at the ends; -1 if there is none. A
// start outside the range stands for an end: step(-1, 1) tries 0 first, step(n, -1) tries n - 1.
// With four entries and a separator at 2, down from 1 gives 3, and down from 3 gives (3 + 1 + 4) %
// 4 = 0.
int drawnMenu::step(int s, int d) const {
  const int n = static_cast<int>(m->items.size());
  if (n == 0) return -1;
  for (int k = 0; k < n; k++) {
    if (s < 0) {
      s = d > 0 ? 0 : n - 1;
    } else if (s < n) {
      s = (s + d + n) % n;
    } else {
      s = n - 1;
    }
    if (reached(*m->items[s])) return s;
  }
  return -1;
}

bool drawnMenu::key(const KeyEvent& ev) {
  engine& e = en();
  const int k = ev.Key;
  if (e.focused && e.focused < e.nodes.size() && (e.nodes[e.focused].flags & kTextEdit) && k != key::kDown &&
      k != key::kUp && k != key::kEscape && k != key::kTab) {
    return false;
  }
  if (ev.Mods & ~1u) return false;
  const int h = hi.Peek();
  const int n = static_cast<int>(m->items.size());
  const bool right_to_left = rtl(panel.id);
  const int opens = right_to_left ? key::kLeft : key::kRight;
  const int shuts = right_to_left ? key::kRight : key::kLeft;
  if (k == key::kDown) {
    setHi(step(h, 1), true);
  } else if (k == key::kUp) {
    setHi(step(h, -1), true);
  } else if (k == key::kHome || k == key::kPageUp) {
    setHi(step(-1, 1), true);
  } else if (k == key::kEnd || k == key::kPageDown) {
    setHi(step(n, -1), true);
  } else if (k == opens) {
    if (h >= 0 && h < n && m->items[h]->sub) activate(h, true);
  } else if (k == shuts) {
    if (parent) close();
  } else if (k == key::kEnter) {
    activate(h, true);
  } else if (k == key::kSpace) {
    if (!typed.empty()) return false;
    activate(h, true);
  } else if (k == key::kEscape) {
    close();
  } else if (k == key::kTab) {
    root().close();
  } else if (k >= 50 && k <= 75) {
    // Codes 50 to 75 become 'a' to 'z', as 50 + 47 = 97; in the next branch 40 to 49 become '0' to
    // '9', as 40 + 8 = 48.
    typeAhead(static_cast<char32_t>(k + 47));
  } else if (k >= 40 && k <= 49) {
    typeAhead(static_cast<char32_t>(k + 8));
  } else {
    return false;
  }
  // A branch above may have destroyed this menu, so nothing of it is read from here on.
  return true;
}

// Removing the new character from both ends of the earlier text leaves nothing if no other was
// typed. Then the search is for that character alone, starting after the highlight, so repeats
// cycle. Otherwise the whole text is matched from the highlighted entry on: with Save highlighted
// at 1 and Select at 2, "s" then "e" looks for "se" and reaches 2.
void drawnMenu::typeAhead(char32_t ch) {
  const Time now = en().h->now();
  if (now - typedAt > std::chrono::seconds(1)) typed.clear();
  typedAt = now;
  // Keys give ASCII letters and digits only.
  const std::string s(1, static_cast<char>(ch));
  int start = hi.Peek();
  std::string rest = typed;
  while (!rest.empty() && rest.front() == s[0]) rest.erase(rest.begin());
  while (!rest.empty() && rest.back() == s[0]) rest.pop_back();
  std::string want;
  typed += s;
  if (!rest.empty()) {
    want = typed;
  } else {
    want = s;
    start = start + 1;
  }
  const int n = static_cast<int>(m->items.size());
  for (int i = 0; i < n; i++) {
    const int j = start < 0 ? i : (start + i) % n;
    const MenuItem& it = *m->items[j];
    if (!reached(it)) continue;
    if (ToLower(it.label).starts_with(want)) {
      setHi(j, true);
      return;
    }
  }
}

// The pointer is now in this panel, so a switch the parent was delaying must not close it.
void drawnMenu::pointerAt(int i) {
  if (parent) parent->stopAim();
  if (sub && subOf != i && aiming()) {
    aim(i);
  } else {
    followPointer(i);
  }
}

void drawnMenu::followPointer(int i) {
  stopAim();
  last = en().pointer;
  // The old submenu goes before the highlight moves. Its handlers may destroy this menu, hence the
  // return here and after each setHi below.
  if (sub && subOf != i && !closeSub()) return;
  if (i >= 0 && static_cast<size_t>(i) < m->items.size() && reached(*m->items[i])) {
    if (!setHi(i, false)) return;
    const MenuItem& it = *m->items[i];
    if (it.sub && choosable(it)) openSub(i, false);
  } else {
    if (!setHi(-1, false)) return;
    en().setFocus(panel.id, false);
  }
}

void drawnMenu::stopAim() {
  aimed = -1;
  if (aimCancel) {
    // Moved out of the member before the call, so a nested stopAim finds nothing to cancel.
    auto cancel = std::move(aimCancel);
    aimCancel = nullptr;
    cancel();
  }
}

void drawnMenu::aim(int i) {
  stopAim();
  aimed = i;
  last = en().pointer;
  std::weak_ptr<bool> live = alive;
  aimCancel = en().schedule(std::chrono::milliseconds(300), [this, live, i] {
    auto a = live.lock();
    if (!a || !*a) return;
    // This timer has fired; dropping its cancel function first keeps the stopAim in followPointer
    // from calling it.
    aimCancel = nullptr;
    if (aimed == i && l.open) followPointer(i);
  });
}

void drawnMenu::moved() {
  const scene::PointF p = en().pointer;
  if (p.X == last.X && p.Y == last.Y) return;
  if (aimed < 0) {
    last = p;
    return;
  }
  const int target = aimed;
  // A move that still heads for the submenu restarts the delay; one that turns away switches at
  // once.
  if (aiming()) {
    aim(target);
  } else {
    followPointer(target);
  }
}

bool towardSubmenu(float x, float y, float w, float h, float ax, float ay, float px, float py) {
  float e;
  if (x > ax) {
    e = x;
  } else if (ax > x + w) {
    e = x + w;
  } else {
    return false;
  }
  // Rejects moving away from the edge or straight up and down. Without this, a pointer that has
  // not moved would lie on the triangle's corner and count as inside.
  if ((e - ax) * (px - ax) <= 0) return false;
  auto edge = [px, py](float ux, float uy, float vx, float vy) {
    return (py - uy) * (vx - ux) - (vy - uy) * (px - ux);
  };
  const float bx = e, by = y, cx = e, cy = y + h;
  const float e1 = edge(ax, ay, bx, by), e2 = edge(bx, by, cx, cy), e3 = edge(cx, cy, ax, ay);
  const bool neg = e1 < 0 || e2 < 0 || e3 < 0;
  const bool pos = e1 > 0 || e2 > 0 || e3 > 0;
  // Inside means no two signs differ, whichever side the panel is on; zero is on the border. For a
  // panel at x 100..200, y 0..100 and a start at (50, 50), the point (60, 45) gives 250, 4000, 750
  // and is inside, while (60, 90) gives 2500, 4000, -1500 and is not.
  return !(neg && pos);
}

bool drawnMenu::aiming() {
  if (!sub || !sub->panel.node() || !sub->l.open) return false;
  const scene::Rect r = en().absRect(sub->panel.id);
  const scene::PointF p = en().pointer;
  return towardSubmenu(r.X, r.Y, r.W, r.H, last.X, last.Y, p.X, p.Y);
}

void drawnMenu::activate(int i, bool byKey) {
  if (i < 0 || static_cast<size_t>(i) >= m->items.size() || !choosable(*m->items[i])) return;
  if (m->items[i]->sub) {
    if (setHi(i, byKey)) openSub(i, byKey);
    return;
  }
  // The menu may be gone once the chain closed; the action and its entry stay.
  const std::shared_ptr<Menu> keep = m;
  auto fn = m->items[i]->onClick;
  // A highlight handler that closed the menu leaves the choice standing.
  if (tell(i, false)) {
    hi.Set(-1);
    root().close();
  }
  // Runs after the chain has closed and uses locals alone, since this menu may no longer exist.
  if (fn) fn();
}

void drawnMenu::openSub(int i, bool byKey) {
  if (sub) {
    if (subOf == i) {
      if (byKey) sub->setHi(sub->step(-1, 1), true);
      return;
    }
    if (!closeSub()) return;
  }
  if (i < 0 || static_cast<size_t>(i) >= m->items.size() || !m->items[i]->sub) return;
  const MenuItem& it = *m->items[i];
  drawnMenu* self = this;
  // The shared pointer points at the child but shares ownership of the whole tree, so a submenu's
  // |m| keeps its parent entries alive too.
  auto s = std::make_unique<drawnMenu>(c, std::shared_ptr<Menu>(m, it.sub.get()), this, nullptr);
  drawnMenu* raw = s.get();
  s->closed = [self, raw] {
    if (self->sub.get() != raw) return;
    self->subAt.Set(-1);
    self->subOf = -1;
    // Stays last: it destroys the submenu that holds this callback, and the captures may go with
    // it.
    self->sub.reset();
  };
  s->name = it.label;
  s->l.flags = kLayerDismissOutside | kLayerEscape;
  s->l.anchor = static_cast<size_t>(i) < rows.size() ? rows[i] : 0;
  s->l.place.Side = rtl(s->l.anchor) ? 4 : 3;
  s->l.place.Offset = 2;
  // Stored before show, which can run highlight handlers; if one closes the submenu, the callback
  // above must find it in |sub|.
  sub = std::move(s);
  subOf = i;
  subAt.Set(i);
  sub->show(byKey);
}

std::function<void(float, float)> drawnMenu::releaseFrom(scene::PointF start) {
  std::weak_ptr<bool> live = alive;
  return [this, live, start](float rx, float ry) {
    auto a = live.lock();
    if (!a || !*a || !l.open) return;
    if (std::fabs(rx - start.X) < 4 && std::fabs(ry - start.Y) < 4) return;
    engine& e = en();
    const nodeID hit = e.hit(rx, ry);
    if (!hit) return;
    for (drawnMenu* d = this; d; d = d->sub.get()) {
      for (size_t j = 0; j < d->rows.size(); j++) {
        if (!d->rows[j] || !e.within(hit, d->rows[j])) continue;
        if (!d->m->items[j]->sub) d->activate(static_cast<int>(j), false);
        // activate may have destroyed |d| and the rest of the chain, so the walk must not go on.
        return;
      }
    }
  };
}

}  // namespace vesk::ui
