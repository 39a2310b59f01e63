// Hit testing: which node lies under a window point. The walks go through the
// retained tree in reverse paint order, undo poses, honour clipping, scrolling,
// z-order and flow indexes, and skip hidden, retired, leaving, ignored and inert
// nodes.
#include <algorithm>
#include <cmath>

#include "framework/ui/cstyle.h"
#include "framework/ui/engine.h"
#include "framework/ui/richtext.h"
#include "framework/ui/painter.h"

namespace vesk::ui {

namespace {

// Any one of these flags takes the node and its whole subtree out of both walks.
constexpr uint16_t kSkipped = kHidden | kRetired | kLeaving;
// Flags that let hitIn return a node for itself; without one, a point on the node can still go to
// what lies behind.
constexpr uint16_t kTargets = kFocusable | kPointerTarget | kHoverTracked | kTextEdit | kDragRegion;
// Without one of these flags a point outside a node's box rules out the whole subtree, which
// spares the walk its children.
constexpr uint16_t kMayStickOut = kAnimating | kPosed | kOverflows;

bool finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// Only a style that sets a clip inset clips itself; outside the box is for the
// overflow rules to decide.
bool insetClips(const cstyle& s, float x, float y, float w, float h, float px, float py) {
  const style::Inset& i = s.ClipInset;
  // A radius or Percent counts as set even when all four sides are zero.
  const bool set = i.Top != 0 || i.Right != 0 || i.Bottom != 0 || i.Left != 0 || i.Percent || i.Radius != 0;
  return set && insetHides(s, x, y, w, h, px, py);
}

// A child taken out of transparent groups by the z-ordered list: true when one
// of those groups ignores input, which the plain walk would have met on the way.
bool ignoredOnTheWay(const engine& e, nodeID kid, nodeID top) {
  // Stops at top or at the first ancestor that is not a group.
  for (nodeID a = e.nodes[kid].parent; a && a != top; a = e.nodes[a].parent) {
    if (e.nodes[a].kind != kGroup) break;
    if (const nodeExt* E = e.ext[a].get(); E && E->ignore) return true;
  }
  return false;
}

}  // namespace

// A node is within itself; nothing is within node 0.
bool engine::within(nodeID a, nodeID b) const {
  if (!b) return false;
  for (nodeID c = a; c; c = nodes[c].parent) {
    if (c == b) return true;
  }
  return false;
}

// The flag sits only on the node that was disabled itself, so the state of a descendant is found
// by walking up.
bool engine::disabledUp(nodeID id) const {
  for (nodeID a = id; a && a < nodes.size(); a = nodes[a].parent) {
    if (nodes[a].flags & kSelfDisabled) return true;
  }
  return false;
}

// Answers only for roots: for a node further down it returns false, and the walks rely on having
// been stopped at the root. With layers 0, 1 and 2 and layer 1 modal, the main root and the root
// of layer 0 are inert.
bool engine::inert(nodeID id) const {
  // The roots below the topmost modal layer: the main root and the roots of
  // the layers under it.
  int modal = -1;
  for (int i = static_cast<int>(layers.size()) - 1; i >= 0; i--) {
    const layer& l = layers[i];
    if (l.open && !l.ghost && (l.flags & 0x1)) {
      modal = i;
      break;
    }
  }
  if (modal < 0) return false;
  if (id == root) return true;
  for (int i = 0; i < modal; i++) {
    if (layers[i].root == id) return true;
  }
  return false;
}

// Maps a point back through the node's pose into the space its box is laid out in. False means the
// pose cannot be undone, as when a scale of zero flattens the box, and nothing there can be hit.
std::tuple<bool, float, float> engine::unposeAt(nodeID id, float bx, float by, float bw, float bh,
                                                 float px, float py) {
  auto [m, ok] = matrixOf(id, bx, by, bw, bh);
  if (!ok || !m.Set) return {true, px, py};
  auto inv = m.Inverse();
  if (!inv) return {false, px, py};
  scene::PointF p = inv->Point(px, py);
  if (!finite(p.X, p.Y)) return {false, px, py};
  return {true, p.X, p.Y};
}

// Applies the poses from the node outwards, the reverse of unposedOk. Each step keeps only the
// bounds, so the result encloses the drawn shape and may be larger.
scene::Rect engine::posedRect(nodeID id, scene::Rect r) {
  for (nodeID a = id; a; a = nodes[a].parent) {
    const node& N = nodes[a];
    if (N.kind == kGroup || (!(N.flags & (kPosed | kAnimating)) && !N.live)) continue;
    const scene::Rect b = absRect(a);
    auto [m, ok] = matrixOf(a, b.X, b.Y, b.W, b.H);
    if (ok) r = m.Bounds(r);
    // A lifted node's own pose has been applied by now; those of its ancestors do not affect it.
    if (N.lifted) break;
  }
  return r;
}

// Maps a window point into the node's unposed space. If the parent moves by 10 and the child
// doubles about 0, point 30 becomes 20 and then 10; the other order would give 5. The chain holds
// the innermost 32 nodes that are not groups.
std::tuple<bool, float, float> engine::unposedOk(nodeID id, float x, float y) {
  // Outermost first, undone in that order.
  nodeID chain[32];
  int n_chain = 0;
  for (nodeID a = id; a && a < nodes.size() && n_chain < 32; a = nodes[a].parent) {
    if (nodes[a].kind == kGroup) continue;
    chain[n_chain++] = a;
    // A lifted node is drawn without its ancestors' transforms.
    if (nodes[a].lifted) break;
  }
  float px = x, py = y;
  bool ok = true;
  for (int i = n_chain - 1; i >= 0; i--) {
    const nodeID a = chain[i];
    if (!(nodes[a].flags & (kPosed | kAnimating)) && !nodes[a].live) continue;
    const scene::Rect r = absRect(a);
    auto [fine, ux, uy] = unposeAt(a, r.X, r.Y, r.W, r.H, px, py);
    if (fine) {
      px = ux, py = uy;
    } else {
      // The walk goes on from the last good point, so a caller gets coordinates even when ok is
      // false.
      ok = false;
    }
  }
  return {ok, px, py};
}

bool engine::holds(nodeID id, float left, float top, float width, float height, float x, float y) {
  // Left and top edges belong to the box, right and bottom do not, so a point on the border of two
  // adjacent boxes is in just one.
  if (x >= left && x < left + width && y >= top && y < top + height) return true;
  // A run posed out of its paragraph's box still takes the pointer.
  if (nodes[id].kind != kText || !(nodes[id].flags & kOverflows)) return false;
  textNode* t = richOf(*this, id);
  if (!t || !t->composed) return false;
  const textNode::laid L = t->layout();
  return t->posedLinkAt(*L.l, L.left, L.top, x - left, y - top) >= 0;
}

bool engine::takesAt(nodeID id, float x, float y, float left, float top, float width, float height) {
  (void)x, (void)y, (void)left, (void)top, (void)width, (void)height;
  const nodeExt* E = ext[id].get();
  return !(E && E->pass);
}

// Asks the layers first, then lifted nodes, then the main tree. As a side effect hitScroller may
// be left set, which hitUnder and holdsAt clear.
nodeID engine::hit(float x, float y) {
  if (!finite(x, y) || !root) return 0;
  if (!layers.empty()) {
    auto [t, decided] = hitLayers(x, y);
    if (decided) return t;
  }
  if (nodeID t = hitLifted(root, x, y)) return t;
  return hitIn(root, x, y, 0, 0);
}

// Walks the layers from the top. The second value says the search is over, so {0, true} means a
// layer took the point though no node answers for it.
std::pair<nodeID, bool> engine::hitLayers(float x, float y) {
  for (size_t i = layers.size(); i-- > 0;) {
    if (i >= layers.size()) continue;  // a handler below may have shrunk the stack
    const layer l = layers[i];
    if (!l.open || l.ghost || !l.root || (l.flags & 0x20)) continue;
    if (nodeID t = hitLifted(l.root, x, y)) return {t, true};
    nodeID t = hitIn(l.root, x, y, 0, 0);
    // A modal layer ends the search even with no hit, so nothing below it is reached.
    if (l.flags & 0x1) return {t, true};
    // The panel's box blocks the point even where none of its nodes answers. Without a panel the
    // layer's root stands in, unless bit 0x2 is set: then only real hits count.
    const nodeID panel = l.panel ? l.panel : ((l.flags & 0x2) ? 0 : l.root);
    if (panel && panel < nodes.size() && !(nodes[panel].flags & kRetired)) {
      const scene::Rect r = absRect(panel);
      if (holds(panel, r.X, r.Y, r.W, r.H, x, y)) return {t, true};
    }
    if (t) return {t, true};
  }
  return {0, false};
}

// The walk's geometry for one node, the same for both hit walks: its box
// (sticky shift applied), the point in its unposed space, whether the point
// is inside, and the children's origin after scrolling. False when nothing
// under the node can be hit at this point.
bool engine::hitFrame(nodeID id, float x, float y, float ox, float oy, hitBox& h) {
  const bool group = nodes[id].kind == kGroup;
  // A group has no box of its own: it hands point and origin on unchanged and is never inside.
  h = hitBox{ox, oy, 0, 0, x, y, ox, oy, false};
  if (!group) {
    h.bx = ox + nodes[id].x;
    h.by = oy + nodes[id].y;
    h.bw = nodes[id].w;
    h.bh = nodes[id].h;
    if (!stickies.empty()) {
      const cstyle& s = style(id);
      if (s.Position == style::PositionMode(3) && static_cast<uint8_t>(s.Attach) == 0) {
        auto [dx, dy] = stickyShift(id);
        // The shift comes before unposeAt, since the pose is computed from the box as it is
        // placed.
        h.bx += dx;
        h.by += dy;
      }
    }
    auto [ok, ux, uy] = unposeAt(id, h.bx, h.by, h.bw, h.bh, x, y);
    if (!ok) return false;
    // From here on all tests use the unposed point, the space in which box, clip inset and visible
    // part are given.
    h.px = ux, h.py = uy;
    const cstyle& s = style(id);
    if (s.Invisible) return false;
    if (insetClips(s, h.bx, h.by, h.bw, h.bh, h.px, h.py)) return false;
    visible v = visiblePart(id, h.bx, h.by, h.bw, h.bh);
    if (v.changed && !(h.px >= v.x && h.px < v.x + v.w && h.py >= v.y && h.py < v.y + v.h)) return false;
  }
  h.inside = !group && holds(id, h.bx, h.by, h.bw, h.bh, h.px, h.py);
  if (!h.inside && !group) {
    // Outside the box only children can be hit, and only if something under the node may stick
    // out.
    if (!nodes[id].first || !(nodes[id].flags & kMayStickOut)) return false;
    const auto mode = static_cast<uint8_t>(style(id).Overflow);
    if (mode > 1) {
      const bool inX = h.px >= h.bx && h.px < h.bx + h.bw, inY = h.py >= h.by && h.py < h.by + h.bh;
      // Mode 6 cuts off only sideways and mode 7 only up and down; the other modes above 1 cut on
      // both axes. In a 100 by 50 box with mode 6, the point (20, 70) still reaches the children
      // and (120, 20) does not.
      if (mode == 6 ? !inX : mode == 7 ? !inY : true) return false;
    }
  }
  h.cx = h.bx, h.cy = h.by;
  if (!group) {
    if (const nodeExt* E = ext[id].get()) {
      // Scrolling moves the children against the offset: with the box at y 100 and scrollY 30
      // their origin is 70, so a child at y 40 lies at 110.
      h.cx -= E->scrollX + E->overX;
      h.cy -= E->scrollY + E->overY;
    }
  }
  return true;
}

// Tries the children front to back and then the node itself, so the deepest and topmost target
// wins. Returns 0 when nothing answers, but may still leave word in hitOver and hitScroller.
nodeID engine::hitIn(nodeID id, float x, float y, float ox, float oy) {
  if (!id || id >= nodes.size()) return 0;
  {
    const node& N = nodes[id];
    // A lifted node is passed over in its normal place and entered only when hitLift names it.
    if (N.lifted && id != hitLift) return 0;
    if (N.flags & kSkipped) return 0;
  }
  if (inert(id)) return 0;
  if (const nodeExt* E = ext[id].get(); E && E->ignore) return 0;
  const bool group = nodes[id].kind == kGroup;
  hitBox h;
  if (!hitFrame(id, x, y, ox, oy, h)) return 0;
  const float bx = h.bx, by = h.by, bw = h.bw, bh = h.bh, px = h.px, py = h.py, cx = h.cx, cy = h.cy;
  const bool inside = h.inside;
  if (!group) {
    // Has to come before the child lists are read below.
    if (nodes[id].deferred) realize(id);
  }
  // hitOver tells a parent that something in this subtree took the point without being a target.
  // It is cleared for the subtree and merged with the saved value afterwards, so siblings do not
  // disturb each other.
  const bool saved = hitOver;
  hitOver = false;
  nodeID found = 0;
  if (zUsed && zOrdered(id)) {
    const size_t start = zBuf.size();
    zKids(id);
    // Copied out: a nested walk uses the same scratch.
    std::vector<nodeID> kids(zBuf.begin() + static_cast<std::ptrdiff_t>(start), zBuf.end());
    zBuf.resize(start);
    for (size_t i = kids.size(); i-- > 0 && !found;) {
      if (!ignoredOnTheWay(*this, kids[i], id)) found = hitIn(kids[i], px, py, cx, cy);
    }
  } else if (const nodeExt* E = ext[id].get(); E && E->flow && E->flow->valid && !E->flow->spans.empty()) {
    const bool row = E->flow->row;
    const float a = row ? px - cx : py - cy;
    const auto& sp = E->flow->spans;
    // Two binary searches pick the spans containing the point, which needs starts and ends in
    // ascending order. With spans 0 to 20, 20 to 40 and 40 to 60 and a at 25, only the middle one
    // is walked.
    auto lo = std::partition_point(sp.begin(), sp.end(), [&](const flowSpan& v) { return v.end <= a; });
    auto hi = std::partition_point(lo, sp.end(), [&](const flowSpan& v) { return v.start <= a; });
    std::vector<nodeID> kids;
    for (auto it = lo; it != hi; ++it) kids.push_back(it->id);
    for (size_t i = kids.size(); i-- > 0 && !found;) found = hitIn(kids[i], px, py, cx, cy);
  } else {
    for (nodeID k = nodes[id].last; k && !found; k = nodes[k].prev) {
      // A handler cannot run during a hit test, so the links stay put.
      found = hitIn(k, px, py, cx, cy);
    }
  }
  if (found) {
    hitOver = saved || hitOver || true;
    return found;
  }
  // A point outside the box still counts for the node when a child sticking out took it.
  const bool counts = inside || (!group && hitOver);
  const bool takes = counts && takesAt(id, px, py, bx, by, bw, bh);
  hitOver = saved || hitOver || takes;
  if (counts && (nodes[id].flags & kTargets) && takes) return id;
  if (!inside) return 0;
  // A scroll handler makes the node a hit without any target flag, but only inside its own box.
  if (const nodeExt* E = ext[id].get(); E && E->onScroll && takes) return id;
  // Children return before their parent gets here, so the first scroller recorded is the
  // innermost, and later ones leave it alone.
  if (!hitScroller && !group) {
    const auto mode = static_cast<uint8_t>(style(id).Overflow);
    const nodeExt* E = ext[id].get();
    const bool scrolls = mode >= 3 && mode <= 5 && E &&
                         (E->contentH > nodes[id].h + 0.5f || E->contentW > nodes[id].w + 0.5f);
    if (scrolls) hitScroller = id;
  }
  return 0;
}

// Like hitIn, but any node whose box takes the point is a hit, target or not. It leaves hitOver
// and hitScroller untouched, and throughInert lets it enter roots below a modal layer.
nodeID engine::hitAny(nodeID id, bool throughInert, float x, float y, float ox, float oy) {
  if (!id || id >= nodes.size()) return 0;
  if (nodes[id].lifted && id != hitLift) return 0;
  if (nodes[id].flags & kSkipped) return 0;
  if (!throughInert && inert(id)) return 0;
  if (const nodeExt* E = ext[id].get(); E && E->ignore) return 0;
  hitBox h;
  if (!hitFrame(id, x, y, ox, oy, h)) return 0;
  const float bx = h.bx, by = h.by, bw = h.bw, bh = h.bh, px = h.px, py = h.py, cx = h.cx, cy = h.cy;
  const bool inside = h.inside;
  if (zUsed && zOrdered(id)) {
    const size_t start = zBuf.size();
    zKids(id);
    std::vector<nodeID> kids(zBuf.begin() + static_cast<std::ptrdiff_t>(start), zBuf.end());
    zBuf.resize(start);
    for (size_t i = kids.size(); i-- > 0;) {
      if (ignoredOnTheWay(*this, kids[i], id)) continue;
      if (nodeID f = hitAny(kids[i], throughInert, px, py, cx, cy)) return f;
    }
  } else {
    for (nodeID k = nodes[id].last; k; k = nodes[k].prev) {
      if (nodeID f = hitAny(k, throughInert, px, py, cx, cy)) return f;
    }
  }
  if (inside && takesAt(id, px, py, bx, by, bw, bh)) return id;
  return 0;
}

// Finds the topmost node of any kind at the point. Layers go first, and a modal one ends the
// search.
nodeID engine::deepHit(float x, float y) {
  if (!finite(x, y) || !root) return 0;
  for (size_t i = layers.size(); i-- > 0;) {
    const layer l = layers[i];
    if (!l.open || l.ghost || !l.root || (l.flags & 0x20)) continue;
    nodeID t = hitAny(l.root, false, x, y, 0, 0);
    // The bare root of a full-window layer is no hit.
    if (t == l.root && (l.flags & 0x2)) t = 0;
    if (t) return t;
    if (l.flags & 0x1) return 0;
  }
  return hitAny(root, false, x, y, 0, 0);
}

// Returns the target and the node that scrolls there. A scroller is reported apart only if there
// is no target or it lies within the target, such as a list inside a clickable card; otherwise the
// target fills both places.
std::pair<nodeID, nodeID> engine::hitUnder(float x, float y) {
  // hitIn records a scroller only while this is 0, so a leftover would hide the new one.
  hitScroller = 0;
  const nodeID t = hit(x, y);
  const nodeID s = hitScroller;
  hitScroller = 0;
  if (s && s != t) {
    if (t == 0) return {0, s};
    if (within(s, t)) return {t, s};
    return {t, t};
  }
  return {t, t};
}

// True when the point hits the node or a descendant, asked only of nodes that may reach outside
// their box.
bool engine::holdsAt(nodeID id, float x, float y) {
  if (!id || id >= nodes.size() || !(nodes[id].flags & kMayStickOut)) return false;
  const nodeID t = hit(x, y);
  hitScroller = 0;
  return t && within(t, id);
}

}  // namespace vesk::ui
