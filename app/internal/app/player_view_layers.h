// The layers of the player overlay's view tree, each built by overlayView
// inside the region that keeps it. Every builder adds its elements at the
// current insertion point of the player window's UI context and reads the
// overlay build it is given; the fades are made by overlayView.
//
// THREAD-SAFETY: UI thread of the player window, while the overlay builds.
#ifndef APP_INTERNAL_APP_PLAYER_VIEW_LAYERS_H_
#define APP_INTERNAL_APP_PLAYER_VIEW_LAYERS_H_

#include <memory>
#include <string>

#include "app/internal/app/player_view.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"
#include "framework/ui/motion_animated.h"

namespace orvan::app {

// The video area's content: the loading page, the error and up-next cards,
// the buffering pill and the clicks and wheel on the picture.
void playerVideoLayer(App& app, const std::shared_ptr<overlayBuild>& b);
// The small pill of a player refilling its cache.
void bufferingPill(App& app, const std::shared_ptr<overlayBuild>& b, bool libmpv);

// Layer 2: the round button in the middle while paused.
vesk::ui::Element pausedIndicator(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated fade);
// Layer 3: the on-screen message at the top left.
vesk::ui::Element osdBubble(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated fade);
// Layer 7: the skip-intro or next-episode pill, its content keyed on |shown|.
vesk::ui::Element skipNextPrompt(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated fade,
                                 vesk::ui::Animated hud_fade, vesk::reactive::Signal<std::string> shown);
// Layer 4: the strip along the top edge.
vesk::ui::Element topBar(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated hud_fade);
// Layer 8: the floating control card near the bottom edge.
void bottomControlBar(App& app, const std::shared_ptr<overlayBuild>& b, vesk::ui::Animated hud_fade);
// The tool cluster of the bottom bar's full layout.
void bottomToolCluster(App& app, const std::shared_ptr<overlayBuild>& b);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_VIEW_LAYERS_H_
