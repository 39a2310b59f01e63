// The drawer's stats tab: the stream as the player sees it.
#include <memory>

#include "app/internal/app/app.h"

namespace orvan::app {

void App::drawerStatsTab(std::shared_ptr<playerSession>, const vesk::ui::Context&) {}

}  // namespace orvan::app
