// Matched-geometry records and source claiming: what is recorded after each
// frame, when an appearing node takes off from a record, and how a leaving
// source becomes a follower or is held for a frame.
#include "framework/ui/motion_match.h"

#include <algorithm>

#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"

namespace vesk::ui {

namespace {

constexpr uint32_t kPresenceMarks = kDirtyLayout | kDirtyPaint | kDirtyAccess;

bool aliveRef(const engine& e, const engine::nodeRef& r) { return e.alive(r.id, r.gen); }

// The node or an ancestor is hidden, leaving or dead.
bool outOfSight(const engine& e, nodeID id) {
  for (nodeID a = id; a; a = e.nodes[a].parent)
    if (e.nodes[a].flags & (kHidden | kLeaving | kRetired)) return true;
  return false;
}

// The nearest of the node and its ancestors that is leaving or dead, or 0.
nodeID goingUp(const engine& e, nodeID id) {
  for (nodeID a = id; a; a = e.nodes[a].parent)
    if (e.nodes[a].flags & (kLeaving | kRetired)) return a;
  return 0;
}

// A node counts as inside itself.
bool inside(const engine& e, nodeID inner, nodeID outer) {
  for (nodeID a = inner; a; a = e.nodes[a].parent)
    if (a == outer) return true;
  return false;
}

// The number of the last presented frame: the count is raised when a frame's
// layout and paint begin.
int64_t lastPresented(const engine& e) { return e.inFrame && e.counted ? e.stats.Frames - 1 : e.stats.Frames; }

// Null until noteMatch has created the table.
matchTable* tableOf(engine& e) { return static_cast<matchTable*>(e.matches.get()); }

// The root has no parent, so nothing is marked for it.
void markParent(engine& e, nodeID id) {
  if (nodeID p = e.nodes[id].parent) e.mark(p, kPresenceMarks);
}

void clearTracks(engine& e, nodeID id, motionState& r) {
  // Read before the slots are emptied, since afterwards nothing tells that a fade was running.
  const bool fading = r.tracks[kSlotFade] != nullptr;
  for (int k = 0; k < kMotionSlots; k++) emptySlot(r, k);
  r.dx = r.dy = 0;
  // A content change whose track goes rests as one that ran out: it forgets
  // the content it was fading from.
  if (nodeExt* X = e.ext[id].get(); fading && X && X->content) {
    // The extra reference keeps the content alive for the whole of rest(), even if the node lets
    // go of it meanwhile.
    const std::shared_ptr<contentNode> keep = X->content;
    keep->rest();
  }
}

}  // namespace

// For callers that keep the state or need it to outlive a change of r->match. The pointer form of
// any_cast gives null on a different type instead of throwing.
std::shared_ptr<matchState> matchPtr(engine& e, nodeID id) {
  motionState* r = motionIf(e, id);
  if (!r || !r->match.has_value()) return nullptr;
  const auto* p = std::any_cast<std::shared_ptr<matchState>>(&r->match);
  return p ? *p : nullptr;
}

// The plain pointer is good only while the node's match stays as it is; goWith and holdForMatch
// replace it.
matchState* matchOf(engine& e, nodeID id) {
  motionState* r = motionIf(e, id);
  if (!r || !r->match.has_value()) return nullptr;
  const auto* p = std::any_cast<std::shared_ptr<matchState>>(&r->match);
  return p ? p->get() : nullptr;
}

matchTable& noteMatch(engine& e, nodeID id) {
  if (!e.matches) e.matches = std::make_shared<matchTable>();
  matchTable& t = *tableOf(e);
  // The after-frame hook is added once per table and looks the table up again each time it runs.
  if (!t.recording) {
    t.recording = true;
    engine* ep = &e;
    e.framed.push_back([ep] {
      if (matchTable* t = tableOf(*ep)) recordMatches(*ep, *t);
    });
  }
  // Entries are id and generation together, so a reused id is listed as a new node.
  const uint32_t gen = e.nodes[id].gen;
  const bool listed =
      std::any_of(t.nodes.begin(), t.nodes.end(), [&](const engine::nodeRef& r) { return r.id == id && r.gen == gen; });
  if (!listed) t.nodes.push_back({id, gen});
  return t;
}

// Refreshes the record of each listed node that is laid out and in sight. A node that is skipped
// leaves its old record to age out, and when several visible nodes share a key, the one listed
// last wins.
void recordMatches(engine& e, matchTable& t) {
  const int64_t frame = e.stats.Frames;
  std::erase_if(t.nodes, [&](const engine::nodeRef& ref) { return !aliveRef(e, ref); });
  for (const engine::nodeRef& ref : t.nodes) {
    const nodeID id = ref.id;
    const cstyle& s = e.style(id);
    const Transition* tr = transitionOf(s);
    if (!tr || !tr->Match || !e.nodes[id].laid || outOfSight(e, id)) continue;
    matchRec& rec = t.recs[tr->Match];
    rec.id = id;
    rec.gen = ref.gen;
    const nodeExt* X = e.ext[id].get();
    if (X && X->content && X->content->morphs()) {
      const std::shared_ptr<contentNode> keep = X->content;
      rec.text = keep->shot(e, id, std::move(rec.text));
    } else {
      rec.text.reset();
    }
    rec.box = matchBox(e, id);
    rec.look = e.shownStyle(id);
    using payloadRef = styleattr::Ref<const styleattr::Payload>;
    // The copied look refers to shared payloads; these references keep them alive after the
    // recorded node has gone.
    rec.keep = {payloadRef(rec.look.Shadows), payloadRef(rec.look.Transforms), payloadRef(rec.look.Gradient),
                payloadRef(rec.look.BorderGradient), payloadRef(rec.look.Transition)};
    rec.frame = frame;
    rec.fly = tr->Fly;
  }
  // Keeps this frame and the one before: after frame 10, records of 9 and 10 stay and those of 8
  // go.
  std::erase_if(t.recs, [&](const auto& kv) { return kv.second.frame < frame - 1; });
  std::erase_if(t.flying, [&](const engine::nodeRef& ref) {
    const matchState* m = flight(e, ref.id, ref.gen);
    return !m || m->done;
  });
}

// Returns true if the node takes off from a record. It is listed even when it does not, so that it
// can be recorded itself after the frame.
bool matched(engine& e, nodeID id, const cstyle& s, const Transition& t) {
  matchTable& tb = noteMatch(e, id);
  auto it = tb.recs.find(t.Match);
  if (it == tb.recs.end()) return false;
  matchRec& rec = it->second;
  const uint32_t gen = e.nodes[id].gen;
  // Only what was on screen in the last presented frame can be a starting point, and a node never
  // takes off from its own record.
  if (rec.frame != lastPresented(e) || (rec.id == id && rec.gen == gen) || e.reduceMotion) return false;
  motionState& r = motionOf(e, id);
  auto m = std::make_shared<matchState>();
  m->from = rec;
  m->start = true;
  m->fly = t.Fly;
  // The flight's copy in m->from already has the text.
  rec.text.reset();
  e.nodes[id].flags |= kEntering;
  // A flying node wears the source's whole look but keeps its own transition, enter and exit
  // settings; otherwise it borrows just the two colours.
  if (t.Fly) {
    m->look = rec.look;
    m->look.Transition = s.Transition;
    m->look.Enter = s.Enter;
    m->look.Exit = s.Exit;
  } else {
    m->look = s;
    m->look.Background = rec.look.Background;
    m->look.BorderColor = rec.look.BorderColor;
  }
  r.match = m;
  if (t.Fly) {
    tb.flying.push_back({id, gen});
    const engine::nodeRef src{rec.id, rec.gen};
    if (rec.fly && aliveRef(e, src) && outOfSight(e, src.id)) {
      // A source that is merely hidden gives 0 here and gets no follower, and nor does one whose
      // nearest departing node is already retired.
      const nodeID g = goingUp(e, src.id);
      if (g && !(e.nodes[g].flags & kRetired)) goWith(e, src.id, id, m);
    }
  }
  motionState& mine = motionOf(e, id);
  if (!(e.nodes[id].flags & kAnimating)) startMoving(e, id, mine);
  return true;
}

// Makes a, the source, follow b's flight. What a shows now has to be read first, because the steps
// below clear its tracks and resolve its style anew.
void goWith(engine& e, nodeID a, nodeID b, const std::shared_ptr<matchState>& lead) {
  motionState& r = motionOf(e, a);
  const std::shared_ptr<matchState> was = matchPtr(e, a);
  const bool held = was && was->hold;
  const node& A = e.nodes[a];
  const cstyle& now = !held && ((A.flags & kAnimating) || A.live) ? r.style : e.style(a);
  const float alpha = now.Opacity.set ? now.Opacity.v : 1;
  // Found before a is marked as leaving: goingUp starts at the node itself, so afterwards it would
  // return a even when an ancestor is the one going.
  const nodeID with = goingUp(e, a) ? goingUp(e, a) : a;
  clearTracks(e, a, r);
  r.held = false;
  {
    // Out of its exit look: the follower flies as it is styled.
    node& N = e.nodes[a];
    // The low three group bits sit above the eight state bits: a group value of 5 adds 0x500.
    const uint16_t states = N.state | uint16_t((N.grp & 0x7) << 8);
    N.rstyle = e.styles.resolve(N.style, states, e.styles.logical() && e.rtl);
  }
  // A node that is already leaving has been announced before and must not be announced twice.
  if (!(e.nodes[a].flags & kLeaving)) {
    e.nodes[a].flags |= kLeaving;
    gone(e, a);
    markParent(e, a);
  }
  auto st = std::make_shared<matchState>();
  st->lead = lead;
  st->leadRef = {b, e.nodes[b].gen};
  st->with = {with, e.nodes[with].gen};
  st->alpha = alpha;
  // A held node that becomes a follower passes on the list of followers it was being held for.
  if (held) st->holds = was->holds;
  // A flight with a source set is skipped by claimLeaving, so it does not take a second follower
  // there.
  lead->src = {a, e.nodes[a].gen};
  lead->srcMS = st;
  e.nodes[a].lifted = true;
  // Held ancestors note the follower so that dropHeld does not remove them from under it.
  for (nodeID p = e.nodes[a].parent; p; p = e.nodes[p].parent) {
    if (matchState* h = matchOf(e, p); h && h->hold) h->holds.push_back(st);
  }
  r.match = st;
  startMoving(e, a, r);
}

// Returns true if the node, about to go, is kept because its subtree contains a flying source seen
// in the last presented frame. An appearing node may still claim that source before layout.
bool holdForMatch(engine& e, nodeID id) {
  matchTable* t = tableOf(e);
  const node& N = e.nodes[id];
  if (!t || e.closed || e.instant || e.reduceMotion || !N.laid || (N.flags & kHidden) || N.kind == kGroup)
    return false;
  const int64_t last = lastPresented(e);
  for (const auto& [key, rec] : t->recs) {
    if (!rec.fly || rec.frame != last || !e.alive(rec.id, rec.gen) || !inside(e, rec.id, id)) continue;
    e.nodes[id].flags |= kLeaving;
    gone(e, id);
    markParent(e, id);
    motionState& r = motionOf(e, id);
    clearTracks(e, id, r);
    auto m = std::make_shared<matchState>();
    m->hold = true;
    r.match = m;
    startMoving(e, id, r);
    // Queued with the first node of a batch only, since dropHeld takes the whole list.
    if (t->held.empty()) {
      engine* ep = &e;
      e.beforeLayout.push_back([ep] { dropHeld(*ep); });
    }
    t->held.push_back({id, e.nodes[id].gen});
    // Covers the other order, where the destination appeared first and is waiting for its source.
    // The hold must be in place by now, because goWith looks for it on the source and its
    // ancestors.
    claimLeaving(e, *t, id);
    return true;
  }
  return false;
}

void dropHeld(engine& e) {
  matchTable* t = tableOf(e);
  if (!t) return;
  // Moved out first, so a node held while these are being removed starts a new batch.
  const std::vector<engine::nodeRef> held = std::move(t->held);
  t->held.clear();
  for (const engine::nodeRef& ref : held) {
    if (!aliveRef(e, ref)) continue;
    const matchState* m = matchOf(e, ref.id);
    // A held node that has become a follower carries a new state without the hold, and stays.
    if (!m || !m->hold) continue;
    // The list is weak: a follower whose state has been freed no longer keeps the node.
    const bool holding = std::any_of(m->holds.begin(), m->holds.end(),
                                     [](const std::weak_ptr<matchState>& w) { return !w.expired(); });
    if (!holding) e.remove(ref.id);
  }
}

void claimLeaving(engine& e, matchTable& t, nodeID a) {
  // Copied: taking a follower may change the list.
  const std::vector<engine::nodeRef> flying = t.flying;
  for (const engine::nodeRef& b : flying) {
    matchState* m = flight(e, b.id, b.gen);
    // Only flights still marked as starting and without a source can take one.
    if (!m || !m->start || m->src.id) continue;
    const nodeID s = m->from.id;
    if (!e.alive(s, m->from.gen) || !m->from.fly || !inside(e, s, a)) continue;
    const Transition* tr = transitionOf(e.style(b.id));
    if (!tr || !tr->Match) continue;
    auto it = t.recs.find(tr->Match);
    // The key may have been recorded anew by another node since take-off; then s is no longer its
    // source.
    if (it == t.recs.end() || it->second.id != s) continue;
    goWith(e, s, b.id, matchPtr(e, b.id));
  }
}

// Gives the state of a node that leads a running flight; followers, which have a lead, and nodes
// at rest give null.
matchState* flight(engine& e, nodeID id, uint32_t gen) {
  if (!e.alive(id, gen) || !(e.nodes[id].flags & kAnimating)) return nullptr;
  matchState* m = matchOf(e, id);
  if (!m || !m->fly || m->lead) return nullptr;
  return m;
}

scene::Rect shownRect(engine& e, nodeID id) {
  scene::Rect r = e.absRect(id);
  if (!(e.nodes[id].flags & kAnimating)) return r;
  const motionState* ms = motionIf(e, id);
  if (!ms) return r;
  const matchState* m = matchOf(e, id);
  // A follower is shown where its lead is. If the lead has died, its own offsets are used: a box
  // at (10, 20) moved by (5, -3) is shown at (15, 17).
  if (m && m->lead && aliveRef(e, m->leadRef)) return shownRect(e, m->leadRef.id);
  r.X += ms->dx;
  r.Y += ms->dy;
  if (ms->tracks[kSlotSize] && m) {
    r.W = ms->w;
    r.H = ms->h;
  }
  return r;
}

scene::Rect matchBox(engine& e, nodeID id) {
  scene::Rect r = shownRect(e, id);
  // A lifted node is taken as it stands, without its ancestors' matrices.
  if (e.nodes[id].lifted) return r;
  for (nodeID a = e.nodes[id].parent; a; a = e.nodes[a].parent) {
    const node& A = e.nodes[a];
    if (A.kind != kGroup && (A.flags & (kAnimating | kPosed))) {
      const scene::Rect b = e.absRect(a);
      auto [m, ok] = e.matrixOf(a, b.X, b.Y, b.W, b.H);
      // Each step keeps the upright box around the result, so under a rotated ancestor the
      // rectangle grows.
      if (ok && m.Set) r = m.Bounds(r);
    }
    // The lifted ancestor's own matrix still counts, but nothing above it does.
    if (A.lifted) break;
  }
  return r;
}

}  // namespace vesk::ui
