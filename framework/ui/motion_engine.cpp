/*
 * Turns computed style changes into motion, with one track for each moving style slot of a node. A
 * change goes through transition(), which decides between stopping, entering, waiting for siblings
 * and retargeting; animateWith() then makes or redirects the tracks, and startMoving() shows the
 * current frame and puts the node in e.moving. stopMotion() empties the style slots and takes the
 * node off that list unless a scroll or fade track still runs. A theme change takes the same path,
 * with the old theme's colours as the starting look. The kAnimating flag and the e.moving list
 * have to change together, because the flag is what keeps a node from being listed twice.
 */
#include "framework/ui/motion_engine.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_match.h"
#include "framework/ui/pose.h"

namespace vesk::ui {

namespace {

// Zeros with Percent set do not count as empty, so such an inset still has a unit.
bool emptyInset(const style::Inset& c) {
  return c.Top == 0 && c.Right == 0 && c.Bottom == 0 && c.Left == 0 && c.Radius == 0 && !c.Percent;
}

// A NaN counts as a difference.
bool sameValues(const double* a, const double* b, int n) {
  // With n == 0 the two sides are equal, so a slot without values starts no track.
  for (int i = 0; i < n; i++)
    if (!(a[i] == b[i])) return false;
  return true;
}

bool sameShadow(const style::BoxShadow& a, const style::BoxShadow& b) {
  return a.X == b.X && a.Y == b.Y && a.Blur == b.Blur && a.Spread == b.Spread && a.Color == b.Color &&
         a.Inset == b.Inset;
}

bool sameShadows(const std::vector<style::BoxShadow>& a, const std::vector<style::BoxShadow>& b) {
  // Order matters: the same shadows in another order count as a different list.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!sameShadow(a[i], b[i])) return false;
  return true;
}

const style::ShadowRest* shadowList(const cstyle& s) { return static_cast<const style::ShadowRest*>(s.Shadows); }

// The record keeps its own share of the pool, so emptySlot can give tracks back without being
// handed the engine.
track* takeTrack(engine& e, motionState& r) {
  if (!e.trackFree) e.trackFree = std::make_shared<trackPool>();
  if (!r.pool) r.pool = e.trackFree;
  return e.trackFree->take();
}

// A track made outside a frame advances at most one frame interval in its first
// frame, however long the window was idle before.
void latchFirst(engine& e, track& k) {
  // Inside a frame the cap is not needed, and a track that neither moves nor waits has nothing to
  // cap.
  if (e.inFrame || !(k.moving || k.pending)) return;
  const auto interval = e.frameInterval();
  if (interval.count() <= 0) return;
  k.latch = true;
  k.maxFirst = interval;
}

// Sets e.theme to the node's own theme while it lives, when themes are scoped.
class nodeTheme {
 public:
  // The old theme is held in saved_ while e.theme is replaced, so it cannot die before the
  // destructor puts it back. Without scoped themes nothing is swapped and e.theme is left alone.
  nodeTheme(engine& e, nodeID id) : e_(e) {
    if (!e.themed) return;
    saved_ = e.theme;
    swapped_ = true;
    e.theme = e.themeOf(id);
  }
  ~nodeTheme() {
    if (swapped_) e_.theme = saved_;
  }
  nodeTheme(const nodeTheme&) = delete;
  nodeTheme& operator=(const nodeTheme&) = delete;

 private:
  engine& e_;
  std::shared_ptr<const Theme> saved_;
  bool swapped_ = false;
};

// Forwards the virtual interface to the free functions. Where a method shares its name with one,
// the ui:: prefix is required: the unqualified name would find the method itself and recurse
// without end.
class motionCodeImpl final : public motionEngine {
 public:
  std::pair<styleattr::Attr, bool> fadeWith(const cstyle& s) override { return ui::fadeWith(s); }
  void glide(engine& e, nodeID id, float dx, float dy) override { ui::glide(e, id, dx, dy); }
  bool leave(engine& e, nodeID id) override { return ui::leave(e, id); }
  bool leaveLayer(engine& e, layer& l) override { return ui::leaveLayer(e, l); }
  std::pair<scene::Affine, bool> matrix(engine& e, nodeID id, float x, float y, float w, float h) override {
    return movingMatrix(e, id, x, y, w, h);
  }
  void placed(engine& e, layer& l) override { flipEnter(e, l); }
  void restyled(engine& e, nodeID id, const cstyle& old_style, const cstyle& new_style) override {
    transition(e, id, old_style, new_style);
  }
  void revive(engine& e, nodeID id) override { ui::revive(e, id); }
  std::pair<float, float> sized(engine& e, nodeID id, float w, float h) override { return ui::sized(e, id, w, h); }
  void slide(engine& e, nodeID id, const Animation& a, float dx, float dy) override { ui::slide(e, id, a, dx, dy); }
  // Without a previous theme there are no colours to fade from, so a null |old| starts nothing.
  void theme(engine& e, const std::shared_ptr<const Theme>& old) override {
    if (old) themeTransition(e, *old);
  }
  void tick(engine& e, Time now) override { ui::tick(e, now); }
};

}  // namespace

motionEngine& motionCode() {
  // Built on the first call and shared by every engine, which works because the class has no
  // fields; all state is in the engine passed in.
  static motionCodeImpl code;
  return code;
}

// While a node animates or has live values, its record holds the frame on screen, which differs
// from the computed style. Otherwise the record may be stale and is ignored.
const cstyle& engine::shownStyle(nodeID id) const {
  const node& N = nodes[id];
  if (N.flags & kAnimating || N.live) {
    if (const nodeExt* X = ext[id].get(); X && X->motion) return X->motion->style;
  }
  return style(id);
}

motionState* motionIf(engine& e, nodeID id) {
  nodeExt* X = e.ext[id].get();
  return X ? X->motion.get() : nullptr;
}

motionState& motionOf(engine& e, nodeID id) {
  nodeExt& X = e.x(id);
  if (!X.motion) {
    X.motion = std::make_shared<motionState>();
    // Seeded with the computed style, so that readers of the shown style find real values before
    // the first show().
    X.motion->style = e.style(id);
  }
  return *X.motion;
}

void emptySlot(motionState& r, int slot) {
  // A reference to the slot's pointer, so that clearing it below empties the slot itself and the
  // same track cannot be given back twice.
  track*& t = r.tracks[slot];
  if (!t) return;
  if (r.pool) r.pool->give(t);
  t = nullptr;
}

void transition(engine& e, nodeID id, const cstyle& old_style, const cstyle& new_style) {
  const Transition* t = transitionOf(new_style);
  // Without a usable transition the new style applies at once, and motion left from an earlier
  // style must not keep running over it.
  if (!t || e.instant || t->Animation.Duration.count() < 0) {
    if (e.nodes[id].flags & kAnimating) stopMotion(e, id);
    return;
  }
  if (e.nodes[id].laid) {
    motionState* r = motionIf(e, id);
    // A held node is still waiting for its siblings to leave: it takes the new style into its
    // record but starts no track, so the wait is not cut short.
    if ((e.nodes[id].flags & kAnimating) && r && r->held) {
      r->show(new_style);
      return;
    }
    animateWith(e, id, &old_style, new_style, *t, t->Animation);
    return;
  }
  // A keyed node that takes off from a recorded source does not enter.
  if (t->Match && !(e.nodes[id].flags & kEntering) && matched(e, id, new_style, *t)) return;
  if (new_style.Enter && !(e.nodes[id].flags & kEntering) && enters(e, id)) {
    // Set before anything starts, so that another style change before the first layout does not
    // enter again but falls through to the retarget at the end.
    e.nodes[id].flags |= kEntering;
    cstyle look = new_style;
    // The enter look is the full new style with only the attributes that Enter sets laid over it,
    // so all other slots compare equal and get no track.
    styleattr::MergeOwn(raw(look), raw(*new_style.Enter));
    // The enter look is stored and the node held; no track is made until the exits are over.
    if (t->AfterExits && siblingsLeave(e, id)) {
      motionState& r = motionOf(e, id);
      r.held = true;
      r.from = look;
      startMoving(e, id, r);
      return;
    }
    const Transition p = t->presence();
    animateWith(e, id, &look, new_style, p, p.Animation);
    return;
  }
  // Not laid out yet, so there is no old look to start from: a null |from| only redirects tracks
  // that already run.
  if (e.nodes[id].flags & kAnimating) animateWith(e, id, nullptr, new_style, *t, t->Animation);
}

void animateWith(engine& e, nodeID id, const cstyle* from, const cstyle& to, const Transition& t,
                 const Animation& a) {
  // Must come before e.theme is read, here and in animateShadows, so that tokens resolve against
  // the node's own theme.
  nodeTheme scoped(e, id);
  const Theme* theme = e.theme.get();
  const Time now = e.time();
  const uint16_t mask = t.props();
  motionState* r = motionIf(e, id);
  bool started = false;
  double target[kTrackValues], start[kTrackValues];
  for (int i = 0; i < kStyleSlots; i++) {
    if (!(mask & (1u << i))) continue;
    if (i == kSlotShadows) {
      if (animateShadows(e, id, r, from, to, now, a)) started = true;
      continue;
    }
    if (i == kSlotTransforms) continue;
    track* k = r ? r->tracks[i] : nullptr;
    if (i == kSlotClip) {
      // Pixels and percent do not interpolate: such a change jumps.
      const style::Inset& want = to.ClipInset;
      bool allowed = emptyInset(want);
      // A running track is judged by the inset on screen, not by |from|. For example, 10 pixels to
      // 50 percent empties the slot and jumps, while 10 pixels to no inset animates.
      if (!allowed && k) {
        allowed = emptyInset(r->style.ClipInset) || r->style.ClipInset.Percent == want.Percent;
      } else if (!allowed) {
        allowed = !from || emptyInset(from->ClipInset) || from->ClipInset.Percent == want.Percent;
      }
      if (!allowed) {
        if (r) emptySlot(*r, i);
        continue;
      }
      // An empty inset says nothing about the unit, so the unit already recorded is kept then.
      if (k && !emptyInset(r->style.ClipInset)) r->clipPercent = r->style.ClipInset.Percent;
    }
    // A running track keeps the colour space it was made in; a target computed in the other one
    // would not be comparable with its current values.
    const bool oklab = k ? k->oklab : a.Oklab;
    const int n = slotValues(theme, i, to, target, oklab);
    const bool jumps = e.reduceMotion && (i == kSlotPose || i == kSlotCollapse);
    bool fresh = false;
    if (!k) {
      if (!from) continue;
      slotValues(theme, i, *from, start, oklab);
      if (i == kSlotClip) {
        r = &motionOf(e, id);
        r->clipPercent = from->ClipInset.Percent;
      }
      if (sameValues(start, target, n)) continue;
      if (jumps) continue;
      // Taken again because the node may have had no record until now.
      r = &motionOf(e, id);
      k = takeTrack(e, *r);
      *k = track::make({start, static_cast<size_t>(n)}, now, oklab);
      r->tracks[i] = k;
      fresh = true;
    }
    // Under reduced motion a running pose or collapse track is replaced by one that already stands
    // at the target.
    if (jumps) {
      *k = track::make({target, static_cast<size_t>(n)}, now, k->oklab);
    } else {
      k->to({target, static_cast<size_t>(n)}, now, a);
      if (fresh) latchFirst(e, *k);
    }
    started = true;
  }
  if (!r) return;
  // A record may exist with nothing started. A node that is already moving still goes on, so that
  // slots without a track show the new style too.
  if (!started && !(e.nodes[id].flags & kAnimating)) return;
  startMoving(e, id, *r);
}

// Lists differ in length, so the track holds only a progress from 0 to 1, and the two end lists
// sit in the record. Redirected at 0.4, the 0.4 mix of the old lists becomes the new start and
// progress begins again at 0.
bool animateShadows(engine& e, nodeID id, motionState*& r, const cstyle* from, const cstyle& to, Time now,
                    const Animation& a) {
  const Theme* theme = e.theme.get();
  std::vector<style::BoxShadow> target, start;
  resolvedShadows(theme, target, shadowList(to));
  track* k = r ? r->tracks[kSlotShadows] : nullptr;
  if (k && r->shadows) {
    // Already heading there: false leaves the running track and its timing untouched.
    if (sameShadows(target, r->shadows->to)) return false;
    mixShadows(start, r->shadows->from, r->shadows->to, static_cast<float>(k->value[0]));
  } else {
    if (!from) return false;
    resolvedShadows(theme, start, shadowList(*from));
  }
  // Equal lists need no fade, and an inset shadow cannot blend into an outer one. Only positions
  // present in both lists are compared: with one shadow against three, just the first.
  bool jumps = sameShadows(start, target);
  for (size_t j = 0; !jumps && j < std::min(start.size(), target.size()); j++)
    jumps = start[j].Inset != target[j].Inset;
  if (jumps) {
    if (r) emptySlot(*r, kSlotShadows);
    return false;
  }
  r = &motionOf(e, id);
  if (!r->shadows) r->shadows = std::make_unique<shadowMix>();
  r->shadows->from = std::move(start);
  r->shadows->to = std::move(target);
  // Only now, since the old track's progress was needed above for the starting mix.
  emptySlot(*r, kSlotShadows);
  track* t = takeTrack(e, *r);
  const double zero[1] = {0}, one[1] = {1};
  *t = track::make(zero, now);
  r->tracks[kSlotShadows] = t;
  t->to(one, now, a);
  latchFirst(e, *t);
  return true;
}

void startMoving(engine& e, nodeID id, motionState& r) {
  r.show(e.style(id));
  node& N = e.nodes[id];
  if (!(N.flags & kAnimating)) {
    N.flags |= kAnimating;
    // The generation lets a later reader tell this node from another one that reuses its id.
    e.moving.push_back({id, N.gen});
    // Id 0 means no parent and ends the walk.
    for (nodeID p = N.parent; p; p = e.nodes[p].parent) {
      e.nodes[p].flags |= kOverflows;
      e.invalidateFlow(p);
    }
  }
  e.markTree(id, kDirtyPaint);
  // Size and collapse change the space the node takes, so repainting alone is not enough.
  if (r.tracks[kSlotSize] || r.tracks[kSlotCollapse]) relayout(e, id);
  if (r.tracks[kSlotCollapse]) e.nodes[id].flags |= kLayoutAnimated;
}

void stopMotion(engine& e, nodeID id) {
  motionState* r = motionIf(e, id);
  // Read before the slots are emptied, as is held below; both decide what happens at the end.
  const bool sized = r && (r->tracks[kSlotSize] || r->tracks[kSlotCollapse]);
  bool was_held = false, exit_over = false;
  if (r) {
    for (int k = 0; k <= kSlotSize; k++) emptySlot(*r, k);
    was_held = r->held;
    r->held = false;
  }
  e.nodes[id].flags &= ~(kEntering | kLayoutAnimated);
  // A destination whose flight is cut lands where it is laid out: left lifted,
  // with no flight to paint it above its root, it would not be drawn at all.
  if (const std::shared_ptr<matchState> m = r ? matchPtr(e, id) : nullptr; m && !m->lead && !m->hold)
    endMatch(e, id, *r, *m);
  // Scroll and fade tracks are not style motion: the node stays listed for them and only its shown
  // style is refreshed.
  if (r && (r->tracks[kSlotScroll] || r->tracks[kSlotFade])) {
    r->show(e.style(id));
  } else if (e.nodes[id].flags & kAnimating) {
    e.nodes[id].flags &= ~kAnimating;
    // Out of the list at once: a node that starts moving again before the next
    // tick must not be listed, and advanced, twice.
    const uint32_t gen = e.nodes[id].gen;
    std::erase_if(e.moving, [&](const engine::nodeRef& m) { return m.id == id && m.gen == gen; });
    if (e.nodes[id].live && e.relive) e.relive(id, e.style(id));
    // No tick sees it again, and only the tick ends exits.
    exit_over = e.nodes[id].flags & kLeaving;
  }
  e.markTree(id, kDirtyPaint);
  if (sized) relayout(e, id);
  if (was_held) heldShows(e);
  // Last, after every other use of the node here.
  if (exit_over) finishExit(e, id);
}

void relayout(engine& e, nodeID id) {
  // Drops the results of earlier measuring; left in place, they could be reused and the new size
  // ignored.
  auto clear = [&](nodeID k) {
    node& K = e.nodes[k];
    K.hpass = K.ipass = 0;
    K.hConst = false;
    e.altHeight.erase(k);
  };
  e.nodes[id].dirty |= kDirtyLayout;
  clear(id);
  for (nodeID p = e.nodes[id].parent; p; p = e.nodes[p].parent) {
    e.nodes[p].dirty |= kLayoutBelow;
    e.nodes[p].dirtyKid = kManyKids;
    clear(p);
    if (e.nodes[p].flags & kVirtualList) e.nodes[p].dirty |= kDirtyRewindow;
  }
  e.mark(id, kDirtyLayout | kDirtyPaint);
}

void themeTransition(engine& e, const Theme& old) {
  for (nodeID id = 1; id < e.nodes.size(); id++) {
    const node& N = e.nodes[id];
    // A node never laid out has shown no old colours to fade from.
    if ((N.flags & kRetired) || !N.laid) continue;
    const cstyle& s = e.style(id);
    const Transition* t = transitionOf(s);
    if (!t || !(t->Colors || t->Shadow) || !hasTokens(s)) continue;
    if (e.instant || t->Animation.Duration.count() < 0) {
      if (N.flags & kAnimating) stopMotion(e, id);
      continue;
    }
    const motionState* r = motionIf(e, id);
    // A moving node fades from what is on screen, not from its computed style, so the colours do
    // not jump.
    cstyle from = r && ((N.flags & kAnimating) || N.live) ? r->style : s;
    // Tokens in |from| become the old theme's fixed colours, while |s| keeps its tokens and
    // animateWith resolves them against the new theme.
    from.Background = old.resolve(from.Background);
    from.BorderColor = old.resolve(from.BorderColor);
    from.TextColor = old.resolve(from.TextColor);
    from.Shadow.Color = old.resolve(from.Shadow.Color);
    // The shadows after the first keep their tokens in a list of their own,
    // which would otherwise resolve against the new theme and not fade.
    styleattr::Ref<const style::ShadowRest> oldList;
    if (const auto* l = shadowList(from); l && t->Shadow) {
      std::vector<style::BoxShadow> shown;
      resolvedShadows(&old, shown, l);
      oldList = styleattr::AdoptRef<const style::ShadowRest>(new style::ShadowRest(std::move(shown)));
      // A borrowed pointer: oldList must live until animateWith has resolved the shadows into its
      // own vector.
      from.Shadows = oldList.get();
    }
    // Carries over only colours and shadow, so a theme change does not set off the node's other
    // transitions.
    Transition fade;
    fade.Animation = t->Animation;
    fade.Colors = t->Colors;
    fade.Shadow = t->Shadow;
    animateWith(e, id, &from, s, fade, fade.Animation);
  }
}

}  // namespace vesk::ui
