// Commands from the phone: carried out on the current playback on the UI
// thread, or a library item looked up in the request's task and then played.
#include <algorithm>
#include <cmath>

#include "app/internal/app/remote_adapter.h"
#include "app/internal/emby/chapters.h"
#include "app/internal/mpv/player.h"
#include "framework/base/numbers.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

// A track id the player can take: decimal, within int.
std::optional<int> parseTrackID(std::string_view text) {
  // Spaces around the number are allowed. Negative numbers pass too: for subtitles they mean off.
  auto v = vesk::ParseInt<int>(vesk::TrimSpace(text));
  if (!v) return std::nullopt;
  return *v;
}

// callOnUI is used with an empty value type here; this drops the value and keeps the error.
vesk::Status toStatus(vesk::Result<std::monostate> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return vesk::Ok();
}

}  // namespace

// Rates within 0.01 of a listed one take its fixed label, so small rounding errors do not show:
// 1.004 gives "1.0x". A rate in between prints its own digits, 1.1 as "1.1x".
std::string formatPlaybackRateLabel(double rate) {
  static constexpr std::pair<double, std::string_view> kLabels[] = {{0.5, "0.5x"},   {0.75, "0.75x"}, {1, "1.0x"},
                                                                    {1.25, "1.25x"}, {1.5, "1.5x"},   {1.75, "1.75x"},
                                                                    {2, "2.0x"}};
  for (const auto& l : kLabels)
    if (std::abs(rate - l.first) < 0.01) return std::string(l.second);
  return fmt::format("{}x", rate);
}

// Playing an item needs server requests first, which would hold up the UI thread, so it takes its
// own path. The other actions go to the UI thread whole, with the command copied into the task.
vesk::Status App::RemoteCommand(const vesk::Context& ctx, const remote::Command& cmd) {
  if (cmd.Action == "play_item") return handleRemotePlayItem(ctx, cmd);
  return toStatus(callOnUI<std::monostate>(ctx, [this, cmd]() -> vesk::Result<std::monostate> {
           // Checked on the UI thread, at the moment of acting: a command that was waiting while
           // its pairing generation ended is cancelled. Generation 0 is not checked.
           if (cmd.AuthGen != 0 && remoteSrv && !remoteSrv->IsGenCurrent(cmd.AuthGen))
             return vesk::Fail(vesk::CanceledError());
           RETURN_IF_ERROR(applyRemoteCommandOnUI(cmd.Action, cmd.ID, cmd.AuthGen, cmd.Value));
           return std::monostate{};
         }));
}

// Runs on the UI thread. Picks the engine once, then hides the difference between mpv and the
// built-in player behind the small lambdas. State that the user sees or that is still pending is
// set together with each call to the engine.
vesk::Status App::applyRemoteCommandOnUI(const std::string& action, const std::string& id, uint64_t /*gen*/,
                                         double value) {
  // The local pointer keeps the session alive to the end of the command, even when the command
  // stops the playback.
  const std::shared_ptr<playerSession> s = player.Peek();
  // Without a playback the command succeeds and does nothing; the action's name is not even looked
  // at.
  if (!s) return vesk::Ok();
  mpv::Player* mp = s->MPV.get();
  // At most one of mp and vp is set, and mpv goes first. Both can be null, so each lambda tests
  // them.
  vesk::ui::video::VideoPlayer* vp = mp ? nullptr : s->Player.get();
  const mpv::Snapshot snap = mp ? mpvSnap.Peek() : mpv::Snapshot{};
  // As for the keys: until the engine stands where the playback was asked to
  // start, a relative seek measures from that start, not from the 0 it reports.
  const std::chrono::nanoseconds pos = sessionStandingPosition(*s, snap);
  const double base = reconcilePendingSeek(s.get(), std::chrono::duration<double>(pos).count()).position;
  const auto seekTo = [&](double target) {
    const auto ns = secondsToNanos(target);
    if (mp) {
      // mpv's player takes a plain count of nanoseconds, the other one a duration.
      mp->Seek(ns.count());
    } else if (vp) {
      vp->Seek(ns);
    }
  };
  const auto play = [&] {
    if (mp) {
      mp->Play();
    } else if (vp) {
      vp->Play();
    }
  };
  const auto pause = [&] {
    if (mp) {
      mp->Pause();
    } else if (vp) {
      vp->Pause();
    }
  };
  const auto setMuted = [&](bool m) {
    if (mp) {
      mp->SetMuted(m);
    } else if (vp) {
      vp->SetMuted(m);
    }
  };
  // mpv reports its mute state in the snapshot; for the other player the app's own signal is the
  // record.
  const auto reportedMuted = [&] { return mp ? snap.Muted : playerMuted.Peek(); };

  if (action == "play") {
    setPendingPaused(false);
    play();
  } else if (action == "pause") {
    setPendingPaused(true);
    pause();
  } else if (action == "toggle_play") {
    const bool reported = mp ? snap.Paused : (vp ? !vp->Playing() : false);
    // The engine's report can lag behind the last request, so the toggle works from the effective
    // state, which takes the pending one into account. Otherwise two quick taps could both ask for
    // a pause.
    const bool paused = effectivePaused(reported);
    setPendingPaused(!paused);
    if (paused) {
      play();
    } else {
      pause();
    }
  } else if (action == "stop") {
    stopPlayerSession(true, false);
  } else if (action == "seek_abs") {
    seekTo(beginPendingSeek(s.get(), base, value));
  } else if (action == "seek_rel") {
    // The player gets the target that beginPendingSeek returns, not the plain sum. With base 100
    // and value -10 the sum handed in is 90.
    seekTo(beginPendingSeek(s.get(), base, base + value));
  } else if (action == "set_speed") {
    // NaN is caught first because clamp would let it through: its comparisons are both false.
    // Other values are held to the range, so 3 becomes 2 and 0.1 becomes 0.5.
    const double rate = std::isnan(value) ? 1 : std::clamp(value, 0.5, 2.0);
    playerRate.Set(formatPlaybackRateLabel(rate));
    setPendingSpeed(rate);
    if (mp) {
      mp->SetSpeed(rate);
    } else if (vp) {
      vp->SetRate(rate);
    }
  } else if (action == "set_volume") {
    // The phone sends percent and the app keeps a fraction: 55 becomes 0.55 and 150 becomes 1. mpv
    // is given percent again below.
    const double v = std::isnan(value) ? 0 : std::clamp(value / 100, 0.0, 1.0);
    playerVolume.Set(v);
    // Turning the volume up from mute also ends the mute, or the change would not be heard. A
    // volume of 0 leaves the mute state alone.
    if (v > 0 && effectiveMuted(reportedMuted())) {
      playerMuted.Set(false);
      setPendingMuted(false);
      setMuted(false);
    }
    if (mp) {
      mp->SetVolume(v * 100);
    } else if (vp) {
      vp->SetVolume(v);
    }
  } else if (action == "toggle_mute") {
    const bool m = !effectiveMuted(reportedMuted());
    playerMuted.Set(m);
    setPendingMuted(m);
    setMuted(m);
  } else if (action == "select_sub") {
    const std::optional<int> sid = parseTrackID(id);
    // Refused before the player is touched, so a bad id changes nothing.
    if (!sid) return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "invalid subtitle track id"));
    if (mp) {
      // On direct play, or with no source known, the id is one of mpv's own tracks and can be set
      // at once.
      if (s->PlayMethod == "DirectPlay" || !s->Source) {
        mp->SetSubtitleTrack(*sid);
        rememberMPVSubtitleSelection(s, *sid);
      } else {
        // A server stream: the index is the server's, -1 for off; the phone
        // asked, so the player window shows no message.
        selectHLSMPVSubtitle(*sid < 0 ? -1 : *sid, nullptr);
      }
    } else {
      // Here any negative id is stored as "off" and passed on as -1. The audio index is handed
      // over unchanged, since both tracks are switched in one call.
      playerSub.Set(*sid < 0 ? "off" : fmt::sprintf("%d", *sid));
      switchPlayerTracks(s->AudioIndex, *sid < 0 ? -1 : *sid);
    }
  } else if (action == "select_audio") {
    const std::optional<int> aid = parseTrackID(id);
    if (!aid) return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "invalid audio track id"));
    if (mp) {
      mp->SetAudioTrack(*aid);
      rememberMPVAudioSelection(s, *aid);
    } else {
      playerAudio.Set(fmt::sprintf("%d", *aid));
      switchPlayerTracks(*aid, s->SubtitleIndex);
    }
  } else if (action == "skip_intro") {
    const double dur = sessionDurationSec(s.get());
    const emby::IntroAndCredits ic = emby::DetectIntroAndCredits(playerChapters.Peek(), secondsToNanos(dur));
    // Jumps to the end of the intro, wherever playback stands now. If the chapters show no intro,
    // nothing is sought and the command still succeeds.
    if (ic.Intro.Valid) seekTo(beginPendingSeek(s.get(), base, std::chrono::duration<double>(ic.Intro.End).count()));
  } else if (action == "next_episode") {
    playNextInQueue();
  } else if (action == "prev_episode") {
    playPrevInQueue();
  } else if (action == "toggle_fullscreen") {
    toggleFullscreen();
  } else {
    return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "unknown action " + vesk::Quote(action)));
  }
  // Counts only commands carried out on a session; the failures above and the case without a
  // playback return earlier.
  ++remoteCmdSeq;
  return vesk::Ok();
}

// Looks the item up in the request's task, settles which episode to play and what to queue, and
// only then goes to the UI thread to start it. An error in the first lookup ends the command
// before the current playback is touched.
vesk::Status App::handleRemotePlayItem(const vesk::Context& ctx, const remote::Command& cmd) {
  const std::string id(vesk::TrimSpace(cmd.ID));
  if (id.empty()) return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "missing item id"));
  // The lookups use this one client to the end, so a switch of server meanwhile cannot mix the
  // answers of two.
  ASSIGN_OR_RETURN(const remoteSnap snap, activeRemoteClient(ctx));
  if (!snap.cli || !snap.cli->Authenticated()) return vesk::Fail(vesk::Error("not signed in"));
  auto fetched = snap.cli->GetItem(ctx, id);
  if (!fetched) return vesk::Fail(vesk::Error::Wrap(fetched.error(), "item not found"));
  // A reply can be well formed and still hold no item; an empty id counts as not found.
  if (fetched->ID.empty()) return vesk::Fail(vesk::Error("item not found: no such item"));
  emby::BaseItem item = *fetched;
  ItemList queue;
  const auto toList = [](const emby::ItemList& l) {
    ItemList out;
    out.reserve(l.size());
    for (const emby::BaseItem& e : l) out.push_back(std::make_shared<const emby::BaseItem>(e));
    return out;
  };
  // A series is resolved to an episode. The one in progress comes first; otherwise it is the next
  // one in the first season listed, or that season's first episode if none is picked.
  if (item.Type == "Series") {
    auto resume = snap.cli->GetSeriesResume(ctx, item.ID);
    if (resume && !resume->empty()) {
      emby::BaseItem first = resume->front();
      if (!first.SeasonID.empty()) {
        // A failed episode lookup leaves the queue empty, and the episode is then played on its
        // own.
        if (auto eps = snap.cli->GetEpisodes(ctx, item.ID, first.SeasonID); eps) queue = toList(*eps);
      }
      item = std::move(first);
    } else if (auto seasons = snap.cli->GetSeasons(ctx, item.ID); seasons && !seasons->empty()) {
      auto eps = snap.cli->GetEpisodes(ctx, item.ID, seasons->front().ID);
      if (eps && !eps->empty()) {
        queue = toList(*eps);
        ItemPtr next = pickNextEpisode(queue);
        item = next ? *next : *queue.front();
      }
    }
  } else if (item.Type == "Folder" || item.Type == "CollectionFolder") {
    return vesk::Fail(vesk::Error(vesk::ErrorCode::kInvalidArgument, "cannot play folder directly"));
  }
  const uint64_t gen = cmd.AuthGen;
  const double value = cmd.Value;
  // Holding the pointer keeps the backend alive until the task has run, so the comparison there
  // cannot match a new backend at a reused address.
  std::shared_ptr<emby::Backend> looked_up_on = snap.cli;
  return toStatus(callOnUI<std::monostate>(ctx, [this, gen, value, item, queue,
                                                 looked_up_on]() -> vesk::Result<std::monostate> {
           // The lookups take time, so the generation is checked here, just before playing.
           if (gen != 0 && remoteSrv && !remoteSrv->IsGenCurrent(gen)) return vesk::Fail(vesk::CanceledError());
           // Playing goes through the active backend: after a switch the item's
           // id means nothing there, or another server's item.
           if (client != looked_up_on) return vesk::Fail(vesk::Error("item not found: server changed"));
           // A negative value starts the item at position 0 and passes over the queue. Otherwise
           // the queue goes along when there is one.
           if (value < 0) {
             playItemAt(item, 0);
           } else if (!queue.empty()) {
             playEpisodeWithQueue(queue, item);
           } else {
             playItem(item);
           }
           notifyRemote();
           return std::monostate{};
         }));
}

}  // namespace orvan::app
