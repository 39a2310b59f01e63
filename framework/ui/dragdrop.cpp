// The drag gesture and the drop table: idle, waiting for the 4 px threshold,
// dragging in the window, or handed over to the system; targets entered,
// moved over, left and dropped on; the copy under the pointer; edge scrolling.
#include "framework/ui/dragdrop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "framework/internal/raster/raster.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/offscreen.h"

namespace vesk::ui {

namespace {

// The dragged copy is not painted while the source or an ancestor of it has one of these flags.
constexpr uint16_t kNotShown = kHidden | kRetired | kLeaving;  // 0x80c

// The flag sits only on the node that was disabled itself, so a disabled state inherited from
// above is found by walking up.
bool disabledUp(engine& e, nodeID id) {
  for (nodeID a = id; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    if (e.nodes[a].flags & kSelfDisabled) return true;
  }
  return false;
}

// Scroll step for a pointer d along a side of length size: negative near the start, positive near
// the end, 0 between. The zone is 32, or half the side if that is less. In a side of 200, d = 10
// gives -0.5 * 22 = -11 and d = 190 gives 11. Past the edge the step grows until it is capped at
// 32.
float speed(float d, float size) {
  const float zone = std::min(std::max(size, 0.0f) / 2, 32.0f);
  if (d < zone) return -0.5f * std::min(zone - d, 64.0f);
  if (d > size - zone) return 0.5f * std::min(d - (size - zone), 64.0f);
  return 0;
}

}  // namespace

// --- lookups ---

dragger* draggerOf(engine& e) { return dynamic_cast<dragger*>(e.gesture.get()); }

// While the drag copy is painted, the same nodes appear a second time elsewhere, so each live
// state gets a private twin for the length of the drag. Only the three settings are refreshed on
// each call; whatever else the twin holds carries over between frames. live must not be null.
effectState& layerState(Painter& p, const std::shared_ptr<effectState>& live) {
  dragger* d = p.copying && p.e ? draggerOf(*p.e) : nullptr;
  if (!d || !d->drag) return *live;
  std::shared_ptr<effectState>& c = d->drag->copies[live];
  if (!c) c = std::make_shared<effectState>();
  c->freeze = live->freeze;
  c->blur = live->blur;
  c->group = live->group;
  return *c;
}

// Finds or creates the element's source record and, on first use, the engine's dragger. The result
// points into the sources map, so it must not be held across anything that can erase the entry. A
// stale element gives null.
dragSource* dragSourceOf(Element el) {
  const nodeID id = el.node();
  if (!id) return nullptr;
  engine& e = *el.eng();
  dragger* d = draggerOf(e);
  if (!d) {
    auto made = std::make_shared<dragger>(&e);
    d = made.get();
    e.gesture = made;
  }
  auto it = d->sources.find(id);
  if (it != d->sources.end() && it->second.gen == e.nodes[id].gen) return &it->second;
  dragSource& s = d->sources[id];
  // The entry may belong to an earlier node with the same id, so its callbacks are wiped before
  // the new generation is stored.
  s = dragSource{};
  s.gen = e.nodes[id].gen;
  return &s;
}

// Entries of dead nodes are erased here, on lookup. A disabled source only gives null and keeps
// its entry, so it can be dragged again once enabled.
dragSource* dragger::source(nodeID id) {
  auto it = sources.find(id);
  if (it == sources.end()) return nullptr;
  if (id >= e->nodes.size() || !e->alive(id, it->second.gen)) {
    sources.erase(it);
    return nullptr;
  }
  if (disabledUp(*e, id)) return nullptr;
  return &it->second;
}

dropTable& dropsOf(engine& e) {
  if (auto* t = dynamic_cast<dropTable*>(e.drop.get())) return *t;
  auto t = std::make_shared<dropTable>();
  t->e = &e;
  e.drop = t;
  return *t;
}

// Like dragger::source but for targets: a dead entry goes, a disabled one stays but takes nothing.
dropRecord* dropTable::record(nodeID id) {
  auto it = targets.find(id);
  if (it == targets.end()) return nullptr;
  if (id >= e->nodes.size() || !e->alive(id, it->second.gen)) {
    targets.erase(it);
    return nullptr;
  }
  if (disabledUp(*e, id)) return nullptr;
  return &it->second;
}

dropRecord* dropTable::left(nodeID id) {
  // A target disabled while the drag was over it takes no drop, but it heard
  // the drag come in and so hears it go: only a gone node has nothing to tell.
  auto it = targets.find(id);
  if (it == targets.end()) return nullptr;
  // For a dead node, record erases the entry and returns null.
  if (id >= e->nodes.size() || !e->alive(id, it->second.gen)) return record(id);
  return &it->second;
}

std::pair<nodeID, dropRecord*> dropTable::at(const std::function<bool(const dropRecord&)>& filter, float x,
                                             float y) {
  // Refuses negative coordinates and also NaN, which fails every comparison.
  if (!(x >= 0) || !(y >= 0)) return {0, nullptr};
  for (nodeID a = e->deepHit(x, y); a && a < e->nodes.size(); a = e->nodes[a].parent) {
    // A disabled node ends the search, so a drop on it does not fall through to an enabled target
    // around it.
    if (e->nodes[a].flags & kSelfDisabled) return {0, nullptr};
    // A target that the filter refuses does not block: the walk goes on, and an outer target may
    // take the value.
    if (dropRecord* r = record(a); r && (!filter || filter(*r))) return {a, r};
  }
  return {0, nullptr};
}

void dropTable::moved(dropRecord* r, const std::shared_ptr<dragValue>& v, bool entered, float x, float y) {
  if (!r) return;
  // Edge scrolling calls retarget again with the pointer at rest, so an unchanged position is not
  // reported, except to a target that was just entered.
  if (!entered && valueAt.X == x && valueAt.Y == y) return;
  valueAt = {x, y};
  // A callback may change or erase the record, so the loop runs over a copy.
  const std::vector<valueTaker> takers = r->values;
  for (const valueTaker& t : takers) {
    if (t.move && t.accepts(v)) e->handle([&] { t.move(v, {x, y}); });
  }
}

// Returns true when the target changed, which retarget passes on as entered. An id of 0 means no
// target.
bool dropTable::setOver(nodeID id, const std::shared_ptr<dragValue>& v) {
  const uint32_t gen = id && id < e->nodes.size() ? e->nodes[id].gen : 0;
  // The generation counts too: a recycled id with the same number is a new target that must hear
  // the drag come in.
  if (id == valueOver && gen == valueOverGen) return false;
  const nodeID old = valueOver;
  const uint32_t oldGen = valueOverGen;
  // The new state is stored before any callback runs, so a callback that reads the table or calls
  // back in sees the new target.
  valueOver = id;
  valueOverGen = gen;
  value = id ? v : nullptr;
  struct told {
    nodeID n;
    uint32_t gen;
    bool entered;
  };
  // The old target hears the drag go before the new one hears it come.
  for (const told& step : {told{old, oldGen, false}, told{id, gen, true}}) {
    const nodeID n = step.n;
    const bool entered = step.entered;
    dropRecord* r = !n ? nullptr : entered ? record(n) : left(n);
    // A gone target's id may already name a new one, which never heard the
    // drag come in and so has nothing to hear go.
    if (!r || r->gen != step.gen) continue;
    const std::vector<valueTaker> takers = r->values;
    for (const valueTaker& t : takers) {
      if (t.over && t.accepts(v)) e->handle([&] { t.over(v, entered); });
    }
  }
  return true;
}

void dropTable::setDataOver(nodeID id, const platform::DataDragEvent* ev) {
  // The target being left is told with the event it last stood under, which is still needed when
  // ev is null and incoming is cleared.
  const std::optional<platform::DataDragEvent> before = incoming;
  if (ev) {
    incoming = *ev;
  } else {
    incoming.reset();
  }
  // The event is stored even when the target stays the same; only the callbacks are skipped.
  if (id == dataOver) return;
  const nodeID old = dataOver;
  dataOver = id;
  auto tell = [&](nodeID n, const std::optional<platform::DataDragEvent>& event, bool entered) {
    dropRecord* r = !n ? nullptr : entered ? record(n) : left(n);
    if (!r || !event) return;
    // This cast checks nothing, so Local must be null or hold a dragValue.
    auto local = std::static_pointer_cast<dragValue>(event->Local);
    bool taken = false;
    for (const valueTaker& t : r->values) taken = taken || (local && t.accepts(local));
    // A target that accepts the local value hears it through its value takers and does not also
    // get the data offer.
    if (taken) {
      const std::vector<valueTaker> takers = r->values;
      for (const valueTaker& t : takers) {
        if (t.over && t.accepts(local)) e->handle([&] { t.over(local, entered); });
      }
      return;
    }
    if (r->dataOver) {
      transfer::Offer o = event->Offer;
      auto fn = r->dataOver;
      e->handle([&] { fn(o, entered); });
    }
  };
  tell(old, before, false);
  tell(id, incoming, true);
}

// --- the gesture ---

void dragger::press(int button, float x, float y) {
  src = 0;
  if (button != 0 || drag) return;
  // Arms the nearest source at or above the pointer; the drag itself starts in move. A disabled
  // node, a text editor or a node with its own pointer handler ends the search, but the source
  // test comes before the last two, so a source that is one of those can still be dragged.
  for (nodeID a = e->deepHit(x, y); a && a < e->nodes.size(); a = e->nodes[a].parent) {
    if (e->nodes[a].flags & kSelfDisabled) return;
    if (source(a)) {
      src = a;
      gen = e->nodes[a].gen;
      from = {x, y};
      return;
    }
    if (e->nodes[a].flags & kTextEdit) return;
    if (const nodeExt* X = e->ext[a].get(); X && X->onPointer) return;
  }
}

// Returns true while a drag owns the pointer. Once the system has taken over, moves are swallowed
// without any work here.
bool dragger::move(float x, float y) {
  if (drag) {
    if (drag->native) return true;
    retarget(x, y);
    if (dragShower* sh = drag->shower) e->handle([&] { sh->dragMove(x, y); });
    at = {x, y};
    // A pending timer reads the new position when it fires, so a second chain of steps is not
    // started.
    if (!scrolling) scheduleStep();
    e->mark(e->root, kDirtyRepaint);
    return true;
  }
  if (!src) return false;
  const float dx = x - from.X, dy = y - from.Y;
  // Squared distance against 4 * 4: (3, 2) gives 13 and waits, (4, 0) gives 16 and starts.
  if (dx * dx + dy * dy < 16) return false;
  const nodeID s = src;
  // Cleared before starting, so a source that declines is not asked again on each move until the
  // next press.
  src = 0;
  if (!e->alive(s, gen)) return false;
  dragSource* S = source(s);
  if (!S) return false;
  start(*S, x, y);
  return drag != nullptr;
}

void dragger::start(dragSource& s0, float x, float y) {
  // A record does not know its node, so the id is found by address; s0 must be the entry in
  // sources and not a copy of it.
  const nodeID id = [&] {
    for (auto& [k, v] : sources) {
      if (&v == &s0) return k;
    }
    return nodeID{0};
  }();
  // Copies: the callbacks below may register or drop sources.
  const dragSource s = s0;
  std::shared_ptr<dragValue> value = s.value;
  // A value made on demand replaces the fixed one, even with null. With neither a value nor data
  // there is no drag.
  if (s.valueFn) e->handle([&] { value = s.valueFn(); });
  if (!value && !s.data) return;
  // valueFn may have removed the source.
  if (!e->alive(id, s.gen)) return;
  e->cancelPress(x, y);
  auto d = std::make_shared<valueDrag>();
  d->src = id;
  d->gen = s.gen;
  d->value = value;
  d->shower = dynamic_cast<dragShower*>(value.get());
  const scene::Rect r = e->absRect(id);
  // Keeps the copy under the spot that was grabbed: a press at (30, 20) on a box at (10, 10) gives
  // (20, 10). It uses the press point, not the point where the threshold was passed.
  d->off = {from.X - r.X, from.Y - r.Y};
  d->scope = e->scopedTheme(id);
  drag = d;
  if (s.dragging) e->handle([&] { s.dragging(true); });
  // The callback may have ended this drag or begun another.
  if (drag != d) return;
  if (s.data) {
    handOver(s, d);
    return;
  }
  retarget(x, y);
  if (dragShower* sh = d->shower) e->handle([&] { sh->dragMove(x, y); });
  at = {x, y};
  if (!scrolling) scheduleStep();
  e->mark(e->root, kDirtyRepaint);
}

void dragger::handOver(const dragSource& s, const std::shared_ptr<valueDrag>& d) {
  // Set before the data callback runs, so that move, over and paint already stand back.
  d->native = true;
  transfer::Data payload;
  auto dataFn = s.data;
  e->handle([&] { payload = dataFn(); });
  const transfer::DragOptions opts = s.options;
  previewImage img;
  // A preview supplied in the options wins, with its own hotspot; otherwise one is cut from the
  // last painted scene.
  if (opts.Preview) {
    img.png = opts.Preview;
    img.hotX = static_cast<int>(opts.Hotspot.X);
    img.hotY = static_cast<int>(opts.Hotspot.Y);
  } else {
    img = preview(*e, d->src, from.X, from.Y);
  }
  // A result that comes late, after this drag is gone, must not end a newer one. The user's
  // callback still hears it.
  std::weak_ptr<valueDrag> weak = d;
  auto userDone = opts.Done;
  engine* en = e;
  auto done = [this, weak, userDone, en](const transfer::Result& res) {
    if (auto live = weak.lock(); live && drag == live) end();
    if (userDone) en->handle([&] { userDone(res); });
  };
  std::optional<Error> err;
  if (auto* host = dynamic_cast<dataDragHost*>(e->h)) {
    float px = from.X, py = from.Y;
    // The host gets the press point multiplied by the zoom: (10, 20) at zoom 2 becomes (20, 40).
    if (e->zoom && e->zoom->z != 1) px *= e->zoom->z, py *= e->zoom->z;
    err = host->startDataDrag(payload, d->value, px, py, opts.Operations, img, done);
  } else {
    err = Error("ui: the window drags no data");
  }
  // A failed start goes through the same callback as a normal result, so the drag ends and the
  // user hears the error.
  if (err) {
    transfer::Result res;
    res.Err = *err;
    done(res);
  }
}

void dragger::retarget(float x, float y) {
  if (!drag || drag->native) return;
  auto* table = dynamic_cast<dropTable*>(e->drop.get());
  if (!table) return;
  const std::shared_ptr<dragValue> v = drag->value;
  auto filter = [&v](const dropRecord& r) {
    for (const valueTaker& t : r.values) {
      if (t.accepts(v)) return true;
    }
    return false;
  };
  auto [n, rec] = table->at(filter, x, y);
  if (!n) {
    // With no accepting target under the pointer, the value itself may name one to keep, and that
    // one must still be live, enabled and accepting.
    if (auto* keeper = dynamic_cast<targetKeeper*>(v.get())) {
      const dragSource* s = source(drag->src);
      const bool outside = x < 0 || y < 0 || x >= e->width || y >= e->height;
      // Outside the window a source with a missed handler gets no kept target, so that release can
      // report the miss.
      if (!(outside && s && s->missed)) {
        const nodeID k = keeper->keeps(x, y);
        if (dropRecord* r = k ? table->record(k) : nullptr; r && filter(*r)) n = k, rec = r;
      }
    }
  }
  // Called with 0 as well, which tells the previous target that the drag has gone.
  const bool entered = table->setOver(n, v);
  if (n) table->moved(rec, v, entered, x, y);
}

void dragger::over(float x, float y) {
  if (drag && !drag->native) retarget(x, y);
}

// Picks the outcome first, then ends the drag, then delivers: dragEnd, the leave calls and
// dragging(false) all run before drop or missed. A cancelled release stops after the end. Under a
// system drag nothing ends here; handOver's done callback does that.
bool dragger::release(bool canceled, float x, float y) {
  src = 0;
  if (!drag) return false;
  if (drag->native) return true;
  const std::shared_ptr<valueDrag> d = drag;
  dropRecord target{};
  bool hasTarget = false;
  bool kept = false;
  auto* table = dynamic_cast<dropTable*>(e->drop.get());
  if (!canceled && table) {
    const std::shared_ptr<dragValue> v = d->value;
    auto filter = [&v](const dropRecord& r) {
      for (const valueTaker& t : r.values) {
        if (t.accepts(v)) return true;
      }
      return false;
    };
    auto [n, rec] = table->at(filter, x, y);
    if (rec) {
      // Copied, because the callbacks in end may erase or change the record.
      target = *rec;
      hasTarget = true;
    } else if (auto* keeper = dynamic_cast<targetKeeper*>(v.get())) {
      const dragSource* s = source(d->src);
      const bool outside = x < 0 || y < 0 || x >= e->width || y >= e->height;
      if (!(outside && s && s->missed)) {
        const nodeID k = keeper->keeps(x, y);
        if (dropRecord* r = k ? table->record(k) : nullptr) {
          // A kept target that refuses the value still counts as a hit, so neither a drop nor a
          // miss is reported.
          kept = true;
          if (filter(*r)) target = *r, hasTarget = true;
        }
      }
    }
  }
  std::function<void(transfer::Point)> missed;
  if (const dragSource* s = source(d->src)) missed = s->missed;
  end();
  if (canceled) return true;
  const transfer::Point p{x, y};
  if (hasTarget) {
    // Only the first accepting taker that has a drop handler gets the value.
    for (const valueTaker& t : target.values) {
      if (t.drop && t.accepts(d->value)) {
        e->handle([&] { t.drop(d->value, p); });
        break;
      }
    }
  } else if (!kept && missed) {
    e->handle([&] { missed(p); });
  }
  return true;
}

void dragger::end() {
  const std::shared_ptr<valueDrag> d = drag;
  // Cleared before any callback, so a nested end finds no drag and does not repeat the callbacks;
  // d keeps the value alive until this returns.
  drag = nullptr;
  if (scrolling) {
    // Moved out and cleared before the call, so the canceller runs once even if it leads back
    // here.
    auto c = std::move(scrolling);
    scrolling = nullptr;
    c();
  }
  if (!d) return;
  if (dragShower* sh = d->shower) e->handle([&] { sh->dragEnd(); });
  if (auto* table = dynamic_cast<dropTable*>(e->drop.get())) {
    table->setOver(0, d->value);
    if (table->scrolling) {
      auto c = std::move(table->scrolling);
      table->scrolling = nullptr;
      c();
    }
    table->setDataOver(0, nullptr);
  }
  std::function<void(bool)> dragging;
  // Looks in the map directly and not through source, so a source disabled during the drag still
  // hears it end.
  if (auto it = sources.find(d->src); it != sources.end() && it->second.gen == d->gen) dragging = it->second.dragging;
  if (dragging) e->handle([&] { dragging(false); });
  // keep took this node out of the tree and left it alive for the copy; with the drag over it can
  // be retired.
  if (d->kept && e->alive(d->src, d->gen)) e->retire(d->src);
  if (!e->closed) {
    e->mark(e->root, kDirtyRepaint);
    e->wake();
  }
}

// A system drag is only asked to stop. It stays current until its done callback calls end.
bool dragger::escape() {
  if (!drag) return false;
  if (drag->native) {
    if (auto* host = dynamic_cast<dataDragHost*>(e->h)) host->cancelDataDrag();
    return true;
  }
  end();
  return true;
}

// Takes over the node being dragged when it would leave the tree: it is detached but stays alive,
// so the copy can still be painted, and end retires it. False means the node was not taken over. A
// system drag does not paint from the node, so it is cancelled instead.
bool dragger::keep(nodeID id) {
  if (!drag || drag->src != id || !e->alive(id, drag->gen) || drag->kept) return false;
  if (drag->native) {
    escape();
    return false;
  }
  e->detach(id);
  gone(*e, id);
  drag->kept = true;
  return true;
}

// --- painting the copy ---

void dragger::paint(Painter& p) {
  if (!drag || drag->native) return;
  const nodeID id = drag->src;
  if (!e->alive(id, drag->gen)) return;
  for (nodeID a = id; a && a < e->nodes.size(); a = e->nodes[a].parent) {
    if (e->nodes[a].flags & kNotShown) return;
  }
  const float opacity = p.opacity;
  const scene::Rect clip = p.clip;
  const bool copying = p.copying;
  p.opacity = 0.75f;
  // The copy is clipped by the window alone and not by the containers its source sits in.
  p.clip = {0, 0, e->width, e->height};
  // Makes layerState hand out the drag's private effect states during this paint.
  p.copying = true;
  auto* cl = dynamic_cast<copyless*>(drag->value.get());
  if (!(cl && cl->noCopy())) {
    // A kept node has no ancestors left to take a theme from, so it goes on with the scope found
    // before it was detached.
    if (!drag->kept) drag->scope = e->scopedTheme(id);
    const node& N = e->nodes[id];
    // N.x and N.y are taken off because the node's own position is added to the origin. Pointer
    // (100, 80), grab offset (20, 10) and a node at (5, 5) give the origin (75, 65), so the box
    // lands at (80, 70).
    const float ox = e->pointer.X - drag->off.X - N.x, oy = e->pointer.Y - drag->off.Y - N.y;
    std::shared_ptr<const Theme> saved = e->theme;
    if (drag->scope) e->theme = e->drawnScoped(drag->scope);
    p.node(id, true, ox, oy, {}, {});
    e->theme = saved;
  }
  // The value's own drawing gets the normal opacity back but keeps the window-wide clip, which is
  // restored after it.
  p.opacity = opacity;
  p.copying = copying;
  if (dragShower* sh = drag->shower) sh->dragPaint(p);
  p.clip = clip;
  // These nodes were just painted at another place and opacity, so they are marked to be painted
  // again.
  taint(*e, id);
}

void taint(engine& e, nodeID id) {
  if (!id || id >= e.nodes.size()) return;
  std::vector<nodeID> stack{id};
  while (!stack.empty()) {
    const nodeID n = stack.back();
    stack.pop_back();
    e.nodes[n].dirty |= kDirtyPaint | kPaintBelow;
    for (nodeID k = e.nodes[n].first; k; k = e.nodes[k].next) stack.push_back(k);
  }
  // Ancestors are only marked as having something to paint below them, not as dirty themselves.
  for (nodeID a = e.nodes[id].parent; a && a < e.nodes.size(); a = e.nodes[a].parent) e.nodes[a].dirty |= kPaintBelow;
}

// --- edge scrolling ---

std::tuple<nodeID, float, float> edgeScrollAt(engine& e, float x, float y) {
  // Finds the innermost container that can still scroll the way the pointer asks. One already at
  // its end gives 0 and the search moves outwards: 10 below the top of a 200 high box asks for
  // -11, but with scrollY at 0 the next container up is tried.
  for (nodeID a = e.deepHit(x, y); a && a < e.nodes.size(); a = e.nodes[a].parent) {
    nodeExt* X = e.ext[a].get();
    if (!X) continue;
    const scene::Rect r = e.absRect(a);
    float sx = speed(x - r.X, r.W), sy = speed(y - r.Y, r.H);
    if (X->virt) {
      if (!X->onScroll) continue;
      auto [off, content, view] = X->virt->bar();
      if (content <= view) sy = 0;
      if (sy < 0 && off <= 0) sy = 0;
      // Half a unit of slack keeps rounding from making a list at its end look scrollable.
      if (sy > 0 && off + view >= content - 0.5) sy = 0;
      sx = 0;  // no horizontal metrics from a virtual layout here
    } else {
      const auto m = static_cast<uint8_t>(e.style(a).Overflow);
      const bool vx = (m == 4 || m == 5) && X->contentW > e.nodes[a].w;
      const bool vy = (m == 3 || m == 5) && X->contentH > e.nodes[a].h;
      if (!vx) sx = 0;
      if (!vy) sy = 0;
      if (sx < 0 && X->scrollX <= 0) sx = 0;
      if (sx > 0 && X->scrollX >= X->contentW - e.nodes[a].w) sx = 0;
      if (sy < 0 && X->scrollY <= 0) sy = 0;
      if (sy > 0 && X->scrollY >= X->contentH - e.nodes[a].h) sy = 0;
    }
    if (sx != 0 || sy != 0) return {a, sx, sy};
  }
  return {0, 0, 0};
}

// Scrolls once and tells whether anything moved; false ends the chain of steps.
bool edgeStep(engine& e, nodeID id, float dx, float dy) {
  nodeExt* X = id < e.ext.size() ? e.ext[id].get() : nullptr;
  if (!X) return false;
  if (X->virt) {
    if (!X->onScroll) return false;
    // Copied because the handler may replace itself while it runs.
    auto fn = X->onScroll;
    bool moved = false;
    e.handle([&] { moved = fn(dx, dy); });
    return moved;
  }
  const float ox = X->scrollX, oy = X->scrollY;
  e.scrollBy(id, dx, dy);
  nodeExt* Y = e.ext[id].get();
  return Y && (Y->scrollX != ox || Y->scrollY != oy);
}

// The first step runs at once, without waiting for the timer.
void dragger::scheduleStep() {
  if (!drag || drag->native || e->closed || e->closing) return;
  step();
}

// Each step that scrolls books the next one 16 ms later, so the cap of 32 per step comes to about
// 2000 a second. The chain ends when nothing under the pointer can scroll, the value scrolls that
// container itself, or the scroll had no effect; a later move can start it again.
void dragger::step() {
  scrolling = nullptr;
  if (!drag || drag->native || e->closed || e->closing) return;
  auto [id, dx, dy] = edgeScrollAt(*e, at.X, at.Y);
  if (!id) return;
  if (auto* a = dynamic_cast<autoScroller*>(drag->value.get()); a && a->scrollsItself(id)) return;
  if (!edgeStep(*e, id, dx, dy)) return;
  // The content moved under a resting pointer, so another target may be there now.
  retarget(at.X, at.Y);
  std::weak_ptr<valueDrag> weak = drag;
  scrolling = e->schedule(std::chrono::milliseconds(16), [this, weak] {
    scrolling = nullptr;
    if (auto d = weak.lock(); d && d == drag) step();
  });
  e->wake();
}

// --- the preview ---

previewImage preview(engine& e, nodeID id, float x, float y) {
  // Cuts the node's picture out of the last painted scene, so whatever covered the node shows too.
  // An empty result means there was nothing usable to cut.
  previewImage out;
  if (!id || id >= e.nodes.size()) return out;
  const scene::Rect box = e.posedRect(id, e.absRect(id));
  // Also turns away NaN and sizes too large for the int conversion below.
  if (!std::isfinite(box.X) || !std::isfinite(box.Y) || !(box.W >= 1 && box.W < 1e9f) ||
      !(box.H >= 1 && box.H < 1e9f)) {
    return out;
  }
  const int w = static_cast<int>(box.W), h = static_cast<int>(box.H);
  if (w <= 0 || h <= 0 || e.prev.Width <= 0 || e.prev.Height <= 0) return out;
  // A larger node is cropped to its top left 512 by 512, not scaled down.
  const int pw = std::min(w, 512), ph = std::min(h, 512);
  std::vector<uint8_t> pix(static_cast<size_t>(pw) * ph * 4, 0);
  {
    // Drawn into a private image, freed as soon as it was sampled.
    raster::Image img;
    img.Resize(e.prev.Width, e.prev.Height);
    raster::Render(img, e.prev);
    const double s = e.scale > 0 ? e.scale : 1;
    for (int i = 0; i < ph; i++) {
      // One output pixel stands for one layout unit, sampled from the device pixel it falls on: at
      // scale 2 with the box at Y 10, row 3 reads pixel row 26. Samples outside the scene stay
      // transparent.
      const double sy = (i + static_cast<double>(box.Y)) * s;
      if (!(sy >= 0 && sy < static_cast<double>(img.H))) continue;
      const auto row = static_cast<int64_t>(sy);
      for (int j = 0; j < pw; j++) {
        const double sx = (j + static_cast<double>(box.X)) * s;
        if (!(sx >= 0 && sx < static_cast<double>(img.W))) continue;
        const uint8_t* src = img.Pix + row * img.Stride + static_cast<int64_t>(sx) * 4;
        uint8_t* dst = pix.data() + (static_cast<size_t>(i) * pw + j) * 4;
        // Swaps the first and third colour channels; alpha is copied as it is.
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = src[3];
      }
    }
  }
  out.w = pw, out.h = ph;
  out.pix = std::move(pix);
  const double hx = static_cast<double>(x) - box.X, hy = static_cast<double>(y) - box.Y;
  // The hotspot must lie inside the cropped picture: a grab 600 from the left of a wide node
  // becomes 511.
  out.hotX = std::isfinite(hx) ? static_cast<int>(std::clamp(hx, 0.0, static_cast<double>(pw - 1))) : 0;
  out.hotY = std::isfinite(hy) ? static_cast<int>(std::clamp(hy, 0.0, static_cast<double>(ph - 1))) : 0;
  return out;
}

}  // namespace vesk::ui
