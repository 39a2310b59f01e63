// The App's side of the phone remote server: the controller and browser the
// server asks for the player's state, the poster, commands and the library.
//
// THREAD-SAFETY: called from the server's connection threads, many at once. The
// adapter takes no App lock and holds no reference to the App: the App outlives
// those threads (its destructor closes the server first, joining them), so no
// connection thread ever ends the App. The App hands every read of its state to
// the UI thread (callOnUI).
#ifndef APP_INTERNAL_APP_REMOTE_ADAPTER_H_
#define APP_INTERNAL_APP_REMOTE_ADAPTER_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/app/app.h"
#include "app/internal/remote/types.h"
#include "framework/base/http_client.h"

namespace orvan::app {

class App::remoteAdapter final : public remote::Controller, public remote::Browser {
 public:
  explicit remoteAdapter(App* app) : app_(app) {}
  vesk::Status RemoteCommand(const vesk::Context& ctx, const remote::Command& cmd) override;
  vesk::Result<remote::Image> RemotePoster(const vesk::Context& ctx) override;
  vesk::Result<remote::State> RemoteState(const vesk::Context& ctx) override;
  vesk::Result<remote::ListResponse> RemoteDetail(const vesk::Context& ctx, const std::string& id,
                                                  const std::string& season_id) override;
  vesk::Result<remote::HomeData> RemoteHome(const vesk::Context& ctx) override;
  vesk::Result<remote::Image> RemoteItemImage(const vesk::Context& ctx, const std::string& id,
                                              const std::string& type, const std::string& tag, int width,
                                              int height) override;
  vesk::Result<remote::ListResponse> RemoteList(const vesk::Context& ctx, const std::string& parent_id,
                                                const std::string& query, int64_t start, int64_t limit) override;

 private:
  App* const app_;
};

// Seconds as nanoseconds, saturating at the ends of the range; NaN is 0.
std::chrono::nanoseconds secondsToNanos(double seconds);

// GET |url| through |hc| and return at most 4 MiB of a 200 answer; |what|
// names the picture in the errors ("<what> HTTP %d", "<what> exceeds size limit").
vesk::Result<remote::Image> fetchLimitedImage(const vesk::Context& ctx, vesk::HttpClient& hc, const std::string& url,
                                              std::string_view what);

// The phone's record of |item|; |landscape| when it is shown as a wide tile.
remote::MediaItem toRemoteMediaItem(const emby::BaseItem& item, bool landscape);
// "/api/img?h=..&id=..&tag=..&type=..&w=.."; empty without an id or a tag.
std::string remoteImgProxyURL(const std::string& id, const std::string& type, const std::string& tag, int width,
                              int height);
// A white rounded square with the QR code of |text|, |side| wide; nothing when
// the text cannot be encoded. Adds to the UI context being built.
void qrCodeCanvas(const std::string& text, float side);

// "1.0x", "1.25x", ... for the rates the player offers, else the shortest decimal.
std::string formatPlaybackRateLabel(double rate);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_REMOTE_ADAPTER_H_
