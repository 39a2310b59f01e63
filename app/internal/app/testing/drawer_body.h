// A stand-in for the player drawer's body box, for the tests of the tab
// bodies: as wide as the panel's inside, with its padding and gap, so that a
// body lays out as it does in the drawer without the frame around it.
#ifndef APP_INTERNAL_APP_TESTING_DRAWER_BODY_H_
#define APP_INTERNAL_APP_TESTING_DRAWER_BODY_H_

#include <functional>

#include "framework/style/options.h"
#include "framework/ui/widget.h"

namespace orvan::app::testing {

inline void DrawerBody(const std::function<void()>& body) {
  namespace s = vesk::style;
  vesk::ui::Box().Style({s::Width(342), s::Padding(16), s::Gap(16)}).Children(body);
}

}  // namespace orvan::app::testing

#endif  // APP_INTERNAL_APP_TESTING_DRAWER_BODY_H_
