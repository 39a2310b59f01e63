// The overlay's view tree.
#include "app/internal/app/player_view.h"

namespace orvan::app {

void overlayView(App&, const std::shared_ptr<overlayBuild>&) {}

}  // namespace orvan::app
