// The item detail page's pure rules, shared with its tests and the player's
// episode pages.
//
// THREAD-SAFETY: pure functions; any thread.
#ifndef APP_INTERNAL_APP_DETAIL_VIEW_H_
#define APP_INTERNAL_APP_DETAIL_VIEW_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/search_view.h"  // personInitial, shared with the cast shelf
#include "app/internal/emby/backend.h"
#include "app/internal/emby/types.h"
#include "framework/style/values.h"

namespace orvan::app {

// ---- Frame and hero.

// The pictures and the measures of one item's page.
struct detailLook {
  std::string backdrop, poster, logo;
  bool framePoster = false;  // the poster would be a video frame: none is shown
  float heroHeight = 600, contentTop = 72, infoWidth = 840, titleSize = 34;
};
// Without a backend every address is empty.
detailLook detailLookFor(const emby::Backend* backend, const emby::BaseItem& item);
// The backdrop's pose at the page's vertical scroll offset |y|: pulled past the
// top it grows (8 % at most), scrolled down it follows at a third of the pace.
vesk::style::Transform heroParallax(float y);
// An overview collapses to four lines past 220 code points.
inline constexpr size_t kOverviewCollapseAt = 220;
bool overviewIsLong(std::string_view text);
// Whether the page offers resuming: a position on an item that is neither a
// series nor a box set.
bool detailResumable(const emby::BaseItem& item);
// The play button's label of a series from its continue episode, and of any
// other item.
std::string seriesPlayLabel(const emby::BaseItem* next, bool zh);
std::string detailPlayLabel(const emby::BaseItem& item, bool zh);
// A box set's count of titles; empty for none.
std::string collectionCountText(size_t n, bool zh);

// ---- Stream pickers and media info.

// The source whose ID is |id|, else the first; |sources| must not be empty.
const emby::MediaSource& chosenSource(const std::vector<emby::MediaSource>& sources, std::string_view id);
// A source's streams by type, in list order; other types are left out.
struct streamsByType {
  std::vector<const emby::MediaStream*> video, audio, subtitle;
};
streamsByType splitStreams(const emby::MediaSource& source);
// The options of one picker from its base labels: the k-th repeat gets " #k",
// and a label some option already holds (one of |reserved|, or an earlier
// option) moves on to the next free " #k", so that two options never share a
// text.
std::vector<std::string> uniqueLabels(const std::vector<std::string>& labels,
                                      const std::vector<std::string>& reserved = {});
// The version picker's base labels: the trimmed name, else "Version n".
std::vector<std::string> versionBaseLabels(const std::vector<emby::MediaSource>& sources, bool zh);
// Which version label starts selected: the last source with |source_id|, else
// the first.
size_t versionPreselect(const std::vector<emby::MediaSource>& sources, std::string_view source_id);
// The audio option (a position in |audio|) that starts selected for the stored
// choice |idx| (-1: none made).
size_t audioPreselect(const emby::MediaSource& source, const std::vector<const emby::MediaStream*>& audio,
                      int64_t idx);
// The subtitle option that starts selected: 0 for "Off", else 1 + the position
// in |subs|, for the stored choice |idx| (-1 off, -2 none made).
size_t subtitlePreselect(const emby::MediaSource& source, const std::vector<const emby::MediaStream*>& subs,
                         int64_t idx);
// The audio stream the media info describes: the source's default, else the
// stream flagged default, else the first; null without audio.
const emby::MediaStream* defaultAudio(const emby::MediaSource& source,
                                      const std::vector<const emby::MediaStream*>& audio);

struct infoCard {
  std::string title, subtitle;
  std::vector<std::pair<std::string, std::string>> rows;
  friend bool operator==(const infoCard&, const infoCard&) = default;
};
// The Video, Audio and Media File cards of |source| that have rows; blank
// values are already left out. |label| names a stream as the pickers do.
std::vector<infoCard> mediaInfoCards(const emby::MediaSource& source, bool zh,
                                     const std::function<std::string(const emby::MediaStream&)>& label);
// "3 tracks (SRT, ASS)", each upper-cased codec once.
std::string subtitleSummary(const std::vector<const emby::MediaStream*>& subs, bool zh);

// ---- Sections.

// A chapter's title ("Chapter n" without a name) and start clock.
std::string chapterTitle(const emby::Chapter& ch, size_t index, bool zh);
std::string chapterClock(const emby::Chapter& ch);
// People the cast shelf shows at most.
inline constexpr size_t kCastShown = 18;

// ---- Episodes.

// One page of a season's episodes as the list shows it.
struct episodePage {
  ItemList shown;            // the whole list, or its unplayed episodes
  int64_t total = 0;         // episodes of the season, unfiltered
  int64_t count = 0;         // episodes shown
  int64_t pages = 1;         // at least one
  int64_t page = 0;          // the stored page, clamped
  int64_t start = 0, end = 0;  // the page's range in |shown|
};
episodePage pageEpisodes(const ItemList& all, bool only_unplayed, int64_t stored_page);
// The label of one page's slice: its episode numbers when they rise, else the
// positions start + 1 to end; en dash between.
std::string episodeRangeLabel(const ItemList& slice, int64_t start, int64_t end);
// The page holding the continue episode, when a jump button is offered.
std::optional<int64_t> jumpTargetPage(const ItemList& all, const emby::BaseItem* next, bool only_unplayed,
                                      int64_t page);
// An episode row's cover address: the own "Primary", else the backdrop.
std::string episodeCoverURL(const emby::Backend* backend, const emby::BaseItem& ep);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_DETAIL_VIEW_H_
