// The access walk's buffers and the in-place reuse of the sent tree's nodes.
//
// A reusing walk builds its tree in the storage of the tree sent last: a
// subtree copied to the place it stood is left where it is, untouched, so an
// update after a small change costs about the size of the change. A node
// written over a sent node that is still needed moves that node aside first;
// a copied subtree that lands elsewhere moves its nodes there.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_ACCESS_WALK_H_
#define FRAMEWORK_UI_ACCESS_WALK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/internal/platform/access.h"
#include "framework/ui/node.h"

namespace vesk::ui {

// One node on the walk's explicit stack.
struct accessFrame {
  nodeID id = 0;
  int64_t parent = -1;  // index of the nearest exposed ancestor
  uint8_t entry = 0;
  bool ignoring = false;  // it or an ancestor ignores input
  bool reusable = false;
  scene::Rect clip;
  float ox = 0, oy = 0;  // the parent's absolute origin, less its scroll
  bool posedAbove = false;  // an ancestor may be posed, so the node may show elsewhere
  // Filled by the visit.
  int32_t start = 0;
  scene::Rect box;    // the laid-out box in the window, before any pose
  scene::Rect shown;  // the box where it shows, through the poses
  scene::Rect kidClip;
  bool kidPosed = false;  // it or an ancestor may be posed
  int64_t kidParent = -1;
  uint8_t kidEntry = 0;
  bool kidReusable = false;
  bool extras = false;
  uint8_t inherited = 0;  // the facts it came with, before its own
  bool plain = true;      // it has no painted part
  nodeID next = 0;  // the child to visit next
  bool entered = false;
};

// The walk's buffers, kept between walks so a steady window allocates little.
// What a visit found that reuse may rely on while the node stays unmarked.
struct accessFact {
  uint8_t inherited = 0;
  bool plain = false;
  int32_t parent = -1;  // the tree index its top nodes hang from, moved with its range
  // The engine node it hung from, with that node's generation: one moved
  // under other ancestors reads their roles, states and input anew.
  nodeID under = 0;
  uint32_t underGen = 0;
  // It had an access node of its own, a table, grid or tree grid: the cells
  // below read which.
  bool tabular = false;
};

struct accessWalkState {
  std::vector<accessFrame> frames;
  std::vector<int64_t> counts;
  std::vector<uint8_t> fromListBox;  // per tree node: a RoleList made from roleListBox
  std::vector<accessFact> facts;     // per engine node, as its range was recorded
  // Indices of the nodes the passes after the walk look at (rows, cells,
  // headers, tabs, list and menu items), in order: of the tree being built,
  // of the sent tree, and of the check's whole build.
  std::vector<size_t> notable, notableTold, notableWhole;
  size_t notableNext = 0;  // where the last copy stopped in notableTold

  // The tree being written: nodes [0, at) are the new tree's.
  size_t at = 0;
  // In a reusing walk, the tree's storage began as the sent tree's nodes, of
  // which there were |sent|; those at index at or beyond |at| are still in
  // place, those below it were moved aside (|aside|, by index) or kept.
  bool inPlace = false;
  size_t sent = 0;
  std::vector<std::pair<size_t, platform::AccessNode>> aside;
  // Per tree node: kept from the sent tree where it stood, so equal to it.
  std::vector<uint8_t> kept;
  // The new tree surely differs from the sent one (a subtree moved, a parent
  // changed, a kept node was renumbered).
  bool differs = false;
  // Kept nodes whose derived positions were cleared for renumbering, with the
  // positions they had.
  std::vector<std::tuple<size_t, int64_t, int64_t>> renumbered;

  // Whether engine node |id| still hangs from the node it was recorded under.
  bool stillUnder(nodeID id, nodeID parent, uint32_t parentGen) const {
    return id < facts.size() && facts[id].under == parent && facts[id].underGen == parentGen;
  }

  // The sent tree's node |k| as it lies now; null when it was used up.
  platform::AccessNode* sentNode(platform::AccessTree& t, size_t k) {
    if (!inPlace || k >= sent) return nullptr;
    if (k >= at) return &t.Nodes[k];
    auto it = std::lower_bound(aside.begin(), aside.end(), k,
                               [](const auto& e, size_t i) { return e.first < i; });
    return it != aside.end() && it->first == k ? &it->second : nullptr;
  }

  // Room for the next node at |at|, the sent node there moved aside first.
  platform::AccessNode& place(platform::AccessTree& t) {
    const size_t i = at++;
    if (i < t.Nodes.size()) {
      if (inPlace && i < sent) aside.emplace_back(i, std::move(t.Nodes[i]));
      t.Nodes[i] = platform::AccessNode{};
      return t.Nodes[i];
    }
    return t.Nodes.emplace_back();
  }
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_ACCESS_WALK_H_
