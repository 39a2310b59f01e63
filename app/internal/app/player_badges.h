// Cinema format badges: the resolution, dynamic range and premium audio format
// of a direct playback, detected from the play session's media source and the
// libmpv snapshot, the key that tells two badge sets apart, and the chip
// artwork.
//
// THREAD-SAFETY: the detection functions are pure and may run on any thread;
// the builders (App::renderCinemaFormatBanner, renderEmbyFormatChip) add
// elements and run on the UI thread.
#ifndef APP_INTERNAL_APP_PLAYER_BADGES_H_
#define APP_INTERNAL_APP_PLAYER_BADGES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/internal/app/player_state.h"
#include "app/internal/app/tables.h"
#include "app/internal/emby/types.h"
#include "app/internal/mpv/snapshot.h"

namespace orvan::app {

// "4k", "dolby_vision", "hdr10_plus", "hdr10", "hlg", "dolby_atmos", "dts_x",
// "truehd", "dts_hd_ma" or "lossless".
using cinemaBadgeKind = std::string;

struct cinemaBadge {
  cinemaBadgeKind Kind;
  std::string Title;
  std::string Subtitle;  // audio: base format and channel tag ("TrueHD 7.1")
  bool Passthrough = false;
  friend bool operator==(const cinemaBadge&, const cinemaBadge&) = default;
};

// At most one resolution, one dynamic-range and one audio badge, in that
// order; none unless |s| plays directly.
std::vector<cinemaBadge> detectCinemaBadges(const playerSession* s, const mpv::Snapshot& snap);
// The audio stream in use: libmpv's playing track when it names one, else the
// session's or the source's choice, else the default or first audio stream.
const emby::MediaStream* resolveActiveAudioStream(const playerSession* s, const mpv::Snapshot& snap);
// "7.1", "5.1", "2.0" or "".
std::string formatAudioChannelTag(const emby::MediaStream* stream, int64_t channels);
std::pair<cinemaBadge, bool> detectAudioCinemaBadge(const emby::MediaStream* stream, const mpv::Snapshot& snap);
// Whether |word| is one of |text|'s runs of ASCII letters and digits.
bool hasWordToken(std::string_view text, std::string_view word);
// "" for no badges; any difference in any field gives another key.
std::string cinemaBadgeKey(const std::vector<cinemaBadge>& badges);

struct badgeArt {
  svgPtr svg;
  float width = 0, height = 0;  // the box the chip fits the artwork into
};
badgeArt badgeSVGFor(std::string_view kind);

// One chip: the artwork in its box, and the "DIRECT" tag for a bitstream
// passed through untouched.
void renderEmbyFormatChip(const std::string& kind, const std::string& title, const std::string& subtitle,
                          bool passthrough, bool zh);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_BADGES_H_
