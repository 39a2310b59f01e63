// The player overlay's round icon buttons: one family in three sizes.
#include "app/internal/app/components.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/input.h"
#include "framework/ui/widget.h"

namespace orvan::app {

namespace s = vesk::style;

namespace {

// Field by field, so that a themed or wide colour that merely resolves to
// white is not taken for it.
bool isOpaqueWhite(const s::Color& c) {
  // Each part must match: an unset colour, one with a token, or one with a non-zero wide component
  // is rejected even if its bytes are all 255.
  return c.R == 255 && c.G == 255 && c.B == 255 && c.A == 255 && c.token == 0 && c.set && c.wide[0] == 0 &&
         c.wide[1] == 0 && c.wide[2] == 0;
}

// The common base: a circle with no background until hovered, which shrinks to 0.9 while pressed.
// Callers add the icon, tooltip and click handler.
vesk::ui::Element playerButton(const std::string& label, float size, s::Color rest, s::Color hover_bg,
                               s::Color hover_text) {
  vesk::ui::Element el = vesk::ui::ButtonBase().Style(
      {s::Width(size), s::Height(size), s::Padding(0), s::NoShrink(true), s::Align(s::Alignment::Center),
       s::Justify(s::Alignment::Center), s::Radius(999), s::TextColor(rest), s::Background(transparentColor()),
       s::Hover(s::Background(hover_bg), s::TextColor(hover_text)), s::Pressed(s::Scale(0.9f)),
       vesk::ui::Animate(tables().buttonTransition)});
  vesk::ui::FocusRing(el, false);
  el.Label(label);
  return el;
}

}  // namespace

// Opaque white is dimmed to alpha 219 at rest, so that hovering can brighten it to full white. Any
// other colour is the same in both states, and only the background reacts.
vesk::ui::Element playerIconBtn(const std::string& label, const s::Color& color) {
  bool white = isOpaqueWhite(color);
  return playerButton(label, 32, white ? rgba(255, 255, 255, 219) : color, rgba(255, 255, 255, 38), color);
}

// Same dimming rule in a 28 box, with slightly stronger resting and hover values.
vesk::ui::Element playerCompactIconBtn(const std::string& label, const s::Color& color) {
  bool white = isOpaqueWhite(color);
  return playerButton(label, 28, white ? rgba(255, 255, 255, 224) : color, rgba(255, 255, 255, 41), color);
}

// Takes no colour: it rests at white with alpha 235 and hovers at full white.
vesk::ui::Element playerTransportBtn(const std::string& label) {
  return playerButton(label, 34, rgba(255, 255, 255, 235), rgba(255, 255, 255, 38), rgba(255, 255, 255, 255));
}

}  // namespace orvan::app
