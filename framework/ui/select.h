// Drop-down popups that belong to a trigger element, and the unstyled select
// built on them: a trigger button, a popup list and option items bound to a
// selected-value signal. A press on the trigger opens the list at once and can
// be dragged onto an option and released to choose it.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_SELECT_H_
#define FRAMEWORK_UI_SELECT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/element.h"

namespace vesk::ui {

struct popupItem {
  nodeID id = 0;
  std::function<void()> choose;
};

// The machinery of one drop-down popup: it opens and closes an overlay layer
// anchored to its trigger, keeps its items in keyboard order, moves focus among
// them with the arrows and type-ahead, and follows the pointer.
class popupBase {
 public:
  popupBase(const Context& c, reactive::Signal<bool> open);

  void triggeredBy(Element t);
  // Opens with a focus request (1 toward the first item, -1 toward the last,
  // 0 by the pointer), or closes.
  void toggle(int s);
  void popup(uint8_t role, std::function<void(Element)> build, std::optional<Placement> place);
  Element item(uint8_t role, std::function<void()> choose);
  void closeAll();
  void sort();
  int indexOf(nodeID id) const;
  // The index of the item holding the focus, else -1.
  int at() const;
  // The first (dir >= 1) or last enabled, shown item, else 0.
  nodeID edge(int dir) const;
  // The nearest enabled, shown item from index |from| on in direction |dir|,
  // else 0.
  nodeID step(int from, int dir) const;
  bool key(const KeyEvent& ev);
  nodeID typeAhead(char ch, int cur);
  void hovered(nodeID id);
  // The pending release of a press on the trigger at (x0, y0).
  void releaseFrom(float x0, float y0, float x, float y);

  Context c;
  engine* e = nullptr;
  reactive::Signal<bool> open;
  layer l;
  std::vector<popupItem> items;
  bool unsorted = false;
  nodeID panel = 0;
  int start = 0;
  std::function<bool(nodeID)> chosen;
  nodeID trigger = 0;
  uint32_t triggerGen = 0;
  scene::PointF rest, last;
  std::string typed;
  Time typedAt{};
  bool round = false;     // Up and Down wrap around
  bool tabMoves = false;  // Tab closes and is left to the focus move
  bool stays = false;     // choosing leaves the popup open
  std::weak_ptr<popupBase> self;

 private:
  void content(Element root, uint8_t role, const std::function<void(Element)>& build);
  void chooseItem(nodeID id);
  void focusItem(nodeID id);
  bool live(nodeID id) const;
  bool takesFocus(nodeID id) const;
};

std::shared_ptr<popupBase> newPopup(const Context& c, reactive::Signal<bool> open);

namespace internal {

// The common parts of every select: the popup, its trigger and the layer.
std::shared_ptr<popupBase> newSelectPopup(const Context& c, reactive::Signal<bool> open, Element& trigger);
// Binds an option's accessible selected state.
void bindAccessSelected(Element el, std::function<bool()> read);

}  // namespace internal

template <typename T>
struct SelectParts {
  Element Trigger;
  std::shared_ptr<popupBase> p;
  reactive::Signal<T> selected;
  // The value of each live option, by node id.
  std::shared_ptr<std::unordered_map<nodeID, T>> items;
  reactive::Signal<nodeID> hi;  // the highlighted (focused) option, 0 for none
  reactive::Selector<nodeID> isHi;
  reactive::Memo<bool> none;

  // Adds an option for |v| under the current context.
  Element Item(const T& v) const {
    auto sel = selected;
    auto table = items;
    // The popup keeps its items: a weak link, so the two do not keep each other.
    std::weak_ptr<popupBase> weak_p = p;
    Element el = p->item(253, [sel, v, weak_p] {
      auto pb = weak_p.lock();
      if (!pb || sel.Peek() == v) return;
      sel.Set(v);
      pb->e->userChanged(pb->trigger);
    });
    if (!el.node()) return el;
    el.Checked([sel, v] { return sel.Get() == v; });
    const nodeID id = el.id;
    (*table)[id] = v;
    std::weak_ptr<std::unordered_map<nodeID, T>> weak = table;
    reactive::OnCleanup([weak, id, v] {
      auto t = weak.lock();
      if (!t) return;
      if (auto it = t->find(id); it != t->end() && it->second == v) t->erase(it);
    });
    auto h = hi;
    el.OnFocus([h, id](bool on) {
      if (on) {
        h.Set(id);
      } else if (h.Peek() == id) {
        h.Set(0);
      }
    });
    // A removed node hears no focus change: the highlight leaves with it.
    reactive::OnCleanup([h, id] {
      if (h.Peek() == id) h.Set(0);
    });
    auto nobody = none;
    auto is = isHi;
    internal::bindAccessSelected(el, [nobody, is, sel, v, id] { return nobody.Get() ? sel.Get() == v : is.Is(id); });
    return el;
  }

  // Declares the popup list; call once, in the view.
  void Popup(std::function<void(Element)> build, std::optional<Placement> place = std::nullopt) const {
    auto table = items;
    auto h = hi;
    auto pb = p;
    p->popup(
        254,
        [table, h, pb, build](Element root) {
          table->clear();
          h.Set(0);
          engine* e = pb->e;
          const float w = pb->trigger && pb->trigger < e->nodes.size() ? e->nodes[pb->trigger].w : 0;
          root.baseStyle({style::MinWidth(w)});
          if (build) build(root);
        },
        place);
  }

  void Close() const { p->open.Set(false); }
};

// An unstyled select over |selected| whose open state is |open| (the caller's).
// Raises outside a view.
template <typename T>
SelectParts<T> SelectBaseOpen(reactive::Signal<T> selected, reactive::Signal<bool> open) {
  Context* c = currentContext();
  if (!c->e || c->parent == 0) throw Misuse(madeOutside("ui.SelectBaseOpen"));
  SelectParts<T> s;
  s.selected = selected;
  s.p = internal::newSelectPopup(*c, open, s.Trigger);
  s.hi = NewSignal<nodeID>(0);
  s.isHi = reactive::NewSelector(s.hi);
  auto h = s.hi;
  s.none = reactive::NewMemo([h] { return h.Get() == 0; });
  s.items = std::make_shared<std::unordered_map<nodeID, T>>();
  auto table = s.items;
  s.p->chosen = [table, selected](nodeID id) {
    auto it = table->find(id);
    return it != table->end() && it->second == selected.Peek();
  };
  return s;
}

extern template struct SelectParts<std::string>;
extern template SelectParts<std::string> SelectBaseOpen(reactive::Signal<std::string>, reactive::Signal<bool>);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SELECT_H_
