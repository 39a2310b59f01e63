// Auto-placement: every item gets a 0-based cell and spans, definite items
// first, then items locked to one axis, then the rest behind a cursor, sparse or
// dense. The occupancy grid is a flat run of the scratch's occ pool, given back
// before returning.
#include <algorithm>

#include "framework/internal/gridlayout/gridlayout.h"

namespace vesk::gridlayout::internal {

namespace {

// The occupancy grid of row flow: |cols| columns, rows added on demand, row by
// row; cells outside it are free.
struct rowGrid {
  std::vector<bool>& occ;
  size_t off;
  int64_t cols;
  int64_t rows = 0;

  bool freeAt(int64_t r, int64_t c, int64_t rs, int64_t cspan) const {
    for (int64_t y = r; y < r + rs && y < rows; y++) {
      for (int64_t x = c; x < c + cspan && x < cols; x++) {
        if (occ[off + size_t(y * cols + x)]) return false;
      }
    }
    return true;
  }
  void take(int64_t r, int64_t c, int64_t rs, int64_t cspan) {
    if (r + rs > rows) {
      rows = r + rs;
      occ.resize(off + size_t(rows * cols), false);
    }
    for (int64_t y = r; y < r + rs; y++) {
      for (int64_t x = c; x < c + cspan && x < cols; x++) occ[off + size_t(y * cols + x)] = true;
    }
  }
};

// The occupancy grid of column flow: stored column by column. The row count
// grows when an item ends below it; the storage grows by doubling (re-laying the
// stored columns), so many items that each add a row stay linear.
struct colGrid {
  std::vector<bool>& occ;
  size_t off;
  int64_t rows;
  int64_t stride = rows;
  int64_t cols = 0;

  bool freeAt(int64_t c, int64_t r, int64_t cspan, int64_t rs) const {
    for (int64_t x = c; x < c + cspan && x < cols; x++) {
      for (int64_t y = r; y < r + rs && y < rows; y++) {
        if (occ[off + size_t(x * stride + y)]) return false;
      }
    }
    return true;
  }
  void take(int64_t c, int64_t r, int64_t cspan, int64_t rs) {
    if (r + rs > rows) rows = r + rs;
    if (rows > stride) {
      const int64_t ns = std::max(rows, stride * 2);
      occ.resize(off + size_t(cols * ns), false);
      for (int64_t x = cols - 1; x >= 0; x--) {
        for (int64_t y = ns - 1; y >= 0; y--) {
          occ[off + size_t(x * ns + y)] = y < stride && occ[off + size_t(x * stride + y)];
        }
      }
      stride = ns;
    }
    if (c + cspan > cols) {
      cols = c + cspan;
      occ.resize(off + size_t(cols * stride), false);
    }
    for (int64_t x = c; x < c + cspan; x++) {
      for (int64_t y = r; y < r + rs; y++) occ[off + size_t(x * stride + y)] = true;
    }
  }
};

// A span as the engine reads it; a negative one reaches the end of the explicit
// tracks. Spans and starts are cut so no item reaches past kMaxTracks.
void normalise(int64_t& start, int64_t& span, int64_t explicit_count) {
  start = std::clamp<int64_t>(start, 0, kMaxTracks) - 1;
  if (span == 0) {
    span = 1;
  } else if (span < 0) {
    span = std::max<int64_t>(explicit_count - std::max<int64_t>(start, 0), 1);
  }
  span = std::clamp<int64_t>(span, 1, kMaxTracks);
  if (start >= 0) start = std::min(start, kMaxTracks - span);
}

struct occScope {
  std::vector<bool>& occ;
  size_t len;
  ~occScope() { occ.resize(len); }
};

}  // namespace

std::pair<int64_t, int64_t> placeColumn(Scratch& sc, const Grid& g, std::vector<Item>& items, size_t base,
                                        size_t n, int64_t c0, int64_t r0, bool dense) {
  occScope scope{sc.occ, sc.occ.size()};
  colGrid grid{sc.occ, sc.occ.size(), r0};
  int64_t last_col = -1;
  auto put = [&](Item& it, int64_t c, int64_t r) {
    it.Col = c, it.Row = r;
    grid.take(c, r, it.ColSpan, it.RowSpan);
    last_col = std::max(last_col, c + it.ColSpan - 1);
  };
  for (size_t k = 0; k < n; k++) {
    Item& it = items[base + k];
    if (it.Col >= 0 && it.Row >= 0) put(it, it.Col, it.Row);
  }
  for (size_t k = 0; k < n; k++) {
    Item& it = items[base + k];
    if (it.Col < 0 || it.Row >= 0) continue;
    int64_t r = 0;
    while (!grid.freeAt(it.Col, r, it.ColSpan, it.RowSpan)) r++;
    put(it, it.Col, r);
  }
  int64_t cc = 0, cr = 0;
  for (size_t k = 0; k < n; k++) {
    Item& it = items[base + k];
    if (it.Col >= 0) continue;
    if (it.Row < 0) {
      if (dense) cc = 0, cr = 0;
      while (true) {
        if (cr + it.RowSpan > grid.rows) {
          cc++, cr = 0;
          continue;
        }
        if (grid.freeAt(cc, cr, it.ColSpan, it.RowSpan)) break;
        cr++;
      }
      put(it, cc, cr);
      cr += it.RowSpan;
    } else {
      int64_t c = dense ? 0 : (it.Row < cr ? cc + 1 : cc);
      while (!grid.freeAt(c, it.Row, it.ColSpan, it.RowSpan)) c++;
      put(it, c, it.Row);
      if (!dense) cc = c, cr = it.Row;
    }
  }
  return {std::max(last_col + 1, c0), std::max<int64_t>(grid.rows, int64_t(g.Rows.size()))};
}

std::pair<int64_t, int64_t> place(Scratch& sc, const Grid& g, std::vector<Item>& items, size_t base,
                                  size_t n) {
  const int64_t ec = int64_t(g.Cols.size()), er = int64_t(g.Rows.size());
  int64_t c0 = std::max<int64_t>(ec, 1), r0 = std::max<int64_t>(er, 1);
  bool all_auto = true;
  for (size_t k = 0; k < n; k++) {
    Item& it = items[base + k];
    normalise(it.Col, it.ColSpan, ec);
    normalise(it.Row, it.RowSpan, er);
    c0 = std::max(c0, std::max<int64_t>(it.Col, 0) + it.ColSpan);
    r0 = std::max(r0, std::max<int64_t>(it.Row, 0) + it.RowSpan);
    if (it.Col >= 0 || it.Row >= 0 || it.RowSpan != 1) all_auto = false;
  }
  const uint8_t flow = g.Flow;
  if (flow == 2 || flow == 4) return placeColumn(sc, g, items, base, n, c0, r0, flow == 4);
  const bool dense = flow == 3;

  if (!dense && all_auto) {
    int64_t r = 0, c = 0;
    for (size_t k = 0; k < n; k++) {
      Item& it = items[base + k];
      if (c > 0 && c + it.ColSpan > c0) r++, c = 0;
      it.Row = r, it.Col = c;
      c += it.ColSpan;
    }
    return {c0, std::max(n ? r + 1 : 0, er)};
  }

  occScope scope{sc.occ, sc.occ.size()};
  rowGrid grid{sc.occ, sc.occ.size(), c0};
  int64_t last_row = -1;
  auto put = [&](Item& it, int64_t r, int64_t c) {
    it.Row = r, it.Col = c;
    grid.take(r, c, it.RowSpan, it.ColSpan);
    last_row = std::max(last_row, r + it.RowSpan - 1);
  };
  for (size_t k = 0; k < n; k++) {
    Item& it = items[base + k];
    if (it.Col >= 0 && it.Row >= 0) put(it, it.Row, it.Col);
  }
  for (size_t k = 0; k < n; k++) {
    Item& it = items[base + k];
    if (it.Row < 0 || it.Col >= 0) continue;
    int64_t c = c0 - it.ColSpan;
    for (int64_t x = 0; x + it.ColSpan < c0; x++) {
      if (grid.freeAt(it.Row, x, it.RowSpan, it.ColSpan)) {
        c = x;
        break;
      }
    }
    put(it, it.Row, c);
  }
  int64_t cr = 0, cc = 0;
  for (size_t k = 0; k < n; k++) {
    Item& it = items[base + k];
    if (it.Row >= 0) continue;
    if (it.Col < 0) {
      if (dense) cr = 0, cc = 0;
      while (true) {
        if (cc + it.ColSpan > c0) {
          cr++, cc = 0;
          continue;
        }
        if (grid.freeAt(cr, cc, it.RowSpan, it.ColSpan)) break;
        cc++;
      }
      put(it, cr, cc);
      cc += it.ColSpan;
    } else {
      int64_t r = dense ? 0 : (it.Col < cc ? cr + 1 : cr);
      while (!grid.freeAt(r, it.Col, it.RowSpan, it.ColSpan)) r++;
      put(it, r, it.Col);
      if (!dense) cr = r, cc = it.Col;
    }
  }
  return {c0, std::max(last_row + 1, er)};
}

}  // namespace vesk::gridlayout::internal
