// What painting asks of the containers, layers, effects and collections. Until
// those land, each gives its declining answer: nothing is painted in its place,
// children keep sibling order, nothing is stuck.
#include "framework/ui/engine.h"

namespace vesk::ui {

bool Painter::paintBlur(nodeID, float, float) { return false; }
bool Painter::paintGroup(nodeID, float, float) { return false; }
void Painter::scrollbars(nodeID, float, float, float, float, float) {}

size_t engine::zKids(nodeID id) {
  const size_t start = zBuf.size();
  for (nodeID k = nodes[id].first; k; k = nodes[k].next) zBuf.push_back(k);
  return start;
}
void engine::settleGroups(nodeID) {}
void engine::unstick() {}

}  // namespace vesk::ui
