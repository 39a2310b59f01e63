// The backend factory: the one place that knows which implementation serves
// which kind of source. NewForProfile restores a saved profile's session without
// any network access; Connect serves the add-server form, inferring the kind
// where it can, checking that the source answers and signing in.
//
// THREAD-SAFETY: both functions may be called from several tasks at once; they
// share nothing but the settings store, which locks itself. The backends
// Connect creates are not shared until it returns.
#ifndef APP_INTERNAL_BACKEND_FACTORY_H_
#define APP_INTERNAL_BACKEND_FACTORY_H_

#include <memory>
#include <optional>
#include <string_view>

#include "app/internal/config/config.h"
#include "app/internal/emby/backend.h"
#include "framework/base/context.h"
#include "framework/base/error.h"

namespace orvan::backend {

// What Connect found. On success |backend| and |auth| are set, and |info| unless
// the source's Ping failed while sign-in still worked. On failure only |error|
// is set, with |info| when a Ping had succeeded before sign-in failed.
struct ConnectResult {
  std::shared_ptr<emby::Backend> backend;
  std::optional<emby::PublicSystemInfo> info;
  std::optional<emby::AuthResult> auth;
  std::optional<vesk::Error> error;
};

// A ready backend for |profile| with its saved session restored. Fails only
// when the share's file system cannot be made (a local folder that is missing,
// not a folder or not readable; an SMB or WebDAV address that is not valid).
vesk::Result<std::shared_ptr<emby::Backend>> NewForProfile(std::shared_ptr<config::Store> store,
                                                           const config::ServerProfile& profile);

// Builds, checks and signs in to the source the add-server form describes.
// |kind| may be empty. For Plex |password| carries the token; for a local folder
// |username| is the library's display name. Every backend made and not returned
// is released before this returns.
ConnectResult Connect(const vesk::Context& ctx, std::string_view kind, std::string_view address,
                      std::string_view username, std::string_view password, std::shared_ptr<config::Store> store);

}  // namespace orvan::backend

#endif  // APP_INTERNAL_BACKEND_FACTORY_H_
