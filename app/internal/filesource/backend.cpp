/*
 * Sets up the file-share backend and handles its session fields and per-path watch state. The
 * getters return copies made under a shared lock, while SetSession and AuthenticateByName replace
 * the fields under an exclusive one. SetFavorite and SetPlayed both go through updateLocalState,
 * which picks the settings store or the in-memory map. mu_ is not recursive, so a method has to
 * release it before calling another one that locks.
 */
#include "app/internal/filesource/backend.h"

#include <mutex>

#include "framework/base/http_client.h"
#include "framework/base/str_util.h"

namespace orvan::filesource {

// |fs| must not be null, as it is used at once. The fields are written without the lock because
// nobody else holds the object yet. The namespace is derived last, since it needs the normalised
// address and the user name.
std::shared_ptr<Backend> NewBackend(std::shared_ptr<RemoteFS> fs, std::shared_ptr<config::Store> store,
                                    std::string_view username, std::string_view password,
                                    std::string_view device_id) {
  // The constructor is private, which rules out std::make_shared; the shared_ptr must still own
  // the object for CloneSession to work.
  std::shared_ptr<Backend> b(new Backend(std::move(fs), std::move(store), std::string(device_id)));
  config::ServerType kind = b->fs_->Kind();
  b->server_name_ = b->fs_->DisplayName();
  if (b->server_name_.empty()) b->server_name_ = kind;
  b->base_url_ = config::NormalizeServerURLForType(b->fs_->RootURL(), kind);
  b->username_ = std::string(username);
  b->password_ = std::string(password);
  b->server_id_ = config::LocalMediaNamespace(kind, "", b->base_url_, b->username_);
  return b;
}

// The password stands in for a token here, which is why SetSession stores its |access_token| in
// the same field.
std::string Backend::AccessToken() const {
  std::shared_lock lock(mu_);
  return password_;
}

std::string Backend::BaseURL() const {
  std::shared_lock lock(mu_);
  return base_url_;
}

// Needs no lock: the id is const.
std::string Backend::DeviceID() const { return device_id_; }

std::string Backend::ServerName() const {
  std::shared_lock lock(mu_);
  return server_name_;
}

// An empty user name becomes "guest" here, while Username() reports it as empty.
std::string Backend::UserID() const {
  std::shared_lock lock(mu_);
  return username_.empty() ? "guest" : username_;
}

std::string Backend::Username() const {
  std::shared_lock lock(mu_);
  return username_;
}

// Makes no request; it only tells whether the backend is open and has an address.
bool Backend::Authenticated() const {
  std::shared_lock lock(mu_);
  return fs_ != nullptr && !closed_ && !base_url_.empty();
}

bool Backend::isClosed() const {
  std::shared_lock lock(mu_);
  return closed_;
}

std::string Backend::stateKey() const {
  std::shared_lock lock(mu_);
  return server_id_;
}

std::shared_ptr<vesk::HttpClient> Backend::HTTPClient() {
  vesk::HttpClientOptions options;
  options.timeout = std::chrono::seconds(20);
  return std::make_shared<vesk::HttpClient>(std::move(options));
}

// An empty address, server id or server name keeps the old value, but an empty user name or token
// does overwrite.
void Backend::SetSession(std::string_view base_url, std::string_view /*user_id*/, std::string_view username,
                         std::string_view access_token, std::string_view server_id,
                         std::string_view server_name) {
  std::unique_lock lock(mu_);
  if (!base_url.empty()) base_url_ = config::NormalizeServerURLForType(base_url, fs_->Kind());
  username_ = std::string(username);
  password_ = std::string(access_token);
  if (!server_id.empty()) server_id_ = std::string(server_id);
  if (!server_name.empty()) server_name_ = std::string(server_name);
}

vesk::Result<emby::PublicSystemInfo> Backend::Ping(const vesk::Context& ctx) {
  if (isClosed()) return vesk::Fail(ClosedError());
  RETURN_IF_ERROR(fs_->Ping(ctx));
  emby::PublicSystemInfo info;
  info.ProductName = vesk::ToUpper(fs_->Kind());
  info.ServerName = ServerName();
  info.ID = stateKey();
  return info;
}

// The share must answer before any field changes, so a failed attempt leaves the session as it
// was. An empty |username| keeps the current one.
vesk::Result<emby::AuthResult> Backend::AuthenticateByName(const vesk::Context& ctx, std::string_view username,
                                                           std::string_view password) {
  if (isClosed()) return vesk::Fail(ClosedError());
  RETURN_IF_ERROR(fs_->Ping(ctx));
  std::string user = username.empty() ? Username() : std::string(username);
  {
    // The block ends the lock before UserID() and stateKey() below take it again, which would
    // otherwise deadlock. The namespace is derived anew because it depends on the user.
    std::unique_lock lock(mu_);
    username_ = user;
    password_ = std::string(password);
    server_id_ = config::LocalMediaNamespace(fs_->Kind(), "", base_url_, user);
  }
  emby::AuthResult result;
  result.User.ID = UserID();
  result.User.Name = user;
  result.AccessToken = std::string(password);
  result.ServerID = stateKey();
  return result;
}

vesk::Result<emby::UserInfo> Backend::GetCurrentUser(const vesk::Context& ctx) {
  if (isClosed()) return vesk::Fail(ClosedError());
  RETURN_IF_ERROR(fs_->Ping(ctx));
  emby::UserInfo user;
  user.ID = UserID();
  user.Name = Username();
  return user;
}

// A path without an entry in memory gives a default state, not an error.
config::LocalMediaState Backend::getLocalState(const std::string& path) const {
  if (store_) return store_->GetLocalMediaState(stateKey(), path);
  std::shared_lock lock(mu_);
  auto it = mem_state_.find(path);
  return it == mem_state_.end() ? config::LocalMediaState() : it->second;
}

std::unordered_map<std::string, config::LocalMediaState> Backend::listLocalStates() const {
  if (store_) {
    auto stored = store_->ListLocalMediaStates(stateKey());
    return {stored.begin(), stored.end()};
  }
  std::shared_lock lock(mu_);
  return mem_state_;
}

// In memory, the read, the change and the write happen under one exclusive lock, so two updates of
// the same path cannot lose one another.
vesk::Status Backend::updateLocalState(const std::string& path,
                                       const std::function<void(config::LocalMediaState&)>& update) {
  if (store_) return store_->UpdateLocalMediaState(stateKey(), path, update);
  std::unique_lock lock(mu_);
  config::LocalMediaState state;
  if (auto it = mem_state_.find(path); it != mem_state_.end()) state = it->second;
  update(state);
  // A state with no position, played mark or favourite is dropped, and its last-played time and
  // duration go with it. Removing the favourite mark from an otherwise untouched item thus removes
  // its entry.
  if (state.PositionTicks > 0 || state.Played || state.IsFavorite) {
    mem_state_[path] = state;
  } else {
    mem_state_.erase(path);
  }
  return vesk::Ok();
}

vesk::Status Backend::SetFavorite(const vesk::Context&, std::string_view item_id, bool favorite) {
  return updateLocalState(CleanPath(item_id), [favorite](config::LocalMediaState& s) { s.IsFavorite = favorite; });
}

// Marking as played clears the resume point; taking the mark away does not bring it back.
vesk::Status Backend::SetPlayed(const vesk::Context&, std::string_view item_id, bool played) {
  return updateLocalState(CleanPath(item_id), [played](config::LocalMediaState& s) {
    s.Played = played;
    if (played) s.PositionTicks = 0;
  });
}

// A directly reachable local folder needs no setting. Of the other kinds only SMB and WebDAV
// qualify, and they follow the stored setting, or are on when there is no store.
bool Backend::videoThumbnailsEnabled() const {
  if (!fs_) return false;
  if (dynamic_cast<const DirectLocalFS*>(fs_.get()) != nullptr) return true;
  config::ServerType kind = fs_->Kind();
  if (kind != config::kServerSMB && kind != config::kServerWebDAV) return false;
  if (store_) return store_->RemoteThumbnailsEnabled();
  return true;
}

}  // namespace orvan::filesource
