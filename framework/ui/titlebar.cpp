/*
 * Lets an app draw its own title bar: it publishes the host's insets as a signal and turns presses
 * on marked elements into window moves or double-click actions. DragWindow flags an element and,
 * on the first use in an engine, installs the press handler and the drag-area query. Both walk
 * from a node up through its parents and give way to a container that has something to scroll.
 */
#include "framework/ui/titlebar.h"

#include <cmath>

#include "framework/internal/platform/surface_event.h"
#include "framework/ui/bindings.h"
#include "framework/ui/element.h"

namespace vesk::ui {

namespace {

constexpr uint16_t kDecides = kFocusable | kPointerTarget | kTextEdit | kDragRegion;

bool scrollsY(uint8_t m) { return m == 3 || m == 5; }
bool scrollsX(uint8_t m) { return m == 4 || m == 5; }

// The container scrolls and holds more than it shows.
bool overflowing(const engine& e, nodeID id) {
  // The extra record is optional; a node without one has no measured content and counts as not
  // overflowing.
  const nodeExt* X = id < e.ext.size() ? e.ext[id].get() : nullptr;
  if (!X) return false;
  const node& N = e.nodes[id];
  if (X->virt) {
    auto [w, h] = X->virt->contentSize();
    return h > N.h;
  }
  const uint8_t m = static_cast<uint8_t>(e.style(id).Overflow);
  return (scrollsY(m) && X->contentH > N.h) || (scrollsX(m) && X->contentW > N.w);
}

// Exactly two clicks count as a double click. A third quick press, with clicks at 3, starts a move
// again.
void pressRegion(engine& e, nodeID id, int clicks) {
  // A region inside a list that currently scrolls belongs to the scrolling.
  for (nodeID a = id; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    if (overflowing(e, a)) return;
  }
  if (clicks == 2 && e.winCtl) {
    auto it = e.winCtl->doubles.find(id);
    // The generation must match, so an action registered for a node that has since been replaced
    // under the same id is ignored and the window's own action runs.
    if (it != e.winCtl->doubles.end() && it->second.fn && id < e.nodes.size() &&
        e.nodes[id].gen == it->second.gen) {
      // Copied first, because the action may change the map that holds it.
      auto fn = it->second.fn;
      e.handle(fn);
      return;
    }
  }
  auto* wc = dynamic_cast<windowControlHost*>(e.h);
  if (!wc) return;
  if (clicks == 2) {
    wc->titleBarDoubleClicked();
  } else {
    wc->startDrag();
  }
}

}  // namespace

bool dragRegionAt(engine& e, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  bool region = false, decided = false;
  // The walk goes on after a region is found, since a scrolling container further out can still
  // refuse the drag. Only the nearest deciding node counts, and one that is also focusable,
  // clickable or editable is no region.
  for (nodeID a = e.deepHit(x, y); a && a < e.nodes.size(); a = e.nodes[a].parent) {
    if (overflowing(e, a)) return false;
    const uint16_t f = e.nodes[a].flags;
    if (decided || !(f & kDecides)) continue;
    if ((f & kDecides) != kDragRegion || e.disabledUp(a)) return false;
    region = decided = true;
  }
  return region;
}

std::function<TitleBar()> Context::TitleBar() const {
  engine* en = e ? engineAt(slot, serial) : nullptr;
  if (!en) return [] { return ui::TitleBar{}; };
  if (!en->bar) {
    auto* th = dynamic_cast<titleBarHost*>(en->h);
    en->bar = NewSignal(th ? en->titleBar(th->titleBar()) : ui::TitleBar{});
    if (th) {
      const uint32_t s = slot, ser = serial;
      // Registered only when the signal is first made, so later readers share one watch. It keeps
      // slot and serial instead of the engine pointer, so a call after the engine is gone finds
      // nothing.
      th->watchTitleBar([s, ser] {
        engine* eng = engineAt(s, ser);
        if (!eng || !eng->bar) return;
        auto* host = dynamic_cast<titleBarHost*>(eng->h);
        if (!host) return;
        const ui::TitleBar now = eng->titleBar(host->titleBar());
        eng->handle([eng, now] { eng->bar->Set(now); });
      });
    }
  }
  reactive::Signal<ui::TitleBar> sig = *en->bar;
  return [sig] { return sig.Get(); };
}

Element Element::DragWindow() const {
  if (!node()) return *this;
  engine& e = *eng();
  e.n(id).flags |= kDragRegion;
  if (!e.winCtl) {
    e.winCtl = std::make_shared<windowControls>();
    engine* en = &e;
    e.dragWin = [en](nodeID el, int clicks) { pressRegion(*en, el, clicks); };
    e.events[platform::event_kind::kDragAreaQuery] = [en](const platform::SurfaceEvent& ev) {
      return dragRegionAt(*en, static_cast<float>(ev.X), static_cast<float>(ev.Y));
    };
  }
  return *this;
}

}  // namespace vesk::ui
