// The App's side of the phone remote server: the controller the server asks for
// the player's state, the poster and commands. The phone-remote subsystem fills
// in the answers; until then every request is refused as unavailable.
//
// THREAD-SAFETY: called from the server's connection threads, many at once. The
// adapter holds the App weakly and takes no App lock.
#ifndef APP_INTERNAL_APP_REMOTE_ADAPTER_H_
#define APP_INTERNAL_APP_REMOTE_ADAPTER_H_

#include <memory>

#include "app/internal/app/app.h"
#include "app/internal/remote/types.h"

namespace orvan::app {

class App::remoteAdapter final : public remote::Controller {
 public:
  explicit remoteAdapter(std::weak_ptr<App> app) : app_(std::move(app)) {}
  vesk::Status RemoteCommand(const vesk::Context& ctx, const remote::Command& cmd) override;
  vesk::Result<remote::Image> RemotePoster(const vesk::Context& ctx) override;
  vesk::Result<remote::State> RemoteState(const vesk::Context& ctx) override;

 private:
  const std::weak_ptr<App> app_;
};

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_REMOTE_ADAPTER_H_
