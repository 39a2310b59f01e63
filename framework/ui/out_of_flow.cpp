// Out-of-flow children (absolutely positioned and attached boxes), placed against
// their parent's padding box after its flow layout, and a virtual list's extras.
#include <algorithm>

#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

bool outOfFlow(const cstyle& s) {
  return static_cast<uint8_t>(s.Position) == 2 || static_cast<uint8_t>(s.Attach) != 0;
}

// Column and row fractions of an attachment point code.
std::pair<float, float> pointOf(int code, bool rtl) {
  // Codes 0 to 8 number a 3 by 3 grid row by row. Codes 9 to 11 are the start side and 12 to 14
  // the end side of the three rows, so they swap columns from right to left: 10 becomes 3, the
  // left middle, or 5, the right middle. Anything from 15 up counts as 8, the bottom right corner.
  if (code >= 15) code = 8;
  if (code >= 9) {
    static constexpr int kStart[3] = {0, 3, 6}, kEnd[3] = {2, 5, 8};
    const int r = (code - 9) % 3;
    const bool start = code <= 11;
    code = (start != rtl) ? kStart[r] : kEnd[r];
  }
  return {static_cast<float>(code % 3) * 0.5f, static_cast<float>(code / 3) * 0.5f};
}

}  // namespace

void engine::arrangeOutOfFlow(nodeID id, const cstyle& s, bool right_to_left, rowsOwner* rows, float w,
                              float h) {
  const edges4 b = borders(s);
  // Only the borders come off, not the padding, and borders wider than the box leave 0 and not a
  // negative size.
  const float cw = std::max(0.0f, w - b.l - b.r), ch = std::max(0.0f, h - b.t - b.b);
  for (nodeID c = flowFrom(nodes[id].first, id, false); c; c = nextKid(c, id)) {
    // A virtual list's rows are not placed here; the other out-of-flow children are.
    if (rows && rows->isRow(c)) continue;
    const cstyle& cs = style(c);
    if (outOfFlow(cs)) arrangeOneOutOfFlow(c, cs, right_to_left, b.l, b.t, cw, ch, w, h);
  }
}

// Places and arranges one box. ox, oy, cw and ch describe the padding box that lengths resolve
// against, bw and bh the parent's whole box. Returns true if the child passes that whole box or
// carries one of the flags tested at the end.
bool engine::arrangeOneOutOfFlow(nodeID id, const cstyle& s, bool right_to_left, float ox, float oy,
                                 float cw, float ch, float bw, float bh) {
  auto [L, has_l] = resolveLen(s.Left, cw);
  auto [R, has_r] = resolveLen(s.Right, cw);
  auto [T, has_t] = resolveLen(s.Top, ch);
  auto [B, has_b] = resolveLen(s.Bottom, ch);
  const auto& mg = s.Margin;
  const bool margins = mg.set || mg.Top != 0 || mg.Right != 0 || mg.Bottom != 0 || mg.Left != 0;
  float ml = 0, mt = 0, mr = 0, mb = 0;
  if (margins) ml = marginOf(mg.Left), mt = marginOf(mg.Top), mr = marginOf(mg.Right), mb = marginOf(mg.Bottom);
  // These members are changed for the child's own layout and put back after it, so the next
  // sibling starts from the parent's values.
  const bool saved_w = layWIndep, saved_h = layHIndep;
  const layRect saved_clip = layClip;

  if (static_cast<uint8_t>(s.Attach) != 0) {
    auto [aw, ah] = measure(id, cw, ch);
    // Attach packs two points: a / 15 on the parent and a % 15 on the child. Attach 21 gives a =
    // 20, so the parent's top middle (1) meets the child's right middle (5): with cw 100 and aw
    // 30, x is ox + 50 - 30.
    const int a = static_cast<uint8_t>(s.Attach) - 1;
    auto [pc, pr] = pointOf(a / 15, right_to_left);
    auto [cc, cr] = pointOf(a % 15, right_to_left);
    // Opposite insets both act as shifts here; neither wins over the other, and they don't size
    // the box.
    const float x = ox + cw * pc - aw * cc + L - R + ml - mr;
    const float y = oy + ch * pr - ah * cr + T - B + mt - mb;
    place(id, x, y);
    layWIndep = layHIndep = false;
    // Moves the clip into the child's coordinates, which needs the position just set by place.
    if (layClipped) layClip.X -= nodes[id].x, layClip.Y -= nodes[id].y;
    arrange(id, aw, ah);
    layClip = saved_clip;
    layWIndep = saved_w;
    layHIndep = saved_h;
    nodes[id].tight = false;
    const node& N = nodes[id];
    if (N.x < 0 || N.y < 0 || N.x + aw > bw || N.y + ah > bh) return true;
    return N.flags & (kOverflows | kPosed | kAnimating);
  }

  float width;
  // A width that resolves comes first, then the span between both insets: 200 with 10 and 20
  // leaves 170 before clamping. Otherwise the content is fitted into the space left by the
  // margins.
  if (resolves(s.Width, cw)) {
    width = clampWFor(id, s, resolveLen(s.Width, cw).first, cw);
  } else if (has_l && has_r) {
    width = clampWFor(id, s, cw - L - R - ml - mr, cw);
  } else {
    width = fitWidthIn(id, cw - ml - mr, cw);
  }
  float height;
  // The height follows the same order but comes after the width, which its clamping and measuring
  // take as input.
  if (resolves(s.Height, ch)) {
    height = clampHFor(id, s, resolveLen(s.Height, ch).first, width, ch);
  } else if (has_t && has_b) {
    height = clampHFor(id, s, ch - T - B - mt - mb, width, ch);
  } else {
    height = heightAt(id, width, ch);
  }
  if (margins) {
    // Auto margins share what is left between two insets: with 100 free, two give the left side
    // 50, and a left one alone takes all 100. A right one alone changes nothing, as x is counted
    // from the left.
    if (has_l && has_r) {
      const float free = cw - L - R - width - ml - mr;
      if (free > 0 && autoMargin(mg.Left)) ml += autoMargin(mg.Right) ? free / 2 : free;
    }
    if (has_t && has_b) {
      const float free = ch - T - B - height - mt - mb;
      if (free > 0 && autoMargin(mg.Top)) mt += autoMargin(mg.Bottom) ? free / 2 : free;
    }
  }
  float x, y;
  // Left wins if both insets are set. With neither, the box goes to the side where the reading
  // direction starts.
  if (has_l) {
    x = L + ml;
  } else if (has_r || right_to_left) {
    x = cw - R - width - mr;
  } else {
    x = ml;
  }
  if (has_t) {
    y = T + mt;
  } else if (has_b) {
    y = ch - B - height - mb;
  } else {
    y = mt;
  }
  place(id, ox + x, oy + y);

  const bool w_keys = isKeyword(s.MinWidth) || isKeyword(s.MaxWidth);
  const bool h_keys = isKeyword(s.MinHeight) || isKeyword(s.MaxHeight);
  const bool def_w = resolves(s.Width, cw), def_h = resolves(s.Height, ch);
  // True for a fixed width; a relative width or one spanned by two insets also needs the parent's
  // flag. A fitted width or a keyword limit makes it false.
  const bool w_indep =
      !w_keys && ((def_w && (isFixed(s.Width) || saved_w)) || (!def_w && has_l && has_r && saved_w));
  const bool h_indep =
      !h_keys && ((def_h && (isFixed(s.Height) || saved_h)) || (!def_h && has_t && has_b && saved_h));
  layWIndep = w_indep;
  layHIndep = h_indep;
  if (layClipped) layClip.X -= nodes[id].x, layClip.Y -= nodes[id].y;
  arrange(id, width, height);
  layClip = saved_clip;
  layWIndep = saved_w;
  layHIndep = saved_h;
  nodes[id].tight = tightAfter(id, w_indep, h_indep);
  const node& N = nodes[id];
  if (N.x < 0 || N.y < 0 || N.x + width > bw || N.y + height > bh) return true;
  return N.flags & (kOverflows | kPosed | kAnimating);
}

void engine::arrangeListExtras(nodeID id, rowsOwner* rows, float w, float h) {
  const bool empty = rows->empty();
  rows->setLaidEmpty(empty);
  bool shown = false;
  // The |= does not stop at the first true, so each child gets shown or hidden as needed.
  for (nodeID c = nodes[id].first; c; c = nodes[c].next) shown |= showListExtra(id, c, empty, rows);
  const bool right_to_left = rtl;
  if (empty && shown) {
    const cstyle& s = style(id);
    const edges4 e = edges(s);
    const auto ov = static_cast<uint8_t>(s.Overflow);
    flex(id, s, true, scrollsX(ov), scrollsY(ov), std::max(0.0f, w - e.l - e.r),
         std::max(0.0f, h - e.t - e.b), e.l, e.t);
  }
  // Runs whether or not the list is empty, as out-of-flow children are left out of the showing and
  // hiding above.
  arrangeOutOfFlow(id, style(id), right_to_left, rows, w, h);
}

bool engine::showListExtra(nodeID list, nodeID id, bool empty, rowsOwner* rows) {
  if (nodes[id].kind == kGroup) {
    bool any = false;
    for (nodeID c = nodes[id].first; c; c = nodes[c].next) any |= showListExtra(list, c, empty, rows);
    return any;
  }
  if (rows->isRow(id) || (nodes[id].flags & kRetired) || outOfFlow(style(id))) return false;
  const bool hidden = nodes[id].flags & kHidden;
  if (empty) {
    nodeExt* X = ext[id].get();
    // Brings back just those nodes that this method hid itself, which over records; one hidden for
    // another reason stays hidden.
    if (hidden && X && X->over) {
      nodes[id].flags &= ~kHidden;
      X->over = false;
      mark(id, kDirtyLayout | kDirtyPaint | kDirtyAccess);
      return true;
    }
    return !hidden;
  }
  // Returning before over is set keeps such a node from being shown when the list becomes empty.
  if (hidden) return false;
  nodes[id].flags |= kHidden;
  nodes[id].tight = false;
  x(id).over = true;
  if (focused) {
    bool inside = false;
    // Climbs from the focused node to the root, so focus deep inside the hidden node is found and
    // cleared too.
    for (nodeID a = focused; a; a = nodes[a].parent) {
      if (a == id) {
        inside = true;
        break;
      }
    }
    if (inside) setFocus(0);
  }
  mark(list, kDirtyPaint | kDirtyAccess);
  return false;
}

}  // namespace vesk::ui
