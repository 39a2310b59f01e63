// The settings store: everything the application remembers between runs, in one
// JSON file ("config.json"): appearance and playback settings, the saved servers
// and shares with their sessions, the active one, and the local watch state that
// the file-source and Plex backends keep for their items.
//
// The file is two-space indented JSON with the keys in the order of the field
// lists below; keys are read in any case and unknown keys are ignored. Session
// secrets are stored protected (see secret.h), never readable; one that cannot
// be opened is kept as stored until its server is signed in to again. Each change is
// written at once: to a new temporary file of its own in the same folder
// (created exclusively, owner-only), flushed, renamed over the file, the folder
// flushed, so that processes saving at the same time never mix their files. A file that cannot be read or parsed never stops the program:
// the store starts with defaults, and before its first write keeps the bad file
// once as "config.json.corrupt-YYYYMMDD-HHMMSS.bak" (owner-only permissions).
//
// THREAD-SAFETY: one Store is shared by the UI thread and background tasks.
// Readers take mu_ shared; every writer takes it exclusively, changes the
// settings and saves the whole file before releasing it, so saves never
// interleave and no reader sees a half-made change. A writer returns the save's
// failure; the change stays in memory and is written by the next good save.
#ifndef APP_INTERNAL_CONFIG_CONFIG_H_
#define APP_INTERNAL_CONFIG_CONFIG_H_

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/config/secret.h"
#include "app/internal/config/servertype.h"
#include "app/internal/config/time.h"
#include "framework/base/error.h"
#include "framework/base/json_fields.h"

namespace orvan::config {

inline constexpr std::string_view kConfigFolderName = "vesk-emby";
inline constexpr std::string_view kConfigFileName = "config.json";

// One saved server or share.
struct ServerProfile {
  std::string ID;  // Normalised address, "|", user name trimmed and lower-cased, unless given.
  std::string Name;
  std::string URL;  // Normalised for the kind, without credentials.
  config::ServerType ServerType;  // As stored; see EffectiveServerType().
  std::string Username;
  std::string UserID;
  std::string UserImageTag;
  std::string AccessToken;  // The usable secret in memory; protected in the file.
  std::string ServerID;
  std::string DeviceID;
  Time LastUsed;

  config::ServerType EffectiveServerType() const { return config::EffectiveServerType(ServerType); }

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = ServerProfile;
    return std::tuple{Field("id", &S::ID),
                      Field("name", &S::Name),
                      Field("url", &S::URL),
                      Field("server_type", &S::ServerType, kOmitEmpty),
                      Field("username", &S::Username),
                      Field("user_id", &S::UserID),
                      Field("user_image_tag", &S::UserImageTag, kOmitEmpty),
                      Field("access_token", &S::AccessToken),
                      Field("server_id", &S::ServerID),
                      Field("device_id", &S::DeviceID),
                      Field("last_used", &S::LastUsed)};
  }
};

// The local state of one item of a file source or a Plex server.
struct LocalMediaState {
  int64_t PositionTicks = 0;
  int64_t DurationTicks = 0;
  bool Played = false;
  bool IsFavorite = false;
  Time LastPlayed;  // Written even when zero.

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = LocalMediaState;
    return std::tuple{Field("position_ticks", &S::PositionTicks, kOmitEmpty),
                      Field("duration_ticks", &S::DurationTicks, kOmitEmpty),
                      Field("played", &S::Played, kOmitEmpty), Field("is_favorite", &S::IsFavorite, kOmitEmpty),
                      Field("last_played", &S::LastPlayed)};
  }
};

// The whole settings file. Members start empty, as a file is decoded into;
// DefaultConfig() gives the values of a fresh installation.
struct Config {
  ThemeMode Theme;
  LangMode Language;
  config::PlayMode PlayMode;
  int64_t MaxBitrate = 0;  // Bits per second for "hls"; 0: no cap.
  std::string ActiveServerID;
  std::vector<ServerProfile> Servers;  // Most recently added first.
  std::string ExternalPlayer;          // Kept as read; nothing uses it.
  bool HwdecDisabled = false;
  bool AudioPassthrough = false;
  bool AudioExclusive = false;
  bool AutoPlayNextDisabled = false;
  bool SkipIntroDisabled = false;
  bool NextEpPromptDisabled = false;
  int64_t SkipBackSec = 0;
  int64_t SkipForwardSec = 0;
  std::string PreferredAudio;  // "", "en", "ja", "zh" or "orig".
  config::SubMode SubMode;
  std::string PreferredSub;  // "", "en", "ja" or "zh".
  double SubScale = 0;
  int64_t SubPos = 0;  // Percent of the picture height; 100 = bottom.
  bool SubOverrideASS = false;
  bool AutoCheckUpdatesDisabled = false;
  bool RemoteEnabled = false;
  int64_t ImageCacheMaxMB = 0;  // 0: default, -1: no limit.
  int64_t ImageCacheDays = 0;   // 0: default, -1: no limit.
  int64_t VideoBufferMB = 0;    // 0: default.
  bool RemoteThumbnailsDisabled = false;
  // Namespace (LocalMediaNamespace), "|", item key; written in byte order.
  std::map<std::string, LocalMediaState> LocalMedia;

  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = Config;
    return std::tuple{Field("theme", &S::Theme),
                      Field("language", &S::Language, kOmitEmpty),
                      Field("play_mode", &S::PlayMode),
                      Field("max_bitrate", &S::MaxBitrate),
                      Field("active_server_id", &S::ActiveServerID),
                      Field("servers", &S::Servers),
                      Field("external_player", &S::ExternalPlayer, kOmitEmpty),
                      Field("hwdec_disabled", &S::HwdecDisabled, kOmitEmpty),
                      Field("audio_passthrough", &S::AudioPassthrough, kOmitEmpty),
                      Field("audio_exclusive", &S::AudioExclusive, kOmitEmpty),
                      Field("auto_play_next_disabled", &S::AutoPlayNextDisabled, kOmitEmpty),
                      Field("skip_intro_disabled", &S::SkipIntroDisabled, kOmitEmpty),
                      Field("next_ep_prompt_disabled", &S::NextEpPromptDisabled, kOmitEmpty),
                      Field("skip_back_sec", &S::SkipBackSec, kOmitEmpty),
                      Field("skip_forward_sec", &S::SkipForwardSec, kOmitEmpty),
                      Field("preferred_audio", &S::PreferredAudio, kOmitEmpty),
                      Field("sub_mode", &S::SubMode, kOmitEmpty),
                      Field("preferred_sub", &S::PreferredSub, kOmitEmpty),
                      Field("sub_scale", &S::SubScale, kOmitEmpty),
                      Field("sub_pos", &S::SubPos, kOmitEmpty),
                      Field("sub_override_ass", &S::SubOverrideASS, kOmitEmpty),
                      Field("auto_check_updates_disabled", &S::AutoCheckUpdatesDisabled, kOmitEmpty),
                      Field("remote_enabled", &S::RemoteEnabled, kOmitEmpty),
                      Field("image_cache_max_mb", &S::ImageCacheMaxMB, kOmitEmpty),
                      Field("image_cache_days", &S::ImageCacheDays, kOmitEmpty),
                      Field("video_buffer_mb", &S::VideoBufferMB, kOmitEmpty),
                      Field("remote_thumbnails_disabled", &S::RemoteThumbnailsDisabled, kOmitEmpty),
                      Field("local_media", &S::LocalMedia, kOmitEmpty)};
  }
};

Config DefaultConfig();
// Brings loaded values into range: empty theme, language, play mode and subtitle
// mode get their defaults; play mode and bitrate are made consistent; skip
// intervals, subtitle scale and position outside their ranges get defaults.
void RepairConfig(Config& cfg);

// The limits the application applies: 0 means no limit.
int64_t EffectiveImageCacheMaxMB(const Config& cfg);  // < 0: 0, 0: 512.
int64_t EffectiveImageCacheDays(const Config& cfg);   // < 0: 0, 0: 30.
int64_t EffectiveVideoBufferMB(const Config& cfg);    // <= 0: 256, else within 64..2048.

// The settings file of this user: the configuration folder (%APPDATA% on
// Windows, $XDG_CONFIG_HOME or ~/.config elsewhere) + "vesk-emby/config.json";
// "vesk-emby/config.json" relative to the working folder when there is none.
std::string DefaultPath();

class Store {
 public:
  struct Opened {
    std::shared_ptr<Store> store;  // Always usable.
    vesk::Status status;           // A failure to read or parse the file.
  };
  // Opens the store at |path| (DefaultPath() when empty). A missing file means
  // defaults and no failure.
  static Opened Open(std::string path);

  const std::string& Path() const { return path_; }

  // Readers.
  Config Snapshot() const;
  // The profile whose ID is the active id, else the first profile; nullopt when
  // there are none.
  std::optional<ServerProfile> ActiveServer() const;
  // Empty when absent or when |ns| or |key| is empty.
  LocalMediaState GetLocalMediaState(std::string_view ns, std::string_view key) const;
  // Every entry under |ns| "|", keyed by the rest of its key.
  std::map<std::string, LocalMediaState> ListLocalMediaStates(std::string_view ns) const;
  // The thumbnail switch alone, for callers that ask once per item: a snapshot
  // would copy every watch entry each time.
  bool RemoteThumbnailsEnabled() const;

  // Writers.
  // Adds |profile| or replaces the saved one it stands for (same ID, or same
  // address and user name in any case, keeping that ID), and makes it active.
  vesk::Status UpsertServer(ServerProfile profile);
  vesk::Status RemoveServer(std::string_view id);
  // Saves only when some profile of that address and user got a new tag.
  vesk::Status UpdateServerUserImage(std::string_view url, std::string_view user_id, std::string_view tag);
  vesk::Status SetActiveServer(std::string_view id);
  // Runs |update| on the entry under |ns| "|" |key| while the store is locked:
  // |update| must not call the store. Entries without position, played or
  // favourite are removed. Empty |ns| or |key|: nothing happens.
  vesk::Status UpdateLocalMediaState(std::string_view ns, std::string_view key,
                                     const std::function<void(LocalMediaState&)>& update);

  vesk::Status SetTheme(const ThemeMode& v);
  vesk::Status SetLanguage(const LangMode& v);
  vesk::Status SetPlayMode(const PlayMode& v);
  vesk::Status SetMaxBitrate(int64_t v);
  vesk::Status SetHwdecEnabled(bool on);
  vesk::Status SetAudioPassthrough(bool on);
  vesk::Status SetAudioExclusive(bool on);
  vesk::Status SetAutoPlayNext(bool on);
  vesk::Status SetRemoteThumbnailsEnabled(bool on);
  vesk::Status SetSkipIntroEnabled(bool on);
  vesk::Status SetNextEpPromptEnabled(bool on);
  vesk::Status SetSkipIntervals(int64_t back_sec, int64_t forward_sec);
  vesk::Status SetPreferredAudio(std::string_view v);
  vesk::Status SetSubMode(const SubMode& v);
  vesk::Status SetPreferredSub(std::string_view v);
  vesk::Status SetSubScale(double v);
  vesk::Status SetSubPos(int64_t v);
  vesk::Status SetSubOverrideASS(bool on);
  vesk::Status SetAutoCheckUpdates(bool on);
  vesk::Status SetImageCacheMaxMB(int64_t v);
  vesk::Status SetImageCacheDays(int64_t v);
  vesk::Status SetVideoBufferMB(int64_t v);
  vesk::Status SetRemoteEnabled(bool on);
  // Puts the playback, subtitle and cache settings back to their defaults in
  // one save. Theme, language, update checks and the remote switch stay.
  vesk::Status ResetPlaybackDefaults();

 private:
  explicit Store(std::string path);
  vesk::Status Load();
  // Changes the settings with |change| and saves, under the exclusive lock.
  vesk::Status Update(const std::function<void(Config&)>& change);
  vesk::Status SaveLocked();
  vesk::Result<std::string> EncodeLocked();

  const std::string path_;
  SecretBox secrets_;
  mutable std::shared_mutex mu_;
  // Guarded by mu_.
  Config cfg_;
  bool load_failed_ = false;
  // Profile ID to the stored text of a session that did not open at load (key
  // unreadable, lost or another machine's). Its profile has no token in memory;
  // saves write the text back unchanged until that server is signed in to again.
  std::map<std::string, std::string> unopened_tokens_;
};

}  // namespace orvan::config

#endif  // APP_INTERNAL_CONFIG_CONFIG_H_
