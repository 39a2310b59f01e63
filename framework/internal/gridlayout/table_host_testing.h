// A table Host for the grid engine's tests: items with given intrinsic widths,
// heights and baselines, containers that nest through Cell::nest, and records
// of what the engine handed back.
#ifndef FRAMEWORK_INTERNAL_GRIDLAYOUT_TABLE_HOST_TESTING_H_
#define FRAMEWORK_INTERNAL_GRIDLAYOUT_TABLE_HOST_TESTING_H_

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "framework/internal/gridlayout/gridlayout.h"

namespace vesk::gridlayout::testing {

// Presents grids written down as plain tables to the engine and keeps what comes back for a test
// to compare. GridBegin pushes a container's items, cells and tracks onto shared stacks, with a
// frame noting where they began; the measuring calls find a cell by its index in the whole stack;
// GridEnd records the track sizes and cuts the stacks back. GridHeight can start another layout on
// the same host, so begins and ends must pair up, innermost first.
inline Track Fixed(float v) { return Track{kFixed, v, 0, 0, false}; }
inline Track Fr(float v, float min = 0, float max = 0, bool mc = false) { return Track{kFlex, v, min, max, mc}; }
inline Track Auto(float min = 0, float max = 0) { return Track{kAuto, 0, min, max, false}; }
inline Track Pct(float v) { return Track{kPercent, v, 0, 0, false}; }

// One item of a table grid: its style lines and what it measures.
struct Cell {
  int64_t col = 0, row = 0, cspan = 0, rspan = 0;
  float minW = 0, maxW = 0;  // intrinsic widths
  float h = 0;               // height at any width
  float baseline = 0;
  uint8_t justify = 0, align = 0, flags = 0;
  float fixedW = 0, fixedH = 0;
  uint32_t nest = 0;  // a grid laid out inside this item when it is measured
};

struct Container {
  std::vector<Track> cols, rows, autoCols, autoRows;
  uint8_t colsRepeat = 0, rowsRepeat = 0, flow = 0;
  float gapX = 0, gapY = 0;
  uint8_t justify = 0, alignContent = 0;
  std::vector<Cell> cells;
};

// An ordinary Host over tables of items; containers nest through Cell::nest.
class TableHost : public Host {
 public:
  std::map<uint32_t, Container> grids;
  Scratch sc;
  // Grows in step with cells: index i in both is the same item, counted over all open grids and
  // not within one.
  std::vector<Item> items;
  std::vector<const Cell*> cells;
  std::vector<Track> tracks;
  struct frame {
    uint32_t id;
    // Length of the track stack before this grid pushed its own; GridEnd cuts back to it.
    size_t tracks;
    int base;
  };
  std::vector<frame> frames;
  std::map<uint32_t, std::vector<Box>> boxes;
  // Keyed by container id, so a later layout of the same container replaces the earlier sizes.
  std::map<uint32_t, std::vector<float>> colSizes, rowSizes;
  int begins = 0, ends = 0, intrinsics = 0, widths = 0, arranges = 0;
  // Stack index of the item whose width call throws; -1 matches no item.
  int throwOnWidth = -1;

  Begun GridBegin(uint32_t id) override {
    begins++;
    // An id with no entry in grids throws std::out_of_range here, before anything is pushed.
    const Container& c = grids.at(id);
    frame f{id, tracks.size(), static_cast<int>(items.size())};
    frames.push_back(f);
    for (const Cell& x : c.cells) {
      Item it;
      it.Col = x.col, it.Row = x.row, it.ColSpan = x.cspan, it.RowSpan = x.rspan;
      it.Justify = x.justify, it.Align = x.align, it.Flags = x.flags;
      it.FixedW = x.fixedW, it.FixedH = x.fixedH;
      items.push_back(it);
      // Points into the container's own cell vector, so that vector must not change while its grid
      // is open.
      cells.push_back(&x);
    }
    auto add = [&](const std::vector<Track>& v) {
      // Taken before the insert, since the old length is where this list starts. Two columns and
      // one row on an empty stack start at 0 and 2, and both empty auto lists at 3.
      Tracks t{&tracks, tracks.size(), v.size()};
      tracks.insert(tracks.end(), v.begin(), v.end());
      return t;
    };
    Begun b;
    b.g.Cols = add(c.cols);
    b.g.Rows = add(c.rows);
    b.g.AutoCols = add(c.autoCols);
    b.g.AutoRows = add(c.autoRows);
    b.g.ColsRepeat = c.colsRepeat, b.g.RowsRepeat = c.rowsRepeat, b.g.Flow = c.flow;
    b.g.GapX = c.gapX, b.g.GapY = c.gapY;
    b.g.Justify = c.justify, b.g.AlignContent = c.alignContent;
    b.items = &items;
    b.base = f.base;
    b.count = c.cells.size();
    b.scratch = &sc;
    return b;
  }
  void GridEnd(uint32_t id, int base, bool, const Result& r) override {
    ends++;
    EXPECT_EQ(frames.back().id, id);
    EXPECT_EQ(frames.back().base, base);
    auto& cs = colSizes[id];
    cs.clear();
    for (size_t i = 0; i < r.Cols.size(); i++) cs.push_back(r.Cols[i]);
    auto& rs = rowSizes[id];
    rs.clear();
    for (size_t i = 0; i < r.Rows.size(); i++) rs.push_back(r.Rows[i]);
    // Must come before pop_back, which drops the saved length.
    tracks.resize(frames.back().tracks);
    items.resize(static_cast<size_t>(base));
    cells.resize(static_cast<size_t>(base));
    frames.pop_back();
  }
  std::pair<float, float> GridIntrinsic(int i) override {
    intrinsics++;
    return {cells[size_t(i)]->minW, cells[size_t(i)]->maxW};
  }
  float GridWidth(int i, bool stretch, float cw) override {
    widths++;
    if (i == throwOnWidth) throw std::runtime_error("width");
    const Cell& c = *cells[size_t(i)];
    if (stretch) return cw;
    // The minimum wins over the width offered: with minW 20 and maxW 80, a cw of 50 gives 50 and a
    // cw of 10 gives 20.
    return std::max(c.minW, std::min(c.maxW, cw));
  }
  float GridHeight(int i, bool stretch, float, float ah) override {
    const Cell c = *cells[size_t(i)];
    // The nested grid pushes above the open one and is popped before the return. Its results are
    // recorded under its own id, but the height returned does not depend on them.
    if (c.nest) layout(*this, c.nest, false, 100, kIndefinite);
    return stretch && definite(ah) ? ah : c.h;
  }
  float GridBaseline(int i, float, float) override { return cells[size_t(i)]->baseline; }
  void GridArrangeAll(int, const std::vector<Box>& b, size_t from, size_t count) override {
    arranges++;
    // The id comes from the innermost frame, so this has to run before GridEnd pops it.
    auto& out = boxes[frames.back().id];
    out.assign(b.begin() + long(from), b.begin() + long(from + count));
  }
};

}  // namespace vesk::gridlayout::testing

#endif  // FRAMEWORK_INTERNAL_GRIDLAYOUT_TABLE_HOST_TESTING_H_
