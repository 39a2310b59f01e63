// Stream negotiation: the network measurement an opening needs, the bitrate
// cap and the choice of media source.
#include <algorithm>
#include <chrono>
#include <climits>
#include <tuple>

#include "app/internal/app/app.h"
#include "app/internal/app/player_subtitles.h"
#include "app/internal/app/post_live.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/mpv/player.h"
#include "framework/base/redact.h"
#include "framework/internal/reactive/runtime.h"
#include "framework/ui/video/open.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

using namespace std::chrono_literals;

namespace {

// A measurement is reused while its age is at least 0 and under 300 seconds: one 299 seconds old
// still serves, one exactly 300 seconds old is taken again.
constexpr auto kMeasurementReuse = 300s;
// Deadline on the probe's context. negotiatePlaybackSource waits for the probe, so a larger value
// can lengthen an opening.
constexpr auto kMeasurementLimit = 1800ms;
constexpr auto kPlaybackInfoLimit = 15s;

}  // namespace

// A result of 0 means no cap. The order of the tests is the precedence: direct play ignores even
// an explicit limit, and an explicit limit ignores the network. With max_bitrate 8000000, "hls"
// gives 8000000 and "direct" gives 0.
int64_t App::resolveStreamBitrate(const std::string& play_mode, int64_t max_bitrate, const emby::MediaSource* source,
                                  const emby::NetworkProfile& profile) {
  if (play_mode == "direct") return 0;
  if (max_bitrate > 0) return max_bitrate;
  const emby::AutoBitrate pick = emby::SelectAutoBitrate(profile, source ? source->Bitrate : 0);
  // A negative cap becomes 0, which callers read the same way as unlimited.
  return pick.unlimited ? 0 : std::max<int64_t>(pick.cap, 0);
}

// Blocks for as long as the probe runs, so it belongs on a worker. On every path without a new
// measurement it gives back the profile passed in, with only IsLAN refreshed. A local server is
// never probed.
emby::NetworkProfile App::ensureNetworkProfile(const vesk::Context& ctx, const std::shared_ptr<emby::Backend>& backend,
                                               emby::NetworkProfile profile) {
  if (!backend) return profile;
  profile.IsLAN = emby::IsLocalServerURL(backend->BaseURL());
  if (profile.IsLAN) return profile;
  const auto age = std::chrono::system_clock::now() - profile.MeasuredAt;
  // A default time point means never measured. The test for age >= 0 rejects a time that lies in
  // the future, as happens when the system clock is set back; such a measurement would otherwise
  // count as fresh until the clock caught up.
  if (profile.MeasuredAt != std::chrono::system_clock::time_point{} && age >= 0s && age < kMeasurementReuse &&
      profile.MeasuredBps > 0) {
    return profile;
  }
  auto [probe_ctx, cancel] = vesk::WithTimeout(ctx, kMeasurementLimit);
  emby::NetworkProfile measured = backend->ProbeNetwork(probe_ctx);
  cancel();
  // A failed probe falls back on the old figures, even when they are past their reuse time.
  if (measured.MeasuredBps <= 0) return profile;
  // Handed over rather than set here, since this runs on a worker. The caller gets the same value
  // at once through the return, so the current opening does not depend on when the post runs.
  postLive(*this, ctx, [measured](App& a) { a.netProfile.Set(measured); });
  return measured;
}

// The result counts only when done is true. It stays false if the context ended, and both openings
// then return without publishing anything. A failed or empty playback-information answer is no
// failure here: the item's own sources are used and playSessionID stays as it was constructed.
App::negotiatedSource App::negotiatePlaybackSource(const vesk::Context& ctx,
                                                   const std::shared_ptr<emby::Backend>& backend,
                                                   const std::string& play_mode, int64_t max_bitrate,
                                                   bool mpv_profile, const emby::NetworkProfile& profile,
                                                   const emby::BaseItem& item, const std::string& media_source_id) {
  negotiatedSource out;
  out.profile = profile;
  // The measurement runs beside the playback-information request, never
  // before it. Its task holds what it touches; Wait runs it here when no
  // worker has taken it. It holds no reference to the App: |this| outlives it
  // (the App waits for its tasks before it goes), and an owner let go during
  // the measurement must not leave this worker to end the App and wait for
  // itself.
  auto measured = std::make_shared<emby::NetworkProfile>(profile);
  std::optional<vesk::Task> probe;
  // The same condition under which resolveStreamBitrate picks a cap by itself; in the other cases
  // the measurement would go unused. Change the two together.
  if (play_mode != "direct" && max_bitrate < 1) {
    App* self = this;
    probe = runTask([self, ctx, backend, measured] { *measured = self->ensureNetworkProfile(ctx, backend, *measured); });
  }
  vesk::Result<emby::PlaybackInfoResponse> info =
      vesk::Failf(vesk::ErrorCode::kNotFound, "no backend");
  if (backend) {
    auto [info_ctx, cancel] = vesk::WithTimeout(ctx, kPlaybackInfoLimit);
    info = backend->GetPlaybackInfoWithProfile(info_ctx, item.ID, max_bitrate, mpv_profile);
    cancel();
  }
  if (probe) {
    // The task writes *measured without a lock, so it may be read only after this wait.
    probe->Wait();
    out.profile = *measured;
  }
  if (ctx.Done()) return out;
  const std::vector<emby::MediaSource>* sources = &item.MediaSources;
  if (info && !info->MediaSources.empty()) {
    sources = &info->MediaSources;
    out.playSessionID = info->PlaySessionID;
  }
  if (!sources->empty()) {
    // The first source serves both when no ID was asked for and when the ID is not in the list, so
    // an outdated ID still plays something.
    const emby::MediaSource* pick = &sources->front();
    if (!media_source_id.empty()) {
      for (const auto& s : *sources) {
        if (s.ID == media_source_id) {
          pick = &s;
          break;
        }
      }
    }
    // A copy, because pick may point into info, which ends with this call.
    out.source = *pick;
  }
  out.done = true;
  return out;
}

}  // namespace orvan::app

// --- Opening ---------------------------------------------------------------------

namespace orvan::app {

namespace {

// Passes over video streams without a usable size, unlike sourcePictureSize, which takes the first
// video stream as it is. For a 0x0 video stream followed by one of 1920x1080, this gives 1920x1080
// and the other gives 0x0.
std::optional<std::pair<int64_t, int64_t>> firstVideoSize(const emby::MediaSource& source) {
  for (const auto& st : source.MediaStreams) {
    if (st.Type == "Video" && st.Width > 0 && st.Height > 0) return std::pair{st.Width, st.Height};
  }
  return std::nullopt;
}

// Limits instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would usually turn
// negative.
int clampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Compares the stream's Index, which counts over the streams of all types, not its position among
// the audio streams.
bool hasAudioStream(const emby::MediaSource* source, int64_t index) {
  if (!source) return false;
  return std::any_of(source->MediaStreams.begin(), source->MediaStreams.end(),
                     [index](const emby::MediaStream& st) { return st.Type == "Audio" && st.Index == index; });
}

}  // namespace

std::pair<int64_t, int64_t> sourcePictureSize(const emby::MediaSource* source) {
  if (!source) return {0, 0};
  for (const auto& st : source->MediaStreams) {
    if (st.Type == "Video") return {st.Width, st.Height};
  }
  return {0, 0};
}

// Keeps one entry per subtitle in the same order. Select is not filled in here; runMPVOpening
// looks at it only in the list that resolveMPVInitialSubtitles returns.
std::vector<mpv::ExternalSub> playerSubtitleEntries(const std::vector<emby::ExternalSubtitle>& subs) {
  std::vector<mpv::ExternalSub> out;
  out.reserve(subs.size());
  for (const auto& e : subs) {
    mpv::ExternalSub x;
    x.StreamIndex = clampInt(e.StreamIndex);
    x.URL = e.URL;
    x.Title = e.Title;
    x.Language = e.Language;
    x.IsDefault = e.IsDefault;
    x.Embedded = e.Embedded;
    out.push_back(std::move(x));
  }
  return out;
}

// Does not open anything itself. The seq given here is bound into the update callback, so each
// player's snapshots can be told from those of a later playback.
mpv::OpenOptions App::mpvOpenOptions(uint64_t seq, const playbackPrefsSnapshot& prefs, const mpvOptionSet& opt,
                                     bool fit_window, const mpvStreamStart& stream) {
  mpv::OpenOptions o;
  o.WID = stream.wid;
  o.URL = stream.url;
  o.Headers = stream.headers;
  o.Start = stream.start.count();
  o.Volume = stream.volume;
  // Set, so that a volume of 0 is applied too.
  o.VolumeSet = true;
  o.Muted = stream.muted;
  o.Speed = stream.speed;
  o.ExternalSubs = stream.subs;
  o.AudioID = clampInt(stream.audioID);
  o.SubID = opt.sid;
  o.AudioLang = opt.alang;
  o.SubLang = opt.slang;
  o.SubScale = opt.subScale;
  o.SubPos = clampInt(opt.subPos);
  o.SubASSOverride = opt.subOverrideASS;
  o.Hwdec = opt.hwdec;
  o.VO = mpvVideoOutput;
  o.AudioPassthrough = prefs.audioPassthrough;
  o.AudioExclusive = prefs.audioExclusive;
  o.DemuxerMaxMB = clampInt(prefs.videoBufferMB);
  o.VideoWidth = stream.videoW;
  o.VideoHeight = stream.videoH;
  // The App holds the player through activeMPV_ and the player holds this callback, so a strong
  // pointer here would keep both alive in a cycle.
  std::weak_ptr<App> weak = weak_from_this();
  // libmpv's event task: copy and hand over, nothing more.
  o.OnUpdate = [weak, seq, fit_window](const mpv::Snapshot& snap) {
    auto self = weak.lock();
    if (!self) return;
    self->post([weak, seq, fit_window, snap] {
      // Locked a second time because the App may go between the post and its run. The sequence
      // test drops snapshots still queued from an earlier playback, which would otherwise
      // overwrite the state of the current one.
      auto a = weak.lock();
      if (!a || a->playSeq.load() != seq) return;
      if (fit_window && snap.VideoW > 0 && snap.VideoH > 0) a->applyPlayerWindowAspect(seq, snap.VideoW, snap.VideoH);
      a->mpvSnap.Set(snap);
    });
  };
  return o;
}

// Last step of a libmpv opening, run through a post from the worker. It returns true only when the
// record went out without an open error, and the caller reports the start of playback on that
// alone. A stale opening publishes nothing; a failed one publishes its record with MPV unset,
// after the error text.
bool App::publishMPVOpen(const vesk::Context& ctx, uint64_t seq, std::shared_ptr<playerSession> rec,
                         std::shared_ptr<mpv::Player> mp, const std::optional<vesk::Error>& open_err,
                         const std::optional<emby::ExternalSubtitle>& deferred, uint64_t load_seq,
                         const std::shared_future<hlsSubFetchResult>& deferred_result) {
  // The worker's last check came before the post was queued, so a stop or a newer playback can
  // still have come in between. The player is then already open and has to be closed.
  if (ctx.Done() || playSeq.load() != seq) {
    closeStaleMPV(std::move(mp));
    return false;
  }
  if (open_err) {
    playerSubLoading.Set(-1);
    playerErr.Set(open_err->Message());
    if (rec->Host) rec->Host->SetVisible(false);
    player.Set(std::move(rec));
    return false;
  }
  rec->MPV = mp;
  // A reload keeps the Video tab's picture choices, which a new player does
  // not know; a new playback has reset them.
  if (mp) {
    if (const std::string aspect = playerAspect.Peek(); aspect != "auto") mp->SetAspectMode(aspect);
    if (playerDeinterlace.Peek()) mp->SetDeinterlace(true);
  }
  // The player's task runs ahead of this hand-over, so a stream that fails at
  // once has already reported (the snapshots before it carry no error). The
  // overlay built for the record must meet that error as news, not as the
  // state it started in, or a failed direct play would never fall back.
  const mpv::Snapshot early = mpvSnap.Peek();
  if (!early.Err.empty()) {
    mpv::Snapshot before = early;
    before.Err.clear();
    mpvSnap.Set(std::move(before));
  }
  player.Set(std::move(rec));
  if (!early.Err.empty()) {
    // This runs batched: build the overlay now, then hand it the error.
    vesk::reactive::Flush();
    mpvSnap.Set(early);
  }
  if (deferred) attachHLSDeferredSubResult(seq, load_seq, deferred_result, *deferred);
  notifyRemote();
  return true;
}

// Closing goes to a worker because mpvOpMu_ can be held for the whole time another opening closes
// and opens players, and the caller must not wait for that.
void App::closeStaleMPV(std::shared_ptr<mpv::Player> mp) {
  if (!mp) return;
  runTask([this, mp] {
    // mpvOpMu_ is taken before mu_, as in runMPVOpening; the reverse order in either place could
    // deadlock.
    std::lock_guard op(mpvOpMu_);
    {
      std::lock_guard lock(mu_);
      // Cleared only if it is still this player, since a newer opening may have stored its own by
      // now. Close then runs with mu_ released.
      if (activeMPV_ == mp) activeMPV_.reset();
    }
    mp->Close();
  });
}

// Episodes of a series share one key, so a choice made in one carries to the next: an episode with
// SeriesID "42" gives "series:42", a film with ID "7" gives "item:7". An empty key means nothing
// is remembered.
std::string rememberedAudioKey(const emby::BaseItem& item) {
  if (item.Type == "Episode" && !item.SeriesID.empty()) return "series:" + item.SeriesID;
  if (!item.ID.empty()) return "item:" + item.ID;
  return {};
}

int64_t App::rememberedAudioFor(const emby::BaseItem& item) {
  const std::string key = rememberedAudioKey(item);
  if (key.empty()) return -1;
  std::lock_guard lock(mu_);
  auto it = rememberedAudio.find(key);
  return it == rememberedAudio.end() ? -1 : it->second;
}

// Turns libmpv's track number into the source's stream index and stores it in the session, in the
// map for later openings and, if the item is on show, in the detail page.
void App::rememberMPVAudioSelection(const std::shared_ptr<playerSession>& s, int64_t track_id) {
  if (!s || !s->Source || track_id <= 0) return;
  // Only the file itself numbers its audio tracks as the source lists them; a
  // transcode carries just the one the server was asked for (or chose).
  if (s->PlayMethod != "DirectPlay") return;
  const emby::MediaStream* hit = mpvTrackStream(*s->Source, "Audio", track_id);
  if (!hit) return;
  s->AudioIndex = hit->Index;
  if (const std::string key = rememberedAudioKey(s->Item); !key.empty()) {
    std::lock_guard lock(mu_);
    rememberedAudio[key] = hit->Index;
  }
  // captureOpenInputs takes the page's choice before the remembered one, so a page left unchanged
  // could bring back the old track on a reopening.
  if (ItemPtr shown = detailItem.Peek(); shown && shown->ID == s->Item.ID) detailAudioIdx.Set(hit->Index);
}

// Tries the file name, then the position among the external subtitles, then the position among the
// source's subtitle streams. Callers must test the bool, since 0 can be a real stream index.
std::pair<int64_t, bool> App::resolveMPVTrackEmbySubIndex(const std::shared_ptr<playerSession>& s, int64_t track_id) {
  if (!s || track_id <= 0) return {0, false};
  const mpv::Snapshot snap = mpvSnap.Peek();
  int64_t internal_count = 0, external_count = 0;
  const mpv::Track* track = nullptr;
  // The counts include the track found, so they give its position from 1 within its own kind. With
  // internal 1, external 2 and internal 3, looking for track 3 ends with internal_count 2 and
  // external_count 1.
  for (const auto& t : snap.Tracks) {
    if (t.Type != "sub") continue;
    if (t.External) {
      ++external_count;
    } else {
      ++internal_count;
    }
    if (t.ID == track_id) {
      track = &t;
      break;
    }
  }
  if (!track) return {0, false};
  if (track->External && !track->ExternalFilename.empty()) {
    for (const auto& e : s->ExternalSubtitles) {
      // An external track may have been loaded from a local copy or straight from its address, so
      // both are compared.
      if (sameSubPath(s->loadedSubPath(e.StreamIndex), track->ExternalFilename) ||
          sameSubPath(e.URL, track->ExternalFilename)) {
        return {e.StreamIndex, true};
      }
    }
  }
  // Without a match by name, order decides: external_count 2 takes the entry at position 1. This
  // holds only while libmpv lists external tracks in the order of ExternalSubtitles.
  if (track->External && external_count >= 1 &&
      external_count <= static_cast<int64_t>(s->ExternalSubtitles.size())) {
    return {s->ExternalSubtitles[static_cast<size_t>(external_count - 1)].StreamIndex, true};
  }
  // The only way for an internal track, and the last one for an external track. Just streams with
  // the same IsExternal are counted, so the two kinds do not shift each other.
  if (s->Source) {
    const int64_t want = track->External ? external_count : internal_count;
    int64_t k = 0;
    for (const auto& st : s->Source->MediaStreams) {
      if (st.Type != "Subtitle" || st.IsExternal != track->External) continue;
      if (++k == want) return {st.Index, true};
    }
  }
  return {0, false};
}

void App::rememberMPVSubtitleSelection(const std::shared_ptr<playerSession>& s, int64_t track_id) {
  if (!s) return;
  // No track means the viewer's "off", stored as -1. A track that cannot be resolved leaves the
  // previous index in place.
  if (track_id <= 0) {
    s->SubtitleIndex = -1;
    return;
  }
  if (auto [index, ok] = resolveMPVTrackEmbySubIndex(s, track_id); ok) s->SubtitleIndex = index;
}

// Reads the App's state before the worker starts, so the worker uses one fixed set of values. For
// audio, the request's index beats the detail page, which beats the remembered choice; the
// remembered one is used for libmpv only.
App::openInputs App::captureOpenInputs(const playOpenRequest& req, bool mpv_engine) {
  openInputs in;
  in.gen = sessionGen.load();
  in.prefs = snapshotPlaybackPrefs();
  // The stored volume is a fraction and libmpv takes percent: 0.5 becomes 50.
  in.volume = 100 * playerVolume.Peek();
  in.muted = playerMuted.Peek();
  in.wid = req.host ? req.host->WID() : 0;
  if (ItemPtr shown = detailItem.Peek(); shown && shown->ID == req.item.ID) {
    in.audio = detailAudioIdx.Peek();
    in.sub = detailSubIdx.Peek();
  }
  if (mpv_engine && in.audio < 0) {
    if (const int64_t remembered = rememberedAudioFor(req.item); remembered >= 0) {
      in.audio = remembered;
      in.audioRemembered = true;
    }
  }
  if (req.audioIndex) {
    in.audio = *req.audioIndex;
    // An explicit choice must not be dropped as a remembered one would be when the source lacks
    // the stream.
    in.audioRemembered = false;
  }
  if (req.subtitleIndex) in.sub = *req.subtitleIndex;
  return in;
}

void App::startMPVOpening(const playOpenRequest& req) {
  if (!streamOpenings) return;
  openInputs in = captureOpenInputs(req, true);
  // The task owns copies of the request and the inputs, so the caller's may end.
  runTask([this, req, in] { runMPVOpening(req, in); });
}

// Runs on a worker: it negotiates the source, settles the streams and the URL, replaces the active
// player and posts the finished record. Every slow step can be overtaken by a stop or a newer
// playback, hence the repeated checks of the context and the sequence number.
void App::runMPVOpening(const playOpenRequest& req, const openInputs& in) {
  const vesk::Context& ctx = req.ctx;
  const uint64_t seq = req.seq;
  const playbackPrefsSnapshot& prefs = in.prefs;
  negotiatedSource neg = negotiatePlaybackSource(ctx, req.backend, req.playMode, req.maxBitrate, true,
                                                 prefs.netProfile, req.item, req.mediaSourceID);
  if (!neg.done) return;
  const emby::MediaSource* source = neg.source ? &*neg.source : nullptr;

  // The choice remembered from another episode names a stream of that file: a
  // source without it would be asked for an audio stream it does not have (and
  // a Plex stream id never names a stream of another file).
  int64_t requested_audio = in.audio;
  if (in.audioRemembered && !hasAudioStream(source, requested_audio)) requested_audio = -1;
  std::optional<int64_t> audio_index;
  if (requested_audio >= 0) {
    audio_index = requested_audio;
  } else if (prefs.preferredAudio.empty() && source && source->DefaultAudioStreamIndex) {
    audio_index = source->DefaultAudioStreamIndex;
  }
  std::optional<int64_t> sub_index;
  // -1 is an explicit "off", a value from 0 up names a stream, and -2 leaves it to the
  // preferences, where the mode "none" also means off.
  if (in.sub == -1 || (in.sub == -2 && prefs.subMode == "none")) {
    sub_index = -1;
  } else if (in.sub >= 0) {
    sub_index = in.sub;
  } else if (prefs.preferredSub.empty() && source && source->DefaultSubtitleStreamIndex &&
             *source->DefaultSubtitleStreamIndex >= 0) {
    // A server names no default subtitle with -1, which is not the user's "off".
    sub_index = source->DefaultSubtitleStreamIndex;
  }
  const int64_t cap = resolveStreamBitrate(req.playMode, req.maxBitrate, source, neg.profile);
  emby::MPVStreamPlan plan;
  if (req.backend) {
    plan = req.backend->PlanMPVStreamWithAudio(req.item.ID, source, neg.playSessionID, req.playMode, cap,
                                               audio_index);
  }
  if (source) {
    if (auto size = firstVideoSize(*source)) {
      const int64_t w = size->first, h = size->second;
      // Fits the window from the source's listed size before the player has reported one; the
      // player's own snapshots fit it again later.
      postAlive(*this, [seq, w, h](App& a) { a.applyPlayerWindowAspect(seq, w, h); });
    }
  }
  const std::chrono::nanoseconds start = ticksToDuration(req.item.UserData.PlaybackPositionTicks);
  // Gets requested_audio, not audio_index, so a server default is not passed off as the viewer's
  // request.
  const int64_t aid = resolveMPVInitialAudioID(source, plan.PlayMethod, requested_audio, prefs.preferredAudio);

  std::string url = plan.URL, method = plan.PlayMethod;
  std::vector<mpv::ExternalSub> subs = playerSubtitleEntries(plan.ExternalSubtitles);
  std::optional<int64_t> burned =
      resolveHLSBurnSubtitle(source, subs, method, in.sub, prefs.subMode, prefs.preferredSub);
  int64_t sid = 0;
  // A burned subtitle is drawn into the picture by the server, so the planned URL and method give
  // way to an "hls" stream made with it, and the player itself gets sid -1.
  if (burned && req.backend) {
    const emby::StreamTarget t = req.backend->StreamURL(req.item.ID, source, neg.playSessionID, "hls", audio_index,
                                                        burned, cap);
    url = t.URL;
    method = t.PlayMethod;
    subs = burnedStreamSubs(std::move(subs));
    sub_index = burned;
    sid = -1;
  } else {
    // Without a backend no such stream can be made, so the record must not claim a burned
    // subtitle.
    burned.reset();
    auto [chosen, list] = resolveMPVInitialSubtitles(source, subs, method, in.sub, prefs.subMode, prefs.preferredSub);
    sid = chosen;
    subs = std::move(list);
    // Only when nothing above settled the subtitle does the record follow the resolver, taking the
    // first entry it selected.
    if (!sub_index) {
      for (const auto& e : subs) {
        if (e.Select) {
          sub_index = e.StreamIndex;
          break;
        }
      }
    }
  }
  syncPartStreamsForHLS(ctx, req.backend, source, method, audio_index, burned);
  // A newer playback or a stop may have come meanwhile: its subtitle load is
  // the current one, which a fetch started here would cancel and outnumber.
  if (ctx.Done() || playSeq.load() != seq) return;
  const mpvOptionSet opt = prefs.mpvOptions(in.sub, clampInt(sid));

  hlsStartupSubPlan startup = prepareHLSStartupSubs(subtitleCacheDir(), method, subs);
  uint64_t load_seq = 0;
  std::shared_future<hlsSubFetchResult> deferred_result;
  if (startup.deferredSub) {
    std::tie(load_seq, deferred_result) = startHLSDeferredSubFetch(req.backend, *startup.deferredSub);
    const int64_t index = startup.deferredSub->StreamIndex;
    postAlive(*this, [seq, load_seq, index](App& a) {
      // Both numbers must still match: the same playback may have started another subtitle load
      // since, and its target must stand.
      if (a.playSeq.load() != seq || a.subLoadSeq.load() != load_seq) return;
      a.playerSubTarget.Set(index);
      a.playerSubLoading.Set(index);
    });
  } else if (sub_index) {
    const int64_t index = *sub_index;
    postAlive(*this, [seq, index](App& a) {
      if (a.playSeq.load() != seq) return;
      a.playerSubTarget.Set(index);
      a.playerSubLoading.Set(-1);
    });
  }

  auto stale = [this, &ctx, seq] { return ctx.Done() || playSeq.load() != seq; };
  std::shared_ptr<mpv::Player> mp;
  std::optional<vesk::Error> open_err;
  {
    // Held from closing the old player until the new one is stored, so openings replace the active
    // player one at a time. Waiting here can take long, so staleness is tested again right after.
    std::unique_lock op(mpvOpMu_);
    if (stale()) return;
    std::shared_ptr<mpv::Player> previous;
    {
      std::lock_guard lock(mu_);
      // Taken out under mu_ but closed after mu_ is released, so a slow close does not hold up
      // other users of that lock, such as rememberedAudioFor.
      previous = std::exchange(activeMPV_, nullptr);
    }
    if (previous) previous->Close();
    if (stale()) return;

    mpvStreamStart stream;
    stream.wid = in.wid;
    stream.url = url;
    stream.headers = plan.Headers;
    stream.start = start;
    stream.volume = in.volume;
    stream.muted = in.muted;
    stream.subs = startup.immediateSubs;
    stream.audioID = aid;
    std::tie(stream.videoW, stream.videoH) = sourcePictureSize(source);
    auto opened = mpv::Player::Open(mpvOpenOptions(seq, prefs, opt, true, stream));
    if (opened) {
      mp = std::shared_ptr<mpv::Player>(std::move(*opened));
    } else {
      // The message is shown through playerErr, so secrets are removed before it leaves this task.
      open_err = vesk::RedactSecrets(opened.error());
    }
    // Nothing else knows the new player yet, so it must be closed here; after storeActiveMPV the
    // next opening would find and close it.
    if (stale()) {
      if (mp) mp->Close();
      return;
    }
    if (mp) storeActiveMPV(seq, mp);
  }

  // Filled completely before the post shares it. MPV stays unset until publishMPVOpen accepts the
  // opening.
  auto rec = std::make_shared<playerSession>();
  rec->SessionKey = seq;
  rec->SessionGen = in.gen;
  rec->Engine = "libmpv";
  rec->Client = req.backend;
  rec->Standalone = req.standalone;
  rec->OwnsClient = req.owns_backend;
  rec->Item = req.item;
  // A copy, since source points into neg, which ends with this method while the record lives on.
  if (source) rec->Source = std::make_shared<const emby::MediaSource>(*source);
  rec->PlaySessionID = neg.playSessionID;
  rec->PlayMethod = method;
  rec->StreamURL = url;
  rec->Host = req.host;
  rec->ExternalSubtitles = plan.ExternalSubtitles;
  rec->loadedSubPaths = std::make_shared<syncedSubPaths>();
  rec->loadedSubPaths->paths = startup.initialPaths;
  rec->AudioIndex = audio_index;
  rec->SubtitleIndex = sub_index;
  rec->BurnedSubIndex = burned;
  rec->StartPosition = start;
  rec->Opening = false;
  rec->MediaSourceID = req.mediaSourceID;
  rec->EffectiveBitrate = cap;
  rec->Queue = req.queue;
  rec->QueueIndex = req.queueIndex;
  std::optional<emby::ExternalSubtitle> deferred;
  if (startup.deferredSub) deferred = *startup.deferredSub;
  postAlive(*this, [ctx, seq, rec, mp, open_err, deferred, load_seq, deferred_result](App& a) {
    if (!a.publishMPVOpen(ctx, seq, rec, mp, open_err, deferred, load_seq, deferred_result)) return;
    a.reportPlaybackStart(rec);
    a.startProgressReporter();
  });
}

void App::startSystemOpening(const playOpenRequest& req) {
  if (!streamOpenings) return;
  openInputs in = captureOpenInputs(req, false);
  runTask([this, req, in] { runSystemOpening(req, in); });
}

// Unlike the libmpv path, the worker only prepares the record; the player is opened in the posted
// step. Two sets of indexes are kept: url_audio and url_sub are what the server is asked for,
// audio_index and sub_index are what the player controls show.
void App::runSystemOpening(const playOpenRequest& req, const openInputs& in) {
  const vesk::Context& ctx = req.ctx;
  const uint64_t seq = req.seq;
  negotiatedSource neg = negotiatePlaybackSource(ctx, req.backend, req.playMode, req.maxBitrate, false,
                                                 in.prefs.netProfile, req.item, req.mediaSourceID);
  if (!neg.done) return;
  const emby::MediaSource* source = neg.source ? &*neg.source : nullptr;
  std::vector<emby::MediaStream> audio, subtitles;
  if (source) {
    for (const auto& st : source->MediaStreams) {
      if (st.Type == "Audio") audio.push_back(st);
      if (st.Type == "Subtitle") subtitles.push_back(st);
    }
  }
  std::optional<int64_t> url_audio, audio_index;
  if (in.audio >= 0) {
    url_audio = audio_index = in.audio;
  } else if (source) {
    // The default is shown but not asked for: with a default of 1 and no choice, audio_index is 1
    // and url_audio stays empty.
    audio_index = source->DefaultAudioStreamIndex;
  }
  std::optional<int64_t> url_sub, sub_index;
  if (in.sub == -1 || (in.sub == -2 && in.prefs.subMode == "none")) {
    // sub_index stays empty here, which the posted step turns into "off".
    url_sub = -1;
  } else if (in.sub >= 0) {
    url_sub = sub_index = in.sub;
  } else {
    if (source) sub_index = source->DefaultSubtitleStreamIndex;
    // Only "hls" asks the server for the default subtitle. With a default of 3, "hls" sets url_sub
    // to 3, while other modes only record it in sub_index.
    if (req.playMode == "hls" && sub_index && *sub_index >= 0) url_sub = sub_index;
  }
  const int64_t cap = resolveStreamBitrate(req.playMode, req.maxBitrate, source, neg.profile);
  if (source) {
    if (auto size = firstVideoSize(*source)) {
      const int64_t w = size->first, h = size->second;
      postAlive(*this, [seq, w, h](App& a) { a.applyPlayerWindowAspect(seq, w, h); });
    }
  }
  emby::StreamTarget target;
  if (req.backend) {
    target = req.backend->StreamURL(req.item.ID, source, neg.playSessionID, req.playMode, url_audio, url_sub, cap);
  }
  syncPartStreamsForHLS(ctx, req.backend, source, target.PlayMethod, url_audio, url_sub);
  const std::chrono::nanoseconds start = ticksToDuration(req.item.UserData.PlaybackPositionTicks);
  if (ctx.Done()) return;

  auto rec = std::make_shared<playerSession>();
  rec->SessionKey = seq;
  rec->SessionGen = in.gen;
  rec->Engine = "system";
  rec->Client = req.backend;
  rec->Standalone = req.standalone;
  rec->OwnsClient = req.owns_backend;
  rec->Item = req.item;
  if (source) rec->Source = std::make_shared<const emby::MediaSource>(*source);
  rec->PlaySessionID = neg.playSessionID;
  rec->PlayMethod = target.PlayMethod;
  rec->StreamURL = target.URL;
  rec->AudioStreams = std::move(audio);
  rec->SubtitleStreams = std::move(subtitles);
  rec->AudioIndex = audio_index;
  rec->SubtitleIndex = sub_index;
  rec->StartPosition = start;
  rec->Opening = false;
  rec->MediaSourceID = req.mediaSourceID;
  rec->EffectiveBitrate = cap;
  rec->Queue = req.queue;
  rec->QueueIndex = req.queueIndex;
  // The task holds no reference to the App, which may be gone when this runs.
  postLive(*this, ctx, [this, seq, rec](App&) {
    if (playSeq.load() != seq) return;
    auto opened = vesk::ui::video::open(rec->Item.Name, rec->StreamURL, std::nullopt, systemEngineOptions);
    // The selection is text: the chosen or default index, else the first audio stream's, else
    // empty.
    if (rec->AudioIndex) {
      playerAudio.Set(std::to_string(*rec->AudioIndex));
    } else if (!rec->AudioStreams.empty()) {
      playerAudio.Set(std::to_string(rec->AudioStreams.front().Index));
    } else {
      playerAudio.Set("");
    }
    playerSub.Set(rec->SubtitleIndex && *rec->SubtitleIndex >= 0 ? std::to_string(*rec->SubtitleIndex) : "off");
    if (!opened) {
      // The error is set before the record, so whoever reacts to the new record already finds it.
      // The record goes out without a Player, and no start is reported.
      playerErr.Set(vesk::RedactSecrets(opened.error()).Message());
      player.Set(rec);
      return;
    }
    std::shared_ptr<vesk::ui::video::VideoPlayer> vp = *opened;
    // Limited to the range 0 to 1 here: a stored 1.3 plays at 1.0, while the libmpv path would
    // pass on 130.
    vp->SetVolume(std::clamp(playerVolume.Peek(), 0.0, 1.0));
    vp->SetMuted(playerMuted.Peek());
    // Set before the record is published, so whoever reacts to it finds the player in place.
    rec->Player = vp;
    player.Set(rec);
    notifyRemote();
    reportPlaybackStart(rec);
    startProgressReporter();
  });
}

}  // namespace orvan::app
