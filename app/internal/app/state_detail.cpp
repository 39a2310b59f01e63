// The detail page's loader and the rules for the episode of a series to
// continue with, which the player, the phone remote and the play entry share.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/app/state.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

// A saved position counts even on an item marked played. Without one, the item must be unplayed
// with a percentage strictly between the ends: 40 resumes, 0 and 100 do not.
bool resumable(const emby::UserData& u) {
  return u.PlaybackPositionTicks > 0 || (!u.Played && u.PlayedPercentage > 0 && u.PlayedPercentage < 100);
}

// An empty series id would match items that carry none, so callers rule that out first.
bool ofSeries(const ItemPtr& it, std::string_view series_id) {
  return it && vesk::EqualFoldAscii(it->SeriesID, series_id);
}

// Gives the caller an item of its own, separate from the list's; null stays null.
ItemPtr copyOf(const ItemPtr& it) { return it ? std::make_shared<const emby::BaseItem>(*it) : nullptr; }

ItemPtr firstOf(const ItemList& list, std::string_view series_id) {
  for (const auto& it : list) {
    if (ofSeries(it, series_id)) return copyOf(it);
  }
  return nullptr;
}

}  // namespace

// Blank or unreadable text becomes the zero time, which pickMostRecentResumable treats as no date
// instead of failing.
config::Time App::parseLastPlayed(std::string_view text) {
  const std::string_view t = vesk::TrimSpace(text);
  if (t.empty()) return {};
  // Servers write up to seven fractional digits, other clients nine; the
  // parser takes either, and a date without them as well.
  auto parsed = config::Time::ParseRFC3339(t);
  return parsed ? *parsed : config::Time{};
}

// An empty series id accepts every series. The result is a copy, or null when nothing can be
// resumed.
ItemPtr App::pickMostRecentResumable(const ItemList& items, std::string_view series_id) {
  const emby::BaseItem* best = nullptr;
  config::Time best_at;
  for (const auto& it : items) {
    if (!it) continue;
    if (!series_id.empty() && !vesk::EqualFoldAscii(it->SeriesID, series_id)) continue;
    if (!resumable(it->UserData)) continue;
    const config::Time at = parseLastPlayed(it->UserData.LastPlayedDate);
    // The first resumable item holds the place until a dated one comes, and an undated one never
    // displaces it. With A undated, B played on the 3rd and C on the 1st, B wins; on equal dates
    // the earlier entry stays.
    if (!best || (!at.IsZero() && (best_at.IsZero() || best_at < at))) {
      best = it.get();
      best_at = at;
    }
  }
  return best ? std::make_shared<const emby::BaseItem>(*best) : nullptr;
}

// The order of the lists is the order of trust. In the first two, any episode of the series is
// taken as it comes; the third is searched by last played date, then for any episode; the last two
// are fallbacks.
ItemPtr App::resolveSeriesContinueEpisode(std::string_view series_id, const ItemList& first, const ItemList& second,
                                          const ItemList& third, const ItemList& fourth, const ItemList& fifth) {
  if (!series_id.empty()) {
    for (const ItemList* list : {&first, &second}) {
      if (ItemPtr ep = firstOf(*list, series_id)) return ep;
    }
  }
  // This step also serves an empty series id, where it is the sole source and picks across all
  // series in the third list.
  if (ItemPtr ep = pickMostRecentResumable(third, series_id)) return ep;
  if (series_id.empty()) return nullptr;
  if (ItemPtr ep = firstOf(third, series_id)) return ep;
  for (const ItemList* list : {&fourth, &fifth}) {
    if (ItemPtr ep = firstOf(*list, series_id)) return ep;
  }
  return nullptr;
}

// Prefers the episode last left half-way, then the first unplayed one, then the first of the list,
// so a finished season starts over. The result can be null for a list that is not empty, if its
// front entry is null.
ItemPtr App::pickNextEpisode(const ItemList& episodes) {
  if (episodes.empty()) return nullptr;
  if (ItemPtr ep = pickMostRecentResumable(episodes, "")) return ep;
  for (const auto& ep : episodes) {
    if (ep && !ep->UserData.Played) return copyOf(ep);
  }
  return copyOf(episodes.front());
}

ItemPtr seasonToOpen(const ItemList& seasons, const ItemPtr& next_ep) {
  if (seasons.empty()) return nullptr;
  ItemPtr found;
  if (next_ep) {
    if (!next_ep->SeasonID.empty()) {
      for (const auto& s : seasons) {
        if (s && s->ID == next_ep->SeasonID) {
          found = s;
          break;
        }
      }
    }
    // The number is tried when the episode has no season id or no listed season has it. Zero is
    // not used for matching, as it would pair an episode without a number with any season numbered
    // 0.
    if (!found && next_ep->ParentIndexNumber > 0) {
      for (const auto& s : seasons) {
        if (s && s->IndexNumber == next_ep->ParentIndexNumber) {
          found = s;
          break;
        }
      }
    }
  }
  // Callers open a season by its id, so a match without one is passed over for the rules below.
  if (found && !found->ID.empty()) return found;
  for (const auto& s : seasons) {
    // Season 0 is skipped even with unplayed episodes: for seasons 0, 1 and 2 with 3, 0 and 5
    // unplayed, season 2 opens.
    if (s && s->IndexNumber > 0 && s->UserData.UnplayedItemCount > 0) return s;
  }
  for (const auto& s : seasons) {
    if (s && s->IndexNumber > 0) return s;
  }
  return seasons.front();
}

episodeChoice chooseSeasonEpisode(const ItemList& episodes, std::string_view series_id, std::string_view season_id,
                                  const ItemPtr& target) {
  if (episodes.empty()) return {};
  // Finds an episode's index in the whole list, from which its page is worked out.
  auto positionOf = [&](const std::string& id) -> std::optional<size_t> {
    for (size_t i = 0; i < episodes.size(); ++i) {
      if (episodes[i] && episodes[i]->ID == id) return i;
    }
    return std::nullopt;
  };
  if (target && !series_id.empty() && vesk::EqualFoldAscii(target->SeriesID, series_id)) {
    const std::optional<size_t> at = positionOf(target->ID);
    // The target may belong to another season of the series. It is still offered, with the list on
    // its first page.
    if (!at) return {copyOf(target), 0};
    // List items are shared and immutable, so the changes below go to a copy.
    emby::BaseItem ep = *episodes[*at];
    if (ep.SeriesID.empty()) ep.SeriesID = std::string(series_id);
    if (ep.SeasonID.empty()) ep.SeasonID = std::string(season_id);
    // A list answered before the position was saved must not hide the resume.
    if (ep.UserData.PlaybackPositionTicks == 0 && target->UserData.PlaybackPositionTicks > 0) {
      ep.UserData = target->UserData;
    }
    // Integer division turns the index into a page counted from zero: with 24 rows a page, index
    // 23 is on page 0 and index 30 on page 1.
    return {std::make_shared<const emby::BaseItem>(std::move(ep)), static_cast<int64_t>(*at) / kEpisodesPerPage};
  }
  ItemPtr next = App::pickNextEpisode(episodes);
  if (!next) return {};
  const std::optional<size_t> at = positionOf(next->ID);
  // The season's list may leave the series id out; it is filled in so that later matching by
  // series works on this episode.
  if (next->SeriesID.empty()) {
    emby::BaseItem ep = *next;
    ep.SeriesID = std::string(series_id);
    next = std::make_shared<const emby::BaseItem>(std::move(ep));
  }
  return {std::move(next), at ? static_cast<int64_t>(*at) / kEpisodesPerPage : 0};
}

// Runs in stages: the page is emptied, the item is fetched and shown, then its similar titles and
// its seasons or children load in tasks of their own. A failure in a later stage leaves the item
// on screen.
void App::loadDetail(const std::string& item_id) {
  detailLoading.Set(true);
  detailErr.Set("");
  detailItem.Set(nullptr);
  detailSeasons.Set({});
  detailEpisodes.Set({});
  detailCollectionItems.Set({});
  detailSimilar.Set({});
  detailSeasonID.Set("");
  detailEpisodesLoading.Set(false);
  detailEpPage.Set(0);
  detailEpOnlyUnplayed.Set(false);
  detailSourceID.Set("");
  detailAudioIdx.Set(-1);
  detailSubIdx.Set(-2);
  detailNextEp.Set(nullptr);

  // The episode list has its own context, so it is cancelled separately; otherwise a list still
  // loading for the former page could arrive on this one.
  cancelCtx({"episodes"});
  vesk::Context ctx = nextCtx("detail");
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  if (!session) {
    // Nothing will answer: leave the skeleton for an empty page.
    detailLoading.Set(false);
    return;
  }
  const uint64_t gen = sessionGen.load();
  // Signals are read here on the UI thread and the tasks get copies, to fall back on when the
  // server's own lists fail or lack the series.
  ItemList resume_copy = homeResume.Peek();
  ItemList next_up_copy = homeNextUp.Peek();

  runTask([this, ctx, session, gen, item_id, resume_copy = std::move(resume_copy),
           next_up_copy = std::move(next_up_copy)] {
    auto fetched = session->GetItem(ctx, item_id);
    if (!fetched) {
      postLive(*this, ctx, [gen, err = vesk::RedactSecrets(fetched.error().Message())](App& a) {
        // The session may have changed while the callback was queued, so the generation is
        // compared again just before the page is touched.
        if (a.sessionGen.load() != gen) return;
        a.detailLoading.Set(false);
        a.detailErr.Set(err);
      });
      return;
    }
    ItemPtr item = std::make_shared<const emby::BaseItem>(std::move(*fetched));
    postLive(*this, ctx, [gen, item](App& a) {
      if (a.sessionGen.load() != gen) return;
      a.detailItem.Set(item);
      a.detailSourceID.Set(item->MediaSources.empty() ? std::string() : item->MediaSources.front().ID);
      // Episode loading is raised before the page's own loading ends, so a series does not pass
      // through a state that looks like one without episodes.
      if (item->Type == "Series") a.detailEpisodesLoading.Set(true);
      a.detailLoading.Set(false);
    });

    // Similar titles run apart so that they hold up nothing else; on failure the row stays empty
    // from the reset above.
    runTask([this, ctx, session, item_id] {
      auto similar = session->GetSimilar(ctx, item_id, 12);
      if (!similar || ctx.Done()) return;
      postLive(*this, ctx, [list = shareItems(std::move(*similar))](App& a) { a.detailSimilar.Set(list); });
    });

    if (item->Type == "Series") {
      runTask([this, ctx, session, item_id, resume_copy, next_up_copy] {
        // The four queries run side by side and write to these locals by reference, so all four
        // waits must come before any read or return.
        std::optional<vesk::Result<emby::ItemList>> seasons, resume, series_resume, next_up;
        vesk::Task a = runTask([&] { seasons = session->GetSeasons(ctx, item_id); });
        vesk::Task b = runTask([&] { resume = session->GetResumeItems(ctx, 24); });
        vesk::Task c = runTask([&] { series_resume = session->GetSeriesResume(ctx, item_id); });
        vesk::Task d = runTask([&] { next_up = session->GetSeriesNextUp(ctx, item_id); });
        a.Wait();
        b.Wait();
        c.Wait();
        d.Wait();
        // Without seasons there is nothing to open, so the other answers are dropped and just the
        // episode spinner is cleared.
        if (!seasons || !seasons->has_value() || ctx.Done()) {
          postLive(*this, ctx, [](App& app) { app.detailEpisodesLoading.Set(false); });
          return;
        }
        // Turns a failed or absent answer into an empty list. It moves the items out, so each
        // answer can be converted once.
        auto listOf = [](std::optional<vesk::Result<emby::ItemList>>& r) {
          return r && r->has_value() ? shareItems(std::move(**r)) : ItemList{};
        };
        const bool resume_ok = resume && resume->has_value();
        ItemList season_list = listOf(seasons);
        ItemList resume_list = listOf(resume);
        ItemList series_resume_list = listOf(series_resume);
        ItemList next_up_list = listOf(next_up);
        // A fresh resume list replaces the home copy even when it is empty, since the copy may
        // name an episode finished since. The copy stands in just when that query failed; the home
        // next-up copy comes last.
        ItemPtr next = resolveSeriesContinueEpisode(item_id, resume_list, resume_ok ? ItemList{} : resume_copy,
                                                    series_resume_list, next_up_list, next_up_copy);
        ItemPtr season = seasonToOpen(season_list, next);
        // The cut comes after the episode is chosen: 24 entries were asked for, and a match at
        // place 20 must still be found, though the home row gets 12.
        if (resume_list.size() > 12) resume_list.resize(12);
        postLive(*this, ctx,
                 [item_id, resume_ok, resume_list = std::move(resume_list), season_list = std::move(season_list),
                  next, season](App& app) {
                   if (resume_ok) app.homeResume.Set(resume_list);
                   app.detailSeasons.Set(season_list);
                   // Set before the season loads so the continue episode shows at once; the
                   // season's own choice may then replace it.
                   if (next) app.detailNextEp.Set(next);
                   if (season) {
                     app.selectSeasonWithTarget(item_id, season->ID, next);
                   } else {
                     app.detailSeasonID.Set("");
                     app.detailEpisodesLoading.Set(false);
                   }
                 });
      });
    } else if (item->Type == "BoxSet" || item->Type == "Folder") {
      runTask([this, ctx, session, item_id] {
        emby::LibraryQuery q;
        q.ParentID = item_id;
        q.SortBy = "PremiereDate,ProductionYear,SortName";
        q.SortOrder = "Ascending";
        // Lists the direct children alone, in order of release, so a collection reads from its
        // oldest title on.
        q.NoRecursive = true;
        q.Limit = 200;
        auto children = session->GetItems(ctx, q);
        if (!children || ctx.Done()) return;
        postLive(*this, ctx,
                 [list = shareItems(std::move(children->Items))](App& a) { a.detailCollectionItems.Set(list); });
      });
    }
  });
}

// Sets signals and opens a context, so it runs on the UI thread; loadDetail reaches it through a
// posted callback. The target may be null, and the season's next episode is then chosen.
void App::selectSeasonWithTarget(const std::string& series_id, const std::string& season_id, ItemPtr target) {
  detailSeasonID.Set(season_id);
  detailEpisodes.Set({});
  detailEpisodesLoading.Set(true);
  detailEpPage.Set(0);
  detailEpOnlyUnplayed.Set(false);
  // A context apart from "detail" lets the season change without disturbing the page's other
  // loads.
  vesk::Context ctx = nextCtx("episodes");
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  if (!session) {
    detailEpisodesLoading.Set(false);
    return;
  }
  runTask([this, ctx, session, series_id, season_id, target = std::move(target)] {
    auto fetched = session->GetEpisodes(ctx, series_id, season_id);
    if (ctx.Done()) return;
    const bool ok = fetched.has_value();
    ItemList episodes = ok ? shareItems(std::move(*fetched)) : ItemList{};
    // The choice is made on the task from plain data. After a failed fetch the list is empty, and
    // so is the choice.
    episodeChoice choice = chooseSeasonEpisode(episodes, series_id, season_id, target);
    postLive(*this, ctx,
             [series_id, season_id, ok, episodes = std::move(episodes), choice = std::move(choice)](App& a) {
               const ItemPtr shown = a.detailItem.Peek();
               // The page may have moved to another item or season since the request, so both are
               // compared before anything, the spinner included, is touched.
               if (!shown || shown->ID != series_id || a.detailSeasonID.Peek() != season_id) return;
               a.detailEpisodesLoading.Set(false);
               // On failure the list stays empty and the continue episode set earlier is kept.
               if (!ok) return;
               a.detailEpisodes.Set(episodes);
               if (choice.episode) a.detailNextEp.Set(choice.episode);
               a.detailEpPage.Set(choice.page);
             });
  });
}

}  // namespace orvan::app
