#include "framework/ui/theme.h"

namespace vesk::ui {

std::shared_ptr<const Theme> LightTheme() { return std::make_shared<const Theme>(); }

}  // namespace vesk::ui
