// The libmpv-free part of the player: the opening option list, the labels and
// option strings it sends, and the state machine that turns libmpv events into
// snapshots. Player (player.h) feeds it from its event task.
//
// THREAD-SAFETY: PlayerState is a plain object; Player guards it with its mu_.
#ifndef APP_INTERNAL_MPV_PLAYER_STATE_H_
#define APP_INTERNAL_MPV_PLAYER_STATE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/mpv/snapshot.h"

namespace orvan::mpv {

// The single argument of Player::Open. Durations are nanoseconds.
struct OpenOptions {
  int64_t WID = 0;  // native video window; 0 = no video and no audio output
  std::string URL;
  int64_t Start = 0;
  double Volume = 0;
  bool VolumeSet = false;
  bool Muted = false;
  double Speed = 1;
  std::vector<std::string> Headers;  // "Name: value" lines
  std::vector<ExternalSub> ExternalSubs;
  int AudioID = 0;
  int SubID = 0;  // < 0 subtitles off, 0 libmpv's choice
  std::string AudioLang;
  std::string SubLang;
  double SubScale = 1;
  int SubPos = 100;
  bool SubASSOverride = false;
  std::string VO;
  std::string Hwdec;
  bool AudioPassthrough = false;
  bool AudioExclusive = false;
  int DemuxerMaxMB = 0;
  // The picture size the media's metadata gives; 0 when unknown.
  int64_t VideoWidth = 0;
  int64_t VideoHeight = 0;
  std::function<void(const Snapshot&)> OnUpdate;
};

struct OptionSetting {
  enum class Kind { kString, kInt64, kStringList };
  std::string name;
  std::string value;               // kString
  int64_t int_value = 0;           // kInt64
  std::vector<std::string> list;   // kStringList
  Kind kind = Kind::kString;
};

// The options set on a new player core, in order. |shader_path| is the blur
// shader file (empty when unavailable); |blur_enabled| tells whether it was used.
// |direct3d| adds the Windows video-output options.
std::vector<OptionSetting> BuildOpenOptionList(const OpenOptions& o, const std::string& shader_path,
                                               bool direct3d, bool* blur_enabled);

inline constexpr std::string_view kDefaultSubLangs = "zh,chi,zho,chs,cht,zh-CN,zh-Hans,zh-TW,en,eng";

// "BT.2020 · HDR10 (PQ)" and the like; empty when nothing is known.
std::string FormatColorSpace(std::string_view primaries, std::string_view gamma, std::string_view matrix);

// The glass-blur shader's option string for |regions| (DIPs) at |scale|, relative
// to the picture's top-left corner given by the margins.
std::string FormatBlurOpts(const std::vector<CutoutDIP>& regions, double scale, int margin_l, int margin_t);

// Seconds of a nanosecond position as "%.3f".
std::string FormatSeconds3(int64_t ns);
// Seconds from the player as nanoseconds. The file decides them: a container
// may claim any length, so what 64 bits cannot hold saturates; NaN and
// negative values give 0.
int64_t SecondsToNs(double seconds);

double ClampVolume(double v);
double SpeedOrNormal(double v);
double ClampSubScale(double v);

// Text up to its first zero byte, examining at most 1 MiB.
std::string BoundedCString(const char* s);

struct Delivery {
  bool deliver = false;
  bool urgent = false;
};

// What a refresh (file loaded, video reconfig, playback restart) read from libmpv.
struct RefreshInput {
  std::vector<Track> tracks;
  int margin_l = 0;
  int margin_t = 0;
  bool paused_for_cache = false;
  bool core_idle = false;
  bool vo_configured = false;
  bool playback_restart = false;
  // Read live: on a seek from the end that lands at the end again, libmpv
  // reports eof-reached false while it seeks and never true again.
  bool eof_reached = false;
};

// The snapshot and the private state behind it.
class PlayerState {
 public:
  PlayerState(bool has_video_output, bool blur_enabled);

  mpv::Snapshot snap;
  bool pausedForCache = false;
  bool coreIdle = false;
  bool voConfigured = false;
  bool playbackStarted = false;
  // Set by a playback restart (start, seek, resume after a reload) until the
  // position first moves on, so that the first moving position goes out at
  // once rather than up to 200 ms later; the pacing is for steady progress.
  bool awaitingFirstAdvance = false;
  int advancingStreak = 0;
  bool fileLoaded = false;
  bool subsDisabled = false;
  // Subtitle choices made with SetSubtitleTrack or by sending a selecting
  // sidecar, and the last one: its "sid", or the sidecar's URL.
  uint64_t subChoices = 0;
  std::string chosenSid;
  std::string chosenSidecar;
  std::vector<ExternalSub> pendingSubs;
  int marginL = 0;
  int marginT = 0;
  std::vector<CutoutDIP> lastBlurRegions;
  double lastBlurScale = 1;
  std::string lastBlurOpts;

  bool hasVideoOutput() const { return has_video_output_; }
  bool blurEnabled() const { return blur_enabled_; }

  Delivery OnLogMessage(std::string_view prefix, std::string_view text);
  Delivery OnEndFile(int reason, int error, std::string_view error_text);
  // Returns the new blur option string when it changed.
  std::optional<std::string> Refresh(const RefreshInput& in);
  Delivery OnTimePos(double seconds);
  Delivery OnDuration(double seconds);
  Delivery OnPause(bool paused);
  Delivery OnPausedForCache(std::optional<bool> v);
  Delivery OnEofReached(bool ended);
  Delivery OnCoreIdle(std::optional<bool> v);
  Delivery OnVoConfigured(std::optional<bool> v);
  // Id 15: the new track list replaces the old one, even when empty.
  Delivery OnTrackList(std::vector<Track> tracks);
  Delivery OnColour(std::string_view primaries, std::string_view gamma, std::string_view matrix);
  // Ids 28 and 29; returns the new blur option string when it changed.
  std::optional<std::string> OnMargins(std::optional<int> left, std::optional<int> top);
  // Stores the regions given by SetBlurRegions; returns the new option string
  // when it changed (and records it as sent).
  std::optional<std::string> SetBlurRegions(std::vector<CutoutDIP> regions, double scale);

  void RecomputeBuffering();
  // True when VideoPending was cleared by this call.
  bool RecomputeVideoPending();
  // The option string when it differs from the last one sent (then recorded).
  std::optional<std::string> FormatBlurOptsIfChanged();

 private:
  void SelectFromTracks(const std::vector<Track>& tracks);

  bool has_video_output_;
  bool blur_enabled_;
};

// At most one routine delivery per 200 ms; urgent ones always pass.
class DeliveryThrottle {
 public:
  static constexpr int64_t kIntervalNs = 200'000'000;
  // |now_ns| on a monotonic clock. True when the snapshot should be sent now (the
  // send is then recorded).
  bool Admit(bool urgent, int64_t now_ns);

 private:
  bool sent_ = false;
  int64_t last_ns_ = 0;
};

}  // namespace orvan::mpv

#endif  // APP_INTERNAL_MPV_PLAYER_STATE_H_
