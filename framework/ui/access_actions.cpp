// Requests of assistive technology, taken through the paths a user's pointer
// and keyboard take.
#include "framework/ui/access.h"
#include "framework/ui/element.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {

namespace p = platform;

namespace {

// Whether the element's properties make it vertical.
bool toldVertical(const nodeExt* E) {
  auto* props = E ? dynamic_cast<const accessProps*>(E->props.get()) : nullptr;
  return props && (props->set & props->on & p::StateVertical);
}

}  // namespace

void engine::accessAction(const platform::SurfaceEvent& ev) {
  if (p::ForeignAccessID(ev.ID)) {
    if (foreignAction) {
      auto fn = foreignAction;
      fn(*this, ev);
    }
    return;
  }
  const nodeID id = static_cast<nodeID>(ev.ID & 0xFFFFFFFF);
  if (id == 0 || id >= nodes.size() || (nodes[id].flags & kRetired)) return;
  bool disabled = false;
  nodeID top = id;
  for (nodeID a = id; a; top = a, a = nodes[a].parent) {
    // A request may name a node the last tree showed that has since been
    // hidden, made invisible or taken away (still playing its exit): neither
    // pointer nor keyboard reaches it any more, and neither does this.
    if ((nodes[a].flags & (kHidden | kLeaving)) || (nodes[a].kind != kGroup && style(a).Invisible)) return;
    const nodeExt* E = ext[a].get();
    if (!E) continue;
    if (E->accessHidden) return;
    // What ignores input is reached by neither pointer nor keyboard, so it
    // takes only what a disabled node takes: a press clicked it all the same.
    if (E->accessDisabled || E->ignore) disabled = true;
  }
  // Content under a modal layer is left out of the tree and out of reach, and
  // so is a node taken out of the window that something still keeps alive
  // (a drag keeps its source until it ends).
  if (inert(top) || (top != root && !layerOf(top))) return;
  const bool marked = disabledUp(id);
  const uint8_t kind = ev.Action;
  if ((disabled || marked) && kind != p::ActFocus && kind != p::ActScrollIntoView && kind != p::ActSelectText) {
    return;
  }
  // Holding the widget keeps it alive through callbacks that rebuild the node.
  const nodeExt* E = ext[id].get();
  std::shared_ptr<Widget> widget = E ? E->widget : nullptr;
  auto focusShown = [&] { setFocus(id, true); };
  // A stepping key goes to the node only when it did take the focus; a refused
  // focus would send it to whatever else holds the focus.
  auto sendKey = [&](uint16_t k) {
    focusShown();
    if (!focused || !within(focused, id)) return;
    key(k, 0, 0, 0, false);
  };
  auto* editor = dynamic_cast<accessEditor*>(widget.get());
  switch (kind) {
    case p::ActFocus: {
      if (auto* f = dynamic_cast<accessFocuser*>(widget.get()); f && f->accessFocus(*this, id)) return;
      const nodeID par = nodes[id].parent;
      if (par && ext[par] && ext[par]->virt) {
        std::shared_ptr<virtualLayout> v = ext[par]->virt;
        if (auto* rf = dynamic_cast<rowFocuser*>(v.get()); rf && rf->focusRow(id)) return;
      }
      focusShown();
      if (id < nodes.size() && !(nodes[id].flags & kRetired)) reveal(id);
      return;
    }
    case p::ActScrollIntoView:
      reveal(id);
      return;
    case p::ActIncrement:
    case p::ActDecrement: {
      const bool up = kind == p::ActIncrement;
      uint16_t k;
      if ((E && E->role == p::RoleSpinButton) || toldVertical(E)) {
        k = up ? p::key::kUp : p::key::kDown;
      } else {
        bool right_to_left = rtl;
        for (nodeID a = id; a; a = nodes[a].parent) {
          const nodeExt* A = ext[a].get();
          if (A && A->dir) {
            right_to_left = A->dir == 2;
            break;
          }
        }
        k = up != right_to_left ? p::key::kRight : p::key::kLeft;
      }
      sendKey(k);
      return;
    }
    case p::ActSetValue:
    case p::ActInsertText:
      if (editor) {
        const uint32_t gen = nodes[id].gen;
        focusShown();
        // A focus handler may have taken the text box away; its editor,
        // kept alive here, must not edit the text of an element now gone.
        if (!alive(id, gen)) return;
        handle([&] { editor->accessEdit(ev); });
        return;
      }
      activate(id);
      return;
    case p::ActSelectText:
      if (editor) handle([&] { editor->accessEdit(ev); });
      return;
    case p::ActExpand:
    case p::ActCollapse: {
      const bool expand = kind == p::ActExpand;
      p::AccessNode scratch;
      scratch.ID = id;
      scratch.Role = E ? E->role : 0;
      scratch.States = E ? E->states : 0;
      std::shared_ptr<propsTeller> props = E ? E->props : nullptr;
      auto access_fn = E ? E->access : nullptr;
      if (auto* d = dynamic_cast<accessDescriber*>(widget.get())) d->describe(scratch);
      if (props) props->describe(scratch);
      if (access_fn) handle([&] { access_fn(scratch); });
      if (bool(scratch.States & p::StateExpanded) == expand) return;
      if (auto* x = dynamic_cast<accessExpander*>(widget.get())) {
        handle([&] { x->accessExpand(expand); });
        return;
      }
      if (activate(id)) return;
      const nodeExt* E2 = id < nodes.size() ? ext[id].get() : nullptr;
      if (E2 && !E2->onClick && E2->role == p::RoleTreeItem) sendKey(expand ? p::key::kRight : p::key::kLeft);
      return;
    }
    default: {
      // ActPress and unknown kinds.
      if (E && !E->onClick && E->onPointer && !marked) {
        const scene::Rect r = absRect(id);
        const float w = nodes[id].w, hh = nodes[id].h;
        PointerEvent pe;
        pe.Kind = 1;
        pe.X = w / 2;
        pe.Y = hh / 2;
        pe.Window = {r.X + r.W / 2, r.Y + r.H / 2};
        pe.Button = 0;
        pe.Clicks = 1;
        pe.Pointer = 0;
        pe.Pressure = 0.5f;
        auto fn = E->onPointer;
        handle([&] {
          fn(pe);
          PointerEvent up = pe;
          up.Kind = 3;
          up.Pressure = 0;
          fn(up);
        });
        return;
      }
      if (activate(id)) return;
      if (id < nodes.size() && !(nodes[id].flags & kRetired) && (nodes[id].flags & kFocusable)) focusShown();
      return;
    }
  }
}

}  // namespace vesk::ui
