// Browse operations: views, shelves, item lists, genres, people, details,
// seasons and episodes, similar items, segments, flags and image URLs.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/internal/emby/client.h"
#include "framework/base/str_util.h"

namespace orvan::emby {

namespace {

constexpr const char* kThreeImageTypes = "Primary,Backdrop,Thumb";
constexpr const char* kDefaultTypes = "Movie,Series";

std::string Num(int64_t v) { return fmt::format("{}", v); }

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

vesk::Error NotAuthenticated() { return vesk::Error("not authenticated"); }

template <class T>
vesk::Result<T> Unwrap(std::expected<T, Client::CallError>&& r) {
  if (!r) return vesk::Fail(std::move(r).error().error);
  return std::move(*r);
}

vesk::Status UnwrapStatus(std::expected<void, Client::CallError>&& r) {
  if (!r) return vesk::Fail(std::move(r).error().error);
  return vesk::Ok();
}

ItemList OnlySeries(ItemList items, std::string_view series_id) {
  ItemList out;
  for (auto& it : items) {
    if (it.SeriesID == series_id) out.push_back(std::move(it));
  }
  return out;
}

// The reply of the intro-skipper plug-in: segment name to seconds.
struct IntroSkipperEntry {
  double IntroStart = 0;
  double IntroEnd = 0;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("IntroStart", &IntroSkipperEntry::IntroStart),
                      Field("IntroEnd", &IntroSkipperEntry::IntroEnd)};
  }
};

// The plug-in's seconds are outside data: a value beyond the tick range holds at
// its ends, since converting it would be undefined.
int64_t SecondsToTicks(double s) {
  const double ticks = std::trunc(s * 10'000'000.0);
  if (std::isnan(ticks)) return 0;
  if (ticks >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (ticks <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ticks);
}

// The fields of items shown as cards, with one image each of the card kinds.
void SetCardFields(vesk::QueryValues& q, std::string fields) {
  q.Set("Fields", std::move(fields));
  q.Set("ImageTypeLimit", "1");
  q.Set("EnableImageTypes", kThreeImageTypes);
}

}  // namespace

vesk::QueryValues ItemsQuery(const LibraryQuery& q) {
  vesk::QueryValues v;
  v.Set("Recursive", q.NoRecursive ? "false" : "true");
  std::string fields = "PrimaryImageAspectRatio,ProductionYear,CommunityRating,OfficialRating,ChildCount,"
                       "RecursiveItemCount";
  if (q.IncludeGenres) fields += ",Genres";
  SetCardFields(v, std::move(fields));
  if (!q.ParentID.empty()) v.Set("ParentId", q.ParentID);
  if (!q.SearchTerm.empty()) v.Set("SearchTerm", q.SearchTerm);
  if (!q.PersonIDs.empty()) {
    v.Set("PersonIds", Join(q.PersonIDs, ","));
  } else if (std::string_view person = vesk::TrimSpace(q.Person); !person.empty()) {
    v.Set("Person", std::string(person));
  }
  if (!q.Genres.empty()) v.Set("Genres", Join(q.Genres, "|"));
  if (!q.IncludeTypes.empty()) {
    v.Set("IncludeItemTypes", Join(q.IncludeTypes, ","));
  } else if (q.ParentID.empty() && q.SearchTerm.empty() && q.PersonIDs.empty() && q.Person.empty() &&
             q.Genres.empty()) {
    v.Set("IncludeItemTypes", kDefaultTypes);
  }
  v.Set("SortBy", q.SortBy.empty() ? "SortName" : q.SortBy);
  v.Set("SortOrder", q.SortOrder.empty() ? "Ascending" : q.SortOrder);
  std::vector<std::string> filters;
  if (q.OnlyUnplayed) filters.push_back("IsUnplayed");
  if (q.OnlyFavorites) filters.push_back("IsFavorite");
  if (!filters.empty()) v.Set("Filters", Join(filters, ","));
  if (q.StartIndex > 0) v.Set("StartIndex", Num(q.StartIndex));
  v.Set("Limit", Num(q.Limit > 0 ? q.Limit : 200));
  return v;
}

vesk::Result<ItemList> Client::GetViews(const vesk::Context& ctx) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  ItemsResponse resp;
  RETURN_IF_ERROR(UnwrapStatus(doUserJSON(ctx, "GET", user, "/UserViews",
                                          "/Users/" + vesk::PathSegment(user) + "/Views", {}, std::nullopt,
                                          Into(resp))));
  return std::move(resp.Items);
}

vesk::Result<ItemList> Client::GetResumeItems(const vesk::Context& ctx, int64_t limit) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("Limit", Num(limit < 12 ? 12 : limit));
  q.Set("Recursive", "true");
  SetCardFields(q, "PrimaryImageAspectRatio,ProductionYear,BasicSyncInfo");
  q.Set("MediaTypes", "Video");
  ItemsResponse resp;
  RETURN_IF_ERROR(UnwrapStatus(doUserJSON(ctx, "GET", user, "/UserItems/Resume",
                                          "/Users/" + vesk::PathSegment(user) + "/Items/Resume", q, std::nullopt,
                                          Into(resp))));
  return std::move(resp.Items);
}

vesk::Result<ItemList> Client::GetSeriesResume(const vesk::Context& ctx, std::string_view series_id) {
  std::string user = UserID();
  if (user.empty() || series_id.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("ParentId", std::string(series_id));
  q.Set("SortBy", "DatePlayed");
  q.Set("SortOrder", "Descending");
  q.Set("Limit", "20");
  q.Set("Recursive", "true");
  SetCardFields(q, "Overview,PrimaryImageAspectRatio,PremiereDate,ProductionYear,BasicSyncInfo");
  q.Set("MediaTypes", "Video");
  ItemsResponse resp;
  RETURN_IF_ERROR(UnwrapStatus(doUserJSON(ctx, "GET", user, "/UserItems/Resume",
                                          "/Users/" + vesk::PathSegment(user) + "/Items/Resume", q, std::nullopt,
                                          Into(resp))));
  return OnlySeries(std::move(resp.Items), series_id);
}

vesk::Result<ItemList> Client::GetNextUp(const vesk::Context& ctx, int64_t limit) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("Limit", Num(limit < 12 ? 12 : limit));
  SetCardFields(q, "PrimaryImageAspectRatio,ProductionYear");
  ItemsResponse resp;
  RETURN_IF_ERROR(Unwrap(doJSONWithFinalURL(ctx, "GET", "/Shows/NextUp", q, std::nullopt, Into(resp))));
  return std::move(resp.Items);
}

vesk::Result<ItemList> Client::GetSeriesNextUp(const vesk::Context& ctx, std::string_view series_id) {
  std::string user = UserID();
  if (user.empty() || series_id.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("SeriesId", std::string(series_id));
  q.Set("Limit", "5");
  SetCardFields(q, "Overview,PrimaryImageAspectRatio,PremiereDate,ProductionYear");
  ItemsResponse resp;
  RETURN_IF_ERROR(Unwrap(doJSONWithFinalURL(ctx, "GET", "/Shows/NextUp", q, std::nullopt, Into(resp))));
  return OnlySeries(std::move(resp.Items), series_id);
}

vesk::Result<ItemList> Client::GetLatest(const vesk::Context& ctx, std::string_view parent_id, int64_t limit) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("Limit", Num(limit < 16 ? 16 : limit));
  SetCardFields(q, "PrimaryImageAspectRatio,ProductionYear,CommunityRating");
  if (!parent_id.empty()) q.Set("ParentId", std::string(parent_id));
  ItemList items;
  RETURN_IF_ERROR(UnwrapStatus(doUserJSON(ctx, "GET", user, "/Items/Latest",
                                          "/Users/" + vesk::PathSegment(user) + "/Items/Latest", q, std::nullopt,
                                          Into(items))));
  return items;
}

vesk::Result<ItemsResponse> Client::GetItems(const vesk::Context& ctx, const LibraryQuery& query) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  ItemsResponse resp;
  RETURN_IF_ERROR(UnwrapStatus(doUserJSON(ctx, "GET", user, "/Items", "/Users/" + vesk::PathSegment(user) + "/Items",
                                          ItemsQuery(query), std::nullopt, Into(resp))));
  return resp;
}

vesk::Result<ItemList> Client::GetGenres(const vesk::Context& ctx, std::string_view parent_id,
                                         const std::vector<std::string>& item_types) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("Recursive", "true");
  q.Set("SortBy", "SortName");
  q.Set("SortOrder", "Ascending");
  SetCardFields(q, "PrimaryImageAspectRatio,BasicSyncInfo");
  if (!parent_id.empty()) q.Set("ParentId", std::string(parent_id));
  q.Set("IncludeItemTypes", item_types.empty() ? std::string(kDefaultTypes) : Join(item_types, ","));
  ItemsResponse resp;
  RETURN_IF_ERROR(Unwrap(doJSONWithFinalURL(ctx, "GET", "/Genres", q, std::nullopt, Into(resp))));
  return std::move(resp.Items);
}

vesk::Result<ItemList> Client::SearchPersons(const vesk::Context& ctx, std::string_view search, int64_t limit) {
  std::string user = UserID();
  std::string_view term = vesk::TrimSpace(search);
  if (user.empty() || term.empty()) return ItemList{};
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("SearchTerm", std::string(term));
  q.Set("Limit", Num(limit > 0 ? limit : 12));
  q.Set("ImageTypeLimit", "1");
  q.Set("EnableImageTypes", "Primary");
  ItemsResponse resp;
  RETURN_IF_ERROR(Unwrap(doJSONWithFinalURL(ctx, "GET", "/Persons", q, std::nullopt, Into(resp))));
  return std::move(resp.Items);
}

vesk::Result<BaseItem> Client::GetItem(const vesk::Context& ctx, std::string_view item_id) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  std::string id = vesk::PathSegment(item_id);
  BaseItem item;
  RETURN_IF_ERROR(UnwrapStatus(doUserJSON(ctx, "GET", user, "/Items/" + id,
                                          "/Users/" + vesk::PathSegment(user) + "/Items/" + id, {}, std::nullopt,
                                          Into(item))));
  return item;
}

vesk::Result<std::vector<MediaSegment>> Client::GetMediaSegments(const vesk::Context& ctx,
                                                                 std::string_view item_id) {
  if (ServerType() != config::kServerJellyfin || item_id.empty()) return std::vector<MediaSegment>{};
  std::string id = vesk::PathSegment(item_id);
  MediaSegmentsResponse resp;
  auto r = doJSONWithFinalURL(ctx, "GET", "/MediaSegments/" + id, {}, std::nullopt, Into(resp));
  if (r) return std::move(resp.Items);
  if (r.error().api_status != 404 && r.error().api_status != 405) return vesk::Fail(r.error().error);

  // Servers without the segment list may run the intro-skipper plug-in. Only two
  // of its entries matter; the others are not looked at.
  vesk::json::Json skipper;
  auto s = doJSONWithFinalURL(ctx, "GET", "/Episode/" + id + "/IntroSkipperSegments", {}, std::nullopt,
                              Into(skipper));
  std::vector<MediaSegment> out;
  if (!s || !skipper.is_object()) return out;
  auto entry = [&](const char* name) -> std::optional<IntroSkipperEntry> {
    auto it = skipper.find(name);
    if (it == skipper.end()) return std::nullopt;
    auto e = vesk::json::Decode<IntroSkipperEntry>(*it);
    if (!e) return std::nullopt;
    return *e;
  };
  if (auto in = entry("Introduction"); in && in->IntroEnd - in->IntroStart > 5) {
    out.push_back(MediaSegment{"", std::string(item_id), "Intro", SecondsToTicks(in->IntroStart),
                               SecondsToTicks(in->IntroEnd)});
  }
  if (auto cr = entry("Credits"); cr && cr->IntroStart > 0) {
    out.push_back(MediaSegment{"", std::string(item_id), "Outro", SecondsToTicks(cr->IntroStart),
                               SecondsToTicks(cr->IntroEnd)});
  }
  return out;
}

vesk::Result<ItemList> Client::GetSeasons(const vesk::Context& ctx, std::string_view series_id) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("Fields", "PrimaryImageAspectRatio,Overview");
  q.Set("EnableImageTypes", "Primary,Backdrop");
  ItemsResponse resp;
  RETURN_IF_ERROR(Unwrap(doJSONWithFinalURL(ctx, "GET", "/Shows/" + vesk::PathSegment(series_id) + "/Seasons", q,
                                            std::nullopt, Into(resp))));
  return std::move(resp.Items);
}

vesk::Result<ItemList> Client::GetEpisodes(const vesk::Context& ctx, std::string_view series_id,
                                           std::string_view season_id) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("Fields", "Overview,PrimaryImageAspectRatio,PremiereDate,ProductionYear");
  q.Set("EnableImageTypes", "Primary,Thumb,Backdrop");
  if (!season_id.empty()) q.Set("SeasonId", std::string(season_id));
  ItemsResponse resp;
  RETURN_IF_ERROR(Unwrap(doJSONWithFinalURL(ctx, "GET", "/Shows/" + vesk::PathSegment(series_id) + "/Episodes", q,
                                            std::nullopt, Into(resp))));
  return std::move(resp.Items);
}

vesk::Result<ItemList> Client::GetSimilar(const vesk::Context& ctx, std::string_view item_id, int64_t limit) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  vesk::QueryValues q;
  q.Set("UserId", user);
  q.Set("Limit", Num(limit < 10 ? 10 : limit));
  q.Set("Fields", "PrimaryImageAspectRatio,ProductionYear,CommunityRating");
  ItemsResponse resp;
  RETURN_IF_ERROR(Unwrap(doJSONWithFinalURL(ctx, "GET", "/Items/" + vesk::PathSegment(item_id) + "/Similar", q,
                                            std::nullopt, Into(resp))));
  return std::move(resp.Items);
}

vesk::Status Client::SetFavorite(const vesk::Context& ctx, std::string_view item_id, bool favorite) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  std::string id = vesk::PathSegment(item_id);
  return UnwrapStatus(doUserJSON(ctx, favorite ? "POST" : "DELETE", user, "/UserFavoriteItems/" + id,
                                 "/Users/" + vesk::PathSegment(user) + "/FavoriteItems/" + id, {}, std::nullopt,
                                 nullptr));
}

vesk::Status Client::SetPlayed(const vesk::Context& ctx, std::string_view item_id, bool played) {
  std::string user = UserID();
  if (user.empty()) return vesk::Fail(NotAuthenticated());
  std::string id = vesk::PathSegment(item_id);
  return UnwrapStatus(doUserJSON(ctx, played ? "POST" : "DELETE", user, "/UserPlayedItems/" + id,
                                 "/Users/" + vesk::PathSegment(user) + "/PlayedItems/" + id, {}, std::nullopt,
                                 nullptr));
}

std::string Client::ImageURL(std::string_view item_id, std::string_view image_type, std::string_view image_tag,
                             int64_t max_width, int64_t max_height) const {
  std::string base, token;
  {
    std::shared_lock lock(mu_);
    base = s_.base_url;
    token = s_.access_token;
  }
  if (base.empty() || item_id.empty()) return "";
  vesk::QueryValues q;
  q.Set("quality", "84");
  if (max_width > 0) q.Set("maxWidth", Num(max_width));
  if (max_height > 0) q.Set("maxHeight", Num(max_height));
  if (!image_tag.empty()) q.Set("tag", std::string(image_tag));
  if (!token.empty()) q.Set("api_key", token);
  return fmt::format("{}/Items/{}/Images/{}?{}", base, vesk::PathSegment(item_id),
                     vesk::PathSegment(image_type.empty() ? "Primary" : image_type), q.Encode());
}

std::string Client::ChapterImageURL(std::string_view item_id, int64_t chapter_index, std::string_view image_tag,
                                    int64_t max_width, int64_t max_height) const {
  std::string base, token;
  {
    std::shared_lock lock(mu_);
    base = s_.base_url;
    token = s_.access_token;
  }
  if (base.empty() || item_id.empty() || image_tag.empty() || chapter_index < 0) return "";
  vesk::QueryValues q;
  q.Set("quality", "88");
  q.Set("tag", std::string(image_tag));
  if (max_width > 0) q.Set("maxWidth", Num(max_width));
  if (max_height > 0) q.Set("maxHeight", Num(max_height));
  if (!token.empty()) q.Set("api_key", token);
  return fmt::format("{}/Items/{}/Images/Chapter/{}?{}", base, vesk::PathSegment(item_id), chapter_index,
                     q.Encode());
}

}  // namespace orvan::emby
