// The request core of the Emby/Jellyfin client.
#include "app/internal/emby/api_error.h"
#include "app/internal/emby/client.h"
#include "framework/base/str_util.h"

namespace orvan::emby {

std::shared_ptr<Client> Client::NewClient(std::string_view server_address, std::string_view device_id) {
  Session s;
  s.device_name = DefaultDeviceName();
  s.device_id = device_id.empty() ? "vesk-emby-" + s.device_name : std::string(device_id);
  s.base_url = config::NormalizeServerURLForType(server_address, "");
  return std::shared_ptr<Client>(new Client(nullptr, std::move(s)));
}

vesk::Status Client::Close() { return vesk::Ok(); }

std::expected<std::string, Client::CallError> Client::doJSONWithFinalURL(const vesk::Context&, std::string_view,
                                                                         std::string_view,
                                                                         const vesk::QueryValues&,
                                                                         const std::optional<std::string>&,
                                                                         const Decoder&) {
  SessionSnapshot snap = sessionSnapshot();
  if (snap.base_url.empty()) return std::unexpected(CallError{vesk::Error("media server URL is not configured")});
  return std::unexpected(CallError{vesk::Error("emby: no HTTP client")});
}

std::expected<void, Client::CallError> Client::doUserJSON(const vesk::Context& ctx, std::string_view method,
                                                          std::string_view user_id, std::string_view new_path,
                                                          std::string_view legacy_path,
                                                          const vesk::QueryValues& query,
                                                          const std::optional<std::string>& body,
                                                          const Decoder& out) {
  bool use_new;
  {
    std::shared_lock lock(mu_);
    use_new = s_.server_type == config::kServerJellyfin && !s_.jellyfin_legacy;
  }
  if (!use_new) {
    auto r = doJSONWithFinalURL(ctx, method, legacy_path, query, body, out);
    if (!r) return std::unexpected(std::move(r).error());
    return {};
  }
  vesk::QueryValues with_user = query;
  with_user.Set("userId", std::string(user_id));
  auto r = doJSONWithFinalURL(ctx, method, new_path, with_user, body, out);
  if (r) return {};
  if (r.error().api_status != 404 && r.error().api_status != 405) return std::unexpected(std::move(r).error());
  auto legacy = doJSONWithFinalURL(ctx, method, legacy_path, query, body, out);
  if (!legacy) return std::unexpected(std::move(r).error());
  {
    std::unique_lock lock(mu_);
    s_.jellyfin_legacy = true;
  }
  return {};
}

NetworkProfile Client::ProbeNetwork(const vesk::Context&) { return {}; }

vesk::Result<Client::BitrateSample> Client::runBitrateSample(const vesk::Context&, int64_t) {
  return vesk::Failf("emby: no HTTP client");
}

}  // namespace orvan::emby
