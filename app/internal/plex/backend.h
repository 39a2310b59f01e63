// The Plex backend: the Backend of one Plex Media Server.
//
// One Backend holds one server session (address, user, Plex token, server id
// and name, device). Every server call goes through doJSON, which sends the
// client headers of plexHeaders and turns refusals into "plex HTTP %d: %s"
// failures (see api_error.h). Favourites never reach the server: they live in
// the settings store under favNamespace(), or in memory without a store. Played
// flags and timeline reports go to the server.
//
// THREAD-SAFETY: every method may be called from any thread. The session fields,
// durCache and memFavs are guarded by mu_ (getters shared, changes exclusive);
// no lock is held while a request is in flight. The HTTP client and the store
// are immutable after construction and shared with clones.
#ifndef APP_INTERNAL_PLEX_BACKEND_H_
#define APP_INTERNAL_PLEX_BACKEND_H_

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/internal/config/config.h"
#include "app/internal/emby/backend.h"
#include "app/internal/plex/api_error.h"
#include "app/internal/plex/records.h"
#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/url.h"

namespace orvan::plex {

inline constexpr const char* kProduct = "Orvan";
inline constexpr const char* kPlatform = "Windows";
// Largest success body read into memory; a bigger reply fails.
inline constexpr int64_t kMaxResponseBody = 64 << 20;
// Bytes of an error body that are read.
inline constexpr size_t kMaxErrorBody = 4096;

// The computer's host name, "" when it cannot be read (host_name_*.cpp).
std::string HostName();

namespace internal {
// The host name source of new backends; tests replace it. nullptr restores
// HostName.
void SetHostNameSourceForTesting(std::string (*source)());
}  // namespace internal

// |n| bytes of the system's CSPRNG as 2n lower-case hex digits.
std::string randomHex(size_t n);

// The Plex sort of a browse query ("titleSort:asc", ...), "" for a field Plex
// is not asked to sort by.
std::string plexSortParam(std::string_view sort_by, std::string_view sort_order);

// The media and part indexes of a source id "m:p:partid" ("0" for a field that
// is not a decimal number, both "0" for any other form), and its part id ("" when
// the third field is not a decimal number).
std::pair<std::string, std::string> plexMediaPartIndices(const emby::MediaSource* source);
std::string plexMediaPartID(const emby::MediaSource* source);

// Pins the audio and subtitle streams of a media part on the server before a
// transcode. Not part of Backend: the player session finds it with
// dynamic_cast on whatever backend it holds.
class PartStreamSelector {
 public:
  virtual ~PartStreamSelector() = default;
  // |audio_index| and |subtitle_index| are MediaStream.Index values; a subtitle
  // index of 0 or less means "no subtitle".
  virtual vesk::Status SelectPartStreams(const vesk::Context& ctx, const emby::MediaSource& source,
                                         std::optional<int64_t> audio_index,
                                         std::optional<int64_t> subtitle_index) = 0;
};

class Backend final : public emby::Backend, public PartStreamSelector {
 public:
  // A signed-out backend of |server_address|. An empty |device_id| means a fresh
  // random one. |store| may be null: favourites then last as long as the backend.
  static std::shared_ptr<Backend> NewBackendWithStore(std::string_view server_address, std::string_view device_id,
                                                      std::shared_ptr<config::Store> store);

  // emby::Backend.
  std::string AccessToken() const override;
  vesk::Result<emby::AuthResult> AuthenticateByName(const vesk::Context& ctx, std::string_view username,
                                                    std::string_view token) override;
  bool Authenticated() const override;
  std::string BaseURL() const override;
  std::string ChapterImageURL(std::string_view item_id, int64_t chapter_index, std::string_view image_tag,
                              int64_t max_width, int64_t max_height) const override;
  std::shared_ptr<emby::Backend> CloneSession() override;
  vesk::Status Close() override;
  std::string DeviceID() const override;
  vesk::Result<emby::UserInfo> GetCurrentUser(const vesk::Context& ctx) override;
  vesk::Result<emby::ItemList> GetEpisodes(const vesk::Context& ctx, std::string_view series_id,
                                           std::string_view season_id) override;
  vesk::Result<emby::ItemList> GetGenres(const vesk::Context& ctx, std::string_view parent_id,
                                         const std::vector<std::string>& item_types) override;
  vesk::Result<emby::BaseItem> GetItem(const vesk::Context& ctx, std::string_view item_id) override;
  vesk::Result<emby::ItemsResponse> GetItems(const vesk::Context& ctx, const emby::LibraryQuery& query) override;
  vesk::Result<emby::ItemList> GetLatest(const vesk::Context& ctx, std::string_view parent_id,
                                         int64_t limit) override;
  vesk::Result<std::vector<emby::MediaSegment>> GetMediaSegments(const vesk::Context& ctx,
                                                                 std::string_view item_id) override;
  vesk::Result<emby::ItemList> GetNextUp(const vesk::Context& ctx, int64_t limit) override;
  vesk::Result<emby::PlaybackInfoResponse> GetPlaybackInfo(const vesk::Context& ctx, std::string_view item_id,
                                                           int64_t max_bitrate) override;
  vesk::Result<emby::PlaybackInfoResponse> GetPlaybackInfoWithProfile(const vesk::Context& ctx,
                                                                      std::string_view item_id,
                                                                      int64_t max_bitrate,
                                                                      bool external_subtitles) override;
  vesk::Result<emby::ItemList> GetResumeItems(const vesk::Context& ctx, int64_t limit) override;
  vesk::Result<emby::ItemList> GetSeasons(const vesk::Context& ctx, std::string_view series_id) override;
  vesk::Result<emby::ItemList> GetSeriesNextUp(const vesk::Context& ctx, std::string_view series_id) override;
  vesk::Result<emby::ItemList> GetSeriesResume(const vesk::Context& ctx, std::string_view series_id) override;
  vesk::Result<emby::ItemList> GetSimilar(const vesk::Context& ctx, std::string_view item_id,
                                          int64_t limit) override;
  vesk::Result<emby::ItemList> GetViews(const vesk::Context& ctx) override;
  std::shared_ptr<vesk::HttpClient> HTTPClient() override;
  std::string ImageURL(std::string_view item_id, std::string_view image_type, std::string_view image_tag,
                       int64_t max_width, int64_t max_height) const override;
  bool IsJellyfin() const override;
  std::shared_ptr<emby::HLSProxy> NewHLSProxy() override;
  vesk::Result<emby::PublicSystemInfo> Ping(const vesk::Context& ctx) override;
  emby::MPVStreamPlan PlanMPVStream(std::string_view item_id, const emby::MediaSource* source,
                                    std::string_view play_session_id, const config::PlayMode& mode,
                                    int64_t max_bitrate) override;
  emby::MPVStreamPlan PlanMPVStreamWithAudio(std::string_view item_id, const emby::MediaSource* source,
                                             std::string_view play_session_id, const config::PlayMode& mode,
                                             int64_t max_bitrate, std::optional<int64_t> audio_index) override;
  emby::NetworkProfile ProbeNetwork(const vesk::Context& ctx) override;
  vesk::Status ReportPlaybackProgress(const vesk::Context& ctx, const emby::PlaybackReport& report) override;
  vesk::Status ReportPlaybackStart(const vesk::Context& ctx, const emby::PlaybackReport& report) override;
  vesk::Status ReportPlaybackStopped(const vesk::Context& ctx, const emby::PlaybackReport& report) override;
  vesk::Result<emby::ItemList> SearchPersons(const vesk::Context& ctx, std::string_view search,
                                             int64_t limit) override;
  std::string ServerName() const override;
  config::ServerType ServerType() const override;
  vesk::Status SetFavorite(const vesk::Context& ctx, std::string_view item_id, bool favorite) override;
  vesk::Status SetPlayed(const vesk::Context& ctx, std::string_view item_id, bool played) override;
  void SetServerType(const config::ServerType& kind) override;
  void SetSession(std::string_view base_url, std::string_view user_id, std::string_view username,
                  std::string_view access_token, std::string_view server_id,
                  std::string_view server_name) override;
  vesk::Status StopActiveEncodings(const vesk::Context& ctx, std::string_view play_session_id) override;
  emby::StreamTarget StreamURL(std::string_view item_id, const emby::MediaSource* source,
                               std::string_view play_session_id, const config::PlayMode& mode,
                               std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index,
                               int64_t max_bitrate) override;
  std::string UserID() const override;
  std::string UserImageURL(std::string_view user_id, std::string_view image_tag, int64_t size) const override;
  std::string Username() const override;

  // PartStreamSelector.
  vesk::Status SelectPartStreams(const vesk::Context& ctx, const emby::MediaSource& source,
                                 std::optional<int64_t> audio_index,
                                 std::optional<int64_t> subtitle_index) override;

  // The server's machine identifier learned from Ping or sign-in.
  std::string ServerID() const;

  // Request machinery.
  // The client headers, the token only when there is one.
  std::unordered_map<std::string, std::string> plexHeaders() const;
  // One request to the server: |path| (starting with "/") is appended to the
  // base address as it is (callers escape segments), |query| after "?" or "&".
  // A 2xx reply is decoded into |out| when given and discarded otherwise.
  template <class T>
  vesk::Status doJSON(const vesk::Context& ctx, std::string_view method, std::string_view path,
                      const vesk::QueryValues* query, T* out);
  vesk::Status doJSON(const vesk::Context& ctx, std::string_view method, std::string_view path,
                      const vesk::QueryValues* query);
  // The local-media namespace of this server and user.
  std::string favNamespace() const;
  // |raw| (a server path or an absolute URL) with the token attached when it is
  // on the server's own origin; "" when it cannot be built.
  std::string plexURLWithToken(std::string_view raw) const;

  // Library internals (library.cpp), also used by playback.
  vesk::Result<plexMetadata> fetchMetadata(const vesk::Context& ctx, std::string_view item_id);
  bool isFavorite(std::string_view item_id) const;
  std::vector<std::string> listFavoriteIDs() const;
  // The HLS start URL of the universal transcoder (playback.cpp).
  std::string buildHLSURL(std::string_view item_id, std::string_view session_id, const emby::MediaSource* source,
                          std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index,
                          int64_t max_bitrate) const;
  vesk::Status reportTimeline(const vesk::Context& ctx, std::string_view state, const emby::PlaybackReport& report);

  // The duration remembered for |item_id| in ms, 0 when none.
  int64_t CachedDuration(std::string_view item_id) const;

 private:
  struct Session {
    std::string base_url;
    std::string user_id;
    std::string username;
    std::string access_token;
    std::string server_id;
    std::string server_name;
    std::string device_id;
    std::string device_name;
    std::unordered_map<std::string, int64_t> dur_cache;  // item id -> ms
    std::unordered_map<std::string, bool> mem_favs;
  };

  Backend(std::shared_ptr<vesk::HttpClient> http, std::shared_ptr<config::Store> store, Session session);

  // The base address and the token of one session state, read under one hold:
  // two separate reads can straddle a SetSession and send one server's token to
  // another server.
  struct Endpoint {
    std::string base_url;
    std::string access_token;
  };
  Endpoint endpoint() const;
  // The client headers with |token| as the token.
  std::unordered_map<std::string, std::string> headersWith(const std::string& token) const;

  using BodyDecoder = std::function<vesk::Status(std::string&& body)>;
  vesk::Status doJSONImpl(const vesk::Context& ctx, std::string_view method, std::string_view path,
                          const vesk::QueryValues* query, const BodyDecoder& decode);
  void decorateItem(emby::BaseItem& item) const;
  void decorateItems(emby::ItemList& items) const;
  vesk::Result<emby::ItemList> metadataList(const vesk::Context& ctx, const std::string& path,
                                            const vesk::QueryValues* query, bool hubs_fallback);

  // Immutable after construction.
  const std::shared_ptr<vesk::HttpClient> http_;
  const std::shared_ptr<config::Store> store_;

  mutable std::shared_mutex mu_;
  Session s_;  // Guarded by mu_.
};

template <class T>
vesk::Status Backend::doJSON(const vesk::Context& ctx, std::string_view method, std::string_view path,
                             const vesk::QueryValues* query, T* out) {
  return doJSONImpl(ctx, method, path, query, [out](std::string&& body) -> vesk::Status {
    // The server spells every key exactly; one that differs only in case is
    // another key ("Rating", the list of a rating's sources, beside or without
    // "rating") and must not be read into the field.
    ASSIGN_OR_RETURN(*out, DecodedReply(vesk::json::FromText<T>(body, vesk::json::DecodeOptions{.exact_keys = true})));
    return vesk::Ok();
  });
}

}  // namespace orvan::plex

#endif  // APP_INTERNAL_PLEX_BACKEND_H_
