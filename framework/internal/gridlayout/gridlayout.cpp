/*
 * Lays out or measures one grid container, asking its Host for the item sizes. The steps run in a
 * fixed order: expand repeated tracks, place items, size columns, find widths, find heights at
 * those widths, size rows, position the tracks and, when arranging, build the boxes. Working data
 * stays in shared Scratch pools and is reached by index, since a Host call may move them. Two
 * scope guards return the pools and close the Host's frame when an exception ends the layout. An
 * atomic hook makes the engine reachable from elsewhere.
 */
#include "framework/internal/gridlayout/gridlayout.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vesk::gridlayout {

namespace {

// A function-local static is initialised on first use, so the hook is ready even for a caller that
// runs during static initialisation.
std::atomic<LayoutFn>& hook() {
  static std::atomic<LayoutFn> h{nullptr};
  return h;
}

// Gives every pool back its length on every way out of a layout.
struct poolScope {
  Scratch& sc;
  // The lengths are recorded when the guard is built, so it must exist before the layout appends
  // anything. Shrinking keeps the capacity for the next grid.
  size_t f = sc.f.size(), occ = sc.occ.size(), cs = sc.cs.size(), tracks = sc.tracks.size(),
         used = sc.used.size(), boxes = sc.boxes.size();
  ~poolScope() {
    sc.f.resize(f);
    sc.occ.resize(occ);
    sc.cs.resize(cs);
    sc.tracks.resize(tracks);
    sc.used.resize(used);
    sc.boxes.resize(boxes);
  }
};

// Closes the Host's frame when the layout is left by an exception.
struct endScope {
  Host& h;
  uint32_t id;
  int base;
  bool done = false;
  ~endScope() {
    if (!done) h.GridEnd(id, base, false, Result{});
  }
};

// 2 centres and 3 moves to the end; other values stay at the start. Negative room gives a negative
// offset, so an oversized centred item sticks out on both sides.
float align(uint8_t a, float room) { return a == 2 ? room / 2 : a == 3 ? room : 0; }

// The extra gap of the content distribution values that spread tracks apart.
float extraGap(uint8_t dist, float avail, float used, size_t u) {
  if (!definite(avail) || dist == 0 || u == 0) return 0;
  const float free = std::max(avail - used, 0.0f);
  // With 60 free and 3 tracks, 5 adds 30 to each gap, 6 adds 20 and 7 adds 15.
  switch (dist) {
    case 5: return u > 1 ? free / float(u - 1) : 0;
    case 6: return free / float(u);
    case 7: return free / float(u + 1);
    default: return 0;
  }
}

}  // namespace

namespace internal {

Tracks expandRepeat(Scratch& sc, const Tracks& list, float avail, float gap) {
  if (list.empty()) return list;
  // Copied because the list may itself lie in sc.tracks, which the insert below can move.
  const Track t = list[0];
  const uint8_t kind = t.Kind > kPercent ? kFixed : t.Kind;
  float s;
  if (kind == kFixed) {
    s = clampTrack(t, t.V);
  } else if (kind == kPercent) {
    s = definite(avail) ? clampTrack(t, t.V * avail / 100) : t.Min;
  } else {
    // Auto and flexible tracks have no length yet, so a limit stands in. With neither limit s is
    // not positive and the count stays 1.
    s = t.Min > 0 ? t.Min : t.Max;
  }
  int64_t count = 1;
  if (definite(avail) && s > 0) {
    // Clamped as a double: a tiny track would otherwise overflow the integer.
    const double q = std::floor((double(avail) + gap) / (double(s) + gap));
    // n tracks have n - 1 gaps, so one gap is added to the space: 320 with tracks of 100 and gap
    // 10 gives 330 / 110 = 3.
    if (q >= 1) count = q >= double(kMaxTracks) ? kMaxTracks : static_cast<int64_t>(q);
  }
  const size_t off = sc.tracks.size();
  sc.tracks.insert(sc.tracks.end(), static_cast<size_t>(count), t);
  return {&sc.tracks, off, static_cast<size_t>(count)};
}

}  // namespace internal

using namespace internal;

std::pair<float, float> layout(Host& h, uint32_t id, bool arrange, float aw, float ah) {
  const Begun b = h.GridBegin(id);
  Scratch& sc = *b.scratch;
  std::vector<Item>& items = *b.items;
  // Declared before closing and therefore destroyed after it, so the Host's frame is closed while
  // the pools still have their length.
  poolScope pools{sc};
  endScope closing{h, id, b.base};
  const size_t N = b.count;
  const int base = b.base;
  auto at = [&](size_t k) { return static_cast<size_t>(base) + k; };

  Grid g = b.g;
  // Measuring replaces the stretching default, so the tracks are not stretched to fill the
  // available space.
  if (!arrange) {
    if (g.Justify == 0) g.Justify = 1;
    if (g.AlignContent == 0) g.AlignContent = 1;
  }

  // Repeat expansion and placement.
  if (g.ColsRepeat != 0) g.Cols = expandRepeat(sc, g.Cols, aw, g.GapX);
  if (g.RowsRepeat != 0) g.Rows = expandRepeat(sc, g.Rows, ah, g.GapY);
  const auto [cc, rc] = place(sc, g, items, static_cast<size_t>(base), N);
  const size_t C = static_cast<size_t>(cc), R = static_cast<size_t>(rc);

  // Float arrays, by index: a Host call may grow the pool and move it.
  const size_t fo = sc.f.size();
  // One block holds three runs per column, four per row and two per item: 2 columns, 3 rows and 4
  // items take 6 + 12 + 8 = 26 floats.
  sc.f.resize(fo + 3 * C + 4 * R + 2 * N, 0.0f);
  const size_t col_sz = fo, col_lim = fo + C, col_at = fo + 2 * C;
  const size_t row_sz = fo + 3 * C, row_lim = row_sz + R, row_at = row_lim + R, row_base = row_at + R;
  const size_t item_w = row_base + R, item_b = item_w + N;
  // F and P look the pool up afresh on each call; do not keep their results across a Host call.
  auto F = [&](size_t i) -> float& { return sc.f[i]; };
  auto P = [&](size_t i) { return sc.f.data() + i; };

  // Auto-fit masks: tracks no item covers collapse.
  const bool has_cmask = g.ColsRepeat == 2 && C > 0, has_rmask = g.RowsRepeat == 2 && R > 0;
  const size_t cmo = sc.used.size(), rmo = cmo + (has_cmask ? C : 0);
  sc.used.resize(rmo + (has_rmask ? R : 0), 0);
  for (size_t k = 0; k < N; k++) {
    const Item& it = items[at(k)];
    if (has_cmask) {
      for (int64_t c = it.Col; c < it.Col + it.ColSpan && c < cc; c++) sc.used[cmo + size_t(c)] = 1;
    }
    if (has_rmask) {
      for (int64_t r = it.Row; r < it.Row + it.RowSpan && r < rc; r++) sc.used[rmo + size_t(r)] = 1;
    }
  }
  auto cmask = [&]() -> const uint8_t* { return has_cmask ? sc.used.data() + cmo : nullptr; };
  auto rmask = [&]() -> const uint8_t* { return has_rmask ? sc.used.data() + rmo : nullptr; };

  // Column contributions; the single-column test is kept per column for the
  // first 64 columns.
  uint64_t single = 0;
  // Items in a single column can then test a bit; wider spans and columns from 64 on call
  // contributes each time.
  for (size_t c = 0; c < std::min<size_t>(C, 64); c++) {
    if (contributes(g.Cols, g.AutoCols, int64_t(c), 1, aw)) single |= uint64_t{1} << c;
  }
  const size_t cso = sc.cs.size();
  sc.cs.resize(cso + N);
  for (size_t k = 0; k < N; k++) {
    const Item it = items[at(k)];
    contrib c{it.Col, it.ColSpan, 0, 0};
    const bool needs = (it.ColSpan == 1 && it.Col < 64) ? ((single >> it.Col) & 1) != 0
                                                        : contributes(g.Cols, g.AutoCols, it.Col, it.ColSpan, aw);
    if (needs) {
      if (it.Flags & kFixedW) {
        c.min = c.max = it.FixedW;
      } else {
        const auto [a, m] = h.GridIntrinsic(base + int(k));
        c.min = a;
        // Raised to the minimum, so that no contribution has a maximum below it.
        c.max = std::max(a, m);
      }
    }
    sc.cs[cso + k] = c;
  }
  sizeTracks(g.Cols, g.AutoCols, C, g.Justify == 0, aw, g.GapX, sc.cs.data() + cso, N, cmask(), P(col_sz),
             P(col_lim));

  auto cellW = [&](const Item& it, float gap) {
    if (it.ColSpan == 1 && !has_cmask) return F(col_sz + size_t(it.Col));
    return trackSpanSize(P(col_sz), cmask(), C, it.Col, it.ColSpan, gap);
  };
  auto cellH = [&](const Item& it, float gap) {
    if (it.RowSpan == 1 && !has_rmask) return F(row_sz + size_t(it.Row));
    return trackSpanSize(P(row_sz), rmask(), R, it.Row, it.RowSpan, gap);
  };
  auto widthIn = [&](const Item& it, size_t k, float cw) {
    if (it.Flags & kFixedW) return it.FixedW;
    const bool stretch = it.Justify == 0 || it.Justify == 4;
    // For a filling item FixedW is the lower bound, not the width.
    if ((it.Flags & kFillW) && stretch) return std::max(cw, it.FixedW);
    return h.GridWidth(base + int(k), stretch, cw);
  };

  // Item widths and row contributions.
  const bool no_rows = g.Rows.empty() && g.AutoRows.empty();
  bool any_baseline = false;
  for (size_t k = 0; k < N; k++) {
    const Item it = items[at(k)];
    const float w = widthIn(it, k, cellW(it, g.GapX));
    F(item_w + k) = w;
    const bool needs = no_rows || contributes(g.Rows, g.AutoRows, it.Row, it.RowSpan, ah);
    const bool baseline = it.Align == 8 && it.RowSpan == 1;
    float ht = 0;
    if (it.Flags & kFixedH) {
      ht = it.FixedH;
    } else if (needs || baseline || !arrange) {
      // The rows are not sized yet, so the height is asked without a cell height. When arranging,
      // items that cannot affect their rows skip this.
      ht = h.GridHeight(base + int(k), false, w, kIndefinite);
    }
    if (baseline) {
      any_baseline = true;
      const float bl = h.GridBaseline(base + int(k), w, ht);
      F(item_b + k) = bl;
      float& rb = F(row_base + size_t(it.Row));
      rb = std::max(rb, bl);
    }
    // The column contributions have been used by now, so their slots are reused for the rows.
    sc.cs[cso + k] = contrib{it.Row, it.RowSpan, ht, ht};
  }
  if (any_baseline) {
    for (size_t k = 0; k < N; k++) {
      const Item& it = items[at(k)];
      if (it.Align != 8 || it.RowSpan != 1) continue;
      contrib& c = sc.cs[cso + k];
      // Aligning baselines pushes an item down, and the row must hold that shift too: a baseline
      // of 12 in a row whose largest is 20 adds 8.
      c.min = c.max = c.min + (F(row_base + size_t(it.Row)) - F(item_b + k));
    }
  }
  sizeTracks(g.Rows, g.AutoRows, R, g.AlignContent == 0, ah, g.GapY, sc.cs.data() + cso, N, rmask(),
             P(row_sz), P(row_lim));

  // Positions and distribution.
  const auto [used_w, uc] = placeTracks(P(col_sz), cmask(), C, g.Justify, g.GapX, aw, P(col_at));
  const auto [used_h, ur] = placeTracks(P(row_sz), rmask(), R, g.AlignContent, g.GapY, ah, P(row_at));
  const float ex = extraGap(g.Justify, aw, used_w, uc), ey = extraGap(g.AlignContent, ah, used_h, ur);

  if (arrange) {
    const size_t bo = sc.boxes.size();
    sc.boxes.resize(bo + N);
    for (size_t k = 0; k < N; k++) {
      const Item it = items[at(k)];
      const float cw = cellW(it, g.GapX + ex), ch = cellH(it, g.GapY + ey);
      float w = F(item_w + k);
      // Spread gaps widen only cells that span several columns, so only those items need a new
      // width.
      if (ex != 0 && it.ColSpan > 1) w = widthIn(it, k, cw);
      float ht;
      if (it.Flags & kFixedH) {
        ht = it.FixedH;
      } else if ((it.Flags & kFillH) && (it.Align == 0 || it.Align == 4) && definite(ch)) {
        ht = std::max(ch, it.FixedH);
      } else {
        ht = h.GridHeight(base + int(k), it.Align == 0 || it.Align == 4, w, ch);
      }
      float y = F(row_at + size_t(it.Row));
      if (it.Align == 8 && it.RowSpan == 1) {
        y += F(row_base + size_t(it.Row)) - F(item_b + k);
      } else {
        y += align(it.Align, ch - ht);
      }
      const float x = F(col_at + size_t(it.Col)) + align(it.Justify, cw - w);
      sc.boxes[bo + k] = Box{x, y, w, ht};
    }
    // Passed as pool and offset, because arranging an item may run a nested grid that grows
    // sc.boxes.
    h.GridArrangeAll(base, sc.boxes, bo, N);
  }

  Result r;
  // These runs lie in the part of the pool that is given back on return, so the Host can read them
  // only during GridEnd.
  r.ColAt = {&sc.f, col_at, C};
  r.Cols = {&sc.f, col_sz, C};
  r.RowAt = {&sc.f, row_at, R};
  r.Rows = {&sc.f, row_sz, R};
  r.UsedW = used_w;
  r.UsedH = used_h;
  // Set before the call, so an exception thrown by GridEnd itself does not close the frame twice.
  closing.done = true;
  h.GridEnd(id, base, arrange, r);
  return {used_w, used_h};
}

void Link() {
  LayoutFn none = nullptr;
  // A failed exchange means that a hook is already installed; it is kept, so repeated calls change
  // nothing.
  hook().compare_exchange_strong(none, &layout, std::memory_order_acq_rel);
}
LayoutFn LayoutHook() { return hook().load(std::memory_order_acquire); }
void SetLayoutHook(LayoutFn fn) { hook().store(fn, std::memory_order_release); }

}  // namespace vesk::gridlayout
