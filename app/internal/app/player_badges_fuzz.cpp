// Feeds stream metadata and libmpv reports of any text and any channel count
// through the badge detection. Whatever the input: at most three badges, in
// the order resolution, range, audio, each with a known kind, and a key that
// is empty exactly when there are none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/app/player_badges.h"

namespace {

// Cuts one input into two integers and eight text parts, builds a direct-play session and a
// snapshot from them, and runs the badge functions on the result. A broken rule ends in abort,
// which libFuzzer records as a crash with its input.
void Check(bool ok) {
  if (!ok) std::abort();
}

// The place of a kind in the required order. An unknown kind gives -1, which fails the check below
// because |last| starts at -1.
int rank(const std::string& kind) {
  if (kind == "4k") return 0;
  if (kind == "dolby_vision" || kind == "hdr10_plus" || kind == "hdr10" || kind == "hlg") return 1;
  if (kind == "dolby_atmos" || kind == "dts_x" || kind == "truehd" || kind == "dts_hd_ma" || kind == "lossless") {
    return 2;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  int64_t channels = 0, width = 0;
  // The first 16 bytes are the integers; memcpy reads them without asking for alignment.
  std::memcpy(&channels, data, 8);
  std::memcpy(&width, data + 8, 8);
  std::string_view in(reinterpret_cast<const char*>(data + 16), size - 16);
  std::vector<std::string> parts;
  // Missing lines become empty parts, and text after the eighth newline is ignored.
  for (int i = 0; i < 8; ++i) {
    const size_t cut = in.find('\n');
    parts.emplace_back(in.substr(0, cut));
    in = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  }

  orvan::emby::MediaSource src;
  orvan::emby::MediaStream video;
  video.Type = "Video";
  video.Width = width;
  video.Height = channels;
  video.VideoRangeType = parts[0];
  orvan::emby::MediaStream audio;
  audio.Type = "Audio";
  audio.Codec = parts[1];
  audio.Profile = parts[2];
  audio.DisplayTitle = parts[3];
  audio.Title = parts[4];
  audio.Channels = channels;
  audio.ChannelLayout = parts[5];
  src.MediaStreams = {video, audio};
  orvan::app::playerSession s;
  s.PlayMethod = "DirectPlay";
  s.Source = std::make_shared<const orvan::emby::MediaSource>(src);
  orvan::mpv::Snapshot snap;
  snap.ColorSpace = parts[6];
  snap.VideoColorMatrix = parts[7];
  snap.AudioCodec = parts[1];
  snap.AudioChannels = static_cast<int>(channels);
  // The width doubles as the track number, so positive and negative values reach both ways of
  // choosing the audio stream.
  snap.AudioID = static_cast<int>(width);

  const std::vector<orvan::app::cinemaBadge> badges = orvan::app::detectCinemaBadges(&s, snap);
  Check(badges.size() <= 3);
  int last = -1;
  for (const auto& b : badges) {
    const int r = rank(b.Kind);
    // Strictly rising ranks also rule out two badges of one group: 4k, hdr10, truehd gives 0, 1,
    // 2.
    Check(r > last);
    last = r;
    Check(!b.Title.empty());
  }
  Check(orvan::app::cinemaBadgeKey(badges).empty() == badges.empty());
  const std::string tag = orvan::app::formatAudioChannelTag(&audio, channels);
  Check(tag.empty() || tag == "7.1" || tag == "5.1" || tag == "2.0");
  Check(!orvan::app::hasWordToken(parts[2], ""));
  return 0;
}
