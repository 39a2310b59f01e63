// The browsing half of the file-source backend: views, listings, search, single
// items, the latest and resume shelves, all read from the share at call time.
#include <algorithm>

#include <fmt/format.h>

#include "app/internal/filesource/backend.h"
#include "app/internal/filesource/http_range.h"
#include "app/internal/filesource/media_names.h"
#include "app/internal/filesource/thumb_keys.h"
#include "framework/base/str_util.h"

namespace orvan::filesource {
namespace {

using emby::BaseItem;
using internal::isHiddenName;

// Levels below the starting folder: with 4, the walk reads that folder and four levels under it.
// The limit beside it counts videos collected, not folders read.
constexpr int kSearchDepth = 4;
constexpr size_t kSearchLimit = 400;
constexpr int kLatestDepth = 3;
constexpr size_t kLatestLimit = 200;
constexpr int64_t kDefaultShelfLimit = 16;
// Each folder given artwork costs one more listing from the share, so a page causes at most 48 of
// them.
constexpr int kMaxArtworkFolders = 48;
constexpr int64_t kFirstSidecarIndex = 100;

bool Contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string CollectionTypeFor(std::string_view name) {
  // Every letter: "FİLMLER" lower-cases to "filmler".
  std::string lower = vesk::ToLower(name);
  // The first match wins, so "TV Films" counts as movies. The Chinese words are looked for in the
  // name as given, since they have no case.
  if (Contains(lower, "movie") || Contains(lower, "film") || Contains(name, "电影")) return "movies";
  if (Contains(lower, "show") || Contains(lower, "tv") || Contains(lower, "series") || Contains(name, "剧"))
    return "tvshows";
  return "folders";
}

// RFC 3339 in UTC with whole seconds; empty for an unknown time.
std::string PremiereDate(const TimePoint& t) {
  if (!t) return "";
  // Floor goes to the earlier second before 1970 as well: half a second before the epoch gives -1,
  // where a plain cast would give 0.
  return internal::Rfc3339Utc(
      std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count());
}

std::string ContainerOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return vesk::ToLower(name.substr(dot + 1));
}

bool InFolder(std::string_view path, std::string_view folder) {
  if (folder == "/" || path == folder) return true;
  // The slash test keeps "/Films2/a.mkv" out of "/Films". The folder must come without a trailing
  // slash, as the callers pass it through CleanPath.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The subtitle and image files of a listing, found by stem. Every video of a
// folder is matched against the same listing, and a folder of many episodes has
// as many subtitles and posters beside them: handing each video every one of
// them would make the folder cost the square of its size.
class Companions {
 public:
  // Entries are copied, so the object does not depend on the listing afterwards. The other two
  // lists hold positions in entries_, and a file such as "poster" stands in both of them.
  explicit Companions(const std::vector<Entry>& listing) {
    for (const Entry& e : listing) {
      if (e.IsDir || !(IsSubtitleFile(e.Name) || IsImageFile(e.Name))) continue;
      std::string stem = internal::LowerStem(e.Name);
      const size_t index = entries_.size();
      if (stem == "poster" || stem == "folder" || stem == "cover" || stem == "fanart" || stem == "backdrop")
        folder_art_.push_back(index);
      by_stem_.emplace_back(std::move(stem), index);
      entries_.push_back(e);
    }
    // For searches this by halves, which needs the order; equal stems then follow by position.
    std::sort(by_stem_.begin(), by_stem_.end());
  }

  // What can belong to |video|: the files whose stem begins with its stem, and
  // the folder's own artwork, in listing order.
  std::vector<Entry> For(const Entry& video) const {
    const std::string base = internal::LowerStem(video.Name);
    std::vector<size_t> picked = folder_art_;
    // Stems that begin with base lie next to each other once sorted, and the pair with 0 sorts
    // before or level with the first of them. For "s01e01" the loop takes "s01e01" and "s01e01.en"
    // and ends at "s01e02".
    for (auto it = std::lower_bound(by_stem_.begin(), by_stem_.end(), std::pair<std::string, size_t>(base, 0));
         it != by_stem_.end() && it->first.starts_with(base); ++it)
      picked.push_back(it->second);
    // Sorting the positions brings back listing order and puts duplicates side by side, which
    // unique needs. Beside "poster.mkv", an image with the stem "poster" is picked twice: as
    // folder artwork and by stem.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    std::vector<Entry> out;
    out.reserve(picked.size());
    for (size_t i : picked) out.push_back(entries_[i]);
    return out;
  }

 private:
  std::vector<Entry> entries_;  // Listing order.
  std::vector<std::pair<std::string, size_t>> by_stem_;  // Sorted.
  std::vector<size_t> folder_art_;
};

std::string ParentOf(std::string_view path) {
  size_t slash = path.rfind('/');
  // "/a.mkv" gives "/" and not an empty path; "/Films/b.mkv" gives "/Films".
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

namespace internal {

void sortFileItems(std::vector<BaseItem>& items, std::string_view sort_by, std::string_view sort_order) {
  // Both names sort by the same field. Its dates are UTC text of fixed width, so comparing the
  // text compares the times, and an unknown date, being empty, comes before the others when
  // ascending.
  bool by_date = vesk::EqualFoldAscii(sort_by, "DateCreated") || vesk::EqualFoldAscii(sort_by, "PremiereDate");
  bool descending = vesk::EqualFoldAscii(sort_order, "Descending");
  // Lower-cased once: the comparison runs n log n times. Every letter is folded,
  // not only ASCII: "Élan" must not sort before "éclair", nor "Б" before "а".
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i)
    keys.emplace_back(by_date ? items[i].PremiereDate : vesk::ToLower(items[i].Name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    bool fa = items[a.second].Type == "Folder";
    bool fb = items[b.second].Type == "Folder";
    // Settled before the direction is looked at, so folders lead in descending order too.
    if (fa != fb) return fa;
    // Swapping the operands, not negating the result, keeps equal keys "not less" both ways, as
    // std::sort requires.
    return descending ? b.first < a.first : a.first < b.first;
  });
  std::vector<BaseItem> sorted;
  sorted.reserve(items.size());
  // Moved out once the sort is done, because the comparison still reads the items' types.
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

// A start of 0 or less means from the front, and a limit of 0 or less means no limit.
std::vector<BaseItem> paginateSlice(std::vector<BaseItem> items, int64_t start, int64_t limit) {
  size_t begin = 0;
  if (start > 0) {
    if (static_cast<uint64_t>(start) >= items.size()) return {};
    begin = static_cast<size_t>(start);
  }
  size_t end = items.size();
  // The limit is compared with what is left, not added to begin first, so a huge one cannot
  // overflow. With 25 items, start 20 and limit 10, five are left and the end stays at 25.
  if (limit > 0 && static_cast<uint64_t>(limit) < end - begin) end = begin + static_cast<size_t>(limit);
  return {std::make_move_iterator(items.begin() + begin), std::make_move_iterator(items.begin() + end)};
}

}  // namespace internal

// Works from the entry and the stored state without reading the share, so a listing can make one
// for each folder and fetch artwork later for the page it returns.
BaseItem Backend::buildFolderStub(const Entry& entry) const {
  auto parsed = internal::parseMediaFilename(entry.Name);
  BaseItem item;
  item.ID = entry.Path;
  item.Type = "Folder";
  item.Name = parsed.Title;
  item.ProductionYear = parsed.Year;
  item.UserData.IsFavorite = getLocalState(entry.Path).IsFavorite;
  return item;
}

BaseItem Backend::buildFolderItem(const vesk::Context& ctx, const Entry& entry) {
  BaseItem item = buildFolderStub(entry);
  attachFolderArtwork(ctx, item);
  return item;
}

void Backend::attachFolderArtwork(const vesk::Context& ctx, BaseItem& item) {
  auto listing = fs_->ReadDir(ctx, item.ID);
  // An unreadable folder keeps its item, just without artwork. The caller has to check the context
  // afterwards, as a cancelled read looks the same here.
  if (!listing) return;
  auto art = internal::findFolderArtwork(*listing, "");
  if (art.Poster.empty() && videoThumbnailsEnabled()) {
    const Entry* pick = nullptr;
    std::string pick_key;
    for (const Entry& e : *listing) {
      if (e.IsDir || isHiddenName(e.Name) || !IsVideoFile(e.Name) || e.Size < 1) continue;
      // The smallest folded path is chosen, not the first one listed, so the picture stays the
      // same when the share lists the files in another order.
      std::string key = vesk::ToLower(e.Path);
      if (pick == nullptr || key < pick_key) {
        pick = &e;
        pick_key = std::move(key);
      }
    }
    if (pick != nullptr) {
      art.Poster = internal::makeVideoThumbTag(*pick);
      // The backdrop is borrowed only along with a video thumbnail; a poster image found in the
      // folder is not reused for it.
      if (art.Backdrop.empty()) art.Backdrop = art.Poster;
    }
  }
  if (!art.Poster.empty()) item.ImageTags["Primary"] = art.Poster;
  if (!art.Backdrop.empty()) item.BackdropImageTags = {art.Backdrop};
}

// The listing may be the whole folder or just what Companions picked for this file. The share is
// not read here, so the caller decides how often that happens.
BaseItem Backend::buildVideoItem(const std::vector<Entry>& listing, const Entry& file) const {
  auto parsed = internal::parseMediaFilename(file.Name);
  config::LocalMediaState state = getLocalState(file.Path);
  BaseItem item;
  item.ID = file.Path;
  item.Name = parsed.Title;
  item.Type = parsed.IsEpisode ? "Episode" : "Movie";
  item.ProductionYear = parsed.Year;
  item.SeriesName = parsed.SeriesName;
  item.ParentIndexNumber = parsed.Season;
  item.IndexNumber = parsed.Episode;
  item.PremiereDate = PremiereDate(file.ModTime);
  // The running time comes from the stored watch state, not from the file.
  item.RunTimeTicks = state.DurationTicks;

  auto art = internal::findFolderArtwork(listing, file.Name);
  // The thumbnail tag fills gaps only: artwork found beside the file comes first. An empty file
  // gets no tag, as there is no picture to take from it.
  if (videoThumbnailsEnabled() && file.Size > 0) {
    std::string tag = internal::makeVideoThumbTag(file);
    if (art.Poster.empty()) art.Poster = tag;
    if (art.Backdrop.empty()) art.Backdrop = tag;
  }
  if (!art.Poster.empty()) item.ImageTags["Primary"] = art.Poster;
  if (!art.Backdrop.empty()) item.BackdropImageTags = {art.Backdrop};

  emby::MediaSource source;
  // The share path serves as ID, path and stream address alike, and GetItem takes it back as an
  // item ID.
  source.ID = source.Path = source.DirectStreamUrl = file.Path;
  source.Name = file.Name;
  source.Container = ContainerOf(file.Name);
  source.Size = file.Size;
  source.RunTimeTicks = state.DurationTicks;
  source.SupportsDirectPlay = source.SupportsDirectStream = true;
  // Indexes follow the order in which the matches come: the first subtitle gets 100, the next 101.
  int64_t index = kFirstSidecarIndex;
  for (auto& sub : internal::matchSidecarSubtitles(file, listing)) {
    emby::MediaStream stream;
    stream.Type = "Subtitle";
    stream.IsExternal = true;
    stream.Index = index++;
    stream.Codec = sub.Codec;
    stream.Language = sub.Language;
    stream.Title = stream.DisplayTitle = sub.Title;
    stream.DeliveryUrl = sub.Entry.Path;
    source.MediaStreams.push_back(std::move(stream));
  }
  item.MediaSources.push_back(std::move(source));

  item.UserData.PlaybackPositionTicks = state.PositionTicks;
  // Both must be above zero, which also rules out a division by zero. Position 300 of 10,000 gives
  // 3.0.
  if (state.PositionTicks > 0 && state.DurationTicks > 0)
    item.UserData.PlayedPercentage =
        100.0 * static_cast<double>(state.PositionTicks) / static_cast<double>(state.DurationTicks);
  item.UserData.Played = state.Played;
  item.UserData.IsFavorite = state.IsFavorite;
  return item;
}

// Has no way to report an error: folders it cannot read and a cancel both just shorten the list,
// so callers check the context before they use it.
std::vector<BaseItem> Backend::walkVideos(const vesk::Context& ctx, const std::string& folder, int depth,
                                          size_t limit) {
  std::vector<BaseItem> out;
  walkInto(ctx, folder, depth, limit, out);
  return out;
}

void Backend::walkInto(const vesk::Context& ctx, const std::string& folder, int depth, size_t limit,
                       std::vector<BaseItem>& out) {
  // Depth 0 still reads this folder, while its subfolders arrive with -1 and stop here.
  if (depth < 0 || out.size() >= limit || ctx.Done()) return;
  auto listing = fs_->ReadDir(ctx, folder);
  if (!listing) return;
  const Companions companions(*listing);
  for (const Entry& e : *listing) {
    // Tested again for each entry, since a subfolder walked in this loop may have filled the list.
    if (out.size() >= limit) return;
    if (isHiddenName(e.Name)) continue;
    if (e.IsDir) {
      walkInto(ctx, e.Path, depth - 1, limit, out);
    } else if (IsVideoFile(e.Name)) {
      out.push_back(buildVideoItem(companions.For(e), e));
    }
  }
}

vesk::Result<emby::ItemList> Backend::GetViews(const vesk::Context& ctx) {
  if (isClosed()) return vesk::Fail(ClosedError());
  // A root that cannot be read is an error here, unlike a folder met during a walk: without it
  // there is nothing to show.
  ASSIGN_OR_RETURN(auto listing, fs_->ReadDir(ctx, "/"));
  emby::ItemList views;
  bool root_has_videos = false;
  for (const Entry& e : listing) {
    if (isHiddenName(e.Name)) continue;
    if (e.IsDir) {
      BaseItem view;
      view.ID = e.Path;
      view.Name = e.Name;
      view.Type = "CollectionFolder";
      view.CollectionType = CollectionTypeFor(e.Name);
      views.push_back(std::move(view));
    } else if (IsVideoFile(e.Name)) {
      root_has_videos = true;
    }
  }
  // The root joins as a view when videos lie directly in it, which no folder view would show, or
  // when there are no folders, so a successful call does not return an empty list.
  if (views.empty() || root_has_videos) {
    BaseItem root;
    root.ID = "/";
    root.Name = ServerName();
    root.Type = "CollectionFolder";
    root.CollectionType = "folders";
    views.insert(views.begin(), std::move(root));
  }
  return views;
}

// Takes the first of four ways that fits: nothing for box sets, favourites from the stored state,
// a search by walking, or the plain listing of one folder.
vesk::Result<emby::ItemsResponse> Backend::GetItems(const vesk::Context& ctx, const emby::LibraryQuery& query) {
  if (isClosed()) return vesk::Fail(ClosedError());
  emby::ItemsResponse response;
  if (query.IncludeTypes.size() == 1 && vesk::EqualFoldAscii(query.IncludeTypes[0], "BoxSet")) return response;
  std::string folder = CleanPath(query.ParentID);

  // Starts from the stored paths and not from a walk, so favourites at any depth below the folder
  // are found without listing the tree.
  if (query.OnlyFavorites) {
    auto states = listLocalStates();
    std::vector<std::string> paths;
    for (const auto& [path, state] : states) {
      if (!state.IsFavorite || !InFolder(path, folder)) continue;
      if (query.OnlyUnplayed && state.Played) continue;
      paths.push_back(path);
    }
    std::vector<BaseItem> items;
    for (const std::string& path : paths) {
      // A favourite that has gone is left out; a cancel must not leave out the rest.
      RETURN_IF_ERROR(ctx.Check());
      // Looks the path up on the share again, as the stored state alone does not tell whether the
      // file still exists.
      auto item = GetItem(ctx, path);
      if (item) items.push_back(*std::move(item));
    }
    RETURN_IF_ERROR(ctx.Check());
    internal::sortFileItems(items, query.SortBy, query.SortOrder);
    response.TotalRecordCount = static_cast<int64_t>(items.size());
    response.Items = internal::paginateSlice(std::move(items), query.StartIndex, query.Limit);
    return response;
  }

  std::string term = vesk::ToLower(vesk::TrimSpace(query.SearchTerm));
  if (!term.empty()) {
    std::vector<BaseItem> walked = walkVideos(ctx, folder, kSearchDepth, kSearchLimit);
    // The walk skips what it cannot read, and a cancelled one reads nothing more.
    RETURN_IF_ERROR(ctx.Check());
    for (BaseItem& item : walked) {
      // The ID is the path, so a term also matches folder names: "films" finds "/Films/b.mkv".
      // Both sides are folded to lower case.
      if (Contains(vesk::ToLower(item.Name), term) || Contains(vesk::ToLower(item.ID), term))
        response.Items.push_back(std::move(item));
    }
    // Counts the matches among the videos the walk collected, 400 at most.
    response.TotalRecordCount = static_cast<int64_t>(response.Items.size());
    return response;
  }

  ASSIGN_OR_RETURN(auto listing, fs_->ReadDir(ctx, folder));
  const Companions companions(listing);
  std::vector<BaseItem> items;
  for (const Entry& e : listing) {
    if (isHiddenName(e.Name)) continue;
    if (e.IsDir) {
      items.push_back(buildFolderStub(e));
    } else if (IsVideoFile(e.Name)) {
      BaseItem item = buildVideoItem(companions.For(e), e);
      // Drops played videos before the count is taken; folders stay whatever they hold.
      if (query.OnlyUnplayed && item.UserData.Played) continue;
      items.push_back(std::move(item));
    }
  }
  internal::sortFileItems(items, query.SortBy, query.SortOrder);
  // Counted before the page is cut: of 60 items with a limit of 20, the caller gets 20 and the
  // total 60.
  response.TotalRecordCount = static_cast<int64_t>(items.size());
  response.Items = internal::paginateSlice(std::move(items), query.StartIndex, query.Limit);
  int artwork = 0;
  for (BaseItem& item : response.Items) {
    // Works on the finished page alone, so folders on other pages cost no reads. Those past the
    // 48th keep their stub without artwork.
    if (item.Type != "Folder" || artwork >= kMaxArtworkFolders) continue;
    if (ctx.Done()) break;
    attachFolderArtwork(ctx, item);
    ++artwork;
  }
  // Artwork is left out where a folder cannot be read, not where the call was cancelled.
  RETURN_IF_ERROR(ctx.Check());
  return response;
}

vesk::Result<BaseItem> Backend::GetItem(const vesk::Context& ctx, std::string_view item_id) {
  if (isClosed()) return vesk::Fail(ClosedError());
  std::string path = CleanPath(item_id);
  // Stat comes first because it fails for a missing path and tells folder from file, which need
  // different listings.
  ASSIGN_OR_RETURN(Entry entry, fs_->Stat(ctx, path));
  // The artwork and subtitles come from folders that may not be readable; a
  // cancel while they are read must not pass for an item without them.
  if (entry.IsDir) {
    BaseItem item = buildFolderItem(ctx, entry);
    RETURN_IF_ERROR(ctx.Check());
    return item;
  }
  std::vector<Entry> listing;
  // A file needs the folder around it, where its subtitles and artwork lie.
  if (auto siblings = fs_->ReadDir(ctx, ParentOf(path))) listing = *std::move(siblings);
  RETURN_IF_ERROR(ctx.Check());
  return buildVideoItem(listing, entry);
}

vesk::Result<emby::ItemList> Backend::GetLatest(const vesk::Context& ctx, std::string_view parent_id,
                                                int64_t limit) {
  if (isClosed()) return vesk::Fail(ClosedError());
  auto items = walkVideos(ctx, CleanPath(parent_id), kLatestDepth, kLatestLimit);
  RETURN_IF_ERROR(ctx.Check());
  // The dates are text that sorts by time, so the greater one is newer, and files with an unknown
  // time end up last. The choice is made among the first 200 videos the walk meets.
  std::sort(items.begin(), items.end(),
            [](const BaseItem& a, const BaseItem& b) { return a.PremiereDate > b.PremiereDate; });
  size_t keep = static_cast<size_t>(limit <= 0 ? kDefaultShelfLimit : limit);
  if (items.size() > keep) items.resize(keep);
  return items;
}

vesk::Result<emby::ItemList> Backend::GetResumeItems(const vesk::Context& ctx, int64_t limit) {
  if (isClosed()) return vesk::Fail(ClosedError());
  std::vector<std::pair<std::string, config::LocalMediaState>> entries;
  // A stored position is what makes an entry resumable; a played one is left out even if it holds
  // a position.
  for (auto& [path, state] : listLocalStates())
    if (state.PositionTicks > 0 && !state.Played) entries.emplace_back(path, state);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Last played comes first. The path settles equal times, so the shelf keeps one order from
    // call to call.
    if (!(a.second.LastPlayed == b.second.LastPlayed)) return b.second.LastPlayed < a.second.LastPlayed;
    return a.first < b.first;
  });
  size_t want = static_cast<size_t>(limit <= 0 ? kDefaultShelfLimit : limit);
  emby::ItemList items;
  for (const auto& [path, state] : entries) {
    // The limit counts items found, not entries tried: if 3 of the first 16 files are gone, the
    // loop goes on to later entries to fill the shelf.
    if (items.size() >= want) break;
    RETURN_IF_ERROR(ctx.Check());
    if (auto item = GetItem(ctx, path)) items.push_back(*std::move(item));
  }
  RETURN_IF_ERROR(ctx.Check());
  return items;
}

// The series ID is a folder path, and the season is not looked at: the result is that folder's own
// listing, which can hold subfolders beside the episodes.
vesk::Result<emby::ItemList> Backend::GetEpisodes(const vesk::Context& ctx, std::string_view series_id,
                                                  std::string_view /*season_id*/) {
  emby::LibraryQuery query;
  query.ParentID = std::string(series_id);
  query.NoRecursive = true;
  ASSIGN_OR_RETURN(auto response, GetItems(ctx, query));
  return std::move(response.Items);
}

}  // namespace orvan::filesource
