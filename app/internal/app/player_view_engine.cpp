// Following the engines: their position into playerSeek and back, the volume,
// the picture coming up, the waiting and buffering states, the HLS relay's
// speed and the remote notifications on state changes.
#include <algorithm>
#include <cmath>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/mpv/player.h"
#include "framework/ui/bindings.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

namespace overlay {

namespace {

using namespace std::chrono_literals;

constexpr auto kWaitForPicture = 15s;
constexpr auto kBufferingDebounce = 450ms;
constexpr auto kSpeedFirst = 350ms;
constexpr auto kSpeedStep = 500ms;
// How many seconds playerSeek may differ from the engine's position before a write to it counts as
// a request to seek. The two engines have their own limits.
constexpr double kMPVSeekSlack = 0.6;
constexpr double kSystemSeekSlack = 0.45;
// A start position must lie beyond this for the system player to seek to it.
constexpr auto kResumeMinimum = 2s;

double sec(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e9; }

// Takes one speed sample and schedules the next, so the sampling is a chain of single timers. A
// missing player or an error ends the chain, as nothing here starts it again.
void speedStep(overlayBuild& o) {
  // The timer that led here has fired, so its handle is dropped before a new one may take its
  // place.
  o.speedSampleTimer = nullptr;
  auto& p = o.session->Player;
  if (!p || vesk::ui::untracked([&] { return p->Err().has_value(); })) return;
  o.transferSpeed.Set(emby::HLSProxy::SpeedBPS(o.session->HLSProxy.get()));
  if (auto me = o.weakSelf.lock()) o.speedSampleTimer = After(me, kSpeedStep, speedStep);
}

}  // namespace

// Installs the reads the overlay draws from. Those using Get subscribe the caller to the engine's
// state, while durationSecNow reads the same value without subscribing, for use in handlers.
void MakeEngineReads(const std::shared_ptr<overlayBuild>& b) {
  App* a = b->app;
  auto sess = b->session;
  b->streamLoading = [a, sess] {
    if (!sess->MPV) return false;
    const auto& s = a->mpvSnap.Get();
    // Loading lasts until mpv is ready and its picture is there. An error ends it too, so the
    // loading state does not cover a failure.
    return s.Err.empty() && (!s.Ready || s.VideoPending);
  };
  auto duration = [a, sess](bool tracked) {
    double d = 0;
    if (sess->MPV) {
      d = static_cast<double>((tracked ? a->mpvSnap.Get() : a->mpvSnap.Peek()).Duration) / 1e9;
    } else if (sess->Player) {
      d = sec(tracked ? sess->Player->Duration() : vesk::ui::untracked([&] { return sess->Player->Duration(); }));
    }
    // Falls back to the item's listed run time when the engine gives nothing usable. The negated
    // test also catches NaN, which compares false with everything.
    if (!(d > 0) || !std::isfinite(d)) d = sec(ticksToDuration(sess->Item.RunTimeTicks));
    // Keeps the result above zero, so that callers can divide a position by it.
    if (!(d > 0)) d = 0.001;
    return d;
  };
  b->durationSec = [duration] { return duration(true); };
  b->durationSecNow = [duration] { return duration(false); };
  b->bufferingNow = [a, sess] {
    if (sess->MPV) {
      const auto& s = a->mpvSnap.Get();
      // A paused or ended player and one with an error do not count as buffering, nor does one
      // that is still loading, which streamLoading covers.
      return s.Ready && s.Buffering && !s.Paused && !s.Ended && s.Err.empty();
    }
    if (sess->Player) {
      return sess->Player->Ready() && sess->Player->Buffering() && !sess->Player->Ended() && !sess->Player->Err();
    }
    return false;
  };
}

void InstallEngineTimers(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  // Buffering shorter than the debounce shows nothing.
  vesk::ui::Watch([w] { auto self = w.lock(); return self && self->bufferingNow(); },
                  [w](bool buffering, bool) {
                    auto self = w.lock();
                    if (!self || self->disposed) return;
                    // Each change drops the timer of the one before. A stall of 300 ms is
                    // cancelled before its 450 ms are over; once shown, the state is cleared at
                    // once, without a delay.
                    overlayBuild::cancel(self->bufferingTimer);
                    if (!buffering) {
                      self->bufferingShown.Set(false);
                      return;
                    }
                    self->bufferingTimer = After(self, kBufferingDebounce, [](overlayBuild& o) {
                      o.bufferingTimer = nullptr;
                      o.bufferingShown.Set(true);
                    });
                  });
  if (b->hasEngine()) {
    b->waitingTimer = After(b, kWaitForPicture, [a](overlayBuild& o) {
      o.waitingTimer = nullptr;
      if (o.session->MPV) {
        const auto& s = a->mpvSnap.Peek();
        // Nothing to announce when the picture has come up in the meantime or the playback has
        // failed.
        if ((s.Ready && !s.VideoPending) || !s.Err.empty()) return;
        o.waitingForStream.Set(true);
        return;
      }
      auto& p = *o.session->Player;
      if (vesk::ui::untracked([&] { return !p.Ready() && !p.Err(); })) o.waitingForStream.Set(true);
    });
  }
  // Only the system player behind an HLS relay has a speed to sample here. The first sample comes
  // after 350 ms, later ones every 500 ms.
  if (sess->Player && sess->HLSProxy) b->speedSampleTimer = After(b, kSpeedFirst, speedStep);
}

// Connects engine and app state in both directions. Watches 1 and 2 would feed each other, so
// watch 2 skips values that watch 1 has just written. Without an engine nothing is installed,
// because the watches use the player without checking it.
void InstallEngineWatches(const std::shared_ptr<overlayBuild>& b) {
  std::weak_ptr<overlayBuild> w = b;
  App* a = b->app;
  auto sess = b->session;
  if (!b->hasEngine()) return;

  // 1. The engine's position into playerSeek.
  vesk::ui::Watch(
      [a, sess] {
        if (sess->MPV) return static_cast<double>(a->mpvSnap.Get().Position) / 1e9;
        return sec(sess->Player->Position());
      },
      [w, a, sess](double p, double) {
        auto self = w.lock();
        // While the user drags, playerSeek belongs to the drag, and engine reports must not pull
        // it back.
        if (!self || self->disposed || self->scrubbing.Peek()) return;
        auto r = a->reconcilePendingSeek(sess.get(), p);
        // On hold the engine still reports a position from before the pending seek, so playerSeek
        // keeps its value.
        if (!r.hold) a->setSyncedSeek(r.position);
        if (r.notify) a->notifyRemote();
      });

  // 2. playerSeek into the engine, for writes that are not the overlay's own.
  a->watchChanges([a] { return a->playerSeek.Get(); }, [w, a, sess](double v, double) {
    auto self = w.lock();
    if (!self || self->disposed) return;
    // Exact equality is enough, as the value compared is the very one that was written, not a
    // computed one.
    if (a->lastSyncedSeekSet && v == a->lastSyncedSeek) return;
    if (self->scrubbing.Peek() || a->pendingSeekActive) return;
    if (!std::isfinite(v)) return;
    if (sess->MPV) {
      const auto& s = a->mpvSnap.Peek();
      if (!s.Ready) return;
      // At position 100.0 a write of 100.5 is ignored here, since 0.5 is within 0.6, but the
      // system player below seeks for it, its limit being 0.45.
      if (std::abs(v - static_cast<double>(s.Position) / 1e9) > kMPVSeekSlack) self->seekTo(secondsToDuration(v));
      return;
    }
    auto& p = *sess->Player;
    if (!vesk::ui::untracked([&] { return p.Ready(); })) return;
    double at = vesk::ui::untracked([&] { return sec(p.Position()); });
    if (std::abs(v - at) > kSystemSeekSlack) self->seekTo(secondsToDuration(v));
  });

  // 3. playerVolume into the engine.
  a->watchChanges([a] { return a->playerVolume.Get(); }, [w, a, sess](double v, double) {
    auto self = w.lock();
    // NaN is turned away first because std::clamp would pass it through to the engine.
    if (!self || self->disposed || std::isnan(v)) return;
    double unit = std::clamp(v, 0.0, 1.0);
    if (sess->MPV) {
      sess->MPV->SetVolume(100 * unit);
    } else {
      sess->Player->SetVolume(unit);
    }
    // Raising the volume lifts a mute in the app's flag, the pending state and the engine alike. A
    // volume of 0 leaves the mute state untouched.
    if (unit > 0 && a->playerMuted.Peek()) {
      a->playerMuted.Set(false);
      a->setPendingMuted(false);
      if (sess->MPV) {
        sess->MPV->SetMuted(false);
      } else {
        sess->Player->SetMuted(false);
      }
    }
    a->notifyRemote();
  });

  // 4. The picture comes up; the system engine then seeks to the resume point once.
  if (sess->MPV) {
    vesk::ui::Watch(
        [a] {
          const auto& s = a->mpvSnap.Get();
          return s.Ready && !s.VideoPending;
        },
        [w](bool up, bool) {
          auto self = w.lock();
          if (!up || !self || self->disposed) return;
          // Clears the notice if it is already up and cancels the timer that would still bring it
          // up.
          self->waitingForStream.Set(false);
          overlayBuild::cancel(self->waitingTimer);
        });
  } else {
    vesk::ui::Watch([sess] { return sess->Player->Ready(); }, [w, sess](bool ready, bool) {
      auto self = w.lock();
      if (!ready || !self || self->disposed) return;
      self->waitingForStream.Set(false);
      overlayBuild::cancel(self->waitingTimer);
      // Exactly 2 s does not seek, anything above does. The mark is kept in the session and set
      // before the seek, so a player that becomes ready again, or a rebuilt overlay, does not jump
      // back to the start position.
      if (!sess->ResumedSeekDone && sess->StartPosition > kResumeMinimum) {
        sess->ResumedSeekDone = true;
        sess->Player->Seek(sess->StartPosition);
      }
    });
  }

  // 8. The remote hears of every change of what it shows, but not of the position.
  if (sess->MPV) {
    // The snapshot also changes with the position, but the position is not among the compared
    // fields, so plain progress sends nothing. Tracks and chapters are compared by their count.
    a->watchChanges(
        [a] {
          const auto& s = a->mpvSnap.Get();
          return overlayWatchB{s.Paused,
                               s.Buffering,
                               s.Ended,
                               s.Ready,
                               s.Muted,
                               a->isFullscreen.Get(),
                               s.Speed,
                               s.AudioID,
                               s.SubID,
                               static_cast<int64_t>(s.Tracks.size()),
                               a->playerQueueIdx.Get(),
                               static_cast<int64_t>(a->playerChapters.Get().size())};
        },
        [a](const overlayWatchB&, const overlayWatchB&) { a->notifyRemote(); });
  } else {
    // The same for the system player, with mute and rate taken from the app's own signals.
    a->watchChanges(
        [a, sess] {
          return overlayWatchA{sess->Player->IsPlaying(),
                               sess->Player->Ready(),
                               a->playerMuted.Get(),
                               a->isFullscreen.Get(),
                               a->playerRate.Get(),
                               a->playerQueueIdx.Get(),
                               static_cast<int64_t>(a->playerChapters.Get().size())};
        },
        [a](const overlayWatchA&, const overlayWatchA&) { a->notifyRemote(); });
  }
}

}  // namespace overlay

}  // namespace orvan::app
