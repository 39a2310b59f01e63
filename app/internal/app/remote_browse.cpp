// Library browsing for the phone: the active backend's items as the phone's
// records, and artwork fetched for it. Runs on the server's request tasks; only
// the backend snapshot is read on the UI thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/internal/app/remote_adapter.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace orvan::app {

namespace {

// Answers the phone's home, list, detail and artwork requests from the active backend. Each
// request first takes a snapshot through activeRemoteClient and uses that client to its end. Items
// then pass through toRemoteMediaItem, which picks a picture and its shape, and majorityLandscape
// settles the shape of most lists from those picks. Artwork links made by remoteImgProxyURL carry
// the id, type, tag and size that RemoteItemImage takes to fetch the picture.
bool isBrowseable(std::string_view type) {
  return type == "Season" || type == "Series" || type == "BoxSet" || type == "Folder" || type == "CollectionFolder";
}

// These kinds are listed one folder level at a time, through NoRecursive, in RemoteList and
// RemoteDetail.
bool isFileSource(const config::ServerType& kind) { return kind == "webdav" || kind == "smb" || kind == "local"; }

double durationSeconds(int64_t ticks) {
  if (ticks <= 0) return 0;
  // A tick is 100 ns, so the whole-number division by 10 gives microseconds: 15000000 ticks become
  // 1500000 and then 1.5 seconds. Up to 9 ticks are dropped.
  return static_cast<double>(ticks / 10) / 1e6;
}

// A rating takes the place of the length, so a 2019 film of 5400 seconds reads "2019 · 1h 30m"
// without a rating and "2019 · ★ 7.5" with one. Folders get an empty line.
std::string subtitleLine(const emby::BaseItem& item, bool landscape, double duration) {
  std::vector<std::string> parts;
  // Minutes are rounded, not cut: 90 seconds show as "2m" and 3599 as "1h 0m". Lengths under 60
  // seconds are left out by the checks below.
  const int64_t minutes = static_cast<int64_t>(std::round(duration / 60));
  if (item.Type == "Episode") {
    if (landscape && !item.SeriesName.empty()) parts.push_back(item.SeriesName);
    if (std::string code = emby::EpisodeCode(item); !code.empty()) parts.push_back(std::move(code));
    if (duration >= 60) parts.push_back(fmt::sprintf("%dm", minutes));
  } else if (item.Type != "Folder" && item.Type != "CollectionFolder") {
    if (item.ProductionYear > 0) parts.push_back(fmt::sprintf("%d", item.ProductionYear));
    if (item.CommunityRating > 0) {
      parts.push_back(fmt::sprintf("★ %.1f", item.CommunityRating));
    } else if (duration >= 60) {
      parts.push_back(minutes < 60 ? fmt::sprintf("%dm", minutes)
                                   : fmt::sprintf("%dh %dm", minutes / 60, minutes % 60));
    }
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

// The backend's own percentage wins; the position is used only without one, so 300 ticks of 1200
// give 25. Values past the end are held at 100.
double progressPercent(const emby::BaseItem& item) {
  double share = 0;
  if (item.UserData.PlayedPercentage > 0) {
    share = item.UserData.PlayedPercentage / 100;
  } else if (item.RunTimeTicks > 0 && item.UserData.PlaybackPositionTicks > 0) {
    share = static_cast<double>(item.UserData.PlaybackPositionTicks) / static_cast<double>(item.RunTimeTicks);
  }
  share = std::min(share, 1.0) * 100;
  return share > 0 ? share : 0;
}

// Pictures with this tag prefix are treated as wide even though they are stored as Primary;
// toRemoteMediaItem relies on that in both of its branches.
bool isVThumb(std::string_view tag) { return tag.starts_with("vthumb:"); }

std::string ownPrimaryTag(const emby::BaseItem& item) {
  auto it = item.ImageTags.find("Primary");
  return it == item.ImageTags.end() ? std::string() : it->second;
}

// True when wide wins: at least one wide picture and no fewer wide than tall.
bool majorityLandscape(const std::vector<remote::MediaItem>& items) {
  // Items without a picture have no vote. Two wide and two tall give true, while an empty list
  // gives false because at least one wide picture is needed.
  int wide = 0, tall = 0;
  for (const remote::MediaItem& m : items) {
    if (m.ThumbURL.empty()) continue;
    (m.Landscape ? wide : tall)++;
  }
  return wide > 0 && wide >= tall;
}

std::vector<remote::MediaItem> toRemoteList(const emby::ItemList& items, bool landscape) {
  std::vector<remote::MediaItem> out;
  out.reserve(items.size());
  for (const emby::BaseItem& it : items) out.push_back(toRemoteMediaItem(it, landscape));
  return out;
}

vesk::Error notSignedIn() { return vesk::Error("not signed in"); }

// |fn| on a thread of its own, or here and now when no thread can start: the
// page is then put together one call after the other.
std::jthread startOrRun(const std::function<void()>& fn) {
  try {
    // The returned thread joins when destroyed, so callers wait by letting it go out of scope. As
    // |fn| may also run right here, a caller must not hold a lock that |fn| takes.
    return std::jthread(fn);
  } catch (const std::system_error&) {
    fn();
    return {};
  }
}

}  // namespace

std::string remoteImgProxyURL(const std::string& id, const std::string& type, const std::string& tag, int width,
                              int height) {
  // The empty string stands for "no picture": majorityLandscape skips such items, and
  // toRemoteMediaItem leaves Landscape unset for them.
  if (id.empty() || tag.empty()) return "";
  vesk::QueryValues q;
  q.Set("h", fmt::sprintf("%d", height));
  q.Set("id", id);
  q.Set("tag", tag);
  q.Set("type", type);
  q.Set("w", fmt::sprintf("%d", width));
  return "/api/img?" + q.Encode();
}

// |landscape| affects both the subtitle and the choice of picture. An item for which no tag is
// found is still returned, just without a ThumbURL.
remote::MediaItem toRemoteMediaItem(const emby::BaseItem& item, bool landscape) {
  remote::MediaItem m;
  m.ID = item.ID;
  m.Name = item.Name;
  m.Type = item.Type;
  m.Year = item.ProductionYear;
  m.Rating = item.CommunityRating;
  m.Overview = std::string(vesk::TrimSpace(item.Overview));
  m.Duration = durationSeconds(item.RunTimeTicks);
  m.Subtitle = subtitleLine(item, landscape, m.Duration);
  m.Progress = progressPercent(item);
  m.Played = item.UserData.Played;
  m.Browseable = isBrowseable(item.Type);
  // Playable is simply the opposite of Browseable, so a type that isBrowseable does not list is
  // offered for playing.
  m.Playable = !m.Browseable;
  m.SeriesID = item.SeriesID;
  m.SeriesName = item.SeriesName;
  m.SeasonNum = item.ParentIndexNumber;
  m.EpisodeNum = item.IndexNumber;

  std::string id, type, tag;
  bool wide = false;
  const emby::ImageRef bd = emby::BackdropImageInfo(item);
  const bool has_backdrop = !bd.ItemID.empty() && !bd.Tag.empty();
  // Episodes take the wide path even in a tall list. Their own picture comes first unless it is a
  // vthumb, then the backdrop; other items on this path use the backdrop only.
  if (landscape || item.Type == "Episode") {
    const std::string own = ownPrimaryTag(item);
    if (item.Type == "Episode" && !own.empty() && !isVThumb(own)) {
      id = item.ID, type = "Primary", tag = own;
    } else if (has_backdrop) {
      id = bd.ItemID, type = "Backdrop", tag = bd.Tag;
    }
    wide = !tag.empty();
  } else {
    const std::string own = ownPrimaryTag(item);
    // Tall tiles prefer the item's own picture, then the poster of its series. The backdrop is the
    // last resort and turns the tile wide.
    if (!own.empty()) {
      id = item.ID, type = "Primary", tag = own;
    } else if (!item.SeriesID.empty() && !item.SeriesPrimaryImageTag.empty()) {
      id = item.SeriesID, type = "Primary", tag = item.SeriesPrimaryImageTag;
    } else if (has_backdrop) {
      id = bd.ItemID, type = "Backdrop", tag = bd.Tag;
      wide = true;
    }
    if (isVThumb(tag)) wide = true;
  }
  if (!tag.empty()) {
    // The requested sizes match the two shapes: 480 by 270 is 16:9 and 320 by 480 is 2:3.
    m.ThumbURL = wide ? remoteImgProxyURL(id, type, tag, 480, 270) : remoteImgProxyURL(id, type, tag, 320, 480);
    m.Landscape = wide && !m.ThumbURL.empty();
  }
  return m;
}

// Being signed out is not an error here, unlike in the other requests: the phone gets a page with
// just the server name. A failed backend call likewise only leaves its own section empty.
vesk::Result<remote::HomeData> App::RemoteHome(const vesk::Context& ctx) {
  ASSIGN_OR_RETURN(const remoteSnap snap, activeRemoteClient(ctx));
  remote::HomeData home;
  home.ServerName = snap.name;
  if (!snap.cli || !snap.cli->Authenticated()) return home;
  if (home.ServerName.empty()) home.ServerName = snap.cli->ServerName();
  home.ServerType = snap.cli->ServerType();
  home.Authenticated = true;

  std::mutex mu;
  emby::ItemList views, resume;
  {
    // The inner block is what makes the results ready: both threads join at its closing brace, so
    // the code after it can read views and resume without the lock.
    std::jthread a = startOrRun([&] {
      if (auto v = snap.cli->GetViews(ctx); v) {
        std::lock_guard lock(mu);
        views = std::move(*v);
      }
    });
    std::jthread b = startOrRun([&] {
      if (auto r = snap.cli->GetResumeItems(ctx, 12); r) {
        std::lock_guard lock(mu);
        resume = std::move(*r);
      }
    });
  }
  for (const emby::BaseItem& v : views) {
    const std::string kind = vesk::AsciiLower(vesk::TrimSpace(v.CollectionType));
    // The kind is trimmed and lowercased first, so " Music" is skipped like "music". Views of any
    // other kind, an empty one included, are kept.
    if (kind == "music" || kind == "books" || kind == "playlists" || kind == "livetv") continue;
    remote::MediaItem lib;
    lib.ID = v.ID;
    lib.Name = v.Name;
    lib.Type = "CollectionFolder";
    lib.Browseable = true;
    home.Libraries.push_back(std::move(lib));
  }
  home.Resume = toRemoteList(resume, true);

  // Only the first four libraries get a shelf, which bounds the number of parallel requests; the
  // rest are still listed in Libraries.
  const size_t shelves = std::min<size_t>(home.Libraries.size(), 4);
  // The slots are sized before any task starts and each task writes only its own index, so no lock
  // is needed. Neither this vector nor home.Libraries may grow while tasks run, since they hold
  // references into both.
  std::vector<std::optional<remote::MediaShelf>> slots(shelves);
  {
    std::vector<std::jthread> tasks;
    for (size_t i = 0; i < shelves; ++i) {
      const remote::MediaItem& lib = home.Libraries[i];
      tasks.push_back(startOrRun([&ctx, &snap, &slots, &lib, i] {
        auto latest = snap.cli->GetLatest(ctx, lib.ID, 12);
        if (!latest || latest->empty()) return;
        remote::MediaShelf shelf;
        shelf.LibraryID = lib.ID;
        shelf.LibraryName = lib.Name;
        shelf.Items = toRemoteList(*latest, false);
        shelf.Landscape = majorityLandscape(shelf.Items);
        slots[i] = std::move(shelf);
      }));
    }
  }
  // Going through the slots keeps the library order whichever task finished first, and drops
  // libraries whose request failed or came back empty.
  for (auto& s : slots)
    if (s) home.Latest.push_back(std::move(*s));
  return home;
}

vesk::Result<remote::ListResponse> App::RemoteList(const vesk::Context& ctx, const std::string& parent_id,
                                                   const std::string& query, int64_t start, int64_t limit) {
  ASSIGN_OR_RETURN(const remoteSnap snap, activeRemoteClient(ctx));
  if (!snap.cli || !snap.cli->Authenticated()) return vesk::Fail(notSignedIn());
  emby::LibraryQuery q;
  q.ParentID = parent_id;
  q.SearchTerm = query;
  q.StartIndex = std::max<int64_t>(start, 0);
  // A limit out of range is replaced, not clamped: 120 stays 120, but 121 and 0 both become 60.
  q.Limit = limit >= 1 && limit <= 120 ? limit : 60;
  // A search is tested first, so on file sources too it sets the types and leaves NoRecursive at
  // its default.
  if (!query.empty()) {
    q.IncludeTypes = {"Movie", "Series", "Episode", "Video", "BoxSet"};
  } else if (isFileSource(snap.cli->ServerType())) {
    q.NoRecursive = true;
  } else {
    q.IncludeTypes = {"Movie", "Series", "BoxSet", "Video"};
    q.SortBy = "DateCreated,SortName";
    q.SortOrder = "Descending";
  }
  ASSIGN_OR_RETURN(emby::ItemsResponse got, snap.cli->GetItems(ctx, q));
  // A backend that ignores the page size is cut to it.
  if (static_cast<int64_t>(got.Items.size()) > q.Limit) got.Items.resize(static_cast<size_t>(q.Limit));
  remote::ListResponse out;
  out.Items = toRemoteList(got.Items, false);
  // This is the backend's count for the whole query, so it can be larger than the page returned.
  out.Total = got.TotalRecordCount;
  out.Landscape = majorityLandscape(out.Items);
  return out;
}

// Only the item itself is required. If its children, seasons or episodes cannot be fetched, the
// answer still succeeds with those lists empty.
vesk::Result<remote::ListResponse> App::RemoteDetail(const vesk::Context& ctx, const std::string& id,
                                                     const std::string& season_id) {
  ASSIGN_OR_RETURN(const remoteSnap snap, activeRemoteClient(ctx));
  if (!snap.cli || !snap.cli->Authenticated()) return vesk::Fail(notSignedIn());
  auto item = snap.cli->GetItem(ctx, id);
  if (!item) return vesk::Fail(vesk::Error::Wrap(item.error(), "item not found"));
  // A backend may report success with a blank item, so the empty ID is checked apart from the
  // error.
  if (item->ID.empty()) return vesk::Fail(vesk::Error("item not found: no such item"));
  remote::ListResponse out;
  out.Title = item->Name;
  out.Item = toRemoteMediaItem(*item, false);
  if (item->Type == "BoxSet" || item->Type == "Folder" || item->Type == "CollectionFolder") {
    emby::LibraryQuery q;
    q.ParentID = item->ID;
    q.Limit = 100;
    q.NoRecursive = isFileSource(snap.cli->ServerType());
    if (auto got = snap.cli->GetItems(ctx, q); got) {
      if (got->Items.size() > 100) got->Items.resize(100);
      out.Items = toRemoteList(got->Items, false);
      out.Landscape = majorityLandscape(out.Items);
      out.Total = got->TotalRecordCount;
    }
  } else if (item->Type == "Series") {
    emby::ItemList seasons;
    if (auto got = snap.cli->GetSeasons(ctx, item->ID); got) seasons = std::move(*got);
    for (const emby::BaseItem& s : seasons) {
      remote::MediaItem m;
      m.ID = s.ID;
      m.Name = s.Name;
      m.Type = "Season";
      m.Browseable = true;
      m.SeasonNum = s.IndexNumber;
      out.Seasons.push_back(std::move(m));
    }
    std::string chosen = season_id;
    // Without a season from the phone, the first resume entry that names one is chosen, else the
    // first season. A series with no seasons keeps an empty id, and the episodes are then asked
    // for with that.
    if (chosen.empty() && !seasons.empty()) {
      if (auto resume = snap.cli->GetSeriesResume(ctx, item->ID); resume) {
        for (const emby::BaseItem& r : *resume) {
          if (!r.SeasonID.empty()) {
            chosen = r.SeasonID;
            break;
          }
        }
      }
      if (chosen.empty()) chosen = seasons.front().ID;
    }
    out.SeasonID = chosen;
    if (auto eps = snap.cli->GetEpisodes(ctx, item->ID, chosen); eps) {
      // Episodes are converted as wide tiles, and the list is marked wide without a vote, even if
      // no episode has a picture.
      out.Items = toRemoteList(*eps, true);
      out.Landscape = true;
      out.Total = static_cast<int64_t>(out.Items.size());
    }
  }
  return out;
}

vesk::Result<remote::Image> App::RemoteItemImage(const vesk::Context& ctx, const std::string& id,
                                                 const std::string& type, const std::string& tag, int width,
                                                 int height) {
  ASSIGN_OR_RETURN(const remoteSnap snap, activeRemoteClient(ctx));
  if (!snap.cli || !snap.cli->Authenticated()) return vesk::Fail(notSignedIn());
  // The phone names the picture; only the kinds the library pages use are asked for.
  if (type != "Primary" && type != "Backdrop" && type != "Thumb") return vesk::Fail(vesk::Error("no artwork"));
  const std::string url = snap.cli->ImageURL(id, type, tag, width, height);
  if (url.empty()) return vesk::Fail(vesk::Error("no artwork"));
  // Holding the shared pointer keeps the client alive until the download is done.
  std::shared_ptr<vesk::HttpClient> hc = snap.cli->HTTPClient();
  if (!hc) {
    // Made once, on the first request that needs it, and shared by later ones; C++ guarantees that
    // racing first calls build only one.
    static vesk::HttpClient fallback;
    return fetchLimitedImage(ctx, fallback, url, "artwork");
  }
  return fetchLimitedImage(ctx, *hc, url, "artwork");
}

}  // namespace orvan::app
