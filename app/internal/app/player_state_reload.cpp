// Stream reload: the running playback reopened with another play mode, cap or
// track set, or as a server transcode after direct play failed. The play
// session lives on; the player underneath is replaced and the position kept.
#include <algorithm>
#include <chrono>
#include <climits>
#include <tuple>

#include "app/internal/app/app.h"
#include "app/internal/app/player_subtitles.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/mpv/player.h"
#include "framework/base/redact.h"
#include "framework/ui/video/open.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

using namespace std::chrono_literals;

namespace {

// Replaces the stream under a running playback while the session carries on. A quality, track or
// fallback request ends in reloadPlayerStream, as does a subtitle choice that must be burned into
// or taken out of the picture. It raises playSeq, publishes an opening copy of the session at once
// and leaves the slow closing and opening to a background task. That task posts the result back,
// and work whose number no longer matches playSeq gives up. Subtitle choices that need no new
// stream are written into the current session in place, without a new copy.
int clampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The choice is stored before the session is looked at, so it holds for later playbacks even when
// nothing plays. The order also matters for the reload, which takes its cap from maxBitrate and
// not from an argument.
void App::applyPlayerQuality(const std::string& play_mode, int64_t max_bitrate) {
  playMode.Set(play_mode);
  maxBitrate.Set(max_bitrate);
  if (store) {
    // The choice still applies to this run when it cannot be saved.
    (void)store->SetPlayMode(play_mode);
    (void)store->SetMaxBitrate(max_bitrate);
  }
  std::shared_ptr<playerSession> s = player.Peek();
  if (!s) return;
  // A session without a recorded subtitle choice may still show a track that libmpv has on. Its id
  // is mapped back to the server's stream index so that the reload keeps it. If that fails, sub
  // stays empty and the reload decides from the preferences.
  std::optional<int64_t> sub = s->SubtitleIndex;
  if (!sub && s->Engine == "libmpv" && s->MPV) {
    if (const int64_t sid = mpvSnap.Peek().SubID; sid > 0) {
      if (auto [index, ok] = resolveMPVTrackEmbySubIndex(s, sid); ok) sub = index;
    }
  }
  // Mode "direct" with cap 0 reads as a switch to Direct Play, while "direct" with 3,000,000 reads
  // as a quality change.
  const std::string status = play_mode == "direct" && max_bitrate == 0
                                 ? tr("Switching to Direct Play…", "正在切换至直接播放…")
                                 : tr("Switching stream quality…", "正在切换画质…");
  reloadPlayerStream(play_mode, s->AudioIndex, sub, false, status);
}

// Asks for "hls" whatever play mode is stored, and leaves that stored mode alone. An empty index
// means no explicit choice, and subtitle index -1 means off.
void App::switchPlayerTracks(std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index) {
  reloadPlayerStream("hls", audio_index, subtitle_index, false, tr("Switching track…", "正在切换音轨/字幕…"));
}

void App::fallbackToHLS(bool automatic) {
  std::shared_ptr<playerSession> s = player.Peek();
  if (!s) return;
  // An automatic fallback leaves direct play only, and does so once per playback: reloads copy the
  // session and AutoFallbackDone with it. Without this guard a transcode that fails too could be
  // reopened again and again. A fallback the user asks for skips the test.
  if (automatic && (s->AutoFallbackDone || s->PlayMethod != "DirectPlay")) return;
  reloadPlayerStream("hls", s->AudioIndex, s->SubtitleIndex, automatic,
                     tr("Switching to transcode…", "正在切换至转码播放…"));
}

// All up to runTask happens before the call returns, so the caller already finds the new session
// with Opening set. Without a session it returns before playSeq is raised.
void App::reloadPlayerStream(const std::string& play_mode, std::optional<int64_t> audio_index,
                             std::optional<int64_t> subtitle_index, bool automatic, const std::string& status) {
  std::shared_ptr<playerSession> s = player.Peek();
  if (!s) return;
  if (s->Opening && !s->Reloaded) {
    // The playback's first opening is still under way: it has no source, no
    // play session and no start position yet, and only its finish reports the
    // start and runs the progress reports. It starts over in the new mode.
    const uint64_t seq = ++playSeq;
    // What the abandoned opening may already have shown is dropped with it.
    ++subLoadSeq;
    // Here -1 means no subtitle is loading, and -2 means no subtitle target is known yet, as
    // distinct from -1 for subtitles off.
    playerSubLoading.Set(-1);
    playerSubTarget.Set(-2);
    mpvSnap.Set(openingSnapshot(s->Host != nullptr, 1.0));
    auto rec = std::make_shared<playerSession>(*s);
    rec->SessionKey = seq;
    rec->StatusText = status;
    clearPlaybackPendingState();
    playerErr.Set("");
    player.Set(rec);
    startPlaybackTasks(*rec, play_mode, maxBitrate.Peek(), playerLogoURL.Peek().empty(), audio_index,
                       subtitle_index);
    return;
  }
  // With no backend at all the stream URL stays empty, and the attempt ends as a failed open.
  std::shared_ptr<emby::Backend> backend = s->Client ? s->Client : (client ? client->CloneSession() : nullptr);
  const playbackPrefsSnapshot prefs = snapshotPlaybackPrefs();
  const emby::MediaSource* source = s->Source.get();
  auto networkProfile = [&] {
    emby::NetworkProfile p = prefs.netProfile;
    // IsLAN is worked out again from the address this backend uses now, and replaces the value in
    // the preferences' profile. It feeds the choice of bitrate cap.
    p.IsLAN = backend && emby::IsLocalServerURL(backend->BaseURL());
    return p;
  };

  if (s->Engine != "libmpv") {
    // The system engine: a new stream URL in a new framework player.
    std::chrono::nanoseconds kept = s->StartPosition;
    if (s->Player) {
      // Read before Close. A player that has not yet made its resume seek does not stand where the
      // user left off, so the start position is kept: a resume at 5 s stays 5 s.
      kept = systemStandingPosition(s->Player->Ready(), s->ResumedSeekDone, s->Player->Position(), s->StartPosition);
      s->Player->Close();
    }
    if (s->HLSProxy) {
      // The proxy is taken out of the old session, so the copy made below cannot share it. The
      // task's capture keeps it alive until Close has returned, and the UI does not wait for that.
      std::shared_ptr<emby::HLSProxy> proxy = std::exchange(s->HLSProxy, nullptr);
      runTask([proxy] { emby::HLSProxy::Close(proxy.get()); });
    }
    const uint64_t seq = ++playSeq;
    const int64_t cap = resolveStreamBitrate(play_mode, maxBitrate.Peek(), source, networkProfile());
    emby::StreamTarget target;
    if (backend) {
      target = backend->StreamURL(s->Item.ID, source, s->PlaySessionID, play_mode, audio_index, subtitle_index, cap);
    }
    auto rec = std::make_shared<playerSession>(*s);
    rec->SessionKey = seq;
    rec->Client = backend;
    rec->AudioIndex = audio_index;
    rec->SubtitleIndex = subtitle_index;
    rec->StreamURL = target.URL;
    rec->PlayMethod = target.PlayMethod;
    rec->EffectiveBitrate = cap;
    rec->StartPosition = kept;
    rec->Player = nullptr;
    rec->HLSProxy = nullptr;
    // The new player has not been moved to StartPosition yet. Reloaded makes a further reload
    // during this opening take the full path again instead of restarting a first opening.
    rec->ResumedSeekDone = false;
    rec->Reloaded = true;
    rec->Opening = true;
    rec->StatusText = status;
    if (automatic) rec->AutoFallbackDone = true;
    clearPlaybackPendingState();
    playerErr.Set("");
    setSyncedSeek(std::chrono::duration<double>(kept).count());
    player.Set(rec);
    vesk::Context ctx = nextCtx("play");
    const std::string method = target.PlayMethod;
    // The task holds no reference to the App (see the libmpv reload below).
    App* self = this;
    std::weak_ptr<App> weak = weak_from_this();
    runTask([self, weak, ctx, seq, rec, backend, method, audio_index, subtitle_index] {
      syncPartStreamsForHLS(ctx, backend, rec->Source.get(), method, audio_index, subtitle_index);
      if (ctx.Done()) return;
      self->post([weak, ctx, seq, rec] {
        auto a = weak.lock();
        // Tested again here, because a newer reload may have raised playSeq between the end of the
        // task and this callback.
        if (!a || ctx.Done() || a->playSeq.load() != seq) return;
        auto opened = vesk::ui::video::open(rec->Item.Name, rec->StreamURL, std::nullopt, a->systemEngineOptions);
        auto done = std::make_shared<playerSession>(*rec);
        // Opening is cleared on failure too, so the session then stands with an error and no
        // Player instead of waiting for ever.
        done->Opening = false;
        done->StatusText.clear();
        if (!opened) {
          a->playerErr.Set(vesk::RedactSecrets(opened.error()).Message());
        } else {
          std::shared_ptr<vesk::ui::video::VideoPlayer> vp = *opened;
          // Volume, mute and rate live in the App's state, and the new player knows none of them
          // until they are applied here.
          vp->SetVolume(std::clamp(a->playerVolume.Peek(), 0.0, 1.0));
          vp->SetMuted(a->playerMuted.Peek());
          const double speed = playerRateSpeed(a->playerRate.Peek());
          vp->SetRate(speed > 0 ? speed : 1.0);
          done->Player = vp;
        }
        a->player.Set(done);
      });
    });
    return;
  }

  // libmpv: a new stream plan and a new player in the same video window.
  std::chrono::nanoseconds kept = s->StartPosition;
  std::shared_ptr<mpv::Player> old = s->MPV;
  // The position is the one at the time of the request. The old player runs on until the task
  // closes it.
  if (old) kept = mpvStandingPosition(old->Snapshot(), s->StartPosition);
  const uint64_t seq = ++playSeq;
  const int64_t cap = resolveStreamBitrate(play_mode, maxBitrate.Peek(), source, networkProfile());
  emby::MPVStreamPlan plan;
  if (backend) {
    plan = backend->PlanMPVStreamWithAudio(s->Item.ID, source, s->PlaySessionID, play_mode, cap, audio_index);
  }
  const int64_t aid = resolveMPVInitialAudioID(source, plan.PlayMethod, audio_index.value_or(-1),
                                               prefs.preferredAudio);
  std::vector<mpv::ExternalSub> subs = playerSubtitleEntries(plan.ExternalSubtitles);
  const int64_t requested = subtitle_index.value_or(-2);
  // A value here means the server must draw the subtitle into the picture, as with an image
  // subtitle in a transcode. The plan was made without a subtitle, so a second URL naming that
  // index replaces its URL and method.
  std::optional<int64_t> burned =
      resolveHLSBurnSubtitle(source, subs, plan.PlayMethod, requested, prefs.subMode, prefs.preferredSub);
  std::string url = plan.URL, method = plan.PlayMethod;
  std::optional<int64_t> sub_index;
  int64_t sid = 0;
  if (burned) {
    emby::StreamTarget t;
    if (backend) t = backend->StreamURL(s->Item.ID, source, s->PlaySessionID, "hls", audio_index, burned, cap);
    url = t.URL;
    method = t.PlayMethod;
    subs = burnedStreamSubs(std::move(subs));
    sub_index = burned;
    sid = -1;
  } else {
    auto [chosen, list] =
        resolveMPVInitialSubtitles(source, subs, plan.PlayMethod, requested, prefs.subMode, prefs.preferredSub);
    sid = chosen;
    subs = std::move(list);
    sub_index = subtitle_index;
    // Without an explicit choice, the first entry marked for selection is recorded as the
    // session's subtitle. If none is marked, the index stays empty.
    if (!sub_index) {
      for (const auto& e : subs) {
        if (e.Select) {
          sub_index = e.StreamIndex;
          break;
        }
      }
    }
  }

  // Makes fetches begun for the old player out of date. It has to come before the deferred fetch
  // below, which would otherwise be dropped as well.
  ++subLoadSeq;
  playerSubLoading.Set(-1);
  hlsStartupSubPlan startup = prepareHLSStartupSubs(subtitleCacheDir(), method, subs);
  uint64_t load_seq = 0;
  std::shared_future<hlsSubFetchResult> deferred_result;
  std::optional<emby::ExternalSubtitle> deferred;
  // The deferred file is fetched while the player opens, so a slow subtitle does not hold back the
  // picture. Its future travels with the task to publishMPVOpen.
  if (startup.deferredSub) {
    deferred = *startup.deferredSub;
    std::tie(load_seq, deferred_result) = startHLSDeferredSubFetch(backend, *deferred);
    playerSubTarget.Set(deferred->StreamIndex);
    playerSubLoading.Set(deferred->StreamIndex);
  } else {
    playerSubTarget.Set(sub_index.value_or(-2));
  }

  std::shared_ptr<mpv::VideoHost> host = s->Host;
  const int64_t wid = host ? host->WID() : 0;
  const double speed = playerRateSpeed(playerRate.Peek());
  const mpv::Snapshot fresh = openingSnapshot(host != nullptr, speed);
  mpvSnap.Set(fresh);
  if (host && !host->Underlay()) host->SetVisible(false);

  auto rec = std::make_shared<playerSession>(*s);
  rec->SessionKey = seq;
  rec->Client = backend;
  rec->AudioIndex = audio_index;
  rec->SubtitleIndex = sub_index;
  rec->BurnedSubIndex = burned;
  rec->StreamURL = url;
  rec->PlayMethod = method;
  rec->ExternalSubtitles = plan.ExternalSubtitles;
  // The session copy shares this pointer with the old session. A new object keeps the paths loaded
  // for the new player apart from the old ones.
  rec->loadedSubPaths = std::make_shared<syncedSubPaths>();
  rec->loadedSubPaths->paths = startup.initialPaths;
  rec->EffectiveBitrate = cap;
  rec->StartPosition = kept;
  rec->MPV = nullptr;
  rec->Reloaded = true;
  rec->Opening = true;
  rec->StatusText = status;
  if (automatic) rec->AutoFallbackDone = true;
  clearPlaybackPendingState();
  playerErr.Set("");
  player.Set(rec);
  vesk::Context ctx = nextCtx("play");

  // clampInt saturates: an id of 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a
  // negative number.
  const mpvOptionSet opt = prefs.mpvOptions(requested, clampInt(sid));
  mpvStreamStart stream;
  stream.wid = wid;
  stream.url = url;
  stream.headers = plan.Headers;
  stream.start = kept;
  stream.volume = fresh.Volume;
  stream.muted = fresh.Muted;
  stream.speed = speed;
  stream.subs = startup.immediateSubs;
  stream.audioID = aid;
  std::tie(stream.videoW, stream.videoH) = sourcePictureSize(source);
  mpv::OpenOptions o = mpvOpenOptions(seq, prefs, opt, false, stream);

  // |this| outlives the task (the App waits for its tasks before it goes), and
  // the task holds no reference of its own: an owner let go while the players
  // close and open must not leave this worker to end the App, whose destructor
  // would wait for this very task.
  App* self = this;
  std::weak_ptr<App> weak = weak_from_this();
  runTask([self, weak, ctx, seq, rec, old, backend, method, audio_index, burned, o = std::move(o), deferred,
           load_seq, deferred_result]() mutable {
    App& a = *self;
    auto stale = [&a, &ctx, seq] { return ctx.Done() || a.playSeq.load() != seq; };
    std::shared_ptr<mpv::Player> mp;
    std::optional<vesk::Error> open_err;
    {
      // Held from closing the old player until the new one is stored, so two reloads cannot close
      // and open in the same window at once. A reload that was overtaken while waiting returns
      // before touching any player.
      std::unique_lock op(a.mpvOpMu_);
      if (stale()) return;
      if (old) {
        {
          std::lock_guard lock(a.mu_);
          // The player is taken out of activeMPV_ before it is closed, so nobody picks it up there
          // while it closes. mu_ is not held during Close.
          if (a.activeMPV_ == old) a.activeMPV_.reset();
        }
        old->Close();
      }
      std::shared_ptr<mpv::Player> other;
      {
        std::lock_guard lock(a.mu_);
        // Needed after two quick reloads: the second copies a session whose MPV is already empty,
        // so its old is null, and the first gives up as stale. The player still running is then
        // found only through activeMPV_.
        other = std::exchange(a.activeMPV_, nullptr);
      }
      if (other && other != old) other->Close();
      if (stale()) return;
      syncPartStreamsForHLS(ctx, backend, rec->Source.get(), method, audio_index, burned);
      auto opened = mpv::Player::Open(std::move(o));
      if (opened) {
        mp = std::shared_ptr<mpv::Player>(std::move(*opened));
      } else {
        open_err = vesk::RedactSecrets(opened.error());
      }
      if (stale()) {
        // Nobody else has seen this player yet, so it must be closed here when a newer reload
        // overtook the opening.
        if (mp) mp->Close();
        return;
      }
      if (mp) a.storeActiveMPV(seq, mp);
    }
    a.post([weak, ctx, seq, rec, mp, open_err, deferred, load_seq, deferred_result] {
      auto app = weak.lock();
      if (!app) return;
      auto done = std::make_shared<playerSession>(*rec);
      done->Opening = false;
      done->StatusText.clear();
      app->publishMPVOpen(ctx, seq, std::move(done), mp, open_err, deferred, load_seq, deferred_result);
    });
  });
}

// Tries the ways that need no new stream where it can: a track the player already has, a fetch
// under way, a cached file, then a new fetch. A subtitle that is burned in, or can only be burned
// in, goes through a reload.
void App::selectHLSMPVSubtitle(int64_t index, std::function<void(const std::string&)> message) {
  std::shared_ptr<playerSession> s = player.Peek();
  if (!s || !s->MPV) return;
  auto say = [&message](const std::string& text) {
    if (message) message(text);
  };
  // A fetch still running is dropped when it ends.
  auto clearLoad = [this] {
    ++subLoadSeq;
    playerSubLoading.Set(-1);
  };
  if (index < 0) {
    ++subLoadSeq;
    // Cancelling stops the fetch, and the raised counter also drops a result that was already on
    // its way.
    cancelCtx({"sub-load"});
    playerSubLoading.Set(-1);
    playerSubTarget.Set(-1);
    s->SubtitleIndex = -1;
    // A burned-in subtitle is part of the picture, so only a new stream without it can turn it
    // off.
    if (s->BurnedSubIndex) {
      reloadPlayerStream("hls", s->AudioIndex, -1, false, tr("Disabling subtitles…", "正在关闭字幕…"));
      return;
    }
    s->MPV->SetSubtitleTrack(0);
    say(tr("Subtitles: Off", "字幕：关闭"));
    return;
  }
  const emby::ExternalSubtitle* entry = nullptr;
  for (const auto& e : s->ExternalSubtitles) {
    if (e.StreamIndex == index) {
      entry = &e;
      break;
    }
  }
  if (!entry) {
    // Not offered as a file: only a transcode that burns it in can show it.
    clearLoad();
    playerSubTarget.Set(index);
    s->SubtitleIndex = index;
    reloadPlayerStream("hls", s->AudioIndex, index, false, tr("Loading subtitle…", "正在加载字幕…"));
    return;
  }
  // Adding the file to this stream would show two subtitles at once, so the stream is reopened
  // without the burned one.
  if (s->BurnedSubIndex) {
    s->SubtitleIndex = index;
    playerSubTarget.Set(index);
    reloadPlayerStream("hls", s->AudioIndex, index, false, tr("Switching subtitles…", "正在切换字幕…"));
    return;
  }
  const emby::ExternalSubtitle sub = *entry;
  s->SubtitleIndex = index;
  const std::string loaded = s->loadedSubPath(index);
  for (const auto& t : mpvSnap.Peek().Tracks) {
    // A track counts as this subtitle if it was loaded from the recorded local file or straight
    // from the subtitle's URL.
    if (t.Type != "sub" || !t.External || t.ExternalFilename.empty()) continue;
    if (!sameSubPath(t.ExternalFilename, loaded) && !sameSubPath(t.ExternalFilename, sub.URL)) continue;
    clearLoad();
    playerSubTarget.Set(index);
    s->MPV->SetSubtitleTrack(t.ID);
    say(trf("Subtitles: %s", "字幕：%s", sub.Title));
    return;
  }
  if (playerSubLoading.Peek() == index) {
    playerSubTarget.Set(index);
    say(tr("Loading subtitle…", "正在加载字幕，请稍候…"));
    return;
  }
  if (const std::string path = cachedSubtitlePath(subtitleCacheDir(), sub.URL); !path.empty()) {
    clearLoad();
    playerSubTarget.Set(index);
    // Recorded first, so choosing this subtitle again finds the player's track by its path.
    s->setLoadedSubPath(index, path);
    s->MPV->AddExternalSubtitle(path, sub.Title, sub.Language, true);
    say(trf("Subtitles: %s", "字幕：%s", sub.Title));
    return;
  }
  say(tr("Loading subtitle…", "正在加载字幕…"));
  std::shared_ptr<emby::Backend> backend = s->Client ? s->Client : (client ? client->CloneSession() : nullptr);
  // message is moved away here, and say refers to it, so say must not be called after this line.
  loadHLSSubtitleAsync(s->SessionKey, std::move(backend), true, std::move(message), sub);
}

}  // namespace orvan::app
