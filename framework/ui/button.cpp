/*
 * Assembles the themed push button and the vertical scroll box from lower-level elements. Button
 * lays the shared default look over a button base, then makes its text child under a context whose
 * parent is the new button.
 */
#include "framework/ui/button.h"

#include "framework/style/options.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

namespace {

constexpr uint8_t kRoleScrollView = 12;
constexpr uint8_t kSurface = 2, kSurfaceHover = 3, kSurfacePressed = 4, kBorder = 5;

}  // namespace

lazyStyle& buttonStyle() {
  // Allocated once and never deleted, so the returned reference stays valid until the process
  // ends.
  static lazyStyle* s = new lazyStyle{[] {
    return style::Of(style::Direction(style::Axis::Row), style::Align(style::Alignment::Center),
                     style::Justify(style::Alignment::Center), style::Gap(6), style::NoShrink(true),
                     style::Padding(6, 14), style::Radius(6), styleattr::ThemeRadius(true),
                     style::Background(roleColor(kSurface)), style::BorderWidth(1),
                     style::BorderColor(roleColor(kBorder)),
                     style::Hover(style::Background(roleColor(kSurfaceHover))),
                     style::Pressed(style::Background(roleColor(kSurfacePressed))));
  }};
  return *s;
}

Element Button(const std::string& label) {
  Element el = buttonBase(*currentContext());
  el.baseStyle({buttonStyle().get()});
  // The label is built only when the button has a node to hold it.
  if (!label.empty() && el.node()) {
    // Changing a copy leaves the caller's building position alone; the copy is declared before the
    // scope that points to it and so outlives it.
    Context at = *currentContext();
    at.parent = el.id;
    at.before = 0;
    contextScope scope(&at);
    Text(label).baseStyle({style::NoWrap(true), style::MaxLines(1)});
  }
  return el.Label(label);
}

Element ScrollView() {
  Element el = add(kBox, "ui.ScrollView");
  el.baseStyle({style::Overflow(style::OverflowMode::ScrollY)});
  return el.Role(kRoleScrollView);
}

}  // namespace vesk::ui
