// The phone remote as far as the App holds it: the switch and the controller.
#include "app/internal/app/remote_adapter.h"

namespace orvan::app {

namespace {

vesk::Error notReady() { return vesk::Error(vesk::ErrorCode::kUnsupported, "remote: no player state yet"); }

}  // namespace

vesk::Status App::remoteAdapter::RemoteCommand(const vesk::Context&, const remote::Command&) {
  return std::unexpected(notReady());
}

vesk::Result<remote::Image> App::remoteAdapter::RemotePoster(const vesk::Context&) {
  return std::unexpected(notReady());
}

vesk::Result<remote::State> App::remoteAdapter::RemoteState(const vesk::Context&) {
  return std::unexpected(notReady());
}

void App::applyRemoteEnabled(bool on, bool persist) {
  remoteEnabled.Set(on);
  if (persist && store) (void)store->SetRemoteEnabled(on);
}

}  // namespace orvan::app
