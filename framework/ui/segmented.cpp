/*
 * Runs a row of segments whose choice is held in a signal as a position in the row. newChoiceBase
 * builds the row and its key handling, and item adds a segment to a shared list. Inserting, moving
 * or removing segments can put that list out of tree order, so moved marks it stale and raises a
 * counter, and sort rebuilds it at the next use. Clicks and keys both end in choose, which writes
 * the selection. Positions hold only after sort, so callers sort before they ask index.
 */
#include "framework/ui/segmented.h"

#include <unordered_map>

#include "framework/base/misuse.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/input.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

namespace {

namespace key = platform::key;
constexpr uint8_t kRoleRadio = 5, kRoleRadioGroup = 30;
constexpr uint32_t kStateRadioItem = 0x1000;

}  // namespace

std::shared_ptr<choiceBase> newChoiceBase(const Context& c, reactive::Signal<int> selected, uint8_t row_role,
                                          uint8_t item_role) {
  auto cb = std::make_shared<choiceBase>();
  cb->self = cb;
  cb->c = c;
  cb->selected = selected;
  cb->sel = reactive::NewSelector(selected);
  cb->places = reactive::NewSignal<int>(0);
  cb->itemRole = item_role;
  // A copy is made current while the row is added, so the caller's context stays as it was.
  Context at = c;
  contextScope scope(&at);
  Element row = add(kBox, "ui.SegmentedBase");
  cb->row = row;
  row.baseStyle({style::Direction(style::Axis::Row), style::Align(style::Alignment::Center),
                 style::NoShrink(true)});
  row.Role(row_role);
  FocusGroup(row, 3);
  // The node keeps the choice alive, while handlers capture weak pointers and do not.
  // choicesPlaced finds the choice here too.
  if (row.node()) row.eng()->x(row.id).widget = cb;
  if (!listPlacedHook()) listPlacedHook() = choicesPlaced;
  std::weak_ptr<choiceBase> weak = cb;
  row.OnKey([weak](const KeyEvent& ev) {
    auto m = weak.lock();
    return m && m->key(ev);
  });
  return cb;
}

Element choiceBase::item() {
  Element it = add(kBox, "ui.SegmentedParts.Segment");
  it.baseStyle({choiceItemStyle().get()});
  if (!it.node()) return it;
  engine& e = *it.eng();
  makeFocusable(e, it.id);
  it.Role(itemRole);
  items.push_back(it);
  // Appending is right only for the last segment in the tree. If the new one or a box around it
  // has a next sibling, as when C goes between A and B, the order is marked stale.
  for (nodeID a = it.id; a && a != row.id && a < e.nodes.size(); a = e.nodes[a].parent) {
    if (e.nodes[a].next) {
      moved();
      break;
    }
  }
  std::weak_ptr<choiceBase> weak = self;
  reactive::OnCleanup([weak] {
    if (auto m = weak.lock()) m->moved();
  });
  it.Checked([weak, it] {
    auto m = weak.lock();
    return m && m->sel.Is(m->place(it));
  });
  it.OnClick([weak, it] {
    auto m = weak.lock();
    if (!m) return;
    m->sort();
    m->choose(m->index(it.id), 1, false);
  });
  if (itemRole == kRoleRadio) e.x(it.id).states |= kStateRadioItem;
  if (made) made(it);
  return it;
}

void choiceBase::moved() {
  if (!row.node()) return;
  sorted = false;
  // Peek reads without subscribing, so an effect that gets here does not come to depend on the
  // counter it raises.
  places.Set(places.Peek() + 1);
}

void choiceBase::sort() {
  if (sorted) return;
  sorted = true;
  std::vector<Element> next;
  if (row.node()) {
    engine& e = *row.eng();
    std::unordered_map<nodeID, Element> live;
    for (const Element& it : items) {
      if (it.node()) live.emplace(it.id, it);
    }
    // Depth first without recursion: a stack of the next siblings to visit.
    std::vector<nodeID> stack;
    if (nodeID f = e.nodes[row.id].first) stack.push_back(f);
    while (!stack.empty()) {
      const nodeID n = stack.back();
      stack.pop_back();
      // Pushed before the skip below, or a leaving segment would cut off those after it. Lying
      // under the first child, it is visited later: A, a box of B and C, then D gives A, B, C, D.
      if (nodeID nx = e.nodes[n].next) stack.push_back(nx);
      if (e.nodes[n].flags & (kRetired | kLeaving)) continue;
      if (auto found = live.find(n); found != live.end()) {
        next.push_back(found->second);
      } else if (nodeID f = e.nodes[n].first) {
        stack.push_back(f);
      }
    }
  }
  items = std::move(next);
}

int choiceBase::place(const Element& it) {
  // Reading the counter makes a segment's checked state update when the order changes.
  places.Get();
  sort();
  return index(it.id);
}

int choiceBase::index(nodeID id) {
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].id == id && items[i].node()) return static_cast<int>(i);
  }
  return -1;
}

void choiceBase::choose(int i, int s, bool focus) {
  sort();
  const int n = static_cast<int>(items.size());
  for (int tries = 0; tries < n; tries++, i += s) {
    // In C++ % keeps the sign, so n is added: −1 of 4 becomes 3, the last segment. With n tries
    // each is visited once, and nothing changes if none can be chosen.
    const int at = ((i % n) + n) % n;
    const Element& it = items[static_cast<size_t>(at)];
    if (!it.node()) continue;
    engine& e = *it.eng();
    // A hidden segment cannot take the focus, so choosing it would select
    // what is not shown and leave the focus where it was.
    if (!e.shown(it.id) || e.disabledUp(it.id)) continue;
    if (row.node()) setByUser(selected, e, row.id, at);
    if (focus) e.setFocus(it.id, true);
    return;
  }
}

bool choiceBase::key(const KeyEvent& ev) {
  if (ev.Mods != 0 || !row.node()) return false;
  sort();
  engine& e = *row.eng();
  const int a = e.focused ? index(e.focused) : -1;
  if (a < 0) return false;
  int k = ev.Key;
  if (rightToLeft(e, row.id)) {
    if (k == key::kLeft) {
      k = key::kRight;
    } else if (k == key::kRight) {
      k = key::kLeft;
    }
  }
  switch (k) {
    case key::kBackspace:
    case key::kDelete:
      if (!closeAt) return false;
      closeAt(a, true);
      return true;
    // Home searches forward and End backward, so a hidden or disabled segment at the edge gives
    // way to the nearest usable one.
    case key::kHome: choose(0, 1, true); return true;
    case key::kEnd: choose(static_cast<int>(items.size()) - 1, -1, true); return true;
    case key::kLeft:
    case key::kUp: choose(a - 1, -1, true); return true;
    case key::kRight:
    case key::kDown: choose(a + 1, 1, true); return true;
    default: return false;
  }
}

void choicesPlaced(engine& e, nodeID parent) {
  for (nodeID a = parent; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    // ext can be shorter than nodes, and nodes without a choice are passed over on the way up.
    const nodeExt* x = a < e.ext.size() ? e.ext[a].get() : nullptr;
    if (!x || !x->widget) continue;
    if (auto* cb = dynamic_cast<choiceBase*>(x->widget.get())) {
      cb->moved();
      return;
    }
  }
}

SegmentedParts SegmentedBase(reactive::Signal<int> selected) {
  Context* c = currentContext();
  if (!c->e || c->parent == 0) throw Misuse(madeOutside("ui.SegmentedBase"));
  auto cb = newChoiceBase(*c, selected, kRoleRadioGroup, kRoleRadio);
  return SegmentedParts{cb->row, cb};
}

}  // namespace vesk::ui
