// The media backend interface: the one set of operations through which the pages,
// the player session and the phone remote browse and play, whatever the source.
// Implemented by the Emby/Jellyfin client, the Plex backend and the file-source
// backend; the factory picks the implementation for a profile's kind.
//
// THREAD-SAFETY: implementations are called from many background tasks at once.
// Each guards its session fields (address, kind, user, token, server id and name)
// with a reader-writer lock: getters take it shared; SetSession, SetServerType,
// AuthenticateByName and a base address change found by Ping take it
// exclusively; no lock is held while a request is in flight.
//
// Conventions of every operation:
// - Operations taking a Context stop when it is cancelled or past its deadline,
//   and then fail with that cancellation.
// - Operations that need a signed-in user fail with "not authenticated" when
//   there is none (the Emby/Jellyfin client; the others use their own checks).
// - List operations give an empty list, not a failure, when nothing matches or
//   the source has no notion of the list.
// - Bitrates are bits per second; 0 or less means no cap. Positions are ticks.
// - Returned records belong to the caller.
#ifndef APP_INTERNAL_EMBY_BACKEND_H_
#define APP_INTERNAL_EMBY_BACKEND_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/config/servertype.h"
#include "app/internal/emby/types.h"
#include "framework/base/context.h"
#include "framework/base/error.h"

namespace vesk {
class HttpClient;
}  // namespace vesk

namespace orvan::emby {

// The remnant of an HLS relay; no proxy is ever made (see NewHLSProxy).
class HLSProxy;

using ItemList = std::vector<BaseItem>;

// A stream address for a player that takes a single URL.
struct StreamTarget {
  std::string URL;
  std::string PlayMethod;  // "DirectPlay" or "Transcode"; both empty: nothing to play.
  friend bool operator==(const StreamTarget&, const StreamTarget&) = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // 1. The session secret (server token, Plex token or share password); empty
  // when signed out.
  virtual std::string AccessToken() const = 0;
  // 2. Signs in and keeps the session; only the factory calls it.
  virtual vesk::Result<AuthResult> AuthenticateByName(const vesk::Context& ctx, std::string_view username,
                                                      std::string_view password) = 0;
  // 3. The backend holds a usable session.
  virtual bool Authenticated() const = 0;
  // 4. The server or share address, normalised for its kind; may differ from the
  // typed address when the server moved its base.
  virtual std::string BaseURL() const = 0;
  // 5. URL of a chapter thumbnail; empty when there is none or an argument is
  // missing. |chapter_index| counts from 0.
  virtual std::string ChapterImageURL(std::string_view item_id, int64_t chapter_index, std::string_view image_tag,
                                      int64_t max_width, int64_t max_height) const = 0;
  // 6. An independent backend with a copy of the session, sharing the connection
  // pool; a file-source backend returns itself.
  virtual std::shared_ptr<Backend> CloneSession() = 0;
  // 7. Releases idle connections (a file source: its share and loopback server,
  // once). The backend is not used afterwards.
  virtual vesk::Status Close() = 0;
  // 8. The device id sent to the server.
  virtual std::string DeviceID() const = 0;
  // 9.
  virtual vesk::Result<UserInfo> GetCurrentUser(const vesk::Context& ctx) = 0;
  // 10. Episodes of a series, or of one season when |season_id| is not empty, in
  // the source's order.
  virtual vesk::Result<ItemList> GetEpisodes(const vesk::Context& ctx, std::string_view series_id,
                                             std::string_view season_id) = 0;
  // 11. Genre items (Name is the genre) under |parent_id| (empty: the whole
  // server) for |item_types| (empty: "Movie" and "Series").
  virtual vesk::Result<ItemList> GetGenres(const vesk::Context& ctx, std::string_view parent_id,
                                           const std::vector<std::string>& item_types) = 0;
  // 12. One item with the details the source has.
  virtual vesk::Result<BaseItem> GetItem(const vesk::Context& ctx, std::string_view item_id) = 0;
  // 13. One page of the items matching |query|.
  virtual vesk::Result<ItemsResponse> GetItems(const vesk::Context& ctx, const LibraryQuery& query) = 0;
  // 14. Recently added items under |parent_id| (empty: every library).
  virtual vesk::Result<ItemList> GetLatest(const vesk::Context& ctx, std::string_view parent_id, int64_t limit) = 0;
  // 15. Intro and credits segments; empty without failure when there are none.
  virtual vesk::Result<std::vector<MediaSegment>> GetMediaSegments(const vesk::Context& ctx,
                                                                   std::string_view item_id) = 0;
  // 16. The next episode of each series in progress.
  virtual vesk::Result<ItemList> GetNextUp(const vesk::Context& ctx, int64_t limit) = 0;
  // 17. Declared only; nothing calls it.
  virtual vesk::Result<PlaybackInfoResponse> GetPlaybackInfo(const vesk::Context& ctx, std::string_view item_id,
                                                             int64_t max_bitrate) = 0;
  // 18. The playable media sources and a play session id. |external_subtitles|
  // is true for the libmpv player, which loads subtitle files beside the stream.
  virtual vesk::Result<PlaybackInfoResponse> GetPlaybackInfoWithProfile(const vesk::Context& ctx,
                                                                        std::string_view item_id,
                                                                        int64_t max_bitrate,
                                                                        bool external_subtitles) = 0;
  // 19. Items with a resume position.
  virtual vesk::Result<ItemList> GetResumeItems(const vesk::Context& ctx, int64_t limit) = 0;
  // 20.
  virtual vesk::Result<ItemList> GetSeasons(const vesk::Context& ctx, std::string_view series_id) = 0;
  // 21. Next-up episodes of one series.
  virtual vesk::Result<ItemList> GetSeriesNextUp(const vesk::Context& ctx, std::string_view series_id) = 0;
  // 22. In-progress episodes of one series.
  virtual vesk::Result<ItemList> GetSeriesResume(const vesk::Context& ctx, std::string_view series_id) = 0;
  // 23.
  virtual vesk::Result<ItemList> GetSimilar(const vesk::Context& ctx, std::string_view item_id, int64_t limit) = 0;
  // 24. The user's libraries (top-level views).
  virtual vesk::Result<ItemList> GetViews(const vesk::Context& ctx) = 0;
  // 25. A client for this backend's images and files.
  virtual std::shared_ptr<vesk::HttpClient> HTTPClient() = 0;
  // 26. URL of an item image (|image_type| empty: "Primary"; sizes 0 or less: not
  // limited); empty when the address or the item id is missing.
  virtual std::string ImageURL(std::string_view item_id, std::string_view image_type, std::string_view image_tag,
                               int64_t max_width, int64_t max_height) const = 0;
  // 27. True only for the Emby/Jellyfin client talking to Jellyfin.
  virtual bool IsJellyfin() const = 0;
  // 28. Declared only; no backend makes a proxy (an empty pointer).
  virtual std::shared_ptr<HLSProxy> NewHLSProxy() = 0;
  // 29. Product, name, version and id without sign-in; only the factory calls it.
  virtual vesk::Result<PublicSystemInfo> Ping(const vesk::Context& ctx) = 0;
  // 30. Declared only; nothing calls it.
  virtual MPVStreamPlan PlanMPVStream(std::string_view item_id, const MediaSource* source,
                                      std::string_view play_session_id, const config::PlayMode& mode,
                                      int64_t max_bitrate) = 0;
  // 31. What libmpv opens: URL, play method, header lines and subtitle files.
  // Never fails; an empty plan means nothing to play. |source| may be null.
  virtual MPVStreamPlan PlanMPVStreamWithAudio(std::string_view item_id, const MediaSource* source,
                                               std::string_view play_session_id, const config::PlayMode& mode,
                                               int64_t max_bitrate, std::optional<int64_t> audio_index) = 0;
  // 32. LAN or not, with measured throughput and latency; never fails (an
  // unmeasured profile has MeasuredBps 0).
  virtual NetworkProfile ProbeNetwork(const vesk::Context& ctx) = 0;
  // 33-35. Playback reports.
  virtual vesk::Status ReportPlaybackProgress(const vesk::Context& ctx, const PlaybackReport& report) = 0;
  virtual vesk::Status ReportPlaybackStart(const vesk::Context& ctx, const PlaybackReport& report) = 0;
  virtual vesk::Status ReportPlaybackStopped(const vesk::Context& ctx, const PlaybackReport& report) = 0;
  // 36. People whose name matches; an empty text gives an empty list.
  virtual vesk::Result<ItemList> SearchPersons(const vesk::Context& ctx, std::string_view search, int64_t limit) = 0;
  // 37. Display name of the server or share.
  virtual std::string ServerName() const = 0;
  // 38. Exactly one of the six kind strings; callers branch on it.
  virtual config::ServerType ServerType() const = 0;
  // 39-40.
  virtual vesk::Status SetFavorite(const vesk::Context& ctx, std::string_view item_id, bool favorite) = 0;
  virtual vesk::Status SetPlayed(const vesk::Context& ctx, std::string_view item_id, bool played) = 0;
  // 41. The Emby/Jellyfin flavour; only the factory calls it.
  virtual void SetServerType(const config::ServerType& kind) = 0;
  // 42. Restores a saved session without signing in (|access_token| is the share
  // password for file sources); only the factory calls it.
  virtual void SetSession(std::string_view base_url, std::string_view user_id, std::string_view username,
                          std::string_view access_token, std::string_view server_id,
                          std::string_view server_name) = 0;
  // 43. Stops the source's transcodes for this device (and |play_session_id|,
  // which may be empty).
  virtual vesk::Status StopActiveEncodings(const vesk::Context& ctx, std::string_view play_session_id) = 0;
  // 44. One stream URL for a single-address player, or with mode "hls" and a
  // subtitle index a transcode with that subtitle burned in. Never fails.
  virtual StreamTarget StreamURL(std::string_view item_id, const MediaSource* source,
                                 std::string_view play_session_id, const config::PlayMode& mode,
                                 std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index,
                                 int64_t max_bitrate) = 0;
  // 45. Id of the signed-in user (file sources: the user name, "guest" without).
  virtual std::string UserID() const = 0;
  // 46. URL of the user's avatar.
  virtual std::string UserImageURL(std::string_view user_id, std::string_view image_tag, int64_t size) const = 0;
  // 47.
  virtual std::string Username() const = 0;
};

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_BACKEND_H_
