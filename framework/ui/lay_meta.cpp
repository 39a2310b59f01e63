#include "framework/ui/lay_meta.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/layout.h"

namespace vesk::ui {

namespace {

// Positive pixels, the explicit zero and negative lengths have a value of their own.
bool fixedLen(style::Length l) { return l.v > 0 || l.v == -1 || (l.v > -1000000 && l.v <= -100000); }
float fixedValue(style::Length l) {
  if (l.v > 0) return l.v;
  if (l.v == -1) return 0;
  return l.v + 100000;
}
bool percentLen(style::Length l) { return l.v <= -1000000; }

}  // namespace

layMeta computeMeta(const cstyle& s) {
  layMeta m;
  uint32_t f = 0;
  uint8_t x = 0;
  using style::Axis;

  // 1. Direction, grid, wrap and reverse.
  if (s.Direction == Axis::Row) f |= kMetaRow;
  if (s.Direction == Axis::Stack) f |= kMetaStack;
  auto tracks = [](const Payload* p) {
    return p != nullptr && !static_cast<const style::TrackListData*>(p)->tracks.empty();
  };
  if (tracks(s.Columns) || tracks(s.Rows)) f |= kMetaGrid;
  if (s.Wrap || s.WrapReverse) f |= kMetaWrap;
  if (s.Reverse) f |= kMetaReverse;

  // 2. Overflow.
  const auto ov = static_cast<uint8_t>(s.Overflow);
  if (ov == 4 || ov == 5) f |= kMetaScrollX;
  if (ov == 3 || ov == 5) f |= kMetaScrollY;
  if (ov >= 2) {
    f |= kMetaClips;
    x = ov == 2 ? kExtraClip : ov == 6 ? kExtraClipX : 0;
  }

  // 3. Grid placement and self alignment.
  if (s.ColumnStart != 0 || s.RowStart != 0 || s.ColumnSpan != 0 || s.RowSpan != 0 ||
      s.JustifySelf != style::Alignment::Unset || s.AlignSelf != style::Alignment::Unset) {
    x |= kExtraPlacement;
  }

  // 4. Position.
  const auto pos = static_cast<uint8_t>(s.Position);
  const bool attached = static_cast<uint8_t>(s.Attach) != 0;
  const bool offsets = s.Left.v != 0 || s.Right.v != 0 || s.Top.v != 0 || s.Bottom.v != 0;
  if (pos == 2 || attached) {
    f |= kMetaOutOfFlow;
    if (!attached && s.Right.v == 0 && s.Bottom.v == 0) {
      auto ok = [](style::Length l) { return l.v == 0 || fixedLen(l); };
      if (ok(s.Left) && ok(s.Top)) {
        x |= kExtraSimpleAbs;
        m.absL = s.Left.v == 0 ? 0 : fixedValue(s.Left);
        m.absT = s.Top.v == 0 ? 0 : fixedValue(s.Top);
      }
    }
  } else if (pos < 2 && offsets) {
    f |= kMetaRelative;
  }

  // 5. Stacking and drawing outside the box.
  if (pos == 3 || s.ZIndex != 0) x |= kExtraStacking;
  if (s.Shadow.Color.IsSet() || s.Shadows != nullptr || s.Blur > 0) x |= kExtraOverdraw;

  // 6. Border plus padding, taken from edges() so that the paths reading the
  // metadata add the same edges as the general road: summed first and cleaned
  // afterwards, a NaN border would also wipe out the padding beside it.
  const edges4 e = edges(s);
  m.padL = e.l;
  m.padT = e.t;
  m.padR = e.r;
  m.padB = e.b;
  if (m.padL != 0 || m.padT != 0 || m.padR != 0 || m.padB != 0) f |= kMetaEdges;

  // 7. Sizes.
  auto size = [&](style::Length len, style::Length mn, style::Length mx, float edges, uint32_t fixed,
                  uint32_t percent, uint32_t keyword, uint32_t bounds, float* out) {
    *out = 0;
    if (fixedLen(len)) {
      f |= fixed;
      *out = fixedValue(len);
    } else if (percentLen(len)) {
      f |= percent;
    } else if (len.IsIntrinsic()) {
      f |= keyword;
    }
    if (mn.v != 0 || mx.v != 0) {
      f |= bounds;
    } else if (f & fixed) {
      *out = std::max(*out, edges);
    }
  };
  size(s.Width, s.MinWidth, s.MaxWidth, m.padL + m.padR, kMetaFixedW, kMetaPercentW, kMetaKeywordW,
       kMetaBoundsW, &m.w);
  size(s.Height, s.MinHeight, s.MaxHeight, m.padT + m.padB, kMetaFixedH, kMetaPercentH,
       kMetaKeywordH, kMetaBoundsH, &m.h);

  // 8. Margins.
  const auto& mg = s.Margin;
  if (mg.set || mg.Top != 0 || mg.Right != 0 || mg.Bottom != 0 || mg.Left != 0) f |= kMetaMargins;
  if (style::IsAutoMargin(mg.Top) || style::IsAutoMargin(mg.Right) ||
      style::IsAutoMargin(mg.Bottom) || style::IsAutoMargin(mg.Left)) {
    f |= kMetaMargins | kMetaAutoMargin;
  }

  // 9. Flex.
  if (s.Grow > 0) f |= kMetaGrow;
  if (s.yieldGrow != 0) f |= kMetaYieldGrow;
  if (s.Basis.v != 0) f |= kMetaBasis;
  if (s.IsSet(26)) f |= kMetaShrinkGiven;
  if (s.NoShrink || ((f & kMetaShrinkGiven) && !(s.Shrink > 0))) f |= kMetaNoShrink;

  // 10. The rest of the box flags.
  if (s.AspectRatio > 0) f |= kMetaAspect;
  if (s.Collapse) f |= kMetaCollapse;
  if (s.AlignSelf != style::Alignment::Unset) f |= kMetaAlignSelf;
  if (s.Align == style::Alignment::Baseline) f |= kMetaBaseline;
  if (s.Order != 0) f |= kMetaOrder;
  if (s.AlignContent != style::Alignment::Unset) f |= kMetaAlignContent;

  // 11. Gaps and copies.
  m.gapX = s.IsSet(19) ? s.GapX : s.Gap;
  m.gapY = s.IsSet(20) ? s.GapY : s.Gap;
  m.grow = s.Grow;
  m.align = static_cast<uint8_t>(s.Align);
  m.justify = static_cast<uint8_t>(s.Justify);
  if (s.AlignSelf == style::Alignment::Baseline) x |= kExtraBaselineSelf;

  // Broken lengths (NaN, infinite) must not reach layout's sums and compares.
  for (float* v : {&m.padL, &m.padT, &m.padR, &m.padB, &m.gapX, &m.gapY, &m.w, &m.h, &m.grow, &m.absL,
                   &m.absT}) {
    if (std::isnan(*v)) *v = 0;
    *v = std::clamp(*v, -1e29f, 1e29f);
  }
  m.flags = f;
  m.extra = x;
  return m;
}

}  // namespace vesk::ui
