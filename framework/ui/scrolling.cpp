/*
 * Turns scroll keys, wheel notches, bar presses and ScrollState requests into offset changes on
 * nodes, and paints the bars. Plain nodes move through the engine's scrollBy, virtual ones through
 * their own handler or layout interface. scrollSystem holds the running glides, the bar drag and
 * the bound states; glides and the drag pair a node id with its gen so that a reused id is
 * noticed. The ways of moving yield to one another: a wheel notch ends a slide, while a key step,
 * bar press or programmatic scroll drops the glide. In a frame, sync(false) applies requests
 * before sync(true) publishes places.
 */
#include "framework/ui/scrolling.h"

#include <algorithm>
#include <cmath>

#include "framework/base/misuse.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/painter.h"
#include "framework/ui/selection.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {

namespace {

using std::chrono::duration;
using ms = duration<double, std::milli>;

constexpr double kGlideMs = 150;

// Half-open on both axes: the left and top edges belong to the box, the right and bottom ones do
// not, so two boxes that touch never both claim a point.
bool contains(const scene::Rect& r, float x, float y) {
  return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
}

// Wheel deltas are added into a glide's target, where one NaN or infinity would spoil every later
// step.
float finiteOr0(float v) { return std::isfinite(v) ? v : 0; }

}  // namespace

// Null for id 0, an id out of range, a node not flagged as animating, or one without a scroll
// track, so callers need no checks of their own.
track* scrollSlide(engine& e, nodeID id) {
  if (!id || id >= e.nodes.size() || !(e.nodes[id].flags & kAnimating)) return nullptr;
  motionState* r = motionIf(e, id);
  return r ? r->tracks[kSlotScroll] : nullptr;
}

void clearScrollSlide(engine& e, nodeID id) {
  if (!scrollSlide(e, id)) return;
  emptySlot(*motionIf(e, id), kSlotScroll);
}

// --- style ---

ScrollbarStyle Resolve(const ScrollbarStyle& s, const Theme* t) {
  // Owns the fallback theme for the whole call, since t is a bare pointer into it.
  std::shared_ptr<const Theme> light;
  if (!t) {
    light = LightTheme();
    t = light.get();
  }
  ScrollbarStyle r = t->Scrollbars;
  if (s.TrackWidth > 0) r.TrackWidth = s.TrackWidth;
  if (s.ThumbWidth > 0) r.ThumbWidth = s.ThumbWidth;
  if (s.MinLength > 0) r.MinLength = s.MinLength;
  if (s.Square) {
    r.Square = true;
    r.Radius = 0;
  }
  // Runs after Square, so an explicit radius wins over it. A negative radius also clears Square
  // and is then replaced below by the rounded default.
  if (s.Radius != 0) {
    r.Radius = s.Radius;
    r.Square = false;
  }
  if (s.Flush) r.Flush = true;
  if (s.Track.set) r.Track = s.Track;
  if (s.Thumb.set) r.Thumb = s.Thumb;
  if (s.Hover.set) r.Hover = s.Hover;
  if (s.Active.set) r.Active = s.Active;
  // The node's width comes first, then the theme's general one, then 6. With nothing set the thumb
  // is 6 and the track 12, and the radius below becomes 3.
  const float thumb = r.ThumbWidth > 0 ? r.ThumbWidth : t->ScrollbarWidth > 0 ? t->ScrollbarWidth : 6;
  const float track = r.TrackWidth > 0 ? r.TrackWidth : 6 + thumb;
  r.ThumbWidth = std::min(thumb, track);
  r.TrackWidth = track;
  // Written as a negated comparison so that NaN takes the default as well.
  if (!(r.Radius > 0)) r.Radius = r.Square ? 0 : std::min(thumb, track) / 2;
  if (!(r.MinLength > 0)) r.MinLength = 24;
  r.Thumb = t->resolve(r.Thumb.set ? r.Thumb : t->Scrollbar);
  // Hover and Active fall back to the Thumb colour already resolved above, so Thumb has to be
  // settled first.
  r.Hover = r.Hover.set ? t->resolve(r.Hover) : r.Thumb;
  r.Active = r.Active.set ? t->resolve(r.Active) : r.Thumb;
  if (r.Track.set) r.Track = t->resolve(r.Track);
  return r;
}

// --- keys ---

scrollKeyStep scrollKeyDelta(const KeyEvent& ev) {
  const uint32_t m = ev.Mods & (kModShift | kModCtrl | kModAlt | kModWin);
  scrollKeyStep s;
  auto ok = [&s] {
    s.ok = true;
    return s;
  };
  switch (ev.Key) {
    case kKeyDown:
      if (m) return s;
      s.dy = 40;
      return ok();
    case kKeyUp:
      if (m) return s;
      s.dy = -40;
      return ok();
    case kKeyRight:
      if (m) return s;
      s.dx = 40;
      return ok();
    case kKeyLeft:
      if (m) return s;
      s.dx = -40;
      return ok();
    case kKeyPageDown:
      if (m) return s;
      s.pages = 1;
      return ok();
    case kKeyPageUp:
      if (m) return s;
      s.pages = -1;
      return ok();
    case kKeySpace:
      if (m == 0) {
        s.pages = 1;
        return ok();
      }
      if (m == kModShift) {
        s.pages = -1;
        return ok();
      }
      return s;
    case kKeyHome:
      if (m != 0 && m != kModPrimary) return s;
      s.edge = -1;
      return ok();
    case kKeyEnd:
      if (m != 0 && m != kModPrimary) return s;
      s.edge = 1;
      return ok();
    default:
      return s;
  }
}

// True for a virtual layout that also has a scroll handler; such a node is moved by the handler
// instead of by scrollX and scrollY.
bool scrollSystem::activeVirtual(nodeID id) {
  const nodeExt* X = e_.ext[id].get();
  return X && X->virt && X->onScroll;
}

bool scrollSystem::keyScroller(nodeID id) {
  if (!id || id >= e_.nodes.size()) return false;
  const node& N = e_.nodes[id];
  if (N.kind == kInline || (N.flags & (kRetired | kLeaving)) || e_.disabledUp(id)) return false;
  if (activeVirtual(id)) return true;
  const uint8_t m = static_cast<uint8_t>(e_.style(id).Overflow);
  return m >= 3 && m <= 5;
}

bool scrollSystem::scrollerAround(nodeID id) {
  for (nodeID a = id; a; a = e_.nodes[a].parent) {
    if (keyScroller(a)) return true;
  }
  return false;
}

// Returns true once a scroller has used the key. Text input has first claim: Space is left to a
// focus that takes text, and the other keys to a focused editor that owns them.
bool scrollSystem::scrollKey(const KeyEvent& ev) {
  const scrollKeyStep st = scrollKeyDelta(ev);
  if (!st.ok) return false;
  const bool ctrl = ev.Mods & kModCtrl;
  if (!ctrl && ev.Key == kKeySpace) {
    if (e_.focusTakesText()) return false;
  } else if (e_.focused && e_.focused < e_.nodes.size()) {
    const nodeExt* X = e_.ext[e_.focused].get();
    Widget* w = X ? X->widget.get() : nullptr;
    if (w && dynamic_cast<textEditor*>(w)) {
      // An editor that does not implement textKeys cannot say which keys it needs, so it is taken
      // to own them all.
      auto* tk = dynamic_cast<textKeys*>(w);
      if (!tk || tk->ownsKeys()) return false;
    }
  }
  nodeID start = e_.focused;
  // With no scroller at or above the focus, the key goes to what lies under the pointer instead.
  if (!scrollerAround(start) && e_.pointerIn) start = e_.deepHit(e_.pointer.X, e_.pointer.Y);
  // A scroller already at its end returns false, which hands the key on to the next one outwards.
  for (nodeID a = start; a; a = e_.nodes[a].parent) {
    if (scrollKeyIn(a, st.edge, st.dx, st.dy, st.pages)) return true;
  }
  return false;
}

bool scrollSystem::scrollKeyIn(nodeID id, int edge, float dx, float dy, float pages) {
  if (!keyScroller(id)) return false;
  e_.x(id);
  auto [rtl, x, y, maxX, maxY] = scrollLimits(id);
  (void)rtl;
  const float h = e_.nodes[id].h;
  // A page keeps 40 units of the old view in sight, but moves at least half the height: 360 for a
  // height of 400, and 30 rather than 20 for a height of 60.
  if (pages != 0) dy = pages * std::max(h - 40, 0.5f * h);
  // Edges become plain distances: at y 120 with maxY 500, Home gives -120 and End gives 380.
  if (edge == -1) dy = -y;
  if (edge == 1) dy = maxY - y;
  const bool virt = activeVirtual(id);
  if (!virt) {
    const uint8_t m = static_cast<uint8_t>(e_.style(id).Overflow);
    // Cleared before the test below, so a step along an axis that does not scroll counts as no
    // movement and passes to an ancestor.
    if (!scrollsY(m)) dy = 0;
    if (!scrollsX(m)) dx = 0;
  }
  const bool can = (dy > 0 && y < maxY) || (dy < 0 && y > 0) || (dx > 0 && x < maxX) || (dx < 0 && x > 0);
  // scrollLimits reports no horizontal range for a virtual node, so a sideways step is let through
  // and the handler decides whether it was used.
  if (!can && !(virt && dx != 0)) return false;
  if (snapNotch(id, dx, dy)) return true;
  if (virt) {
    // Called through a copy, because the handler may change the node that holds it.
    auto fn = e_.ext[id]->onScroll;
    const uint8_t saved = e_.mods;
    // Modifiers are hidden from the handler: Shift+Space means a page up, and a handler that sees
    // Shift would turn it sideways.
    e_.mods = 0;
    bool used = false;
    // Restored to its former value rather than to false, so that a nested key scroll does not end
    // the outer one's mark.
    const bool wasKeying = keying;
    keying = true;
    e_.handle([&] { used = fn(dx, dy); });
    keying = wasKeying;
    e_.mods = saved;
    // The handler may have changed the tree, so the node and its snap state are looked up again.
    if (used && id < e_.nodes.size() && e_.ext[id] && e_.ext[id]->snap) snapScrolled(id);
    return used;
  }
  // A glide left running would go on adding its remaining distance to the key step.
  dropGlide(id);
  e_.scrollBy(id, dx, dy);
  snapScrolled(id);
  e_.rehover();
  return true;
}

// True means the snapping took the step and the caller must not scroll as well. False covers a
// window without snapping and a node without snap state.
bool scrollSystem::snapNotch(nodeID id, float dx, float dy) {
  const nodeExt* X = e_.ext[id].get();
  if (!e_.snap || !X || !X->snap) return false;
  // The extra reference keeps the snap engine alive through the call, even if the engine's own
  // pointer is replaced meanwhile.
  const std::shared_ptr<snapEngine> keep = e_.snap;
  return keep->notch(id, dx, dy);
}

void scrollSystem::snapScrolled(nodeID id) {
  if (!e_.snap) return;
  const std::shared_ptr<snapEngine> keep = e_.snap;
  keep->scrolled(id);
}

// --- glides ---

float wheelGlide::eased(Time now) const {
  const double t = ms(now - start).count();
  if (t >= kGlideMs) return 1;
  // u is the share of time left, cubed for the ease-out: after 75 ms u is 0.5 and the result
  // 0.875. A clock reading before the start counts as 0.
  const double u = 1 - std::max(t, 0.0) / kGlideMs;
  return float(1 - u * u * u);
}

// Glides read their position here and not from scrollOffset, so that a wheeler layout's position
// is in the same terms as its wheelBy steps.
std::pair<float, float> scrollSystem::wheelAt(nodeID id) {
  nodeExt* X = e_.ext[id].get();
  if (!X) return {0, 0};
  if (auto* w = dynamic_cast<wheeler*>(X->virt.get())) return w->wheelAt();
  return {X->scrollX, X->scrollY};
}

void scrollSystem::dropGlide(nodeID id) {
  std::erase_if(wheels, [id](const wheelGlide& g) { return g.id == id; });
}

// Starts a glide or extends the node's running one. Nothing moves here; glideWheels makes the
// steps.
void scrollSystem::wheelScroll(nodeID id, float dx, float dy) {
  dx = finiteOr0(dx);
  dy = finiteOr0(dy);
  if (!id || id >= e_.nodes.size()) return;
  // A programmatic scroll animation gives way to the wheel.
  clearScrollSlide(e_, id);
  const Time now = e_.h ? e_.h->now() : Time{};
  const uint32_t gen = e_.nodes[id].gen;
  for (wheelGlide& g : wheels) {
    if (g.id != id || g.gen != gen) continue;
    auto [x, y] = wheelAt(id);
    // If something else moved the node since the last step, the target shifts by the same amount,
    // so that movement is kept and not undone.
    g.toX += x - g.lastX;
    g.toY += y - g.lastY;
    g.lastX = x;
    g.lastY = y;
    const float k = g.eased(now);
    // The point the eased curve has reached now, from which the extended glide must start to avoid
    // a jump.
    float cx = g.toX - g.dx * (1 - k), cy = g.toY - g.dy * (1 - k);
    // A notch against the remaining distance cancels it. With the target at 100 and the node at
    // 40, a notch of -30 aims for 10, not 70.
    if ((g.toX - cx) * dx < 0) g.toX = cx = x;
    if ((g.toY - cy) * dy < 0) g.toY = cy = y;
    g.start = now;
    g.toX += dx;
    g.toY += dy;
    // The whole distance left becomes the new glide. A 100 unit glide from 0 stands at 87.5 after
    // 75 ms; another notch of 100 makes the target 200 and the distance 112.5, with the full time
    // ahead.
    g.dx = g.toX - cx;
    g.dy = g.toY - cy;
    e_.wake();
    return;
  }
  auto [x, y] = wheelAt(id);
  // The last position starts as the present one, so the first step sees no outside movement.
  wheels.push_back({id, gen, now, dx, dy, x + dx, y + dy, x, y});
  e_.wake();
}

void scrollSystem::glideWheels(Time now) {
  std::vector<wheelGlide> keep;
  // Steps may run user code that starts glides: work on a copy.
  std::vector<wheelGlide> run = std::move(wheels);
  wheels.clear();
  for (wheelGlide g : run) {
    // Drops glides whose node is gone, retired, or replaced by another under the same id.
    if (g.id >= e_.nodes.size() || e_.nodes[g.id].gen != g.gen || (e_.nodes[g.id].flags & kRetired)) continue;
    // A clock that went back restarts the timing instead of stalling the glide.
    if (now < g.start) g.start = now;
    const float k = g.eased(now);
    auto [x, y] = wheelAt(g.id);
    g.toX += x - g.lastX;
    g.toY += y - g.lastY;
    g.lastX = x;
    g.lastY = y;
    // At the end of its time the glide lands on the target itself, free of easing rounding.
    float gx = g.toX, gy = g.toY;
    if (k < 1) {
      gx -= g.dx * (1 - k);
      gy -= g.dy * (1 - k);
    }
    // The step is measured from the real position, so clamping or rounding in one frame does not
    // add up over the next ones.
    const float sx = gx - x, sy = gy - y;
    nodeExt& X = e_.x(g.id);
    bool moved = false;
    if (auto* w = dynamic_cast<wheeler*>(X.virt.get())) {
      if (sx != 0 || sy != 0) moved = w->wheelBy(sx, sy);
    } else {
      e_.scrollBy(g.id, sx, sy);
    }
    // Read again after the step, so the glide's own movement is not mistaken for an outside one in
    // the next frame.
    auto [x2, y2] = wheelAt(g.id);
    g.lastX = x2;
    g.lastY = y2;
    // A glide that asked for movement and got none has hit an end and is dropped. A zero step is
    // kept, since a glide stepped at its very start has nothing to move yet.
    if (k < 1 && (moved || x2 != x || y2 != y || (sx == 0 && sy == 0))) keep.push_back(g);
  }
  // Glides started while stepping come after the kept ones.
  for (wheelGlide& g : wheels) keep.push_back(g);
  wheels = std::move(keep);
  if (!wheels.empty()) {
    e_.rehover();
    e_.wake();
  }
}

// --- shared queries ---

std::tuple<bool, float, float, float, float> scrollSystem::scrollLimits(nodeID id) {
  // Returns the right-to-left flag, x, y, maxX and maxY. The maxima are never negative, so content
  // smaller than the view gives a range of 0.
  nodeExt* X = e_.ext[id].get();
  if (X && X->virt && X->onScroll) {
    auto [off, content, view] = X->virt->bar();
    return {false, 0, float(off), 0, float(std::max(content - view, 0.0))};
  }
  if (!X) return {false, 0, 0, 0, 0};
  const node& N = e_.nodes[id];
  return {X->scrollRTL, X->scrollX, X->scrollY, std::max(X->contentW - N.w, 0.0f),
          std::max(X->contentH - N.h, 0.0f)};
}

std::pair<float, float> scrollSystem::scrollOffset(nodeID id) {
  nodeExt* X = e_.ext[id].get();
  if (!X) return {0, 0};
  if (X->virt && X->onScroll) return {0, float(std::get<0>(X->virt->bar()))};
  return {X->scrollX, X->scrollY};
}

// Moves by a distance without calling the scroll handler. On an active virtual node dx is ignored,
// and dy counts if the layout can scroll rows.
void scrollSystem::scrollStep(nodeID id, float dx, float dy) {
  nodeExt& X = e_.x(id);
  if (X.virt && X.onScroll) {
    if (dy != 0) {
      if (auto* s = dynamic_cast<rowScroller*>(X.virt.get())) s->scrollFor(dy);
    }
    return;
  }
  e_.scrollBy(id, dx, dy);
}

// Takes a raw offset as scrollOffset reports it. The glide and the snapping are stopped first, as
// either would pull against the new target.
void scrollSystem::scrollTo(nodeID id, const std::vector<Animation>& a, float x, float y) {
  e_.x(id);
  auto [cx, cy] = scrollOffset(id);
  dropGlide(id);
  if (e_.snap) {
    const std::shared_ptr<snapEngine> keep = e_.snap;
    keep->halt(id);
  }
  if (a.empty() || e_.reduceMotion || e_.instant) {
    clearScrollSlide(e_, id);
    // The step below is relative, hence the difference: from 120 to 300 it is 180.
    scrollStep(id, x - cx, y - cy);
    return;
  }
  if (!e_.motion) e_.motion = &motionCode();
  motionState& r = motionOf(e_, id);
  const Time now = e_.h ? e_.h->now() : e_.time();
  ui::track* k = r.tracks[kSlotScroll];
  // A new track starts at the present offset. One still running is given a new target in place, so
  // the animation carries on without starting over.
  if (!k) {
    if (!e_.trackFree) e_.trackFree = std::make_shared<trackPool>();
    if (!r.pool) r.pool = e_.trackFree;
    k = e_.trackFree->take();
    const double at[2] = {cx, cy};
    *k = track::make(at, now);
    r.tracks[kSlotScroll] = k;
  }
  const double to[2] = {x, y};
  k->to(to, now, a.front());
  startMoving(e_, id, r);
}

scene::Rect scrollSystem::shownBox(nodeID id) { return posedRect(id, e_.absRect(id)); }

scene::Rect scrollSystem::posedRect(nodeID id, scene::Rect r) { return e_.posedRect(id, r); }

// --- bars ---

bool scrollSystem::overflowing(nodeID id) {
  const nodeExt* X = e_.ext[id].get();
  if (!X) return false;
  if (X->virt) return true;
  const uint8_t m = static_cast<uint8_t>(e_.style(id).Overflow);
  const node& N = e_.nodes[id];
  // Half a unit of slack keeps rounding in layout from raising a bar: content of 100.4 in a box of
  // 100 does not overflow.
  if (scrollsX(m) && X->contentW > N.w + 0.5f) return true;
  if (scrollsY(m) && X->contentH > N.h + 0.5f) return true;
  return false;
}

// Hiding beats keep, and keep beats the pointer. Otherwise the bars show while the pointer is
// inside the node, or while a bar in it is dragged, even if the pointer has left.
bool scrollSystem::barsShown(nodeID id) {
  const nodeExt* X = e_.ext[id].get();
  if (X && X->bars) {
    if (X->bars->hide & 1) return false;
    if (X->bars->keep) return true;
  }
  if (e_.under && e_.within(e_.under, id)) return true;
  if (drag.id && e_.alive(drag.id, drag.gen) && e_.within(drag.id, id)) return true;
  return false;
}

// Works out both tracks and thumbs for a box at the given place. barAt and the painter share it,
// so what is hit matches what is drawn.
scrollGeometry scrollSystem::barGeometry(nodeID id, float x, float y, float w, float h) {
  scrollGeometry g;
  nodeExt* X = e_.ext[id].get();
  if (!X || (X->bars && (X->bars->hide & 1))) return g;
  style::Edges in;
  uint8_t hide = 0;
  ScrollbarStyle own;
  if (X->bars) {
    in = X->bars->inset;
    hide = X->bars->hide;
    if (X->bars->style) own = *X->bars->style;
  }
  const bool rtl = e_.rtl;
  if (in.logical && rtl) std::swap(in.Left, in.Right);
  g.style = Resolve(own, e_.theme.get());
  const uint8_t m = static_cast<uint8_t>(e_.style(id).Overflow);
  bool allowV = scrollsY(m), allowH = scrollsX(m);
  float viewW = w, viewH = h, contentW = X->contentW, contentH = X->contentH, offX = X->scrollX,
        offY = X->scrollY;
  if (X->virt) {
    auto [off, content, view] = X->virt->bar();
    offY = float(off), contentH = float(content), viewH = float(view);
    allowV = true;
    if (auto* sb = dynamic_cast<sideBar*>(X->virt.get())) {
      auto [ox, cx, vx] = sb->barX();
      // The side bar's own numbers replace the node's when it has something to scroll; otherwise
      // the plain horizontal values stand.
      if (cx > vx + 0.5 && vx > 0) {
        offX = float(ox), contentW = float(cx), viewW = float(vx);
        allowH = true;
      }
    }
  }
  const bool scrollV = allowV && contentH > viewH + 0.5f && viewH > 0;
  const bool scrollH = allowH && contentW > viewW + 0.5f && viewW > 0;
  g.vertical = scrollV && !(hide & 4);
  g.horizontal = scrollH && !(hide & 2);
  g.viewW = viewW, g.viewH = viewH, g.contentW = contentW, g.contentH = contentH, g.offX = offX, g.offY = offY;
  // When both axes scroll, each track stops short of the crossing by the track width less 3: 9 for
  // a width of 12. A bar hidden through hide still reserves its corner.
  const float corner = scrollV && scrollH ? std::max(g.style.TrackWidth - 3, 0.0f) : 0;
  const float ends = g.style.Flush ? 0 : 2;
  const float TW = g.style.TrackWidth, TH = g.style.ThumbWidth;
  // Returns thumb length and position in the track. A track of 200 with ends of 2 leaves 196; a
  // view of 100 on content of 400 gives a thumb of 49, and offset 150 of 300 puts it at 73.5.
  auto thumb = [&](float L, float view, float content, float off) {
    const float A = std::max(L - 2 * ends, 0.0f);
    // The outer minimum comes last, so on a very short track the thumb is cut to the room there
    // is, even below MinLength.
    const float T = std::min(std::max(view * A / std::max(content, 0.000001f), g.style.MinLength), A);
    float o = 0;
    if (content > view) o = std::clamp(off * (A - T) / (content - view), 0.0f, std::max(A - T, 0.0f));
    if (!std::isfinite(o)) o = 0;
    return std::pair<float, float>{T, o};
  };
  if (g.vertical) {
    const float L = std::max(h - in.Top - in.Bottom - corner, 0.0f);
    const float tx = rtl ? x + in.Left : x + w - in.Right - TW;
    g.vTrack = {tx, y + in.Top, TW, L};
    auto [T, o] = thumb(L, viewH, contentH, offY);
    g.v = {tx + (TW - TH) / 2, y + in.Top + ends + o, TH, T};
  }
  if (g.horizontal) {
    const float L = std::max(w - in.Left - in.Right - corner, 0.0f);
    // Right to left puts the vertical bar on the left, so the horizontal track starts after the
    // corner.
    const float sx = x + in.Left + (rtl ? corner : 0);
    const float ty = y + h - in.Bottom - TW;
    g.hTrack = {sx, ty, L, TW};
    auto [T, o] = thumb(L, viewW, contentW, offX);
    g.h = {sx + ends + o, ty + (TW - TH) / 2, T, TH};
  }
  return g;
}

// Climbs from the node to the nearest bar under the point. The second value is 1 for vertical and
// 2 for horizontal, and id 0 means no bar.
std::tuple<nodeID, uint8_t, scrollGeometry> scrollSystem::barAt(nodeID from, float x, float y) {
  for (nodeID a = from; a && a < e_.nodes.size(); a = e_.nodes[a].parent) {
    nodeExt* X = e_.ext[a].get();
    if (!X || e_.nodes[a].kind == kGroup) continue;
    auto* own = dynamic_cast<ownBars*>(X->widget.get());
    if (!own && !(overflowing(a) && barsShown(a))) continue;
    const scene::Rect r = e_.absRect(a);
    if (!contains(r, x, y)) continue;
    X = e_.ext[a].get();
    own = X ? dynamic_cast<ownBars*>(X->widget.get()) : nullptr;
    const scrollGeometry g = own ? own->ownBarGeometry(r.X, r.Y, r.W, r.H) : barGeometry(a, r.X, r.Y, r.W, r.H);
    // The whole track is tested, not just the thumb, because a press beside the thumb pages.
    if (g.vertical && contains(g.vTrack, x, y)) return {a, 1, g};
    if (g.horizontal && contains(g.hTrack, x, y)) return {a, 2, g};
  }
  return {0, 0, scrollGeometry{}};
}

void scrollSystem::overBars(float x, float y) {
  nodeID B = 0;
  uint8_t axis = 0;
  if (e_.under) {
    auto [b, ax, g] = barAt(e_.under, x, y);
    B = b, axis = ax;
  }
  if (B == e_.barOver && axis == e_.barOverAxis) return;
  // The bar hovered before may belong to a node that has since gone, so it is checked before its
  // repaint is asked for.
  if (e_.barOver && e_.barOver < e_.nodes.size() && !(e_.nodes[e_.barOver].flags & kRetired)) {
    e_.mark(e_.barOver, kDirtyPaint);
  }
  e_.barOver = B;
  e_.barOverAxis = axis;
  if (B) e_.mark(B, kDirtyPaint);
  e_.updateCursor();
}

void scrollSystem::barsHover(nodeID id) {
  if (id && id < e_.nodes.size() && overflowing(id)) e_.mark(id, kDirtyPaint);
}

bool scrollSystem::dragging() { return drag.id != 0; }

// Returns true if a bar took the press. On the thumb it starts a drag; elsewhere on the track it
// pages towards the point.
bool scrollSystem::barPress(float x, float y) {
  const nodeID under = e_.hitUnder(x, y).second;
  auto [B, axis, g] = barAt(under ? under : e_.hit(x, y), x, y);
  if (!B) return false;
  dropGlide(B);
  const bool hor = axis == 2;
  const float p = hor ? x : y;
  const float ts = hor ? g.h.X : g.v.Y, tl = hor ? g.h.W : g.v.H;
  const float track = hor ? g.hTrack.W : g.vTrack.H;
  const float view = hor ? g.viewW : g.viewH, content = hor ? g.contentW : g.contentH;
  const float off = hor ? g.offX : g.offY;
  // Has to match the end gaps in barGeometry, or the drag's travel would differ from the path the
  // thumb is drawn on.
  const float ends = g.style.Flush ? 0 : 2;
  if (p >= ts && p < ts + tl) {
    // Keeps the pointer and offset at the press. Travel is the thumb's free path and reach the
    // scrollable length, so dragBar can turn pointer movement into a fraction.
    drag = {B, e_.nodes[B].gen, hor, p, off, std::max(track - 2 * ends - tl, 0.0f), content - view};
    // A programmatic scroll animation would fight the drag.
    clearScrollSlide(e_, B);
  } else {
    // Nine tenths of a view, back or forward: 360 for a view of 400.
    const float d = (p < ts ? -0.9f : 0.9f) * view;
    if (!snapNotch(B, hor ? d : 0, hor ? 0 : d)) scrollBar(B, hor ? d : 0, hor ? 0 : d);
  }
  e_.mark(B, kDirtyPaint);
  return true;
}

void scrollSystem::scrollBar(nodeID id, float dx, float dy) {
  nodeExt& X = e_.x(id);
  if (auto* own = dynamic_cast<ownBars*>(X.widget.get())) {
    own->ownBarScroll(dx, dy);
    return;
  }
  if (X.virt && X.onScroll) {
    // The handler reads Shift as a sideways wheel; a bar's axis is its own.
    auto fn = X.onScroll;
    const uint8_t saved = e_.mods;
    e_.mods = 0;
    e_.handle([&] {
      // Each axis gets a call of its own, so the handler never sees a mixed step.
      if (dx != 0) fn(dx, 0);
      if (dy != 0) fn(0, dy);
    });
    e_.mods = saved;
    return;
  }
  e_.scrollBy(id, dx, dy);
}

// Must read the same sources as barGeometry, since dragBar subtracts this from a target in the
// bar's terms.
std::pair<float, float> scrollSystem::barOffsets(nodeID id) {
  nodeExt* X = e_.ext[id].get();
  if (!X) return {0, 0};
  if (!X->virt) return {X->scrollX, X->scrollY};
  float ox = X->scrollX;
  if (auto* sb = dynamic_cast<sideBar*>(X->virt.get())) {
    auto [o, c, v] = sb->barX();
    if (c > v) ox = float(o);
  }
  return {ox, float(std::get<0>(X->virt->bar()))};
}

void scrollSystem::dragBar(float px, float py) {
  // A copy, because the scroll handlers run below may end or replace the drag.
  barDragRec D = drag;
  if (!D.id) return;
  if (!e_.alive(D.id, D.gen) || (e_.nodes[D.id].flags & kRetired)) {
    drag = {};
    return;
  }
  if (D.travel <= 0 || D.reach <= 0) return;
  auto [ox, oy] = barOffsets(D.id);
  // The content may grow or shrink during a drag, so virtual nodes and own bars supply a fresh
  // length. Plain nodes keep the one from the press.
  float R = D.reach;
  nodeExt* X = e_.ext[D.id].get();
  if (auto* own = X ? dynamic_cast<ownBars*>(X->widget.get()) : nullptr) {
    const scene::Rect r = e_.absRect(D.id);
    const scrollGeometry g = own->ownBarGeometry(r.X, r.Y, r.W, r.H);
    R = D.horizontal ? g.contentW - g.viewW : g.contentH - g.viewH;
    ox = g.offX, oy = g.offY;
  } else if (X && X->virt) {
    if (!D.horizontal) {
      auto [o, c, v] = X->virt->bar();
      R = float(c - v);
    } else if (auto* sb = dynamic_cast<sideBar*>(X->virt.get())) {
      auto [o, c, v] = sb->barX();
      R = float(c - v);
    }
  }
  float target = 0;
  if (R > 0) {
    const float p = D.horizontal ? px : py;
    // The share at the press plus the share moved: offset 150 of 300 is 0.5, and 14.7 along a
    // travel of 147 adds 0.1. The target is 180, or 360 if the reach has grown to 600.
    const float f = std::clamp(D.from / D.reach + (p - D.start) / D.travel, 0.0f, 1.0f);
    target = R * f;
  }
  if (!std::isfinite(target)) return;
  if (D.horizontal) {
    // scrollBar takes distances, so the present offset is taken off the target.
    scrollBar(D.id, target - ox, 0);
  } else {
    scrollBar(D.id, 0, target - oy);
  }
}

void scrollSystem::endBarDragOf(nodeID id) {
  if (!id || drag.id != id) return;
  // Cleared before the snapping is told, so it already finds the drag over.
  drag = {};
  if (id < e_.nodes.size() && !(e_.nodes[id].flags & kRetired)) e_.mark(id, kDirtyPaint);
  snapScrolled(id);
}

void scrollSystem::barsChanged(nodeID id, bool wasOver) {
  e_.mark(id, kDirtyPaint);
  // Hover is worked out again if the pointer was on this bar, but not while the node is still
  // being dragged.
  if (wasOver && e_.pointerIn && drag.id != id) {
    e_.rehover();
    overBars(e_.pointer.X, e_.pointer.Y);
  }
}

// e.bars is a plain pointer to the object that e.scrollSys owns, so the two must be set together.
scrollSystem& scrolls(engine& e) {
  if (!e.scrollSys) {
    e.scrollSys = std::make_shared<scrollSystem>(e);
    e.bars = e.scrollSys.get();
  }
  return *e.scrollSys;
}

// Painted after the node's children, outside its content clip.
void Painter::scrollbars(nodeID id, float x, float y, float w, float h, float fade) {
  (void)fade;
  if (!e || !e->scrollSys) return;
  scrollSystem& S = *e->scrollSys;
  if (!S.barsShown(id)) return;
  const scrollGeometry g = S.barGeometry(id, x, y, w, h);
  if (!g.vertical && !g.horizontal) return;
  const nodeExt* X = e->ext[id].get();
  const bool keep = X && X->bars && X->bars->keep;
  if (g.style.Track.A > 0) {
    if (g.vertical) Fill(g.vTrack.X, g.vTrack.Y, g.vTrack.W, g.vTrack.H, 0, g.style.Track);
    if (g.horizontal) Fill(g.hTrack.X, g.hTrack.Y, g.hTrack.W, g.hTrack.H, 0, g.style.Track);
  }
  // A dragged thumb grows by 2, which needs that much spare width in the track.
  const bool grows = g.style.TrackWidth >= g.style.ThumbWidth + 2;
  auto colour = [&](bool hor) {
    if (S.drag.id == id && S.drag.horizontal == hor) return g.style.Active;
    if (keep || (e->barOver == id && e->barOverAxis == (hor ? 2 : 1))) return g.style.Hover;
    return g.style.Thumb;
  };
  if (g.vertical) {
    const bool grow = S.drag.id == id && !S.drag.horizontal && grows;
    scene::Rect r = g.v;
    // scrollThumbFill widens to the left. Moving right by 2 first keeps the left edge in place, so
    // that in right-to-left layouts the thumb grows to the right, into the view.
    if (grow && e->rtl) r.X += 2;
    scrollThumbFill(false, grow, r.X, r.Y, r.W, r.H, g.style.Radius, colour(false));
  }
  if (g.horizontal) {
    const bool grow = S.drag.id == id && S.drag.horizontal && grows;
    scrollThumbFill(true, grow, g.h.X, g.h.Y, g.h.W, g.h.H, g.style.Radius, colour(true));
  }
}

void Painter::scrollThumbFill(bool horizontal, bool grow, float x, float y, float w, float h, float radius,
                              style::Color c) {
  if (grow) {
    if (horizontal) {
      y -= 2;
      h += 2;
    } else {
      x -= 2;
      w += 2;
    }
    radius += 1;
  }
  // Limits the radius to half the thumb's thickness, after growth has changed both.
  radius = std::min(radius, (horizontal ? h : w) / 2);
  Fill(x, y, w, h, radius, c);
}

// --- scroll states ---

std::shared_ptr<ScrollState> NewScrollState() { return std::make_shared<ScrollState>(); }

// Records the request and asks for a frame; apply carries it out. A later call before then
// replaces it, and infinity is allowed because apply clamps to the range.
void ScrollState::ScrollTo(float x, float y, std::vector<Animation> a) {
  if (std::isnan(x) || std::isnan(y)) throw Misuse("ui: ScrollTo to NaN");
  want = true;
  wantX = x;
  wantY = y;
  wantA = std::move(a);
  // An explicit position overrides a pending restore by row.
  wantRow = false;
  if (el.node()) el.eng()->mark(el.id, kDirtyPaint);
}

void ScrollState::apply(engine& e, nodeID id) {
  nodeExt& X = e.x(id);
  scrollSystem& S = scrolls(e);
  const bool virt = X.virt && X.onScroll;
  // Rows are restored by index and offset, not by pixels, and the layout that follows places them
  // in the same frame.
  if (virt && wantRow) {
    if (auto* rp = dynamic_cast<rowPlacer*>(X.virt.get())) {
      want = wantRow = false;
      wantA.clear();
      rp->setRowPlace(row.i, row.off);
      e.layout();
      return;
    }
  }
  auto [rtl, x, y, maxX, maxY] = S.scrollLimits(id);
  (void)x, (void)y;
  // The request is taken and cleared before scrolling, so that one made by code running during the
  // scroll is not wiped.
  const std::vector<Animation> A = std::move(wantA);
  want = false;
  wantA.clear();
  const float cx = std::max(std::min(wantX, maxX), 0.0f);
  const float cy = std::max(std::min(wantY, maxY), 0.0f);
  // Positions given to a ScrollState count from the reading start. In a right-to-left scroller
  // with maxX 300, a wanted 50 becomes the raw offset 250; write mirrors it back.
  S.scrollTo(id, A, rtl ? maxX - cx : cx, cy);
  if (virt && A.empty()) e.layout();
}

void ScrollState::write(engine& e, nodeID id) {
  scrollSystem& S = scrolls(e);
  auto [rtl, x, y, maxX, maxY] = S.scrollLimits(id);
  nodeExt* X = e.ext[id].get();
  if (want && wantRow) {
    // A restore by row waits for the next frame (the scroller was bound after
    // this frame's requests were applied): it still needs the row it restores.
  } else if (auto* rp = X ? dynamic_cast<rowPlacer*>(X->virt.get()) : nullptr) {
    auto [i, off] = rp->rowPlace();
    row = {i, off, true};
  } else {
    row = {};
  }
  const scrollPlace p{rtl ? maxX - x : x, y, maxX, maxY};
  const bool animating = scrollSlide(e, id) != nullptr;
  // Batched so that observers see the place and the scrolling flag change together.
  reactive::Batch([&] {
    place.Set(p);
    scrolling.Set(animating);
  });
}

void scrollSystem::track(const std::shared_ptr<ScrollState>& s) { states.push_back(s); }

void scrollSystem::sync(bool after) {
  std::vector<std::shared_ptr<ScrollState>> kept;
  // Applying and publishing run application code, which may bind states.
  std::vector<std::shared_ptr<ScrollState>> run = std::move(states);
  states.clear();
  for (const auto& s : run) {
    // A state bound more than once is handled once per pass.
    if (std::find(kept.begin(), kept.end(), s) != kept.end()) continue;
    const bool live = s->el.node() != 0;
    // A state whose element now lives in another engine matches neither branch and drops off this
    // list.
    if (live && s->el.eng() == &e_) {
      kept.push_back(s);
      if (after) {
        s->write(e_, s->el.id);
        // Bound after this frame's requests were applied: the request needs a
        // frame of its own, which nothing else may ask for.
        if (s->want) e_.mark(s->el.id, kDirtyPaint);
      } else if (s->want) {
        s->apply(e_, s->el.id);
      }
    } else if (!live && engineAt(s->el.slot, s->el.serial) == &e_) {
      // The element is gone, so the handle is emptied. The state keeps its last place, from which
      // TrackScroll can restore a new scroller.
      s->el = Element();
    }
  }
  kept.insert(kept.end(), states.begin(), states.end());
  states = std::move(kept);
}

Element TrackScroll(Element el, const std::shared_ptr<ScrollState>& s) {
  if (!el.node() || !s) return el;
  s->el = el;
  // A request already waiting wins over the restore. A last place of 0, 0 needs none, as there is
  // no offset to bring back.
  if (!s->want) {
    // Read without tracking, so the view being built does not come to depend on the scroll
    // position.
    const scrollPlace p = reactive::Untrack([&] { return s->place.Peek(); });
    if (p.x != 0 || p.y != 0) {
      s->want = true;
      s->wantX = p.x;
      s->wantY = p.y;
      s->wantA.clear();
      s->wantRow = s->row.ok;
    }
  }
  scrolls(*el.eng()).track(s);
  el.eng()->mark(el.id, kDirtyPaint);
  return el;
}

Element Scrollbars(Element el, bool show) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  nodeExt& X = e.x(el.id);
  if (!X.bars) X.bars = std::make_shared<barConf>();
  scrollSystem& S = scrolls(e);
  // Taken before the drag is ended below, which would erase half of the answer.
  const bool was = e.barOver == el.id || S.drag.id == el.id;
  if (show) {
    // Clears the both-bars bit alone, leaving the bits that hide a single bar as they were.
    X.bars->hide &= uint8_t(~1u);
  } else {
    X.bars->hide |= 1;
    S.endBarDragOf(el.id);
  }
  S.barsChanged(el.id, was);
  return el;
}

Element ScrollbarInsets(Element el, const style::Edges& insets) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  nodeExt& X = e.x(el.id);
  if (!X.bars) X.bars = std::make_shared<barConf>();
  X.bars->inset = insets;
  e.mark(el.id, kDirtyPaint);
  return el;
}

}  // namespace vesk::ui
