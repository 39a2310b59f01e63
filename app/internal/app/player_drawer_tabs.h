// The rules behind the player drawer's list, info and stats tabs: the list's
// shape key and page arithmetic, the chapter positions, the episode rows'
// codes and progress, the info tab's texts and the stats rows' values. The
// bodies (player_drawer_list.cpp, player_drawer_info.cpp,
// player_drawer_stats.cpp) read their inputs and call these.
//
// THREAD-SAFETY: the rules are pure functions (any thread); statKV, statKVDyn
// and drawerTransition are UI-thread view helpers.
#ifndef APP_INTERNAL_APP_PLAYER_DRAWER_TABS_H_
#define APP_INTERNAL_APP_PLAYER_DRAWER_TABS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/emby/types.h"
#include "app/internal/mpv/snapshot.h"
#include "framework/ui/motion_transition.h"

namespace orvan::app {

// The key of the list tab's body: it rebuilds only when one differs.
struct listShape {
  int64_t qLen = 0, qIdx = 0, chLen = 0;
  friend bool operator==(const listShape&, const listShape&) = default;
};

inline constexpr int64_t kDrawerEpisodesPerPage = 30;

// One page of the queue: the page count, the page that holds the playing
// entry, the page shown (|requested| clamped) and its entries [start, end).
struct drawerPage {
  int64_t pages = 0, current = 0, shown = 0, start = 0, end = 0;
  friend bool operator==(const drawerPage&, const drawerPage&) = default;
};
// An index outside the queue counts as its nearest end for |current|, so the
// "Current" button never points at a page that does not exist.
drawerPage drawerPageOf(int64_t queue_len, int64_t queue_index, int64_t requested);

// A chapter start of |ticks| (100 ns) as a duration: (ticks / 10) × 1000 ns,
// 0 for ticks of 0 or below, saturating instead of overflowing.
std::chrono::nanoseconds drawerChapterStart(int64_t ticks);
// The chapter playing at |seek_seconds| looked at one second ahead: the highest
// index whose start is at or before it, -1 for none. A position that is not a
// finite positive number counts as 0.
int64_t drawerCurrentChapter(const std::vector<emby::Chapter>& chapters, double seek_seconds);
// "Intro" / "Credits" of a chapter mark ("introstart", "creditsstart", any
// case, spaces around); empty for any other.
std::string drawerMarkerLabel(std::string_view marker, bool zh);

// "E%02d" of the entry's number, or of |index| + 1 when it has none.
std::string drawerEpisodeCode(const emby::BaseItem& item, int64_t index);
// The played share from 0 to 1: the played percentage, else the position over
// the running time; 0 when neither is known or a figure is not finite.
double drawerEpisodeProgress(const emby::BaseItem& item);

// |s| cut to at most |max_bytes| bytes, then back to the start of the
// character the cut fell into.
std::string cutAtCharBoundary(std::string_view s, size_t max_bytes);

// The info tab's texts.
// The date: an episode's calendar date (the first ten bytes of PremiereDate
// when it is longer than nine), else the production year; empty for none.
std::string infoDateText(const emby::BaseItem& item);
// The first tagline without the white space around it; empty when blank.
std::string infoTagline(const emby::BaseItem& item);
// Up to six actors' names (Type "Actor" in any case, names not blank).
std::vector<std::string> infoCast(const emby::BaseItem& item);
// |names| joined with ", ", or "、" in Chinese.
std::string joinNames(const std::vector<std::string>& names, bool zh);

// The stats tab's live values of one snapshot.
std::string statVideoText(const mpv::Snapshot& s);
std::string statCodecText(const mpv::Snapshot& s);
std::string statDecoderText(const mpv::Snapshot& s, bool zh);
std::string statAudioText(const mpv::Snapshot& s, bool zh);
std::string statBufferText(const mpv::Snapshot& s, bool zh);

// A label and value row of the stats card; nothing for an empty value.
void statKV(const std::string& label, const std::string& value);
// The same with a value read reactively; always added.
void statKVDyn(const std::string& label, std::function<std::string()> value);

// The drawer's 120 ms transition of every paint property.
const vesk::ui::Transition& drawerTransition();

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_DRAWER_TABS_H_
