// Matched-geometry flights: the destination starts at the source's window
// rectangle and look and animates to its own; a follower is drawn stretched
// over it and fades out in the second half; flying nodes are painted above
// their root and hit first; the flight lands when its tracks settle.
#include <algorithm>
#include <cmath>

#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_match.h"
#include "framework/ui/painter.h"
#include "framework/ui/pose.h"

namespace vesk::ui {

namespace {

constexpr int kUnitOpacity = 73;

track* takeTrack(engine& e, motionState& r) {
  if (!e.trackFree) e.trackFree = std::make_shared<trackPool>();
  if (!r.pool) r.pool = e.trackFree;
  return e.trackFree->take();
}

float clamp01(double v) { return v > 0 ? (v < 1 ? static_cast<float>(v) : 1.0f) : 0.0f; }

nodeID topOf(const engine& e, nodeID id) {
  while (e.nodes[id].parent) id = e.nodes[id].parent;
  return id;
}

int depthOf(const engine& e, nodeID id) {
  int d = 0;
  for (nodeID a = e.nodes[id].parent; a; a = e.nodes[a].parent) d++;
  return d;
}

bool inside(const engine& e, nodeID inner, nodeID outer) {
  for (nodeID a = inner; a; a = e.nodes[a].parent)
    if (a == outer) return true;
  return false;
}

// Within 0.25 of the target and not waiting for a retarget.
bool settled(const track* k) {
  if (!k) return false;
  if (k->pending) return false;
  for (int i = 0; i < k->n; i++)
    if (!(std::fabs(k->value[i] - k->target[i]) <= 0.25)) return false;
  return true;
}

void setOpacity(cstyle& s, float v) {
  s.Opacity = style::Fraction{v, true, {}};
  s.MarkSet(kUnitOpacity);
}

}  // namespace

float nearTurn(float a, float b) {
  float r = std::fmod(a - b, 360.0f);
  if (r > 180) r -= 360;
  if (r < -180) r += 360;
  return b + r;
}

float pixelsLeft(float a, float b, float scale) {
  if (!(scale > 0)) return 0;
  const float d = (a - b) * scale;
  return (d - std::round(d)) / scale;
}

scene::PointF liftedFrom(engine& e, nodeID id) {
  const scene::Rect r = e.absRect(id);
  float x = r.X - e.nodes[id].x, y = r.Y - e.nodes[id].y;
  if (const matchState* m = matchOf(e, id); m && m->lead && e.alive(m->leadRef.id, m->leadRef.gen)) {
    // A follower keeps a whole number of device pixels from its lead, so the
    // two do not shimmer against each other.
    const scene::Rect l = e.absRect(m->leadRef.id);
    x -= pixelsLeft(r.X, l.X, e.scale);
    y -= pixelsLeft(r.Y, l.Y, e.scale);
  }
  return {x, y};
}

std::pair<float, float> matchStart(engine& e, nodeID n, motionState& r, const Transition& t, float a, float b) {
  const std::shared_ptr<matchState> m = matchPtr(e, n);
  m->start = false;
  m->w1 = a, m->h1 = b;
  const scene::Rect at = e.absRect(n);
  const Time now = e.time();
  const double move[2] = {m->from.box.X - at.X, m->from.box.Y - at.Y}, zero[2] = {0, 0};
  emptySlot(r, kSlotMove);
  track* k = takeTrack(e, r);
  *k = track::make(move, now);
  k->to(zero, now, t.Animation);
  r.tracks[kSlotMove] = k;
  const double size[2] = {m->from.box.W, m->from.box.H}, want[2] = {a, b};
  emptySlot(r, kSlotSize);
  k = takeTrack(e, r);
  *k = track::make(size, now);
  k->to(want, now, t.Animation);
  r.tracks[kSlotSize] = k;
  const cstyle& to = e.style(n);
  cstyle start = m->look;
  start.Pose.Rotate = nearTurn(start.Pose.Rotate, to.Pose.Rotate);
  start.Pose.RotateX = nearTurn(start.Pose.RotateX, to.Pose.RotateX);
  start.Pose.RotateY = nearTurn(start.Pose.RotateY, to.Pose.RotateY);
  animateWith(e, n, &start, to, t, t.Animation);
  if (m->fly) {
    const double from[1] = {0}, one[1] = {1};
    m->k = track::make(from, now);
    m->k.to(one, now, t.Animation);
    m->hasK = true;
    m->scaled = t.ScaleContent;
    m->w0 = a, m->h0 = b;
    e.nodes[n].lifted = true;
  }
  bool morphs = false;
  const nodeExt* X = e.ext[n].get();
  if (m->from.text && X && X->content) {
    const std::shared_ptr<contentNode> content = X->content;
    if (content->matchFrom(e, n, m->from.text)) {
      morphs = true;
      startContent(e, n, t.Animation);
      if (t.Fly) emptySlot(r, kSlotOpacity);
      if (m->src.id) {
        // The glyphs now fly from the source's; its box would show them twice.
        if (const std::shared_ptr<matchState> f = m->srcMS.lock()) f->hide = true;
        if (e.alive(m->src.id, m->src.gen)) {
          e.nodes[m->src.id].lifted = false;
          if (motionState* fr = motionIf(e, m->src.id)) fr->show(e.style(m->src.id));
          e.markTree(m->src.id, kDirtyPaint);
        }
      }
    }
  }
  m->from.text.reset();
  m->morphs = morphs;
  motionState& mine = motionOf(e, n);
  startMoving(e, n, mine);
  if (t.ScaleContent || morphs) return {a, b};
  return {mine.w, mine.h};
}

bool stepMatch(engine& e, nodeID id, matchState& m, Time now) {
  (void)id, (void)now;
  if (m.lead) {
    return m.lead->done || flight(e, m.leadRef.id, m.leadRef.gen) != m.lead.get();
  }
  if (m.hold) {
    for (const std::weak_ptr<matchState>& w : m.holds) {
      const std::shared_ptr<matchState> f = w.lock();
      if (f && f->lead && !f->lead->done && flight(e, f->leadRef.id, f->leadRef.gen) == f->lead.get()) return false;
    }
    return true;
  }
  if (m.hasK) return !m.k.moving && !m.k.pending;
  return true;
}

void endMatch(engine& e, nodeID id, motionState& r, matchState& m) {
  r.match.reset();
  m.done = true;
  nodeID g = 0;
  for (nodeID a = id; a && !g; a = e.nodes[a].parent)
    if (e.nodes[a].flags & (kLeaving | kRetired)) g = a;
  const node& N = e.nodes[id];
  if (g && !(e.nodes[g].flags & kRetired) && (N.w != m.w1 || N.h != m.h1)) relayout(e, id);
  if (e.nodes[id].lifted) {
    e.nodes[id].lifted = false;
    e.markTree(id, kDirtyPaint);
  }
}

void matchBefore(engine& e, nodeID id, motionState& r, Time now) {
  matchState* m = matchOf(e, id);
  if (!m) return;
  if (m->hasK) m->k.advance(now);
  if (m->lead && m->lead->hasK) m->lead->k.advance(now);
  if (!m->fly || m->lead || !m->hasK || m->k.moving || m->k.pending) return;
  // Landing: the last fraction of a pixel is not worth more frames.
  if (settled(r.tracks[kSlotMove])) {
    emptySlot(r, kSlotMove);
    r.dx = r.dy = 0;
  }
  if (track* k = r.tracks[kSlotSize]; settled(k)) {
    r.w = static_cast<float>(k->target[0]);
    r.h = static_cast<float>(k->target[1]);
    // Ended like any size animation: the node takes the size, and the jump of
    // this last fraction of a pixel moves no child by a layout move.
    e.nodes[id].w = r.w;
    e.nodes[id].h = r.h;
    r.sizedAt = now;
    emptySlot(r, kSlotSize);
    relayout(e, id);
  }
}

bool matchAfter(engine& e, nodeID id, motionState& r, Time now) {
  const std::shared_ptr<matchState> m = matchPtr(e, id);
  if (!m) return false;
  if (m->start) {
    // Hidden, it gets no layout to start from: it would wait, and keep the
    // window drawing, for as long as it stays hidden, then take off from a
    // place long gone.
    for (nodeID a = id; a; a = e.nodes[a].parent) {
      if (e.nodes[a].flags & kHidden) {
        endMatch(e, id, r, *m);
        return false;
      }
    }
    return true;
  }
  if (!stepMatch(e, id, *m, now)) return true;
  if (!m->lead && !m->hold && !r.tracks[kSlotMove] && !r.tracks[kSlotSize]) endMatch(e, id, r, *m);
  return false;
}

void adjustMatch(const matchState& m, cstyle& s, const motionState& r) {
  if (m.lead) {
    const matchState& l = *m.lead;
    const float p = l.hasK ? clamp01(l.k.value[0]) : (l.done ? 1.0f : 0.0f);
    setOpacity(s, m.hide ? 0 : clamp01(m.alpha * (1 - clamp01((p - 0.5) / 0.45))));
    return;
  }
  if (m.hold) {
    setOpacity(s, 0);
    return;
  }
  if (m.hasK && m.src.id) {
    const std::shared_ptr<matchState> f = m.srcMS.lock();
    if (f && !f->hide) {
      const float o = s.Opacity.set ? s.Opacity.v : 1;
      const float p = clamp01(m.k.value[0]);
      const float q = clamp01(2.0 * p) - 1;
      setOpacity(s, clamp01(o * std::sqrt(std::max(0.0f, 1 - q * q))));
    }
  }
  if (m.scaled && m.w0 > 0 && m.h0 > 0 && r.tracks[kSlotSize] && r.w > 0 && r.h > 0) {
    // The laid-out node is drawn scaled: corners grow by the inverse so they
    // look the size they will land at.
    const float f = 2 / (r.w / m.w0 + r.h / m.h0);
    s.Radius *= f;
    style::Corners& c = s.Corners;
    if (c.set || c.TopLeft != 0 || c.TopRight != 0 || c.BottomRight != 0 || c.BottomLeft != 0) {
      c.TopLeft *= f;
      c.TopRight *= f;
      c.BottomRight *= f;
      c.BottomLeft *= f;
      c.set = true;
    }
  }
}

std::pair<scene::Affine, bool> followMatrix(engine& e, nodeID id, const matchState& m, float x, float y, float w,
                                            float h) {
  const scene::Rect L = shownRect(e, m.leadRef.id);
  if (!(w > 0) || !(h > 0)) {
    const scene::Affine M = scene::Affine::Translation(L.X - x, L.Y - y);
    return {M, M.Set};
  }
  scene::Affine M = scene::Affine::Translation(L.X, L.Y)
                        .Mul(scene::Affine::Scale(L.W / w, L.H / h))
                        .Mul(scene::Affine::Translation(-x, -y));
  const cstyle& s = e.shownStyle(id);
  if (posedStyle(s)) {
    auto [pose, ok] = e.poseOf(id, s, x, y, w, h, 0, 0);
    if (ok && pose.Set) M = M.Mul(pose);
  }
  return {M, M.Set};
}

const std::vector<nodeID>& matchTable::lifted(engine& e, nodeID root) {
  order.clear();
  if (flying.empty()) return order;
  std::vector<std::pair<int, engine::nodeRef>> kept;
  for (const engine::nodeRef& ref : flying) {
    const matchState* m = flight(e, ref.id, ref.gen);
    if (m && !m->done && !m->start) kept.push_back({depthOf(e, ref.id), ref});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [depth, ref] : kept) {
    const matchState* m = matchOf(e, ref.id);
    const std::shared_ptr<matchState> f = m->srcMS.lock();
    if (f && !f->hide && e.alive(m->src.id, m->src.gen) && e.nodes[m->src.id].lifted && topOf(e, m->src.id) == root)
      order.push_back(m->src.id);
    if (e.nodes[ref.id].lifted && topOf(e, ref.id) == root) order.push_back(ref.id);
  }
  return order;
}

void matchTable::paintLifted(Painter& p, nodeID root) {
  engine& E = *p.e;
  const std::vector<nodeID> drawn = lifted(E, root);
  for (const nodeID c : drawn) {
    float o = 1;
    bool shows = true;
    for (nodeID a = E.nodes[c].parent; a && shows; a = E.nodes[a].parent) {
      const node& A = E.nodes[a];
      if ((A.flags & kHidden) || E.style(a).Invisible) shows = false;
      if ((A.flags & kLeaving) && !A.lifted && !matchOf(E, a)) {
        // A leaving ancestor still fades what flies out of it.
        const cstyle& s = E.shownStyle(a);
        if (s.Opacity.set) o *= s.Opacity.v;
      }
    }
    if (!shows || !(o > 0)) continue;
    const scene::PointF at = liftedFrom(E, c);
    const float opacity = p.opacity;
    const scene::Rect clip = p.clip;
    const scene::Affine xf = p.xf;
    const nodeID lift = p.lift;
    p.opacity = o;
    p.clip = {0, 0, E.width, E.height};
    p.xf = {};
    p.lift = c;
    if (E.themed) {
      E.withTheme(c, [&] { p.node(c, true, at.X, at.Y, {}, {}); });
    } else {
      p.node(c, true, at.X, at.Y, {}, {});
    }
    p.opacity = opacity;
    p.clip = clip;
    p.xf = xf;
    p.lift = lift;
  }
}

nodeID matchTable::hitLifted(engine& e, nodeID root, float x, float y) {
  const std::vector<nodeID> tried = lifted(e, root);
  for (size_t i = tried.size(); i-- > 0;) {
    const nodeID c = tried[i];
    const scene::PointF at = liftedFrom(e, c);
    e.hitLift = c;
    const nodeID t = e.hitIn(c, x, y, at.X, at.Y);
    e.hitLift = 0;
    if (t) return t;
  }
  return 0;
}

namespace {

// Each flight inside |id| (not |id| itself) with its offset track shifted by
// (dx, dy) at now; |retime| then sets where the track goes from there.
template <typename F>
void shiftFlights(engine& e, nodeID id, float dx, float dy, F&& retime) {
  auto* t = static_cast<matchTable*>(e.matches.get());
  if (!t || (dx == 0 && dy == 0)) return;
  const Time now = e.time();
  for (const engine::nodeRef& ref : t->flying) {
    const matchState* m = flight(e, ref.id, ref.gen);
    if (!m || m->start || m->done || ref.id == id || !inside(e, ref.id, id)) continue;
    motionState* r = motionIf(e, ref.id);
    const Transition* tr = transitionOf(e.style(ref.id));
    track* k = r ? r->tracks[kSlotMove] : nullptr;
    if (!k || !tr) continue;
    shiftMove(*k, now, dx, dy);
    retime(*k, *tr, now);
    r->show(e.style(ref.id));
    e.markTree(ref.id, kDirtyPaint);
  }
}

}  // namespace

void carryFlights(engine& e, nodeID id, float dx, float dy) {
  shiftFlights(e, id, dx, dy, [](track& k, const Transition& tr, Time now) {
    if (k.curve) {
      k.from = k.value;
      k.start = k.at;
    }
    const double zero[2] = {0, 0};
    k.to(zero, now, tr.Animation);
  });
}

// The destination moved on screen with its scroller; the offset takes the shift
// so the flight keeps its place. A tween keeps its end time: a wheel glide
// scrolls every frame, and restarting the animation each time would never land.
void scrollFlights(engine& e, nodeID id, float dx, float dy) {
  shiftFlights(e, id, dx, dy, [](track& k, const Transition& tr, Time now) {
    const auto left = k.duration - (now - k.start);
    if (k.curve && k.moving && left.count() > 0) {
      // The tween goes on from the shifted values over the time it had left.
      k.from = k.value;
      k.start = now;
      k.duration = left;
    } else if (!k.moving || k.curve) {
      const double zero[2] = {0, 0};
      k.to(zero, now, tr.Animation);
    }
  });
}

}  // namespace vesk::ui
