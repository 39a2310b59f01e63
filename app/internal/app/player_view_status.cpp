// The video area of the player overlay: what covers the picture (the loading
// page, the error and up-next cards, the buffering pill) and what clicks and
// wheel turns on the picture do.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/player_view_layers.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "app/internal/mpv/player.h"
#include "framework/plugins/loading/loading.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/control.h"
#include "framework/ui/engine.h"
#include "framework/ui/input.h"
#include "framework/ui/regions.h"
#include "framework/ui/text_node.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

namespace {

const s::Color kAccent = s::Hex("#F4664F");

// Lays child in the middle of a box that covers the picture. With pass_through set the box is
// marked before its child is built; the buffering pill uses this so that a click on the picture
// still reaches the layer under it. The error cards pass false and keep the pointer for
// themselves.
void centred(const std::function<void()>& child, bool pass_through, s::Color background) {
  Element box = vesk::ui::Box().Style({tables().coverParent, s::Align(s::Alignment::Center),
                                       s::Justify(s::Alignment::Center), s::Background(background)});
  if (pass_through) vesk::ui::PassThrough(box, true);
  box.Children(child);
}

std::string loadingText(App& a, bool waiting) {
  return waiting ? a.tr("Waiting for stream…", "正在等待视频流…") : a.tr("Loading stream…", "正在加载视频…");
}

// The up-next card for the entry after the current one; nothing at the end
// of the queue.
void upNextFor(App& app, const std::shared_ptr<overlayBuild>& b) {
  const ItemList queue = app.playerQueue.Peek();
  const int64_t idx = app.playerQueueIdx.Peek();
  // An index of -1 is accepted and makes entry 0 the next one. With two entries, index 0 gives
  // entry 1 and index 1 stops here, as 2 >= 2. The size is cast to a signed type so that a
  // negative index is not compared as a huge unsigned number.
  if (idx < -1 || idx + 1 >= static_cast<int64_t>(queue.size())) return;
  const ItemPtr next = queue[static_cast<size_t>(idx + 1)];
  if (!next) return;
  App* a = &app;
  // The card's callbacks hold the build weakly, so a card that still exists does not keep a
  // disposed build alive.
  std::weak_ptr<overlayBuild> weak = b;
  Signal<int> countdown = b->upNextCountdown;
  Signal<bool> dismissed = b->upNextDismissed;
  std::shared_ptr<playerSession> session = b->session;
  app.upNextCard(
      session, [countdown] { return static_cast<int64_t>(countdown.Get()); }, [a] { a->playNextInQueue(); },
      [weak, dismissed] {
        // Dismissing comes before the lock, so the card goes away even when the build is already
        // gone. The rest is the replay: back to zero first, then play on whichever engine the
        // session has, with libmpv tried before the system player.
        dismissed.Set(true);
        auto b = weak.lock();
        if (!b) return;
        if (b->seekTo) b->seekTo(std::chrono::nanoseconds(0));
        if (b->session && b->session->MPV) {
          b->session->MPV->Play();
        } else if (b->session && b->session->Player) {
          b->session->Player->Play();
        }
      },
      [dismissed] { dismissed.Set(true); }, *next);
}

// Tells a single click from a double one. The first click only schedules the pause; a second one
// inside kDoubleClickWindow cancels it and toggles fullscreen instead, so a double click does not
// also pause. An open drawer uses up the click by closing, and that click does not count towards a
// double one.
void videoClick(App& app, const std::shared_ptr<overlayBuild>& b) {
  if (app.playerDrawer.Peek()) {
    app.playerDrawer.Set(false);
    return;
  }
  vesk::ui::engine* e = b->ctx.e;
  if (!e) return;
  const vesk::ui::Time now = vesk::ui::Now(b->ctx);
  if (!b->hasLastVideoClick || now - b->lastVideoClickAt >= kDoubleClickWindow) {
    b->lastVideoClickAt = now;
    b->hasLastVideoClick = true;
    overlayBuild::cancel(b->videoClickTimer);
    std::weak_ptr<overlayBuild> weak = b;
    App* a = &app;
    // The key is compared with playSeq when the timer fires, so a pause meant for one playback is
    // dropped if another has started during the delay.
    const uint64_t key = b->session ? b->session->SessionKey : 0;
    b->videoClickTimer = e->schedule(kSingleClickDelay, [weak, a, key] {
      auto b = weak.lock();
      if (!b) return;
      // The handle is cleared before the toggle runs, so a later click does not cancel a timer
      // that has already fired.
      b->videoClickTimer = nullptr;
      if (key == a->playSeq.load() && b->togglePause) b->togglePause();
    });
    return;
  }
  // Forgetting the click makes a third quick one start over: clicks 1 and 2 toggle fullscreen,
  // click 3 schedules a pause rather than toggling back.
  b->hasLastVideoClick = false;
  overlayBuild::cancel(b->videoClickTimer);
  if (app.isPiP.Peek()) {
    app.exitPiP();
  } else {
    app.toggleFullscreen();
  }
}

bool videoWheel(const std::shared_ptr<overlayBuild>& b, const vesk::ui::ScrollEvent& ev) {
  // NaN compares unequal to 0 and would pass the first test, hence the isnan. False reports the
  // event as unhandled, for example a purely sideways scroll.
  if (!(ev.DY != 0) || std::isnan(ev.DY)) return false;
  // The step depends on the sign alone: a DY of -1 and one of -120 both raise the volume by 0.05.
  if (b->stepVolume) b->stepVolume(ev.DY < 0 ? 0.05 : -0.05);
  return true;
}

// The picture is not an element here, so a transparent box over the whole area takes the clicks
// and wheel turns. The loading page and the cards are separate parts built after it.
void libmpvLayer(App& app, const std::shared_ptr<overlayBuild>& b) {
  App* a = &app;
  std::weak_ptr<overlayBuild> weak = b;
  Element catcher = vesk::ui::Box().Style({tables().coverParent, s::Background(rgba(0, 0, 0, 0))});
  catcher.OnClick([a, weak] {
    if (auto b = weak.lock()) videoClick(*a, b);
  });
  catcher.OnScroll([weak](const vesk::ui::ScrollEvent& ev) {
    auto b = weak.lock();
    return b && videoWheel(b, ev);
  });
  Signal<mpv::Snapshot> snap = app.mpvSnap;
  std::function<bool()> loading = b->streamLoading;
  std::function<bool()> up_next = b->upNextActive;
  Signal<bool> waiting = b->waitingForStream;
  Signal<bool> buffering = b->bufferingShown;
  std::shared_ptr<playerSession> session = b->session;
  // Up-next wins over loading, so the loading page does not cover the card when both conditions
  // hold.
  vesk::ui::Show([loading, up_next] { return (loading && loading()) && !(up_next && up_next()); },
                 [a, snap, waiting, session] {
                   a->playerLoadingBackdrop(
                       session,
                       [a, snap, waiting] {
                         // The snapshot is read inside the text function, so a new percentage
                         // changes the text and leaves the page around it standing.
                         const int pct = snap.Get().CachePct;
                         if (showsCachePercent(pct)) return a->trf("Buffering %d%%", "正在缓冲 %d%%", pct);
                         return loadingText(*a, waiting.Get());
                       },
                       [snap] { return snap.Get().CacheSpeed; }, [waiting] { return waiting.Get(); });
                 });
  // The key reduces a snapshot to the three values that pick a card. Snapshots arrive at the
  // engine's pace, and one that only moves the position leaves the key equal and the card as it
  // is.
  vesk::ui::DynamicOn(
      [snap, up_next, buffering] {
        return mpvOverlayState{snap.Get().Err, up_next && up_next(), buffering.Get()};
      },
      [a, weak](const mpvOverlayState& key) {
        auto b = weak.lock();
        if (!b) return;
        // The order is the priority: an error hides the up-next card, and that card hides the
        // buffering pill.
        if (!key.errText.empty()) {
          const std::string err = key.errText;
          centred([&] { a->playerErrorCard(err, b->session); }, false, rgba(10, 10, 14, 224));
        } else if (key.upNext) {
          upNextFor(*a, b);
        } else if (key.buffering) {
          centred([&] { bufferingPill(*a, b, true); }, true, rgba(0, 0, 0, 0));
        }
      });
}

// Needs a session with a Player, which playerVideoLayer checks before the call. Here the picture
// is an element of its own, and its box toggles the pause at once on a click: this layer has no
// double click and no wheel handling.
void systemLayer(App& app, const std::shared_ptr<overlayBuild>& b) {
  App* a = &app;
  std::weak_ptr<overlayBuild> weak = b;
  std::shared_ptr<vesk::ui::video::VideoPlayer> player = b->session->Player;
  Signal<vesk::ui::video::videoStatus> status = player->Status();
  Element box = vesk::ui::Box().Style({tables().coverParent});
  std::function<void()> toggle = b->togglePause;
  box.OnClick([a, toggle] {
    if (a->playerDrawer.Peek()) {
      a->playerDrawer.Set(false);
    } else if (toggle) {
      toggle();
    }
  });
  const std::string name = b->session->Item.Name;
  box.Children([&] {
    vesk::ui::video::Video(player)
        .Fit(vesk::ui::FitContain)
        .Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))})
        .Label(name);
  });
  Signal<bool> waiting = b->waitingForStream;
  Signal<int64_t> speed = b->transferSpeed;
  std::shared_ptr<playerSession> session = b->session;
  // An error ends the loading page as readiness does, so the error card below does not share the
  // area with it.
  vesk::ui::Show(
      [status] {
        const auto st = status.Get();
        return !st.ready && !st.err;
      },
      [a, waiting, speed, session] {
        a->playerLoadingBackdrop(
            session, [a, waiting] { return loadingText(*a, waiting.Get()); }, [speed] { return speed.Get(); },
            [waiting] { return waiting.Get(); });
      });
  std::function<bool()> up_next = b->upNextActive;
  Signal<bool> buffering = b->bufferingShown;
  vesk::ui::Dynamic([a, weak, status, up_next, buffering] {
    auto b = weak.lock();
    if (!b) return;
    // All three values are read before any branch, so each of them stays subscribed whichever card
    // is shown.
    const auto st = status.Get();
    const bool next = up_next && up_next();
    const bool buf = buffering.Get();
    // The cards read signals while they are built. Untracked keeps those reads from becoming
    // reasons to rebuild the whole part.
    vesk::ui::untracked([&] {
      if (st.err) {
        const std::string text = st.err->Message();
        centred([&] { a->playerErrorCard(text, b->session); }, false, rgba(0, 0, 0, 0));
      } else if (next) {
        upNextFor(*a, b);
      } else if (buf) {
        centred([&] { bufferingPill(*a, b, false); }, true, rgba(0, 0, 0, 0));
      }
    });
  });
}

}  // namespace

void bufferingPill(App& app, const std::shared_ptr<overlayBuild>& b, bool libmpv) {
  App* a = &app;
  Signal<mpv::Snapshot> snap = app.mpvSnap;
  Signal<int64_t> transfer = b->transferSpeed;
  // Both engines end in one speed function, so the speed part below does not depend on the engine:
  // libmpv reports it in the snapshot, the system engine through the build's transferSpeed.
  std::function<int64_t()> speed;
  if (libmpv) {
    speed = [snap] { return snap.Get().CacheSpeed; };
  } else {
    speed = [transfer] { return transfer.Get(); };
  }
  vesk::ui::Row()
      .Style({s::Padding(8, 16), s::Radius(999), s::Background(rgba(14, 14, 17, 133)), s::BorderWidth(0.5),
              s::BorderColor(libmpv ? rgba(255, 255, 255, 31) : rgba(255, 255, 255, 23)),
              s::Align(s::Alignment::Center), s::Gap(10)})
      .Children([&] {
        vesk::loading::Ring(vesk::loading::Options{.Size = 16, .Color = kAccent, .FrameRate = 30})
            .Label(app.tr("Buffering", "正在缓冲"));
        const s::Attr look = s::Of(s::FontSize(12.5f), s::FontWeight(500), s::TextColor(rgba(255, 255, 255, 255)));
        if (libmpv) {
          vesk::ui::Text([a, snap] {
            const int pct = snap.Get().CachePct;
            if (showsCachePercent(pct)) return a->trf("Buffering %d%%", "正在缓冲 %d%%", pct);
            return a->tr("Buffering…", "正在缓冲…");
          }).Style({look});
        } else {
          vesk::ui::Text(app.tr("Buffering…", "正在缓冲…")).Style({look});
        }
        // At a speed of 0 or less the dot and the figure vanish together, so no separator is left
        // hanging.
        vesk::ui::Show([speed] { return speed() > 0; },
                       [speed] {
                         vesk::ui::Text("·").Style({s::FontSize(12), s::TextColor(rgba(255, 255, 255, 89))});
                         vesk::ui::Text([speed] { return formatTransferSpeed(speed()); })
                             .Style({s::FontSize(12), s::FontWeight(600), s::TextColor(rgba(255, 255, 255, 194)),
                                     s::NoWrap(true)});
                       });
      });
}

// The order of the tests matters. Opening is asked first because a session being opened may have
// no engine yet and would otherwise show the error card. A libmpv build without its MPV falls
// through to the Player test.
void playerVideoLayer(App& app, const std::shared_ptr<overlayBuild>& b) {
  const std::shared_ptr<playerSession>& session = b->session;
  if (!session) return;
  if (session->Opening) {
    const std::string text =
        session->StatusText.empty() ? app.tr("Preparing stream…", "正在准备播放…") : session->StatusText;
    app.playerLoadingBackdrop(
        session, [text] { return text; }, [] { return int64_t{0}; }, [] { return false; });
    return;
  }
  if (b->isLibmpv && session->MPV) {
    libmpvLayer(app, b);
    return;
  }
  if (!session->Player) {
    // Peek takes the message once, so a later change of playerErr does not rebuild this layer by
    // itself.
    std::string message = app.playerErr.Peek();
    if (message.empty()) message = app.tr("Unable to open media stream.", "无法打开视频流。");
    centred([&] { app.playerErrorCard(message, session); }, false, rgba(0, 0, 0, 0));
    return;
  }
  systemLayer(app, b);
}

}  // namespace orvan::app
