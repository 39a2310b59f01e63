// The layout driver (passes over the root and the layers, re-windowing) and box
// arrangement, with the box model it reads.
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "framework/base/log.h"
#include "framework/ui/engine.h"
#include "framework/ui/grid_state.h"
#include "framework/ui/motion_state.h"

namespace vesk::ui {

// Gives the shift of a relatively positioned box from its normal place. When both sides are given,
// the start side wins: with Left 10 and Right 4 the shift is 10 left to right and -4 right to
// left. Top wins over Bottom in either direction.
std::pair<float, float> relative(const cstyle& s, bool rtl, float wb, float hb) {
  const auto pos = static_cast<uint8_t>(s.Position);
  if ((s.Left.v == 0 && s.Right.v == 0 && s.Top.v == 0 && s.Bottom.v == 0) || pos > 1) return {0, 0};
  auto [l, has_l] = resolveLen(s.Left, wb);
  auto [r, has_r] = resolveLen(s.Right, wb);
  auto [t, has_t] = resolveLen(s.Top, hb);
  auto [b, has_b] = resolveLen(s.Bottom, hb);
  float dx = 0, dy = 0;
  if (has_r && (rtl || !has_l)) {
    dx = -r;
  } else if (has_l) {
    dx = l;
  }
  if (has_t) {
    dy = t;
  } else if (has_b) {
    dy = -b;
  }
  return {dx, dy};
}

// False means that the length gives no number on this basis, or gives NaN. Callers then treat the
// side or limit as absent, which is not the same as a resolved 0.
std::pair<float, bool> resolveLen(style::Length l, float basis) {
  auto [v, ok] = l.Resolve(basis);
  if (!ok || std::isnan(v)) return {0, false};
  return {sane(v), true};
}

edges4 borders(const cstyle& s) {
  const auto& b = s.Borders;
  // The set flag lets four explicit zeros count as per-side borders. Without it they would fall
  // through to BorderWidth.
  if (b.set || b.Top != 0 || b.Right != 0 || b.Bottom != 0 || b.Left != 0) {
    return {sane(b.Left), sane(b.Top), sane(b.Right), sane(b.Bottom)};
  }
  const float w = sane(s.BorderWidth);
  return {w, w, w, w};
}

edges4 edges(const cstyle& s) {
  edges4 e = borders(s);
  e.l += sane(s.Padding.Left);
  e.t += sane(s.Padding.Top);
  e.r += sane(s.Padding.Right);
  e.b += sane(s.Padding.Bottom);
  return e;
}

float padAlong(const cstyle& s, bool horizontal) {
  edges4 e = edges(s);
  return horizontal ? e.l + e.r : e.t + e.b;
}

bool bordered(const cstyle& s) {
  edges4 b = borders(s);
  return b.l > 0 || b.t > 0 || b.r > 0 || b.b > 0;
}

std::pair<float, float> gaps(const cstyle& s) {
  // A gap set for one axis beats the shared one even when it is 0, which is why the set mark is
  // tested and not the value.
  return {sane(s.IsSet(19) ? s.GapX : s.Gap), sane(s.IsSet(20) ? s.GapY : s.Gap)};
}

// The minimum is applied last and so wins over a smaller maximum: 50 with a maximum of 40 and a
// minimum of 60 gives 40 and then 60. A limit that does not resolve is ignored.
float clampSize(float v, style::Length min, style::Length max, float basis) {
  auto [hi, has_hi] = resolveLen(max, basis);
  if (has_hi && v > hi) v = hi;
  auto [lo, has_lo] = resolveLen(min, basis);
  if (has_lo && v < lo) v = lo;
  return std::max(0.0f, sane(v));
}

float clampW(const cstyle& s, float v, float basis) {
  // Padding and borders are a floor even above MaxWidth: with 8 on each side and a maximum of 10
  // the result is 16.
  return std::max(clampSize(v, s.MinWidth, s.MaxWidth, basis), padAlong(s, true));
}

float clampH(const cstyle& s, float v, float basis) {
  return std::max(clampSize(v, s.MinHeight, s.MaxHeight, basis), padAlong(s, false));
}

bool backTurned(const cstyle& s) {
  if (!s.BackfaceHidden) return false;
  if (s.Pose.RotateX == 0 && s.Pose.RotateY == 0 && s.Transforms == nullptr) return false;
  const double k = std::numbers::pi / 180;
  // Two half turns cancel out: 180 degrees about both axes gives a product of 1, which faces the
  // viewer. The small threshold keeps a box seen exactly edge-on, where rounding leaves a cosine
  // near zero, from counting as turned away.
  const bool away = std::cos(double(s.Pose.RotateX) * k) * std::cos(double(s.Pose.RotateY) * k) < -1e-9;
  // The pose and the transform list each may turn the box over, so it shows its back only when
  // exactly one of them does.
  return away != transformsFaceAway(s);
}

namespace {

layRect intersect(const layRect& a, const layRect& b) {
  const float x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const float x1 = std::min(a.X + a.W, b.X + b.W), y1 = std::min(a.Y + a.H, b.Y + b.H);
  // Rectangles that merely touch give an empty result. The negated comparisons also catch NaN,
  // which fails every comparison.
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// --- passes ---

void engine::layout() {
  layouts++;
  resized = width != laidW || height != laidH;
  if (resized) {
    // A new window size can change every tree's result, and nothing inside the trees was marked
    // for it, so the root and each layer are marked here.
    mark(root, kDirtyLayout);
    for (const layer& L : layers) {
      if (L.root) mark(L.root, kDirtyLayout);
    }
    laidW = width;
    laidH = height;
  }
  pass++;
  // After a layout that moved something or followed a resize, scrollers at
  // the insets reach under the bars; the resize flag is put back on every way
  // out.
  const uint32_t moved0 = moved;
  struct closing {
    engine* e;
    ~closing() { e->resized = false; }
  } close{this};

  // One pass can leave work for another: re-windowing a list may mark it for layout, for example.
  // The limit of four stops trees that keep marking themselves; what is still dirty then stays
  // marked for a later layout.
  for (int i = 0; i < 4; i++) {
    const uint32_t d = nodes[root].dirty;
    if (d & (kDirtyLayout | kLayoutBelow)) {
      layWIndep = layHIndep = true;
      arrange(root, width, height);
      layWIndep = layHIndep = false;
    } else if (!tightDirty.empty()) {
      layoutTight();
    } else if (d & (kDirtyRewindow | kRewindowBelow)) {
      window(root);
    } else {
      break;
    }
    pass++;
  }

  // Arranging a layer may open or close layers: work on a copy.
  std::array<layer, 8> fixed;
  std::vector<layer> more;
  const layer* list = fixed.data();
  const size_t count = layers.size();
  if (count <= fixed.size()) {
    std::copy(layers.begin(), layers.end(), fixed.begin());
  } else {
    more = layers;
    list = more.data();
  }
  // Without a layoutLayer callback a layer takes its measured size and sits in the window's top
  // left corner.
  auto lay = [&](nodeID r) {
    if (layoutLayer) {
      layoutLayer(r);
      return;
    }
    auto [w, h] = measure(r, width, height);
    place(r, 0, 0);
    arrange(r, w, h);
  };
  for (size_t i = 0; i < count; i++) {
    const layer L = list[i];
    if (!L.open || L.ghost || !L.root || L.root >= nodes.size()) continue;
    lay(L.root);
    for (int k = 0; k < 4; k++) {
      // The copied entry cannot tell whether the layer is still open, so the live stack is
      // searched by root before each further round.
      bool still_open = false;
      for (const layer& now : layers) still_open |= now.root == L.root && now.open;
      if (!still_open) break;
      const uint32_t d = nodes[L.root].dirty;
      if (d & (kDirtyLayout | kLayoutBelow)) {
        lay(L.root);
      } else if (d & (kDirtyRewindow | kRewindowBelow)) {
        window(L.root);
      } else {
        break;
      }
      pass++;
    }
  }
  // The scrollers are extended under the bars only if something moved during this layout or the
  // window was resized, so a layout without changes skips that work.
  if ((insets.Top > 0 || insets.Bottom > 0) && (resized || moved != moved0)) {
    if (insets.Top > 0) extendUnderTop();
    if (insets.Bottom > 0) extendUnderBottom();
  }
}

void engine::window(nodeID id) {
  if (nodes[id].dirty & kDirtyRewindow) {
    // Cleared before the list runs, so that a mark set during its layout is kept for the next
    // pass.
    nodes[id].dirty &= ~kDirtyRewindow;
    nodeExt* X = ext[id].get();
    if (X && X->virt && nodes[id].laid) {
      // An owning copy keeps the list alive during its own layout, even if the node's extra data
      // changes meanwhile.
      std::shared_ptr<virtualLayout> v = X->virt;
      v->layout(false);
      // Going from some rows to none, or back, needs more than new rows, so the whole box is
      // marked for layout.
      if (auto* rows = dynamic_cast<rowsOwner*>(v.get()); rows && rows->empty() != rows->laidEmpty()) {
        mark(id, kDirtyLayout);
      }
    }
  }
  if (nodes[id].dirty & kRewindowBelow) {
    nodes[id].dirty &= ~kRewindowBelow;
    for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
      if (nodes[c].dirty & (kDirtyRewindow | kRewindowBelow)) window(c);
    }
  }
}

// --- the flow walk ---

namespace {

// The next sibling of |c| or of its nearest ancestor below |stop| that has one.
nodeID climbNext(const std::vector<node>& ns, nodeID c, nodeID stop) {
  // The climb ends at stop without looking at stop's own siblings, so a walk over the children of
  // a box cannot leave that box.
  for (nodeID a = c; a && a != stop; a = ns[a].parent) {
    if (ns[a].next) return ns[a].next;
  }
  return 0;
}

}  // namespace

// Finds the next node that takes part in layout, starting with start itself. Groups have no box of
// their own: the walk goes into them and their children count as children of the outer box, while
// an empty group is passed over. Hidden nodes are skipped with all they contain, and so are
// leaving ones unless they are kLayoutAnimated.
nodeID engine::flowFrom(nodeID start, nodeID stop, bool commit) {
  nodeID c = start;
  while (c) {
    node& N = nodes[c];
    if ((N.flags & kHidden) || (N.flags & (kLeaving | kLayoutAnimated)) == kLeaving) {
      c = climbNext(nodes, c, stop);
      continue;
    }
    if (N.kind != kGroup) return c;
    // The walk does not return groups, so the caller cannot clear their layout marks. A committing
    // walk does it on the way; a measuring one must leave them.
    if (commit) {
      N.dirty &= ~(kDirtyLayout | kLayoutBelow);
      N.dirtyKid = 0;
    }
    c = N.first ? N.first : climbNext(nodes, c, stop);
  }
  return 0;
}

// Goes on after cur without entering its children and changes no marks, so it also suits reads
// such as noteOverflow.
nodeID engine::nextKid(nodeID cur, nodeID stop) {
  const nodeID s = climbNext(nodes, cur, stop);
  return s ? flowFrom(s, stop, false) : 0;
}

nodeID engine::nextKidCommit(nodeID cur, nodeID stop) {
  const nodeID s = climbNext(nodes, cur, stop);
  return s ? flowFrom(s, stop, true) : 0;
}

// --- arrangement ---

void engine::arrange(nodeID id, float w, float h) {
  w = std::max(0.0f, sane(w));
  h = std::max(0.0f, sane(h));
  if (motion) {
    const node& N = nodes[id];
    // A running motion may replace the requested size with the one to show now. This comes before
    // the comparison with the stored size, so the early exits below judge the size that will
    // really be used.
    if ((N.laid && (N.w != w || N.h != h || (N.flags & kAnimating))) || (N.flags & kEntering)) {
      auto [mw, mh] = motion->sized(*this, id, w, h);
      w = std::max(0.0f, sane(mw));
      h = std::max(0.0f, sane(mh));
    }
  }
  {
    const node& N = nodes[id];
    // With an unchanged size and no marks there is nothing to do. If only something below is
    // marked, the cheaper path is tried first, but not with a bottom inset.
    const bool same = N.laid && !N.deferred && N.w == w && N.h == h;
    if (same && !(N.dirty & (kDirtyLayout | kLayoutBelow))) return;
    if (same && !(N.dirty & kDirtyLayout) && insets.Bottom <= 0 && tryFastArrange(id, false, 0, w, h)) {
      return;
    }
  }
  // The width the box had while its scroll offset was set, for a right-to-left
  // scroller that keeps its distance from the right end.
  const float was_w = nodes[id].w;
  {
    node& N = nodes[id];
    const bool changed = N.w != w || N.h != h;
    N.w = w;
    N.h = h;
    N.laid = true;
    N.deferred = false;
    if (changed) {
      moved++;
      N.dirty |= kDirtyPaint;
      markPaintFast(id);
      if ((nodes[id].flags & kPosed) && nodes[id].first) repose(id);
    }
  }
  // Cleared before the children are arranged, so a mark that arrives meanwhile survives and is
  // picked up by the next round of layout().
  nodes[id].dirty &= ~(kDirtyLayout | kLayoutBelow);
  nodes[id].dirtyKid = 0;

  if (nodes[id].kind != kBox) {
    // Text (and inline) nodes only take their size: their text is shaped when it
    // is measured or painted. No inline-content service is installed.
    if (nodes[id].dirty & kDirtyText) {
      dropText(id);
      nodes[id].dirty &= ~kDirtyText;
    }
    nodes[id].flags &= ~kOverflows;
    return;
  }
  // An axis that no longer scrolls (the overflow was restyled) keeps no offset:
  // painting, hit testing and absRect would go on shifting the children by it.
  // A box that scrolls on neither axis keeps no content size either, so that
  // revealing a child does not scroll it.
  if (nodeExt* E = ext[id].get();
      E && (E->scrollX != 0 || E->scrollY != 0 || E->contentW != 0 || E->contentH != 0)) {
    const auto ov = static_cast<uint8_t>(style(id).Overflow);
    const bool sx = scrollsX(ov), sy = scrollsY(ov);
    if (!sx && !sy && !E->virt) E->contentW = E->contentH = 0;
    if ((!sx && E->scrollX != 0) || (!sy && E->scrollY != 0)) {
      if (!sx) E->scrollX = 0, E->scrollRTL = false;
      if (!sy) E->scrollY = 0;
      moved++;
      mark(id, kDirtyPaint);
    }
  }
  {
    const nodeID f = nodes[id].first;
    if (f && !nodes[f].next && nodes[f].kind == kText && tryArrangeSingleText(id, w, h)) {
      noteOverflow(id);
      return;
    }
  }
  stats.Arranged++;
  const nodeExt* X = ext[id].get();
  const bool widget = X && X->widget;
  const layMeta m = metaOf(id);
  const uint32_t F = lflags(m);
  if (!nodes[id].first && !(nodes[id].flags & kVirtualList) && !widget && !(F & kMaskNeedsArrange)) {
    nodes[id].flags &= ~kOverflows;
    return;
  }
  const nodeID saved_arranging = arranging;
  arranging = id;

  if (nodes[id].flags & kVirtualList) {
    nodes[id].dirty &= ~kDirtyRewindow;
    const bool wi = layWIndep, hi = layHIndep;
    layWIndep = layHIndep = false;
    std::shared_ptr<virtualLayout> v = X ? X->virt : nullptr;
    if (v) {
      v->layout(true);
      if (auto* rows = dynamic_cast<rowsOwner*>(v.get())) arrangeListExtras(id, rows, w, h);
    }
    layWIndep = wi;
    layHIndep = hi;
    arranging = saved_arranging;
    noteOverflow(id);
    return;
  }

  const float cw = std::max(0.0f, w - m.padL - m.padR);
  const float ch = std::max(0.0f, h - m.padT - m.padB);
  const bool right_to_left = rtl;

  if (!widget && !motion && !layClipped && !right_to_left && !(F & kMaskFirstDispatch)) {
    // An alignment of 0 means none was given and is treated as 4.
    const uint8_t align = m.align ? m.align : 4;
    const uint8_t justify = m.justify;
    // oofBuf is shared by nested arrange calls as a stack. This box owns only the entries from
    // start on and must cut the buffer back to it on the way out, or the caller would take them
    // for its own.
    const size_t start = oofBuf.size();
    fastResult r;
    if (F & kMetaWrap) {
      if ((F & kMetaRow) && justify <= 1 && (align == 1 || align == 4) && bounded(cw) &&
          !style(id).WrapReverse) {
        r = fastWrapRow(id, m, cw, m.padL, m.padT, w, h);
      }
    } else if (bounded(cw) && bounded(ch)) {
      r = (F & kMetaRow) ? fastRow(id, m, align, justify, cw, ch, m.padL, m.padT, w, h)
                         : fastCol(id, m, align, justify, cw, ch, m.padL, m.padT, w, h);
    }
    if (r.handled) {
      bool overflow = r.overflow;
      if (oofBuf.size() > start) overflow |= arrangeOutOfFlowList(id, false, start, w, h);
      oofBuf.resize(start);
      arranging = saved_arranging;
      if (overflow) {
        nodes[id].flags |= kOverflows;
      } else {
        nodes[id].flags &= ~kOverflows;
      }
      return;
    }
    // A fast path that gave up may have added entries already. The general path collects them
    // again, so they are dropped here.
    oofBuf.resize(start);
  }

  const bool scrolls_x = F & kMetaScrollX, scrolls_y = F & kMetaScrollY;
  const layRect saved_clip = layClip;
  const bool saved_clipped = layClipped;
  // layClip is kept in the coordinates of the box being arranged. A posed or animating box does
  // not show where it is laid out, so the clip from above says nothing about its children and is
  // switched off below it.
  if (nodes[id].flags & (kPosed | kAnimating)) {
    layClipped = false;
  } else if (scrolls_x || scrolls_y) {
    layRect r{0, 0, w, h};
    if (layClipped) r = intersect(r, layClip);
    const nodeExt* E = ext[id].get();
    if (E) {
      // The clip moves by the scroll offset to match the children's coordinates: a box 300 high
      // scrolled by 100 shows its content from 100 to 400. The outer clip was intersected before
      // this, while both were still in the box's own coordinates.
      r.X += E->scrollX;
      r.Y += E->scrollY;
    }
    layClip = r;
    layClipped = true;
  } else if ((F & kMetaClips) && layClipped) {
    layRect r{0, 0, w, h};
    if (m.extra & kExtraClipX) {
      r.Y = -1000000;
      r.H = 2000000;
    } else if (static_cast<uint8_t>(style(id).Overflow) == 7) {
      r.X = -1000000;
      r.W = 2000000;
    }
    layClip = intersect(r, layClip);
  }

  const bool wi = layWIndep, hi = layHIndep;
  layWIndep = layHIndep = false;
  bool overflow = false, recompute = false, has_oof = false, fast = false;
  size_t oof_start = oofBuf.size();
  float used_w = 0, used_h = 0, inner = cw;
  if ((F & kMetaGrid) && grids()) {
    // Along a scrolling axis the content gets unlimited room, so its full extent is known and can
    // be scrolled to.
    auto [gw, gh] = layoutGrid(id, true, scrolls_x ? kUnbounded : cw, scrolls_y ? kUnbounded : ch);
    used_w = gw;
    used_h = gh;
    // The grid reports its out-of-flow children and its overflow; only with
    // out-of-flow children is the overflow looked at again afterwards.
    has_oof = grid->lastHasOOF;
    overflow = grid->lastOver;
    recompute = has_oof;
  } else if (F & kMetaStack) {
    flexResult fr = layoutStack(id, style(id), true, scrolls_x, scrolls_y, cw, ch, m.padL, m.padT);
    used_w = fr.w, used_h = fr.h, inner = fr.inner, has_oof = fr.outOfFlow;
    recompute = true;
  } else {
    flexFastResult ff = flexFast(id, m, right_to_left, scrolls_x, scrolls_y, cw, ch, m.padL, m.padT);
    if (ff.handled) {
      fast = true;
      oof_start = ff.oofStart;
      overflow = ff.overflow;
      used_w = ff.w, used_h = ff.h, inner = ff.inner;
    } else {
      flexResult fr = flex(id, style(id), true, scrolls_x, scrolls_y, cw, ch, m.padL, m.padT);
      used_w = fr.w, used_h = fr.h, inner = fr.inner, has_oof = fr.outOfFlow;
      recompute = true;
    }
  }
  if (((F & kMetaGrid) && grids()) || (F & kMetaStack)) {
    if (hasFlow) updateFlowIndex(id, false, false);
  }
  layWIndep = wi;
  layHIndep = hi;

  if (fast) {
    if (oofBuf.size() > oof_start) overflow |= arrangeOutOfFlowList(id, right_to_left, oof_start, w, h);
    oofBuf.resize(oof_start);
  } else if (has_oof) {
    arrangeOutOfFlow(id, style(id), right_to_left, nullptr, w, h);
  }

  if (scrolls_x || scrolls_y) {
    nodeExt& E = x(id);
    const float old_w = E.contentW;
    E.contentW = used_w + m.padL + m.padR;
    E.contentH = m.padT + used_h + m.padB;
    if (right_to_left && scrolls_x) {
      E.contentW = std::max(E.contentW, inner + m.padL + m.padR);
      if (old_w != 0 && E.scrollRTL) {
        // Keeps the distance to the right end, which is contentW - w - scrollX. If the content
        // grows from 500 to 600 at an unchanged width, scrollX rises by 100; if the box widens by
        // 50 instead, it falls by 50. The first right-to-left layout has no distance to keep and
        // starts at the right end.
        E.scrollX += (E.contentW - old_w) - (w - was_w);
      } else {
        E.scrollX = E.contentW - w;
      }
      E.scrollRTL = true;
    } else if (E.scrollRTL) {
      E.scrollRTL = false;
      E.scrollX = 0;
    }
    clampScroll(id);
  }

  // The clip and the arranging node belong to the caller again from here on; its next child would
  // otherwise be clipped by this box.
  layClip = saved_clip;
  layClipped = saved_clipped;
  arranging = saved_arranging;
  if (recompute) {
    noteOverflow(id);
  } else if (overflow) {
    nodes[id].flags |= kOverflows;
  } else {
    nodes[id].flags &= ~kOverflows;
  }
}

void engine::place(nodeID id, float x, float y) {
  x = sane(x);
  y = sane(y);
  if (nodes[id].x == x && nodes[id].y == y) return;
  placeSlow(id, x, y);
}

void engine::placeSlow(nodeID id, float x, float y) {
  node& N = nodes[id];
  const float ox = N.x, oy = N.y;
  const bool was_laid = N.laid;
  N.x = x;
  N.y = y;
  moved++;
  // The parent is repainted and not just the node, because the place the node has left must be
  // redrawn too.
  markPaintFast(N.parent ? N.parent : id);
  // The offset is old minus new, so a move from 10 to 30 starts the glide at -20, where the node
  // was last seen. Moves caused by a window resize do not glide.
  if (was_laid && motion && !resized) motion->glide(*this, id, ox - x, oy - y);
}

void engine::clampScroll(nodeID id) {
  nodeExt* E = ext[id].get();
  if (!E) return;
  const node& N = nodes[id];
  // The outer max makes 0 win when the content is smaller than the box: with 200 in a box of 300
  // the upper limit would be -100.
  float sx = std::max(std::min(E->scrollX, E->contentW - N.w), 0.0f);
  float sy = std::max(std::min(E->scrollY, E->contentH - N.h), 0.0f);
  if (E->followEnd) {
    const float end = std::max(E->contentH - N.h, 0.0f);
    // endY is the end as of the last call. A scroller within half a pixel of it counts as being at
    // the end and follows: at 200 of 200, with the content growing by 100, it goes to 300. One
    // scrolled further up stays where it is.
    if (E->scrollY >= E->endY - 0.5f) sy = end;
    E->endY = end;
  }
  if (sx != E->scrollX || sy != E->scrollY) {
    E->scrollX = sx;
    E->scrollY = sy;
    moved++;
    mark(id, kDirtyPaint);
  }
}

void engine::noteOverflow(nodeID id) {
  const float W = nodes[id].w, H = nodes[id].h;
  bool over = false;
  for (nodeID c = flowFrom(nodes[id].first, id, false); c; c = nextKid(c, id)) {
    const node& C = nodes[c];
    // Overflow is passed up from child to parent. A posed or animating child counts whatever its
    // laid-out box says, since it may show outside it.
    if (C.x < 0 || C.y < 0 || C.x + C.w > W || C.y + C.h > H ||
        (C.flags & (kOverflows | kPosed | kAnimating))) {
      over = true;
      break;
    }
  }
  if (over) {
    nodes[id].flags |= kOverflows;
  } else {
    nodes[id].flags &= ~kOverflows;
  }
}

engine::visible engine::visiblePart(nodeID id, float x, float y, float w, float h) {
  // A moving or live node shows its motion's style: a turn in progress decides
  // which face is seen now, whatever pose it is heading for.
  const cstyle& s = shownStyle(id);
  if (backTurned(s)) return {true, x, y, 0, 0};
  // A collapse in progress shows only the part its layout lets the node take;
  // the box keeps its full size and would cover what follows it.
  if (const nodeExt* X = ext[id].get(); X && X->motion) {
    const motionState& M = *X->motion;
    if (M.tracks[kSlotCollapse] && M.collapse < 1 && M.clipWritten) {
      return {true, x, y, std::min(w, M.cw), std::min(h, M.ch)};
    }
  }
  if (s.Collapse) return {true, x, y, 0, 0};
  return {false, x, y, w, h};
}

void engine::layoutTight() {
  // The count is fixed first, because arranging may add nodes to the list. Only these entries are
  // handled and erased; later ones wait for the next pass.
  const size_t count = tightDirty.size();
  for (size_t i = 0; i < count; i++) {
    const nodeID id = tightDirty[i];
    if (id == 0 || id >= nodes.size()) continue;
    const node& N = nodes[id];
    if (!N.laid || N.deferred || (N.flags & (kHidden | kRetired | kLeaving)) ||
        !(N.dirty & (kDirtyLayout | kLayoutBelow))) {
      continue;
    }
    bool hidden_above = false;
    for (nodeID a = N.parent; a; a = nodes[a].parent) {
      if (nodes[a].flags & kHidden) {
        // A hidden ancestor rules the node out unless it has over set in its extra data.
        const nodeExt* E = ext[a].get();
        if (!(E && E->over)) hidden_above = true;
      }
    }
    if (hidden_above) continue;
    layWIndep = layHIndep = true;
    // The node is arranged at the size it already has, so its parent need not be arranged again.
    arrange(id, nodes[id].w, nodes[id].h);
    layWIndep = layHIndep = false;
    if (nodes[id].flags & kOverflows) {
      invalidateFlow(id);
      for (nodeID a = nodes[id].parent; a; a = nodes[a].parent) {
        // The ancestors are not arranged in this pass and would not notice the new overflow, so
        // the flag is set on all of them. It is only added here; clearing it is left to their own
        // arrange.
        nodes[a].flags |= kOverflows;
        invalidateFlow(a);
      }
    }
  }
  tightDirty.erase(tightDirty.begin(), tightDirty.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace vesk::ui
