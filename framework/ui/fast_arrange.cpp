// Two shortcuts arrange tries before the general layout of a box: re-laying only
// the one dirty child of a container that keeps its size, and placing a lone
// unwrapped text directly. Each either gives exactly the general layout's result
// or refuses before it changes anything, dirty chain included.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// Takes the place of a zero basis in tryFastArrange when the child grows; a zero basis on a child
// that does not grow becomes a default Length instead.
constexpr style::Length kZeroPercent{-1000000.0f};
// States in which a node's box may not be simply its laid-out one; either shortcut refuses a child
// that has any of them.
constexpr uint16_t kBusy = kHidden | kAnimating | kEntering | kLeaving | kLayoutAnimated;

float nonNegative(float v) { return v > 0 ? v : 0; }

bool extBlocks(const nodeExt* X) { return X && (X->widget || X->snap); }

}  // namespace

// Places one item along one axis and returns whether the alignment code is handled, then position
// and size. With start 10, avail 100 and size 40, code 2 gives position 40 and code 3 gives 70,
// both with size 40; on the cross axis, codes 0 and 4 give position 10 and the full 100. Any other
// code returns false, and the caller must leave the box to the general layout.
std::tuple<bool, float, float> alignSingle(uint8_t a, bool cross, float start, float avail, float size) {
  if (cross && (a == 0 || a == 4)) return {true, start, avail};
  if (a == 0 || a == 1) return {true, start, size};
  if (a == 2) return {true, start + (avail - size) * 0.5f, size};
  if (a == 3) return {true, start + avail - size, size};
  return {false, 0, 0};
}

// Follows the single dirty child from A down to K and re-lays K at its old place and size,
// provided that size cannot depend on what changed inside. If K's height does depend on its
// content, the method calls itself on K with nested set, or measures K to show that the height
// held.
bool engine::tryFastArrange(nodeID A, bool nested, int depth, float w, float h) {
  if (!fastArrange || depth > 12) return false;
  {
    const node& N = nodes[A];
    // The old geometry is reusable only if A was laid at exactly this size, has no layout change
    // of its own, and has one known dirty child.
    if (!N.laid || N.deferred || N.w != w || N.h != h || (N.dirty & kDirtyLayout) ||
        !(N.dirty & kLayoutBelow) || N.kind != kBox || (N.flags & kVirtualList) || N.dirtyKid == 0 ||
        N.dirtyKid == kManyKids) {
      return false;
    }
  }
  if (extBlocks(ext[A].get())) return false;
  const cstyle& as = style(A);
  const bool row = as.Direction == style::Axis::Row;
  if (as.Columns || as.Rows || as.Direction == style::Axis::Stack ||
      as.Align == style::Alignment::Baseline || as.Wrap || as.WrapReverse || (nested && row)) {
    return false;
  }
  nodeID K = nodes[A].dirtyKid;
  // Groups are passed through, so K ends as the first node below A that is not a group. Each group
  // on the way must itself have just one dirty child.
  while (K && K < nodes.size() && nodes[K].kind == kGroup) {
    const node& G = nodes[K];
    if ((G.dirty & kDirtyLayout) || (G.flags & (kHidden | kLeaving)) || G.dirtyKid == 0 ||
        G.dirtyKid == kManyKids) {
      return false;
    }
    K = G.dirtyKid;
  }
  if (!K || K >= nodes.size()) return false;
  {
    const node& k = nodes[K];
    // K's stored x, y, w and h are reused, so it must have been laid before. In a row, a layout
    // change on K itself is refused too, and only changes below it qualify.
    if (!k.laid || !(k.dirty & (kDirtyLayout | kLayoutBelow)) || (row && (k.dirty & kDirtyLayout)) ||
        (k.flags & kBusy)) {
      return false;
    }
  }
  const cstyle& ks = style(K);
  if (ks.AlignSelf == style::Alignment::Baseline || ks.Collapse) return false;
  const auto aov = static_cast<uint8_t>(as.Overflow);
  const bool scroll_x = aov == 4 || aov == 5, scroll_y = aov == 3 || aov == 5;
  bool arrange_k = true;

  if (static_cast<uint8_t>(ks.Attach) != 0) return false;
  // This child is measured against A inside its borders, padding not subtracted: a width of 200
  // with borders of 1 gives 198. Each axis needs a resolvable length or both opposite insets, so
  // content has no say in the size.
  if (static_cast<uint8_t>(ks.Position) == 2) {
    const edges4 b = borders(as);
    const float pw = nonNegative(w - b.l - b.r), ph = nonNegative(h - b.t - b.b);
    const bool wd = resolves(ks.Width, pw) || (resolves(ks.Left, pw) && resolves(ks.Right, pw));
    const bool hd = resolves(ks.Height, ph) || (resolves(ks.Top, ph) && resolves(ks.Bottom, ph));
    // A content keyword as a minimum or maximum sizes the box by its content.
    const bool keys = isKeyword(ks.MinWidth) || isKeyword(ks.MaxWidth) || isKeyword(ks.MinHeight) ||
                      isKeyword(ks.MaxHeight);
    if (!wd || !hd || keys) return false;
    clearDirtyChain(A, K);
  } else {
    const edges4 e = edges(as);
    // A scrolling axis offers unlimited room, so lengths relative to it should not count as
    // resolved there.
    const float iw = scroll_x ? kUnbounded : nonNegative(w - e.l - e.r);
    const float ih = scroll_y ? kUnbounded : nonNegative(h - e.t - e.b);
    uint8_t align = static_cast<uint8_t>(ks.AlignSelf);
    if (!align) align = static_cast<uint8_t>(as.Align);
    if (!align) align = 4;
    const style::Edges& m = ks.Margin;
    const bool margins = m.set || m.Top != 0 || m.Right != 0 || m.Bottom != 0 || m.Left != 0;
    const bool cross_auto = margins && (row ? (autoMargin(m.Top) || autoMargin(m.Bottom))
                                            : (autoMargin(m.Left) || autoMargin(m.Right)));
    const nodeExt* KX = ext[K].get();
    const bool icon = KX && KX->widget && dynamic_cast<iconContent*>(KX->widget.get());
    const bool stretched = align == 4 && !cross_auto && !icon;
    // M is the room along A's direction and X the room across it; the lengths below are swapped to
    // match.
    const float M = row ? iw : ih, X = row ? ih : iw;
    const style::Length main_len = row ? ks.Width : ks.Height;
    const style::Length main_min = row ? ks.MinWidth : ks.MinHeight;
    const style::Length main_max = row ? ks.MaxWidth : ks.MaxHeight;
    const style::Length cross_len = row ? ks.Height : ks.Width;
    const style::Length cross_min = row ? ks.MinHeight : ks.MinWidth;
    const style::Length cross_max = row ? ks.MaxHeight : ks.MaxWidth;
    const float grow = (ks.yieldGrow & (row ? 1 : 2)) ? 0 : ks.Grow;
    style::Length basis = ks.Basis;
    if (basis.v == 0) basis = grow > 0 ? kZeroPercent : style::Length{};
    // E asks whether the main length resolves without any container size, a stricter test than D.
    const bool C = resolves(basis, M), D = resolves(main_len, M), E = resolves(main_len, kUnbounded);

    // The cross size must come from a length or from stretching into bounded room. In a row, an
    // aspect ratio rules out the stretching route.
    const bool cross_fixed =
        resolves(cross_len, X) ||
        (stretched && !isKeyword(cross_len) && bounded(X) && (!row || ks.AspectRatio == 0));
    if (!cross_fixed || isKeyword(cross_min) || isKeyword(cross_max)) return false;

    // A content keyword as the basis (which wins over the length), the main
    // minimum or the main maximum ties the main size to the content.
    const bool main_keyword = isKeyword(ks.Basis) || isKeyword(main_min) || isKeyword(main_max);
    bool F = false;
    if ((C || D) && !main_keyword) {
      F = true;
      const auto kov = static_cast<uint8_t>(ks.Overflow);
      const bool auto_min = !((!row && grow > 0) || (kov >= 2 && kov <= 5) || (row && kov == 6));
      // A length that resolves against M but not on its own can still be pushed up by the content
      // through the automatic minimum. Such a child counts as independent only if it is a virtual
      // list.
      if (!resolves(main_min, M) && !E && auto_min) F = (nodes[K].flags & kVirtualList) != 0;
    }
    // In a nested call A's own height is what is being tested, so a child length derived from it
    // proves nothing; only one that resolves alone will do.
    const bool indep = nested ? E && !main_keyword : F;
    if (!indep) {
      if (row || scroll_x || C || ks.AspectRatio != 0) return false;
      // Cleared before the trial, so each refusal after this point has to restore the chain or the
      // general layout would miss the dirty nodes.
      clearDirtyChain(A, K);
      const nodeID saved = arranging;
      arranging = A;
      const bool done = tryFastArrange(K, true, depth + 1, nodes[K].w, nodes[K].h);
      if (done) {
        arranging = saved;
        arrange_k = false;
      } else {
        const node& k = nodes[K];
        bool kept;
        // The cached height is no evidence if it is absent, was taken in this pass, or belongs to
        // another width. Then K is measured afresh, but only where A scrolls vertically and
        // nothing else shapes K's height: with a laid height of 120, a result of 120 is kept and
        // 134 is refused.
        if (D || k.hpass == 0 || k.hpass == pass || k.hw != k.w) {
          const uint32_t KF = lflags(metaOf(K));
          constexpr uint32_t kSized = kMetaGrow | kMetaYieldGrow | kMetaBasis | kMetaAspect | kMetaBoundsH |
                                      kMetaPercentH | kMetaFixedH;
          kept = false;
          if (scroll_y && !(KF & kSized)) {
            const float kw = nodes[K].w, kh = nodes[K].h;
            const float nat = naturalHeight(K, style(K), kw, ih);
            kept = std::max(nat, padAlong(style(K), false)) == kh;
          }
        } else {
          // The cache speaks for the laid height only when they agree: a measure
          // made while K's subtree waited deferred is newer than K's layout.
          const float kw = k.w, khh = k.hh, kh = k.h;
          kept = khh == kh && naturalHeight(K, style(K), kw, ih) == khh;
        }
        arranging = saved;
        if (!kept) {
          restoreDirtyChain(A, K);
          return false;
        }
      }
    } else {
      // Taken below, once the caches of A are settled.
    }
    // The path is taken.
    node& N = nodes[A];
    // Measurements of A from earlier passes may include the old content, so they are dropped. A
    // nested call keeps the height measured at this same width, since the checks above showed the
    // child's height does not change.
    if (N.ipass != pass) N.ipass = 0;
    if (auto it = altHeight.find(A); it != altHeight.end() && it->second.pass != pass) altHeight.erase(it);
    if (N.hpass != pass && !(nested && w == N.hw)) N.hpass = 0;
    if (indep) clearDirtyChain(A, K);
  }

  if (arrange_k && !nodes[K].deferred) {
    // These members are shared by the whole recursive layout, so they are saved here and put back
    // after K is arranged.
    const nodeID saved_arranging = arranging;
    const layRect saved_clip = layClip;
    const bool saved_clipped = layClipped, wi = layWIndep, hi = layHIndep;
    arranging = A;
    layWIndep = layHIndep = nodes[K].tight;
    const float kx = nodes[K].x, ky = nodes[K].y, kw = nodes[K].w, kh = nodes[K].h;
    if ((aov >= 3 && aov <= 5) && !(nodes[A].flags & (kAnimating | kPosed))) {
      const nodeExt* AX = ext[A].get();
      // The visible window in content coordinates: with scrollY 300 and h 200, it spans 300 to 500
      // vertically.
      layClip = {AX ? AX->scrollX : 0, AX ? AX->scrollY : 0, w, h};
      layClipped = true;
      arrangeClipped(K, kx, ky, kw, kh);
    } else {
      layClipped = false;
      arrange(K, kw, kh);
    }
    arranging = saved_arranging;
    layClip = saved_clip;
    layClipped = saved_clipped;
    layWIndep = wi;
    layHIndep = hi;
  }
  // Overflow found while arranging K is passed up to A, and flow data for A and its parent is
  // invalidated to match.
  if (nodes[K].flags & kOverflows) {
    nodes[A].flags |= kOverflows;
    if (hasFlow) {
      invalidateFlow(A);
      if (nodes[A].parent) invalidateFlow(nodes[A].parent);
    }
  }
  return true;
}

// Places A's only child, an unwrapped text, from its shaped size and A's alignment, without the
// general measuring.
bool engine::tryArrangeSingleText(nodeID A, float w, float h) {
  if (!fastArrange) return false;
  const nodeID T = nodes[A].first;
  if (!T || nodes[T].kind != kText || nodes[T].next || nodes[T].first || (nodes[A].flags & kVirtualList) ||
      motion) {
    return false;
  }
  if (nodes[T].flags & (kBusy | kPosed)) return false;
  if (extBlocks(ext[A].get())) return false;
  const cstyle& as = style(A);
  const auto aov = static_cast<uint8_t>(as.Overflow);
  if (as.Columns || as.Rows || as.Direction == style::Axis::Stack ||
      as.Align == style::Alignment::Baseline || as.Wrap || as.WrapReverse || as.Reverse ||
      (aov >= 3 && aov <= 5) || rtl) {
    return false;
  }
  const cstyle& ts = style(T);
  // Without wrapping, the text's size does not depend on the room offered, which is why it can be
  // shaped below with unlimited width.
  if (!(ts.IsSet(104) && ts.NoWrap)) return false;
  static constexpr int kUnsetUnits[] = {2,  3,  4,  5,  6,  7,  13, 14, 15, 16, 17, 23, 24,
                                        25, 26, 30, 33, 43, 44, 45, 46, 47, 48, 49, 50, 100};
  for (int u : kUnsetUnits) {
    if (ts.IsSet(u)) return false;
  }
  const edges4 ae = edges(as);
  const float l = nonNegative(w - ae.l - ae.r), m = nonNegative(h - ae.t - ae.b);
  // Has to precede shape, which could otherwise return the layout of the old text.
  if (nodes[T].dirty & kDirtyText) {
    dropText(T);
    nodes[T].dirty &= ~kDirtyText;
  }
  const text::Layout& L = shape(T, kUnbounded);
  const float tw = sane(L.Width), th = sane(L.Height);
  const edges4 te = edges(style(T));
  const float o = te.l + tw + te.r, t = te.t + th + te.b;
  // An exact fit is accepted, but text larger than the inner box on either axis goes to the
  // general layout.
  if (o > l || t > m) return false;
  const bool row = as.Direction == style::Axis::Row;
  const auto justify = static_cast<uint8_t>(as.Justify), align = static_cast<uint8_t>(as.Align);
  float x, y, tw2, th2;
  bool ok1, ok2;
  // Justify works along A's direction and align across it, so the two swap axes between row and
  // column. Only align can stretch the text's box.
  if (row) {
    std::tie(ok1, x, tw2) = alignSingle(justify, false, ae.l, l, o);
    std::tie(ok2, y, th2) = alignSingle(align, true, ae.t, m, t);
  } else {
    std::tie(ok1, y, th2) = alignSingle(justify, false, ae.t, m, t);
    std::tie(ok2, x, tw2) = alignSingle(align, true, ae.l, l, o);
  }
  if (!ok1 || !ok2) return false;
  node& N = nodes[T];
  const bool was = N.laid;
  // Compared before the new values overwrite the old ones.
  const bool same_pos = was && N.x == x && N.y == y;
  const bool same = same_pos && N.w == tw2 && N.h == th2;
  N.x = x, N.y = y, N.w = tw2, N.h = th2;
  N.laid = true;
  N.dirty &= ~(kDirtyLayout | kDirtyText | kLayoutBelow);
  N.dirtyKid = 0;
  // Heights cached for the text are discarded, so later measuring starts from the new shape.
  N.hpass = 0;
  altHeight.erase(T);
  if (same) return true;
  moved++;
  // A move also repaints A, while a change of size alone marks just the text.
  if (!same_pos) mark(A, kDirtyPaint);
  mark(T, kDirtyPaint);
  return true;
}

}  // namespace vesk::ui
