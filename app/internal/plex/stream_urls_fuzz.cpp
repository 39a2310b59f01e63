// Stream, subtitle and image addresses come in the server's replies, relative
// or absolute. Whatever they say, the account's token only ever rides on an
// address of the server it belongs to, and never in a header for the player.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/emby/client.h"
#include "app/internal/plex/backend.h"

namespace {

constexpr std::string_view kBase = "http://nas:32400";
constexpr std::string_view kToken = "Tok3nOfTheAccount";

// An address that begins with the server's and a "/" is on the server however
// the rest reads; any other must parse as the server's origin.
void Check(const std::string& url) {
  if (url.find(kToken) == std::string::npos) return;
  if (url.starts_with(std::string(kBase) + "/")) return;
  if (!orvan::emby::sameOriginRaw(url, kBase)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  static const std::shared_ptr<plex::Backend> backend = [] {
    auto b = plex::Backend::NewBackendWithStore(kBase, "device", nullptr);
    b->SetSession(kBase, "u", "ann", kToken, "", "");
    return b;
  }();
  std::string raw(reinterpret_cast<const char*>(data), size);
  Check(backend->plexURLWithToken(raw));
  Check(backend->ImageURL("1", "Primary", raw, 0, 0));
  Check(backend->UserImageURL("u", raw, 0));

  emby::MediaSource source;
  source.ID = "1:1:5";
  source.DirectStreamUrl = raw;
  emby::MediaStream sub;
  sub.Type = "Subtitle";
  sub.IsExternal = true;
  sub.DeliveryUrl = raw;
  source.MediaStreams.push_back(sub);
  Check(backend->StreamURL("1", &source, "s", std::string(config::kPlayModeDirect), std::nullopt, std::nullopt, 0).URL);
  const emby::MPVStreamPlan plan =
      backend->PlanMPVStreamWithAudio("1", &source, "s", std::string(config::kPlayModeDirect), 0, std::nullopt);
  Check(plan.URL);
  for (const auto& s : plan.ExternalSubtitles) Check(s.URL);
  for (const auto& h : plan.Headers)
    if (h.find(kToken) != std::string::npos) std::abort();
  return 0;
}
