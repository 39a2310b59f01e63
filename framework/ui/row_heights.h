// Row offsets for long lists whose rows have different heights when only some
// were ever measured: unknown rows count at an estimate, so every row has an
// offset without measuring it. Heights are kept sparsely in blocks of 64 rows,
// with prefix sums over the blocks rebuilt lazily, in one pass, after changes.
// Memory grows with the number of blocks that hold a height, not with the rows.
//
// Used by virtual lists and grid views (row heights) and the text editor
// (paragraph heights). THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_ROW_HEIGHTS_H_
#define FRAMEWORK_UI_ROW_HEIGHTS_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vesk::ui {

// One block of 64 rows.
struct heights {
  float h[64] = {};
  uint64_t known = 0;  // bit j: row 64·b + j has a height
  double sum = 0;      // the known heights added in row order
  uint32_t gen[64] = {};
  float width[64] = {};
  double total() const;
};

class rowHeights {
 public:
  rowHeights() = default;
  rowHeights(int rows, double estimate) : n(rows < 0 ? 0 : rows), def(estimate) {}

  // Records a row's height with its measurement key. Rows outside [0, n) are
  // ignored, and so is a height that is NaN, infinite or negative: the row keeps
  // the estimate rather than spoiling every later offset.
  void setE(int row, uint32_t generation, float height, float width);
  // A height without a measurement key.
  void set(int row, float height);
  // The height when the row is known with exactly this key.
  std::pair<bool, double> knownHeight(int row, uint32_t generation, float width) const;
  // The recorded height, else the estimate.
  double height(int row);
  // The average known height, or def when none is known.
  double estimate();
  // The average known height of the 32 blocks around the row's, else estimate().
  double localEstimate(int row);
  // The offset of the row's top edge with |gap| between rows; row is clamped to
  // [0, n], so top(n) - gap is the total height.
  double top(int row, double gap);
  // The row whose span (gaps counting with the row above) holds y; always a row
  // in range, 0 for an empty list.
  int rowAt(double y, double gap);
  // Sets the row count, forgetting heights at and beyond it.
  void resize(int count);
  // Moves every recorded height d rows, dropping those that leave [0, n); the
  // measurement keys are lost.
  void shift(int d);
  // Forgets every height; n and def stay.
  void clear();
  // Brings psum and pcount up to date.
  void index();
  // The position of the row's block in ids, or -1.
  int block(int row) const;

  int n = 0;
  std::vector<int> ids;  // block numbers, ascending
  std::vector<std::unique_ptr<heights>> blocks;
  double def = 0;
  std::vector<double> psum;
  std::vector<int> pcount;
  bool dirty = true;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_ROW_HEIGHTS_H_
