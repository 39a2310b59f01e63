// Z-order of children (z-index and sticky nodes, transparent groups flattened)
// and the shift that keeps a sticky node inside the visible part of its
// scrolling ancestors while its containing block allows it.
#include <algorithm>

#include "framework/ui/engine.h"
#include "framework/ui/zorder.h"

namespace vesk::ui {

namespace {

bool isSticky(const cstyle& s) {
  return s.Position == style::PositionMode(3) && static_cast<uint8_t>(s.Attach) == 0;
}

int zKey(const engine& e, nodeID id) {
  const cstyle& s = e.style(id);
  return 2 * int(s.ZIndex) + (isSticky(s) ? 1 : 0);
}

// The next node after |c| in the flattened child list of |top|: groups are
// entered, and a finished group is left for its next sibling.
nodeID flatNext(const std::vector<node>& ns, nodeID c, nodeID top) {
  for (nodeID a = c; a && a != top; a = ns[a].parent) {
    if (ns[a].next) return ns[a].next;
  }
  return 0;
}

// A hidden group is passed over whole: the walks skip a hidden node with all
// that is in it, and its children, which are not hidden themselves, would
// otherwise come back through the flattened list.
nodeID flatFirst(const std::vector<node>& ns, nodeID c, nodeID top) {
  while (c && ns[c].kind == kGroup) {
    if (ns[c].first && !(ns[c].flags & kHidden)) {
      c = ns[c].first;
    } else {
      c = flatNext(ns, c, top);
    }
  }
  return c;
}

float nonNegative(float v) { return v > 0 ? v : 0; }

// The children a hidden group keeps out of the z-ordered list are not painted
// this frame; left marked as painted, they would be copied from a scene they
// are not in once the group shows again.
void unpaintFlattened(std::vector<node>& ns, nodeID group) {
  for (nodeID k = ns[group].first; k; k = ns[k].next) {
    ns[k].painted = false;
    if (ns[k].kind == kGroup) unpaintFlattened(ns, k);
  }
}

}  // namespace

float stick(bool startSet, bool endSet, bool rightToLeft, float s, float e, float ms, float me,
            float cs, float ce, float ls, float le) {
  const float s1 = s - std::min(ms, nonNegative(s - cs));
  const float e1 = e + std::min(me, nonNegative(ce - e));
  float d = 0;
  auto start_rule = [&] {
    if (startSet && s1 + d < ls) d = std::min(ls - s1, std::max(d, ce - e1));
  };
  auto end_rule = [&] {
    if (endSet && e1 + d > le) d = -std::min(e1 - le, std::max(-d, s1 - cs));
  };
  if (rightToLeft) {
    start_rule();
    end_rule();
  } else {
    end_rule();
    start_rule();
  }
  return d;
}

bool engine::zOrdered(nodeID id) {
  if (!zUsed) return false;
  const nodeID first = nodes[id].first;
  for (nodeID c = flatFirst(nodes, first, id); c; c = flatFirst(nodes, flatNext(nodes, c, id), id)) {
    if (zKey(*this, c) != 0) return true;
  }
  return false;
}

size_t engine::zKids(nodeID id) {
  const size_t start = zBuf.size();
  for (nodeID c = flatFirst(nodes, nodes[id].first, id); c;
       c = flatFirst(nodes, flatNext(nodes, c, id), id)) {
    zBuf.push_back(c);
  }
  const size_t n = zBuf.size() - start;
  auto key = [this](nodeID c) { return zKey(*this, c); };
  if (n <= 32) {
    for (size_t i = start + 1; i < zBuf.size(); i++) {
      const nodeID v = zBuf[i];
      const int kv = key(v);
      size_t j = i;
      while (j > start && key(zBuf[j - 1]) > kv) {
        zBuf[j] = zBuf[j - 1];
        j--;
      }
      zBuf[j] = v;
    }
  } else {
    // The insertion sort's order without its quadratic cost on long child lists.
    std::stable_sort(zBuf.begin() + static_cast<std::ptrdiff_t>(start), zBuf.end(),
                     [&](nodeID a, nodeID b) { return key(a) < key(b); });
  }
  return start;
}

void engine::settleGroups(nodeID id) {
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    if (nodes[c].kind != kGroup) continue;
    nodes[c].painted = false;
    nodes[c].dirty &= ~(kDirtyPaint | kPaintBelow);
    if (nodes[c].flags & kHidden) unpaintFlattened(nodes, c);
    settleGroups(c);
  }
}

std::pair<float, float> engine::stickyShift(nodeID id) {
  const cstyle& s = style(id);
  if (s.Top.v == 0 && s.Right.v == 0 && s.Bottom.v == 0 && s.Left.v == 0) return {0, 0};
  nodeID P = nodes[id].parent;
  while (P && nodes[P].kind == kGroup) P = nodes[P].parent;
  if (!P) return {0, 0};

  // Containing block: P's content box, or its scrolled content when it scrolls.
  const scene::Rect pr = absRect(P);
  const cstyle& ps = style(P);
  const edges4 pe = edges(ps);
  float cbx = pr.X + pe.l, cby = pr.Y + pe.t;
  float cbw = nonNegative(nodes[P].w - pe.l - pe.r), cbh = nonNegative(nodes[P].h - pe.t - pe.b);
  const auto pov = static_cast<uint8_t>(ps.Overflow);
  const nodeExt* PX = ext[P].get();
  if ((pov >= 3 && pov <= 5) || (nodes[P].flags & kVirtualList)) {
    if (PX) {
      cbx -= PX->scrollX;
      cby -= PX->scrollY;
      cbw = std::max(cbw, PX->contentW - pe.l - pe.r);
      cbh = std::max(cbh, PX->contentH - pe.t - pe.b);
    }
  }

  // The unshifted box.
  const node& N = nodes[id];
  float bx = N.x + pr.X, by = N.y + pr.Y;
  if (PX) {
    bx -= PX->scrollX;
    by -= PX->scrollY;
  }
  const float bw = N.w, bh = N.h;

  // The viewports of the two axes.
  nodeID vx = 0, vy = 0, top = P;
  for (nodeID a = P; a; a = nodes[a].parent) {
    top = a;
    const auto ov = static_cast<uint8_t>(style(a).Overflow);
    if (!vx && (ov == 4 || ov == 5)) vx = a;
    if (!vy && (ov == 3 || ov == 5)) vy = a;
    if (vx && vy) break;
  }
  if (!vx) vx = top;
  if (!vy) vy = top;
  const scene::Rect xr = absRect(vx), yr = absRect(vy);
  const edges4 xb = borders(style(vx)), yb = borders(style(vy));
  const float in_top = yr.Y + yb.t, in_bottom = yr.Y + yr.H - yb.b;
  const float in_left = xr.X + xb.l, in_right = xr.X + xr.W - xb.r;
  const float ih = nonNegative(in_bottom - in_top), iw = nonNegative(in_right - in_left);
  const cstyle& s2 = style(id);
  const auto [t, top_set] = resolveLen(s2.Top, ih);
  const auto [b, bottom_set] = resolveLen(s2.Bottom, ih);
  const auto [l, left_set] = resolveLen(s2.Left, iw);
  const auto [r, right_set] = resolveLen(s2.Right, iw);

  float mt = 0, mr = 0, mb = 0, ml = 0;
  const style::Edges& m = s2.Margin;
  if (m.set || m.Top != 0 || m.Right != 0 || m.Bottom != 0 || m.Left != 0) {
    mt = marginOf(m.Top), mr = marginOf(m.Right), mb = marginOf(m.Bottom), ml = marginOf(m.Left);
  }
  const float dy = stick(top_set, bottom_set, false, by, by + bh, mt, mb, cby, cby + cbh, in_top + t,
                         in_bottom - b);
  const float dx = stick(left_set, right_set, rtl, bx, bx + bw, ml, mr, cbx, cbx + cbw, in_left + l,
                         in_right - r);
  return {dx, dy};
}

void engine::unstick() {
  if (moved == stuckMoved) return;
  stuckMoved = moved;
  size_t keep = 0;
  for (size_t i = 0; i < stickies.size(); i++) {
    const stickyRef ref = stickies[i];
    if (ref.id == 0 || ref.id >= nodes.size()) continue;
    const node& N = nodes[ref.id];
    if (N.gen != ref.gen || (N.flags & kRetired)) continue;
    stickies[keep++] = ref;
  }
  stickies.resize(keep);
  for (size_t i = 0; i < keep; i++) mark(stickies[i].id, kDirtyPaint | kDirtyAccess);
}

bool engine::isStuck(nodeID id) {
  if (stickies.empty()) return false;
  const cstyle& s = style(id);
  return isSticky(s);
}

void engine::noteStacking(nodeID id, uint32_t old_style) {
  const cstyle& s = styles.get(nodes[id].rstyle);
  const bool sticky = s.Position == style::PositionMode(3);
  if (s.ZIndex != 0 || sticky) zUsed = true;
  if (!sticky) return;
  const bool was = old_style && styles.get(old_style).Position == style::PositionMode(3);
  if (was) return;
  for (const stickyRef& r : stickies) {
    if (r.id == id && r.gen == nodes[id].gen) return;
  }
  stickies.push_back({id, nodes[id].gen});
}

}  // namespace vesk::ui
