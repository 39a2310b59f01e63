// A file share (local folder, SMB share, WebDAV folder) presented as a media
// library. Nothing is scanned or indexed: every call lists the share at the
// moment it is made, recognises videos, titles, episodes, subtitles and artwork
// from the names, and joins the watch state the backend keeps per item path.
//
// Item ids are share paths in CleanPath form ("/" is the root); the same path
// keys the item's watch state, which lives in the settings store under this
// backend's namespace, or in memory without a store.
//
// THREAD-SAFETY: every operation may run from any number of tasks at once. mu_
// guards the session fields, the closed flag, the proxy and the in-memory watch
// state; no lock is held while the share is read, except while the loopback
// proxy is made. CloneSession returns this same backend, so clones share state,
// proxy and closing.
#ifndef APP_INTERNAL_FILESOURCE_BACKEND_H_
#define APP_INTERNAL_FILESOURCE_BACKEND_H_

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/internal/config/config.h"
#include "app/internal/emby/backend.h"
#include "app/internal/filesource/remote_fs.h"

namespace orvan::filesource {

class RangeProxy;

class Backend final : public emby::Backend, public std::enable_shared_from_this<Backend> {
 public:
  // Session.
  std::string AccessToken() const override;
  vesk::Result<emby::AuthResult> AuthenticateByName(const vesk::Context& ctx, std::string_view username,
                                                    std::string_view password) override;
  bool Authenticated() const override;
  std::string BaseURL() const override;
  std::shared_ptr<emby::Backend> CloneSession() override { return shared_from_this(); }
  // Closes the proxy, then the share; once. Never holds mu_ while closing.
  vesk::Status Close() override;
  std::string DeviceID() const override;
  vesk::Result<emby::UserInfo> GetCurrentUser(const vesk::Context& ctx) override;
  std::shared_ptr<vesk::HttpClient> HTTPClient() override;
  bool IsJellyfin() const override { return false; }
  vesk::Result<emby::PublicSystemInfo> Ping(const vesk::Context& ctx) override;
  std::string ServerName() const override;
  config::ServerType ServerType() const override { return fs_->Kind(); }
  // The kind always comes from the share.
  void SetServerType(const config::ServerType&) override {}
  void SetSession(std::string_view base_url, std::string_view user_id, std::string_view username,
                  std::string_view access_token, std::string_view server_id, std::string_view server_name) override;
  std::string UserID() const override;
  std::string Username() const override;

  // Library.
  vesk::Result<emby::ItemList> GetViews(const vesk::Context& ctx) override;
  vesk::Result<emby::ItemsResponse> GetItems(const vesk::Context& ctx, const emby::LibraryQuery& query) override;
  vesk::Result<emby::BaseItem> GetItem(const vesk::Context& ctx, std::string_view item_id) override;
  vesk::Result<emby::ItemList> GetLatest(const vesk::Context& ctx, std::string_view parent_id, int64_t limit) override;
  vesk::Result<emby::ItemList> GetResumeItems(const vesk::Context& ctx, int64_t limit) override;
  vesk::Result<emby::ItemList> GetEpisodes(const vesk::Context& ctx, std::string_view series_id,
                                           std::string_view season_id) override;

  // Nothing to give for a file share: empty lists, no checks.
  vesk::Result<emby::ItemList> GetSeriesResume(const vesk::Context&, std::string_view) override { return {}; }
  vesk::Result<emby::ItemList> GetNextUp(const vesk::Context&, int64_t) override { return {}; }
  vesk::Result<emby::ItemList> GetSeriesNextUp(const vesk::Context&, std::string_view) override { return {}; }
  vesk::Result<emby::ItemList> GetGenres(const vesk::Context&, std::string_view,
                                         const std::vector<std::string>&) override {
    return {};
  }
  vesk::Result<emby::ItemList> SearchPersons(const vesk::Context&, std::string_view, int64_t) override { return {}; }
  vesk::Result<std::vector<emby::MediaSegment>> GetMediaSegments(const vesk::Context&, std::string_view) override {
    return {};
  }
  vesk::Result<emby::ItemList> GetSeasons(const vesk::Context&, std::string_view) override { return {}; }
  vesk::Result<emby::ItemList> GetSimilar(const vesk::Context&, std::string_view, int64_t) override { return {}; }

  // Watch state.
  vesk::Status SetFavorite(const vesk::Context& ctx, std::string_view item_id, bool favorite) override;
  vesk::Status SetPlayed(const vesk::Context& ctx, std::string_view item_id, bool played) override;

  // Playback.
  vesk::Result<emby::PlaybackInfoResponse> GetPlaybackInfo(const vesk::Context& ctx, std::string_view item_id,
                                                           int64_t max_bitrate) override;
  vesk::Result<emby::PlaybackInfoResponse> GetPlaybackInfoWithProfile(const vesk::Context& ctx,
                                                                      std::string_view item_id, int64_t max_bitrate,
                                                                      bool external_subtitles) override;
  std::shared_ptr<emby::HLSProxy> NewHLSProxy() override { return nullptr; }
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
  vesk::Status StopActiveEncodings(const vesk::Context&, std::string_view) override { return vesk::Ok(); }
  emby::StreamTarget StreamURL(std::string_view item_id, const emby::MediaSource* source,
                               std::string_view play_session_id, const config::PlayMode& mode,
                               std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index,
                               int64_t max_bitrate) override;

  // Images.
  std::string ImageURL(std::string_view item_id, std::string_view image_type, std::string_view image_tag,
                       int64_t max_width, int64_t max_height) const override;
  std::string ChapterImageURL(std::string_view, int64_t, std::string_view, int64_t, int64_t) const override {
    return "";
  }
  std::string UserImageURL(std::string_view, std::string_view, int64_t) const override { return ""; }

  // Package-internal: the watch state, the proxy and the thumbnail rule.
  std::string stateKey() const;
  config::LocalMediaState getLocalState(const std::string& path) const;
  std::unordered_map<std::string, config::LocalMediaState> listLocalStates() const;
  // |update| runs under mu_ or the store's lock and must call neither.
  vesk::Status updateLocalState(const std::string& path, const std::function<void(config::LocalMediaState&)>& update);
  bool isClosed() const;
  vesk::Result<std::shared_ptr<RangeProxy>> ensureProxy() const;
  bool videoThumbnailsEnabled() const;
  RemoteFS& fs() const { return *fs_; }

 private:
  friend std::shared_ptr<Backend> NewBackend(std::shared_ptr<RemoteFS> fs, std::shared_ptr<config::Store> store,
                                             std::string_view username, std::string_view password,
                                             std::string_view device_id);
  Backend(std::shared_ptr<RemoteFS> fs, std::shared_ptr<config::Store> store, std::string device_id)
      : fs_(std::move(fs)), store_(std::move(store)), device_id_(std::move(device_id)) {}

  // Library helpers.
  std::vector<emby::BaseItem> walkVideos(const vesk::Context& ctx, const std::string& folder, int depth,
                                         size_t limit);
  void walkInto(const vesk::Context& ctx, const std::string& folder, int depth, size_t limit,
                std::vector<emby::BaseItem>& out);
  emby::BaseItem buildFolderStub(const Entry& entry) const;
  emby::BaseItem buildFolderItem(const vesk::Context& ctx, const Entry& entry);
  void attachFolderArtwork(const vesk::Context& ctx, emby::BaseItem& item);
  emby::BaseItem buildVideoItem(const std::vector<Entry>& listing, const Entry& file) const;
  vesk::Status applyReport(const emby::PlaybackReport& report, bool stopped);
  std::string PlayedPath(std::string_view item_id, const emby::MediaSource* source) const;

  // Immutable after construction.
  const std::shared_ptr<RemoteFS> fs_;
  const std::shared_ptr<config::Store> store_;  // May be null.
  const std::string device_id_;

  mutable std::shared_mutex mu_;
  // Guarded by mu_.
  bool closed_ = false;
  std::string base_url_;
  std::string username_;
  std::string password_;
  std::string server_name_;
  std::string server_id_;
  mutable std::shared_ptr<RangeProxy> proxy_;
  std::unordered_map<std::string, config::LocalMediaState> mem_state_;
};

// Never fails and makes no request beyond asking |fs| for its name, kind and
// root address. |store| may be null: the watch state then lives in memory.
std::shared_ptr<Backend> NewBackend(std::shared_ptr<RemoteFS> fs, std::shared_ptr<config::Store> store,
                                    std::string_view username, std::string_view password,
                                    std::string_view device_id);

namespace internal {
// Folders first in either order; then by lower-cased name, or by PremiereDate
// for "DateCreated" and "PremiereDate"; reversed for "Descending".
void sortFileItems(std::vector<emby::BaseItem>& items, std::string_view sort_by, std::string_view sort_order);
// The page from |start| (0 or below: the first) of at most |limit| (0 or below:
// all) items.
std::vector<emby::BaseItem> paginateSlice(std::vector<emby::BaseItem> items, int64_t start, int64_t limit);
}  // namespace internal

}  // namespace orvan::filesource

#endif  // APP_INTERNAL_FILESOURCE_BACKEND_H_
