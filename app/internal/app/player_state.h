// The play session record, its companions, and the pure rules of the playback
// session: tick conversions, the server reports, the watched rule and the
// geometry of the player window in its normal and picture-in-picture shapes.
//
// THREAD-SAFETY: a published playerSession is read by any thread and edited
// only on the UI thread, and there only in its flags and track fields;
// loadedSubPaths is the one part background tasks touch, under its lock. The
// free functions are pure.
#ifndef APP_INTERNAL_APP_PLAYER_STATE_H_
#define APP_INTERNAL_APP_PLAYER_STATE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/internal/emby/backend.h"
#include "app/internal/emby/types.h"
#include "app/internal/mpv/snapshot.h"
#include "framework/base/context.h"
#include "framework/modules.h"

namespace orvan::mpv {
class Player;
class VideoHost;
}  // namespace orvan::mpv

namespace vesk::ui::video {
class VideoPlayer;
}  // namespace vesk::ui::video

namespace orvan::app {

using ItemPtr = std::shared_ptr<const emby::BaseItem>;
using ItemList = std::vector<ItemPtr>;

// Which local subtitle file was loaded for which server subtitle stream index.
struct syncedSubPaths {
  std::shared_mutex mu;
  std::map<int64_t, std::string> paths;  // Guarded by mu.
};

// One playback of one item. Replaced, never edited into another form; see the
// file comment for the fields that change in place.
struct playerSession {
  uint64_t SessionKey = 0;
  uint64_t SessionGen = 0;
  std::string Engine;  // "libmpv" or "system"
  std::shared_ptr<emby::Backend> Client;
  bool Standalone = false;
  bool OwnsClient = false;
  emby::BaseItem Item;
  std::shared_ptr<const emby::MediaSource> Source;
  std::string PlaySessionID;
  std::string PlayMethod;
  std::string StreamURL;
  std::shared_ptr<emby::HLSProxy> HLSProxy;
  std::shared_ptr<vesk::ui::video::VideoPlayer> Player;
  std::shared_ptr<mpv::Player> MPV;
  std::shared_ptr<mpv::VideoHost> Host;
  std::vector<emby::MediaStream> AudioStreams;
  std::vector<emby::MediaStream> SubtitleStreams;
  std::vector<emby::ExternalSubtitle> ExternalSubtitles;
  std::shared_ptr<syncedSubPaths> loadedSubPaths;
  std::optional<int64_t> AudioIndex;
  std::optional<int64_t> SubtitleIndex;
  std::optional<int64_t> BurnedSubIndex;
  std::chrono::nanoseconds StartPosition{0};
  bool Reloaded = false;
  bool ResumedSeekDone = false;
  bool Opening = false;
  std::string StatusText;
  bool AutoFallbackDone = false;
  std::string MediaSourceID;
  int64_t EffectiveBitrate = 0;
  ItemList Queue;
  int64_t QueueIndex = 0;

  // False for standalone sessions, sessions without a backend and file shares.
  bool supportsTranscodeQuality() const;
  // UI thread. An empty path changes nothing.
  void setLoadedSubPath(int64_t index, const std::string& path);
  // Any thread; empty when none was loaded for |index|.
  std::string loadedSubPath(int64_t index) const;
};

bool supportsTranscodeQuality(const playerSession* s);
std::string loadedSubPath(const playerSession* s, int64_t index);

// The libmpv options that follow from the playback settings.
struct mpvOptionSet {
  std::string hwdec, alang, slang;
  int sid = 0;
  int64_t subPos = 100;
  bool subOverrideASS = false;
  double subScale = 1.0;
};

// The playback settings frozen when a stream opens.
struct playbackPrefsSnapshot {
  bool hwdecEnabled = false;
  bool audioPassthrough = false;
  bool audioExclusive = false;
  std::string preferredAudio;
  std::string preferredSub;
  std::string subMode;
  double subScale = 1.0;
  int64_t subPos = 100;
  bool subOverrideASS = false;
  int64_t videoBufferMB = 0;
  emby::NetworkProfile netProfile;

  // |requested_sub| is the server index asked for (-2: no explicit choice).
  mpvOptionSet mpvOptions(int64_t requested_sub, int mpv_sid) const;
};

// Ticks of 100 ns from a duration: whole microseconds × 10, 0 for a duration of
// 0 or below, saturating at the largest tick count.
int64_t durationToTicks(std::chrono::nanoseconds d);
// A resume position in ticks as a duration truncated to whole microseconds; 0
// for ticks of 0 or below, saturating.
std::chrono::nanoseconds ticksToDuration(int64_t ticks);
// Seconds as a duration truncated to whole nanoseconds; non-finite or negative
// seconds give 0, saturating.
std::chrono::nanoseconds secondsToDuration(double seconds);

// Where a libmpv playback that was asked to start at |start| stands: the
// snapshot's position, except that before its first answer (not ready, at 0)
// the player reports 0 rather than where it will start, and that is |start|.
std::chrono::nanoseconds mpvStandingPosition(const mpv::Snapshot& snap, std::chrono::nanoseconds start);
// The same for the system engine, which opens at 0 and seeks to |start| once
// ready when that lies past 2 s: until then its |position| is not where the
// playback stands.
std::chrono::nanoseconds systemStandingPosition(bool ready, bool resumed_seek_done, std::chrono::nanoseconds position,
                                                std::chrono::nanoseconds start);
// Where |s| stands on whichever engine it plays, |snap| being the libmpv
// playback's latest snapshot; 0 without an engine. The system engine is read
// without subscribing the caller.
std::chrono::nanoseconds sessionStandingPosition(const playerSession& s, const mpv::Snapshot& snap);

// Applies the final position |pos| and duration |dur| (ticks) to user data.
void applyWatchedRule(emby::UserData& ud, int64_t pos, int64_t dur);

// What a report needs of the player; the duration falls back to the item's.
struct reportState {
  int64_t PositionTicks = 0;
  int64_t DurationTicks = 0;
  bool Paused = false, Muted = false;
  double Volume = 0;  // 0 to 100
};
emby::PlaybackReport buildStartReport(const playerSession& s, double player_volume);
emby::PlaybackReport buildProgressReport(const playerSession& s, const reportState& st);
emby::PlaybackReport buildStoppedReport(const playerSession& s, int64_t pos_ticks, int64_t dur_ticks);

// Geometry of the player window.
using vesk::Rectangle;
inline constexpr double kDefaultAspect = 16.0 / 9.0;
// NaN, infinite or non-positive ratios give 16/9; the rest is clamped to 0.45 … 3.2.
double normalizeAspect(double aspect);
// At least 640 × 400.
bool usableWorkArea(const Rectangle& area);
// A double rounded half away from zero into int64, clamped to ±2^53.
int64_t roundDimension(double v);

std::string playerWindowTitle(const emby::BaseItem& item);
double extractItemVideoAspect(const std::string& media_source_id, const emby::BaseItem& item);
std::pair<int64_t, int64_t> computePlayerWindowSize(const Rectangle& work_area, double aspect);
Rectangle fitPlayerWindowBoundsForAspect(const Rectangle& bounds, const Rectangle& work_area, double aspect);
Rectangle computePiPBounds(const Rectangle& work_area, double aspect);
Rectangle fitPiPBoundsForAspect(const Rectangle& bounds, const Rectangle& work_area, double aspect);

// The key of the audio choice remembered for |item|: its series for an
// episode, else the item; "" for neither.
std::string rememberedAudioKey(const emby::BaseItem& item);

// Track choice. libmpv numbers the tracks of one type from 1 in the order of
// the source's streams of that type that are not external files.
// The stream behind libmpv track |track_id| of |type| ("Audio", "Subtitle"):
// the track_id-th stream of that type that is not an external file; null when
// there is none.
const emby::MediaStream* mpvTrackStream(const emby::MediaSource& source, std::string_view type, int64_t track_id);
bool isChineseSubtitleMeta(std::string_view language, std::string_view title);
// |wanted| is "zh", "en" or "ja"; anything else matches nothing.
bool matchesSubtitleLang(std::string_view language, std::string_view title, std::string_view wanted);
// (audio id, subtitle id): 0 when no track has the index, -1 for subtitles off.
std::pair<int64_t, int64_t> mapEmbyStreamsToMPV(const emby::MediaSource* source, int64_t audio_index,
                                                int64_t subtitle_index);
// The libmpv audio track to open with; 0 leaves the choice to the player.
int64_t resolveMPVInitialAudioID(const emby::MediaSource* source, std::string_view play_method,
                                 int64_t requested_audio_index, std::string_view preferred_audio_lang);
// The server index of the subtitle a transcode must burn into the picture: an
// internal subtitle the plan |subs| does not offer as a file.
std::optional<int64_t> resolveHLSBurnSubtitle(const emby::MediaSource* source,
                                              const std::vector<mpv::ExternalSub>& subs, std::string_view play_method,
                                              int64_t requested_sub, std::string_view sub_mode,
                                              std::string_view preferred_sub);
// The plan's external subtitle files with none selected: what a stream opens
// with when the picture carries the subtitle, or a transcode without one.
std::vector<mpv::ExternalSub> burnedStreamSubs(std::vector<mpv::ExternalSub> subs);
// (libmpv subtitle id, the subtitle files to open with); |subs| is not changed.
std::pair<int64_t, std::vector<mpv::ExternalSub>> resolveMPVInitialSubtitles(
    const emby::MediaSource* source, const std::vector<mpv::ExternalSub>& subs, std::string_view play_method,
    int64_t requested_sub, std::string_view sub_mode, std::string_view preferred_sub);
// The size of |source|'s first video stream, the one libmpv plays; (0, 0) when
// there is no source or its metadata lacks the size.
std::pair<int64_t, int64_t> sourcePictureSize(const emby::MediaSource* source);
// The plan's subtitle files as player subtitles, none selected.
std::vector<mpv::ExternalSub> playerSubtitleEntries(const std::vector<emby::ExternalSubtitle>& subs);
// The speed a label of the speed list gives ("1.5x" 1.5); 1 for any other label.
double playerRateSpeed(std::string_view label);

// Pins the streams of a transcoded part on backends that need it (Plex); waits
// at most 3 s and ignores a failure.
void syncPartStreamsForHLS(const vesk::Context& ctx, const std::shared_ptr<emby::Backend>& backend,
                           const emby::MediaSource* source, std::string_view play_method,
                           std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_STATE_H_
