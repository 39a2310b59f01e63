// Focus moves, focus within, the Tab order and focus groups, and the dimming of
// disabled nodes. Focus changes only through setFocus; every callback it runs
// may change the tree, so nodes are re-checked after each one.
#include <algorithm>

#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

namespace {

constexpr uint16_t kUnavailable = kHidden | kRetired | kLeaving;
// The walks below skip a node with one of these flags together with its subtree, so a disabled
// parent takes its descendants out too.
constexpr uint16_t kLeftOut = kHidden | kSelfDisabled | kLeaving;
constexpr int kOpacityUnit = 73;

}  // namespace

// An id of 0 clears the focus. Otherwise the node and all its ancestors must be available, enabled
// and not ignored, or nothing changes.
bool engine::setFocus(nodeID id, bool visible) {
  if (id) {
    if (id >= nodes.size() || (nodes[id].flags & kRetired)) return false;
    for (nodeID a = id; a; a = nodes[a].parent) {
      if (nodes[a].flags & (kUnavailable | kSelfDisabled)) return false;
      if (const nodeExt* E = ext[a].get(); E && E->ignore) return false;
    }
  }
  // Focus asked for by content still waiting to enter would otherwise pull it
  // back from the node this move puts it on. Only clearing the focus, as
  // content does when it leaves, leaves that request standing.
  if (id) focusAfter = {};
  if (id == focused) {
    // Focusing the same node again can only switch whether the focus shows; no callback runs.
    if (id && visible != focusVisible) {
      focusVisible = visible;
      setState(id, kFocusShown, visible);
      mark(id, kDirtyRepaint);
    }
    return true;
  }
  const nodeID from = focused;
  // Set before any callback runs, so that a callback sees the new focus, and a nested move shows
  // up afterwards as focused differing from id.
  focused = id;
  focusVisible = visible;
  spaceUp(false);
  // On the way out the platform hears about the editor that now has the
  // focus, or that none has.
  struct tellInput {
    engine* e;
    // Being a destructor, this runs on each return below, also when a callback moved the focus on
    // or threw. An exception leaving it could end the program, hence the catch.
    ~tellInput() {
      if (!e->inFrame && !e->closed && !e->closing && e->h && e->focused != e->textInput) {
        try {
          e->updateTextInput();
        } catch (...) {
          // Already unwinding or returning: the focus move stands either way.
        }
      }
    }
  } last{this};
  if (from && from < nodes.size() && !(nodes[from].flags & kRetired)) {
    if (const nodeExt* E = ext[from].get()) {
      // The editor left: its transaction closes and marked text is dropped.
      std::shared_ptr<Widget> w = E->widget;
      // The shared pointer keeps the editor alive through blur, even if that call drops the node's
      // widget.
      if (auto* ed = dynamic_cast<textEditor*>(w.get())) handle([&] { ed->blur(); });
    }
    setState(from, kFocused | kFocusShown, false);
    mark(from, kDirtyRepaint);
    // The extension is looked up again because blur may have changed the tree. The function is
    // copied so that a callback replacing onFocus doesn't destroy itself while running.
    if (nodeExt* E = ext[from].get(); E && E->onFocus) {
      auto fn = E->onFocus;
      handle([&] { fn(false); });
    }
  }
  // A callback may have moved focus again; the latest move stands.
  if (focused != id) return focused == id;
  if (id && !(nodes[id].flags & kRetired)) {
    setState(id, kFocused, true);
    setState(id, kFocusShown, visible);
    mark(id, kDirtyRepaint);
    if (nodeExt* E = ext[id].get(); E && E->onFocus) {
      auto fn = E->onFocus;
      handle([&] { fn(true); });
    }
  }
  if (focused != id) return true;
  // Reached only when both callbacks left the focus here, so an overtaken move neither touches the
  // chain nor tells the listeners.
  moveWithin(id);
  if (root) mark(root, kDirtyAccess);
  tellFocusMoved(from, id);
  return true;
}

void engine::tellFocusMoved(nodeID from, nodeID to) {
  if (auto t = tips) t->update();
  // By index and by copy: a callback may register another.
  for (size_t i = 0; i < focusMoved.size(); i++) {
    auto fn = focusMoved[i];
    fn(from, to);
  }
}

// Compares the old chain of focused node and ancestors with the new one and changes only the
// difference. Moving from C to D under the same parent B clears C and sets D, while B and
// everything above it stay untouched. An id of 0 gives an empty chain, which clears all. The
// generation tells a node from a later one that reuses its id.
void engine::moveWithin(nodeID id) {
  withinNext.clear();
  if (id && id < nodes.size()) {
    for (nodeID a = id; a; a = nodes[a].parent) withinNext.push_back({a, nodes[a].gen});
  }
  auto has = [](const std::vector<nodeRef>& chain, const nodeRef& r) {
    return std::any_of(chain.begin(), chain.end(), [&](const nodeRef& c) { return c.id == r.id && c.gen == r.gen; });
  };
  for (const nodeRef& r : withinChain) {
    if (alive(r.id, r.gen) && !has(withinNext, r)) setState(r.id, kFocusWithin, false);
  }
  for (const nodeRef& r : withinNext) {
    if (alive(r.id, r.gen) && !has(withinChain, r)) setState(r.id, kFocusWithin, true);
  }
  // The old chain becomes the scratch vector of the next move, which keeps its storage.
  std::swap(withinChain, withinNext);
}

// The walk goes on to the root and keeps the last group found, so nested groups act as one with
// the outermost. The node itself doesn't count.
nodeID engine::outerGroup(nodeID id) {
  if (!groupsOn || !id) return 0;
  nodeID g = 0;
  for (nodeID a = nodes[id].parent; a; a = nodes[a].parent) {
    if (const nodeExt* E = ext[a].get(); E && E->group) g = a;
  }
  return g;
}

// Lists the focusable descendants in tree order. Members left out of the Tab order are included,
// since the arrow keys can still reach them.
std::vector<nodeID> engine::groupMembers(nodeID g) {
  std::vector<nodeID> out;
  std::vector<nodeID> stack;
  // Pushed last to first, so that children 1, 2, 3 come off the stack as 1, 2, 3.
  for (nodeID k = nodes[g].last; k; k = nodes[k].prev) stack.push_back(k);
  while (!stack.empty()) {
    const nodeID c = stack.back();
    stack.pop_back();
    if (nodes[c].flags & kLeftOut) continue;
    if (nodes[c].kind != kGroup && style(c).Invisible) continue;
    if (const nodeExt* E = ext[c].get(); E && E->ignore) continue;
    if (nodes[c].flags & (kFocusable | kTextEdit)) out.push_back(c);
    for (nodeID k = nodes[c].last; k; k = nodes[k].prev) stack.push_back(k);
  }
  return out;
}

// Picks the one member that Tab enters the group by: as a rule the remembered stop, then a checked
// member, then the first. Returns 0 if no member takes Tab.
nodeID engine::groupEntry(nodeID g) {
  std::vector<nodeID> members;
  for (nodeID m : groupMembers(g)) {
    const nodeExt* E = ext[m].get();
    if (!(E && E->noTab)) members.push_back(m);
  }
  if (members.empty()) return 0;
  const nodeExt* G = ext[g].get();
  const uint8_t role = G ? G->role : 0;
  // For these two group roles a checked member of whatever role counts, and it wins over the
  // remembered stop.
  const bool picks = role == 30 || role == 17;
  nodeID candidate = 0;
  for (nodeID m : members) {
    if (!(nodes[m].state & kChecked)) continue;
    const nodeExt* E = ext[m].get();
    const uint8_t r = E ? E->role : 0;
    if (picks || r == 5 || r == 18) {
      candidate = m;
      break;
    }
  }
  if (G && G->stop && alive(G->stop, G->stopGen) && std::find(members.begin(), members.end(), G->stop) != members.end() &&
      !(picks && candidate)) {
    return G->stop;
  }
  if (candidate && role != 29) return candidate;
  return members.front();
}

// With the focus inside a group its other members are skipped, so Tab leaves in one step: for x,
// group (a, b, c), y and the focus on b, the order is x, b, y. From outside, only the group's
// entry remains.
bool engine::skipsTab(nodeID id) {
  if (const nodeExt* E = ext[id].get(); E && E->noTab) return true;
  if (!groupsOn) return false;
  const nodeID g = outerGroup(id);
  if (!g) return false;
  if (focused && focused != id && outerGroup(focused) == g) return true;
  return groupEntry(g) != id;
}

// Considers id itself first, then its descendants in tree order, and ignores noTab. Returns 0 if
// there is none.
nodeID engine::firstFocusable(nodeID id) {
  std::vector<nodeID> stack{id};
  while (!stack.empty()) {
    const nodeID c = stack.back();
    stack.pop_back();
    if (nodes[c].flags & kLeftOut) continue;
    if (nodes[c].kind != kGroup && style(c).Invisible) continue;
    if (const nodeExt* E = ext[c].get(); E && E->ignore) continue;
    if (nodes[c].flags & (kFocusable | kTextEdit)) return c;
    for (nodeID k = nodes[c].last; k; k = nodes[k].prev) stack.push_back(k);
  }
  return 0;
}

// Walks the tree from the root, or from the topmost open modal layer, whose lower layers then drop
// out. A layer anchored to a visited node follows that node's subtree; layers without an anchor
// come last.
std::vector<nodeID> engine::focusOrder() {
  std::vector<nodeID> out;
  int modal = -1;
  for (int i = static_cast<int>(layers.size()) - 1; i >= 0; i--) {
    if (layers[i].open && !layers[i].ghost && (layers[i].flags & 0x1)) {
      modal = i;
      break;
    }
  }
  // Participating layers: above the modal one (it included), taking tab stops.
  std::vector<size_t> taking;
  for (size_t i = modal < 0 ? 0 : static_cast<size_t>(modal); i < layers.size(); i++) {
    const layer& l = layers[i];
    if (l.open && !l.ghost && l.root && !(l.flags & (0x20 | 0x400))) taking.push_back(i);
  }
  const nodeID start = modal < 0 ? root : layers[static_cast<size_t>(modal)].root;
  std::vector<nodeID> visitedRoots;
  auto visit = [&](auto&& self, nodeID r) -> void {
    if (!r || r >= nodes.size()) return;
    // Each root is walked once, which also ends the recursion should layers be anchored inside one
    // another.
    if (std::find(visitedRoots.begin(), visitedRoots.end(), r) != visitedRoots.end()) return;
    visitedRoots.push_back(r);
    // (node, after-children) pairs keep the walk off the thread's stack.
    std::vector<std::pair<nodeID, bool>> stack{{r, false}};
    while (!stack.empty()) {
      auto [c, after] = stack.back();
      stack.pop_back();
      if (after) {
        for (size_t i : taking) {
          const layer& l = layers[i];
          // The generation check keeps a layer whose anchor is gone from attaching to a new node
          // under the same id.
          if (l.anchor == c && alive(l.anchor, l.anchorGen) && l.root != start) self(self, l.root);
        }
        continue;
      }
      if (nodes[c].flags & kLeftOut) continue;
      if (c != r && inert(c)) continue;
      if (const nodeExt* E = ext[c].get(); E && E->ignore) continue;
      if (nodes[c].kind != kGroup && style(c).Invisible) continue;
      // The focused node stays in the list even if Tab would skip it, because moveFocus needs its
      // place to find the neighbours.
      if ((nodes[c].flags & (kFocusable | kTextEdit)) && (c == focused || !tabFilter || !skipsTab(c))) {
        out.push_back(c);
      }
      stack.push_back({c, true});
      for (nodeID k = nodes[c].last; k; k = nodes[k].prev) stack.push_back({k, false});
    }
  };
  visit(visit, start);
  for (size_t i : taking) {
    const layer& l = layers[i];
    if (!l.anchor && l.root != start) visit(visit, l.root);
  }
  return out;
}

void engine::moveFocus(bool backwards) {
  const std::vector<nodeID> order = focusOrder();
  if (order.empty()) return;
  const size_t n_order = order.size();
  auto at = std::find(order.begin(), order.end(), focused);
  size_t next;
  if (focused && at != order.end()) {
    const size_t i = static_cast<size_t>(at - order.begin());
    // Wraps at both ends without going below zero: among 4 stops, backwards from 0 gives (0 + 4 -
    // 1) % 4 = 3.
    next = backwards ? (i + n_order - 1) % n_order : (i + 1) % n_order;
  } else {
    next = backwards ? n_order - 1 : 0;
  }
  const nodeID entry = order[next];
  // Focus callbacks and reveal may remove the node, so its generation is compared after each.
  const uint32_t gen = nodes[entry].gen;
  setFocus(entry, true);
  if (!alive(entry, gen)) return;
  reveal(entry);
  if (!alive(entry, gen)) return;
  if (nodeExt* E = ext[entry].get(); E && E->onTabIn) {
    auto fn = E->onTabIn;
    handle([&] { fn(backwards); });
  }
}

// Runs its setup once per engine; a second run would register the listener below twice.
void engine::installGroups() {
  if (groupsOn) return;
  groupsOn = true;
  tabFilter = true;
  focusGroupKey = [this](const KeyEvent& ev) { return groupKey(ev); };
  focusMoved.push_back([this](nodeID, nodeID to) {
    if (!to) return;
    const nodeID g = outerGroup(to);
    if (!g) return;
    nodeExt& G = x(g);
    // Remembers the last focused member, so that Tab comes back to it. The generation lets
    // groupEntry reject a stop that no longer exists.
    G.stop = to;
    G.stopGen = nodes[to].gen;
  });
}

// Returns true when the key was used. Keys with modifiers, and arrows across the group's axes, are
// left to others.
bool engine::groupKey(const KeyEvent& ev) {
  if (!focused || ev.Mods) return false;
  const nodeID g = outerGroup(focused);
  if (!g) return false;
  const std::vector<nodeID> members = groupMembers(g);
  auto at = std::find(members.begin(), members.end(), focused);
  if (at == members.end()) return false;
  const uint8_t axes = ext[g] ? ext[g]->group : 0;
  int k = ev.Key;
  // The group's own direction, or the nearest one above it, decides which way
  // the arrows go.
  if (rightToLeft(*this, g)) {
    // Swapping the keys here keeps the axis tests below the same for both directions. Home and End
    // are not swapped.
    if (k == platform::key::kLeft) {
      k = platform::key::kRight;
    } else if (k == platform::key::kRight) {
      k = platform::key::kLeft;
    }
  }
  const size_t n_m = members.size(), i = static_cast<size_t>(at - members.begin());
  size_t to;
  // Bit 1 of axes allows Left and Right, bit 2 Up and Down. Both directions wrap around.
  if ((k == platform::key::kRight && (axes & 0x1)) || (k == platform::key::kDown && (axes & 0x2))) {
    to = (i + 1) % n_m;
  } else if ((k == platform::key::kLeft && (axes & 0x1)) || (k == platform::key::kUp && (axes & 0x2))) {
    to = (i + n_m - 1) % n_m;
  } else if (k == platform::key::kHome) {
    to = 0;
  } else if (k == platform::key::kEnd) {
    to = n_m - 1;
  } else {
    return false;
  }
  const nodeID m = members[to];
  const uint32_t gen = nodes[m].gen;
  setFocus(m, true);
  if (alive(m, gen)) reveal(m);
  return true;
}

// Needs the node's own disabled flag as well as the state, so descendants of a disabled node
// aren't dimmed a second time. A style that sets an opacity for its disabled state keeps it.
bool engine::dimsItself(nodeID id) {
  const node& N = nodes[id];
  if (!(N.flags & kSelfDisabled) || !(N.state & kDisabled)) return false;
  if (theme && theme->DisableAutoDimming) return false;
  const cstyle& s = styles.get(N.style);
  if (s.Disabled && s.Disabled->IsSet(kOpacityUnit)) return false;
  return true;
}

// Works on a copy and returns the id of the interned result, leaving the shared style as it was.
// An opacity of 0.8 with the factor 0.5 becomes 0.4.
uint32_t engine::dimDisabled(nodeID id, uint32_t style_id) {
  if (!dimsItself(id)) return style_id;
  cstyle c = styles.get(style_id);
  const float factor = theme ? theme->disabledOpacity() : 0.5f;
  const float base = c.IsSet(kOpacityUnit) ? c.Opacity.v : 1.0f;
  c.Opacity.v = std::clamp(base * factor, 0.0f, 1.0f);
  c.Opacity.set = true;
  c.MarkSet(kOpacityUnit);
  return styles.internp(c);
}

// --- element operations ---

Element TabStop(Element el, bool on) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  // Focusable even when on is false: the node then leaves the Tab order but can still take focus
  // by other means.
  e.n(el.id).flags |= kFocusable;
  e.x(el.id).noTab = !on;
  // Without the filter, focusOrder wouldn't look at noTab.
  if (!on) e.tabFilter = true;
  return el;
}

Element FocusGroup(Element el, uint8_t axes) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  // An axes value of 0 makes the node no group, as outerGroup tests for a nonzero value.
  e.x(el.id).group = axes;
  e.installGroups();
  return el;
}

Element FocusRing(Element el, bool show) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  e.x(el.id).ring.hide = !show;
  e.mark(el.id, kDirtyRepaint);
  return el;
}

Element PassThrough(Element el, bool on) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  if (e.x(el.id).pass == on) return el;
  e.x(el.id).pass = on;
  // What lies under the pointer may have changed though the pointer didn't move.
  e.rehover();
  return el;
}

}  // namespace vesk::ui
