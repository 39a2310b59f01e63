// Plex metadata in the shared item model: milliseconds become 100-ns ticks,
// kbit/s become bit/s, Plex types become item types, every media part a
// MediaSource whose id "m:p:partid" the playback code reads back, and every
// video, audio and subtitle stream a MediaStream whose Index is the Plex
// stream id.
#ifndef APP_INTERNAL_PLEX_MAPPING_H_
#define APP_INTERNAL_PLEX_MAPPING_H_

#include <cstdint>
#include <string_view>

#include "app/internal/emby/types.h"
#include "app/internal/plex/records.h"

namespace orvan::plex {

// Pure: no request, no lock, never fails.
emby::BaseItem mapPlexItem(const plexMetadata& m);
// The same, moving the texts out of |m| (list replies map each entry once).
emby::BaseItem mapPlexItem(plexMetadata&& m);

// The item type of a Plex type ("movie" -> "Movie", ...; anything else "Video").
std::string_view plexItemType(std::string_view plex_type);

// |v| × |k|, held at the int64 range rather than overflowing (server numbers
// are outside data).
int64_t MulSat(int64_t v, int64_t k);
inline int64_t MsToTicks(int64_t ms) { return MulSat(ms, 10'000); }
inline int64_t KbpsToBps(int64_t kbps) { return MulSat(kbps, 1'000); }

}  // namespace orvan::plex

#endif  // APP_INTERNAL_PLEX_MAPPING_H_
