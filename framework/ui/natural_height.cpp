// The height a node wants at a width, with its two caches, and the direct content
// height of plain columns and rows.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

constexpr style::Length kZeroPercent{-1000000.0f};

// A node without an ext or a widget is no icon. contentHeightFast asks this so that an icon in a
// column is fitted to its own width instead of stretched.
bool isIcon(const nodeExt* X) {
  return X && X->widget && dynamic_cast<iconContent*>(X->widget.get()) != nullptr;
}

}  // namespace

// The bool says whether the height holds at any width, which lets a caller reuse it after a
// resize. Answers that follow from style come first and leave both caches untouched; then come the
// node's own cache, altHeight, and last a real measurement, the only path that counts in
// stats.Measured.
std::pair<bool, float> engine::naturalHeightConst(nodeID id, const cstyle& s, const layMeta& m,
                                                  float w, float base) {
  const uint32_t F = lflags(m);
  if (F & kMetaFixedH) return {true, m.h};
  // Against an unbounded base a percentage has nothing to resolve to, so it falls through and is
  // measured like an automatic height: 50% around a child 30 tall gives 30.
  if ((F & kMetaPercentH) && bounded(base)) return {true, resolveLen(s.Height, base).first};
  // The height follows the width, so it is not constant: a ratio of 4 at width 200 gives 50.
  if (F & kMetaAspect) return {false, sane(w / s.AspectRatio)};
  const nodeExt* X = ext[id].get();
  // With no children and nothing that measures itself, only the vertical padding is left: 3 above
  // and 5 below give 8.
  if (nodes[id].kind == kBox && !nodes[id].first && !(nodes[id].flags & kVirtualList) &&
      !(F & kMetaGrid) &&
      !(X && X->widget && dynamic_cast<contentMeasurer*>(X->widget.get()))) {
    return {true, m.padT + m.padB};
  }
  {
    const node& N = nodes[id];
    // A zero hpass means nothing is cached. A constant height answers every width, any other only
    // the exact width it was measured at.
    if (N.hpass && (N.hw == w || N.hConst)) return {N.hConst, N.hh};
  }
  if (!altHeight.empty()) {
    auto it = altHeight.find(id);
    if (it != altHeight.end() && it->second.pass && it->second.w == w) return {false, it->second.h};
  }
  stats.Measured++;
  // Padding wider than the box leaves a content width of zero, not a negative one.
  const float cw = std::max(0.0f, w - m.padL - m.padR);
  auto [constant, inner] = contentHeightWithConst(id, s, m, cw);
  const float outer = sane(inner) + m.padT + m.padB;
  node& N = nodes[id];
  // The previous result moves to altHeight before the new one overwrites it, so measuring at 200,
  // then 30, then 200 again measures twice. A constant result needs no second entry, so an
  // existing one is erased.
  if (!constant && N.hpass) {
    altHeight[id] = {N.hw, N.hh, N.hpass};
  } else if (!altHeight.empty()) {
    altHeight.erase(id);
  }
  N.hw = w;
  N.hh = outer;
  N.hpass = pass;
  N.hConst = constant;
  return {constant, outer};
}

// The order of the tests decides who measures: text, virtual list, self-measuring widget, grid,
// stack, then the fast path, with flex taking whatever the fast path declines. cw is the width
// inside the padding, and the height returned excludes padding too.
std::pair<bool, float> engine::contentHeightWithConst(nodeID id, const cstyle& s, const layMeta& m,
                                                      float cw) {
  const uint32_t F = lflags(m);
  if (nodes[id].kind == kText) {
    // The old shaping must go before textHeight runs, or the height would be that of the previous
    // text. Clearing the bit keeps the next measurement from dropping the fresh layout.
    if (nodes[id].dirty & kDirtyText) {
      dropText(id);
      nodes[id].dirty &= ~kDirtyText;
    }
    const float h = textHeight(id, std::max(cw, 1.0f));
    const textStyle ts = textStyleOf(id);
    // Text held to one line is equally tall at any width.
    return {ts.noWrap || ts.single || ts.maxLines == 1, h};
  }
  nodeExt* X = ext[id].get();
  if (nodes[id].flags & kVirtualList) {
    return {false, X && X->virt ? sane(X->virt->contentSize().second) : 0};
  }
  if (X && X->widget) {
    if (auto* cm = dynamic_cast<contentMeasurer*>(X->widget.get())) {
      const bool icon = dynamic_cast<iconContent*>(cm) != nullptr;
      return {icon, sane(cm->measureContent(cw, kUnbounded).second)};
    }
  }
  if ((F & kMetaGrid) && grids()) return {false, sane(layoutGrid(id, false, cw, kUnbounded).second)};
  const bool scrolls_x = F & kMetaScrollX;
  if (F & kMetaStack) return {false, layoutStack(id, s, false, scrolls_x, false, cw, kUnbounded, 0, 0).h};
  if (heightResult r = contentHeightFast(id, m, cw); r.handled) return {r.constant, r.h};
  return {false, flex(id, s, false, scrolls_x, false, cw, kUnbounded, 0, 0).h};
}

// An empty result means declined, and the caller runs flex instead. A column adds up its children
// and gaps, a row takes its tallest child: heights 10 and 20 with a gap of 5 give 35 in a column
// and 20 in a row.
heightResult engine::contentHeightFast(nodeID id, const layMeta& m, float cw) {
  const uint32_t F = lflags(m);
  if ((F & 0x800000e) || motion) return {};
  if (F & kMetaScrollX) cw = kUnbounded;
  bool constant = true;
  if (!(F & kMetaRow)) {
    float total = 0;
    int n = 0;
    for (nodeID c = flowFrom(nodes[id].first, id, false); c; c = nextKid(c, id)) {
      const layMeta cm = metaOf(c);
      const uint32_t CF = lflags(cm);
      // Skipped before n is counted, so such a child adds no gap either.
      if (CF & kMetaOutOfFlow) continue;
      if (CF & kMetaCollapse) return {};
      const cstyle& cs = style(c);
      float mt = 0, mr = 0, mb = 0, ml = 0;
      bool auto_h = false;
      if (CF & kMetaMargins) {
        mt = marginOf(cs.Margin.Top), mr = marginOf(cs.Margin.Right);
        mb = marginOf(cs.Margin.Bottom), ml = marginOf(cs.Margin.Left);
        auto_h = (CF & kMetaAutoMargin) && (autoMargin(cs.Margin.Left) || autoMargin(cs.Margin.Right));
      }
      float outer;
      if ((CF & kMaskStoredHeight) == kMetaFixedH) {
        outer = cm.h;
      } else {
        float W;
        if ((CF & kMetaFixedW) && !(CF & kMetaBoundsW)) {
          W = cm.w;
        } else if (resolves(cs.Width, cw)) {
          W = clampWFor(c, cs, resolveLen(cs.Width, cw).first, cw);
        } else {
          // The child's own alignment wins over the container's, and 4 applies when neither is
          // set. Only 4 lets the child fill the width left by its margins; the other cases below
          // fit it to its content.
          const uint8_t al = cs.AlignSelf != style::Alignment::Unset ? static_cast<uint8_t>(cs.AlignSelf)
                             : m.align                              ? m.align
                                                                    : 4;
          if (al != 4 || auto_h || !bounded(cw) || (CF & kMetaKeywordW) || isIcon(ext[c].get())) {
            W = fitWidthIn(c, cw - ml - mr, cw);
          } else {
            W = clampWFor(c, style(c), cw - ml - mr, cw);
          }
        }
        const cstyle& s2 = style(c);
        const float grow = (s2.yieldGrow & 2) ? 0 : s2.Grow;
        style::Length basis = s2.Basis;
        if (basis.v == 0 && grow > 0) basis = kZeroPercent;
        const bool fixed_h = CF & kMetaFixedH;
        const float fixed_hv = fixed_h ? ((CF & kMetaBoundsH) ? resolveLen(s2.Height, kUnbounded).first : cm.h) : 0;
        float base;
        // Set when base comes from the basis, in which case the automatic minimum further down
        // looks up the content height separately.
        bool has_basis = false;
        if (isFixed(basis)) {
          base = resolveLen(basis, kUnbounded).first;
          has_basis = true;
        } else if (isKeyword(basis)) {
          auto [k, v] = naturalHeightConst(c, s2, cm, W, kUnbounded);
          // One child whose height depends on the width makes the whole column depend on it.
          constant &= k;
          base = v;
          has_basis = true;
        } else if (fixed_h) {
          base = fixed_hv;
        } else {
          auto [k, v] = naturalHeightConst(c, s2, cm, W, kUnbounded);
          constant &= k;
          base = v;
        }
        const float pv = cm.padT + cm.padB;
        const auto ov = static_cast<uint8_t>(s2.Overflow);
        const bool auto_min = !(ov >= 2 && ov <= 5) && !(nodes[c].flags & kVirtualList) && grow == 0;
        float lo = 0, hi = kUnbounded;
        if (CF & kMetaBoundsH) {
          // A content keyword as a bound measures the child at W.
          if (isKeyword(s2.MinHeight) || isKeyword(s2.MaxHeight)) constant = false;
          // The maximum is resolved first because it also caps the automatic minimum. An explicit
          // minimum replaces the automatic one.
          auto [okx, mx] = resolveHeightBound(c, style(c), style(c).MaxHeight, W, kUnbounded);
          if (okx) hi = mx;
          auto [okn, mn] = resolveHeightBound(c, style(c), style(c).MinHeight, W, kUnbounded);
          if (okn) {
            lo = mn;
          } else if (auto_min) {
            float content;
            if (has_basis) {
              content = heightAt(c, W, kUnbounded);
              // heightAt returns no constant flag, so it is read from the child's record.
              if (!nodes[c].hConst && !fixed_h) constant = false;
            } else {
              content = clampHFor(c, style(c), base, W, kUnbounded);
            }
            lo = std::min(content, hi);
            if (fixed_h) lo = std::min(lo, fixed_hv);
          }
        } else if (auto_min) {
          float content = base;
          if (has_basis) {
            auto [k, v] = naturalHeightConst(c, style(c), cm, W, kUnbounded);
            constant &= k;
            content = v;
          }
          lo = std::min(std::max(content, pv), kUnbounded);
          if (fixed_h) lo = std::min(lo, fixed_hv);
        }
        // The minimum beats the maximum, and neither goes below the padding. A height of 500 with
        // a content maximum of 11 gives 11; a height of 5 with a content minimum of 11 also gives
        // 11.
        outer = std::max(std::max(lo, pv), std::min(std::max(base, pv), std::max(hi, pv)));
      }
      total += outer + mt + mb;
      if (n > 0) total += m.gapY;
      n++;
    }
    return {constant, true, sane(total)};
  }

  // The children's final widths are not known here, so a row accepts only heights that hold at any
  // width and declines otherwise. Its result is therefore always constant.
  float best = 0;
  for (nodeID c = flowFrom(nodes[id].first, id, false); c; c = nextKid(c, id)) {
    const layMeta cm = metaOf(c);
    const uint32_t CF = lflags(cm);
    if (CF & kMetaOutOfFlow) continue;
    if ((CF & (kMetaAspect | kMetaCollapse)) || (cm.extra & kExtraBaselineSelf)) return {};
    const cstyle& cs = style(c);
    float mt = 0, mb = 0;
    if (CF & kMetaMargins) mt = marginOf(cs.Margin.Top), mb = marginOf(cs.Margin.Bottom);
    float hgt;
    if (CF & kMetaFixedH) {
      if (CF & kMetaBoundsH) {
        if (isKeyword(cs.MinHeight) || isKeyword(cs.MaxHeight)) return {};
        hgt = clampH(cs, cm.h, kUnbounded);
      } else {
        hgt = cm.h;
      }
    } else if (nodes[c].hpass && nodes[c].hConst && !(CF & kMetaBoundsH)) {
      hgt = nodes[c].hh;
    } else {
      if (CF & kMetaBoundsH) return {};
      // The unbounded width is only a probe: the height counts only if it comes back constant.
      auto [k, v] = naturalHeightConst(c, cs, cm, kUnbounded, kUnbounded);
      if (!k) return {};
      hgt = std::max(v, cm.padT + cm.padB);
    }
    best = std::max(best, hgt + mt + mb);
  }
  return {true, true, sane(best)};
}

}  // namespace vesk::ui
