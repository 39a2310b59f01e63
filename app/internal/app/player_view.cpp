// The overlay controller: one build per play session record, the engine
// conditions several parts share, the HUD's show and auto-hide, the cursor and
// caption buttons, the OSD, the format badge banner and the clean-up.
#include "app/internal/app/player_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/internal/app/app.h"
#include "app/internal/app/player_badges.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/video_host.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/engine.h"
#include "framework/ui/materials.h"
#include "framework/ui/node.h"
#include "framework/ui/regions.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

namespace s = vesk::style;
using namespace std::chrono_literals;

namespace {

// The framework's blank cursor (surface cursor 22; style shapes count from 1).
constexpr uint8_t kNoCursorShape = 23;

constexpr auto kHudHold = 1400ms;
// The floor for every delay given to ArmHudHide, so that a deadline nearly reached or already past
// does not make the check spin.
constexpr auto kHudMinCheck = 50ms;
// A check that comes this close to the deadline hides at once: with 30 ms left the HUD goes now,
// with 100 ms left the check is armed again.
constexpr auto kHudSlack = 40ms;
constexpr auto kCaptionRecheck = 350ms;
constexpr auto kFullscreenHide = 450ms;
// Longer than kFullscreenHide by 200 ms, so that the HUD's own check normally comes before the
// cursor is looked at.
constexpr auto kFullscreenCursor = 650ms;
constexpr auto kOSDHold = 1350ms;
constexpr auto kBannerHold = 4200ms;

vesk::ui::Time now(const overlayBuild& b) { return vesk::ui::Now(b.ctx); }

// An index of -1 stands before the first item. With three items, index 1 has a next one (2 < 3)
// and index 2 has none. |tracked| subscribes the caller to the queue and the index; otherwise both
// are peeked.
bool hasNextInQueue(App& a, bool tracked) {
  const ItemList& q = tracked ? a.playerQueue.Get() : a.playerQueue.Peek();
  int64_t idx = tracked ? a.playerQueueIdx.Get() : a.playerQueueIdx.Peek();
  return !q.empty() && idx >= -1 && idx + 1 < static_cast<int64_t>(q.size());
}

}  // namespace

namespace {
// Weak, so that the test hook does not prolong the life of a build.
std::weak_ptr<overlayBuild> last_build;
}  // namespace

std::shared_ptr<overlayBuild> lastOverlayBuildForTesting() { return last_build.lock(); }

// One table for the whole process, handed out by reference: a function replaced here is used by
// every later call of the overlay.
overlayWindowCalls& overlayWindowCallsForTesting() {
  static overlayWindowCalls calls{mpv::IsCursorOverWindowControls, mpv::SetWindowControlsHidden};
  return calls;
}

namespace overlay {

// The scheduled closure keeps the build weakly, so a pending timer does not hold it in memory.
// Without an engine the answer is an empty Timer, which cancel() accepts. A callback clears its
// own timer field, since nothing here does it.
overlayBuild::Timer After(const std::shared_ptr<overlayBuild>& b, std::chrono::nanoseconds delay,
                          std::function<void(overlayBuild&)> fn) {
  if (!b->ctx.e) return nullptr;
  std::weak_ptr<overlayBuild> weak = b;
  return b->ctx.e->schedule(delay, [weak, fn = std::move(fn)] {
    auto self = weak.lock();
    if (!self || self->disposed) return;
    fn(*self);
  });
}

namespace {

std::shared_ptr<overlayBuild> self(overlayBuild& b) { return b.weakSelf.lock(); }

// The auto-hide check: re-arms until the deadline is within the slack.
void hudCheck(overlayBuild& b) {
  // This timer has just fired. showHUD takes a set field for a pending check, so a stale one would
  // stop it from arming the next.
  b.hudHideTimer = nullptr;
  App& a = *b.app;
  // Returns without arming again. When the hover or the drawer ends, its watch in
  // installHudTriggers calls BumpHudHide and starts a new hold.
  if (!b.canAutoHide() || a.playerDrawer.Peek() || b.scrubbing.Peek() || b.hudHovered.Peek()) return;
  int64_t win = a.activePlayerWindowHandle();
  auto& calls = overlayWindowCallsForTesting();
  // The caption buttons lie outside the overlay's own hover tracking, so the window system is
  // asked. While the cursor is on them the check repeats every 350 ms, whatever the deadline says.
  if (win != 0 && calls.cursorOverControls && calls.cursorOverControls(win)) {
    ArmHudHide(b, kCaptionRecheck);
    return;
  }
  // showHUD may have moved the deadline without touching the timer. Armed at 0 ms for 1400 and
  // moved by the pointer at 1000 to 2400, the check at 1400 finds 1000 ms left and arms for those.
  auto remaining = b.hudHideAt - now(b);
  if (remaining > kHudSlack) {
    ArmHudHide(b, std::chrono::duration_cast<std::chrono::nanoseconds>(remaining));
    return;
  }
  b.setHUD(false);
  if (b.isPlayingNow()) b.setCursorHidden(true);
}

}  // namespace

// Replaces the pending check. The cancel comes before the guard, so a call made during a hover, a
// scrub or an open drawer leaves no check pending at all.
void ArmHudHide(overlayBuild& b, std::chrono::nanoseconds delay) {
  overlayBuild::cancel(b.hudHideTimer);
  if (b.app->playerDrawer.Peek() || b.scrubbing.Peek() || b.hudHovered.Peek()) return;
  auto strong = self(b);
  if (!strong) return;
  b.hudHideTimer = After(strong, std::max<std::chrono::nanoseconds>(delay, kHudMinCheck), hudCheck);
}

std::string BadgeKeyFor(App& a, const playerSession& s, const mpv::Snapshot& snap) {
  (void)a.isZH();  // the banner's texts follow the language
  return cinemaBadgeKey(detectCinemaBadges(&s, snap));
}

void FallbackToTranscode(App& a, const std::shared_ptr<playerSession>& s) {
  a.fallbackToHLS(true);
  // The reload's record carries the flag; this one keeps it too, so a second
  // error before the swap does not reload again.
  s->AutoFallbackDone = true;
}

// Starts a full hold and replaces the pending check, but does not show a hidden HUD; that is
// showHUD's part.
void BumpHudHide(overlayBuild& b) {
  b.hudHideAt = now(b) + kHudHold;
  ArmHudHide(b, kHudHold);
}

}  // namespace overlay

namespace {

using overlay::ArmHudHide;
using overlay::BumpHudHide;

// The engine conditions and the predicates of the view. Every closure holds
// the build weakly; with the build gone they answer false.
void makeConditions(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  auto mpvReady = [](const mpv::Snapshot& s) { return s.Ready && !s.Ended && s.Err.empty(); };

  // A paused engine passes too, so the HUD also hides over a paused picture; hudCheck then asks
  // isPlayingNow before it hides the cursor. Here, as in the closures below, libmpv is asked first
  // and the framework's player only without it.
  b->canAutoHide = [a, sess, mpvReady] {
    if (sess->MPV) return mpvReady(a->mpvSnap.Peek());
    // untracked keeps these reads from subscribing whatever memo or effect is running around the
    // call.
    if (sess->Player) return vesk::ui::untracked([&] { return sess->Player->Ready() && !sess->Player->Err(); });
    return false;
  };
  b->isPlayingNow = [a, sess, mpvReady] {
    if (sess->MPV) {
      const auto& s = a->mpvSnap.Peek();
      return mpvReady(s) && !s.Paused;
    }
    if (sess->Player) {
      return vesk::ui::untracked([&] { return sess->Player->Ready() && sess->Player->Playing() && !sess->Player->Err(); });
    }
    return false;
  };
  b->isPlaying = [a, sess, mpvReady] {
    if (sess->MPV) {
      const auto& s = a->mpvSnap.Get();
      return mpvReady(s) && !s.Paused;
    }
    if (sess->Player) return sess->Player->Ready() && sess->Player->IsPlaying() && !sess->Player->Err();
    return false;
  };
  b->pausedNow = [a, sess, mpvReady] {
    if (sess->MPV) {
      const auto& s = a->mpvSnap.Peek();
      return mpvReady(s) && s.Paused;
    }
    if (sess->Player) {
      return vesk::ui::untracked([&] { return sess->Player->Ready() && !sess->Player->IsPlaying() && !sess->Player->Err(); });
    }
    return false;
  };

  // Holds only once the engine has ended, with automatic play on, a next item in the queue and the
  // offer not dismissed. An ended player that reports an error does not count on the framework's
  // side.
  b->upNextActive = [w, a, sess] {
    auto self = w.lock();
    if (!self) return false;
    if (!sess->MPV && !sess->Player) return false;
    if (self->upNextDismissed.Get() || !a->autoPlayNext.Get() || !hasNextInQueue(*a, true)) return false;
    if (sess->MPV) return a->mpvSnap.Get().Ended;
    return sess->Player->Ended() && !sess->Player->Err();
  };

  // |tracked| picks the subscribing or the peeking twin.
  auto hud = [w, a, sess](bool tracked) {
    auto self = w.lock();
    if (!self) return false;
    // decltype(auto) passes on a reference where the getters return one, so the snapshot need not
    // be copied for each read.
    auto rd = [tracked](const auto& sig) -> decltype(auto) { return tracked ? sig.Get() : sig.Peek(); };
    if (sess->Opening || rd(a->playerDrawer) || rd(self->scrubbing)) return true;
    if (tracked ? self->upNextActive() : vesk::ui::untracked([&] { return self->upNextActive(); })) return true;
    if (sess->MPV) {
      const auto& s = rd(a->mpvSnap);
      if (s.Ended || !s.Ready || !s.Err.empty()) return true;
    } else if (sess->Player) {
      bool ready = tracked ? sess->Player->Ready() : vesk::ui::untracked([&] { return sess->Player->Ready(); });
      if (!ready) return true;
    }
    return rd(a->playerHUD);
  };
  b->hudVisible = [hud] { return hud(true); };
  b->hudVisibleNow = [hud] { return hud(false); };
  b->pausedIndicatorVisible = [w, a, sess, mpvReady] {
    auto self = w.lock();
    if (!self || sess->Opening || self->upNextActive()) return false;
    if (sess->MPV) {
      const auto& s = a->mpvSnap.Get();
      return mpvReady(s) && s.Paused;
    }
    if (sess->Player) return sess->Player->Ready() && !sess->Player->IsPlaying() && !sess->Player->Err();
    return false;
  };
}

void makeHud(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  // The stored flag is written on each call, the signal only on a change, so that repeated calls
  // from pointer moves do not wake its readers.
  b->setHUD = [a](bool v) {
    a->playerHUDShown.store(v);
    if (a->playerHUD.Peek() != v) a->playerHUD.Set(v);
  };
  // Does nothing for an underlay host. There the overlay root hides the cursor itself, through the
  // blank shape in buildRoot's style.
  b->setCursorHidden = [sess](bool v) {
    if (sess->Host && !sess->Host->Underlay()) sess->Host->SetCursorHidden(v);
  };
  b->showHUD = [w] {
    auto self = w.lock();
    if (!self || self->disposed) return;
    overlayBuild& o = *self;
    o.hudHideAt = now(o) + kHudHold;
    o.setHUD(true);
    o.setCursorHidden(false);
    // A pending check stays as it is and finds the new deadline when it fires. Pointer moves come
    // in quick succession, and this way they do not each cancel and schedule a timer.
    if (o.hudHideTimer || o.app->playerDrawer.Peek() || o.scrubbing.Peek() || o.hudHovered.Peek()) return;
    ArmHudHide(o, kHudHold);
  };
  // An empty text is ignored and leaves the current message up. A level of NaN becomes -1, the
  // value showOSDText passes for a message without a level.
  b->showOSD = [w](svgPtr icon, const std::string& text, double level) {
    auto self = w.lock();
    if (!self || self->disposed || text.empty()) return;
    overlayBuild& o = *self;
    o.osdIcon.Set(std::move(icon));
    o.osdText.Set(text);
    o.osdProgress.Set(std::isnan(level) ? -1.0 : level);
    o.osdVisible.Set(true);
    // The old timer must go first. A second message shown 1000 ms after the first would otherwise
    // vanish after 350 ms instead of 1350.
    overlayBuild::cancel(o.osdTimer);
    o.osdTimer = overlay::After(self, kOSDHold, [](overlayBuild& ob) {
      ob.osdTimer = nullptr;
      ob.osdVisible.Set(false);
    });
  };
  b->showOSDText = [w](const std::string& text) {
    if (auto self = w.lock()) self->showOSD(nullptr, text, -1);
  };
}

// Algorithm 2's triggers that are not pointer handlers.
void installHudTriggers(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  // Shared by the hover and the drawer. While one of them starts, the check is cancelled and HUD
  // and cursor are shown; when it ends, a full hold begins. If the other still holds, ArmHudHide
  // refuses to arm.
  auto held = [w](bool on) {
    auto self = w.lock();
    if (!self || self->disposed) return;
    if (on) {
      overlayBuild::cancel(self->hudHideTimer);
      self->setHUD(true);
      self->setCursorHidden(false);
    } else {
      BumpHudHide(*self);
    }
  };
  // The tick's value is not used: any change of it is a request from elsewhere in the app to show
  // the HUD.
  a->watchChanges([a] { return a->playerHUDTick.Get(); },
                  [w](int64_t, int64_t) {
                    if (auto self = w.lock()) self->showHUD();
                  });
  a->watchChanges([w] { auto self = w.lock(); return self && self->hudHovered.Get(); },
                  [held](bool now_v, bool) { held(now_v); });
  a->watchChanges([a] { return a->playerDrawer.Get(); }, [held](bool now_v, bool) { held(now_v); });
  if (sess->MPV) {
    vesk::ui::Watch(
        [a] {
          const auto& s = a->mpvSnap.Get();
          return s.Ready && !s.Paused && !s.Ended;
        },
        [w](bool playing, bool) {
          auto self = w.lock();
          if (!self || self->disposed) return;
          // A pause or the end brings the cursor back at once. Both directions restart the hold,
          // since a check that found the engine not ready did not arm another.
          if (!playing) self->setCursorHidden(false);
          BumpHudHide(*self);
        });
  } else if (sess->Player) {
    vesk::ui::Watch([sess] { return sess->Player->Ready() && sess->Player->IsPlaying(); },
                    [w](bool, bool) {
                      auto self = w.lock();
                      if (self && !self->disposed) BumpHudHide(*self);
                    });
  }
  a->watchChanges([a] { return a->isFullscreen.Get(); }, [w](bool fs, bool) {
    auto self = w.lock();
    if (!self || self->disposed) return;
    overlayBuild& o = *self;
    overlayBuild::cancel(o.fullscreenCursorTimer);
    // Must precede ArmHudHide, which arms nothing while the HUD counts as hovered. Leaving full
    // screen stops after this reset and keeps the running hold.
    o.hudHovered.Set(false);
    if (!fs) return;
    o.hudHideAt = now(o) + kFullscreenHide;
    ArmHudHide(o, kFullscreenHide);
    o.fullscreenCursorTimer = overlay::After(self, kFullscreenCursor, [](overlayBuild& ob) {
      ob.fullscreenCursorTimer = nullptr;
      // The state is asked again because it may have changed in the 650 ms: full screen left, the
      // HUD shown again or playback paused.
      if (ob.app->isFullscreen.Peek() && !ob.hudVisibleNow() && ob.isPlayingNow()) ob.setCursorHidden(true);
    });
  });
}

// Algorithm 3: only for a session that is not opening.
void installHudVisibilityWatches(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  // The bars lose their regions as soon as the HUD hides; bars that show
  // again before their fade ends are not built again and take them back.
  auto fading = std::make_shared<std::pair<vesk::ui::Element, vesk::ui::Element>>();
  vesk::ui::Watch([w] { auto self = w.lock(); return self && self->hudVisible(); },
                  [w, fading](bool visible, bool) {
                    auto self = w.lock();
                    if (!self || self->disposed) return;
                    if (visible) {
                      bool back = false;
                      // Takes the old bar back only where the view has not filled in a new one; a
                      // bar built in the meantime keeps its place.
                      if (!self->topBarRef.node() && fading->first.node()) {
                        self->topBarRef = fading->first;
                        back = true;
                      }
                      if (!self->bottomBarRef.node() && fading->second.node()) {
                        self->bottomBarRef = fading->second;
                        back = true;
                      }
                      *fading = {};
                      if (back) self->syncVideoRegions();
                      return;
                    }
                    self->hudHovered.Set(false);
                    *fading = {self->topBarRef, self->bottomBarRef};
                    // The handles are saved above before they are cleared, and cleared before the
                    // sync, which must no longer find the bars.
                    self->topBarRef = {};
                    self->bottomBarRef = {};
                    self->syncVideoRegions();
                  });
  // The caption buttons go with the HUD and stay hidden in full screen even while the HUD is
  // visible. The window handle is fetched at each change; 0 means there is no window to act on.
  vesk::ui::Watch([w, a] { auto self = w.lock(); return self && (!self->hudVisible() || a->isFullscreen.Get()); },
                  [a](bool hidden, bool) {
                    int64_t win = a->activePlayerWindowHandle();
                    auto& calls = overlayWindowCallsForTesting();
                    if (win != 0 && calls.setControlsHidden) calls.setControlsHidden(win, hidden);
                  });
  vesk::ui::Watch([w] { auto self = w.lock(); return self && !self->hudVisible() && self->isPlaying(); },
                  [w](bool hidden, bool) {
                    auto self = w.lock();
                    if (self && !self->disposed) self->setCursorHidden(hidden);
                  });
}

// Algorithm 5.
void makeBadgeBanner(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  // Stays empty until the engine can tell the format: while opening, before it is ready, while
  // libmpv's video is pending, and after an error. With the framework's player the snapshot passed
  // on is a default one.
  b->badgeKey = vesk::reactive::NewMemo([a, sess]() -> std::string {
    if (sess->Opening) return "";
    mpv::Snapshot snap;
    if (sess->MPV) {
      snap = a->mpvSnap.Get();
      if (!snap.Ready || snap.VideoPending || !snap.Err.empty()) return "";
    } else if (sess->Player) {
      if (!sess->Player->Ready() || sess->Player->Err()) return "";
    } else {
      return "";
    }
    return overlay::BadgeKeyFor(*a, *sess, snap);
  });
  vesk::ui::Watch([w] { auto self = w.lock(); return self ? self->badgeKey.Get() : std::string(); },
                  [w, a](const std::string& key, const std::string&) {
                    auto self = w.lock();
                    if (!self || self->disposed) return;
                    overlayBuild& o = *self;
                    // The flag limits the banner to one showing per build, so a later key, such as
                    // one in another language, does not raise it again. A key that arrives in
                    // picture-in-picture returns before the flag is set and does not use up the
                    // showing.
                    if (key.empty() || o.badgeBannerShownOnce || a->isPiP.Peek()) return;
                    o.badgeBannerShownOnce = true;
                    o.badgeBannerOn.Set(true);
                    overlayBuild::cancel(o.badgeBannerTimer);
                    o.badgeBannerTimer = overlay::After(self, kBannerHold, [](overlayBuild& ob) {
                      ob.badgeBannerTimer = nullptr;
                      ob.badgeBannerOn.Set(false);
                    });
                  });
  auto visible = [w, a](bool tracked) {
    auto self = w.lock();
    if (!self) return false;
    if (tracked) {
      return self->badgeBannerOn.Get() && !a->isPiP.Get() && !a->playerDrawer.Get() && !self->badgeKey.Get().empty();
    }
    return self->badgeBannerOn.Peek() && !a->isPiP.Peek() && !a->playerDrawer.Peek() &&
           !self->badgeKey.Peek().empty();
  };
  b->badgeBannerVisible = [visible] { return visible(true); };
  b->badgeBannerVisibleNow = [visible] { return visible(false); };
  vesk::ui::Animation fade;
  fade.Spring.Duration = 320ms;
  fade.Spring.Bounce = 0.06;
  b->badgeBannerFade = vesk::ui::AnimateTo(
      [w] {
        auto self = w.lock();
        return self && self->badgeBannerVisible() ? 1.0f : 0.0f;
      },
      fade);
  auto fadeVal = b->badgeBannerFade;
  // Outlasts badgeBannerVisible: the banner stays in the tree until its fade has dropped to 0.01,
  // since removing it at once would cut the fade-out short.
  b->badgeBannerPresent = [w, fadeVal] {
    auto self = w.lock();
    return self && (self->badgeBannerVisible() || fadeVal.Get() > 0.01f);
  };
  // This timer has its own clean-up here; the list in registerCleanup does not contain it.
  vesk::reactive::OnCleanup([w] {
    if (auto self = w.lock()) overlayBuild::cancel(self->badgeBannerTimer);
  });
}

void registerCleanup(const std::shared_ptr<overlayBuild>& b) {
  // The clean-up keeps the build alive until the region goes.
  vesk::reactive::OnCleanup([b] {
    overlayBuild& o = *b;
    // Set before the timers are cancelled and the engine is touched, so that a callback reached
    // from those calls already finds the build disposed and returns.
    o.disposed = true;
    for (auto* t : {&o.speedSampleTimer, &o.hudHideTimer, &o.fullscreenCursorTimer, &o.osdTimer,
                    &o.videoClickTimer, &o.waitingTimer, &o.bufferingTimer, &o.upNextTimer}) {
      overlayBuild::cancel(*t);
    }
    // Takes back what the build left on the engine and the host: its blur regions and a hidden
    // cursor.
    if (o.session->MPV) o.session->MPV->SetBlurRegions({}, 1);
    if (o.session->Host) o.session->Host->SetCursorHidden(false);
  });
}

// The pointer over the overlay root (triggers 1 and 2).
void pointerMoved(overlayBuild& o, float x, float y) {
  if (o.hasLastPointer) {
    bool shown = o.app->playerHUD.Peek();
    if (!shown && x == o.lastPointerX && y == o.lastPointerY) return;
    if (shown && std::abs(x - o.lastPointerX) < 0.5f && std::abs(y - o.lastPointerY) < 0.5f) return;
  }
  o.lastPointerX = x;
  o.lastPointerY = y;
  o.hasLastPointer = true;
  o.showHUD();
}

void buildRoot(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  bool underlay = b->underlay;
  auto root = vesk::ui::Box().Style(
      {s::Position(s::PositionMode::Absolute), s::Top(0), s::Right(0), s::Bottom(0), s::Left(0),
       s::Background([w] {
         auto self = w.lock();
         return self ? overlay::RootBackground(*self) : s::Hex("#111113");
       }),
       s::When(
           [w, underlay] {
             // The underlay's counterpart of setCursorHidden: the blank shape applies only while
             // the HUD is hidden and the engine plays.
             auto self = w.lock();
             return underlay && self && !self->hudVisible() && self->isPlaying();
           },
           s::Cursor(s::CursorShape(kNoCursorShape)))});
  b->overlayRoot = root;
  root.OnHover([w](bool in) {
    auto self = w.lock();
    if (!self || self->disposed) return;
    if (in) {
      self->showHUD();
      return;
    }
    // Forgetting the point makes the first move after a return count, even at the same position.
    self->hasLastPointer = false;
    self->hudHovered.Set(false);
    BumpHudHide(*self);
  });
  root.OnPointerMove([w](float x, float y) {
    auto self = w.lock();
    if (self && !self->disposed) pointerMoved(*self, x, y);
  });
  if (root.node()) {
    // Each paint of the root sends the video regions again, so they follow the layout just drawn.
    // The function is tested because MakeRegionSync installs it separately.
    root.eng()->x(root.id).draw = [w](vesk::ui::Painter&, const vesk::scene::Rect&) {
      auto self = w.lock();
      if (self && !self->disposed && self->syncVideoRegions) self->syncVideoRegions();
    };
  }
  root.Children([a, &b] { overlayView(*a, b); });
  // The reads only subscribe; their values are dropped. They stand as separate statements because
  // in one joined condition a short circuit would skip some and lose their subscriptions. A change
  // repaints the root, and its draw hook then syncs the regions.
  vesk::ui::Effect([w, a] {
    auto self = w.lock();
    if (!self) return;
    (void)self->hudVisible();
    (void)self->pausedIndicatorVisible();
    (void)self->promptKind.Get();
    (void)a->playerDrawer.Get();
    (void)a->isPiP.Get();
    (void)self->waitingForStream.Get();
    if (self->videoCovered) (void)self->videoCovered.Get();
    if (self->titleBar) (void)self->titleBar();
    self->overlayRoot.Repaint();
  });
}

void build(App& a, const std::shared_ptr<playerSession>& sess, const vesk::ui::Context& ctx,
           const std::function<vesk::ui::TitleBar()>& title_bar) {
  auto b = std::make_shared<overlayBuild>();
  // Needed before any step runs: ArmHudHide gets its shared pointer from here and arms nothing
  // without it.
  b->weakSelf = b;
  last_build = b;
  b->app = &a;
  b->session = sess;
  b->ctx = ctx;
  b->titleBar = title_bar;
  b->isLibmpv = sess->Engine == "libmpv";
  b->localPlayback = sess->Standalone || (sess->Client && sess->Client->ServerType() == "local");
  b->underlay = sess->MPV && sess->Host && sess->Host->Underlay();
  b->nativeGlass = b->underlay && vesk::ui::NativeGlassSupported(ctx);

  using vesk::ui::NewSignal;
  // The signals come before the steps below, whose watches and memos may read them as soon as they
  // are installed.
  b->hudHovered = NewSignal(false);
  b->scrubbing = NewSignal(false);
  b->osdVisible = NewSignal(false);
  b->osdText = NewSignal(std::string());
  b->osdIcon = NewSignal(svgPtr());
  b->osdProgress = NewSignal(-1.0);
  b->introSkipped = NewSignal(false);
  b->upNextDismissed = NewSignal(false);
  b->upNextCountdown = NewSignal(8);
  b->waitingForStream = NewSignal(false);
  b->bufferingShown = NewSignal(false);
  b->transferSpeed = NewSignal(int64_t{0});
  b->badgeBannerOn = NewSignal(false);

  a.playerHUDShown.store(a.playerHUD.Peek());
  // The order matters: the conditions and the HUD functions come before the triggers that call
  // them, and the root comes last because its view binds to what the other steps installed.
  makeConditions(b);
  makeHud(b);
  overlay::MakeEngineReads(b);
  overlay::MakeCommands(b);
  overlay::RegisterShortcuts(b);
  installHudTriggers(b);
  overlay::InstallHostVisibility(b);
  overlay::MakeUpNext(b);
  overlay::InstallEngineTimers(b);
  registerCleanup(b);
  overlay::InstallEngineWatches(b);
  makeBadgeBanner(b);
  overlay::MakePrompts(b);
  overlay::InstallFallback(b);
  overlay::MakeRegionSync(b);
  // While a session opens, hudVisible answers true throughout, so watching it would report
  // nothing. The caption buttons are set once instead, by the full-screen state alone.
  if (sess->Opening) {
    int64_t win = a.activePlayerWindowHandle();
    auto& calls = overlayWindowCallsForTesting();
    if (win != 0 && calls.setControlsHidden) calls.setControlsHidden(win, a.isFullscreen.Peek());
  } else {
    installHudVisibilityWatches(b);
  }
  overlay::InstallHandleWatches(b);
  buildRoot(b);
}

}  // namespace

void App::playerOverlay() {
  vesk::ui::Context ctx = vesk::ui::Current();
  auto title_bar = ctx.TitleBar();
  // A new session record replaces the whole build, and the old region's clean-up disposes the
  // previous one. Without a session nothing is built.
  vesk::ui::DynamicOn([this] { return player.Get(); },
                      [this, ctx, title_bar](const std::shared_ptr<playerSession>& sess) {
                        if (!sess) return;
                        build(*this, sess, ctx, title_bar);
                      });
}

}  // namespace orvan::app
