// The stack layout (children on top of each other, each aligned on its own in
// the whole inner box), the tight-boundary test that keeps relayout local, and
// deferred realisation of subtrees flex sized without laying them out.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// A NaN fails the comparison too and comes out as 0, just as a negative value does.
float nonNegative(float v) { return v > 0 ? v : 0; }

// An icon is kept out of the stretch branches, so without a set size it takes its fitted width and
// measured height even under alignment 4.
bool isIcon(const nodeExt* X) { return X && X->widget && dynamic_cast<iconContent*>(X->widget.get()); }

constexpr uint16_t kNoDefer = kVirtualList | kAnimating | kEntering | kLeaving | kPosed | kLayoutAnimated;

}  // namespace

// With commit false this measures and returns the largest child extent. With commit true it also
// places the children, in two loops: an open axis of the box is known only after each child is
// sized, so sizes wait in kidsBuf until then.
flexResult engine::layoutStack(nodeID id, const cstyle& s, bool commit, bool widthUnbounded,
                               bool heightUnbounded, float availW, float availH, float originX,
                               float originY) {
  // A nested stack appends to the same kidsBuf, so this call owns just the entries from k0 on. The
  // destructor cuts them off on each way out.
  const size_t k0 = kidsBuf.size();
  struct truncate {
    engine* e;
    size_t n;
    ~truncate() { e->kidsBuf.resize(n); }
  } keep{this, k0};
  flexResult out;
  float W0 = availW, H0 = availH;
  if (commit) {
    const edges4 e = edges(s);
    W0 = nonNegative(nodes[id].w - e.l - e.r);
    H0 = nonNegative(nodes[id].h - e.t - e.b);
  }
  float A = widthUnbounded ? kUnbounded : availW;
  float B = heightUnbounded ? kUnbounded : availH;
  const bool right_to_left = commit && rtl;
  const uint8_t box_h = static_cast<uint8_t>(s.Justify), box_v = static_cast<uint8_t>(s.Align);
  float cw = 0, ch = 0;
  for (nodeID c = flowFrom(nodes[id].first, id, commit); c;
       c = commit ? nextKidCommit(c, id) : nextKid(c, id)) {
    const cstyle& cs = style(c);
    if (static_cast<uint8_t>(cs.Position) == 2 || static_cast<uint8_t>(cs.Attach) != 0) {
      out.outOfFlow = true;
      continue;
    }
    kid k;
    k.id = c;
    const style::Edges& m = cs.Margin;
    if (m.set || m.Top != 0 || m.Right != 0 || m.Bottom != 0 || m.Left != 0) {
      // Bits 1 and 2 are the left and right auto margins, 4 and 8 the top and bottom ones, so the
      // masks 3 and 12 test one axis.
      k.autoM = (autoMargin(m.Left) ? 1 : 0) | (autoMargin(m.Right) ? 2 : 0) |
                (autoMargin(m.Top) ? 4 : 0) | (autoMargin(m.Bottom) ? 8 : 0);
      k.ms = marginOf(m.Left), k.me = marginOf(m.Right), k.xs = marginOf(m.Top), k.xe = marginOf(m.Bottom);
    }
    uint8_t H = static_cast<uint8_t>(cs.JustifySelf);
    // The child's own value wins, then the box's, then 4. A child with 0 in a box with 2 is
    // centred; with 0 in both it stretches.
    if (!H) H = box_h ? box_h : 4;
    uint8_t V = static_cast<uint8_t>(cs.AlignSelf);
    if (!V) V = box_v ? box_v : 4;
    const bool icon = isIcon(ext[c].get());

    bool w_open = true, h_open = true;
    float w = 0, h = 0;
    if (resolves(cs.Width, A)) {
      w = clampWFor(c, cs, resolveLen(cs.Width, A).first, A);
      w_open = false;
    } else if (!isKeyword(cs.Width) && H == 4 && bounded(A) && !(k.autoM & 3) && !icon) {
      // Stretch fills what the margins leave: 200 with margins of 10 gives 180. An auto margin on
      // the axis turns this off, since it takes the free space itself.
      w = clampWFor(c, cs, A - k.ms - k.me, A);
      w_open = false;
    }
    if (resolves(cs.Height, B)) {
      h = resolveLen(cs.Height, B).first;
      h_open = false;
    } else if (!isKeyword(cs.Height) && V == 4 && bounded(B) && !(k.autoM & 12) && !icon &&
               cs.AspectRatio == 0) {
      // The stretched height stays unclamped here; its bounds may need the width, which can still
      // be open.
      h = B - k.xs - k.xe;
      h_open = false;
    }
    // A content keyword bound of the height measures the content at the
    // child's width: an open width that does not follow from the height is
    // taken first, so the bound is not measured at a width of nothing.
    const bool from_aspect = !h_open && cs.AspectRatio > 0 && !isKeyword(cs.Width);
    if (w_open && !from_aspect) {
      w = fitWidthIn(c, A - k.ms - k.me, A);
      w_open = false;
    }
    if (!h_open) h = clampHFor(c, style(c), h, w, B);
    if (w_open) {
      const cstyle& c2 = style(c);
      // The width follows the clamped height: a ratio of 2 and a height of 30 ask for 60, before
      // the width's own bounds apply.
      w = clampWFor(c, c2, c2.AspectRatio * h, A);
    }
    if (h_open) h = heightAt(c, w, B);
    // Each axis keeps its own maximum, margins included, so the width and the height may come from
    // different children.
    cw = std::max(cw, w + k.ms + k.me);
    ch = std::max(ch, h + k.xs + k.xe);
    if (commit) {
      k.main = w;
      k.cross = h;
      k.flags = H;
      k.align = V;
      growFor(kidsBuf);
      kidsBuf.push_back(k);
    }
  }
  out.w = cw;
  out.h = ch;
  if (!commit) return out;
  // An open axis becomes definite before anything is aligned. For an unbounded width the box's own
  // inner width is the floor: content of 30 in an inner width of 200 aligns in 200.
  if (!bounded(A)) A = widthUnbounded ? std::max(cw, W0) : cw;
  if (!bounded(B)) B = heightUnbounded ? std::max(ch, H0) : ch;

  const size_t kend = kidsBuf.size();
  // The frame loop counts this frame too: it ends at 0, and the buffer goes
  // only after two frames that need no layout.
  if (kend > 64) kidsIdle = -1;
  for (size_t i = k0; i < kend; i++) {
    // A copy, because arranging this child can run another stack, whose appends may reallocate
    // kidsBuf under a reference.
    const kid k = kidsBuf[i];
    const uint8_t H = static_cast<uint8_t>(k.flags), V = k.align;
    // This goes negative when the child is larger than the box. Auto margins then count as 0,
    // while centre and end keep the sign: 140 centred in 100 starts at -20.
    const float free = A - k.main - k.ms - k.me;
    float hx = 0;
    if ((k.autoM & 3) == 3) {
      hx = nonNegative(free) / 2;
    } else if (k.autoM & 1) {
      hx = nonNegative(free);
    } else if (k.autoM & 2) {
      hx = 0;
    } else if (H == 2) {
      hx = free / 2;
    } else if (H == 3) {
      hx = right_to_left ? 0 : free;
    } else if (H <= 1 || H == 4) {
      // Start and stretch begin at the right edge in right-to-left layout: 50 wide in 200 sits at
      // 150. The vertical axis has no such mirroring.
      hx = right_to_left ? free : 0;
    }
    const float room = B - k.cross - k.xs - k.xe;
    float vy = 0;
    if ((k.autoM & 12) == 12) {
      vy = nonNegative(room) / 2;
    } else if (k.autoM & 4) {
      vy = nonNegative(room);
    } else if (k.autoM & 8) {
      vy = 0;
    } else if (V == 2) {
      vy = room / 2;
    } else if (V == 3) {
      vy = room;
    }
    auto [rx, ry] = relative(style(k.id), right_to_left, W0, H0);
    const nodeID c = k.id;
    const float x = rx + originX + k.ms + hx, y = ry + originY + k.xs + vy;
    place(c, x, y);
    if (layClipped) {
      // The clip is moved into the child's coordinates for the nested call and put back after it,
      // as the next sibling's shift starts from the box's coordinates again.
      const layRect saved = layClip;
      layClip.X -= x;
      layClip.Y -= y;
      arrange(c, k.main, k.cross);
      layClip = saved;
    } else {
      arrange(c, k.main, k.cross);
    }
    nodes[c].tight = false;
  }
  out.inner = A;
  return out;
}

// True when a change inside the node cannot alter its outer size or its parent's alignment, so
// relayout may start here. Doubtful cases answer false, which costs a wider layout but keeps the
// result right.
bool engine::isTightBoundary(nodeID id) {
  if (insets.Bottom > 0) return false;
  const node& N = nodes[id];
  if (!N.laid || N.deferred || N.kind != kBox || (N.dirty & kDirtyLayout)) return false;
  if (N.flags & (kHidden | kVirtualList | kAnimating | kEntering | kLeaving | kLayoutAnimated)) return false;
  const nodeExt* X = ext[id].get();
  if (X && (X->widget || X->snap)) return false;
  const cstyle& s = style(id);
  if (s.Columns || s.Rows) return false;
  if (s.Direction == style::Axis::Stack || s.Align == style::Alignment::Baseline ||
      s.AlignSelf == style::Alignment::Baseline || s.Collapse || s.AspectRatio != 0) {
    return false;
  }
  const auto ov = static_cast<uint8_t>(s.Overflow);
  if (ov >= 3 && ov <= 5) return false;
  // Resolving against an unbounded size lets a fixed length through and turns down a percentage or
  // an unset length, which depend on the parent or the content.
  if (!resolves(s.Width, kUnbounded) || !resolves(s.Height, kUnbounded)) return false;
  if (isKeyword(s.MinWidth) || isKeyword(s.MaxWidth) || isKeyword(s.MinHeight) || isKeyword(s.MaxHeight)) {
    return false;
  }
  // A content keyword as the flex basis wins over the fixed length in the
  // parent's main axis.
  if (isKeyword(s.Basis)) return false;
  // Groups are passed over, so the nearest other ancestor decides. Under baseline alignment a
  // change inside this box could move its siblings.
  for (nodeID a = N.parent; a; a = nodes[a].parent) {
    if (nodes[a].kind == kGroup) continue;
    return style(a).Align != style::Alignment::Baseline;
  }
  return true;
}

bool engine::canDefer(nodeID id) {
  const node& N = nodes[id];
  if (N.kind != kBox || !N.first || (N.flags & kNoDefer)) return false;
  const nodeExt* X = ext[id].get();
  if (X && (X->widget || X->snap)) return false;
  const layMeta& m = metaOf(id);
  if (lflags(m) & (kMetaGrid | kMetaScrollX | kMetaScrollY)) return false;
  // The stacking bit is also set for nodes that are not sticky, such as one with a z-index, so the
  // style is read before refusing.
  if ((m.extra & kExtraStacking) && !stickies.empty()) {
    const cstyle& s = style(id);
    if (s.Position == style::PositionMode(3) && static_cast<uint8_t>(s.Attach) == 0) return false;
  }
  return true;
}

// Arranges a deferred node at the size it already has, then puts back the cache entries that
// arranging emptied. Calling it on a node that is not deferred does nothing.
void engine::realize(nodeID id) {
  if (!nodes[id].deferred) return;
  const uint32_t hpass = nodes[id].hpass, ipass = nodes[id].ipass;
  const bool hconst = nodes[id].hConst;
  std::optional<altHeightRec> alt;
  if (auto it = altHeight.find(id); it != altHeight.end()) alt = it->second;
  nodes[id].deferred = false;
  nodes[id].dirty |= kDirtyLayout;
  const bool clipped = layClipped, was_painting = painting;
  layClipped = false;
  painting = false;
  struct restore {
    engine* e;
    bool clipped, painting;
    ~restore() {
      e->layClipped = clipped;
      e->painting = painting;
    }
  } back{this, clipped, was_painting};
  arrange(id, nodes[id].w, nodes[id].h);
  if (nodes[id].flags & kOverflows) {
    // Overflow found only now was not known when the ancestors were laid out, so their flags and
    // flow indexes are brought up to date.
    for (nodeID a = nodes[id].parent; a; a = nodes[a].parent) {
      nodes[a].flags |= kOverflows;
      invalidateFlow(a);
    }
  }
  // The caches describe the size flex already gave the node; realising does not
  // change it, so its ancestors' measurements still hold.
  node& N = nodes[id];
  // A pass of 0 marks an empty cache. A measurement made while arranging is newer and is kept.
  if (N.hpass == 0) {
    N.hpass = hpass;
    N.hConst = hconst;
  }
  if (alt && !altHeight.count(id)) altHeight[id] = *alt;
  if (N.ipass == 0) N.ipass = ipass;
}

void engine::realizeAncestors(nodeID id) {
  constexpr int kCap = 16;
  nodeID found[kCap];
  int n = 0;
  for (nodeID a = id; a && n < kCap; a = nodes[a].parent) {
    if (nodes[a].deferred) found[n++] = a;
  }
  // The nodes were collected from the inside out; walking back realises an outer node before those
  // within it. With more than 16 deferred, the outermost ones stay deferred.
  for (int i = n - 1; i >= 0; i--) realize(found[i]);
}

}  // namespace vesk::ui
