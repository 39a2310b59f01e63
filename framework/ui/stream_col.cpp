// The stream column: a column of unbounded height (the content of a vertically
// scrolling box) laid out in one pass. With no free space to share, each child
// takes its hypothetical size and is placed as soon as it is sized; children far
// outside the visible part are only sized (the clipped arrangement defers
// them), so a long list costs what is visible.
//
// Only the pre-scan declines, before anything is changed. oofBuf is shared with
// nested calls and is only appended to here.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

bool isIcon(const nodeExt* X) {
  return X && X->widget && dynamic_cast<iconContent*>(X->widget.get()) != nullptr;
}

// A leaving node gives up its place at once, unless its layout is animated too; then it still
// takes part in the flow.
bool skipped(const node& N) { return (N.flags & kHidden) || (N.flags & (kLeaving | kLayoutAnimated)) == kLeaving; }

}  // namespace

// An empty result means declined, and the caller can still use another layout. Otherwise each
// child is sized, placed and arranged in turn, and the result carries the overflow, the widest
// child and the total height.
fastResult engine::streamColumn(nodeID id, const layMeta& m, uint8_t align, float K, float pad_l, float pad_t,
                                float bw, float bh) {
  // Without groups the flow is the plain sibling chain, which the two lambdas walk directly.
  // Groups need the general iterators.
  bool groups = false;
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    if (nodes[c].kind == kGroup) groups = true;
  }
  auto first = [&](bool commit) -> nodeID {
    if (groups) return flowFrom(nodes[id].first, id, commit);
    nodeID c = nodes[id].first;
    while (c && skipped(nodes[c])) c = nodes[c].next;
    return c;
  };
  auto next = [&](nodeID c, bool commit) -> nodeID {
    if (groups) return commit ? nextKidCommit(c, id) : nextKid(c, id);
    for (c = nodes[c].next; c; c = nodes[c].next) {
      if (!skipped(nodes[c])) return c;
    }
    return 0;
  };

  // Pre-scan: order, collapse and auto margins need the general layout.
  for (nodeID c = first(false); c; c = next(c, false)) {
    // An out-of-flow child is not streamed, so its flags are no reason to decline. The return must
    // stay ahead of the loop below, which places children and fills oofBuf.
    const uint32_t CF = lflags(metaOf(c));
    if (!(CF & kMetaOutOfFlow) && (CF & kMaskStreamChild)) return {};
  }

  const bool not_z = !(zUsed && zOrdered(id));
  bool ordered = !groups && not_z;
  std::vector<flowSpan> spans;
  if (ordered) {
    nodeExt* X = ext[id].get();
    if (X && X->flow) {
      // Takes over the old vector to reuse its memory and marks the index invalid while it is
      // rebuilt; finishFlowIndex gets the result at the end.
      spans.swap(X->flow->spans);
      spans.clear();
      X->flow->valid = false;
    }
  }
  const float ch = bh - m.padT - m.padB;
  float pos = 0, used_w = 0, ink = 0, cross_min = 0, cross_max = 0;
  bool overflow = false, leaf_changed = false;
  size_t count = 0;

  for (nodeID c = first(true); c; c = next(c, true)) {
    // A copy, like the style below, so both stay usable while measuring and arranging work on the
    // engine's own stores.
    const layMeta cm = metaOf(c);
    const uint32_t CF = lflags(cm);
    if (CF & kMetaOutOfFlow) {
      oofBuf.push_back(c);
      ordered = false;
      continue;
    }
    const cstyle s = style(c);
    float mt = 0, mr = 0, mb = 0, ml = 0;
    if (CF & kMetaMargins) {
      mt = marginOf(s.Margin.Top), mr = marginOf(s.Margin.Right);
      mb = marginOf(s.Margin.Bottom), ml = marginOf(s.Margin.Left);
    }
    const uint8_t al = (CF & kMetaAlignSelf) ? static_cast<uint8_t>(s.AlignSelf) : align;
    const bool icon = isIcon(ext[c].get());
    const bool w_keys = isKeyword(s.MinWidth) || isKeyword(s.MaxWidth);
    const float room = K - ml - mr;

    // Cross size (width).
    float cross;
    bool wi = false;
    // wi and hi record whether the width and height hold regardless of the surroundings or the
    // content. They feed the leaf shortcut and the tight flag.
    if ((CF & kMetaFixedW) && !(CF & kMetaBoundsW)) {
      cross = cm.w;
      wi = true;
    } else if (!(CF & (kMetaBoundsW | kMetaKeywordW | kMetaPercentW | kMetaFixedW)) && al == 4 && bounded(K) &&
               !icon) {
      // Stretch gives what the margins leave, but never less than the child's own horizontal
      // padding.
      cross = std::max(room, cm.padL + cm.padR);
      // A stretched width is only as independent as the column's own width.
      wi = layWIndep;
    } else if (resolves(s.Width, K)) {
      cross = clampWFor(c, s, resolveLen(s.Width, K).first, K);
      // A percentage depends on the column and a keyword bound on the content, so neither makes
      // the width independent by itself.
      wi = !w_keys && (layWIndep || isFixed(s.Width));
    } else if (al == 4 && bounded(K) && !(CF & kMetaKeywordW) && !icon) {
      cross = clampWFor(c, s, room, K);
      wi = !w_keys && layWIndep;
    } else {
      cross = fitWidthIn(c, room, K);
    }
    cross = std::max(0.0f, sane(cross));

    // Main size (height).
    const float pv = cm.padT + cm.padB;
    float main;
    bool hi = false;
    const node& C0 = nodes[c];
    if ((CF & kMaskStoredHeight) == kMetaFixedH) {
      main = cm.h;
      hi = true;
    } else if (!(CF & (kMaskStoredHeight | kMetaPercentH)) && C0.hpass && (C0.hw == cross || C0.hConst)) {
      // A cached height holds for the width it was measured at, or for any width when it is
      // constant. A zero hpass means there is none.
      main = std::max(C0.hh, pv);
    } else {
      // There is no free space to hand out, so growing adds no height here; a non-zero value only
      // switches off the automatic minimum below.
      float grow = cm.grow > 0 ? sane(cm.grow) : 0;
      if (s.yieldGrow & 0x2) grow = 0;
      const bool fixed_h = CF & kMetaFixedH;
      const float fixed_hv = fixed_h ? ((CF & kMetaBoundsH) ? resolveLen(s.Height, kUnbounded).first : cm.h) : 0;
      bool resolved = false;
      float base = 0;
      if ((CF & kMetaBasis) && isKeyword(s.Basis)) {
        base = naturalHeightConst(c, s, cm, cross, kUnbounded).second;
        resolved = true;
      } else if ((CF & kMetaBasis) && isFixed(s.Basis)) {
        base = resolveLen(s.Basis, kUnbounded).first;
        resolved = true;
        hi = true;
      } else if (fixed_h) {
        // An unset or percentage basis cannot resolve against the unbounded height.
        base = fixed_hv;
        hi = isFixed(s.Height);
      } else {
        base = naturalHeightConst(c, s, cm, cross, kUnbounded).second;
      }
      const auto ov = static_cast<uint8_t>(s.Overflow);
      const bool auto_ok = !(ov >= 2 && ov <= 5) && !(nodes[c].flags & kVirtualList) && grow == 0;
      float lo = 0, hi_bound = kUnbounded;
      if (CF & kMetaBoundsH) {
        if (isKeyword(s.MinHeight) || isKeyword(s.MaxHeight)) hi = false;
        if (auto [ok, v] = resolveHeightBound(c, s, s.MaxHeight, cross, kUnbounded); ok) hi_bound = v;
        if (auto [ok, v] = resolveHeightBound(c, s, s.MinHeight, cross, kUnbounded); ok) {
          lo = v;
        } else if (auto_ok) {
          float content;
          if (resolved) {
            content = heightAt(c, cross, kUnbounded);
            // The automatic minimum reads the content even though the basis was fixed, so the
            // height can no longer be called independent.
            hi = false;
          } else {
            content = clampHFor(c, s, base, cross, kUnbounded);
          }
          lo = std::min(content, hi_bound);
          if (isFixed(s.Height)) lo = std::min(lo, resolveLen(s.Height, kUnbounded).first);
        }
      } else if (auto_ok) {
        float content = base;
        if (resolved) {
          content = naturalHeightConst(c, s, cm, cross, kUnbounded).second;
          hi = false;
        }
        lo = std::min(std::max(content, pv), kUnbounded);
        // A fixed height caps the automatic minimum: with a basis of 20, content of 80 and a
        // height of 50, the minimum is 50 and so is the result.
        if (isFixed(s.Height)) lo = std::min(lo, resolveLen(s.Height, kUnbounded).first);
      }
      // The base is cut to the maximum first and raised to the minimum last, so the minimum wins:
      // base 100, maximum 80 and minimum 90 give 90. The padding is a floor throughout.
      main = std::max(std::max(sane(lo), pv), std::min(std::max(sane(base), pv), std::max(hi_bound, pv)));
    }
    main = std::max(0.0f, sane(main));

    // Position.
    if (count > 0) pos += m.gapY;
    count++;
    const float off = al == 2 ? (K - cross - ml - mr) / 2 : al == 3 ? K - cross - ml - mr : 0;
    float x = pad_l + ml + off, y = pad_t + mt + pos;
    // The relative offset moves the child alone; pos is untouched, so later siblings stay where
    // they were.
    if (CF & kMetaRelative) {
      auto [rx, ry] = relative(s, false, K, ch);
      x += rx;
      y += ry;
    }

    leafResult r = placeArrangeLeaf(c, wi && hi, x, y, cross, main, bw, bh);
    if (r.handled) {
      overflow |= r.overflow;
      leaf_changed |= r.changed;
    } else {
      place(c, x, y);
      // The nested arrangement reads these engine-wide flags for its own children, so they hold
      // this child's values during the call and are restored for the next sibling.
      const bool swi = layWIndep, shi = layHIndep;
      layWIndep = wi;
      layHIndep = hi;
      if (layClipped) {
        arrangeClipped(c, nodes[c].x, nodes[c].y, cross, main);
      } else {
        arrange(c, cross, main);
      }
      layWIndep = swi;
      layHIndep = shi;
      nodes[c].tight = tightAfter(c, wi, hi);
      overflow |= x < 0 || y < 0 || x + cross > bw || y + main > bh ||
                  (nodes[c].flags & (kOverflows | kPosed | kAnimating));
    }
    // Margins add up and do not collapse: 10 below one child and 10 above the next leave 20, plus
    // the gap.
    pos += main + mt + mb;
    used_w = std::max(used_w, cross + ml + mr);

    if (ordered) {
      const node& C = nodes[c];
      const layMeta& lm = metaOf(c);
      if (C.lifted || (C.flags & 0xBE00) || (lm.extra & kExtraStacking) || paintsByHook(ext[c].get())) {
        ordered = false;
      } else if (!spans.empty() && (C.y < spans.back().start || C.y + C.h < spans.back().end)) {
        // Starts and ends must both not decrease. After a span of 0 to 20, one of 10 to 30 fits,
        // but 10 to 15 ends the index for the whole column.
        ordered = false;
      } else {
        if (spans.empty()) {
          cross_min = C.x;
          cross_max = C.x + C.w;
        } else {
          cross_min = std::min(cross_min, C.x);
          cross_max = std::max(cross_max, C.x + C.w);
        }
        spans.push_back({c, C.y, C.y + C.h});
        if (lm.extra & kExtraOverdraw) {
          // The largest distance painting may reach past a child, with room for blur: a blur of 4
          // adds 12 + 16 = 28 to the reach.
          ink = std::max(ink, reach(c, false).first + 3 * std::max(sane(style(c).Blur), 0.0f) + 16);
        }
      }
    }
  }
  // Leaves handled by the shortcut only report a change, so one repaint mark on the column covers
  // them all.
  if (leaf_changed) markPaintFast(id);
  finishFlowIndex(id, spans, ordered, groups, count, ink, cross_min, cross_max, not_z);
  return {overflow, true, used_w, pos};
}

}  // namespace vesk::ui
