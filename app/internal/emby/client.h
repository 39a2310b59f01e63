// The Emby/Jellyfin client: the Backend of Emby and Jellyfin servers.
//
// One Client holds one server session (address, kind, user, token, server id and
// name, device). Every JSON call goes through one request core, which builds the
// URL from the base address, sends the authorization value of the session
// snapshot taken at the call's start, and turns HTML pages and error replies into
// readable failures. User-scoped calls hide Jellyfin's two path layouts: the new
// one is tried first, and a 404/405 there followed by a legacy success makes the
// session use the legacy layout until its address or kind changes.
//
// THREAD-SAFETY: every method may be called from any thread. Session fields are
// guarded by mu_ (getters shared, changes exclusive); no lock is held while a
// request is in flight, so a session change affects only later requests. The
// HTTP client is immutable after construction and shared with clones and the
// image cache.
#ifndef APP_INTERNAL_EMBY_CLIENT_H_
#define APP_INTERNAL_EMBY_CLIENT_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "app/internal/emby/api_error.h"
#include "app/internal/emby/backend.h"
#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/redact.h"
#include "framework/base/url.h"

namespace orvan::emby {

// The device name sent to servers: the computer's host name, else "Desktop".
std::string DefaultDeviceName();

// "MediaBrowser Client="Orvan", Device="...", DeviceId="...", Version="...""
// followed by Token="..." when |token| is not empty; double quotes are removed from
// every value but the version.
std::string formatAuthHeader(std::string_view device_name, std::string_view device_id, std::string_view token);

// The kind a server's public information names: "jellyfin" when the product says
// so or the major version is above 9, else "emby".
config::ServerType DetectServerType(const PublicSystemInfo* info);

// The avatar URL of a user on |server|; "" when the address or the user is missing.
std::string BuildUserImageURL(std::string_view server, std::string_view user_id, std::string_view tag,
                              std::string_view access_token, int64_t size);

// Origin rules of the request core.
// The port of |u|, or the scheme's default ("80", "443"), or "".
std::string effectivePort(const vesk::Url& u);
bool sameOriginURL(const vesk::Url* a, const vesk::Url* b);
// False when either text does not parse.
bool sameOriginRaw(std::string_view a, std::string_view b);
// Whether the base address may move from |from| to |to|: the same origin, or the
// same host moving from http on port 80 to https on port 443.
bool isSafeBaseURLRedirect(std::string_view from, std::string_view to);

// The base address a Ping answered from |final_url| moves the client to, or ""
// when it stays at |current|: the reply's address less "/System/Info/Public",
// when that is a safe move (isSafeBaseURLRedirect).
std::string MovedBaseURL(std::string_view current, std::string_view final_url);

// Largest success body the client reads; a bigger reply fails rather than
// filling memory.
inline constexpr int64_t kMaxResponseBody = 64 << 20;
// Bytes of an error body (or of an unexpected HTML page) that are read.
inline constexpr int64_t kMaxErrorBody = 4096;

class Client final : public Backend {
 public:
  // A signed-out client of |server_address|; |device_id| empty means
  // "vesk-emby-" and the device name.
  static std::shared_ptr<Client> NewClient(std::string_view server_address, std::string_view device_id);

  // Backend.
  std::string AccessToken() const override;
  vesk::Result<AuthResult> AuthenticateByName(const vesk::Context& ctx, std::string_view username,
                                              std::string_view password) override;
  bool Authenticated() const override;
  std::string BaseURL() const override;
  std::string ChapterImageURL(std::string_view item_id, int64_t chapter_index, std::string_view image_tag,
                              int64_t max_width, int64_t max_height) const override;
  std::shared_ptr<Backend> CloneSession() override;
  vesk::Status Close() override;
  std::string DeviceID() const override;
  vesk::Result<UserInfo> GetCurrentUser(const vesk::Context& ctx) override;
  vesk::Result<ItemList> GetEpisodes(const vesk::Context& ctx, std::string_view series_id,
                                     std::string_view season_id) override;
  vesk::Result<ItemList> GetGenres(const vesk::Context& ctx, std::string_view parent_id,
                                   const std::vector<std::string>& item_types) override;
  vesk::Result<BaseItem> GetItem(const vesk::Context& ctx, std::string_view item_id) override;
  vesk::Result<ItemsResponse> GetItems(const vesk::Context& ctx, const LibraryQuery& query) override;
  vesk::Result<ItemList> GetLatest(const vesk::Context& ctx, std::string_view parent_id, int64_t limit) override;
  vesk::Result<std::vector<MediaSegment>> GetMediaSegments(const vesk::Context& ctx,
                                                           std::string_view item_id) override;
  vesk::Result<ItemList> GetNextUp(const vesk::Context& ctx, int64_t limit) override;
  vesk::Result<PlaybackInfoResponse> GetPlaybackInfo(const vesk::Context& ctx, std::string_view item_id,
                                                     int64_t max_bitrate) override;
  vesk::Result<PlaybackInfoResponse> GetPlaybackInfoWithProfile(const vesk::Context& ctx, std::string_view item_id,
                                                                int64_t max_bitrate, bool libmpv) override;
  vesk::Result<ItemList> GetResumeItems(const vesk::Context& ctx, int64_t limit) override;
  vesk::Result<ItemList> GetSeasons(const vesk::Context& ctx, std::string_view series_id) override;
  vesk::Result<ItemList> GetSeriesNextUp(const vesk::Context& ctx, std::string_view series_id) override;
  vesk::Result<ItemList> GetSeriesResume(const vesk::Context& ctx, std::string_view series_id) override;
  vesk::Result<ItemList> GetSimilar(const vesk::Context& ctx, std::string_view item_id, int64_t limit) override;
  vesk::Result<ItemList> GetViews(const vesk::Context& ctx) override;
  std::shared_ptr<vesk::HttpClient> HTTPClient() override;
  std::string ImageURL(std::string_view item_id, std::string_view image_type, std::string_view image_tag,
                       int64_t max_width, int64_t max_height) const override;
  bool IsJellyfin() const override;
  std::shared_ptr<HLSProxy> NewHLSProxy() override;
  vesk::Result<PublicSystemInfo> Ping(const vesk::Context& ctx) override;
  MPVStreamPlan PlanMPVStream(std::string_view item_id, const MediaSource* source, std::string_view play_session_id,
                              const config::PlayMode& mode, int64_t max_bitrate) override;
  MPVStreamPlan PlanMPVStreamWithAudio(std::string_view item_id, const MediaSource* source,
                                       std::string_view play_session_id, const config::PlayMode& mode,
                                       int64_t max_bitrate, std::optional<int64_t> audio_index) override;
  NetworkProfile ProbeNetwork(const vesk::Context& ctx) override;
  vesk::Status ReportPlaybackProgress(const vesk::Context& ctx, const PlaybackReport& report) override;
  vesk::Status ReportPlaybackStart(const vesk::Context& ctx, const PlaybackReport& report) override;
  vesk::Status ReportPlaybackStopped(const vesk::Context& ctx, const PlaybackReport& report) override;
  vesk::Result<ItemList> SearchPersons(const vesk::Context& ctx, std::string_view search, int64_t limit) override;
  std::string ServerName() const override;
  config::ServerType ServerType() const override;
  vesk::Status SetFavorite(const vesk::Context& ctx, std::string_view item_id, bool favorite) override;
  vesk::Status SetPlayed(const vesk::Context& ctx, std::string_view item_id, bool played) override;
  void SetServerType(const config::ServerType& kind) override;
  void SetSession(std::string_view base_url, std::string_view user_id, std::string_view username,
                  std::string_view access_token, std::string_view server_id,
                  std::string_view server_name) override;
  vesk::Status StopActiveEncodings(const vesk::Context& ctx, std::string_view play_session_id) override;
  StreamTarget StreamURL(std::string_view item_id, const MediaSource* source, std::string_view play_session_id,
                         const config::PlayMode& mode, std::optional<int64_t> audio_index,
                         std::optional<int64_t> subtitle_index, int64_t max_bitrate) override;
  std::string UserID() const override;
  std::string UserImageURL(std::string_view user_id, std::string_view image_tag, int64_t size) const override;
  std::string Username() const override;

  // The server id learned from Ping or sign-in.
  std::string ServerID() const;

  // One bitrate-test download of |size| bytes: bits per second and the time to
  // the response headers.
  struct BitrateSample {
    int64_t bps = 0;
    std::chrono::nanoseconds latency{0};
  };
  vesk::Result<BitrateSample> runBitrateSample(const vesk::Context& ctx, int64_t size);

  // The five session values a request uses, taken together.
  struct SessionSnapshot {
    std::string base_url;
    std::string user_id;
    std::string token;
    std::string auth;         // the authorization value
    config::ServerType kind;  // "emby" when none is stored
  };
  SessionSnapshot sessionSnapshot() const;

  // A failure of the request core. |api_status| is the status of a non-2xx reply
  // (an APIError), |html| marks the HTML-page failure; |final_url| is the URL that
  // answered, empty when no reply came.
  struct CallError {
    // The error is redacted here: a server's error body may echo the token.
    explicit CallError(const vesk::Error& e, std::string url = "", int status = 0, bool is_html = false)
        : error(vesk::RedactSecrets(e)), final_url(std::move(url)), api_status(status), html(is_html) {}
    vesk::Error error;
    std::string final_url;
    int api_status = 0;
    bool html = false;
  };
  // Decodes a success body into the caller's value; absent when the reply is not
  // read.
  using Decoder = std::function<vesk::Status(std::string&& body)>;
  template <class T>
  static Decoder Into(T& out);

  // One JSON exchange; the final URL on success. |path| is appended to the base
  // address as it is (callers escape segments); |body| is JSON text or absent.
  std::expected<std::string, CallError> doJSONWithFinalURL(const vesk::Context& ctx, std::string_view method,
                                                           std::string_view path, const vesk::QueryValues& query,
                                                           const std::optional<std::string>& body,
                                                           const Decoder& out);
  // A user-scoped exchange over Jellyfin's new layout (|new_path| with "userId"
  // in the query) or the legacy one (|legacy_path|).
  std::expected<void, CallError> doUserJSON(const vesk::Context& ctx, std::string_view method,
                                            std::string_view user_id, std::string_view new_path,
                                            std::string_view legacy_path, const vesk::QueryValues& query,
                                            const std::optional<std::string>& body, const Decoder& out);

  // Whether user-scoped calls go to the legacy layout (learned, see above).
  bool JellyfinLegacy() const;

 private:
  struct Session {
    std::string base_url;
    config::ServerType server_type;
    bool jellyfin_legacy = false;
    std::string access_token;
    std::string user_id;
    std::string username;
    std::string server_id;
    std::string server_name;
    std::string device_id;
    std::string device_name;
  };

  Client(std::shared_ptr<vesk::HttpClient> http, Session session);

  // The authorization value without its Token pair.
  std::string AuthWithoutToken() const;
  // Moves the base address (Ping) and forgets the legacy layout.
  void MoveBaseURL(const std::string& to);
  // Stream helpers (client_playback.cpp).
  struct Resolved {
    std::string url;
    bool trusted = false;
  };
  Resolved resolveRelativeURL(std::string_view url, std::string_view token) const;
  std::string subtitleSidecarURL(std::string_view item_id, std::string_view media_source_id,
                                 std::string_view token, const MediaStream& stream) const;
  std::string DirectStaticURL(std::string_view item_id, std::string_view container, std::string_view source_id,
                              std::string_view play_session_id) const;

  const std::shared_ptr<vesk::HttpClient> http_;  // Immutable after construction.
  mutable std::shared_mutex mu_;
  Session s_;  // Guarded by mu_.
};

// The query keys of GetItems for |query|.
vesk::QueryValues ItemsQuery(const LibraryQuery& query);

// Stream planning helpers, pure.
bool isNativeDirectPlayCompatible(const MediaSource* source);
std::string subtitleDeliveryExt(std::string_view codec);
bool isHLSURL(std::string_view url);
std::string capTranscodeBitrate(std::string_view url, int64_t cap);
std::string stripTranscodeSubtitleParams(std::string_view url);

template <class T>
Client::Decoder Client::Into(T& out) {
  return [&out](std::string&& body) -> vesk::Status {
    ASSIGN_OR_RETURN(out, DecodedReply(vesk::json::FromText<T>(body)));
    return vesk::Ok();
  };
}

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_CLIENT_H_
