// The phone remote's adapter and the helpers its parts share.
#include <cmath>
#include <limits>

#include "app/internal/app/remote_adapter.h"

namespace orvan::app {

namespace {

// Forwards the phone remote's calls to the App, and holds the time conversion and the capped
// picture download that other parts of the remote use. Each adapter method is a plain
// pass-through, so results and errors reach the server exactly as the App returns them. The limit
// below is 4 MiB, or 4194304 bytes.
constexpr size_t kImageLimit = 4 << 20;

}  // namespace

// The fraction below a nanosecond is cut toward zero; 1.5 gives 1500000000.
std::chrono::nanoseconds secondsToNanos(double seconds) {
  using ns = std::chrono::nanoseconds;
  // NaN compares false with everything, so it would slip past both range checks into the cast,
  // which is undefined for it.
  if (std::isnan(seconds)) return ns(0);
  const double v = seconds * 1e9;
  // 2^63 is exactly representable; anything at or past it does not fit.
  if (v >= 9223372036854775808.0) return ns(std::numeric_limits<int64_t>::max());
  // Infinities are caught by these two checks as well, so the cast below sees only values that
  // fit.
  if (v <= -9223372036854775808.0) return ns(std::numeric_limits<int64_t>::min());
  return ns(static_cast<int64_t>(v));
}

// The status, body and content type are all taken before Close, and each path after a successful
// open closes the stream before returning.
vesk::Result<remote::Image> fetchLimitedImage(const vesk::Context& ctx, vesk::HttpClient& hc, const std::string& url,
                                              std::string_view what) {
  vesk::HttpRequest req;
  req.url = url;
  // Uncapped at the client: its cap would fail a large answer at its headers,
  // before the status is seen, and under its own text. Memory is bounded by the
  // read below.
  req.max_body_bytes = 0;
  auto stream = hc.Open(ctx, std::move(req));
  if (!stream) return std::unexpected(stream.error());
  auto& body = **stream;
  if (body.status() != 200) {
    const int status = body.status();
    body.Close();
    return vesk::Fail(vesk::Error(fmt::sprintf("%s HTTP %d", what, status)));
  }
  // One byte more than allowed is asked for so that an oversized body can be told from a full one:
  // 4194304 bytes pass and 4194305 fail. Reading just the limit would return a cut-off picture as
  // if it were whole.
  auto bytes = body.ReadUpTo(kImageLimit + 1);
  const std::string type = body.headers().Get("Content-Type");
  body.Close();
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kImageLimit) return vesk::Fail(vesk::Error(fmt::sprintf("%s exceeds size limit", what)));
  return remote::Image{std::move(*bytes), type};
}

vesk::Status App::remoteAdapter::RemoteCommand(const vesk::Context& ctx, const remote::Command& cmd) {
  return app_->RemoteCommand(ctx, cmd);
}

vesk::Result<remote::Image> App::remoteAdapter::RemotePoster(const vesk::Context& ctx) {
  return app_->RemotePoster(ctx);
}

vesk::Result<remote::State> App::remoteAdapter::RemoteState(const vesk::Context& ctx) {
  return app_->RemoteState(ctx);
}

vesk::Result<remote::ListResponse> App::remoteAdapter::RemoteDetail(const vesk::Context& ctx, const std::string& id,
                                                                     const std::string& season_id) {
  return app_->RemoteDetail(ctx, id, season_id);
}

vesk::Result<remote::HomeData> App::remoteAdapter::RemoteHome(const vesk::Context& ctx) {
  return app_->RemoteHome(ctx);
}

vesk::Result<remote::Image> App::remoteAdapter::RemoteItemImage(const vesk::Context& ctx, const std::string& id,
                                                                 const std::string& type, const std::string& tag,
                                                                 int width, int height) {
  return app_->RemoteItemImage(ctx, id, type, tag, width, height);
}

vesk::Result<remote::ListResponse> App::remoteAdapter::RemoteList(const vesk::Context& ctx,
                                                                   const std::string& parent_id,
                                                                   const std::string& query, int64_t start,
                                                                   int64_t limit) {
  return app_->RemoteList(ctx, parent_id, query, start, limit);
}

}  // namespace orvan::app
