// The smaller replies of a server (public info, sign-in, user, playback info,
// media segments, one item) are read from whatever the server address answers,
// and what they carry goes on into stream planning and intro and credits search.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/internal/emby/chapters.h"
#include "app/internal/emby/client.h"
#include "app/internal/emby/types.h"
#include "framework/base/json_fields.h"

namespace {

using namespace orvan::emby;

void Plan(const PlaybackInfoResponse& info) {
  for (const MediaSource& source : info.MediaSources) {
    (void)isNativeDirectPlayCompatible(&source);
    (void)isHLSURL(source.TranscodingUrl);
    (void)capTranscodeBitrate(source.TranscodingUrl, 4'000'000);
    (void)stripTranscodeSubtitleParams(source.TranscodingUrl);
    for (const MediaStream& stream : source.MediaStreams) (void)subtitleDeliveryExt(stream.Codec);
  }
}

void Search(const BaseItem& item, const std::vector<MediaSegment>& segments) {
  std::vector<Chapter> chapters = MergeMediaSegmentsIntoChapters(item.Chapters, segments);
  const IntroAndCredits found = DetectIntroAndCredits(chapters, TicksToDuration(item.RunTimeTicks));
  if (found.Intro.Valid && (found.Intro.Start < std::chrono::nanoseconds(0) || found.Intro.End <= found.Intro.Start))
    std::abort();
  if (found.CreditsFound && found.CreditsStart < std::chrono::nanoseconds(0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto info = vesk::json::FromText<PublicSystemInfo>(in)) (void)DetectServerType(&*info);
  (void)vesk::json::FromText<AuthResult>(in);
  (void)vesk::json::FromText<UserInfo>(in);
  if (auto info = vesk::json::FromText<PlaybackInfoResponse>(in)) Plan(*info);
  std::vector<MediaSegment> segments;
  if (auto resp = vesk::json::FromText<MediaSegmentsResponse>(in)) segments = std::move(resp->Items);
  if (auto item = vesk::json::FromText<BaseItem>(in)) Search(*item, segments);
  return 0;
}
