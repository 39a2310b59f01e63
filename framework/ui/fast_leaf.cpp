// The steps the fast arrangements share: cheap repaint marking, placing a plain
// leaf without arranging it, arranging under a layout clip, the tight rule,
// storing a column's flow index and placing a box's out-of-flow list.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

// Outside painting and access, sets the bit by hand and stops when the parent already carries a
// paint or paint-below mark, relying on the ancestors having been marked along with it. Otherwise,
// and under a group, mark does the whole climb.
void engine::markPaintFast(nodeID id) {
  if (!access && !painting) {
    node& N = nodes[id];
    N.dirty |= kDirtyPaint;
    const nodeID p = N.parent;
    if (p && (nodes[p].dirty & (kDirtyPaint | kPaintBelow)) && nodes[p].kind != kGroup) return;
  }
  mark(id, kDirtyPaint);
}

void engine::arrangeClipped(nodeID id, float x, float y, float w, float h) {
  const layRect c = layClip;
  // The margin is 128 on each side and the bounds are inclusive: with a clip from 0 to 600, a box
  // at y 700 is still arranged and one at 728 is far.
  const bool far = x + w <= c.X - 128 || x >= c.X + c.W + 128 || y + h <= c.Y - 128 ||
                   y >= c.Y + c.H + 128;
  if (!far || !canDefer(id)) {
    // The child is arranged in its own coordinates, so the clip is shifted by its offset, and put
    // back afterwards for the siblings.
    layClip.X -= x;
    layClip.Y -= y;
    arrange(id, w, h);
    layClip = c;
    return;
  }
  node& N = nodes[id];
  if (N.laid && N.w == w && N.h == h && !(N.dirty & (kDirtyLayout | kLayoutBelow))) return;
  const bool changed = N.laid && (N.w != w || N.h != h);
  N.w = w;
  N.h = h;
  N.laid = true;
  // A deferred box has its size, but its contents are not arranged and its layout dirt stays set.
  // Its position is the caller's to write beforehand.
  N.deferred = true;
  N.tight = false;
  if (changed) {
    moved++;
    N.painted = false;
    markPaintFast(id);
  }
}

// Drops cached measurements from earlier passes and keeps the ones made in this pass. The dirty
// bits themselves are cleared by placeArrangeLeaf.
void engine::clearLeafDirty(nodeID id) {
  node& N = nodes[id];
  if (N.ipass != pass) N.ipass = 0;
  if (N.hpass != pass) {
    N.hpass = 0;
    N.hConst = false;
  }
  if (!altHeight.empty()) {
    auto it = altHeight.find(id);
    if (it != altHeight.end() && it->second.pass != pass) altHeight.erase(it);
  }
}

// What passes has nothing inside to arrange, so writing its rectangle can stand for its whole
// layout.
bool engine::plainLeaf(nodeID id) const {
  const node& N = nodes[id];
  return N.kind == kBox && !N.first && !(N.flags & 0x1700) && !ext[id] &&
         !(lflags(metaOf(id)) & kMaskNeedsArrange);
}

// Answers handled false before anything is written when the leaf is not plain, sits in a group or
// motion forbids the shortcut. The caller then goes through the full arrangement.
leafResult engine::placeArrangeLeaf(nodeID id, bool tight_eligible, float x, float y, float w, float h,
                                    float bw, float bh) {
  if (!plainLeaf(id)) return {};
  const nodeID p = nodes[id].parent;
  if (p && nodes[p].kind == kGroup) return {};
  x = sane(x), y = sane(y);
  w = std::max(0.0f, sane(w)), h = std::max(0.0f, sane(h));
  const layMeta& m = metaOf(id);
  node& N = nodes[id];
  const bool tight = tight_eligible && insets.Bottom <= 0 && !(lflags(m) & kMaskTightBoundary) &&
                     !(m.extra & kExtraBaselineSelf) && !(N.flags & 0x8804);
  const bool moved_now = !N.laid || N.x != x || N.y != y;
  const bool resized_now = !N.laid || N.w != w || N.h != h;
  const bool overflow = x < 0 || y < 0 || x + w > bw || y + h > bh;
  // Nothing moved and nothing is dirty: the counters stay as they are, but tight is rewritten
  // because eligibility may differ from the last time.
  if (!moved_now && !resized_now && !(N.dirty & (kDirtyLayout | kLayoutBelow)) && !N.deferred) {
    N.tight = tight;
    return {true, false, overflow};
  }
  if (motion) {
    // With motion on, a leaf laid before may not change size here, and may move only while resized
    // is set.
    const bool ok = (!N.laid || !resized_now) && (!N.laid || !moved_now || resized);
    if (!ok) return {};
  }
  stats.Arranged++;
  const bool changed = moved_now || resized_now;
  if (changed) moved++;
  N.x = x, N.y = y, N.w = w, N.h = h;
  N.laid = true;
  N.deferred = false;
  if (N.dirty & (kDirtyLayout | kLayoutBelow)) clearLeafDirty(id);
  node& L = nodes[id];
  L.dirty &= ~(kDirtyLayout | kLayoutBelow);
  L.dirtyKid = 0;
  L.flags &= ~kOverflows;
  L.tight = tight;
  if (changed) {
    if (access || painting) {
      mark(id, kDirtyPaint);
    } else {
      // Marks the leaf alone. The caller collects changed over its children and calls
      // markPaintFast once on the box.
      L.dirty |= kDirtyPaint;
    }
  }
  return {true, changed, overflow};
}

// The tight rule for a child that went through arrange. It is asked afterwards, since it reads the
// deferred flag that a clipped arrangement can set.
bool engine::tightAfter(nodeID id, bool w_indep, bool h_indep) const {
  const node& N = nodes[id];
  if (!w_indep || !h_indep || insets.Bottom > 0 || N.kind != kBox || N.deferred || (N.flags & kNotTight)) {
    return false;
  }
  const layMeta& m = metaOf(id);
  if ((lflags(m) & kMaskTightBoundary) || (m.extra & kExtraBaselineSelf)) return false;
  const nodeExt* X = ext[id].get();
  return !(X && (X->widget || X->snap));
}

void engine::finishFlowIndex(nodeID id, std::vector<flowSpan>& spans, bool ordered, bool groups,
                             size_t count, float ink, float cross_min, float cross_max, bool not_z) {
  nodeExt* X = ext[id].get();
  if (ordered && spans.size() >= kFlowMin) {
    if (!X) X = &x(id);
    if (!X->flow) X->flow = std::make_unique<flowIndex>();
    flowIndex& fi = *X->flow;
    fi.spans.swap(spans);
    fi.row = false;
    fi.pad = std::max(ink, 32.0f);
    fi.crossMin = cross_min;
    fi.crossMax = cross_max;
    fi.visA = 0;
    // A painted box counts all its spans as visible, an unpainted one none.
    fi.visB = nodes[id].painted ? static_cast<int>(fi.spans.size()) : 0;
    fi.valid = true;
    hasFlow = true;
    return;
  }
  // The collected storage goes back to the index it came from.
  if (X && X->flow && X->flow->spans.capacity() < spans.capacity()) {
    spans.clear();
    X->flow->spans.swap(spans);
  }
  if (groups && count >= kFlowMin) {
    updateFlowIndex(id, false, not_z);
  } else {
    invalidateFlow(id);
  }
}

bool engine::arrangeOutOfFlowList(nodeID id, bool right_to_left, size_t first, float bw, float bh) {
  const edges4 b = borders(style(id));
  const float pw = std::max(0.0f, bw - b.l - b.r), ph = std::max(0.0f, bh - b.t - b.b);
  // The end is fixed before the loop because oofBuf is shared: entries appended by nested
  // arranging would not be this box's.
  const size_t end = oofBuf.size();
  bool overflow = false, changed = false;
  for (size_t i = first; i < end; i++) {
    const nodeID c = oofBuf[i];
    const layMeta& cm = metaOf(c);
    const uint32_t CF = lflags(cm);
    const nodeID p = nodes[c].parent;
    if ((cm.extra & kExtraSimpleAbs) && !(CF & kMaskFastAbsolute) &&
        (CF & (kMetaFixedW | kMetaFixedH)) == (kMetaFixedW | kMetaFixedH) && !right_to_left &&
        !motion && plainLeaf(c) && !(p && nodes[p].kind == kGroup)) {
      leafResult r = placeArrangeLeaf(c, true, cm.absL + b.l, cm.absT + b.t, cm.w, cm.h, bw, bh);
      if (r.handled) {
        overflow |= r.overflow;
        changed |= r.changed;
        continue;
      }
    }
    overflow |= arrangeOneOutOfFlow(c, style(c), right_to_left, b.l, b.t, pw, ph, bw, bh);
  }
  if (changed) markPaintFast(id);
  return overflow;
}

}  // namespace vesk::ui
