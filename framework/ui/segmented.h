// Rows of mutually exclusive choices whose selection is a position among the
// row's items: the model behind segmented controls and tab strips, and the
// unstyled segmented control built on it.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_SEGMENTED_H_
#define FRAMEWORK_UI_SEGMENTED_H_

#include <functional>
#include <memory>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"

namespace vesk::ui {

// Keeps the items in the order they stand in the tree, checks the item whose
// position equals the selected index, and handles clicks and keys. The row's
// extension keeps the model (its widget slot).
class choiceBase : public Widget {
 public:
  // Adds one item under the current context.
  Element item();
  // The item order may have changed.
  void moved();
  void sort();
  // The item's position (tracking the order), or -1.
  int place(const Element& it);
  int index(nodeID id);
  // Selects the first usable item from position i on, stepping by s and
  // wrapping; with |focus| the item also gets focus with the ring.
  void choose(int i, int s, bool focus);
  bool key(const KeyEvent& ev);

  Context c;
  reactive::Signal<int> selected;
  reactive::Selector<int> sel;
  Element row;
  std::vector<Element> items;
  bool sorted = true;
  reactive::Signal<int> places;
  uint8_t itemRole = 0;
  // Tab strips' hooks; nothing in the segmented control sets them.
  std::function<void()> reorder;
  std::function<void(Element)> made;
  std::function<void(int, bool)> closeAt;

  std::weak_ptr<choiceBase> self;
};

std::shared_ptr<choiceBase> newChoiceBase(const Context& c, reactive::Signal<int> selected, uint8_t row_role,
                                          uint8_t item_role);

// The keyed-list reorder hook: finds the choice row above |parent| and tells it.
void choicesPlaced(engine& e, nodeID parent);

struct SegmentedParts {
  Element Group;
  std::shared_ptr<choiceBase> cb;

  // Adds one segment; the caller adds its label and look.
  Element Segment() const { return cb->item(); }
};

// An unstyled segmented control over the selected index. Raises outside a view.
SegmentedParts SegmentedBase(reactive::Signal<int> selected);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SEGMENTED_H_
