// The overlay's view tree: eight layers under the overlay root, bottom to top,
// and the five fades that carry them in and out.
#include <chrono>
#include <memory>
#include <string>

#include "app/internal/app/app.h"
#include "app/internal/app/player_badges.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/player_view_layers.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/control.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/regions.h"

namespace orvan::app {

namespace s = vesk::style;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

namespace {

vesk::ui::Animation tweenOf(int ms) {
  vesk::ui::Animation a;
  a.Duration = std::chrono::milliseconds(ms);
  return a;
}

vesk::ui::Animation springOf(int ms, double bounce) {
  vesk::ui::Animation a;
  a.Spring.Duration = std::chrono::milliseconds(ms);
  a.Spring.Bounce = bounce;
  return a;
}

// The target is 1 while the condition holds and 0 otherwise, and an empty function counts as
// false. A build that leaves a predicate unset therefore gets a layer that stays hidden instead of
// a std::bad_function_call.
vesk::ui::Animated fadeOf(std::function<bool()> cond, const vesk::ui::Animation& a) {
  return vesk::ui::AnimateTo([cond] { return cond && cond() ? 1.0f : 0.0f; }, a);
}

// A faded layer stays built while its fade is above this, after its
// condition turned false.
constexpr float kFadeGone = 0.01f;

// The condition mounts the layer at once, even though its fade is still at 0 then. After the
// condition turns false, the fade alone holds the layer until it reaches 0.01 or less.
std::function<bool()> presence(std::function<bool()> cond, vesk::ui::Animated fade) {
  return [cond, fade] { return (cond && cond()) || fade.Get() > kFadeGone; };
}

}  // namespace

// The order of the calls below is the stacking order, so moving one changes what covers what. The
// fades are made before the layers because hud_fade is shared by both bars, the badge banner and
// the prompt, which keeps them in step.
void overlayView(App& app, const std::shared_ptr<overlayBuild>& b) {
  App* a = &app;
  // These are copies, so a predicate assigned to the build after this call does not reach the
  // layers. Whoever fills the build must do so first.
  std::function<bool()> hud = b->hudVisible;
  std::function<bool()> paused = b->pausedIndicatorVisible;
  Signal<bool> osd_visible = b->osdVisible;
  Signal<std::string> osd_text = b->osdText;
  Signal<bool> drawer = app.playerDrawer;

  vesk::ui::Animated hud_fade = fadeOf(hud, tweenOf(200));
  vesk::ui::Animated paused_fade = fadeOf(paused, springOf(240, 0.16));
  vesk::ui::Animated drawer_fade = fadeOf([drawer] { return drawer.Get(); }, springOf(260, 0.06));
  vesk::ui::Animated osd_fade = fadeOf([osd_visible] { return osd_visible.Get(); }, tweenOf(160));

  // 1. The video area.
  vesk::ui::Box()
      .Style({tables().coverParent, s::Background(rgba(0, 0, 0, 0))})
      .Children([&] { playerVideoLayer(*a, b); });
  // 2. The paused indicator.
  vesk::ui::Show(presence(paused, paused_fade), [a, b, paused_fade] { pausedIndicator(*a, b, paused_fade); });
  // 3. The on-screen message; never for an empty text.
  vesk::ui::Show(
      [osd_text, osd_visible, osd_fade] {
        // The text is tested outside the fade term, so clearing it removes the message at once,
        // even in the middle of a fade.
        return !osd_text.Get().empty() && (osd_visible.Get() || osd_fade.Get() > kFadeGone);
      },
      [a, b, osd_fade] { osdBubble(*a, b, osd_fade); });
  // 4. The top bar.
  vesk::ui::Show(presence(hud, hud_fade), [a, b, hud_fade] { topBar(*a, b, hud_fade); });
  // 5. The side drawer, built afresh on each mount.
  vesk::ui::Show(presence([drawer] { return drawer.Get(); }, drawer_fade), [a, b, drawer_fade] {
    // The drawer's callbacks hold the build weakly and do nothing once it is gone, so a drawer
    // that keeps them does not keep the build alive.
    std::weak_ptr<overlayBuild> weak = b;
    a->playerSideDrawer(
        b->session,
        [weak](vesk::ui::Element panel) {
          if (auto self = weak.lock()) self->drawerRef = panel;
        },
        drawer_fade,
        [weak] {
          if (auto self = weak.lock(); self && self->syncVideoRegions) self->syncVideoRegions();
        },
        b->setSpeed, b->seekTo, b->showOSDText);
  });
  // 6. The format badge banner, rebuilt only when its key changes.
  std::function<bool()> banner = b->badgeBannerPresent;
  vesk::ui::Show([banner] { return banner && banner(); },
                 [a, b, hud_fade] {
                   auto key = b->badgeKey;
                   vesk::ui::DynamicOn([key] { return key ? key.Get() : std::string(); },
                                       [a, b, hud_fade](const std::string& k) {
                                         // Banner present and key empty is a valid state that
                                         // draws nothing.
                                         if (k.empty()) return;
                                         // Peek reads the snapshot without following it, which
                                         // leaves the key as the one trigger for a rebuild.
                                         // Without an mpv player an empty snapshot is used.
                                         const mpv::Snapshot snap =
                                             b->session && b->session->MPV ? a->mpvSnap.Peek() : mpv::Snapshot{};
                                         a->renderCinemaFormatBanner(detectCinemaBadges(b->session.get(), snap),
                                                                     &b->badgeBannerRef, b->badgeBannerFade,
                                                                     hud_fade, b->syncVideoRegions);
                                       });
                 });
  // Tested once per call: without an engine the prompt and the bottom bar are never created, while
  // the six layers above still are.
  if (!b->hasEngine()) return;
  // 7. The skip-intro or next-episode prompt; a fading prompt keeps the kind
  // it was offered with.
  auto kind = b->promptKind;
  std::function<bool()> prompting = [kind] { return kind && !kind.Get().empty(); };
  vesk::ui::Animated prompt_fade = fadeOf(prompting, springOf(240, 0.08));
  // Holds the last non-empty kind. When the kind goes from skip_intro to empty, shown stays
  // skip_intro while the prompt fades, and a following next_episode replaces it.
  auto shown = vesk::ui::NewSignal<std::string>(std::string());
  // A prompt already on offer when the tree is built has its kind from the start, whether or not
  // the watcher reports the first value.
  if (kind && !kind.Peek().empty()) shown.Set(kind.Peek());
  vesk::ui::watch([kind] { return kind ? kind.Get() : std::string(); },
                  [shown](const std::string& now, const std::string&) {
                    if (!now.empty()) shown.Set(now);
                  },
                  nullptr);
  vesk::ui::Show(presence(prompting, prompt_fade),
                 [a, b, prompt_fade, hud_fade, shown] { skipNextPrompt(*a, b, prompt_fade, hud_fade, shown); });
  // 8. The bottom control bar.
  vesk::ui::Show(presence(hud, hud_fade), [a, b, hud_fade] { bottomControlBar(*a, b, hud_fade); });
}

}  // namespace orvan::app
