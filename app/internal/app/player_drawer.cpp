// The player's side drawer: the glass panel, its header and tab strip, and the
// body region that follows the selected tab.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/internal/app/app.h"

namespace orvan::app {

void App::playerSideDrawer(std::shared_ptr<playerSession>, std::function<void(vesk::ui::Element)>,
                           vesk::ui::Animated, std::function<void()>, std::function<void(const std::string&)>,
                           std::function<void(std::chrono::nanoseconds)>, drawerOSD) {}

void App::drawerTracksTab(std::shared_ptr<playerSession>, bool, drawerOSD) {}

void App::drawerPlaybackTab(std::shared_ptr<playerSession>, std::function<void(const std::string&)>, drawerOSD) {}

}  // namespace orvan::app
