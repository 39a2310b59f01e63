// What sits between list views and the virtual list engine besides bindItems:
// the count badge of a drag of several items and the end reach that asks for
// more rows once a user scroll nears the end.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_LIST_BINDINGS_H_
#define FRAMEWORK_UI_LIST_BINDINGS_H_

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/internal/scene/types.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

// The badge of a drag of |count| items: beside the pointer at (x, y), or over
// the top-right corner of |box| (x, y, width) when given. Nothing below 2.
void paintDragCount(Painter& p, size_t count, std::optional<scene::Rect> box, float x, float y);

// The collection widget that names the node of its current row (context menu).
class menuRower {
 public:
  virtual ~menuRower() = default;
  virtual nodeID menuRow() = 0;
};

// For the context-menu key on a collection node: the first node with a menu
// handler in its current row (breadth first, hidden, retired and disabled
// subtrees skipped) and the row box's bottom-left corner (bottom-right right to
// left) in window coordinates; (0, 0, 0) when none.
std::tuple<nodeID, float, float> chosenRowMenu(engine& e, nodeID id);

// Calls |fn| once with the last visible row when a user scroll brings the
// visible rows within |near| rows of the end; again only after the row count
// changed or the view left the end. fn runs at the next timer turn, unless the
// list's node |id| of generation |gen| is gone by then.
struct endReach {
  std::function<void(int)> fn;
  int near = 0;
  bool user = false;
  bool called = false;
  int rows = 0;

  void check(engine& e, int first, int last, int count, nodeID id, uint32_t gen);
};

// The host of a side scroller: told when the offset moved, asked for its
// direction and content width.
class sideView {
 public:
  virtual ~sideView() = default;
  virtual void sideMoved() = 0;
  virtual std::pair<bool, float> view() = 0;
};

// Scrolls a list's rows sideways when they are wider than the list; `with`
// elements (a column header) follow the same offset.
struct sideScroll {
  float rowW = 0;
  float sx = 0;
  float pinned = 0;
  std::vector<Element> with;
  std::function<void()> moved;
  float told = 0;

  // Scrolls by dx (negated right to left); true when the offset changed.
  bool by(sideView& host, float dx);
  // Clamps the offset after a pass and pushes it to the followers.
  void follow(engine& e, bool rtl, float width);
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_LIST_BINDINGS_H_
