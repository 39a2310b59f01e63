// The pure rules of the library and search loaders, shared with their tests.
//
// THREAD-SAFETY: pure functions; any thread.
#ifndef APP_INTERNAL_APP_STATE_H_
#define APP_INTERNAL_APP_STATE_H_

#include <string>
#include <string_view>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/emby/backend.h"

namespace orvan::app {

// The virtual library of every box set of the server.
inline constexpr std::string_view kCollectionsID = "__collections__";

// The library page cache key: id|favourites|sort|order|unplayed|favourites-filter,
// flags as "true" or "false".
std::string libCacheKey(std::string_view library_id, bool favorites, std::string_view sort, std::string_view order,
                        bool only_unplayed, bool only_favorites);
// Whether a library lists box sets: the virtual collections library, or one of
// |views| with that id whose collection type is "boxsets" in any case.
bool collectionMode(std::string_view library_id, const ItemList& views);
// The item types a search asks for under a type chip: the chip's type alone, or
// every searchable type for "all" and for no chip.
std::vector<std::string> searchTypes(std::string_view filter);

// The item types of a genre media filter: "Movie" or "Series" alone, else both.
std::vector<std::string> genreTypes(std::string_view filter);
// The genre detail cache key: genre:key|filter|sort|order|unplayed|favourites.
std::string genreDetailCacheKey(std::string_view key, std::string_view filter, std::string_view sort,
                                std::string_view order, bool only_unplayed, bool only_favorites);
// Folds raw genre names into cards through the catalogue, in popularity order,
// each with a backdrop distinct from the more popular cards' while one is
// left. Without a backend no image addresses are made. Reads only immutable
// data: safe on any thread.
std::vector<genreCardData> buildGenreCards(const emby::Backend* backend, const emby::ItemList& genres,
                                           const emby::ItemList& titles);
// A sorted copy: "alpha" by the lower-cased name of the language, else by count
// (larger first) and then the lower-cased English name; bytes, not collation.
std::vector<genreCardData> sortGenreCards(const std::vector<genreCardData>& cards, std::string_view mode,
                                          bool chinese);

// Rows of one page of a season's episode list.
inline constexpr int64_t kEpisodesPerPage = 24;
// The season a series page opens: the continue episode's season by id, else by
// its season number, else the first numbered season with unplayed episodes,
// else the first numbered one, else the first; none only without seasons.
ItemPtr seasonToOpen(const ItemList& seasons, const ItemPtr& next_ep);
// The episode a season's list offers and the page that shows it.
struct episodeChoice {
  ItemPtr episode;  // A fresh copy, or none.
  int64_t page = 0;
};
// For the episodes of |season_id|: the target when it belongs to |series_id|
// (the list's copy of it, completed with the ids and, when the list knows no
// position, the target's user data), else the season's next episode.
episodeChoice chooseSeasonEpisode(const ItemList& episodes, std::string_view series_id, std::string_view season_id,
                                  const ItemPtr& target);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_STATE_H_
