// Stream, transcoding and subtitle addresses come in the server's playback
// replies, relative or absolute. Whatever they say, the access token rides only
// on addresses of the server's own origin, in the URL or in the player's headers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/emby/client.h"

namespace {

constexpr std::string_view kBase = "http://media:8096";
constexpr std::string_view kToken = "Tok3nOfTheSession";

// An address that begins with the server's and a "/" is on the server however
// the rest reads; any other must parse as the server's origin.
bool OnServer(const std::string& url) {
  return url.starts_with(std::string(kBase) + "/") || orvan::emby::sameOriginRaw(url, kBase);
}

void Check(const std::string& url) {
  if (url.find(kToken) != std::string::npos && !OnServer(url)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  static const std::shared_ptr<emby::Client> client = [] {
    auto c = emby::Client::NewClient(kBase, "device");
    c->SetSession(kBase, "u", "ann", kToken, "s", "media");
    return c;
  }();
  std::string raw(reinterpret_cast<const char*>(data), size);
  emby::MediaSource source;
  source.ID = "m1";
  source.Container = "mkv";
  source.SupportsDirectStream = true;
  source.DirectStreamUrl = raw;
  source.TranscodingUrl = raw;
  emby::MediaStream sub;
  sub.Type = "Subtitle";
  sub.Codec = "srt";
  sub.IsExternal = true;
  sub.DeliveryUrl = raw;
  source.MediaStreams.push_back(sub);

  for (std::string_view mode : {config::kPlayModeDirect, config::kPlayModeHLS}) {
    Check(client->StreamURL("1", &source, "p", std::string(mode), std::nullopt, std::nullopt, 0).URL);
    const emby::MPVStreamPlan plan = client->PlanMPVStreamWithAudio("1", &source, "p", std::string(mode), 0, std::nullopt);
    Check(plan.URL);
    for (const auto& s : plan.ExternalSubtitles) Check(s.URL);
    for (const auto& h : plan.Headers)
      if (h.find(kToken) != std::string::npos && !OnServer(plan.URL)) std::abort();
  }
  return 0;
}
