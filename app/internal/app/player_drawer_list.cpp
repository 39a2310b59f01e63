// The drawer's list tab: the queue's episodes or the item's chapters.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/internal/app/app.h"

namespace orvan::app {

void App::drawerListTab(std::shared_ptr<playerSession>, Signal<std::string>,
                        std::function<void(std::chrono::nanoseconds)>, drawerOSD) {}

}  // namespace orvan::app
