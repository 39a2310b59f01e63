// Browse queries, single items, segments and the two user flags.
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "app/internal/plex/backend.h"
#include "app/internal/plex/mapping.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace orvan::plex {

using emby::BaseItem;
using emby::ItemList;
using vesk::Context;

namespace {

// Zero and negative limits both mean that the caller set none.
int64_t OrDefault(int64_t limit, int64_t def) { return limit > 0 ? limit : def; }

vesk::QueryValues Page(int64_t start, int64_t size) {
  vesk::QueryValues q;
  q.Set("X-Plex-Container-Start", fmt::format("{}", start));
  q.Set("X-Plex-Container-Size", fmt::format("{}", size));
  return q;
}

// The container's own list wins, and only when it is empty are the hubs flattened, in their order.
// The entries are moved out, so the container must not be read for them afterwards.
std::vector<plexMetadata> HubMetadata(plexContainer& c) {
  if (!c.Metadata.empty()) return std::move(c.Metadata);
  std::vector<plexMetadata> all;
  for (auto& hub : c.Hub) {
    for (auto& m : hub.Metadata) all.push_back(std::move(m));
  }
  return all;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

// Lookups in the result must use lower-case keys, since nothing folds the case of the key that is
// searched for.
std::set<std::string> LowerSet(const std::vector<std::string>& v) {
  std::set<std::string> out;
  for (const auto& s : v) out.insert(vesk::AsciiLower(s));
  return out;
}

}  // namespace

// Maps a sort field to the server's name for it and adds the direction: " DateCreated " with
// "Descending" gives "addedAt:desc". Any order other than "Descending" sorts upwards. An unknown
// field gives an empty string, on which GetItems leaves the sort out.
std::string plexSortParam(std::string_view sort_by, std::string_view sort_order) {
  const std::string field = vesk::AsciiLower(vesk::TrimSpace(sort_by));
  std::string sort;
  if (field == "name" || field == "sortname") sort = "titleSort";
  else if (field == "datecreated") sort = "addedAt";
  else if (field == "premieredate" || field == "productionyear") sort = "originallyAvailableAt";
  else if (field == "communityrating") sort = "audienceRating";
  else return "";
  return sort + (vesk::EqualFoldAscii(sort_order, "Descending") ? ":desc" : ":asc");
}

// Favourites are kept on this side, in the store if there is one and otherwise in the session's
// map. The map is shared between threads and is read under the lock.
bool Backend::isFavorite(std::string_view item_id) const {
  if (item_id.empty()) return false;
  if (store_) return store_->GetLocalMediaState(favNamespace(), item_id).IsFavorite;
  std::shared_lock lock(mu_);
  auto it = s_.mem_favs.find(std::string(item_id));
  return it != s_.mem_favs.end() && it->second;
}

std::vector<std::string> Backend::listFavoriteIDs() const {
  std::vector<std::string> ids;
  if (store_) {
    for (const auto& [id, state] : store_->ListLocalMediaStates(favNamespace())) {
      // A store entry can exist without being a favourite, since SetFavorite clears the flag there
      // and does not remove the entry.
      if (state.IsFavorite) ids.push_back(id);
    }
    return ids;
  }
  std::shared_lock lock(mu_);
  for (const auto& [id, fav] : s_.mem_favs) {
    if (fav) ids.push_back(id);
  }
  return ids;
}

// Sends nothing to the server, which is why the context is unused. An empty id is accepted and
// changes nothing.
vesk::Status Backend::SetFavorite(const Context&, std::string_view item_id, bool favorite) {
  if (item_id.empty()) return vesk::Ok();
  if (store_) {
    return store_->UpdateLocalMediaState(favNamespace(), item_id,
                                         [favorite](config::LocalMediaState& s) { s.IsFavorite = favorite; });
  }
  std::unique_lock lock(mu_);
  if (favorite) {
    s_.mem_favs[std::string(item_id)] = true;
  } else {
    // Removing the entry keeps the map down to real favourites; isFavorite treats a missing id as
    // false.
    s_.mem_favs.erase(std::string(item_id));
  }
  return vesk::Ok();
}

// The server keeps the played flag, so unlike SetFavorite this makes a request and can fail with
// its error. Nothing is changed locally.
vesk::Status Backend::SetPlayed(const Context& ctx, std::string_view item_id, bool played) {
  vesk::QueryValues q;
  q.Set("identifier", "com.plexapp.plugins.library");
  q.Set("key", std::string(item_id));
  return doJSON(ctx, "GET", played ? "/:/scrobble" : "/:/unscrobble", &q);
}

// Overwrites the flag with the local one. The lookup goes by item.ID, so the item has to be mapped
// before it is decorated.
void Backend::decorateItem(BaseItem& item) const { item.UserData.IsFavorite = isFavorite(item.ID); }

void Backend::decorateItems(ItemList& items) const {
  for (auto& item : items) decorateItem(item);
}

// Shared by the simple browse calls: fetch, map each entry, then add the favourite flags. With
// hubs_fallback set, entries that arrive grouped in hubs are collected as well; without it only
// the container's own list counts.
vesk::Result<ItemList> Backend::metadataList(const Context& ctx, const std::string& path,
                                             const vesk::QueryValues* query, bool hubs_fallback) {
  plexEnvelope env;
  RETURN_IF_ERROR(doJSON(ctx, "GET", path, query, &env));
  std::vector<plexMetadata> entries =
      hubs_fallback ? HubMetadata(env.MediaContainer) : std::move(env.MediaContainer.Metadata);
  ItemList items;
  items.reserve(entries.size());
  for (auto& m : entries) items.push_back(mapPlexItem(std::move(m)));
  decorateItems(items);
  return items;
}

vesk::Result<ItemList> Backend::GetViews(const Context& ctx) {
  plexEnvelope env;
  RETURN_IF_ERROR(doJSON(ctx, "GET", "/library/sections", nullptr, &env));
  ItemList views;
  for (const auto& d : env.MediaContainer.Directory) {
    const std::string type = vesk::AsciiLower(d.Type);
    // Only film and series sections become views, so a music section, for example, is left out.
    // The section key becomes the view's ID, which GetItems and GetGenres later put into their
    // paths.
    if (type != "movie" && type != "show") continue;
    BaseItem v;
    v.ID = d.Key;
    v.Name = d.Title;
    v.Type = "CollectionFolder";
    v.CollectionType = type == "movie" ? "movies" : "tvshows";
    views.push_back(std::move(v));
  }
  return views;
}

vesk::Result<ItemList> Backend::GetResumeItems(const Context& ctx, int64_t limit) {
  vesk::QueryValues q = Page(0, OrDefault(limit, 16));
  q.Set("includeMarkers", "1");
  // Any failure of the first request leads to the second, whose result or error is then returned.
  // An empty but successful answer is final and does not lead to /library/onDeck.
  if (auto items = metadataList(ctx, "/hubs/continueWatching", &q, true)) return items;
  return metadataList(ctx, "/library/onDeck", &q, false);
}

vesk::Result<ItemList> Backend::GetNextUp(const Context& ctx, int64_t limit) {
  vesk::QueryValues q = Page(0, OrDefault(limit, 16));
  plexEnvelope env;
  RETURN_IF_ERROR(doJSON(ctx, "GET", "/library/onDeck", &q, &env));
  ItemList items;
  for (auto& m : env.MediaContainer.Metadata) {
    // The filter runs after the server has applied the limit, so the list can be shorter than
    // asked for: 16 entries of which 5 are films give 11 episodes.
    if (vesk::EqualFoldAscii(m.Type, "episode")) items.push_back(mapPlexItem(std::move(m)));
  }
  decorateItems(items);
  return items;
}

vesk::Result<ItemList> Backend::GetLatest(const Context& ctx, std::string_view parent_id, int64_t limit) {
  vesk::QueryValues q = Page(0, OrDefault(limit, 16));
  const std::string path = parent_id.empty() ? std::string("/library/recentlyAdded")
                                             : "/library/sections/" + vesk::PathSegment(parent_id) + "/recentlyAdded";
  return metadataList(ctx, path, &q, false);
}

vesk::Result<ItemList> Backend::GetSeasons(const Context& ctx, std::string_view series_id) {
  return metadataList(ctx, "/library/metadata/" + vesk::PathSegment(series_id) + "/children", nullptr, false);
}

// A season lists its direct children, and then the series id is not used. Without a season,
// allLeaves returns the episodes of the whole series in one reply, which the two series calls
// below build on.
vesk::Result<ItemList> Backend::GetEpisodes(const Context& ctx, std::string_view series_id,
                                            std::string_view season_id) {
  if (!season_id.empty()) {
    return metadataList(ctx, "/library/metadata/" + vesk::PathSegment(season_id) + "/children", nullptr, false);
  }
  return metadataList(ctx, "/library/metadata/" + vesk::PathSegment(series_id) + "/allLeaves", nullptr, false);
}

vesk::Result<ItemList> Backend::GetSeriesResume(const Context& ctx, std::string_view series_id) {
  ASSIGN_OR_RETURN(ItemList all, GetEpisodes(ctx, series_id, ""));
  ItemList out;
  for (auto& e : all) {
    // Started but not finished: an episode without a position has not been begun, and one marked
    // as played no longer needs resuming.
    if (e.UserData.PlaybackPositionTicks > 0 && !e.UserData.Played) out.push_back(std::move(e));
  }
  return out;
}

// Returns at most one episode, the first unplayed one in the server's order, even if it has been
// partly watched. If all are played the list is empty, which is not an error.
vesk::Result<ItemList> Backend::GetSeriesNextUp(const Context& ctx, std::string_view series_id) {
  ASSIGN_OR_RETURN(ItemList all, GetEpisodes(ctx, series_id, ""));
  for (auto& e : all) {
    if (!e.UserData.Played) return ItemList{std::move(e)};
  }
  return ItemList{};
}

vesk::Result<ItemList> Backend::GetSimilar(const Context& ctx, std::string_view item_id, int64_t limit) {
  vesk::QueryValues q;
  q.Set("count", fmt::format("{}", OrDefault(limit, 12)));
  // Related titles can come grouped in hubs, so the fallback is switched on here.
  return metadataList(ctx, "/library/metadata/" + vesk::PathSegment(item_id) + "/related", &q, true);
}

// The one place where a single item is read. GetItem, GetMediaSegments and the favourites branch
// of GetItems go through it, so each of them also fills the duration cache.
vesk::Result<plexMetadata> Backend::fetchMetadata(const Context& ctx, std::string_view item_id) {
  vesk::QueryValues q;
  q.Set("includeChapters", "1");
  q.Set("includeMarkers", "1");
  plexEnvelope env;
  RETURN_IF_ERROR(doJSON(ctx, "GET", "/library/metadata/" + vesk::PathSegment(item_id), &q, &env));
  // A successful reply can still be empty. It is turned into a not-found error here, so that
  // callers can rely on having an entry.
  if (env.MediaContainer.Metadata.empty()) {
    return vesk::Failf(vesk::ErrorCode::kNotFound, "plex: metadata {} not found", vesk::Quote(item_id));
  }
  plexMetadata first = std::move(env.MediaContainer.Metadata.front());
  // A duration of zero means that it is not known, and caching it would replace a good value. The
  // lock is taken only after the reply has arrived, so other threads never wait for the network.
  if (first.Duration > 0) {
    std::unique_lock lock(mu_);
    s_.dur_cache[std::string(item_id)] = first.Duration;
  }
  return first;
}

vesk::Result<BaseItem> Backend::GetItem(const Context& ctx, std::string_view item_id) {
  ASSIGN_OR_RETURN(plexMetadata m, fetchMetadata(ctx, item_id));
  BaseItem item = mapPlexItem(std::move(m));
  decorateItem(item);
  return item;
}

vesk::Result<std::vector<emby::MediaSegment>> Backend::GetMediaSegments(const Context& ctx,
                                                                        std::string_view item_id) {
  ASSIGN_OR_RETURN(plexMetadata m, fetchMetadata(ctx, item_id));
  std::vector<emby::MediaSegment> out;
  for (const auto& mk : m.Marker) {
    const std::string type = vesk::AsciiLower(mk.Type);
    // Credits are called "Outro" on this side. Markers of other types get no kind and are skipped,
    // as are those whose end is not after their start, since they cover no time.
    const char* kind = type == "intro" ? "Intro" : type == "credits" ? "Outro" : nullptr;
    if (kind == nullptr || mk.StartTimeOffset >= mk.EndTimeOffset) continue;
    emby::MediaSegment seg;
    seg.ID = fmt::format("{}", mk.ID);
    seg.ItemID = item_id;
    seg.Type = kind;
    // The server counts in milliseconds and the segments in ticks, so both ends have to be
    // converted.
    seg.StartTicks = MsToTicks(mk.StartTimeOffset);
    seg.EndTicks = MsToTicks(mk.EndTimeOffset);
    out.push_back(std::move(seg));
  }
  return out;
}

// With a parent only that section is asked, otherwise every view is. The last parameter is
// ignored.
vesk::Result<ItemList> Backend::GetGenres(const Context& ctx, std::string_view parent_id,
                                          const std::vector<std::string>&) {
  std::vector<std::string> sections;
  if (!parent_id.empty()) {
    sections.emplace_back(parent_id);
  } else {
    ASSIGN_OR_RETURN(ItemList views, GetViews(ctx));
    for (const auto& v : views) sections.push_back(v.ID);
  }
  ItemList genres;
  // Shared by all sections, so a genre found in several appears once, with the key from the first:
  // "Drama" followed by "drama" leaves only "Drama".
  std::unordered_set<std::string> seen;
  for (const auto& section : sections) {
    // A section that fails is skipped; a cancel is no failure of the sections left.
    RETURN_IF_ERROR(ctx.Check());
    plexEnvelope env;
    if (!doJSON(ctx, "GET", "/library/sections/" + vesk::PathSegment(section) + "/genre", nullptr, &env)) continue;
    for (const auto& d : env.MediaContainer.Directory) {
      std::string title(vesk::TrimSpace(d.Title));
      // Titles come in the library's language, so the case is folded for every letter.
      if (title.empty() || !seen.insert(vesk::ToLower(title)).second) continue;
      BaseItem g;
      g.ID = d.Key;
      g.Name = std::move(title);
      g.Type = "Genre";
      genres.push_back(std::move(g));
    }
  }
  // A cancel during the last request looks like a skipped section in the loop. Without this check
  // the incomplete list would be returned as a success.
  RETURN_IF_ERROR(ctx.Check());
  return genres;
}

vesk::Result<ItemList> Backend::SearchPersons(const Context& ctx, std::string_view search, int64_t limit) {
  const std::string text(vesk::TrimSpace(search));
  // A blank search gives an empty list without asking the server.
  if (text.empty()) return ItemList{};
  vesk::QueryValues q;
  q.Set("query", text);
  q.Set("limit", fmt::format("{}", OrDefault(limit, 12)));
  plexEnvelope env;
  RETURN_IF_ERROR(doJSON(ctx, "GET", "/hubs/search", &q, &env));
  ItemList people;
  for (const auto& hub : env.MediaContainer.Hub) {
    // The search answers with hubs of many kinds, and only these two hold people. Their entries
    // are read directly into Person items and do not pass through mapPlexItem.
    if (!vesk::EqualFoldAscii(hub.Type, "actor") && !vesk::EqualFoldAscii(hub.Type, "director")) continue;
    for (const auto& m : hub.Metadata) {
      BaseItem p;
      p.ID = m.RatingKey;
      p.Name = m.Title;
      p.Type = "Person";
      people.push_back(std::move(p));
    }
  }
  return people;
}

// Takes the first of four routes that applies: favourites, search, one parent, or all views. The
// order matters, because a favourites query ignores the search term and a search ignores the
// parent.
vesk::Result<emby::ItemsResponse> Backend::GetItems(const Context& ctx, const emby::LibraryQuery& query) {
  const int64_t limit = OrDefault(query.Limit, 200);
  emby::ItemsResponse resp;

  if (query.OnlyFavorites) {
    for (const auto& id : listFavoriteIDs()) {
      // A favourite the server no longer has is left out, but not the ones after a cancel.
      RETURN_IF_ERROR(ctx.Check());
      // The server keeps no list of these favourites, so each one costs a request of its own.
      auto m = fetchMetadata(ctx, id);
      if (!m) continue;
      // The parent may be a library section or the item directly above, such as the season of an
      // episode. The section id is a number and is formatted so that it can be compared with the
      // text.
      if (!query.ParentID.empty() && fmt::format("{}", m->LibrarySectionID) != query.ParentID &&
          m->ParentRatingKey != query.ParentID) {
        continue;
      }
      BaseItem item = mapPlexItem(std::move(*m));
      decorateItem(item);
      // The played flag is known only after mapping, so this filter cannot run earlier.
      if (query.OnlyUnplayed && item.UserData.Played) continue;
      resp.Items.push_back(std::move(item));
    }
    RETURN_IF_ERROR(ctx.Check());
    // Counted after the filters, so the total matches what is returned.
    resp.TotalRecordCount = static_cast<int64_t>(resp.Items.size());
    return resp;
  }

  if (const std::string term(vesk::TrimSpace(query.SearchTerm)); !term.empty()) {
    vesk::QueryValues q;
    q.Set("query", term);
    q.Set("limit", fmt::format("{}", limit));
    plexEnvelope env;
    RETURN_IF_ERROR(doJSON(ctx, "GET", "/hubs/search", &q, &env));
    const std::set<std::string> wanted = LowerSet(query.IncludeTypes);
    // Other hubs in the answer, such as people, are not library items and are passed over. Hub
    // types are compared in lower case, as they are listed here.
    static const std::set<std::string> kHubTypes = {"movie", "show", "episode", "collection"};
    for (const auto& hub : env.MediaContainer.Hub) {
      if (!kHubTypes.contains(vesk::AsciiLower(hub.Type))) continue;
      for (auto& m : hub.Metadata) {
        BaseItem item = mapPlexItem(std::move(m));
        decorateItem(item);
        // Compares the mapped type, not the server's own, since the query names its types in the
        // terms of the mapped items. An empty set lets everything through.
        if (wanted.empty() || wanted.contains(vesk::AsciiLower(item.Type))) resp.Items.push_back(std::move(item));
      }
    }
    resp.TotalRecordCount = static_cast<int64_t>(resp.Items.size());
    return resp;
  }

  if (!query.ParentID.empty()) {
    // On this route the server does the paging, sorting and filtering, so the options are
    // translated into its parameters and not applied afterwards.
    vesk::QueryValues q = Page(query.StartIndex, limit);
    if (std::string sort = plexSortParam(query.SortBy, query.SortOrder); !sort.empty()) q.Set("sort", sort);
    if (query.OnlyUnplayed) q.Set("unwatched", "1");
    if (!query.Genres.empty()) q.Set("genre", Joined(query.Genres));
    if (!query.PersonIDs.empty()) q.Set("actor", Joined(query.PersonIDs));
    const std::string parent = vesk::PathSegment(query.ParentID);
    // Collections have a path of their own, used only when "BoxSet" is the single type asked for.
    // Mixed with other types, the query goes to the general list.
    const bool collections = query.IncludeTypes.size() == 1 && query.IncludeTypes[0] == "BoxSet";
    const std::string path = "/library/sections/" + parent + (collections ? "/collections" : "/all");
    plexEnvelope env;
    if (auto first = doJSON(ctx, "GET", path, &q, &env); !first) {
      // Shows, seasons and collections are browsed through their children.
      env = plexEnvelope{};
      // If the children cannot be read either, the error of the first request is returned, since
      // that one was for the path the query asked for.
      if (!doJSON(ctx, "GET", "/library/metadata/" + parent + "/children", &q, &env)) {
        return vesk::Fail(std::move(first).error());
      }
    }
    resp.Items.reserve(env.MediaContainer.Metadata.size());
    for (auto& m : env.MediaContainer.Metadata) resp.Items.push_back(mapPlexItem(std::move(m)));
    decorateItems(resp.Items);
    // TotalSize counts the whole list and not only this page: 950 with a page of 200 stays 950.
    // When it is missing and reads as 0, a page of 50 still gives 50.
    resp.TotalRecordCount = std::max<int64_t>(env.MediaContainer.TotalSize, static_cast<int64_t>(resp.Items.size()));
    return resp;
  }

  // Neither favourites, a search term nor a parent is set here. Each view is asked through
  // GetItems with its ID as the parent, so the nested call takes the route above and goes no
  // deeper.
  ASSIGN_OR_RETURN(ItemList views, GetViews(ctx));
  const std::set<std::string> wanted = LowerSet(query.IncludeTypes);
  // Expects lower-case names, because the wanted set has been lower-cased.
  auto wants = [&](std::initializer_list<const char*> kinds) {
    for (const char* k : kinds) {
      if (wanted.contains(k)) return true;
    }
    return false;
  };
  std::optional<vesk::Error> last_error;
  bool any_ok = false;
  for (const auto& view : views) {
    // A failing view is skipped, but a cancel ends them all.
    RETURN_IF_ERROR(ctx.Check());
    // A section without a key would run this path again for itself, without end.
    if (view.ID.empty()) continue;
    // Saves requests to views that cannot hold a wanted type: asking only for episodes skips the
    // film sections. With no types given, every view is asked.
    if (!wanted.empty()) {
      if (view.CollectionType == "movies" && !wants({"movie", "boxset"})) continue;
      if (view.CollectionType == "tvshows" && !wants({"series", "episode", "boxset"})) continue;
    }
    emby::LibraryQuery sub = query;
    sub.ParentID = view.ID;
    auto page = GetItems(ctx, sub);
    if (!page) {
      last_error = std::move(page).error();
      continue;
    }
    any_ok = true;
    for (auto& item : page->Items) {
      // The nested call does not filter its items by type, so that is done here before the lists
      // are merged.
      if (wanted.empty() || wanted.contains(vesk::AsciiLower(item.Type))) resp.Items.push_back(std::move(item));
    }
  }
  // One view that answers is enough for a success. The last error is returned only if every view
  // that was asked has failed; if none was asked, the result is empty.
  if (!any_ok && last_error) return vesk::Fail(std::move(*last_error));
  // Catches a cancel that struck in the last view after others had answered, which would otherwise
  // pass as a complete list.
  RETURN_IF_ERROR(ctx.Check());
  resp.TotalRecordCount = static_cast<int64_t>(resp.Items.size());
  return resp;
}

}  // namespace orvan::plex
