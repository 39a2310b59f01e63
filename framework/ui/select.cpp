/*
 * Turns events on a trigger into writes to one open signal, from which ShowLayer shows the popup's
 * layer and content() fills it and picks the first focus. The highlight is the engine's focus
 * itself: at() derives the current item from it, and keys, type-ahead and the pointer move it.
 * Items register in build order and are put into tree order before a key is handled. A choice
 * arrives through the hook on the item's node and ends in chooseItem(). Event callbacks hold the
 * popup weakly, so something else must own it; for a select that is the trigger's node.
 */
#include "framework/ui/select.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "framework/base/str_util.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/ui/input.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

namespace {

using namespace std::chrono_literals;
namespace key = platform::key;

constexpr uint8_t kRoleComboBox = 16;
// Measured on the two axes separately, in releaseFrom().
constexpr float kDragThreshold = 4;

// The key's letter or digit, lower case; 0 for any other key.
char keyRune(int k) {
  // Relies on letter codes that run without gaps: the code two past kA gives 'c'.
  if (k >= key::kA && k <= key::kZ) return static_cast<char>('a' + (k - key::kA));
  if (k >= key::kDigit0 && k <= key::kDigit9) return static_cast<char>('0' + (k - key::kDigit0));
  return 0;
}

}  // namespace

popupBase::popupBase(const Context& ctx, reactive::Signal<bool> o) : c(ctx), e(ctx.e), open(o) {}

// Popups have to be made here rather than with the constructor: the event callbacks lock self, and
// with it empty they would return without doing anything.
std::shared_ptr<popupBase> newPopup(const Context& c, reactive::Signal<bool> open) {
  auto p = std::make_shared<popupBase>(c, open);
  p->self = p;
  return p;
}

// Zero means no node, and the range test comes before the flags are read, so an id from an earlier
// tree can be passed in.
bool popupBase::live(nodeID id) const {
  return id && id < e->nodes.size() && !(e->nodes[id].flags & kRetired);
}

// A hidden or disabled option, or one under a hidden or disabled group, would
// refuse the focus and leave the highlight where it was.
bool popupBase::takesFocus(nodeID id) const { return live(id) && e->shown(id) && !e->disabledUp(id); }

void popupBase::triggeredBy(Element t) {
  if (!t.node()) return;
  trigger = t.id;
  // The generation tells this node from a later one that reuses its id.
  triggerGen = t.gen;
  l.anchor = t.id;
  l.anchorGen = t.gen;
  expands(t, [o = open] { return o.Get(); });
  std::weak_ptr<popupBase> weak = self;
  t.OnClick([weak] {
    if (auto p = weak.lock()) p->toggle(1);
  });
  t.OnPointer([weak](const PointerEvent& ev) {
    auto p = weak.lock();
    // With the popup's toggle tied to the press, the engine must agree that the trigger is the
    // node being pressed.
    if (!p || ev.Kind != 1 || ev.Button != 0 || p->e->pressed != p->trigger) return;
    engine& en = *p->e;
    // No click follows this press: its release belongs to the popup.
    en.pressed = 0;
    en.pressLive = false;
    en.setState(p->trigger, kPressed, false);
    p->toggle(0);
    // A press that closed the popup leaves no release to wait for.
    if (p->open.Peek()) {
      const float x0 = ev.Window.X, y0 = ev.Window.Y;
      en.menuRelease = [weak, x0, y0](float x, float y) {
        if (auto q = weak.lock()) q->releaseFrom(x0, y0, x, y);
      };
    }
  });
  t.OnKey([weak](const KeyEvent& ev) {
    auto p = weak.lock();
    // While the popup is open its panel handles the keys; here they serve just to open it.
    if (!p || ev.Mods != 0 || p->open.Peek()) return false;
    switch (ev.Key) {
      case key::kEnter:
      case key::kSpace:
      case key::kDown: p->toggle(1); return true;
      case key::kUp: p->toggle(-1); return true;
      default: return false;
    }
  });
}

void popupBase::toggle(int s) {
  if (open.Peek()) {
    open.Set(false);
    return;
  }
  // Written before the signal, because opening leads to content(), which reads it and sets it back
  // to 0. Setting the signal directly therefore opens as a pointer press does, without a ring.
  start = s;
  open.Set(true);
}

void popupBase::popup(uint8_t role, std::function<void(Element)> build, std::optional<Placement> place) {
  if (place) l.place = *place;
  auto p = self.lock();
  reactive::Signal<bool> o = open;
  ShowLayer(c, [o] { return o.Get(); }, l, [p, role, build](Element root) { p->content(root, role, build); });
}

void popupBase::content(Element root, uint8_t role, const std::function<void(Element)>& build) {
  items.clear();
  unsorted = false;
  typed.clear();
  // Where the pointer lay at opening; hovered() ignores it until it leaves this spot.
  rest = last = e->pointer;
  root.Role(role);
  if (trigger && role == 38 && root.node()) {
    // Read when the tree is built, so the menu follows what names its trigger.
    engine* en = e;
    const nodeID t = trigger;
    const uint32_t tg = triggerGen;
    e->x(root.id).access = [en, t, tg](platform::AccessNode& n) {
      // A label set by the builder wins; the trigger's name is used while that same node is alive.
      if (n.Label.empty() && en->alive(t, tg)) n.Label = en->accessName(t);
    };
  }
  std::weak_ptr<popupBase> weak = self;
  root.OnKey([weak](const KeyEvent& ev) {
    auto p = weak.lock();
    return p && p->key(ev);
  });
  if (build) build(root);
  // Set after the build, since item() takes a non-zero panel to mean that the list is already up
  // and its order must be sorted again.
  panel = root.id;
  reactive::OnCleanup([weak] {
    if (auto p = weak.lock()) p->panel = 0;
  });
  nodeID f = 0;
  if (chosen) {
    for (const popupItem& it : items) {
      if (chosen(it.id)) {
        f = it.id;
        break;
      }
    }
  }
  // A chosen item that refuses the focus gives way to the first usable one, whatever the opening
  // direction: with banana selected but disabled, apple gets it.
  if (f && !takesFocus(f)) f = edge(1);
  if (!f && start > 0) f = edge(1);
  if (!f && start < 0) f = edge(-1);
  // With no item to focus the panel takes the focus, so that keys still reach the popup. The ring
  // is left out for a pointer opening.
  e->setFocus(f ? f : root.id, start != 0);
  start = 0;
}

Element popupBase::item(uint8_t role, std::function<void()> choose) {
  Element it = add(kBox, "ui.popup item");
  it.baseStyle({popupItemStyle().get()});
  if (!it.node()) return it;
  makeFocusable(*e, it.id);
  it.Role(role);
  it.OnClick([] {});
  if (panel != 0) unsorted = true;
  const nodeID id = it.id;
  items.push_back({id, std::move(choose)});
  std::weak_ptr<popupBase> weak = self;
  reactive::OnCleanup([weak, id] {
    auto p = weak.lock();
    if (!p) return;
    // Looked up by id at this moment, because sorting and other removals shift the positions.
    if (int i = p->indexOf(id); i >= 0) p->items.erase(p->items.begin() + i);
  });
  e->x(id).choose = [weak, id] {
    if (auto p = weak.lock()) p->chooseItem(id);
  };
  it.OnHover([weak, id](bool in) {
    if (auto p = weak.lock(); p && in) p->hovered(id);
  });
  // A list that opened under a resting pointer sees no entering: the first
  // movement over the option counts as one.
  it.OnPointerMove([weak, id](float, float) {
    if (auto p = weak.lock(); p && p->e->focused != id) p->hovered(id);
  });
  return it;
}

void popupBase::chooseItem(nodeID id) {
  const int i = indexOf(id);
  if (i < 0) return;
  // Copied out before closing: closing can run the item's cleanup, which erases the entry that
  // holds this function.
  auto choose = items[static_cast<size_t>(i)].choose;
  const bool keep = live(id) && e->ext[id] && e->ext[id]->keepOpen;
  if (!keep && !stays) closeAll();
  if (choose) choose();
}

void popupBase::hovered(nodeID id) {
  if (indexOf(id) < 0 || !live(id) || (e->nodes[id].flags & kSelfDisabled)) return;
  // A popup that opened under a resting pointer keeps its initial focus.
  if (e->pointer.X == rest.X && e->pointer.Y == rest.Y) return;
  last = e->pointer;
  // Focus by pointer shows no ring.
  if (e->focused != id) e->setFocus(id, false);
}

void popupBase::closeAll() { open.Set(false); }

// Numbers the nodes under the panel in tree order and sorts the items by those numbers. It does
// nothing unless an item was added after the build.
void popupBase::sort() {
  if (!unsorted || !panel) return;
  unsorted = false;
  std::unordered_map<nodeID, uint32_t> order;
  uint32_t count = 0;
  std::vector<nodeID> stack{panel};
  while (!stack.empty()) {
    const nodeID n = stack.back();
    stack.pop_back();
    order.emplace(n, count++);
    // The sibling is pushed before the child, so the child is popped first. For a panel holding A,
    // with child a1, and then B, the numbers are panel 0, A 1, a1 2, B 3. The panel's own sibling
    // is left out to keep the walk inside the popup.
    if (n != panel && e->nodes[n].next) stack.push_back(e->nodes[n].next);
    if (e->nodes[n].first) stack.push_back(e->nodes[n].first);
  }
  auto rank = [&](nodeID id) {
    auto it = order.find(id);
    return it == order.end() ? 0u : it->second;
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const popupItem& a, const popupItem& b) { return rank(a.id) < rank(b.id); });
}

int popupBase::indexOf(nodeID id) const {
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// Climbs from the focused node, so focus on something inside an item counts as that item; the
// climb ends at the panel.
int popupBase::at() const {
  for (nodeID a = e->focused; a && a < e->nodes.size(); a = e->nodes[a].parent) {
    if (int i = indexOf(a); i >= 0) return i;
    if (a == panel) break;
  }
  return -1;
}

// An empty list gives 0 from both ends, as step() then starts outside its range.
nodeID popupBase::edge(int dir) const {
  return dir >= 1 ? step(0, 1) : step(static_cast<int>(items.size()) - 1, -1);
}

// The direction must be 1 or -1; with 0 the loop would stay on an item that refuses the focus.
nodeID popupBase::step(int from, int dir) const {
  for (int i = from; i >= 0 && i < static_cast<int>(items.size()); i += dir) {
    const nodeID id = items[static_cast<size_t>(i)].id;
    if (takesFocus(id)) return id;
  }
  return 0;
}

void popupBase::focusItem(nodeID id) {
  // A search that found nothing leaves the highlight where it is, which is how Up and Down stop at
  // the ends.
  if (!id) return;
  e->setFocus(id, true);
  e->reveal(id);
}

bool popupBase::key(const KeyEvent& ev) {
  if (ev.Mods & ~platform::modifier::kShift) return false;
  // Must come before at(), whose result is an index into the sorted items.
  sort();
  const int cur = at();
  const int n = static_cast<int>(items.size());
  int k = ev.Key;
  if (panel && rightToLeft(*e, panel)) {
    if (k == key::kLeft) {
      k = key::kRight;
    } else if (k == key::kRight) {
      k = key::kLeft;
    }
  }
  switch (k) {
    case key::kRight:
    case key::kLeft: return true;  // no nested popups here
    case key::kEnter:
    case key::kSpace: return false;  // the engine's activation chooses
    case key::kTab:
      closeAll();
      // Returning false hands Tab back to the engine, which then moves the focus on from the
      // closed popup.
      return !tabMoves;
    case key::kHome:
    case key::kPageUp: focusItem(edge(1)); return true;
    case key::kEnd:
    case key::kPageDown: focusItem(edge(-1)); return true;
    case key::kUp: {
      nodeID f = step(cur < 0 ? n - 1 : cur - 1, -1);
      if (!f && round) f = edge(-1);
      focusItem(f);
      return true;
    }
    case key::kDown: {
      nodeID f = step(cur < 0 ? 0 : cur + 1, 1);
      if (!f && (round || cur < 0)) f = edge(1);
      focusItem(f);
      return true;
    }
    default: break;
  }
  const char ch = keyRune(k);
  if (!ch || ev.Mods != 0) return false;
  // A letter counts as handled even when nothing matches.
  focusItem(typeAhead(ch, cur));
  return true;
}

// Repeating one letter cycles through its matches, while differing letters spell a prefix. From
// banana, a second b searches for "b" after it and finds blueberry; b then l searches for "bl"
// from banana itself on. A pause of more than a second starts afresh.
nodeID popupBase::typeAhead(char ch, int cur) {
  const Time now = e->h ? e->h->now() : Time{};
  if (now - typedAt > 1s) typed.clear();
  typedAt = now;
  if (cur < 0) cur = 0;
  const size_t a = typed.find_first_not_of(ch);
  const bool spelling = a != std::string::npos;
  typed += ch;
  const std::string prefix = spelling ? typed : std::string(1, ch);
  const int n = static_cast<int>(items.size());
  const int from = spelling ? cur : cur + 1;
  for (int i = 0; i < n; i++) {
    // Wraps past the end and tries n items in total; an empty list skips the loop, so there is no
    // division by zero.
    const nodeID id = items[static_cast<size_t>((from + i) % n)].id;
    if (!takesFocus(id)) continue;
    const nodeExt* x = e->ext[id].get();
    // What the option shows, as assistive technology reads it: hidden parts,
    // such as the check mark of an option not chosen, are not in its name.
    const std::string text = ToLower(x && !x->label.empty() ? x->label : e->innerText(id));
    if (std::string_view(text).starts_with(prefix)) return id;
  }
  return 0;
}

void popupBase::releaseFrom(float x0, float y0, float x, float y) {
  if (!l.open) return;
  // A release less than 4 from the press on both axes belongs to a plain click and leaves the
  // popup open; 1 across and 5 down is a drag.
  if (std::fabs(x - x0) < kDragThreshold && std::fabs(y - y0) < kDragThreshold) return;
  const nodeID h = e->hit(x, y);
  if (!h) return;
  for (const popupItem& it : items) {
    if (e->within(h, it.id)) {
      e->activate(it.id);
      // Leaves the loop at once, since activating can close the popup and change items.
      return;
    }
  }
}

namespace internal {

std::shared_ptr<popupBase> newSelectPopup(const Context& c, reactive::Signal<bool> open, Element& trigger) {
  auto p = newPopup(c, open);
  p->l.flags = kLayerDismissOutside | kLayerEscape | kLayerSwallowPress;
  p->l.dismiss = [open] { open.Set(false); };
  p->tabMoves = true;
  trigger = buttonBase(c);
  trigger.Role(kRoleComboBox);
  p->triggeredBy(trigger);
  p->l.place = Placement{0, 0, 4, 0, false};
  // The trigger's node keeps the popup for as long as it lives.
  if (trigger.node()) {
    struct keeper : Widget {
      std::shared_ptr<popupBase> p;
    };
    auto k = std::make_shared<keeper>();
    k->p = p;
    nodeExt& x = trigger.eng()->x(trigger.id);
    // An occupied widget slot is left as it is.
    if (!x.widget) x.widget = k;
  }
  return p;
}

void bindAccessSelected(Element el, std::function<bool()> read) {
  if (!el.node()) return;
  el.eng()->x(el.id).selectable = true;
  reactive::Bind(std::move(read), [el](bool on) {
    // The binding can run when the node is already gone.
    if (!el.node()) return;
    engine& e = *el.eng();
    e.x(el.id).selected = on;
    e.mark(el.id, kDirtyAccess);
  });
}

}  // namespace internal

// Matches the extern declarations in the header: the string select is compiled here once, other
// value types where they are used.
template struct SelectParts<std::string>;
template SelectParts<std::string> SelectBaseOpen(reactive::Signal<std::string>, reactive::Signal<bool>);

}  // namespace vesk::ui
