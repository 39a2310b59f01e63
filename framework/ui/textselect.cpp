// Selection scopes: membership rebuilt once per frame, ordering, the parts
// handed to the text nodes, the per-frame check that keeps a selection only in
// text that grows, pointer gestures with edge auto-scroll, and copying.
#include "framework/ui/textselect.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "framework/base/utf8.h"
#include "framework/ui/menu_drawn.h"
#include "framework/ui/menu_trigger.h"

namespace vesk::ui {

namespace {

constexpr uint16_t kSkipped = kHidden | kRetired | kSelfDisabled | kLeaving;  // 0x84c
// Leaves out kRetired because check() detects a removed element through node() before it looks at
// flags.
constexpr uint16_t kGoneFlags = kHidden | kSelfDisabled | kLeaving;           // 0x844

// Of the overflow modes, 5 scrolls both ways, 4 only horizontally and 3 only vertically.
bool overflowX(style::OverflowMode m) {
  const auto v = static_cast<uint8_t>(m);
  return v == 4 || v == 5;
}
bool overflowY(style::OverflowMode m) {
  const auto v = static_cast<uint8_t>(m);
  return v == 3 || v == 5;
}

// Returns the scroll step for a pointer at distance d into a box of the given size: negative near
// the start, positive near the end, 0 between. The zone is at most 32 px and at most half the box,
// so the two zones never overlap. With size 200, d = 10 gives -(32 - 10) / 2 = -11, and d = 250 is
// 82 past 168, capped to 64, giving 32.
float edgeSpeed(float d, float size) {
  const float zone = std::min(std::max(size, 0.0f) / 2, 32.0f);
  if (d < zone) return -0.5f * std::min(zone - d, 64.0f);
  if (d > size - zone) return 0.5f * std::min(d - (size - zone), 64.0f);
  return 0;
}

// Offsets count code points, not bytes, and are clamped so that a reversed or overlong range gives
// an empty or shorter string. For "héllo", 1 to 3 gives "él".
std::string slice(const std::string& s, int64_t a, int64_t b) {
  std::vector<int32_t> r;
  text::DecodeRunes(s, r);
  const auto n = static_cast<int64_t>(r.size());
  a = std::clamp<int64_t>(a, 0, n);
  b = std::clamp<int64_t>(b, a, n);
  std::string out;
  for (int64_t i = a; i < b; i++) AppendUTF8(out, static_cast<char32_t>(r[static_cast<size_t>(i)]));
  return out;
}

}  // namespace

// --- edge auto-scroll ---

void edgeScroll::stop() {
  if (!timer) return;
  // The member is emptied before the call, so a nested stop() finds nothing to cancel.
  auto t = std::move(timer);
  timer = nullptr;
  t();
}

// Runs on each pointer move and again from its own timer, so scrolling goes on while the pointer
// rests near an edge. At most one tick is pending at a time.
void edgeScroll::drag(engine& e, nodeID id, std::function<bool()> active, std::function<void(float, float)> step,
                      float x, float y) {
  // Stored before the timer check, so a tick already pending uses the newest pointer position.
  at = {x, y};
  if (timer) return;
  if (!active || !active()) return;
  nodeID sc = 0;
  // Only the nearest scrolling ancestor, starting with the node itself, is considered; an outer
  // one does not take over when this one is at its end.
  for (nodeID a = id; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    const style::OverflowMode m = e.style(a).Overflow;
    if (overflowX(m) || overflowY(m)) {
      sc = a;
      break;
    }
  }
  if (!sc) return;
  const style::OverflowMode m = e.style(sc).Overflow;
  const scene::Rect r = e.absRect(sc);
  const float sx = overflowX(m) ? edgeSpeed(x - r.X, r.W) : 0;
  const float sy = overflowY(m) ? edgeSpeed(y - r.Y, r.H) : 0;
  if (sx == 0 && sy == 0) return;
  nodeExt& X = e.x(sc);
  const float ox = X.scrollX, oy = X.scrollY;
  e.scrollBy(sc, sx, sy);
  // Nothing moved, so the end of the range is reached. No tick is scheduled, and the next pointer
  // move tries again.
  if (X.scrollX == ox && X.scrollY == oy) return;
  // The content has moved under a still pointer, so the caller must work out its selection afresh.
  step(at.X, at.Y);
  const uint32_t gen = e.nodes[id].gen;
  engine* en = &e;
  timer = e.schedule(std::chrono::milliseconds(16), [this, en, id, gen, active, step] {
    // Cleared first, because drag() returns early while a timer is set and the scrolling would end
    // after one tick.
    timer = nullptr;
    if (!en->alive(id, gen)) return;
    drag(*en, id, active, step, at.X, at.Y);
  });
}

// --- lookups ---

selScope* scopeOn(engine& e, nodeID id) {
  // A scope may sit in the node's scope slot or be its widget; the slot is tried first.
  if (id == 0 || id >= e.ext.size() || !e.ext[id]) return nullptr;
  const nodeExt& X = *e.ext[id];
  if (auto* s = dynamic_cast<selScope*>(X.scope.get())) return s;
  return dynamic_cast<selScope*>(X.widget.get());
}

selScope* selScopeAround(engine& e, nodeID id) {
  if (id == 0 || id >= e.nodes.size()) return nullptr;
  for (nodeID a = e.nodes[id].parent; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    // Checked before the scope lookup, so text inside a focusable or editable ancestor belongs to
    // no scope further out.
    if (e.nodes[a].flags & (kFocusable | kTextEdit)) return nullptr;
    // The nearest scope decides even when it is off; an outer scope does not take its texts
    // instead.
    if (selScope* s = scopeOn(e, a)) return s->off ? nullptr : s;
    if (a == e.root) return nullptr;
  }
  return nullptr;
}

selScope* scopeOfText(engine& e, nodeID id) {
  if (id == 0 || id >= e.nodes.size() || e.nodes[id].kind != kText || (e.nodes[id].flags & kRetired)) return nullptr;
  // Text that is selectable by itself, or opted out, never joins a scope.
  if (const textNode* t = richOf(e, id); t && (t->selectable || t->unselectable)) return nullptr;
  return selScopeAround(e, id);
}

bool showsScope(engine& e, nodeID scopeNode) {
  if (e.showsSelection(scopeNode)) return true;
  nodeID n = e.focused;
  // While a drawn menu is open, the node in its layer's ret stands in for the focused one, so the
  // selection it acts on can stay visible.
  if (menuTrigger* t = e.menuOpen; t && t->dm && t->dm->isOpen()) {
    if (const layer* l = e.layerOf(t->dm->l.root)) n = l->ret;
  }
  if (!n || n >= e.nodes.size()) return false;
  selScope* s = scopeOn(e, n);
  if (!s) s = scopeOfText(e, n);
  if (!s) s = selScopeAround(e, n);
  return s && s->id == scopeNode && e.showsSelection(n);
}

// --- membership and order ---

void selScope::walk(nodeID n) {
  // Visits children depth first in sibling order, and compare() relies on this order. A skipped
  // node takes its whole subtree with it.
  for (nodeID c = e->nodes[n].first; c; c = e->nodes[c].next) {
    const node& N = e->nodes[c];
    if (N.flags & kSkipped) continue;
    const nodeExt* X = e->ext[c].get();
    if (X && X->ignore && X->accessHidden) continue;
    if (e->inert(c)) continue;
    if (N.kind == kText) {
      if (const textNode* t = richOf(*e, c); t && (t->selectable || t->unselectable)) continue;
      // Presses on a member reach the scope through the member's state.
      textNodeOf(*e, c);
      texts.push_back(c);
      gens_.push_back(N.gen);
      continue;
    }
    // Mirrors the climb in selScopeAround: interactive subtrees and nested scopes keep their texts
    // to themselves.
    if (N.flags & (kFocusable | kPointerTarget | kTextEdit)) continue;
    if (scopeOn(*e, c)) continue;
    walk(c);
  }
}

const std::vector<nodeID>& selScope::list() {
  // Built at most once per frame unless a member has died; check() sets listed to -1 to force a
  // rebuild. The returned reference changes with the next rebuild.
  if (listed == e->stats.Frames && listStands()) return texts;
  texts.clear();
  gens_.clear();
  listed = e->stats.Frames;
  if (e->alive(id, el.gen)) walk(id);
  return texts;
}

bool selScope::listStands() const {
  // A member removed between frames must not be copied, hit or shown, and
  // once recycled its id may name a text anywhere in the window.
  if (gens_.size() != texts.size()) return false;
  for (size_t i = 0; i < texts.size(); i++) {
    if (!e->alive(texts[i], gens_[i])) return false;
  }
  return true;
}

int64_t selScope::indexOf(nodeID n) {
  const auto& l = list();
  auto it = std::find(l.begin(), l.end(), n);
  return it == l.end() ? -1 : static_cast<int64_t>(it - l.begin());
}

int64_t selScope::countOf(nodeID n) {
  std::vector<int32_t> r;
  text::DecodeRunes(e->texts[n], r);
  return static_cast<int64_t>(r.size());
}

// Negative when a comes before b, zero when equal. Only meaningful for members: a node outside the
// list has index -1 and would sort before all of them.
int64_t selScope::compare(nodeID a, int64_t ao, nodeID b, int64_t bo) {
  const int64_t ia = indexOf(a), ib = indexOf(b);
  if (ia != ib) return ia - ib;
  return ao - bo;
}

selScope::range selScope::bounds() {
  range r;
  // If either end has left the list, the range is empty rather than cut short.
  if (indexOf(anchor.id) < 0 || indexOf(caret.id) < 0) return r;
  // Text may have shrunk since the point was set, so offsets are clamped before comparing. A caret
  // dragged back from B:2 to A:5 yields the range A:5 to B:2, with anchor and caret untouched.
  const int64_t ao = std::clamp<int64_t>(anchor.at, 0, countOf(anchor.id));
  const int64_t co = std::clamp<int64_t>(caret.at, 0, countOf(caret.id));
  if (compare(anchor.id, ao, caret.id, co) <= 0) {
    r = {anchor.id, ao, caret.id, co, false};
  } else {
    r = {caret.id, co, anchor.id, ao, false};
  }
  r.any = r.s != r.e || r.so != r.eo;
  return r;
}

std::vector<SelectedText> selScope::parts() {
  std::vector<SelectedText> out;
  const range r = bounds();
  if (!r.any) return out;
  const auto& l = list();
  const int64_t a = indexOf(r.s), b = indexOf(r.e);
  for (int64_t i = a; i <= b; i++) {
    const nodeID n = l[static_cast<size_t>(i)];
    SelectedText p;
    p.Element = ui::Element(e, n);
    // The whole text is kept, not just the selected slice, because check() later compares it with
    // the current text. For "abc", "de", "fgh" selected from 1 in the first to 2 in the last, the
    // parts are 1-3, 0-2 and 0-2.
    p.Text = e->texts[n];
    p.Start = n == r.s ? r.so : 0;
    p.End = n == r.e ? r.eo : countOf(n);
    out.push_back(std::move(p));
  }
  return out;
}

void selScope::sync() {
  for (const SelectedText& p : shown) {
    const nodeID n = p.Element.node();
    if (!n) continue;
    if (textNode* t = richOf(*e, n)) {
      // The old highlight is cleared before the new parts are computed, so a text that drops out
      // of the selection is repainted without it.
      t->sa = t->sb = 0;
      e->mark(n, kDirtyPaint);
    }
  }
  shown = parts();
  for (const SelectedText& p : shown) {
    textNode& t = textNodeOf(*e, p.Element.id);
    t.scope = id;
    t.sa = p.Start;
    t.sb = p.End;
    e->mark(p.Element.id, kDirtyPaint);
  }
  // The frame hook is added once, on the first non-empty selection, and holds a weak pointer so it
  // does not keep the scope alive.
  if (!shown.empty() && !hooked) {
    hooked = true;
    std::weak_ptr<selScope> weak = shared_from_this();
    e->framed.push_back([weak] {
      if (auto s = weak.lock()) s->check();
    });
  }
  if (platform::PrimarySelectionSurface* ps = e->primarySelection()) {
    e->publishPrimary(ps, {e->slot, e->serial, id, el.gen}, plainText(shown));
  }
  // Only the change matters to readers; the counter's value has no meaning of its own.
  if (sig) sig->Set(sig->Peek() + 1);
}

void selScope::check() {
  if (shown.empty() || !e->alive(id, el.gen)) return;
  bool drop = false;
  for (const SelectedText& p : shown) {
    const nodeID n = p.Element.node();
    // A selection survives only while each text still begins with what it held: "Hel" growing to
    // "Hello" keeps it, "Hello" becoming "Help" drops all of it.
    if (!n || (e->nodes[n].flags & kGoneFlags) || !e->texts[n].starts_with(p.Text)) {
      drop = true;
      break;
    }
  }
  if (!drop) return;
  anchor = caret = {};
  // Also ends edge scrolling, since a pending tick asks this flag before going on.
  dragging = false;
  listed = -1;
  sync();
}

// --- points ---

textNode::laid selScope::layout(nodeID n, float& ox, float& oy) {
  const scene::Rect r = e->absRect(n);
  const edges4 ed = edges(e->style(n));
  // Padding wider than the box gives width 0, not a negative one. The layout points into the
  // node's shape cache, so use it before that node is shaped again.
  const float cw = std::max(r.W - ed.l - ed.r, 0.0f);
  ox = r.X + ed.l;
  oy = r.Y + ed.t;
  return {&e->shape(n, cw), ed.l, ed.t};
}

std::pair<nodeID, int64_t> selScope::hit(nodeID n, float x, float y) {
  float ox = 0, oy = 0;
  const textNode::laid L = layout(n, ox, oy);
  const float dy = y - oy;
  int64_t at = 0;
  if (dy < 0) {
    at = 0;
  } else if (dy >= L.l->Height) {
    at = static_cast<int64_t>(L.l->Runes.size());
  } else {
    at = L.l->PositionAt(x - ox, dy).Index;
  }
  // A text with child nodes is capped at the length of its own stored string, because stored
  // offsets count only those characters.
  if (e->nodes[n].first) at = std::min(at, countOf(n));
  return {n, at};
}

std::pair<nodeID, int64_t> selScope::textAt(float x, float y) {
  // Copied rather than referenced, so a rebuild of the list cannot disturb the loops.
  const std::vector<nodeID> l = list();
  nodeID best = 0;
  float bx = 0, by = 0;
  for (nodeID n : l) {
    const scene::PointF p = e->unposed(n, x, y);
    const scene::Rect r = e->absRect(n);
    if (!(p.X >= r.X && p.X < r.X + r.W && p.Y >= r.Y && p.Y < r.Y + r.H)) continue;
    const nodeID par = e->nodes[n].parent;
    // The clip is tested in the parent's coordinates, while the node's own box is tested with its
    // own pose undone.
    const scene::PointF pp = par ? e->unposed(par, x, y) : scene::PointF{x, y};
    const scene::Rect c = e->clipOf(n);
    if (!(pp.X >= c.X && pp.X < c.X + c.W && pp.Y >= c.Y && pp.Y < c.Y + c.H)) continue;
    // There is no break, so where members overlap the later one wins.
    best = n, bx = p.X, by = p.Y;
  }
  if (best) return hit(best, bx, by);
  // The point is on no member, so the nearest visible line by squared distance is taken. Ties keep
  // the earlier line.
  float nearest = std::numeric_limits<float>::infinity();
  for (nodeID n : l) {
    float ox = 0, oy = 0;
    const textNode::laid L = layout(n, ox, oy);
    const scene::Rect c = e->clipOf(n);
    const scene::PointF p = e->unposed(n, x, y);
    // Lines of a posed node are in unposed coordinates and cannot be cut by the clip, so such a
    // node is only rejected when its whole posed box lies outside.
    const bool posedNode = p.X != x || p.Y != y;
    if (posedNode) {
      const scene::Rect sb = e->posedRect(n, e->absRect(n));
      if (sb.X + sb.W <= c.X || c.X + c.W <= sb.X || sb.Y + sb.H <= c.Y || c.Y + c.H <= sb.Y) continue;
    }
    for (const text::Line& ln : L.l->Lines) {
      float x0 = ln.X + ox, y0 = ln.Y + oy;
      // Empty lines get a width of 1 px, so they can still be reached.
      float x1 = x0 + std::max(ln.Width, 1.0f), y1 = y0 + ln.Height;
      if (!posedNode) {
        x0 = std::max(x0, c.X), y0 = std::max(y0, c.Y);
        x1 = std::min(x1, c.X + c.W), y1 = std::min(y1, c.Y + c.H);
        if (!(x1 > x0) || !(y1 > y0)) continue;
      }
      const float dx = p.X < x0 ? x0 - p.X : p.X > x1 ? p.X - x1 : 0;
      const float dy = p.Y < y0 ? y0 - p.Y : p.Y > y1 ? p.Y - y1 : 0;
      const float d = dx * dx + dy * dy;
      if (d < nearest) {
        nearest = d;
        best = n, bx = p.X, by = p.Y;
      }
    }
  }
  if (best) return hit(best, bx, by);
  return {0, 0};
}

std::pair<int64_t, int64_t> selScope::unitAt(nodeID n, int64_t at, int64_t u) {
  if (u != 2 && u != 3) return {at, at};
  return textNodeOf(*e, n).unitAt(at, u);
}

// --- gestures ---

void selScope::pointer(const PointerEvent& ev) {
  const float x = ev.Window.X, y = ev.Window.Y;
  switch (ev.Kind) {
    case 1: {
      if (ev.Button != 0) return;
      auto [n, at] = textAt(x, y);
      if (!n) return;
      const uint32_t gen = e->nodes[n].gen;
      e->setFocus(n, false);
      // Moving focus can run code that removes the text or the scope, so both are checked before
      // the point is used.
      if (!e->alive(n, gen) || !e->alive(id, el.gen)) return;
      const textPoint h{n, at};
      // With modifier bit 1 the old anchor stays and the press extends the selection, provided the
      // anchor is still a member.
      if (!(ev.Mods & 1) || indexOf(anchor.id) < 0) anchor = h;
      caret = h;
      unit = std::clamp<int64_t>(ev.Clicks, 1, 3);
      dragging = true;
      goal = false;
      if (unit > 1) {
        auto [s, en] = unitAt(n, at, unit);
        anchor = {n, s};
        caret = {n, en};
      }
      // Keeps the unit first pressed, so dragTo can keep it selected whichever way the pointer
      // goes.
      start[0] = anchor;
      start[1] = caret;
      sync();
      return;
    }
    case 2: {
      if (!dragging) return;
      dragTo(x, y);
      edge.drag(
          *e, id, [this] { return dragging; }, [this](float px, float py) { dragTo(px, py); }, x, y);
      return;
    }
    case 3:
    case 4:
      if (!dragging) return;
      dragging = false;
      edge.stop();
      sync();
      return;
    default:
      return;
  }
}

void selScope::dragTo(float x, float y) {
  auto [n, at] = textAt(x, y);
  if (!n) return;
  if (unit <= 1) {
    caret = {n, at};
  } else {
    auto [us, ue] = unitAt(n, at, unit);
    // Dragging back before the first unit moves the anchor to that unit's end. With "two" (4-7)
    // double-clicked in "one two three", dragging to 1 gives 7 back to 0, and dragging to 9 gives
    // 4 to 13, so "two" stays covered.
    if (compare(n, at, start[0].id, start[0].at) < 0) {
      anchor = start[1];
      caret = {n, us};
    } else {
      anchor = start[0];
      caret = {n, ue};
      if (compare(caret.id, caret.at, start[1].id, start[1].at) < 0) caret = start[1];
    }
  }
  sync();
}

int selScope::pointerOver(float x, float y) {
  const scene::Rect me = e->absRect(id);
  const float ax = x + me.X, ay = y + me.Y;
  for (nodeID n : list()) {
    const scene::Rect r = e->absRect(n);
    if (ax >= r.X && ax < r.X + r.W && ay >= r.Y && ay < r.Y + r.H) return 3;
  }
  return 0;
}

void selScope::focus(bool on) {
  (void)on;
  // Gaining or losing focus leaves the selection alone and only repaints it.
  for (const SelectedText& p : shown) {
    if (const nodeID n = p.Element.node()) e->mark(n, kDirtyPaint);
  }
}

// With run false this only reports whether the command is available, and nothing changes.
bool selScope::Command(const std::string& name, bool run) {
  if (name == "copy") {
    if (!bounds().any) return false;
    if (run) copy();
    return true;
  }
  if (name == "selectAll") {
    const auto& l = list();
    if (l.empty() || (l.size() == 1 && e->texts[l[0]].empty())) return false;
    if (run) {
      const nodeID first = l.front(), last = l.back();
      anchor = {first, 0};
      caret = {last, countOf(last)};
      goal = false;
      sync();
    }
    return true;
  }
  return false;
}

void selScope::copy() {
  if (!e->h) return;
  const std::vector<SelectedText> ps = parts();
  clipboardAccess& cb = e->h->clipboard();
  // The custom data form needs both a copyData callback and a clipboard that accepts data;
  // otherwise plain text is written.
  if (copyData) {
    if (auto* d = dynamic_cast<dataClipboard*>(&cb)) {
      d->writeData(copyData(ps));
      return;
    }
  }
  cb.write(plainText(ps));
}

std::string selScope::plainText(const std::vector<SelectedText>& ps) {
  std::string out;
  for (size_t i = 0; i < ps.size(); i++) {
    // Texts are joined by a line break even when they sit side by side on screen.
    if (i) out += '\n';
    out += slice(ps[i].Text, ps[i].Start, ps[i].End);
  }
  return out;
}

}  // namespace vesk::ui
