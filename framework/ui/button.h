// Ready-made widgets with a default look built from the bases: a themed push
// button with a one-line label, a rounded progress bar and a vertically
// scrolling box. Colours are theme roles, so they follow light and dark themes.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_BUTTON_H_
#define FRAMEWORK_UI_BUTTON_H_

#include <string>

#include "framework/ui/element.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

// The push button's default look.
lazyStyle& buttonStyle();

// A button base in the default look; an empty label adds no text child. The
// caller adds OnClick and any further style.
Element Button(const std::string& label);

// A box that scrolls vertically, with the scroll-view role.
Element ScrollView();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_BUTTON_H_
