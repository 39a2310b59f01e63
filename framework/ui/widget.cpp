/*
 * Builds a bare button element and resolves text direction for a node. The button path adds a box,
 * applies a style bundle built once and shared by later buttons, then sets the focus flag and
 * role.
 */
#include "framework/ui/widget.h"

#include "framework/style/options.h"

namespace vesk::ui {

namespace {

constexpr uint8_t kRoleButton = 2;

}  // namespace

lazyStyle& buttonBaseStyle() {
  static lazyStyle* s = new lazyStyle{[] {
    return style::Of(style::Direction(style::Axis::Row), style::Align(style::Alignment::Center),
                     style::Justify(style::Alignment::Center), style::NoShrink(true));
  }};
  return *s;
}

lazyStyle& popupItemStyle() {
  static lazyStyle* s = new lazyStyle{[] {
    return style::Of(style::Direction(style::Axis::Row), style::Align(style::Alignment::Center));
  }};
  return *s;
}

lazyStyle& choiceItemStyle() {
  static lazyStyle* s = new lazyStyle{[] {
    return style::Of(style::Direction(style::Axis::Row), style::Align(style::Alignment::Center),
                     style::NoShrink(true));
  }};
  return *s;
}

void makeFocusable(engine& e, nodeID id) {
  // Id 0, out-of-range ids and retired nodes are ignored; the bounds test must precede the
  // indexing.
  if (id && id < e.nodes.size() && !(e.nodes[id].flags & kRetired)) e.n(id).flags |= kFocusable;
}

Element buttonBase(const Context& c) {
  Context at = c;
  // Holds the address of the local copy, so the copy is declared first and destroyed last.
  contextScope scope(&at);
  Element el = add(kBox, "ui.ButtonBase");
  el.baseStyle({buttonBaseStyle().get()});
  if (el.node()) makeFocusable(*el.eng(), el.id);
  return el.Role(kRoleButton);
}

Element ButtonBase() { return buttonBase(*currentContext()); }

bool rightToLeft(const engine& e, nodeID id) {
  for (nodeID a = id; a && a < e.nodes.size(); a = e.nodes[a].parent) {
    // The ext table may be shorter than nodes, or hold null entries; both count as no explicit
    // direction. With dir 0 on a node and 2 on its parent, the result is true whatever e.rtl says.
    const nodeExt* x = e.ext.size() > a ? e.ext[a].get() : nullptr;
    if (x && x->dir == 2) return true;
    if (x && x->dir == 1) return false;
  }
  return e.rtl;
}

}  // namespace vesk::ui
