/*
 * Keeps the list of engines that follow the language and switches an engine's text direction. A
 * direction change walks the main tree and the tree of each layer that has a root.
 */
#include "framework/ui/language.h"

#include <algorithm>
#include <vector>

#include "framework/ui/element.h"

namespace vesk::ui {

namespace {

// Names an engine without pointing at it, so an entry can outlast its engine and be dropped once
// engineAt finds nothing.
struct followedEngine {
  uint32_t slot, serial;
};
std::vector<followedEngine>& followList() {
  static std::vector<followedEngine> list;
  return list;
}

}  // namespace

std::atomic<bool>& languageSwitch() {
  static std::atomic<bool> on{false};
  return on;
}

std::function<std::function<std::string()>(const std::string&)>& translationHook() {
  static std::function<std::function<std::string()>(const std::string&)> hook;
  return hook;
}

void followLanguage(engine& e) {
  // The on path (the outside-read tracker, the catalog listener and the
  // re-translation ring) is not built: nothing turns the switch on.
  if (!languageSwitch().load()) return;
  auto& list = followList();
  std::erase_if(list, [](const followedEngine& f) { return !engineAt(f.slot, f.serial); });
  list.push_back({e.slot, e.serial});
}

size_t followedEngines() { return followList().size(); }

void engine::stopLanguage() {
  // Stale entries of other engines go in the same pass.
  std::erase_if(followList(), [this](const followedEngine& f) {
    engine* en = engineAt(f.slot, f.serial);
    return !en || en == this;
  });
}

void engine::setDirection(bool right_to_left) {
  if (right_to_left == rtl) return;
  rtl = right_to_left;
  redirect(root);
  for (const layer& l : layers) {
    if (l.root) redirect(l.root);
  }
}

void engine::redirect(nodeID r) {
  bumpTextStyle();
  markTree(r, 0xF);
  // Parents before children, children in order, with an explicit stack.
  std::vector<nodeID> stack{r};
  while (!stack.empty()) {
    nodeID id = stack.back();
    stack.pop_back();
    if (nodes[id].kind == kText) tcache[id].ok = false;
    // Nodes are restyled only when styles.logical() holds; cached text is invalidated either way.
    if (styles.logical()) restyle(id);
    size_t at = stack.size();
    for (nodeID c = nodes[id].first; c; c = nodes[c].next) stack.push_back(c);
    // The stack pops from the back, so children pushed as A, B, C are turned to C, B, A and A is
    // visited first.
    std::reverse(stack.begin() + at, stack.end());
  }
  moved++;
}

}  // namespace vesk::ui
