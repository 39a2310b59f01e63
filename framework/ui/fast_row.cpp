// The fast row, the fast wrapped row of fixed-size children, and flexFast, the
// second fast dispatch on the general road. The same scratch rules as the fast
// column hold: declines come before any child is touched, and fkBuf entries are
// copied out before a child is arranged.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

bool isIcon(const nodeExt* X) {
  return X && X->widget && dynamic_cast<iconContent*>(X->widget.get()) != nullptr;
}

// Cuts fkBuf back to where this row began on every way out, declines included, so that an outer
// layout using the buffer finds its own entries last.
struct kidScope {
  std::vector<fastKid>& buf;
  size_t start;
  ~kidScope() { buf.resize(start); }
};

constexpr uint8_t kKidOpen = 0x80;  // height measured once the widths are settled

}  // namespace

// K and M are the content width and height, bw and bh the size of the box itself. One pass
// collects the children with their base, bounds and height. Then free width is shared out or
// missing width taken away, open heights are measured at the settled widths, and the children are
// placed from left to right. The answer carries the used size with gaps, which can be less or more
// than K.
fastResult engine::fastRow(nodeID id, const layMeta& m, uint8_t align, uint8_t justify, float K, float M,
                           float pad_l, float pad_t, float bw, float bh) {
  const size_t start = fkBuf.size();
  kidScope scope{fkBuf, start};
  double sum_grow = 0;
  bool can_shrink = false;

  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    const uint16_t fl = nodes[c].flags;
    if ((fl & kHidden) || (fl & (kLeaving | kLayoutAnimated)) == kLeaving) continue;
    if (nodes[c].kind == kGroup) return {};
    const layMeta cm = metaOf(c);
    const uint32_t CF = lflags(cm);
    if (CF & kMetaOutOfFlow) {
      oofBuf.push_back(c);
      continue;
    }
    if ((CF & kMaskFastChild) || (cm.extra & kExtraBaselineSelf)) return {};
    const cstyle& cs = style(c);
    fastKid k;
    k.id = c;
    k.align = (CF & kMetaAlignSelf) ? static_cast<uint8_t>(cs.AlignSelf) : align;
    const bool h_keys = isKeyword(cs.MinHeight) || isKeyword(cs.MaxHeight);

    // Cross size (height).
    if ((CF & kMetaFixedH) && !(CF & kMetaBoundsH)) {
      k.cross = cm.h;
      k.flags |= kKidCross | kKidHIndep;
    } else if (CF & (kMetaFixedH | kMetaPercentH)) {
      if (h_keys) return {};
      k.cross = clampH(cs, resolveLen(cs.Height, M).first, M);
      k.flags |= kKidCross;
      // A percentage follows the box height, so it is independent of content only when that height
      // is.
      if ((CF & kMetaFixedH) || layHIndep) k.flags |= kKidHIndep;
    } else if (k.align != 4 || isIcon(ext[c].get())) {
      // This height depends on the final width, so it waits until growing and shrinking are done.
      k.flags |= kKidOpen;
    } else {
      k.flags |= kKidCross | kKidStretched;
      if (CF & kMetaBoundsH) {
        if (h_keys) return {};
        k.cross = clampH(cs, M, M);
      } else {
        k.cross = std::max(M, cm.padT + cm.padB);
      }
      if (layHIndep) k.flags |= kKidHIndep;
    }

    // Main size (width).
    const float grow = cm.grow > 0 ? sane(cm.grow) : 0;
    sum_grow += grow;
    bool def_w = false;
    float def_wv = 0;
    if (CF & kMetaFixedW) {
      def_w = true;
      def_wv = (CF & kMetaBoundsW) ? resolveLen(cs.Width, K).first : cm.w;
    } else if (CF & kMetaPercentW) {
      def_w = true;
      def_wv = resolveLen(cs.Width, K).first;
    }
    const node& C = nodes[c];
    const bool empty_leaf = C.kind == kBox && !C.first && !(C.flags & kVirtualList) && !ext[c] &&
                            !(CF & kMetaGrid);
    const float ph = cm.padL + cm.padR;
    bool has_basis = false;
    float base = 0;
    if (CF & kMetaBasis) {
      if (isKeyword(cs.Basis)) return {};
      auto [bv, ok] = resolveLen(cs.Basis, K);
      if (ok) has_basis = true, base = bv;
    } else if (grow > 0) {
      // With grow and no usable basis the child starts from 0 and ignores its own width; the base
      // is raised to its padding further down.
      has_basis = true;
    }
    if (!has_basis) base = def_w ? def_wv : empty_leaf ? ph : contentWidths(c).first;
    const auto ov = static_cast<uint8_t>(cs.Overflow);
    const bool auto_ok = !(CF & (kMetaScrollX | kMetaScrollY)) && !(nodes[c].flags & kVirtualList) &&
                         !(cm.extra & (kExtraClip | kExtraClipX));
    (void)ov;
    bool min_from_content = false;
    if (CF & kMetaBoundsW) {
      if (isKeyword(cs.MinWidth) || isKeyword(cs.MaxWidth)) return {};
      if (auto [v, ok] = resolveLen(cs.MaxWidth, K); ok) k.maxMain = v;
      if (auto [v, ok] = resolveLen(cs.MinWidth, K); ok) {
        k.minMain = v;
      } else if (auto_ok) {
        min_from_content = true;
        // A fixed width is the min-content contribution of an empty box too.
        const float content = empty_leaf && !(CF & kMetaFixedW) ? ph : intrinsic(c, false);
        // The automatic minimum is the content, but no more than a maximum or a given width:
        // content 80 with a maximum of 50 and a width of 40 gives 40.
        k.minMain = std::min(content, k.maxMain);
        if (def_w) k.minMain = std::min(k.minMain, def_wv);
      }
    } else if (auto_ok) {
      if (CF & kMetaFixedW) {
        // The minimum equals the width itself, so a fixed child without bounds does not shrink
        // below it and the row overflows instead.
        k.minMain = cm.w;
      } else {
        min_from_content = true;
        float content;
        if (empty_leaf) {
          content = ph;
        } else {
          const float least = nodes[c].ipass ? nodes[c].imin : contentWidths(c).second;
          content = std::max(least, ph);
        }
        if (CF & kMetaPercentW) content = std::min(content, def_wv);
        k.minMain = content;
      }
    }
    // Horizontal padding is the floor for all of these sizes. In hyp the minimum is applied last,
    // so it wins over a smaller maximum.
    k.base = std::max(sane(base), ph);
    k.minMain = std::max(sane(k.minMain), ph);
    k.maxMain = std::max(k.maxMain, ph);
    k.hyp = std::max(k.minMain, std::min(k.base, k.maxMain));
    k.main = k.hyp;
    k.grow = grow;
    if (CF & kMetaNoShrink) {
      k.shrink = 0;
    } else {
      const float factor = (CF & kMetaShrinkGiven) ? std::max(0.0f, sane(style(c).Shrink)) : 1;
      // Shrinking is weighted by the width inside the padding: a base of 60 with 10 of padding and
      // factor 1 weighs 50.
      k.shrink = factor * std::max(k.base - ph, 0.0f);
    }
    if (k.shrink > 0 && k.minMain < k.base) can_shrink = true;
    // The width is independent if it is fixed with neither basis nor growth, or if it is definite
    // in a row whose own width is independent. A minimum taken from content rules it out, since a
    // change of content could then change the width.
    if ((has_basis || def_w) && !min_from_content &&
        (((CF & kMetaFixedW) && !has_basis && grow == 0) || layWIndep)) {
      k.flags |= kKidWIndep;
    }
    fkBuf.push_back(k);
  }

  const size_t end = fkBuf.size();
  const size_t n = end - start;
  if (n == 0) {
    invalidateFlow(id);
    return {false, true, 0, 0};
  }
  const float gap = m.gapX;
  const float gap_total = float(n - 1) * gap;
  const float avail = K - gap_total;
  double sum_hyp = 0;
  for (size_t i = start; i < end; i++) sum_hyp += fkBuf[i].hyp;
  bool shrank = false;
  if (sum_hyp < avail) {
    if (sum_grow > 0) {
      double inflexible = 0, flex_base = 0, flex_grow = 0;
      for (size_t i = start; i < end; i++) {
        const fastKid& k = fkBuf[i];
        if (k.grow == 0 || k.base > k.hyp) {
          inflexible += k.hyp;
        } else {
          flex_base += k.base;
          flex_grow += k.grow;
        }
      }
      if (flex_grow > 0) {
        // For an available 100 and two bases of 0 growing by 1 and 3, per is 25 and the widths
        // come to 25 and 75.
        const double per = (double(avail) - inflexible - flex_base) / flex_grow;
        bool inside = true;
        for (size_t i = start; i < end && inside; i++) {
          const fastKid& k = fkBuf[i];
          if (k.grow == 0 || k.base > k.hyp) continue;
          const float t = static_cast<float>(k.grow * per + k.base);
          // The single division holds only if no child crosses its bounds. If one does, the shares
          // of the others change too, and resolveFastFlexible works them out.
          inside = t >= k.minMain && t <= k.maxMain;
        }
        if (inside) {
          for (size_t i = start; i < end; i++) {
            fastKid& k = fkBuf[i];
            if (k.grow == 0 || k.base > k.hyp) continue;
            k.main = static_cast<float>(k.grow * per + k.base);
          }
        } else {
          resolveFastFlexible(start, end, true, avail, gap_total);
        }
      }
    }
  } else if (can_shrink) {
    resolveFastFlexible(start, end, false, avail, gap_total);
    // Set also when the row fits exactly, so children with a shrink weight are then not counted as
    // independent in width.
    shrank = true;
  }
  float used = gap_total, used_h = 0;
  for (size_t i = start; i < end; i++) {
    used += fkBuf[i].main;
    if (fkBuf[i].flags & kKidOpen) {
      // Id and width are copied and the entry is indexed anew afterwards, because a reference
      // would dangle if measuring made fkBuf grow.
      const nodeID c = fkBuf[i].id;
      const float main = fkBuf[i].main;
      const float h = heightAt(c, main, M);
      fkBuf[i].cross = h;
    }
    used_h = std::max(used_h, fkBuf[i].cross);
  }

  // Cut at zero, so an over-full row starts at the left padding edge under every justification.
  const float free = std::max(0.0f, K - used);
  float pos = 0, step = 0;
  // Three children of 20 in 100 without gaps leave 40: case 5 puts them at 0, 40 and 80, case 7 at
  // 10, 40 and 70. A lone child under case 5 stays at the start.
  switch (justify) {
    case 2: pos = free / 2; break;
    case 3: pos = free; break;
    case 5: if (n >= 2) step = free / float(n - 1); break;
    case 6: step = free / float(n); pos = step / 2; break;
    case 7: step = free / float(n + 1); pos = step; break;
    default: break;
  }
  bool overflow = false, leaf_changed = false;
  for (size_t i = start; i < end; i++) {
    const fastKid k = fkBuf[i];
    const nodeID c = k.id;
    // Negative for a child taller than the row: with M 50 and a height of 70, centring gives -10
    // and the child sticks out on both sides.
    const float off = k.align == 2 ? (M - k.cross) / 2 : k.align == 3 ? M - k.cross : 0;
    const float x = pad_l + pos, y = pad_t + off;
    const bool w_indep = (!shrank || k.shrink == 0) && (k.flags & kKidWIndep);
    const bool h_indep = k.flags & kKidHIndep;
    leafResult r = placeArrangeLeaf(c, w_indep && h_indep, x, y, k.main, k.cross, bw, bh);
    if (r.handled) {
      overflow |= r.overflow;
      leaf_changed |= r.changed;
    } else {
      // The position is stored first because the clipped branch reads it back from the node.
      place(c, x, y);
      const bool wi = layWIndep, hi = layHIndep;
      layWIndep = w_indep;
      layHIndep = h_indep;
      if (layClipped) {
        arrangeClipped(c, nodes[c].x, nodes[c].y, k.main, k.cross);
      } else {
        arrange(c, k.main, k.cross);
      }
      layWIndep = wi;
      layHIndep = hi;
      nodes[c].tight = tightAfter(c, w_indep, h_indep);
      overflow |= x < 0 || y < 0 || x + k.main > bw || y + k.cross > bh ||
                  (nodes[c].flags & (kOverflows | kPosed | kAnimating));
    }
    pos += k.main;
    if (i + 1 < end) pos += gap + step;
  }
  if (leaf_changed) markPaintFast(id);
  if (n >= kFlowMin) {
    updateFlowIndex(id, true, !(zUsed && zOrdered(id)));
  } else {
    invalidateFlow(id);
  }
  return {overflow, true, used, used_h};
}

// The first walk checks the children and gathers the out-of-flow ones, the second breaks lines and
// places. Keeping them apart means a decline cannot leave a half-arranged row. Sizes come straight
// from the metadata, so fkBuf is not used.
fastResult engine::fastWrapRow(nodeID id, const layMeta& m, float K, float pad_l, float pad_t, float bw,
                               float bh) {
  size_t kids = 0;
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    const uint16_t fl = nodes[c].flags;
    if ((fl & kHidden) || (fl & (kLeaving | kLayoutAnimated)) == kLeaving) continue;
    if (nodes[c].kind == kGroup) return {};
    const layMeta& cm = metaOf(c);
    const uint32_t CF = lflags(cm);
    if (CF & kMetaOutOfFlow) {
      oofBuf.push_back(c);
      continue;
    }
    // Both sizes must be fixed and the width must fit the row. The comparison is written as a
    // negation so that a NaN width declines too.
    if ((CF & (kMetaFixedW | kMetaFixedH)) != (kMetaFixedW | kMetaFixedH) || (CF & kMaskWrapChild) ||
        !(cm.w <= K)) {
      return {};
    }
    kids++;
  }
  // Sums are formed in the order the general layout forms them, one addition at
  // a time, so that a line exactly as wide as the row breaks, and every card
  // lands, to the same bit.
  float line_w = 0, line_h = 0, off = 0, lines_h = 0, used_w = 0;
  int lines = 0;
  bool line_first = true, overflow = false, leaf_changed = false;
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    const uint16_t fl = nodes[c].flags;
    if ((fl & kHidden) || (fl & (kLeaving | kLayoutAnimated)) == kLeaving) continue;
    const layMeta cm = metaOf(c);
    if (lflags(cm) & kMetaOutOfFlow) continue;
    const float w = cm.w, h = cm.h;
    // Strictly greater: 45 + 10 + 45 in a width of 100 stays on one line, while a third card of 45
    // starts the next.
    if (!line_first && line_w + m.gapX + w > K) {
      used_w = std::max(used_w, line_w);
      lines_h += line_h;
      off += line_h + m.gapY;
      line_w = line_h = 0;
      line_first = true;
    }
    if (line_first) {
      lines++;
    } else {
      line_w += m.gapX;
    }
    const float x = pad_l + line_w, top = pad_t + off;
    line_w += w;
    line_h = std::max(line_h, h);
    line_first = false;
    leafResult r = placeArrangeLeaf(c, true, x, top, w, h, bw, bh);
    if (r.handled) {
      overflow |= r.overflow;
      leaf_changed |= r.changed;
    } else {
      place(c, x, top);
      const bool wi = layWIndep, hi = layHIndep;
      layWIndep = layHIndep = true;
      if (layClipped) {
        arrangeClipped(c, nodes[c].x, nodes[c].y, w, h);
      } else {
        arrange(c, w, h);
      }
      layWIndep = wi;
      layHIndep = hi;
      nodes[c].tight = tightAfter(c, true, true);
      overflow |= x < 0 || top < 0 || x + w > bw || top + h > bh ||
                  (nodes[c].flags & (kOverflows | kPosed | kAnimating));
    }
  }
  if (leaf_changed) markPaintFast(id);
  if (hasFlow) updateFlowIndex(id, true, false);
  // Leaves early because with no lines the gap term below would be negative.
  if (kids == 0) return {overflow, true, 0, 0};
  // The last line was not closed by a break, so its width and height are counted here. Two lines
  // of 20 with a gap of 5 give a height of 45.
  used_w = std::max(used_w, line_w);
  return {overflow, true, used_w, lines_h + line_h + m.gapY * float(lines - 1)};
}

// Tries at most one fast routine; handled false leaves the box to the general road. On success the
// collected out-of-flow children remain in oofBuf from oofStart on.
flexFastResult engine::flexFast(nodeID id, const layMeta& m, bool right_to_left, bool scrolls_x,
                                bool scrolls_y, float K, float M, float pad_l, float pad_t) {
  flexFastResult out;
  out.oofStart = oofBuf.size();
  out.inner = K;
  if (motion || right_to_left || scrolls_x) return out;
  const uint32_t F = lflags(m);
  const uint8_t align = m.align ? m.align : 4;
  const float bw = nodes[id].w, bh = nodes[id].h;
  fastResult r;
  if (!(F & kMetaWrap) && !(F & kMaskSecondDispatch)) {
    if (scrolls_y) M = kUnbounded;
    if (!(F & kMetaRow)) {
      // Start justification needs no free space, so a column of unbounded height can be streamed.
      // With any other justification an unbounded column stays unhandled.
      if (m.justify <= 1 && !bounded(M)) {
        r = streamColumn(id, m, align, K, pad_l, pad_t, bw, bh);
      } else if (bounded(K) && bounded(M)) {
        r = fastCol(id, m, align, m.justify, K, M, pad_l, pad_t, bw, bh);
      }
    } else if (bounded(K) && bounded(M)) {
      r = fastRow(id, m, align, m.justify, K, M, pad_l, pad_t, bw, bh);
    }
  } else if ((F & kMetaWrap) && (F & kMetaRow) && !(F & kMaskWrapDispatch) && m.justify <= 1 &&
             (align == 1 || align == 4) && !scrolls_y && bounded(K) && !style(id).WrapReverse) {
    r = fastWrapRow(id, m, K, pad_l, pad_t, bw, bh);
  }
  if (!r.handled) {
    // Drops the out-of-flow children a declined routine had collected, so the list is as long as
    // it was on entry.
    oofBuf.resize(out.oofStart);
    return out;
  }
  out.handled = true;
  out.overflow = r.overflow;
  out.w = r.w;
  out.h = r.h;
  return out;
}

}  // namespace vesk::ui
