// The few pieces of the component kit the shell and its dialogs are built
// from: round icon buttons, pill buttons, the brand logo tile, avatars, and
// the server-kind badges. The kit's own subsystem completes their looks.
//
// THREAD-SAFETY: UI thread only, while a view builds elements.
#ifndef APP_INTERNAL_APP_KIT_H_
#define APP_INTERNAL_APP_KIT_H_

#include <string>
#include <string_view>

#include "app/internal/app/tables.h"
#include "framework/style/color.h"
#include "framework/ui/element.h"

namespace orvan::app {

// A circular button 16 + |size| across with |label| as its accessible name,
// a hover background and a press scale of 0.88; |colour| is its content colour.
vesk::ui::Element roundButton(const std::string& label, float size, vesk::style::Color colour);
// A roundButton holding |icon| at |size| in |colour|.
vesk::ui::Element iconButton(const svgPtr& icon, const std::string& label, float size, vesk::style::Color colour);
// A 36-high fully rounded button with an optional icon (null: none) and a label.
vesk::ui::Element pillButton(const svgPtr& icon, const std::string& label, vesk::style::Color background,
                             vesk::style::Color text);
// The logo tile |size| across: the brand gradient under the brand mark.
vesk::ui::Element brandLogo(bool shadow, float size);
// The first letter of a user name, upper-cased; empty for an empty name.
std::string avatarInitial(std::string_view name);

// A server kind's label and its background and text colours.
struct serverBadgeLook {
  std::string label;
  vesk::style::Color background, text;
};
serverBadgeLook serverBadgeLookOf(std::string_view kind);
// Adds the badge of an effective server kind.
vesk::ui::Element serverTypeBadge(std::string_view kind);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_KIT_H_
