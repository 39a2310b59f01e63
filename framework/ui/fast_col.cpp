// The fast column: a plain column with bounded content width and height laid out
// in one collection pass, at most one flexing step and one placement pass, and
// the flexible-length loop it shares with the fast row.
//
// Every decline is decided in the collection pass, before any child is moved or
// sized. fkBuf and oofBuf are shared with nested calls, which may grow them:
// entries are read by index and copied, never held by reference across a call
// that can arrange or measure.
#include <algorithm>
#include <limits>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// Tells apart icons, which fastCol measures even under an alignment that stretches other children.
// A node without an extension or widget is no icon.
bool isIcon(const nodeExt* X) {
  return X && X->widget && dynamic_cast<iconContent*>(X->widget.get()) != nullptr;
}

// Cuts fkBuf back to where a call began, on every way out.
struct kidScope {
  std::vector<fastKid>& buf;
  size_t start;
  ~kidScope() { buf.resize(start); }
};

}  // namespace

// Shares out space among fkBuf[from, to) and leaves the results in main; the return value is their
// sum plus gap_total. The caller must have filled base, hyp, the limits and both factors, with
// shrink already scaled by the base size.
float engine::resolveFastFlexible(size_t from, size_t to, bool grow, float avail, float gap_total) {
  const size_t n = to - from;
  double free = avail, sum_factor = 0, total = gap_total;
  auto factor_of = [&](const fastKid& k) { return double(grow ? k.grow : k.shrink); };
  for (size_t i = from; i < to; i++) {
    fastKid& k = fkBuf[i];
    k.flags &= ~(kKidFrozen | kKidMinViolated | kKidMaxViolated);
    k.main = k.hyp;
    total += k.hyp;
    const double f = factor_of(k);
    // A child whose limit already holds it back in the direction of travel cannot flex. With base
    // 50 and a maximum of 30, hyp is 30, so in a growing pass it is frozen there.
    const bool frozen = f == 0 || (grow && k.base > k.hyp) || (!grow && k.hyp > k.base);
    if (frozen) {
      k.flags |= kKidFrozen;
      free -= k.hyp;
    } else {
      // Flexible children count at their base, so free is negative when shrinking. With avail 100
      // and bases 80 and 40, free is -20, and factors 80 and 40 give about 66.7 and 33.3.
      free -= k.base;
      sum_factor += f;
    }
  }
  // Each pass freezes at least one child or ends, so n passes always suffice;
  // the bound also holds for NaN input.
  for (size_t pass_no = 0; pass_no < n && sum_factor != 0; pass_no++) {
    double violation = 0;
    total = gap_total;
    for (size_t i = from; i < to; i++) {
      fastKid& k = fkBuf[i];
      if (!(k.flags & kKidFrozen)) {
        k.flags &= ~(kKidMinViolated | kKidMaxViolated);
        const float target = static_cast<float>(factor_of(k) * free / sum_factor + k.base);
        // The maximum is applied first and the minimum last, so the minimum wins when the two
        // conflict.
        const float clamped = std::max(std::min(target, k.maxMain), k.minMain);
        if (clamped > target) k.flags |= kKidMinViolated;
        if (clamped < target) k.flags |= kKidMaxViolated;
        violation += double(clamped) - double(target);
        k.main = clamped;
      }
      total += k.main;
    }
    if (violation == 0) break;
    // Only the side that dominates is frozen. Two children growing equally from 0 in 100, the
    // first capped at 20, get targets of 50: the violation is -30, the first freezes at 20, and
    // the next pass gives the second 80.
    const uint8_t freeze = violation > 0 ? kKidMinViolated : kKidMaxViolated;
    free = avail;
    sum_factor = 0;
    for (size_t i = from; i < to; i++) {
      fastKid& k = fkBuf[i];
      if (!(k.flags & kKidFrozen) && (k.flags & freeze)) k.flags |= kKidFrozen;
      if (k.flags & kKidFrozen) {
        free -= k.main;
      } else {
        free -= k.base;
        sum_factor += factor_of(k);
      }
    }
  }
  return static_cast<float>(total);
}

// Lays out the children of id in a content box K wide and M tall; bw and bh are the limits used
// for overflow. An empty result means declined, and a taken one carries true as its second field.
// The collection loop fills one fastKid per child in flow, and the placement loop reads them.
fastResult engine::fastCol(nodeID id, const layMeta& m, uint8_t align, uint8_t justify, float K, float M,
                           float pad_l, float pad_t, float bw, float bh) {
  const size_t start = fkBuf.size();
  const size_t oof0 = oofBuf.size();
  kidScope scope{fkBuf, start};
  double sum_grow = 0;
  bool can_shrink = false;

  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    const uint16_t fl = nodes[c].flags;
    // Hidden children take no space, nor do leaving ones, unless the leaving child is also
    // layout-animated.
    if ((fl & kHidden) || (fl & (kLeaving | kLayoutAnimated)) == kLeaving) continue;
    if (nodes[c].kind == kGroup) return {};
    const layMeta cm = metaOf(c);
    const uint32_t CF = lflags(cm);
    if (CF & kMetaOutOfFlow) {
      // These entries stay in oofBuf after the call; kidScope cuts back only fkBuf.
      oofBuf.push_back(c);
      continue;
    }
    if ((CF & kMaskFastChild) || (cm.extra & kExtraBaselineSelf)) return {};
    const cstyle& cs = style(c);
    fastKid k;
    k.id = c;
    k.align = (CF & kMetaAlignSelf) ? static_cast<uint8_t>(cs.AlignSelf) : align;
    const bool w_keys = isKeyword(cs.MinWidth) || isKeyword(cs.MaxWidth);

    // Cross size (width).
    if ((CF & kMetaFixedW) && !(CF & kMetaBoundsW)) {
      k.cross = cm.w;
      k.flags |= kKidCross | kKidWIndep;
    } else if (CF & (kMetaFixedW | kMetaPercentW)) {
      if (w_keys) return {};
      k.cross = clampW(cs, resolveLen(cs.Width, K).first, K);
      k.flags |= kKidCross;
      // A percentage width is only as independent of content as the column's own width, while a
      // fixed one stands by itself.
      if ((CF & kMetaFixedW) || layWIndep) k.flags |= kKidWIndep;
    } else if (k.align == 4) {
      if (isIcon(ext[c].get())) {
        k.cross = fitWidthIn(c, K, K);
        k.flags |= kKidCross;
      } else {
        k.flags |= kKidCross | kKidStretched;
        if (CF & kMetaBoundsW) {
          if (w_keys) return {};
          k.cross = clampW(cs, K, K);
        } else {
          // A stretched child never gets narrower than its padding: with K at 10 and 8 on each
          // side it is 16 wide.
          k.cross = std::max(K, cm.padL + cm.padR);
        }
        if (layWIndep) k.flags |= kKidWIndep;
      }
    } else {
      // The width comes from the content here, so the child is not marked as independent in width.
      k.cross = fitWidthIn(c, K, K);
      k.flags |= kKidCross;
    }

    // Main size (height).
    const float grow = cm.grow > 0 ? sane(cm.grow) : 0;
    sum_grow += grow;
    bool def_h = false;
    float def_hv = 0;
    if (CF & kMetaFixedH) {
      def_h = true;
      def_hv = (CF & kMetaBoundsH) ? resolveLen(cs.Height, M).first : cm.h;
    } else if (CF & kMetaPercentH) {
      def_h = true;
      def_hv = resolveLen(cs.Height, M).first;
    }
    bool has_basis = false;
    float base = 0;
    if (CF & kMetaBasis) {
      if (isKeyword(cs.Basis)) return {};
      auto [bv, ok] = resolveLen(cs.Basis, M);
      if (ok) has_basis = true, base = bv;
    } else if (grow > 0) {
      // A growing child without a basis starts from 0, even if it has a height of its own, so such
      // children share the space by their grow factors alone.
      has_basis = true;
    }
    if (!has_basis) {
      if (def_h) {
        base = def_hv;
      } else if (nodes[c].hpass && (nodes[c].hw == k.cross || nodes[c].hConst)) {
        base = nodes[c].hh;
      } else {
        base = naturalHeightConst(c, style(c), cm, k.cross, M).second;
      }
    }
    const auto ov = static_cast<uint8_t>(cs.Overflow);
    const bool list = nodes[c].flags & kVirtualList;
    bool auto_min = false;
    if (CF & kMetaBoundsH) {
      if (isKeyword(cs.MinHeight) || isKeyword(cs.MaxHeight)) return {};
      if (auto [v, ok] = resolveLen(cs.MaxHeight, M); ok) k.maxMain = v;
      if (auto [v, ok] = resolveLen(cs.MinHeight, M); ok) {
        k.minMain = v;
      } else if (!(ov >= 2 && ov <= 5) && !list && grow == 0) {
        auto_min = true;
        const float content =
            (has_basis || def_h) ? heightAt(c, k.cross, kUnbounded) : clampH(style(c), base, kUnbounded);
        k.minMain = std::min(content, k.maxMain);
        // The content minimum may not exceed the child's own definite height: a height of 50 with
        // content of 80 gives 50, with content of 30 gives 30.
        if (def_h) k.minMain = std::min(k.minMain, def_hv);
      }
    } else if (grow == 0 && !(CF & (kMetaScrollX | kMetaScrollY)) && !list && !(cm.extra & kExtraClip)) {
      auto_min = true;
      if ((CF & kMetaFixedH) && !has_basis) {
        // A plain fixed height is its own minimum, so the child cannot shrink below it and needs
        // no measuring.
        k.minMain = cm.h;
      } else {
        const float content = (has_basis || def_h) ? heightAt(c, k.cross, kUnbounded) : base;
        k.minMain = std::min(content, k.maxMain);
        if (def_h) k.minMain = std::min(k.minMain, def_hv);
      }
    }
    const float pv = cm.padT + cm.padB;
    k.base = std::max(sane(base), pv);
    k.minMain = std::max(sane(k.minMain), pv);
    k.maxMain = std::max(k.maxMain, pv);
    // The size before flexing, with the minimum winning over the maximum. All three inputs have
    // been raised to the padding by now, so it cannot fall below that.
    k.hyp = std::max(k.minMain, std::min(k.base, k.maxMain));
    k.main = k.hyp;
    k.grow = grow;
    if (CF & kMetaNoShrink) {
      k.shrink = 0;
    } else {
      const float factor = (CF & kMetaShrinkGiven) ? std::max(0.0f, sane(style(c).Shrink)) : 1;
      // Shrinking is weighted by the base without padding, so larger children give up more. A base
      // of 60 with 10 of padding and a factor of 2 weighs 100.
      k.shrink = factor * std::max(k.base - pv, 0.0f);
    }
    if (k.shrink > 0 && k.minMain < k.base) can_shrink = true;
    // An automatic minimum is capped at the definite height, so it cannot raise that height and
    // the flag may still be set. It matters only under shrinking, which the placement loop checks
    // through squeezed.
    if (def_h && !has_basis && grow == 0) {
      if ((CF & kMetaFixedH) || layHIndep) k.flags |= kKidHIndep;
    } else if (layHIndep && (def_h || has_basis) && !auto_min) {
      k.flags |= kKidHIndep;
    }
    fkBuf.push_back(k);
  }

  const size_t end = fkBuf.size();
  const size_t n = end - start;
  if (n == 0) {
    // An index from an earlier layout would still list children that are no longer in flow.
    invalidateFlow(id);
    return {false, true, 0, 0};
  }
  const float gap = m.gapY;
  const float gap_total = float(n - 1) * gap;
  const float avail = M - gap_total;
  double sum_hyp = 0;
  for (size_t i = start; i < end; i++) sum_hyp += fkBuf[i].hyp;
  bool shrank = false;
  if (sum_hyp < avail) {
    if (sum_grow > 0) {
      double inflexible = 0, flex_base = 0, flex_grow = 0;
      for (size_t i = start; i < end; i++) {
        const fastKid& k = fkBuf[i];
        // The same test by which the flexible loop freezes a growing child, so both ways agree on
        // who takes part.
        if (k.grow == 0 || k.base > k.hyp) {
          inflexible += k.hyp;
        } else {
          flex_base += k.base;
          flex_grow += k.grow;
        }
      }
      if (flex_grow > 0) {
        // If no child meets a limit, one division settles everything. With 300 available, a fixed
        // 100 and grow factors 1 and 3 from 0, per is 50 and the two get 50 and 150. One result
        // outside its limits sends the whole range through the loop instead.
        const double per = (double(avail) - inflexible - flex_base) / flex_grow;
        bool inside = true;
        for (size_t i = start; i < end && inside; i++) {
          const fastKid& k = fkBuf[i];
          if (k.grow == 0 || k.base > k.hyp) continue;
          const float t = static_cast<float>(k.grow * per + k.base);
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
    shrank = true;
  }
  // Children that do not fit want to shrink: one held at its height only by a
  // minimum from its content would shrink once that content does.
  const bool squeezed = shrank || sum_hyp > avail;
  float used = gap_total;
  for (size_t i = start; i < end; i++) used += fkBuf[i].main;

  // Children taller than the column leave no free space, so centred or end-aligned content then
  // starts at the top instead of moving above it.
  const float free = std::max(0.0f, M - used);
  float pos = 0, step = 0;
  switch (justify) {
    case 2: pos = free / 2; break;
    case 3: pos = free; break;
    // With 60 free and three children, case 5 puts 30 between them, case 6 puts 20 between and 10
    // at the ends, and case 7 puts 15 everywhere. The step is added to the gap.
    case 5: if (n >= 2) step = free / float(n - 1); break;
    case 6: step = free / float(n); pos = step / 2; break;
    case 7: step = free / float(n + 1); pos = step; break;
    default: break;
  }

  const bool not_z = !(zUsed && zOrdered(id));
  bool ordered = n >= kFlowMin && oofBuf.size() == oof0 && not_z;
  std::vector<flowSpan> spans;
  if (ordered) {
    nodeExt* X = ext[id].get();
    if (X && X->flow) {
      // Reuses the old index's storage and marks that index invalid while the children move.
      spans.swap(X->flow->spans);
      spans.clear();
      X->flow->valid = false;
    }
    if (spans.capacity() < n) spans.reserve(n);
  }
  float ink = 0, cross_min = 0, cross_max = 0, used_w = 0;
  bool overflow = false, leaf_changed = false;
  for (size_t i = start; i < end; i++) {
    const fastKid k = fkBuf[i];
    const nodeID c = k.id;
    // A child wider than K gets a negative offset: 140 centred in 100 starts at -20, which may
    // count as overflow below.
    const float off = k.align == 2 ? (K - k.cross) / 2 : k.align == 3 ? K - k.cross : 0;
    const float x = pad_l + off, y = pad_t + pos;
    const bool w_indep = k.flags & kKidWIndep;
    // Under squeezing, a child that can shrink may be held up only by its content, so its height
    // no longer counts as independent.
    const bool h_indep = (!squeezed || k.shrink == 0) && (k.flags & kKidHIndep);
    leafResult r = placeArrangeLeaf(c, w_indep && h_indep, x, y, k.cross, k.main, bw, bh);
    if (r.handled) {
      overflow |= r.overflow;
      leaf_changed |= r.changed;
    } else {
      // Must come before the arranging, as arrangeClipped is given the position stored in the
      // node.
      place(c, x, y);
      const bool wi = layWIndep, hi = layHIndep;
      // These two flags are engine state that nested layout reads, so they describe this child
      // during its arranging and are put back before the next one.
      layWIndep = w_indep;
      layHIndep = h_indep;
      if (layClipped) {
        arrangeClipped(c, nodes[c].x, nodes[c].y, k.cross, k.main);
      } else {
        arrange(c, k.cross, k.main);
      }
      layWIndep = wi;
      layHIndep = hi;
      nodes[c].tight = tightAfter(c, w_indep, h_indep);
      overflow |= x < 0 || y < 0 || x + k.cross > bw || y + k.main > bh ||
                  (nodes[c].flags & (kOverflows | kPosed | kAnimating));
    }
    if (ordered) {
      const node& C = nodes[c];
      const layMeta& cm = metaOf(c);
      if (C.lifted || (C.flags & 0xBE00) || (cm.extra & kExtraStacking) || paintsByHook(ext[c].get())) {
        // The index needs starts and ends that never decrease. With a gap of -30, a child at 0 to
        // 50 followed by one at 20 to 40 breaks this; the index is given up, but the remaining
        // children are still placed.
        ordered = false;
      } else if (!spans.empty() && (C.y < spans.back().start || C.y + C.h < spans.back().end)) {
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
        if (cm.extra & kExtraOverdraw) {
          // Keeps the largest margin by which a child may paint outside its box: a reach of 4 and
          // a blur of 10 give 4 + 30 + 16 = 50.
          ink = std::max(ink, reach(c, false).first + 3 * std::max(sane(style(c).Blur), 0.0f) + 16);
        }
      }
    }
    pos += k.main;
    if (i + 1 < end) pos += gap + step;
    used_w = std::max(used_w, k.cross);
  }
  if (leaf_changed) markPaintFast(id);
  // Called even when ordered is false, so the outcome is recorded for the node either way.
  finishFlowIndex(id, spans, ordered, false, n, ink, cross_min, cross_max, not_z);
  // Both sizes leave out the column's padding, and the height also leaves out the space that
  // justify added.
  return {overflow, true, used_w, used};
}

}  // namespace vesk::ui
