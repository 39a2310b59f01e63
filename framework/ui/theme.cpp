#include "framework/ui/theme.h"

namespace vesk::ui {

std::shared_ptr<const Theme> LightTheme() { return std::make_shared<const Theme>(); }

std::shared_ptr<const Theme> DarkTheme() {
  Theme t;
  t.Dark = true;
  t.Background = {0x12, 0x12, 0x14, 255};
  t.Text = {0xf2, 0xf2, 0xf2, 255};
  return std::make_shared<const Theme>(t);
}

}  // namespace vesk::ui
