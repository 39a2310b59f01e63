// Layout moves and size animation. Layout is final at once: a move only
// animates an offset from the new place back to nothing, and a size change
// either lays the node out at each shown size or lays it out once and scales
// what it painted.
#include <cmath>

#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_match.h"
#include "framework/ui/pose.h"

namespace vesk::ui {

namespace {

track* newTrack(engine& e, motionState& r) {
  if (!e.trackFree) e.trackFree = std::make_shared<trackPool>();
  if (!r.pool) r.pool = e.trackFree;
  return e.trackFree->take();
}

// Adds (dx, dy) to a running offset so the node stays where it is shown; a
// tween starts again from there.
void addOffset(track& k, Time now, float dx, float dy) {
  shiftMove(k, now, dx, dy);
  if (k.curve) {
    k.from = k.value;
    k.start = k.at;
  }
}

bool sizingAncestor(engine& e, nodeID id) {
  for (nodeID p = e.nodes[id].parent; p; p = e.nodes[p].parent) {
    const motionState* r = motionIf(e, p);
    if (!r) continue;
    if ((e.nodes[p].flags & kAnimating) && r->tracks[kSlotSize]) return true;
    if (r->sizedAt == e.now && e.now != Time{}) return true;
  }
  return false;
}

// An axis that does not animate takes the new size at once.
void jumpAxis(track& k, int i, double v) {
  k.value[i] = k.target[i] = k.from[i] = k.pendingTo[i] = v;
  k.velocity[i] = 0;
}

}  // namespace

void shiftMove(track& k, Time now, float dx, float dy) {
  k.advance(now);
  if (!k.moving && !k.pending) {
    // Landed while no frame looked: its target is where it is, and a retarget
    // to that same target would leave the shifted values standing still.
    const double at[2] = {k.value[0] + dx, k.value[1] + dy};
    k = track::make(at, now);
    return;
  }
  k.value[0] += dx;
  k.value[1] += dy;
}

void glide(engine& e, nodeID id, float dx, float dy) {
  const Transition* t = transitionOf(e.style(id));
  if (!t || !(t->props() & kPropMove)) return;
  if (sizingAncestor(e, id)) return;
  slide(e, id, t->Animation, dx, dy);
}

void slide(engine& e, nodeID id, const Animation& a, float dx, float dy) {
  if (e.nodes[id].flags & kLeaving) return;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  if (e.reduceMotion || e.instant) {
    if (motionState* r = motionIf(e, id); r && r->tracks[kSlotMove]) {
      emptySlot(*r, kSlotMove);
      r->dx = r->dy = 0;
      if (e.nodes[id].flags & kAnimating) r->show(e.style(id));
      e.markTree(id, kDirtyPaint);
    }
    return;
  }
  motionState& r = motionOf(e, id);
  const Time now = e.time();
  track* k = r.tracks[kSlotMove];
  if (k) {
    addOffset(*k, now, dx, dy);
  } else {
    const double at[2] = {dx, dy};
    k = newTrack(e, r);
    *k = track::make(at, now);
    r.tracks[kSlotMove] = k;
  }
  const double zero[2] = {0, 0};
  k->to(zero, now, a);
  startMoving(e, id, r);
  carryFlights(e, id, dx, dy);
}

std::pair<float, float> sized(engine& e, nodeID id, float w, float h) {
  const node& N = e.nodes[id];
  const cstyle& s = e.style(id);
  const Transition* t = transitionOf(s);
  motionState* r = motionIf(e, id);
  if (t && r && r->match.has_value()) {
    if (matchState* m = matchOf(e, id)) {
      if (m->start) return matchStart(e, id, *r, *t, w, h);
      if (track* k = r->tracks[kSlotSize]) {
        const double want[2] = {w, h};
        k->to(want, e.time(), t->Animation);
        m->w1 = w, m->h1 = h;
        if (!t->ScaleContent && !m->morphs && (k->moving || k->pending)) {
          r->show(s);
          return {r->w, r->h};
        }
      }
      return {w, h};
    }
  }
  if (!N.laid) return {w, h};
  if (!t || !(t->props() & kPropSize) || e.resized || e.reduceMotion || e.instant || (N.flags & kLeaving)) {
    if (r && r->tracks[kSlotSize]) {
      emptySlot(*r, kSlotSize);
      r->w = w, r->h = h;
    }
    return {w, h};
  }
  const bool aw = t->Size || t->Width, ah = t->Size || t->Height;
  const double want[2] = {w, h};
  const Time now = e.time();
  track* k = r ? r->tracks[kSlotSize] : nullptr;
  if (k) {
    if (!aw) jumpAxis(*k, 0, w);
    if (!ah) jumpAxis(*k, 1, h);
    k->to(want, now, t->Animation);
    if (!k->moving && !k->pending) {
      emptySlot(*r, kSlotSize);
      r->w = w, r->h = h;
      return {w, h};
    }
    r->show(s);
  } else {
    if (!((aw && N.w != w) || (ah && N.h != h))) return {w, h};
    motionState& m = motionOf(e, id);
    r = &m;
    const double old[2] = {N.w, N.h};
    k = newTrack(e, m);
    *k = track::make(old, now);
    if (!aw) jumpAxis(*k, 0, w);
    if (!ah) jumpAxis(*k, 1, h);
    k->to(want, now, t->Animation);
    m.tracks[kSlotSize] = k;
    startMoving(e, id, m);
  }
  if (t->ScaleContent) return {w, h};
  return {r->w, r->h};
}

std::pair<scene::Affine, bool> movingMatrix(engine& e, nodeID id, float x, float y, float w, float h) {
  const node& N = e.nodes[id];
  const motionState* r = motionIf(e, id);
  const bool moving = (N.flags & kAnimating) && r;
  const matchState* ms = r ? matchOf(e, id) : nullptr;
  if (moving && ms && ms->lead && e.alive(ms->leadRef.id, ms->leadRef.gen))
    return followMatrix(e, id, *ms, x, y, w, h);
  const cstyle& s = e.shownStyle(id);
  const float ox = moving ? r->dx : 0, oy = moving ? r->dy : 0;
  bool scales = false;
  if (moving && r->tracks[kSlotSize] && N.w > 0 && N.h > 0 && (r->w != N.w || r->h != N.h)) {
    const Transition* t = transitionOf(e.style(id));
    if (t && t->ScaleContent) {
      scales = true;
    } else if (ms) {
      // A matched node that leaves is drawn at its flight's size.
      for (nodeID a = id; a; a = e.nodes[a].parent) {
        const uint16_t f = e.nodes[a].flags;
        if (!(f & (kLeaving | kRetired))) continue;
        scales = !(f & kRetired);
        break;
      }
    }
  }
  const bool posed = posedStyle(s);
  if (!posed && ox == 0 && oy == 0 && !scales) return {scene::Affine{}, false};
  auto [m, ok] = e.poseOf(id, s, x, y, w, h, ox, oy);
  if (!scales) return {m, m.Set};
  const float fx = w > 0 ? r->w / w : 1, fy = h > 0 ? r->h / h : 1;
  const scene::Affine S =
      scene::Affine::Translation(x, y).Mul(scene::Affine::Scale(fx, fy)).Mul(scene::Affine::Translation(-x, -y));
  if (!S.Set) return {m, m.Set};
  const scene::Affine out = m.Set ? m.Mul(S) : S;
  return {out, true};
}

}  // namespace vesk::ui
