// The rules of the shell's sidebar that do not need a view: the icon of a
// library, the top padding under a title bar, and the update badge's text.
#ifndef APP_INTERNAL_APP_SHELL_PARTS_H_
#define APP_INTERNAL_APP_SHELL_PARTS_H_

#include <memory>
#include <vector>

#include "app/internal/app/tables.h"
#include "app/internal/emby/types.h"
#include "framework/ui/host.h"

namespace orvan::app {

inline constexpr float kSidebarWidth = 232;
inline constexpr float kTopBarHeight = 46;

// By the library's collection type, compared in lower case.
svgPtr libraryIcon(const emby::BaseItem& library);
// 14; under a title bar with a left inset (caption buttons on the left) the
// larger of its bottom and 46, plus 4.
float sidebarTopPadding(const vesk::ui::TitleBar& bar);

// Whether a library shelf shows landscape cards: its items' Primary image tags
// are video-frame thumbnails ("vthumb:") at least as often as other tags, and
// at least once.
bool landscapeShelfFor(const std::vector<std::shared_ptr<const emby::BaseItem>>& items);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_SHELL_PARTS_H_
