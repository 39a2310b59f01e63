// The visual of a drag of grid view items: a count badge next to the pointer
// and, over the grid the items come from, the line where they would land.
#ifndef FRAMEWORK_UI_ITEM_DRAG_H_
#define FRAMEWORK_UI_ITEM_DRAG_H_

#include <array>
#include <functional>
#include <vector>

#include "framework/ui/engine.h"
#include "framework/ui/painter.h"

namespace vesk::ui {

// A dragged value: its optional capabilities (dragShower and those of
// dragdrop.h) are found with dynamic_cast.
class dragValue {
 public:
  virtual ~dragValue() = default;
};

// What a drag shows over the window while it lasts.
class dragShower {
 public:
  virtual ~dragShower() = default;
  virtual void dragEnd() = 0;
  virtual void dragMove(float x, float y) = 0;
  virtual void dragPaint(Painter& p) = 0;
};

// The drop state of an in-window value drag: the node it is over (0: none).
// The drag-and-drop machinery fills it.
struct drops : dropState {
  nodeID valueOver = 0;
};

// The count badge of a drag of |count| items at (x, y). The list bindings draw
// it; until they land nothing is drawn.
void paintDragCount(Painter& p, size_t count, float x, float y);

struct itemDrag : dragValue, dragShower {
  engine* e = nullptr;
  nodeID grid = 0;
  std::vector<int> items;
  // From a pointer position: the line (x, y, w, h) then its clip (x, y, w, h);
  // a width of 0 means no insertion point.
  std::function<std::array<float, 8>(float x, float y)> line;
  float px = 0, py = 0;

  void dragEnd() override {}
  void dragMove(float x, float y) override {
    px = x;
    py = y;
  }
  void dragPaint(Painter& p) override;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_ITEM_DRAG_H_
