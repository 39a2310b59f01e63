// Intrinsic widths, widths in an available width, heights at a width, size
// bounds with content keywords, first baselines, the dirty-chain helpers and the
// window fitter.
#include <algorithm>
#include <cmath>

#include "framework/ui/engine.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_state.h"

namespace vesk::ui {

namespace {

// Takes the place of an unset basis on a growing child before the test for a fixed basis.
constexpr style::Length kZeroPercent{-1000000.0f};

// An explicit Shrink that is not above zero counts like the NoShrink flag; an unset one does not,
// whatever it holds.
bool noShrink(const cstyle& s) { return s.NoShrink || (s.IsSet(26) && !(s.Shrink > 0)); }

}  // namespace

// Without keyword bounds this is plain clampW. Otherwise the maximum is applied before the
// minimum, so the minimum wins a conflict: 150 with a maximum of 100 and a minimum of 120 gives
// 120. The result is not below the padding.
float engine::clampWFor(nodeID id, const cstyle& s, float v, float basis) {
  if (!isKeyword(s.MinWidth) && !isKeyword(s.MaxWidth)) return clampW(s, v, basis);
  v = sane(v);
  if (auto [ok, hi] = resolveWidthBound(id, s.MaxWidth, basis); ok && v > hi) v = hi;
  if (auto [ok, lo] = resolveWidthBound(id, s.MinWidth, basis); ok && v < lo) v = lo;
  return std::max(v, padAlong(s, true));
}

// Returns whether the bound applies, and its value; an unset or unresolvable bound gives false. A
// keyword bound measures the content, padding included.
std::pair<bool, float> engine::resolveWidthBound(nodeID id, style::Length b, float basis) {
  if (b.v == 0) return {false, 0};
  if (auto [v, ok] = resolveLen(b, basis); ok) return {true, v};
  if (!isKeyword(b)) return {false, 0};
  auto [mx, mn] = contentWidths(id);
  if (b.v == -4) return {true, mx};
  if (b.v == -3) return {true, mn};
  // The remaining keyword fits the content into the basis: widths of 300 and 80 give 200 in a
  // basis of 200, 80 in one of 50, and 300 when the basis is unbounded.
  return {true, bounded(basis) ? std::min(mx, std::max(mn, basis)) : mx};
}

std::pair<bool, float> engine::resolveHeightBound(nodeID id, const cstyle& s, style::Length b,
                                                  float w, float basis) {
  if (b.v == 0) return {false, 0};
  if (auto [v, ok] = resolveLen(b, basis); ok) return {true, v};
  if (!isKeyword(b)) return {false, 0};
  // contentHeight works inside the edges, so they come off the width and go back onto the height.
  // With edges of 10 left and right, a width of 100 is measured at 80.
  const edges4 e = edges(s);
  return {true, contentHeight(id, s, std::max(0.0f, w - e.l - e.r)) + e.t + e.b};
}

float engine::clampHFor(nodeID id, const cstyle& s, float v, float w, float basis) {
  if (!isKeyword(s.MinHeight) && !isKeyword(s.MaxHeight)) return clampH(s, v, basis);
  v = sane(v);
  if (auto [ok, hi] = resolveHeightBound(id, s, s.MaxHeight, w, basis); ok && v > hi) v = hi;
  if (auto [ok, lo] = resolveHeightBound(id, s, s.MinHeight, w, basis); ok && v < lo) v = lo;
  return std::max(v, padAlong(s, false));
}

// Returns the maximum first, then the minimum, both with padding. A nonzero ipass means the cached
// pair still holds, so whatever changes the content has to reset it.
std::pair<float, float> engine::contentWidths(nodeID id) {
  if (nodes[id].ipass) return {nodes[id].imax, nodes[id].imin};
  stats.Measured++;
  auto [mx, mn] = measureWidths(id);
  // The node is looked up after measuring, so no reference is held across the recursion.
  node& N = nodes[id];
  N.imax = mx;
  N.imin = mn;
  N.ipass = pass;
  return {mx, mn};
}

std::pair<float, float> engine::measureWidths(nodeID id) {
  const layMeta m = metaOf(id);
  const uint32_t F = lflags(m);
  const float pads = m.padL + m.padR;
  if (nodes[id].kind == kText) {
    // Stale shaped text is dropped before shaping, or the old string's width would be measured.
    if (nodes[id].dirty & kDirtyText) {
      dropText(id);
      nodes[id].dirty &= ~kDirtyText;
    }
    const float W = sane(shape(id, kUnbounded).Width);
    return {W + pads, textLeast(id, W) + pads};
  }
  nodeExt* X = ext[id].get();
  if (nodes[id].flags & kVirtualList) {
    const float W = X && X->virt ? sane(X->virt->contentSize().first) : 0;
    return {W + pads, pads};
  }
  // A fixed height and an aspect ratio fix the width whatever the box holds,
  // as fitWidthIn sizes it; measured by its content instead, a row would lay
  // an empty one out at its edges.
  if (nodes[id].kind == kBox && (F & kMetaAspect)) {
    const cstyle& s = style(id);
    if (isFixed(s.Height)) {
      // A fixed height of 50 with a ratio of 2 makes both widths 100; padding is a floor here and
      // is not added.
      const float v = std::max(sane(resolveLen(s.Height, kUnbounded).first * s.AspectRatio), pads);
      return {v, v};
    }
  }
  if (!nodes[id].first && !(F & kMetaGrid) && !X) return {pads, pads};
  if (X && X->widget) {
    if (auto* cm = dynamic_cast<contentMeasurer*>(X->widget.get())) {
      const float W = sane(cm->measureContent(kUnbounded, kUnbounded).first);
      // An icon keeps its full width as its minimum, while other measured content may shrink to
      // its padding.
      const bool icon = dynamic_cast<iconContent*>(cm) != nullptr;
      return {W + pads, (icon ? W : 0) + pads};
    }
  }
  if ((F & kMetaGrid) && grids()) {
    // The grid is laid out twice, unbounded for the maximum and at width 0 for the minimum; a
    // scrolling grid skips the second pass because its minimum is 0.
    const float mx = sane(layoutGrid(id, false, kUnbounded, kUnbounded).first);
    const float mn =
        (F & (kMetaScrollX | kMetaScrollY)) ? 0 : sane(layoutGrid(id, false, 0, kUnbounded).first);
    return {mx + pads, mn + pads};
  }
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    // One group among the children sends the whole box to the slower walk, as this loop follows
    // plain sibling links.
    if (nodes[c].kind == kGroup) return measureWidthsGrouped(id);
  }

  const bool row = F & kMetaRow, wrap = F & kMetaWrap;
  const float gap = m.gapX;
  float sum_max = 0, sum_min = 0, big_max = 0, big_min = 0;
  int i = 0;
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) {
    const node& C = nodes[c];
    // Hidden children take no room. Leaving ones are skipped too, unless their layout is animated,
    // in which case they still count.
    if ((C.flags & kHidden) || (C.flags & (kLeaving | kLayoutAnimated)) == kLeaving) continue;
    const layMeta& cm = metaOf(c);
    const uint32_t CF = lflags(cm);
    if (CF & kMetaOutOfFlow) continue;
    float cmax = 0, cmin = 0, factor = 1;
    if (!motion && (CF & 0x2250400) == 0x400) {
      cmax = cmin = cm.w;
    } else if (motion || (CF & 0x2254400)) {
      std::tie(cmax, cmin) = intrinsicPair(c);
      const cstyle& cs = style(c);
      if (row) {
        // A fixed basis caps what the child asks for, but not below its automatic minimum: content
        // of 200 and 60 with a basis of 100 and a minimum of 60 gives 100 and 60. A child that may
        // not shrink then has both raised to at least 100.
        if (CF & (kMetaGrow | kMetaBasis)) {
          const float grow = (cs.yieldGrow & 1) ? 0 : cs.Grow;
          style::Length basis = cs.Basis;
          if (basis.v == 0 && grow > 0) basis = kZeroPercent;
          if (isFixed(basis)) {
            const float r = clampWFor(c, cs, resolveLen(basis, kUnbounded).first, kUnbounded);
            if (!(grow > 0)) {
              const float a = autoMinWidth(c);
              cmax = std::max(std::min(cmax, r), a);
              cmin = std::max(std::min(cmin, r), a);
            }
            if (noShrink(cs)) {
              cmax = std::max(cmax, r);
              cmin = std::max(cmin, r);
            }
          }
        }
        if (motion || cs.Collapse) factor = collapseShare(motionIf(*this, c), cs);
        // The animated size replaces the measured one only when the child is not collapsing;
        // otherwise the collapse share does the scaling.
        if (factor == 1 && motion) {
          if (auto [animated, size] = sizing(c, cs, true); animated) cmax = cmin = size;
        }
      }
      if (CF & kMetaMargins) {
        const float mg = marginOf(cs.Margin.Left) + marginOf(cs.Margin.Right);
        cmax += mg;
        cmin += mg;
      }
      // Scaling comes after the margins are added, so a collapsing child gives up its margins
      // along with its width.
      if (factor != 1) {
        cmax *= factor;
        cmin *= factor;
      }
    } else if (C.kind == kBox && !C.first && !(C.flags & kVirtualList) && !(CF & (kMetaGrid | kMetaAspect)) &&
               !ext[c]) {
      // An empty plain box is just its padding; this gives what measureWidths would return,
      // without a call.
      cmax = cmin = cm.padL + cm.padR;
    } else if (C.ipass) {
      cmax = C.imax;
      cmin = C.imin;
    } else {
      std::tie(cmax, cmin) = contentWidths(c);
    }
    // The gap before a child shrinks with it: a gap of 8 at half collapse adds 4. The first
    // counted child has none.
    const float g = i > 0 ? gap * factor : 0;
    sum_max += cmax + g;
    sum_min += cmin + g;
    big_max = std::max(big_max, cmax);
    big_min = std::max(big_min, cmin);
    i++;
  }
  float mx, mn;
  if (row) {
    mx = sum_max;
    // A wrapping row can put each child on its own line, so its minimum is the widest single child
    // and not the sum.
    mn = wrap ? big_min : sum_min;
  } else {
    mx = big_max;
    mn = big_min;
  }
  // A scrolling box can be narrower than its content, which leaves padding as its minimum.
  if (F & (kMetaScrollX | kMetaScrollY)) mn = 0;
  return {sane(mx) + pads, sane(mn) + pads};
}

// Walks the children with flowFrom and nextKid where measureWidths follows sibling links, and
// sends each in-flow one through intrinsicPair. The rules for basis, collapse, margins and gaps
// repeat those in measureWidths, so a change to one belongs in the other too.
std::pair<float, float> engine::measureWidthsGrouped(nodeID id) {
  const layMeta m = metaOf(id);
  const uint32_t F = lflags(m);
  const bool row = F & kMetaRow, wrap = F & kMetaWrap;
  float sum_max = 0, sum_min = 0, big_max = 0, big_min = 0;
  int i = 0;
  for (nodeID c = flowFrom(nodes[id].first, id, false); c; c = nextKid(c, id)) {
    const uint32_t CF = lflags(metaOf(c));
    if (CF & kMetaOutOfFlow) continue;
    auto [cmax, cmin] = intrinsicPair(c);
    const cstyle& cs = style(c);
    float factor = 1;
    if (row) {
      if (CF & (kMetaGrow | kMetaBasis)) {
        const float grow = (cs.yieldGrow & 1) ? 0 : cs.Grow;
        style::Length basis = cs.Basis;
        if (basis.v == 0 && grow > 0) basis = kZeroPercent;
        if (isFixed(basis)) {
          const float r = clampWFor(c, cs, resolveLen(basis, kUnbounded).first, kUnbounded);
          if (!(grow > 0)) {
            const float a = autoMinWidth(c);
            cmax = std::max(std::min(cmax, r), a);
            cmin = std::max(std::min(cmin, r), a);
          }
          if (noShrink(cs)) {
            cmax = std::max(cmax, r);
            cmin = std::max(cmin, r);
          }
        }
      }
      if (motion || cs.Collapse) factor = collapseShare(motionIf(*this, c), cs);
      if (factor == 1 && motion) {
        if (auto [animated, size] = sizing(c, cs, true); animated) cmax = cmin = size;
      }
    }
    if (CF & kMetaMargins) {
      const float mg = marginOf(cs.Margin.Left) + marginOf(cs.Margin.Right);
      cmax += mg;
      cmin += mg;
    }
    cmax *= factor;
    cmin *= factor;
    const float g = i > 0 ? m.gapX * factor : 0;
    sum_max += cmax + g;
    sum_min += cmin + g;
    big_max = std::max(big_max, cmax);
    big_min = std::max(big_min, cmin);
    i++;
  }
  float mx = row ? sum_max : big_max;
  float mn = row ? (wrap ? big_min : sum_min) : big_min;
  if (F & (kMetaScrollX | kMetaScrollY)) mn = 0;
  return {sane(mx) + m.padL + m.padR, sane(mn) + m.padL + m.padR};
}

// Text that may not wrap needs its whole width, and this is tested first, so it also holds for
// single-line text. Other single-line text can shrink to nothing.
float engine::textLeast(nodeID id, float unwrapped) {
  const textStyle ts = textStyleOf(id);
  if (ts.noWrap) return unwrapped;
  if (ts.single) return 0;
  return textWidest(id);
}

// The pair a parent sees, after the node's own width and bounds. A fixed width or a content
// keyword makes both values equal, so the box neither grows nor shrinks with its content range.
std::pair<float, float> engine::intrinsicPair(nodeID id) {
  const cstyle& s = style(id);
  if (isFixed(s.Width)) {
    const float v = clampWFor(id, s, resolveLen(s.Width, kUnbounded).first, kUnbounded);
    return {v, v};
  }
  auto [mx, mn] = contentWidths(id);
  // Read again because contentWidths ran in between; the earlier reference is not used past that
  // call.
  const cstyle& s2 = style(id);
  if (s2.Width.v == -4) {
    const float v = clampWFor(id, s2, mx, kUnbounded);
    return {v, v};
  }
  if (s2.Width.v == -3) {
    const float v = clampWFor(id, s2, mn, kUnbounded);
    return {v, v};
  }
  const float a = clampWFor(id, s2, mx, kUnbounded);
  return {a, clampWFor(id, style(id), mn, kUnbounded)};
}

float engine::intrinsic(nodeID id, bool want_max) {
  const cstyle& s = style(id);
  if (isFixed(s.Width)) return clampWFor(id, s, resolveLen(s.Width, kUnbounded).first, kUnbounded);
  const float wv = s.Width.v;
  auto [mx, mn] = contentWidths(id);
  // A content keyword on the node overrides what the caller asked for: -4 gives the maximum and -3
  // the minimum in either case.
  const float v = (wv == -4 || (wv != -3 && want_max)) ? mx : mn;
  return clampWFor(id, style(id), v, kUnbounded);
}

// The width below which a row item should not be squeezed. A fixed MinWidth decides alone;
// otherwise overflow values 0, 1 and 7 keep the content minimum, and the rest may go down to the
// padding, as may a virtual list.
float engine::autoMinWidth(nodeID id) {
  const cstyle& s = style(id);
  const float pads = padAlong(s, true);
  if (isFixed(s.MinWidth)) return std::max(resolveLen(s.MinWidth, kUnbounded).first, pads);
  const auto ov = static_cast<uint8_t>(s.Overflow);
  if ((ov <= 1 || ov == 7) && !(nodes[id].flags & kVirtualList)) {
    const bool fixed_w = isFixed(s.Width);
    const float fw = resolveLen(s.Width, kUnbounded).first;
    float m = intrinsic(id, false);
    // The fixed width is a cap: with a width of 50 and a MinWidth keyword that resolves to 80,
    // intrinsic gives 80 but the result is 50.
    if (fixed_w) m = std::min(m, fw);
    return std::max(m, pads);
  }
  return pads;
}

// Tries the sources of a width in order: a resolvable width, a keyword, a fixed height times the
// ratio, the widget's own measurement, then the content range fitted into |avail|. Each result
// passes through clampWFor.
float engine::fitWidthIn(nodeID id, float avail, float basis) {
  const cstyle& s = style(id);
  if (resolves(s.Width, basis)) return clampWFor(id, s, resolveLen(s.Width, basis).first, basis);
  if (isKeyword(s.Width)) {
    const float wv = s.Width.v;
    auto [mx, mn] = contentWidths(id);
    float v = wv == -4 ? mx : wv == -3 ? mn : (bounded(avail) ? std::min(mx, std::max(mn, avail)) : mx);
    return clampWFor(id, style(id), v, basis);
  }
  if (s.AspectRatio > 0 && isFixed(s.Height)) {
    return clampWFor(id, s, resolveLen(s.Height, kUnbounded).first * s.AspectRatio, basis);
  }
  const nodeExt* X = ext[id].get();
  if (X && X->widget) {
    if (auto* cm = dynamic_cast<contentMeasurer*>(X->widget.get())) {
      const float pads = padAlong(s, true);
      float space = bounded(avail) ? std::max(avail - pads, 0.0f) : avail;
      // A maximum width narrows the space before the widget is measured, so it measures itself for
      // the width it can really get.
      if (auto [mxw, ok] = resolveLen(s.MaxWidth, basis); ok) {
        space = std::min(space, std::max(mxw - pads, 0.0f));
      }
      const float got = sane(cm->measureContent(space, kUnbounded).first);
      return clampWFor(id, style(id), got + pads, basis);
    }
  }
  auto [mx, mn] = intrinsicPair(id);
  // The content minimum wins over the space: a range of 80 to 300 gives 80 when 50 is available,
  // which overflows.
  const float v = bounded(avail) ? std::min(mx, std::max(mn, avail)) : mx;
  return clampWFor(id, style(id), v, basis);
}

float engine::heightAt(nodeID id, float w, float basis) {
  const float nat = naturalHeight(id, style(id), w, basis);
  return clampHFor(id, style(id), nat, w, basis);
}

float engine::naturalHeight(nodeID id, const cstyle& s, float w, float basis) {
  return naturalHeightConst(id, s, metaOf(id), w, basis).second;
}

// Takes and returns lengths inside the padding, so callers add the edges themselves. The kinds are
// tested from the most specific to the general flex layout, which comes last.
float engine::contentHeight(nodeID id, const cstyle& s, float cw) {
  const layMeta m = metaOf(id);
  const uint32_t F = lflags(m);
  if (nodes[id].kind == kText) {
    if (nodes[id].dirty & kDirtyText) {
      dropText(id);
      nodes[id].dirty &= ~kDirtyText;
    }
    // Text is measured at no less than 1 wide, even when padding uses up the box.
    return textHeight(id, std::max(cw, 1.0f));
  }
  nodeExt* X = ext[id].get();
  if (nodes[id].flags & kVirtualList) return X && X->virt ? sane(X->virt->contentSize().second) : 0;
  if (X && X->widget) {
    if (auto* cm = dynamic_cast<contentMeasurer*>(X->widget.get())) {
      return sane(cm->measureContent(cw, kUnbounded).second);
    }
  }
  if ((F & kMetaGrid) && grids()) return sane(layoutGrid(id, false, cw, kUnbounded).second);
  const bool scrolls_x = F & kMetaScrollX;
  if (F & kMetaStack) return layoutStack(id, s, false, scrolls_x, false, cw, kUnbounded, 0, 0).h;
  // The fast content height gives what the general layout gives for the plain
  // columns and rows it accepts.
  if (heightResult r = contentHeightFast(id, m, cw); r.handled) return r.h;
  return flex(id, s, false, scrolls_x, false, cw, kUnbounded, 0, 0).h;
}

std::pair<float, float> engine::measure(nodeID id, float aw, float ah) {
  // The available width also serves as the basis for percentages.
  const float w = fitWidthIn(id, aw, aw);
  return {w, heightAt(id, w, ah)};
}

std::pair<bool, float> engine::sizing(nodeID id, const cstyle& s, bool horizontal) {
  // A size animation that resizes the box (rather than scaling its content)
  // takes its siblings along: the line gives the box the size it shows now. A
  // growing item keeps its flexed size, and a matched flight sizes the box
  // itself.
  const motionState* r = motionIf(*this, id);
  if (!r) return {false, 0};
  const ui::track* k = r->tracks[kSlotSize];
  if (!k || !(k->moving || k->pending) || r->match.has_value()) return {false, 0};
  // A set yieldGrow bit (1 for width, 2 for height) cancels the item's growth on that axis, so its
  // animated size is still reported.
  if (!(s.yieldGrow & (horizontal ? 1 : 2)) && s.Grow > 0) return {false, 0};
  const Transition* t = transitionOf(s);
  // Size covers both axes, while Width and Height each count only for their own.
  if (!t || t->ScaleContent || !(t->Size || (horizontal ? t->Width : t->Height))) return {false, 0};
  return {true, sane(horizontal ? r->w : r->h)};
}

// Returns the distance from the node's top and whether there is a baseline. It reads laid-out
// widths and positions, so layout must have run for this subtree.
std::pair<float, bool> engine::baselineOf(nodeID id) {
  const layMeta m = metaOf(id);
  if (nodes[id].kind == kText) {
    const text::Layout& L = shape(id, std::max(nodes[id].w - m.padL - m.padR, 0.0f));
    if (L.Lines.size() > 0) return {m.padT + L.Lines[0].Baseline, true};
    return {0, false};
  }
  const nodeExt* X = ext[id].get();
  if (X && X->widget) {
    if (auto* b = dynamic_cast<baseliner*>(X->widget.get())) return b->firstBaseline();
    if (dynamic_cast<contentMeasurer*>(X->widget.get())) return {0, false};
  }
  const cstyle& s = style(id);
  const bool row = s.Direction == style::Axis::Row && !(lflags(m) & kMetaGrid);
  const bool align_base = s.Align == style::Alignment::Baseline;
  nodeID pick = 0, first = 0;
  for (nodeID c = flowFrom(nodes[id].first, id, false); c; c = nextKid(c, id)) {
    const cstyle& cs = style(c);
    if (static_cast<uint8_t>(cs.Position) == 2 || static_cast<uint8_t>(cs.Attach) != 0) continue;
    if (!first) first = c;
    // Outside a row the first in-flow child decides; a row goes on looking for the first child
    // aligned to the baseline.
    if (!row) break;
    if (cs.AlignSelf == style::Alignment::Baseline ||
        (cs.AlignSelf == style::Alignment::Unset && align_base)) {
      pick = c;
      break;
    }
  }
  if (!pick) pick = first;
  if (!pick) return {0, false};
  auto [b, found] = baselineOf(pick);
  // A child at y 12 with its baseline at 14 gives 26; one without a baseline but 30 high gives its
  // bottom edge, 42.
  return {nodes[pick].y + (found ? b : nodes[pick].h), true};
}

// Clears the marks between the two nodes, both ends excluded, except that |top| loses its below
// mark and keeps its own kDirtyLayout. |start| must lie beneath |top|, or the walk runs on to the
// root.
void engine::clearDirtyChain(nodeID top, nodeID start) {
  nodes[top].dirty &= ~kLayoutBelow;
  nodes[top].dirtyKid = 0;
  for (nodeID a = nodes[start].parent; a && a != top; a = nodes[a].parent) {
    nodes[a].dirty &= ~(kDirtyLayout | kLayoutBelow);
    nodes[a].dirtyKid = 0;
  }
}

void engine::restoreDirtyChain(nodeID top, nodeID start) {
  nodeID from = start;
  for (nodeID a = nodes[start].parent; a; a = nodes[a].parent) {
    node& A = nodes[a];
    A.dirty |= kLayoutBelow;
    // dirtyKid names the one child that leads to dirty nodes. When a second, different child turns
    // up it becomes kManyKids, so neither path is lost.
    if (A.dirtyKid == 0) {
      A.dirtyKid = from;
    } else if (A.dirtyKid != from) {
      A.dirtyKid = kManyKids;
    }
    if (a == top) break;
    from = a;
  }
}

void fitter::measure() {
  if (e_->moved == moved_) return;
  moved_ = e_->moved;
  auto [min_w, max_w] = widths_();
  // The window's bounds and the report are in window units; under a zoom the
  // engine lays out in window units divided by it.
  double z = 1;
  // A zoom that is not finite and positive is ignored, which keeps the divisions below valid.
  if (const zoomState* zs = e_->zoom.get(); zs && zs->z != 1 && std::isfinite(zs->z) && zs->z > 0) {
    z = zs->z;
    min_w /= z;
    max_w /= z;
  }
  const nodeID r = e_->root;
  const edges4 ed = edges(e_->style(r));
  const double natural = e_->contentWidths(r).first;
  double d = std::max(natural, min_w);
  // The maximum is applied last and so wins over the minimum; 0 means no maximum.
  if (max_w > 0) d = std::min(d, max_w);
  const float ch = e_->contentHeight(r, e_->style(r), std::max(float(d) - ed.l - ed.r, 0.0f));
  const bool resized = e_->width != laid_[0] || e_->height != laid_[1];
  laid_[0] = e_->width;
  laid_[1] = e_->height;
  // Back to window units: a width of 300 at a zoom of 1.25 is reported as 375.
  const float W = static_cast<float>(d * z);
  const float H = static_cast<float>(z * (ed.t + ch + ed.b));
  if (W == told_[0] && H == told_[1]) return;
  // Stops two sizes from alternating for ever: if 300 by 200 and then 300 by 180 were reported and
  // the resize leads back to 300 by 200, nothing is sent.
  if (resized && W == before_[0] && H == before_[1]) return;
  before_[0] = told_[0];
  before_[1] = told_[1];
  told_[0] = W;
  told_[1] = H;
  // Called after the state is stored, so if the report leads back here the comparisons already see
  // the new size.
  tell_(W, H);
}

}  // namespace vesk::ui
