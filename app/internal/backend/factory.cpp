/*
 * Turns an address with credentials, or a saved profile, into a backend behind the common
 * emby::Backend interface. Connect trims the address, infers the kind, splits off embedded
 * credentials and then runs the connector for that kind, or Detect when no known kind results. The
 * connectors share PingAndSignIn, whose flag says whether a failed ping ends the attempt.
 * NewForProfile chooses among the same implementations but restores the session with SetSession
 * instead of signing in. Local, SMB and WebDAV file systems are first converted to one RemoteFS
 * type so that a single file source backend serves them.
 */
#include "app/internal/backend/factory.h"

#include "app/internal/filesource/remote_fs.h"

#include "app/internal/config/servertype.h"
#include "app/internal/emby/client.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/localfs/localfs.h"
#include "app/internal/plex/backend.h"
#include "app/internal/smb/smb.h"
#include "app/internal/webdav/webdav.h"
#include "framework/base/str_util.h"

namespace orvan::backend {

namespace {

using FSResult = vesk::Result<std::shared_ptr<filesource::RemoteFS>>;

ConnectResult Failed(vesk::Error e, std::optional<emby::PublicSystemInfo> info = std::nullopt) {
  ConnectResult r;
  r.info = std::move(info);
  r.error = std::move(e);
  return r;
}

// Leaves error unset, which is how Detect and other callers recognise success.
ConnectResult Succeeded(std::shared_ptr<emby::Backend> b, std::optional<emby::PublicSystemInfo> info,
                        emby::AuthResult auth) {
  ConnectResult r;
  r.backend = std::move(b);
  r.info = std::move(info);
  r.auth = std::move(auth);
  return r;
}

// Lifts a concrete file system to the shared base type. The error passes through unchanged, so a
// missing local folder still reports IsNotFound to the caller.
template <class FS>
FSResult AsRemote(vesk::Result<std::shared_ptr<FS>> fs) {
  if (!fs) return vesk::Fail(std::move(fs).error());
  return std::shared_ptr<filesource::RemoteFS>(std::move(*fs));
}

FSResult LocalFS(std::string_view path, std::string_view display_name) {
  return AsRemote(localfs::NewFS(path, display_name));
}
FSResult SMBFS(std::string_view url, std::string_view username, std::string_view password) {
  return AsRemote(smb::NewFS(url, username, password));
}
FSResult WebDAVFS(std::string_view url, std::string_view username, std::string_view password) {
  return AsRemote(webdav::NewFS(url, username, password));
}

// Pings, then signs in; a backend that fails either is released.
ConnectResult PingAndSignIn(const vesk::Context& ctx, const std::shared_ptr<emby::Backend>& b,
                            std::string_view username, std::string_view password, bool ping_must_succeed) {
  // Stays empty when an optional ping fails, so a caller can see that sign-in worked without
  // server information.
  std::optional<emby::PublicSystemInfo> info;
  if (auto ping = b->Ping(ctx)) {
    info = std::move(*ping);
  } else if (ping_must_succeed) {
    (void)b->Close();
    return Failed(std::move(ping).error());
  }
  // Also reached after a failed optional ping: an Emby server that answers 500 to the ping but
  // accepts the login still connects.
  auto auth = b->AuthenticateByName(ctx, username, password);
  if (!auth) {
    (void)b->Close();
    return Failed(std::move(auth).error(), std::move(info));
  }
  return Succeeded(b, std::move(info), std::move(*auth));
}

// Takes the file system as a Result, so callers can pass a failed creation straight in and get it
// back as a ConnectResult.
ConnectResult ConnectShare(const vesk::Context& ctx, FSResult fs, const std::shared_ptr<config::Store>& store,
                           std::string_view username, std::string_view password) {
  if (!fs) return Failed(std::move(fs).error());
  // The empty last argument is the device ID; NewForProfile passes the saved one there.
  auto b = filesource::NewBackend(std::move(*fs), store, username, password, "");
  return PingAndSignIn(ctx, b, username, password, true);
}

ConnectResult ConnectEmby(const vesk::Context& ctx, std::string_view kind, std::string_view address,
                          std::string_view username, std::string_view password) {
  auto c = emby::Client::NewClient(address, "");
  // Other kinds, including the empty one from the end of Detect, keep the type the client starts
  // with.
  if (kind == config::kServerJellyfin) c->SetServerType(std::string(config::kServerJellyfin));
  return PingAndSignIn(ctx, c, username, password, false);
}

ConnectResult ConnectPlex(const vesk::Context& ctx, std::string_view address, std::string_view username,
                          std::string_view token, const std::shared_ptr<config::Store>& store) {
  auto b = plex::Backend::NewBackendWithStore(address, "", store);
  return PingAndSignIn(ctx, b, username, token, false);
}

// Address forms that name a kind by themselves.
std::string InferKind(std::string_view address, std::string_view kind) {
  if (!kind.empty() && kind != config::kServerEmby) return std::string(kind);
  if (config::IsLocalPath(address)) return std::string(config::kServerLocal);
  if (vesk::HasPrefixFoldAscii(address, "smb://") || vesk::HasPrefixFoldAscii(address, "cifs://") ||
      address.starts_with("\\\\")) {
    return std::string(config::kServerSMB);
  }
  if (vesk::HasPrefixFoldAscii(address, "dav://") || vesk::HasPrefixFoldAscii(address, "davs://")) {
    return std::string(config::kServerWebDAV);
  }
  // An ordinary web address ends here with its kind unchanged: empty leads Connect to Detect,
  // "emby" to ConnectEmby.
  return std::string(kind);
}

// Tries Emby, Plex and WebDAV in that order, closing each unsuccessful backend before the next. A
// successful Emby or Plex ping settles the kind.
ConnectResult Detect(const vesk::Context& ctx, std::string_view address, std::string_view username,
                     std::string_view password, const std::shared_ptr<config::Store>& store) {
  {
    auto c = emby::Client::NewClient(address, "");
    if (auto ping = c->Ping(ctx)) {
      // An Emby or Jellyfin server answered: no other kind is tried.
      auto auth = c->AuthenticateByName(ctx, username, password);
      // A refused sign-in returns at once, together with the ping's information. Falling through
      // would replace the real reason with an unrelated error from a later probe.
      if (!auth) {
        (void)c->Close();
        return Failed(std::move(auth).error(), std::move(*ping));
      }
      return Succeeded(c, std::move(*ping), std::move(*auth));
    }
    (void)c->Close();
  }
  {
    auto p = plex::Backend::NewBackendWithStore(address, "", store);
    if (auto ping = p->Ping(ctx)) {
      auto auth = p->AuthenticateByName(ctx, username, password);
      if (!auth) {
        (void)p->Close();
        return Failed(std::move(auth).error(), std::move(*ping));
      }
      return Succeeded(p, std::move(*ping), std::move(*auth));
    }
    (void)p->Close();
  }
  // Nothing to close on failure here, because PingAndSignIn has already released the backend.
  ConnectResult dav = ConnectShare(ctx, WebDAVFS(address, username, password), store, username, password);
  if (!dav.error) return dav;
  // A WebDAV server that refused the credentials is the answer; anything else
  // says this is no WebDAV folder either.
  if (vesk::AsciiLower(dav.error->Message()).find("authentication failed") != std::string::npos) return dav;
  // No probe matched, so the result of a plain Emby sign-in is the answer. Its ping is optional,
  // which still lets in a server whose ping fails but whose login works.
  return ConnectEmby(ctx, "", address, username, password);
}

}  // namespace

vesk::Result<std::shared_ptr<emby::Backend>> NewForProfile(std::shared_ptr<config::Store> store,
                                                           const config::ServerProfile& profile) {
  const config::ServerType kind = profile.EffectiveServerType();
  // The saved token takes the password's place: for SMB and WebDAV it is the share password.
  const config::StrippedAddress conn =
      config::StripURLCredentialsForType(profile.URL, profile.Username, profile.AccessToken, kind);
  std::shared_ptr<emby::Backend> b;
  if (config::IsFileSource(kind)) {
    FSResult fs = kind == config::kServerSMB      ? SMBFS(conn.url, conn.username, conn.password)
                  : kind == config::kServerWebDAV ? WebDAVFS(conn.url, conn.username, conn.password)
                                                  : LocalFS(conn.url, profile.Name);
    if (!fs) return vesk::Fail(std::move(fs).error());
    b = filesource::NewBackend(std::move(*fs), store, conn.username, conn.password, profile.DeviceID);
  } else if (kind == config::kServerPlex) {
    b = plex::Backend::NewBackendWithStore(conn.url, profile.DeviceID, store);
  } else {
    auto c = emby::Client::NewClient(conn.url, profile.DeviceID);
    c->SetServerType(kind);
    b = std::move(c);
  }
  // Uses the stripped values rather than the profile's own, so credentials embedded in the saved
  // URL reach the session and not its address.
  b->SetSession(conn.url, profile.UserID, conn.username, conn.password, profile.ServerID, profile.Name);
  return b;
}

ConnectResult Connect(const vesk::Context& ctx, std::string_view kind_in, std::string_view address_in,
                      std::string_view username_in, std::string_view password_in,
                      std::shared_ptr<config::Store> store) {
  const std::string address(vesk::TrimSpace(address_in));
  const std::string kind = InferKind(address, kind_in);
  const config::StrippedAddress conn = config::StripURLCredentialsForType(address, username_in, password_in, kind);
  // Also catches an address of nothing but spaces, which the trim has reduced to an empty string.
  if (conn.url.empty()) return Failed(vesk::Error("server URL is required"));
  const std::string& url = conn.url;
  const std::string& user = conn.username;
  const std::string& pass = conn.password;

  if (kind == config::kServerSMB) return ConnectShare(ctx, SMBFS(url, user, pass), store, user, pass);
  if (kind == config::kServerWebDAV) return ConnectShare(ctx, WebDAVFS(url, user, pass), store, user, pass);
  // The user field holds the library's display name here, so it goes to the file system and
  // sign-in gets the fixed name "local".
  if (kind == config::kServerLocal) return ConnectShare(ctx, LocalFS(url, user), store, "local", "");
  if (kind == config::kServerEmby || kind == config::kServerJellyfin) return ConnectEmby(ctx, kind, url, user, pass);
  if (kind == config::kServerPlex) return ConnectPlex(ctx, url, user, pass, store);
  return Detect(ctx, url, user, pass, store);
}

}  // namespace orvan::backend
