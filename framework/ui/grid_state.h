// The UI side of grid layout: the window's Host of the grid engine. It turns a
// grid container's compiled style and children into the engine's Grid and
// items, answers the engine's questions with the box measurement, and places
// and arranges the children in the boxes that come back.
//
// Frames nest exactly as grids nest: measuring or arranging an item may lay out
// another grid. Every array here is a stack shared with those nested grids;
// each frame owns the suffix from its base index and gives it back at GridEnd.
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_GRID_STATE_H_
#define FRAMEWORK_UI_GRID_STATE_H_

#include <cstdint>
#include <vector>

#include "framework/internal/gridlayout/gridlayout.h"
#include "framework/ui/layout.h"

namespace vesk::ui {

// One grid container being laid out.
struct gridFrame {
  nodeID id = 0;
  gridlayout::Grid g;
  size_t tracks = 0;  // length of gridState::tracks when the frame began
  size_t kids = 0;    // the frame's base index into items and kids
  float x0 = 0, y0 = 0;
  float w = 0, h = 0;
  float nw = 0, nh = 0;
  bool rtl = false;
  bool hasOOF = false;
  bool over = false;
  bool parentPaintDirty = false;
};

class gridState final : public gridlayout::Host {
 public:
  explicit gridState(engine* owner) : e(owner) {}

  void GridArrangeAll(int base, const std::vector<gridlayout::Box>& boxes, size_t from,
                      size_t count) override;
  float GridBaseline(int item, float w, float h) override;
  gridlayout::Begun GridBegin(uint32_t id) override;
  void GridEnd(uint32_t id, int base, bool arrange, const gridlayout::Result& r) override;
  float GridHeight(int item, bool stretch, float w, float avail_h) override;
  std::pair<float, float> GridIntrinsic(int item) override;
  float GridWidth(int item, bool stretch, float cell_w) override;

  engine* e;
  gridlayout::Scratch scratch;
  std::vector<gridFrame> grids;
  std::vector<gridlayout::Item> items;
  std::vector<nodeID> kids;
  std::vector<int16_t> orders;
  std::vector<float> area;
  std::vector<gridlayout::Track> tracks;
  float w = 0, h = 0;
  bool lastHasOOF = false, lastOver = false;

 private:
  void sortByOrder(size_t base);
  // Reused by sortByOrder.
  std::vector<uint32_t> perm_, perm2_;
  std::vector<gridlayout::Item> itemTmp_;
  std::vector<nodeID> kidTmp_;
  std::vector<int16_t> orderTmp_;
};

// (left + right, top + bottom, left, top) of the margins; an auto margin counts
// as 0.
struct marginsRec {
  float h = 0, v = 0, l = 0, t = 0;
};
marginsRec gridMargins(const cstyle& s);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_GRID_STATE_H_
