// Selecting with the primary button by character, word or paragraph, the
// context-menu caret, and handing editing state to a rebuilt editor.
#include <algorithm>

#include "framework/ui/editor.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

void textEdit::commitAsTyped() {
  if (composing.empty()) return;
  // insert drops the composition before it reads its text.
  const std::string s = composing;
  insert(s, false, 0, 0);
}

int64_t textEdit::offsetAtPoint(float x, float y) {
  const edges4 d = insetNow();
  const float cx = x - d.l + scrollX;
  const float cy = multi ? y - d.t + scrollY : 1;
  return indexAt(cx, cy);
}

void textEdit::pointer(const PointerEvent& ev) {
  if ((ev.Kind != 1 && ev.Kind != 2) || ev.Button != 0) return;
  // Marked text is committed as typed before the point is resolved, so the
  // offset counts in the document the press acts on.
  commitAsTyped();
  const int64_t i = offsetAtPoint(ev.X, ev.Y);
  vis.clear();
  if (ev.Kind == 1) {
    pressAt(i, ev.Clicks, ev.Mods & 1);
    return;
  }
  dragTo(i);
  dragAt = {ev.X, ev.Y};
  dragStep();
}

void textEdit::pastePrimary(const std::string& t, float x, float y) {
  if (!canPastePrimary() || t.empty()) return;
  commitAsTyped();
  const int64_t i = offsetAtPoint(x, y);
  goal = false;
  vis.clear();
  caret = anchor = i;
  if (onPaste && onPaste(t)) {
    moved();
    return;
  }
  const std::string c = clean(t);
  if (c.empty()) {
    moved();
    return;
  }
  edit(i, i, c, editKind::plain);
}

void textEdit::menuAtPoint(bool byKeyboard, float x, float y) {
  engine* e = place.e;
  if (e && alive()) e->setFocus(place.id, false);
  if (byKeyboard) {
    menuAt(true, 0);
    return;
  }
  float nx = x, ny = y;
  if (e && alive()) {
    const scene::PointF u = e->unposed(place.id, x, y);
    const scene::Rect box = e->absRect(place.id);
    nx = u.X - box.X;
    ny = u.Y - box.Y;
  }
  menuAt(false, offsetAtPoint(nx, ny));
}

void textEdit::pressAt(int64_t i, int clicks, bool shift) {
  // A press commits what is being composed, as if it had been typed.
  commitAsTyped();
  i = std::clamp<int64_t>(i, 0, n());
  goal = false;
  vis.clear();
  unit = std::clamp(clicks, 1, 3);
  if (shift && unit == 1) {
    caret = i;
    from = to = anchor;
  } else {
    auto [s, e] = unitAt(i, unit);
    from = s;
    to = e;
    anchor = s;
    caret = e;
  }
  moved();
}

void textEdit::dragTo(int64_t i) {
  commitAsTyped();
  i = std::clamp<int64_t>(i, 0, n());
  goal = false;
  vis.clear();
  auto [s, e] = unitAt(i, unit);
  // The unit under the press stays selected whichever way the drag goes.
  if (s < from) {
    anchor = to;
    caret = s;
  } else {
    anchor = from;
    caret = std::max(e, to);
  }
  moved();
}

void textEdit::menuAt(bool byKeyboard, int64_t i) {
  if (byKeyboard) return;
  i = std::clamp<int64_t>(i, 0, n());
  auto [a, b] = sel();
  // Inside a selection (ends included) the menu acts on it.
  if (a < b && i >= a && i <= b) return;
  setComposing("");
  tx = txStep = false;
  caret = anchor = i;
  goal = false;
  vis.clear();
  moved();
}

bool textEdit::carry(textEdit* prev) {
  if (prev == nullptr || prev == this || !alive()) return false;
  if (prev->multi != multi || prev->buf != buf) return false;
  const bool sameValue = (value == nullptr && prev->value == nullptr) ||
                         (value != nullptr && prev->value != nullptr && *value == *prev->value);
  if (!sameValue || !prev->composing.empty()) return false;
  if (buf ? prev->bver != bver : prev->text != text) return false;
  caret = std::min(prev->caret, n());
  anchor = std::min(prev->anchor, n());
  // Only a visual selection still in force there: one the text has changed
  // under since would be rooted afresh here and come back with stale ranges.
  vis.clear();
  if (const visualSel* v = prev->visual()) {
    vis = *v;
    vis.root = doc;
    if (vis.caret != caret || vis.anchor != anchor) vis.clear();
  }
  goal = false;
  goalX = 0;
  moved();
  hist = std::move(prev->hist);
  prev->hist = textHistory{};
  return true;
}

}  // namespace vesk::ui
