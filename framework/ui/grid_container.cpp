// Grid containers: layoutGrid and the window's grid Host. Everything a frame
// keeps is an index into the shared arrays, re-read after every call that can
// lay out a child (and with it a nested grid that grows the arrays).
#include <algorithm>

#include "framework/ui/engine.h"
#include "framework/ui/grid_state.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

namespace gl = gridlayout;

marginsRec gridMargins(const cstyle& s) {
  const style::Edges& m = s.Margin;
  if (m.Left == 0 && m.Right == 0 && m.Top == 0 && m.Bottom == 0) return {};
  const float l = marginOf(m.Left), r = marginOf(m.Right), t = marginOf(m.Top), b = marginOf(m.Bottom);
  return {l + r, t + b, l, t};
}

bool engine::grids() const { return gl::LayoutHook() != nullptr; }

// Runs the installed layout function on the window's one grid state, which is created at the first
// grid. Without a hook the answer is 0 × 0 and no state is made.
std::pair<float, float> engine::layoutGrid(nodeID id, bool arrange, float w, float h) {
  const gl::LayoutFn fn = gl::LayoutHook();
  if (!fn) return {0, 0};
  if (!grid) grid = std::make_shared<gridState>(this);
  // Handed over through the state: GridBegin copies both into its frame before a child is laid
  // out. A nested grid overwrites them here, so later steps of the outer grid have to read the
  // frame's copies.
  grid->w = w;
  grid->h = h;
  // The state stays alive across a nested layout even if it were replaced.
  std::shared_ptr<gridState> keep = grid;
  auto [uw, uh] = fn(*keep, id, arrange, w, h);
  return {sane(uw), sane(uh)};
}

namespace {

void appendTracks(std::vector<gl::Track>& out, const Payload* p) {
  const auto* l = static_cast<const style::TrackListData*>(p);
  if (!l) return;
  // Cleaned like every other length of the box model: the engine sums and
  // compares these and takes no NaN.
  for (const style::Track& t : l->tracks) {
    out.push_back(
        gl::Track{static_cast<uint8_t>(t.kind), sane(t.v), sane(t.min), sane(t.max), t.minContent});
  }
}

uint8_t repeatOf(const Payload* p) {
  const auto* l = static_cast<const style::TrackListData*>(p);
  return l ? static_cast<uint8_t>(l->repeat) : 0;
}

// A width with no fixed, percentage, keyword, bounds or margins: it fills its cell.
constexpr uint32_t kAutoWidthMask = kMetaFixedW | kMetaPercentW | kMetaKeywordW | kMetaBoundsW | kMetaMargins;
// Unlike the width mask this one holds the aspect ratio, because a ratio derives the height from
// the width and must not be replaced by the row's height.
constexpr uint32_t kAutoHeightMask =
    kMetaFixedH | kMetaPercentH | kMetaKeywordH | kMetaBoundsH | kMetaMargins | kMetaAspect;

// Bounds and margins rule the shortcut out: with Width 60 and MaxWidth 50 the raw 60 would be
// wrong, and margins have to be added to the size the track sees.
bool fixedWidth(uint32_t F) { return (F & kMetaFixedW) && !(F & (kMetaBoundsW | kMetaMargins)); }
bool fixedHeight(uint32_t F) { return (F & kMetaFixedH) && !(F & (kMetaBoundsH | kMetaMargins)); }

}  // namespace

// A stable sort of the frame's items by order in two byte passes: it keeps
// document order for equal orders like an insertion sort, in linear time for
// thousands of items and without allocating once the buffers have grown.
void gridState::sortByOrder(size_t base) {
  const size_t n = kids.size() - base;
  perm_.resize(n);
  perm2_.resize(n);
  for (size_t i = 0; i < n; i++) perm_[i] = static_cast<uint32_t>(i);
  // Flips the sign bit so that unsigned byte order matches signed order: -1 becomes 0x7FFF, 0
  // becomes 0x8000 and 1 becomes 0x8001.
  auto key = [&](uint32_t i) { return static_cast<uint16_t>(static_cast<uint16_t>(orders[base + i]) ^ 0x8000); };
  // Low byte first, then high byte. The second pass leaves equal high bytes in the order the first
  // one made, so both passes must be stable.
  for (int shift : {0, 8}) {
    // Counts go one slot up, so after the running sum count[b] is the first output position of
    // byte b; that is why there are 257 slots.
    size_t count[257] = {};
    for (size_t i = 0; i < n; i++) count[((key(perm_[i]) >> shift) & 0xFF) + 1]++;
    for (int b = 0; b < 256; b++) count[b + 1] += count[b];
    for (size_t i = 0; i < n; i++) perm2_[count[(key(perm_[i]) >> shift) & 0xFF]++] = perm_[i];
    perm_.swap(perm2_);
  }
  // Kids, items and orders are permuted alike, since one index names the same child in all three.
  // Writing straight into the arrays would overwrite entries still to be read.
  itemTmp_.assign(items.begin() + long(base), items.end());
  kidTmp_.assign(kids.begin() + long(base), kids.end());
  orderTmp_.assign(orders.begin() + long(base), orders.end());
  for (size_t i = 0; i < n; i++) {
    items[base + i] = itemTmp_[perm_[i]];
    kids[base + i] = kidTmp_[perm_[i]];
    orders[base + i] = orderTmp_[perm_[i]];
  }
}

gl::Begun gridState::GridBegin(uint32_t n) {
  engine& E = *e;
  const cstyle s = E.style(n);
  gridFrame f;
  f.id = n;
  // Lengths of the shared arrays before this grid adds to them: its own entries start here, and
  // GridEnd cuts back to these marks.
  f.tracks = tracks.size();
  f.kids = kids.size();
  f.w = w;
  f.h = h;
  f.nw = E.nodes[n].w;
  f.nh = E.nodes[n].h;
  // Direction follows the nearest node upward that sets one, else the window;
  // a grid measured in indefinite width is left to right.
  f.rtl = gl::definite(w) && rightToLeft(E, n);
  // Left by an exception before the frame is pushed, no GridEnd follows: give
  // the arrays back here.
  struct undo {
    gridState& st;
    size_t kids, tracks, orders;
    bool done = false;
    ~undo() {
      if (done) return;
      st.kids.resize(kids);
      st.items.resize(kids);
      st.tracks.resize(tracks);
      // Orders may be shorter than kids, as it is filled just for grids with a non-zero order;
      // resizing without this test could lengthen it.
      if (st.orders.size() > orders) st.orders.resize(orders);
    }
  } guard{*this, f.kids, f.tracks, std::min(orders.size(), f.kids)};

  bool groups = false;
  // With a group among the children the walk goes through nextKid and flowFrom, which hand out a
  // group's children as the grid's own. Without one, the plain sibling chain is enough.
  for (nodeID c = E.nodes[n].first; c; c = E.nodes[c].next) {
    if (E.nodes[c].kind == kGroup) groups = true;
  }
  bool ordered = false;
  auto next = [&](nodeID c) -> nodeID {
    if (groups) return E.nextKid(c, n);
    for (c = E.nodes[c].next; c; c = E.nodes[c].next) {
      const uint16_t fl = E.nodes[c].flags;
      // A leaving child drops out at once unless kLayoutAnimated is set with it: kLeaving alone
      // compares equal and is passed over, both bits together are not.
      if (!(fl & kHidden) && (fl & (kLeaving | kLayoutAnimated)) != kLeaving) return c;
    }
    return 0;
  };
  nodeID first = E.nodes[n].first;
  if (groups) {
    first = E.flowFrom(first, n, false);
  } else if (first) {
    const uint16_t fl = E.nodes[first].flags;
    if ((fl & kHidden) || (fl & (kLeaving | kLayoutAnimated)) == kLeaving) first = next(first);
  }
  for (nodeID c = first; c; c = next(c)) {
    const layMeta& cm = E.metaOf(c);
    const uint32_t F = E.lflags(cm);
    if (F & kMetaOutOfFlow) {
      f.hasOOF = true;
      continue;
    }
    const cstyle& cs = E.style(c);
    gl::Item it;
    int16_t order = 0;
    if ((cm.extra & kExtraPlacement) || (F & (kMetaOrder | kMetaAutoMargin))) {
      it.Col = std::max<int64_t>(cs.ColumnStart, 0);
      it.Row = std::max<int64_t>(cs.RowStart, 0);
      it.ColSpan = cs.ColumnSpan;
      it.RowSpan = cs.RowSpan;
      order = cs.Order;
    }
    it.Justify = static_cast<uint8_t>(cs.JustifySelf);
    if (!it.Justify) it.Justify = static_cast<uint8_t>(s.JustifyItems);
    it.Align = static_cast<uint8_t>(cs.AlignSelf);
    if (!it.Align) it.Align = static_cast<uint8_t>(s.Align);
    if (F & kMetaAutoMargin) {
      const bool l = autoMargin(cs.Margin.Left), r = autoMargin(cs.Margin.Right);
      // Automatic margins outrank the alignment set above. Justify is in reading direction (1
      // start, 2 centre, 3 end) and GridArrangeAll mirrors later, so in right to left the right
      // margin is the start. An automatic start margin pushes the item to the end, hence 3.
      const bool start = f.rtl ? r : l, end = f.rtl ? l : r;
      if (start && end) {
        it.Justify = 2;
      } else if (start) {
        it.Justify = 3;
      } else if (end) {
        it.Justify = 1;
      }
      const bool t = autoMargin(cs.Margin.Top), b = autoMargin(cs.Margin.Bottom);
      if (t && b) {
        it.Align = 2;
      } else if (t) {
        it.Align = 3;
      } else if (b) {
        it.Align = 1;
      }
    }
    // The flags have to agree with the early returns of GridWidth and GridHeight. For a filling
    // item FixedW is the floor, not the size: paddings 4 and 2 give 6, and GridWidth answers 6
    // even for a narrower cell.
    if (fixedWidth(F)) {
      it.Flags |= gl::kFixedW;
      it.FixedW = cm.w;
    } else if (!(F & kAutoWidthMask)) {
      it.Flags |= gl::kFillW;
      it.FixedW = cm.padL + cm.padR;
    }
    if (fixedHeight(F)) {
      it.Flags |= gl::kFixedH;
      it.FixedH = cm.h;
    } else if (!(F & kAutoHeightMask)) {
      it.Flags |= gl::kFillH;
      it.FixedH = cm.padT + cm.padB;
    }
    if (order != 0 && !ordered) {
      ordered = true;
      // Pads the entries of outer grids and of this grid's earlier items with 0, so that orders
      // lines up with kids before the pushes below. Grids without an order leave the array alone.
      orders.resize(kids.size(), 0);
    }
    kids.push_back(c);
    items.push_back(it);
    if (ordered) orders.push_back(order);
  }
  if (ordered) sortByOrder(f.kids);

  auto add = [&](const Payload* p) {
    const size_t off = tracks.size();
    appendTracks(tracks, p);
    // An offset into the shared array, not a pointer to its elements: nested grids append tracks
    // and may move the storage.
    return gl::Tracks{&tracks, off, tracks.size() - off};
  };
  f.g.Cols = add(s.Columns);
  f.g.Rows = add(s.Rows);
  f.g.AutoCols = add(s.AutoColumns);
  f.g.AutoRows = add(s.AutoRows);
  f.g.ColsRepeat = repeatOf(s.Columns);
  f.g.RowsRepeat = repeatOf(s.Rows);
  f.g.Flow = static_cast<uint8_t>(s.AutoFlow);
  std::tie(f.g.GapX, f.g.GapY) = gaps(s);
  f.g.Justify = static_cast<uint8_t>(s.Justify);
  f.g.AlignContent = static_cast<uint8_t>(s.AlignContent);
  const edges4 ed = edges(s);
  f.x0 = ed.l;
  f.y0 = ed.t;
  grids.push_back(f);
  // Disarmed after the push, which may itself throw; from here on GridEnd has to give the entries
  // back.
  guard.done = true;

  gl::Begun b;
  b.g = f.g;
  b.items = &items;
  b.base = static_cast<int>(f.kids);
  b.count = kids.size() - f.kids;
  b.scratch = &scratch;
  return b;
}

std::pair<float, float> gridState::GridIntrinsic(int i) {
  engine& E = *e;
  const nodeID c = kids[size_t(i)];
  const layMeta cm = E.metaOf(c);
  const uint32_t F = E.lflags(cm);
  if ((F & kMetaFixedW) && !(F & (kMetaPercentW | kMetaBoundsW | kMetaMargins))) return {cm.w, cm.w};
  const float m = gridMargins(E.style(c)).h;
  if (F & kMetaPercentW) {
    // A percentage has no cell to refer to yet, so the child is measured without a limit, and
    // minimum and maximum are the same.
    const float v = E.fitWidthIn(c, kUnbounded, kUnbounded) + m;
    return {v, v};
  }
  const nodeExt* X = E.ext[c].get();
  const bool measurer = X && X->widget && dynamic_cast<contentMeasurer*>(X->widget.get());
  if ((F & kMetaAspect) || measurer) {
    const float mx = E.fitWidthIn(c, kUnbounded, kUnbounded);
    const float mn = E.fitWidthIn(c, 0, kUnbounded);
    return {mn + m, mx + m};
  }
  // intrinsicPair puts the maximum first, the reverse of this method's result.
  auto [mx, mn] = E.intrinsicPair(c);
  if (F & kMetaBoundsW) mn = E.fitWidthIn(c, 0, 0);
  return {mn + m, mx + m};
}

float gridState::GridWidth(int i, bool stretch, float cw) {
  engine& E = *e;
  const size_t k = size_t(i);
  if (area.size() < kids.size()) area.resize(kids.size(), 0);
  // Remembered for GridHeight, which needs the cell's width to measure a child with a definite
  // width again.
  area[k] = cw;
  const nodeID c = kids[k];
  const layMeta cm = E.metaOf(c);
  const uint32_t F = E.lflags(cm);
  if (fixedWidth(F)) return cm.w;
  if (stretch && !(F & kAutoWidthMask)) return std::max(cw, cm.padL + cm.padR);
  const cstyle& s = E.style(c);
  const float m = gridMargins(s).h;
  const float room = std::max(cw - m, 0.0f);
  const bool definite_w = isFixed(s.Width) || (isPercent(s.Width) && bounded(cw));
  if (!stretch || definite_w || isKeyword(s.Width)) return E.fitWidthIn(c, room, room) + m;
  // Margins come off before the bounds apply and go back on afterwards: a 100 cell with margins 8
  // and 6 leaves 86 and answers 100, while a minimum of 120 without margins answers 120.
  return E.clampWFor(c, s, room, cw) + m;
}

float gridState::GridHeight(int i, bool stretch, float wd, float ah) {
  engine& E = *e;
  const size_t k = size_t(i);
  const nodeID c = kids[k];
  const layMeta cm = E.metaOf(c);
  const uint32_t F = E.lflags(cm);
  if (fixedHeight(F)) return cm.h;
  if (stretch && bounded(ah) && !(F & kAutoHeightMask)) return std::max(ah, cm.padT + cm.padB);
  const cstyle s = E.style(c);
  const marginsRec m = gridMargins(s);
  const float avail = bounded(ah) ? std::max(ah - m.v, 0.0f) : ah;
  const float g = std::max(wd - m.h, 0.0f);
  if (stretch && !isFixed(s.Height) && !isPercent(s.Height) && !isKeyword(s.Height) && bounded(ah) &&
      !(F & kMetaAspect)) {
    return E.clampHFor(c, s, avail, g, avail) + m.v;
  }
  const bool definite_w = isFixed(s.Width) || (isPercent(s.Width) && k < area.size() && bounded(area[k]));
  if (!definite_w) return E.heightAt(c, g, avail) + m.v;
  float wide = wd;
  // |wd| is already the resolved width, so a definite width is measured against the cell again:
  // 50% in a 100 cell has |wd| 50, and measuring in that would give 25. A cell of 0 or one not
  // recorded falls back to |wd|.
  if (k < area.size() && area[k] > 0) wide = area[k];
  return E.measure(c, std::max(wide - m.h, 0.0f), avail).second + m.v;
}

float gridState::GridBaseline(int i, float wd, float ht) {
  engine& E = *e;
  const nodeID c = kids[size_t(i)];
  const marginsRec m = gridMargins(E.style(c));
  const float hh = std::max(ht - m.v, 0.0f);
  // Arranged first because the baseline is read from the laid-out child. A child without one uses
  // its bottom edge, and the top margin is added so that the result counts from the outer top.
  E.arrange(c, std::max(wd - m.h, 0.0f), hh);
  auto [b, has] = E.baselineOf(c);
  return m.t + (has ? b : hh);
}

void gridState::GridArrangeAll(int base, const std::vector<gl::Box>& boxes, size_t from, size_t count) {
  engine& E = *e;
  // A copy, since arranging a child may run a nested grid that pushes onto |grids| and moves the
  // frames. The two flags are gathered in locals and written back at the end, when the nested
  // frames are gone again.
  const gridFrame f = grids.back();
  bool over = f.over, paint = f.parentPaintDirty;
  for (size_t k = 0; k < count; k++) {
    const gl::Box b = boxes[from + k];
    const nodeID c = kids[size_t(base) + k];
    float x = b.X, y = b.Y;
    // Mirrors within the grid's width: in 200 an item 100 wide at 0 moves to 100.
    if (f.rtl) x = f.w - x - b.W;
    const layMeta cm = E.metaOf(c);
    const uint32_t F = E.lflags(cm);
    bool full = true;
    if (F & (kMetaMargins | kMetaRelative)) {
      const cstyle& s = E.style(c);
      const marginsRec m = gridMargins(s);
      float rx = 0, ry = 0;
      if (F & kMetaRelative) std::tie(rx, ry) = relative(s, f.rtl, f.w, f.h);
      x = f.x0 + x + m.l + rx;
      y = f.y0 + y + m.t + ry;
      E.place(c, x, y);
      E.arrange(c, std::max(b.W - m.h, 0.0f), std::max(b.H - m.v, 0.0f));
      E.nodes[c].tight = false;
    } else {
      x += f.x0;
      y += f.y0;
      node& N = E.nodes[c];
      // A childless box directly under the grid, with nothing that needs a full arrange, is
      // written in place below. One inside a group fails the parent test and goes through place
      // and arrange.
      const bool leaf = N.kind == kBox && !N.first && N.parent == f.id && !(N.flags & 0x1700) && !E.ext[c] &&
                        !(F & (kMetaGrid | kMetaScrollX | kMetaScrollY)) && !E.motion;
      if (leaf) {
        full = false;
        // Cleaned before the comparison: a NaN differs from itself and would make the leaf count
        // as moved at every layout.
        const float W = std::max(0.0f, sane(b.W)), H = std::max(0.0f, sane(b.H));
        x = sane(x), y = sane(y);
        if (!N.laid || N.x != x || N.y != y || N.w != W || N.h != H) {
          E.stats.Arranged++;
          E.moved++;
          N.x = x, N.y = y, N.w = W, N.h = H;
          N.laid = true;
          N.deferred = false;
          N.dirty &= ~(kDirtyLayout | kLayoutBelow);
          N.dirtyKid = 0;
          N.flags &= ~kOverflows;
          N.tight = false;
          if (!E.access && !E.painting) {
            // Sets the leaf's bit alone; the container's repaint is asked for once, in GridEnd,
            // through parentPaintDirty.
            N.dirty |= kDirtyPaint;
          } else {
            E.mark(c, kDirtyPaint);
          }
          paint = true;
        } else {
          if ((N.dirty & (kDirtyLayout | kLayoutBelow)) || N.deferred) {
            E.stats.Arranged++;
            N.deferred = false;
            N.dirty &= ~(kDirtyLayout | kLayoutBelow);
            N.dirtyKid = 0;
            N.flags &= ~kOverflows;
          }
          N.tight = false;
        }
      } else {
        E.place(c, x, y);
        E.arrange(c, b.W, b.H);
        E.nodes[c].tight = false;
      }
    }
    const node& C = E.nodes[c];
    if (C.x < 0 || C.y < 0 || C.x + C.w > f.nw || C.y + C.h > f.nh) over = true;
    if (full && (C.flags & (kOverflows | kPosed | kAnimating))) over = true;
  }
  gridFrame& back = grids.back();
  back.over = over;
  back.parentPaintDirty = paint;
}

void gridState::GridEnd(uint32_t id, int base, bool arrange, const gl::Result&) {
  const gridFrame f = grids.back();
  grids.pop_back();
  if (arrange) {
    if (f.parentPaintDirty) e->markPaintFast(id);
    // Copied at every arranging end, not only after a repaint: the driver reads
    // both after every arranged grid, and a stale copy would skip the
    // out-of-flow children or keep a wrong overflow flag.
    lastHasOOF = f.hasOOF;
    lastOver = f.over;
  }
  const size_t b = static_cast<size_t>(base);
  kids.resize(b);
  items.resize(b);
  tracks.resize(f.tracks);
  if (orders.size() > b) orders.resize(b);
  // Cut as well so that a later grid at the same indices finds zeros, not widths left by this one:
  // growing fills new entries with 0, and GridHeight takes a 0 as not recorded.
  if (area.size() > b) area.resize(b);
}

}  // namespace vesk::ui
