// The general flex layout: items gathered into lines, flexible main sizes, cross
// sizes with baselines, free space handed out (justify, align-content, auto
// margins) and every child placed and arranged, or, in measuring mode, only the
// content size. Everything the fast rows and columns refuse comes here.
#include <algorithm>
#include <cmath>

#include "framework/ui/engine.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_state.h"

namespace vesk::ui {

namespace {

// Stands in for an unset basis on an item that grows, so that such items share the whole line and
// not just what their content leaves over.
constexpr style::Length kZeroPercent{-1000000.0f};

// Puts both shared buffers back to their entry lengths, also when a nested
// arrange throws.
struct bufferMark {
  engine* e;
  size_t kids, lines;
  // Nested layouts push onto the same two buffers, each above the records of its caller.
  // Remembering the lengths on entry lets the destructor drop this call's records and leave the
  // caller's untouched.
  bufferMark(engine* en) : e(en), kids(en->kidsBuf.size()), lines(en->linesBuf.size()) {}
  ~bufferMark() {
    e->kidsBuf.resize(kids);
    e->linesBuf.resize(lines);
  }
  bufferMark(const bufferMark&) = delete;
  bufferMark& operator=(const bufferMark&) = delete;
};

// A NaN fails the comparison and becomes 0 as well, so it does not spread into the sizes.
float nonNegative(float v) { return v > 0 ? v : 0; }

bool marginsZero(const style::Edges& m) {
  return !m.set && m.Top == 0 && m.Right == 0 && m.Bottom == 0 && m.Left == 0;
}

// Breaks items [a, end) into lines appended to |lines|; a line's first item never
// breaks, however wide.
void breakLines(const std::vector<kid>& ks, std::vector<flexLine>& lines, size_t a, size_t end,
                bool wraps, float N, float gap) {
  // Items add up with the gap in front of all but a line's first. In 320 with items of 100 and a
  // gap of 10 the sum goes 100, 210, 320, and the third still fits because only more than N
  // breaks; a fourth would reach 430 and opens a new line. The gap is scaled by f, so a collapsing
  // item brings only its share of it. An empty range adds no line.
  bool open = false;
  flexLine cur;
  for (size_t i = a; i < end; i++) {
    const kid& k = ks[i];
    const float outer = k.ms + k.hyp + k.me;
    if (open && wraps && cur.main + k.f * gap + outer > N) {
      cur.b = static_cast<int>(i);
      growFor(lines);
      lines.push_back(cur);
      open = false;
    }
    if (!open) {
      cur = flexLine{};
      cur.a = static_cast<int>(i);
      open = true;
    } else {
      cur.main += k.f * gap;
    }
    cur.main += outer;
  }
  if (open) {
    cur.b = static_cast<int>(end);
    growFor(lines);
    lines.push_back(cur);
  }
}

}  // namespace

// Spreads the free space of one line by grow or shrink factors until no limit is broken, and
// returns the line's main size with gaps. avail is the space without gaps. Example: 150 for two
// items of base 100, equal weights and minimums of 90 and 0. Both first come to 75, the first is
// held at 90 and frozen, and the second then takes the remaining 60.
float resolveFlexible(std::vector<kid>& ks, size_t a, size_t b, bool grow, float avail, float gaps) {
  float result = gaps;
  double free = avail, sum = 0;
  auto factor = [grow](const kid& k) { return grow ? k.grow : k.shrink; };
  for (size_t i = a; i < b; i++) {
    kid& k = ks[i];
    k.flags &= ~kFlexFrozen;
    k.main = k.hyp;
    const float fa = factor(k);
    // An item that its maximum already holds below its base cannot grow, and one that its minimum
    // holds above its base cannot shrink. Such items, those without a factor and those of fixed
    // size keep their hypothetical size and only reduce the free space.
    const bool frozen = fa == 0 || (k.flags & kFlexFixed) || (grow ? k.hyp < k.base : k.hyp > k.base);
    if (frozen) {
      k.flags |= kFlexFrozen;
      free -= double(k.hyp) + double(k.ms) + double(k.me);
    } else {
      free -= double(k.base) + double(k.ms) + double(k.me);
      sum += double(fa);
    }
    result += k.hyp + k.ms + k.me;
  }
  // A round that does not end the loop freezes at least one item, so there are never more rounds
  // than items. When the last factor is gone, the sizes and the sum of the latest round stand.
  for (size_t round = a; round < b && sum != 0; round++) {
    result = gaps;
    double V = 0;
    for (size_t i = a; i < b; i++) {
      kid& k = ks[i];
      if (k.flags & kFlexFrozen) {
        result += k.ms + k.main + k.me;
        continue;
      }
      const float t = static_cast<float>(double(factor(k)) * free / sum + double(k.base));
      k.flags &= ~(kFlexMinViolated | kFlexMaxViolated);
      // The minimum is applied last and so wins over a smaller maximum.
      const float c = std::max(k.minMain, std::min(t, k.maxMain));
      if (c > t) k.flags |= kFlexMinViolated;
      if (c < t) k.flags |= kFlexMaxViolated;
      V += double(c) - double(t);
      k.main = c;
      result += k.ms + c + k.me;
    }
    if (V == 0) break;
    // V is what clamping added in total. If positive, too much space was handed out, so the items
    // held at their minimum are frozen; if negative, those held at their maximum. At zero the
    // clamped sizes already add up to the space, and the loop has ended above.
    const uint16_t bit = V > 0 ? kFlexMinViolated : kFlexMaxViolated;
    free = avail;
    sum = 0;
    for (size_t i = a; i < b; i++) {
      kid& k = ks[i];
      if (!(k.flags & kFlexFrozen) && (k.flags & bit)) k.flags |= kFlexFrozen;
      if (k.flags & kFlexFrozen) {
        free -= double(k.main) + double(k.ms) + double(k.me);
      } else {
        // Items still flexible start again from their base, not from the size of the last round,
        // since the free space is worked out afresh.
        free -= double(k.base) + double(k.ms) + double(k.me);
        sum += double(factor(k));
      }
    }
  }
  return result;
}

// With commit false this only measures and returns the content size. With commit true the box's
// own size must already be in its node, because the inner box is taken from there, and the
// children are placed from originX and originY.
flexResult engine::flex(nodeID id, const cstyle& s, bool commit, bool widthUnbounded,
                        bool heightUnbounded, float availW, float availH, float originX,
                        float originY) {
  bufferMark keep(this);
  // These mark where this call's own records start. Line ranges are absolute positions in kidsBuf,
  // and records are reached by index because a nested layout may grow the buffer and move it,
  // which would leave references dangling.
  const size_t k0 = kidsBuf.size();
  const size_t l0 = linesBuf.size();
  flexResult out;

  // 1-3: inner box, available sizes, direction.
  float W0 = availW, H0 = availH;
  if (commit) {
    const edges4 e = edges(s);
    W0 = nonNegative(nodes[id].w - e.l - e.r);
    H0 = nonNegative(nodes[id].h - e.t - e.b);
  }
  if (widthUnbounded) availW = kUnbounded;
  if (heightUnbounded) availH = kUnbounded;
  const bool row = s.Direction == style::Axis::Row;
  float N = row ? availW : availH;
  float O = row ? availH : availW;
  const bool right_to_left = commit && rtl;
  const bool wraps = s.Wrap || s.WrapReverse;
  const auto [gap_x, gap_y] = gaps(s);
  const float main_gap = row ? gap_x : gap_y, cross_gap = row ? gap_y : gap_x;
  const uint8_t box_align = s.Align == style::Alignment::Unset ? 4 : static_cast<uint8_t>(s.Align);

  // 4: gather the items.
  bool any_order = false, any_baseline = false;
  for (nodeID c = flowFrom(nodes[id].first, id, commit); c;
       c = commit ? nextKidCommit(c, id) : nextKid(c, id)) {
    const cstyle& cs = style(c);
    // These children take neither space nor a gap; the result only tells the caller that there are
    // some.
    if (static_cast<uint8_t>(cs.Position) == 2 || static_cast<uint8_t>(cs.Attach) != 0) {
      out.outOfFlow = true;
      continue;
    }
    kid k;
    k.id = c;
    k.order = cs.Order;
    any_order |= k.order != 0;
    if (!marginsZero(cs.Margin)) {
      const style::Edges& m = cs.Margin;
      const float ms = row ? m.Left : m.Top, me = row ? m.Right : m.Bottom;
      const float xs = row ? m.Top : m.Left, xe = row ? m.Bottom : m.Right;
      // The bits are 1 and 2 for the leading and trailing main margin, 4 and 8 for the cross ones.
      // A test against 12 therefore asks for an automatic margin on either cross side.
      k.autoM = (autoMargin(ms) ? 1 : 0) | (autoMargin(me) ? 2 : 0) | (autoMargin(xs) ? 4 : 0) |
                (autoMargin(xe) ? 8 : 0);
      k.ms = marginOf(ms), k.me = marginOf(me), k.xs = marginOf(xs), k.xe = marginOf(xe);
    }
    k.align = cs.AlignSelf == style::Alignment::Unset ? box_align : static_cast<uint8_t>(cs.AlignSelf);
    any_baseline |= k.align == 8;
    const nodeExt* X = ext[c].get();
    const bool icon = X && X->widget && dynamic_cast<iconContent*>(X->widget.get());
    const bool stretchable = k.align == 4 && !(k.autoM & 12) && !icon;
    // A grow that is not above zero is none; a huge one is capped as the fast
    // rows and columns cap it, so that its share of free space stays finite.
    const float g = (cs.yieldGrow & (row ? 1 : 2)) || !(cs.Grow > 0) ? 0 : sane(cs.Grow);
    k.grow = nonNegative(g);

    // Main and cross size from the style.
    const style::Length main_len = row ? cs.Width : cs.Height;
    const float main_ref = row ? availW : availH;
    const bool main_definite = resolves(main_len, main_ref);
    const float main_size = main_definite ? resolveLen(main_len, main_ref).first : 0;
    if (row) {
      if (stretchable && !resolves(cs.Height, availH) && !isKeyword(cs.Height) && cs.AspectRatio == 0) {
        k.flags |= kFlexStretch;
      }
      if (resolves(cs.Height, availH)) {
        // A content keyword bound needs the item's width, known only once the
        // main sizes are resolved; the cross size is then measured with them.
        if (!isKeyword(cs.MinHeight) && !isKeyword(cs.MaxHeight)) {
          k.cross = clampH(cs, resolveLen(cs.Height, availH).first, availH);
          k.flags |= kFlexCross;
        }
      } else if ((k.flags & kFlexStretch) && bounded(availH) && !wraps) {
        // In a single line of known height the stretched height is known before the main sizes: 40
        // with margins of 4 above and below gives 32. A wrapped line's height depends on its
        // items, so there the cross size waits for steps 8 and 12.
        k.cross = clampH(cs, availH - k.xs - k.xe, availH);
        k.flags |= kFlexCross;
      }
    } else {
      if (stretchable && !resolves(cs.Width, availW) && !isKeyword(cs.Width)) k.flags |= kFlexStretch;
      if (resolves(cs.Width, availW)) {
        k.cross = clampWFor(c, cs, resolveLen(cs.Width, availW).first, availW);
      } else if ((k.flags & kFlexStretch) && bounded(availW) && !wraps) {
        k.cross = clampWFor(c, cs, availW - k.xs - k.xe, availW);
      } else {
        k.cross = fitWidthIn(c, availW - k.xs - k.xe, availW);
      }
      // In a column each item has its cross size from here on, because the heights measured below
      // for basis and limits depend on the width.
      k.flags |= kFlexCross;
    }

    // Basis.
    style::Length B = cs.Basis;
    // If this basis does not resolve against the main size, the automatic branch below takes over
    // and the item starts from its own size or content after all.
    if (B.v == 0 && g > 0) B = kZeroPercent;
    float basis = 0;
    bool auto_basis = false;
    if (resolves(B, N)) {
      basis = resolveLen(B, N).first;
    } else if (isKeyword(B)) {
      basis = row ? resolveWidthBound(c, B, availW).second : naturalHeight(c, style(c), k.cross, availH);
    } else {
      auto_basis = true;
      if (main_definite) {
        basis = main_size;
      } else if (row) {
        basis = isKeyword(cs.Width) ? resolveWidthBound(c, cs.Width, availW).second
                                    : contentWidths(c).first;
      } else {
        basis = naturalHeight(c, style(c), k.cross, availH);
      }
    }
    basis = sane(basis);

    // Limits.
    const cstyle& cs2 = style(c);
    auto [has_max, max_v] = row ? resolveWidthBound(c, cs2.MaxWidth, availW)
                                : resolveHeightBound(c, cs2, cs2.MaxHeight, k.cross, availH);
    k.maxMain = has_max ? sane(max_v) : kUnbounded;
    auto [has_min, min_v] = row ? resolveWidthBound(c, cs2.MinWidth, availW)
                                : resolveHeightBound(c, cs2, cs2.MinHeight, k.cross, availH);
    if (has_min) {
      k.minMain = sane(min_v);
    } else {
      const auto ov = static_cast<uint8_t>(cs2.Overflow);
      const bool clips = ov >= 2 && ov <= (row ? 6 : 5);
      // Without a minimum of its own an item may not shrink below its content, unless it clips, is
      // a virtual list or grows in a column. These can become smaller than what they hold.
      if (!(nodes[c].flags & kVirtualList) && !clips && (row || g == 0)) {
        float m;
        if (row) {
          m = std::min(intrinsic(c, false), k.maxMain);
        } else {
          const float h = (!auto_basis || (main_definite && bounded(availH)))
                              ? heightAt(c, k.cross, kUnbounded)
                              : clampH(style(c), basis, kUnbounded);
          m = std::min(h, k.maxMain);
        }
        // A definite size caps the automatic minimum. An item set to 100 with content of 40 may
        // shrink to 40; with content of 160 it stops at 100, its own size.
        if (main_definite) m = std::min(m, main_size);
        k.minMain = sane(m);
      }
    }
    const cstyle& cs3 = style(c);
    const float P = padAlong(cs3, row);
    // Padding is the floor for all three values, even for a maximum: a maximum of 10 with padding
    // of 16 becomes 16.
    k.base = std::max(basis, P);
    k.minMain = std::max(k.minMain, P);
    k.maxMain = std::max(k.maxMain, P);
    k.hyp = std::max(k.minMain, std::min(k.base, k.maxMain));

    // Shrink.
    float sh = 1;
    if (cs3.NoShrink) {
      sh = 0;
    } else if (cs3.IsSet(26)) {
      sh = nonNegative(sane(cs3.Shrink));
    }
    // Shrinking is weighted by the size above the padding, so large items give up more. Bases of
    // 200 and 100 with no padding and equal factors that are 60 too wide lose 40 and 20.
    k.shrink = sh * (k.base - P);

    // Collapse, or a size a motion runs. A collapse in motion takes the
    // fraction its animation has reached, in either direction.
    const float collapse = collapseShare(motionIf(*this, c), cs3);
    if (collapse < 1) {
      // The line counts only the collapsed share, while full keeps the size the box is arranged
      // at. An item of 80 at a quarter takes up 20 and is still laid out at 80, so its content
      // does not reflow while it moves. Margins shrink alike, and f does the same for the gap.
      k.f = collapse;
      k.full = k.hyp;
      k.base = k.hyp = k.hyp * collapse;
      k.ms *= collapse;
      k.me *= collapse;
      k.flags |= kFlexFixed;
    } else if (auto [animated, size] = sizing(c, cs3, row); animated) {
      k.full = k.hyp;
      k.base = k.hyp = sane(size);
      k.flags |= kFlexFixed;
    }
    growFor(kidsBuf);
    kidsBuf.push_back(k);
  }
  const size_t kend = kidsBuf.size();
  const size_t count = kend - k0;
  // The frame loop counts this frame too: it ends at 0, and the buffer goes
  // only after two frames that need no layout.
  if (kend > 64) kidsIdle = -1;

  // 6: order (stable: equal orders keep document order).
  if (any_order && count >= 2) {
    auto by_order = [](const kid& a, const kid& b) { return a.order < b.order; };
    if (count <= 32) {
      for (size_t i = k0 + 1; i < kend; i++) {
        const kid v = kidsBuf[i];
        size_t j = i;
        while (j > k0 && kidsBuf[j - 1].order > v.order) {
          kidsBuf[j] = kidsBuf[j - 1];
          j--;
        }
        kidsBuf[j] = v;
      }
    } else {
      // The same order as the insertion sort, without its quadratic cost on long
      // rows.
      std::stable_sort(kidsBuf.begin() + static_cast<std::ptrdiff_t>(k0), kidsBuf.end(), by_order);
    }
  }
  // With an unbounded main size nothing can be too wide, so all items go into one line.
  breakLines(kidsBuf, linesBuf, k0, kend, wraps && bounded(N), N, main_gap);
  const size_t lend = linesBuf.size();
  const size_t nlines = lend - l0;

  // 7: flexible lengths.
  for (size_t li = l0; li < lend; li++) {
    flexLine& L = linesBuf[li];
    const size_t a = L.a, b = L.b;
    if (!bounded(N)) {
      for (size_t i = a; i < b; i++) kidsBuf[i].main = kidsBuf[i].hyp;
      continue;
    }
    float gap_sum = 0;
    for (size_t i = a + 1; i < b; i++) gap_sum += kidsBuf[i].f * main_gap;
    // breakLines counted the gaps into L.main. They come off both sides here, because
    // resolveFlexible hands out only the space between them.
    const float outer = L.main - gap_sum;
    const bool grow = N - gap_sum > outer;
    bool flexes = false;
    for (size_t i = a; i < b && !flexes; i++) {
      const kid& k = kidsBuf[i];
      if (k.flags & kFlexFixed) continue;
      // If no item can move in the needed direction, the hypothetical sizes stand and the rounds
      // are skipped; L.main is then already right.
      flexes = grow ? (k.grow > 0 && k.base <= k.hyp) : (k.shrink > 0 && k.base >= k.hyp);
    }
    if (flexes) {
      L.main = resolveFlexible(kidsBuf, a, b, grow, N - gap_sum, gap_sum);
    } else {
      for (size_t i = a; i < b; i++) kidsBuf[i].main = kidsBuf[i].hyp;
    }
  }

  // 8: cross sizes and baselines.
  for (size_t li = l0; li < lend; li++) {
    const size_t a = linesBuf[li].a, b = linesBuf[li].b;
    float line_cross = 0;
    for (size_t i = a; i < b; i++) {
      if (!(kidsBuf[i].flags & kFlexCross)) {
        const kid& k = kidsBuf[i];
        const float h = heightAt(k.id, (k.flags & kFlexFixed) ? k.full : k.main, availH);
        // heightAt may run a nested layout that moves the buffer, so the result goes in by index
        // and the record is fetched anew below.
        kidsBuf[i].cross = h;
      }
      const kid& k = kidsBuf[i];
      line_cross = std::max(line_cross, k.xs + k.cross + k.xe);
    }
    float base = 0, below = 0;
    bool based = false;
    if (any_baseline && !s.WrapReverse) {
      for (size_t i = a; i < b; i++) {
        if (kidsBuf[i].align != 8 || (kidsBuf[i].autoM & 12)) continue;
        if (row) {
          const nodeID c = kidsBuf[i].id;
          const float bw = kidsBuf[i].main, bh = kidsBuf[i].cross;
          if (!commit && nodes[c].laid && (nodes[c].w != bw || nodes[c].h != bh)) {
            // The measurement arranges the child at another size than its last
            // layout; the next commit must lay it out again. The box being
            // arranged arranges its children after measuring them, so the mark
            // climbs only up to it: a mark left on it would outlast its
            // arrangement, with no mark above it, and stop every later mark
            // from below at it.
            nodes[id].dirty |= kDirtyLayout;
            for (nodeID p = nodes[id].parent; p && p != arranging; p = nodes[p].parent) {
              node& Pn = nodes[p];
              if (Pn.kind == kGroup) continue;
              if (Pn.flags & kVirtualList) break;
              Pn.dirty |= kLayoutBelow;
              Pn.dirtyKid = kManyKids;
            }
          }
          // A measurement runs under whatever independence its caller's
          // arrangement set; the child's size here depends on its content
          // all the same, and its children must not be left tight by it.
          const bool wi = layWIndep, hi = layHIndep;
          layWIndep = layHIndep = false;
          arrange(c, bw, bh);
          layWIndep = wi;
          layHIndep = hi;
          auto [off, found] = baselineOf(c);
          kid& k = kidsBuf[i];
          // An item without a baseline uses its bottom edge. The record is looked up again before
          // this, since arrange may have moved the buffer.
          k.baseline = (found ? off : k.cross) + k.xs;
          k.flags |= kFlexArranged;
        } else {
          kid& k = kidsBuf[i];
          k.baseline = right_to_left ? k.xe + k.cross : k.xs;
        }
        kid& k = kidsBuf[i];
        k.flags |= kFlexBaseline;
        // The line needs the largest part above the baseline plus the largest below it, which may
        // come from different items. Heights of 20 and 24 with baselines at 12 and 20 give 20 + 8
        // = 28, more than either item.
        base = based ? std::max(base, k.baseline) : k.baseline;
        const float part = k.xs + k.cross + k.xe - k.baseline;
        below = based ? std::max(below, part) : part;
        based = true;
      }
    }
    flexLine& L = linesBuf[li];
    L.cross = line_cross;
    if (based) {
      L.base = base;
      L.cross = std::max(L.cross, base + below);
    }
  }

  // 9-11: line cross sizes, the cross extent and align-content.
  if (!wraps && nlines == 1 && bounded(O)) linesBuf[l0].cross = O;
  float M = 0;
  for (size_t li = l0; li < lend; li++) M += linesBuf[li].cross;
  if (nlines > 1) M += cross_gap * static_cast<float>(nlines - 1);
  float first_off = 0, extra = 0;
  const auto ac = static_cast<uint8_t>(s.AlignContent);
  if (ac != 0 && bounded(O) && nlines >= 1 && (wraps || nlines > 1)) {
    const float free = O - M, F = nonNegative(free);
    const float n = static_cast<float>(nlines);
    // Only the plain offsets follow a negative free space, so centred lines stick out on both
    // sides; the spreading cases use F and stay at zero. With three lines and 60 free, case 5 puts
    // 30 between lines, case 6 puts 10 before and 20 between, and case 7 puts 15 in each place.
    switch (ac) {
      case 2: first_off = free < 0 ? free / 2 : F / 2; break;
      case 3: first_off = free < 0 ? free : F; break;
      case 4:
        if (free > 0) {
          for (size_t li = l0; li < lend; li++) linesBuf[li].cross += free / n;
          M = O;
        }
        break;
      case 5: extra = nlines > 1 ? F / (n - 1) : 0; break;
      case 6: first_off = F / (2 * n), extra = F / n; break;
      case 7: first_off = extra = F / (n + 1); break;
      default: break;
    }
  }

  // 12: stretch.
  for (size_t li = l0; li < lend; li++) {
    const float lc = linesBuf[li].cross;
    for (size_t i = linesBuf[li].a; i < static_cast<size_t>(linesBuf[li].b); i++) {
      const kid k = kidsBuf[i];
      // Items sized in step 4 pass through here too, since only now is the final cross size of
      // their line known, including what align-content may have added.
      if (!(k.flags & kFlexStretch)) continue;
      const cstyle& cs = style(k.id);
      const float width = (k.flags & kFlexFixed) ? k.full : k.main;
      // A content keyword bound measures the item, which runs a nested layout
      // on the shared buffer: the record is written back by index.
      const float cross = row ? clampHFor(k.id, cs, lc - k.xs - k.xe, width, availH)
                              : clampWFor(k.id, cs, lc - k.xs - k.xe, availW);
      kidsBuf[i].cross = cross;
    }
  }

  // 13: content size.
  float Lmax = 0;
  for (size_t li = l0; li < lend; li++) Lmax = std::max(Lmax, linesBuf[li].main);
  out.w = row ? Lmax : M;
  out.h = row ? M : Lmax;
  // Measuring ends here with no child placed, though step 8 may have arranged those aligned on a
  // baseline.
  if (!commit) return out;

  // 14: used sizes.
  if (!bounded(N)) N = (row ? widthUnbounded : heightUnbounded) ? std::max(Lmax, row ? W0 : H0) : Lmax;
  // An axis left open by its flag uses the larger of content and inner box, so alignment has the
  // whole box to work with. If it was open only because the caller gave no bound, the content
  // decides.
  if (!bounded(O)) O = (row ? heightUnbounded : widthUnbounded) ? std::max(M, row ? H0 : W0) : M;

  // 15: placement.
  const bool from_start = s.Reverse == (right_to_left && row);
  // A reversed wrap and, in a column, right to left each turn the cross side round; together they
  // cancel out.
  const bool cross_from_start = (right_to_left && !row) == s.WrapReverse;
  const auto justify = static_cast<uint8_t>(s.Justify);
  const float box_w = nodes[id].w, box_h = nodes[id].h;
  bool leaf_changed = false;
  float cross_off = first_off;
  for (size_t li = l0; li < lend; li++) {
    const size_t a = linesBuf[li].a, b = linesBuf[li].b;
    const float line_main = linesBuf[li].main, line_cross = linesBuf[li].cross;
    const float line_base = linesBuf[li].base;
    // A line that is too long has no free space rather than a negative amount, so centring or end
    // alignment does not push its first item out past the start.
    const float free = nonNegative(N - line_main);
    int autos = 0;
    for (size_t i = a; i < b; i++) autos += ((kidsBuf[i].autoM & 1) ? 1 : 0) + ((kidsBuf[i].autoM & 2) ? 1 : 0);
    const float n = static_cast<float>(b - a);
    float start = 0, step = 0, share = 0;
    if (autos > 0) {
      // Automatic margins take all the free space and leave justify nothing: 60 free with two such
      // margins gives 30 to each.
      share = free / static_cast<float>(autos);
    } else {
      switch (justify) {
        case 2: start = free / 2; break;
        case 3: start = free; break;
        case 5: step = b - a > 1 ? free / (n - 1) : 0; break;
        case 6: step = free / n, start = step / 2; break;
        case 7: start = step = free / (n + 1); break;
        default: break;
      }
    }
    float p = start;
    for (size_t i = a; i < b; i++) {
      const kid k = kidsBuf[i];
      if (i > a) p += (step + main_gap) * k.f;
      float lead = from_start ? k.ms : k.me, trail = from_start ? k.me : k.ms;
      const bool lead_auto = k.autoM & (from_start ? 1 : 2), trail_auto = k.autoM & (from_start ? 2 : 1);
      if (lead_auto) lead = share;
      if (trail_auto) trail = share;
      float box_main = k.main;
      if (k.f < 1) {
        box_main = std::max(k.main, k.full);
      } else if (k.flags & kFlexFixed) {
        box_main = k.full;
      }
      float mo = lead + p;
      // Seen from the far end the position is mirrored: in 300, a first item of 100 lands at 200.
      // The full size is subtracted, because that is the size the box is arranged at.
      if (!from_start) mo = N - mo - box_main;

      const float room = line_cross - k.cross - k.xs - k.xe;
      const bool auto_lead = k.autoM & (cross_from_start ? 4 : 8);
      const bool auto_trail = k.autoM & (cross_from_start ? 8 : 4);
      float co = 0;
      if (auto_lead && auto_trail) {
        co = nonNegative(room) / 2;
      } else if (auto_lead) {
        co = nonNegative(room);
      } else if (auto_trail) {
        co = 0;
      } else if (k.flags & kFlexBaseline) {
        co = line_base - k.baseline;
      } else if (k.align == 2) {
        // The room may be negative here, and an item taller than its line then sticks out equally
        // on both sides. The automatic margins above stop at zero instead.
        co = room / 2;
      } else if (k.align == 3) {
        co = room;
      }
      co += (cross_from_start ? k.xs : k.xe) + cross_off;
      if (!cross_from_start) co = O - co - k.cross;

      float rx = 0, ry = 0;
      // The relative offset goes only into this child's position. It never reaches p or cross_off,
      // so siblings stay where they would be without it.
      if (lflags(metaOf(k.id)) & kMetaRelative) std::tie(rx, ry) = relative(style(k.id), right_to_left, W0, H0);
      const float x = originX + (row ? mo : co) + rx;
      const float y = originY + (row ? co : mo) + ry;
      const float bw = row ? box_main : k.cross, bh = row ? k.cross : box_main;

      const nodeID c = k.id;
      bool leafed = false;
      if (k.f == 1 && !(k.flags & kFlexArranged)) {
        const leafResult r = placeArrangeLeaf(c, false, x, y, bw, bh, box_w, box_h);
        if (r.handled) {
          leaf_changed |= r.changed;
          leafed = true;
        }
      }
      if (!leafed) {
        place(c, x, y);
        // A child arranged for its baseline in step 8 is not arranged again unless stretching or a
        // motion has changed its size since.
        const bool done = (k.flags & kFlexArranged) && nodes[c].w == bw && nodes[c].h == bh;
        if (!done) {
          if (layClipped) {
            arrangeClipped(c, x, y, bw, bh);
          } else {
            arrange(c, bw, bh);
          }
        }
        nodes[c].tight = false;
      }
      if (k.f < 1) {
        // The box keeps its full size; painting and hit testing show only the
        // part of it the line gives the collapse now.
        if (motionState* ms = motionIf(*this, c)) {
          ms->cw = row ? k.main : nodes[c].w;
          ms->ch = row ? nodes[c].h : k.main;
          ms->clipWritten = true;
        }
      }
      // The line moves on by the main size it counted, not by the size of the box, so later items
      // close up while this one collapses.
      p += lead + k.main + trail;
    }
    cross_off += line_cross + cross_gap + extra;
  }
  if (leaf_changed) markPaintFast(id);

  // 16: flow index.
  const bool ordered = count >= kFlowMin && !wraps && !s.Reverse && !right_to_left && !any_order &&
                       !(zUsed && zOrdered(id));
  // The call is also made for a box that does not qualify as long as hasFlow is set, with ordered
  // false to say so. Wrapping, reversing or reordering breaks the match between document order and
  // position along the main axis.
  if (ordered || hasFlow) updateFlowIndex(id, row, ordered);

  // This is the inner width in both directions: the main size of a row, the cross size of a
  // column.
  out.inner = row ? N : O;
  return out;
}

}  // namespace vesk::ui
