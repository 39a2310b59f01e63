// One frame of motion for every moving node. The tick allocates nothing in the
// common case: the two moving lists swap their storage, finished exits use a
// fixed buffer, and tracks are advanced in place.
#include <array>

#include "framework/ui/motion_content.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_match.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {

namespace {

// Finished exits of one tick: eight without allocating, the rest spill.
class exitList {
 public:
  void add(nodeID id) {
    if (n_ < fixed_.size()) {
      fixed_[n_++] = id;
    } else {
      more_.push_back(id);
    }
  }
  // The spill is used only once the fixed buffer is full, so n_ alone tells whether anything was
  // added.
  bool empty() const { return n_ == 0; }
  template <typename F>
  void each(F&& fn) const {
    for (size_t i = 0; i < n_; i++) fn(fixed_[i]);
    for (nodeID id : more_) fn(id);
  }

 private:
  std::array<nodeID, 8> fixed_{};
  size_t n_ = 0;
  std::vector<nodeID> more_;
};

}  // namespace

void tick(engine& e, Time now) {
  if (e.moving.empty()) return;
  // The list is taken over before the loop, so whatever is pushed on e.moving during the tick is
  // for the next frame and cannot disturb the walk over work.
  std::vector<engine::nodeRef> work = std::move(e.moving);
  e.moving = std::move(e.spareMoving);
  e.moving.clear();
  e.spareMoving = {};
  exitList finished;
  bool processed = false, retry_focus = false;
  for (const engine::nodeRef ref : work) {
    const nodeID id = ref.id;
    if (id >= e.nodes.size()) continue;
    {
      const node& N = e.nodes[id];
      if (N.gen != ref.gen || !(N.flags & kAnimating) || (N.flags & kRetired)) continue;
    }
    motionState* r = motionIf(e, id);
    if (!r) {
      // Nothing of it moves any more, so a leaving node's exit is over too.
      e.nodes[id].flags &= ~(kAnimating | kEntering | kLayoutAnimated);
      if (e.nodes[id].flags & kLeaving) finished.add(id);
      continue;
    }
    if (r->held) {
      // A held node stays in the list untouched while siblingsLeave holds it back; once comeIn has
      // run, the node goes on to be advanced in this same tick.
      if (siblingsLeave(e, id)) {
        e.moving.push_back(ref);
        continue;
      }
      comeIn(e, id, *r);
      retry_focus = true;
    }
    const bool matching = r->match.has_value();
    if (matching) matchBefore(e, id, *r, now);
    bool repaint_only = e.layered(id);
    bool done = true, needs_layout = false;
    // Walks a copy of the slots, since calls in the loop can change r->tracks; a slot is emptied
    // below only if it still holds the track that finished.
    const std::array<track*, kMotionSlots> slots = r->tracks;
    for (int k = 0; k < kMotionSlots; k++) {
      track* t = slots[k];
      if (!t) continue;
      // One track in another slot is enough to send even a layered node to markTree instead of
      // mark.
      if (k != kSlotOpacity && k != kSlotPose && k != kSlotTransforms && k != kSlotMove && k != kSlotDrag)
        repaint_only = false;
      t->advance(now);
      if (k == kSlotCollapse || k == kSlotSize) needs_layout = true;
      if (k == kSlotScroll && e.scrollSys) {
        e.x(id);
        auto [sx, sy] = e.scrollSys->scrollOffset(id);
        // The scroll system takes a step, not a position: with the track at 120 and the offset at
        // 100 it is given 20.
        e.scrollSys->scrollStep(id, static_cast<float>(t->value[0]) - sx, static_cast<float>(t->value[1]) - sy);
      }
      // A track waiting out its delay counts as unfinished, or the node would leave the list
      // before the target falls due.
      if (t->moving || t->pending) {
        done = false;
        continue;
      }
      if (k == kSlotSize) {
        e.nodes[id].w = static_cast<float>(t->value[0]);
        e.nodes[id].h = static_cast<float>(t->value[1]);
        r->sizedAt = now;
      }
      if (r->tracks[k] == t) emptySlot(*r, k);
      if (k == kSlotFade) {
        if (nodeExt* X = e.ext[id].get(); X && X->content) {
          // The copy holds the content alive through rest(), even if that call clears X->content.
          const std::shared_ptr<contentNode> keep = X->content;
          keep->rest();
        }
      }
    }
    if (matching && matchAfter(e, id, *r, now)) {
      done = false;
      repaint_only = false;
    }
    r->show(e.style(id));
    if (repaint_only) {
      e.mark(id, kDirtyRepaint);
    } else {
      e.markTree(id, kDirtyPaint);
    }
    if (needs_layout) relayout(e, id);
    node& N = e.nodes[id];
    if (done) {
      N.flags &= ~(kAnimating | kEntering | kLayoutAnimated);
      if (N.flags & kLeaving) finished.add(id);
    } else {
      e.moving.push_back(ref);
    }
    processed = true;
  }
  if (processed) e.moved++;
  work.clear();
  e.spareMoving = std::move(work);
  // Exits end only after the loop, when work is no longer being walked. They can free held
  // siblings, so held nodes are tried once more in this tick.
  finished.each([&](nodeID id) { finishExit(e, id); });
  if (!finished.empty()) {
    // Indexed: comeIn may append to the list.
    for (size_t i = 0; i < e.moving.size(); i++) {
      // A copy, since a reference into the list would dangle if comeIn made it grow.
      const engine::nodeRef ref = e.moving[i];
      if (ref.id >= e.nodes.size() || e.nodes[ref.id].gen != ref.gen) continue;
      motionState* r = motionIf(e, ref.id);
      if (!r || !r->held || siblingsLeave(e, ref.id)) continue;
      comeIn(e, ref.id, *r);
      retry_focus = true;
    }
  }
  if (retry_focus) heldShows(e);
}

}  // namespace vesk::ui
