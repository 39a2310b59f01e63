// Enter and exit: whether a new node plays its enter look, removed nodes kept
// while they leave, closed layers kept as ghosts, entries that wait for their
// leaving siblings, rows brought back mid-exit and poses mirrored for layers
// that opened on the other side of their anchor.
#include "framework/ui/element.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_match.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {

namespace {

constexpr uint32_t kPresenceMarks = kDirtyLayout | kDirtyPaint | kDirtyAccess;
constexpr int kUnitPoseFirst = 74, kUnitPoseLast = 89;

// The nearest ancestor that is not a group.
nodeID boxAbove(const engine& e, nodeID id) {
  nodeID p = e.nodes[id].parent;
  while (p && e.nodes[p].kind == kGroup) p = e.nodes[p].parent;
  return p;
}

// The rows-enter answer of a virtual-list container (false without one).
bool rowsEnter(engine& e, nodeID list) {
  const nodeExt* X = e.ext[list].get();
  if (!X || !X->virt) return false;
  auto* rows = dynamic_cast<rowScroller*>(X->virt.get());
  return rows && rows->rowsEnter();
}

void markParent(engine& e, nodeID id) {
  if (nodeID p = e.nodes[id].parent) e.mark(p, kPresenceMarks);
}

layer* layerWithRoot(engine& e, nodeID root) {
  for (layer& l : e.layers)
    if (l.root == root) return &l;
  return nullptr;
}

bool within(const engine& e, nodeID inner, nodeID outer) {
  for (nodeID a = inner; a; a = e.nodes[a].parent)
    if (a == outer) return true;
  return false;
}

// Whether some child of |box|, descending into groups and skipping |self|,
// leaves or is about to be replaced by the region being built again. That
// region is mostly a group below |box|: its old content leaves only once the
// new content is built.
bool anyLeaving(engine& e, nodeID box, nodeID self) {
  for (nodeID c = e.nodes[box].first; c; c = e.nodes[c].next) {
    if (c == self) continue;
    const node& C = e.nodes[c];
    if ((C.flags & kLeaving) && !(C.flags & kRetired)) return true;
    const bool replaced = e.replacing && C.parent == e.replacing && c != e.building;
    if (replaced && !(C.flags & (kLeaving | kRetired)) && wouldExit(e, c)) return true;
    if (C.kind == kGroup && anyLeaving(e, c, self)) return true;
  }
  return false;
}

// The exit conditions of a single node, without side effects.
bool exitAllowed(engine& e, nodeID id) {
  const cstyle& s = e.style(id);
  const Transition* t = transitionOf(s);
  if (!s.Exit || !t || !e.nodes[id].laid || e.closed || e.instant) return false;
  if (e.nodes[id].flags & kHidden) return false;
  if (t->Animation.Duration.count() < 0 || t->ExitDuration.count() < 0) return false;
  const motionState* r = motionIf(e, id);
  return !(r && r->held);
}

void allPoseSet(cstyle& s) {
  for (int u = kUnitPoseFirst; u <= kUnitPoseLast; u++) s.MarkSet(u);
}

}  // namespace

bool enters(engine& e, nodeID id) {
  if (e.stats.Frames == 0 || e.closed) return false;
  const nodeID b = boxAbove(e, id);
  if (!b) return true;
  if (e.nodes[b].flags & kVirtualList) return rowsEnter(e, b);
  if (e.nodes[b].laid) return true;
  const nodeID bp = e.nodes[b].parent;
  if (bp) return (e.nodes[bp].flags & kVirtualList) && e.nodes[bp].laid && rowsEnter(e, bp);
  const layer* l = layerWithRoot(e, b);
  return l && (l->flags & kLayerFullWindow);
}

bool leave(engine& e, nodeID id) {
  if (e.nodes[id].kind != kGroup) {
    if (startExit(e, id)) return true;
    if (e.matches && holdForMatch(e, id)) return true;
  } else if (leaveChildren(e, id)) {
    e.nodes[id].flags |= kLeaving;
    markParent(e, id);
    return true;
  }
  e.remove(id);
  return false;
}

bool leaveChildren(engine& e, nodeID id) {
  bool kept = false;
  for (nodeID c = e.nodes[id].first; c;) {
    const nodeID next = e.nodes[c].next;
    if ((e.nodes[c].flags & kLeaving) || leave(e, c)) kept = true;
    c = next;
  }
  return kept;
}

bool startExit(engine& e, nodeID id) {
  if (!exitAllowed(e, id)) return false;
  const cstyle s = e.style(id);
  const Transition t = *transitionOf(s);
  cstyle x = *s.Exit;
  if (t.Flip) {
    x.Pose = flipPose(e, id, x.Pose);
    allPoseSet(x);
  }
  if (e.reduceMotion) {
    // Fades, but does not move, out.
    x.Pose = s.Pose;
    allPoseSet(x);
  }
  cstyle look = s;
  styleattr::MergeOwn(raw(look), raw(x));
  const uint32_t look_id = e.styles.internp(look);
  e.nodes[id].flags |= kLeaving;
  e.nodes[id].rstyle = look_id;
  const Transition p = t.presence();
  animateWith(e, id, &s, e.style(id), p, t.exitAnimation());
  if (e.nodes[id].flags & kAnimating) {
    gone(e, id);
    markParent(e, id);
    if (e.matches) claimLeaving(e, static_cast<matchTable&>(*e.matches), id);
    return true;
  }
  e.nodes[id].flags &= ~kLeaving;
  return false;
}

bool wouldExit(engine& e, nodeID id) {
  if (e.nodes[id].kind == kGroup) {
    for (nodeID c = e.nodes[id].first; c; c = e.nodes[c].next)
      if (!(e.nodes[c].flags & kLeaving) && wouldExit(e, c)) return true;
    return false;
  }
  return exitAllowed(e, id);
}

bool hasExits(engine& e, nodeID id) {
  if (e.style(id).Exit) return true;
  for (nodeID c = e.nodes[id].first; c; c = e.nodes[c].next)
    if (hasExits(e, c)) return true;
  return false;
}

bool leaveLayer(engine& e, layer& l) {
  const nodeID root = l.root;
  // Without exits the content still stays when a flight takes off from it.
  if (!root || (!hasExits(e, root) && !e.matches)) return false;
  const bool kids = leaveChildren(e, root);
  const bool self = startExit(e, root);
  if (!kids && !self) return false;
  e.nodes[root].flags |= kLeaving;
  gone(e, root);
  return true;
}

void gone(engine& e, nodeID id) {
  if (e.focused && within(e, e.focused, id)) e.setFocus(0);
  if (e.pressed && within(e, e.pressed, id)) e.pressed = 0;
  if (e.hovered && within(e, e.hovered, id)) e.setHover(0);
}

void finishExit(engine& e, nodeID id) {
  const node& N = e.nodes[id];
  if ((N.flags & (kAnimating | kRetired)) || !(N.flags & kLeaving)) return;
  if (N.kind == kGroup || !N.parent) {
    // It stays while any of its children is still leaving. Children that are
    // not were built into it after it began to leave (a region rebuilt inside
    // a leaving row or ghost); they end no exit and so go with it.
    for (nodeID c = N.first; c; c = e.nodes[c].next) {
      if (e.nodes[c].flags & kLeaving) return;
    }
    if (!N.parent) {
      dropGhost(e, id);
      return;
    }
  }
  const nodeID parent = N.parent;
  e.remove(id);
  if (parent && (e.nodes[parent].flags & kLeaving)) finishExit(e, parent);
}

void dropGhost(engine& e, nodeID id) {
  std::erase_if(e.layers, [&](const layer& l) { return l.ghost && l.root == id; });
  e.retire(id);
  e.restack = true;
  e.wake();
}

bool siblingsLeave(engine& e, nodeID id) {
  const nodeID b = boxAbove(e, id);
  if (!b) return false;
  return anyLeaving(e, b, id);
}

void comeIn(engine& e, nodeID id, motionState& r) {
  r.held = false;
  const cstyle& s = e.style(id);
  if (const Transition* t = transitionOf(s)) {
    const Transition p = t->presence();
    const cstyle from = r.from;
    animateWith(e, id, &from, s, p, t->Animation);
  }
}

void heldShows(engine& e) {
  engine::focusRequest& f = e.focusAfter;
  if (!f.id) return;
  if (f.id >= e.nodes.size() || e.nodes[f.id].gen != f.gen || (e.nodes[f.id].flags & kRetired)) {
    f = {};
    return;
  }
  for (nodeID a = f.id; a; a = e.nodes[a].parent) {
    const motionState* r = motionIf(e, a);
    if (r && r->held) return;
  }
  const engine::focusRequest due = f;
  f = {};
  Element(&e, due.id).Focus(FocusOptions{.PreventScroll = due.preventScroll, .FocusVisible = due.visible});
}

void revive(engine& e, nodeID id) {
  if (!(e.nodes[id].flags & kLeaving)) return;
  e.nodes[id].flags &= ~kLeaving;
  for (nodeID c = e.nodes[id].first; c; c = e.nodes[c].next) revive(e, c);
  if (e.nodes[id].kind == kGroup) {
    markParent(e, id);
    return;
  }
  // Flights took these from inside it as it left; they left with it, however
  // deep they lie, and come back with it.
  if (e.matches) {
    const engine::nodeRef self{id, e.nodes[id].gen};
    std::vector<engine::nodeRef> taken;
    for (const engine::nodeRef& b : static_cast<matchTable&>(*e.matches).flying) {
      const matchState* m = flight(e, b.id, b.gen);
      const std::shared_ptr<matchState> f = m ? m->srcMS.lock() : nullptr;
      if (f && f->with.id == self.id && f->with.gen == self.gen && m->src.id != id) taken.push_back(m->src);
    }
    for (const engine::nodeRef& ref : taken)
      if (e.alive(ref.id, ref.gen)) revive(e, ref.id);
  }
  // Taken back, it is no longer held for a flight nor flying along with one:
  // either would keep it unseen, and a hold would still remove it.
  if (const matchState* m = matchOf(e, id); m && (m->hold || m->lead)) {
    motionIf(e, id)->match.reset();
    if (e.nodes[id].lifted) {
      e.nodes[id].lifted = false;
      e.markTree(id, kDirtyPaint);
    }
  }
  // The core resolves the style again over the exit look; a moving node's
  // tracks turn back from where they are.
  e.restyle(id);
  // The exit moved every painted property, which may be more than the node's
  // own changes animate: those tracks turn back too.
  if (e.nodes[id].flags & kAnimating) {
    const cstyle& s = e.style(id);
    if (const Transition* t = transitionOf(s); t && t->Animation.Duration.count() >= 0 && !e.instant) {
      const Transition p = t->presence();
      animateWith(e, id, nullptr, s, p, t->Animation);
    }
  }
  markParent(e, id);
  e.mark(id, kPresenceMarks);
}

style::Transform flipPose(engine& e, nodeID id, style::Transform pose) {
  const layer* l = layerWithRoot(e, id);
  if (!l || !l->side) return pose;
  const uint8_t asked = l->place.Side ? l->place.Side : 1;
  if (l->side == asked) return pose;
  if (asked <= 2) {
    pose.Y = -pose.Y;
    pose.YPercent = -pose.YPercent;
  } else {
    pose.X = -pose.X;
    pose.XPercent = -pose.XPercent;
  }
  return pose;
}

void flipEnter(engine& e, layer& l) {
  const nodeID root = l.root;
  if (!root) return;
  const cstyle& s = e.style(root);
  const Transition* t = transitionOf(s);
  motionState* r = motionIf(e, root);
  if (!t || !t->Flip || !(e.nodes[root].flags & kEntering) || !r) return;
  const uint8_t asked = l.place.Side ? l.place.Side : 1;
  const bool flipped = l.side && l.side != asked;
  const bool vertical = flipped && asked <= 2, horizontal = flipped && asked > 2;
  // mirrored: bit 0 horizontal, bit 1 vertical.
  const bool was_h = l.mirrored & 1, was_v = l.mirrored & 2;
  if (horizontal == was_h && vertical == was_v) return;
  l.mirrored = uint8_t((horizontal ? 1 : 0) | (vertical ? 2 : 0));
  const bool turn_h = horizontal != was_h, turn_v = vertical != was_v;
  if (r->held) {
    style::Transform& p = r->from.Pose;
    if (turn_h) {
      p.X = 2 * s.Pose.X - p.X;
      p.XPercent = 2 * s.Pose.XPercent - p.XPercent;
    }
    if (turn_v) {
      p.Y = 2 * s.Pose.Y - p.Y;
      p.YPercent = 2 * s.Pose.YPercent - p.YPercent;
    }
    return;
  }
  track* k = r->tracks[kSlotPose];
  if (!k) return;
  auto mirror = [&](int i) {
    const double c = k->pending ? k->pendingTo[i] : k->target[i];
    k->value[i] = 2 * c - k->value[i];
    k->from[i] = 2 * c - k->from[i];
    k->target[i] = 2 * c - k->target[i];
    k->velocity[i] = -k->velocity[i];
  };
  // Pose values: 0 X, 1 Y, 2 XPercent, 3 YPercent.
  if (turn_h) {
    mirror(0);
    mirror(2);
  }
  if (turn_v) {
    mirror(1);
    mirror(3);
  }
  r->show(s);
  e.markTree(root, kDirtyPaint);
}

}  // namespace vesk::ui
