// The drawer's info tab: what the server says about the playing item.
#include <memory>

#include "app/internal/app/app.h"

namespace orvan::app {

void App::drawerInfoTab(std::shared_ptr<playerSession>) {}

}  // namespace orvan::app
