// The page loaders as far as the shell needs them: each runs under its page's
// operation key, and a result for an older server session is dropped. The
// browsing pages build their views and the finer queries on top of these.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "framework/base/redact.h"
#include "app/internal/app/post_live.h"
#include "app/internal/emby/bitrate.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

std::vector<std::string> typesForFilter(std::string_view filter) {
  if (filter == "movie" || filter == "movies") return {"Movie"};
  if (filter == "series" || filter == "tvshows") return {"Series"};
  return {"Movie", "Series"};
}

bool partlyPlayed(const emby::UserData& u) {
  return u.PlaybackPositionTicks > 0 || (u.PlayedPercentage > 0 && u.PlayedPercentage < 100);
}

}  // namespace

std::string App::normalizeGenreKey(std::string_view name) { return vesk::ToLower(vesk::TrimSpace(name)); }

ItemPtr App::pickNextEpisode(const ItemList& episodes) {
  if (episodes.empty()) return nullptr;
  const emby::BaseItem* best = nullptr;
  for (const auto& ep : episodes) {
    if (!ep || !partlyPlayed(ep->UserData)) continue;
    if (!best || ep->UserData.LastPlayedDate > best->UserData.LastPlayedDate) best = ep.get();
  }
  if (!best) {
    for (const auto& ep : episodes) {
      if (ep && !ep->UserData.Played) {
        best = ep.get();
        break;
      }
    }
  }
  if (!best) best = episodes.front().get();
  if (!best) return nullptr;
  return std::make_shared<const emby::BaseItem>(*best);
}

void App::loadDetail(const std::string& item_id) {
  detailItem.Set(nullptr);
  detailNextEp.Set(nullptr);
  detailSeasons.Set({});
  detailEpisodes.Set({});
  detailCollectionItems.Set({});
  detailSimilar.Set({});
  detailSeasonID.Set("");
  detailErr.Set("");
  detailLoading.Set(true);
  vesk::Context ctx = nextCtx("detail");
  std::shared_ptr<emby::Backend> session = client->CloneSession();
  const uint64_t gen = sessionGen.load();
  if (!session) return;
  runTask([this, ctx, session, gen, item_id] {
    auto item = session->GetItem(ctx, item_id);
    postLive(*this, ctx, [gen, item = std::move(item)](App& a) mutable {
      if (a.sessionGen.load() != gen) return;
      a.detailLoading.Set(false);
      if (!item) {
        a.detailErr.Set(vesk::RedactSecrets(item.error().Message()));
        return;
      }
      a.detailItem.Set(std::make_shared<const emby::BaseItem>(std::move(*item)));
    });
  });
}

void App::loadGenres(bool force) {
  const std::string filter = genresMediaFilter.Peek();
  genresErr.Set("");
  if (!force) {
    std::optional<std::vector<genreCard>> cached;
    {
      std::lock_guard lock(mu_);
      if (auto it = genresCache.find(filter); it != genresCache.end()) cached = it->second;
    }
    if (cached) {
      genresList.Set(*cached);
      genresLoading.Set(false);
      return;
    }
  }
  genresLoading.Set(true);
  vesk::Context ctx = nextCtx("genres");
  std::shared_ptr<emby::Backend> session = client->CloneSession();
  const uint64_t gen = sessionGen.load(), cache_gen = libCacheGen.load();
  if (!session) return;
  runTask([this, ctx, session, gen, cache_gen, filter] {
    auto listed = session->GetGenres(ctx, "", typesForFilter(filter));
    postLive(*this, ctx, [gen, cache_gen, filter, listed = std::move(listed)](App& a) {
      if (a.sessionGen.load() != gen) return;
      a.genresLoading.Set(false);
      if (!listed) {
        a.genresErr.Set(vesk::RedactSecrets(listed.error().Message()));
        return;
      }
      std::vector<genreCard> cards;
      for (const auto& g : *listed) {
        std::string k = normalizeGenreKey(g.Name);
        if (k.empty()) continue;
        auto same = std::find_if(cards.begin(), cards.end(), [&](const genreCard& c) { return c.Key == k; });
        if (same != cards.end()) {
          same->RawNames.push_back(g.Name);
          continue;
        }
        genreCard c;
        c.Key = k;
        c.NameEN = g.Name;
        c.RawNames = {g.Name};
        c.Count = g.ChildCount;
        cards.push_back(std::move(c));
      }
      a.genresList.Set(cards);
      std::lock_guard lock(a.mu_);
      if (a.libCacheGen.load() == cache_gen) a.genresCache[filter] = std::move(cards);
    });
  });
}

void App::loadGenreDetailFromRoute(const route& r) {
  const std::string key = normalizeGenreKey(r.ID);
  genreCard card;
  for (const auto& c : genresList.Peek()) {
    if (c.Key == key) card = c;
  }
  if (card.Key.empty()) {
    card.Key = key;
    card.NameEN = r.Title.empty() ? r.ID : r.Title;
    card.RawNames = {card.NameEN};
  }
  genreDetailActive.Set(card);
  loadGenreDetail(false);
}

void App::loadGenreDetail(bool force) {
  (void)force;  // the titles of a genre are not cached
  const genreCard g = genreDetailActive.Peek();
  genreDetailErr.Set("");
  genreDetailItems.Set({});
  genreDetailTotal.Set(0);
  genreDetailLoading.Set(true);
  vesk::Context ctx = nextCtx("genre_detail");
  std::shared_ptr<emby::Backend> session = client->CloneSession();
  const uint64_t gen = sessionGen.load();
  if (!session) return;
  emby::LibraryQuery q;
  q.Genres = g.RawNames;
  q.IncludeTypes = typesForFilter(genreDetailFilter.Peek());
  q.SortBy = genreDetailSort.Peek();
  q.SortOrder = genreDetailOrder.Peek();
  q.OnlyUnplayed = genreDetailUnplay.Peek();
  q.OnlyFavorites = genreDetailFav.Peek();
  runTask([this, ctx, session, gen, q] {
    auto page = session->GetItems(ctx, q);
    postLive(*this, ctx, [gen, page = std::move(page)](App& a) mutable {
      if (a.sessionGen.load() != gen) return;
      a.genreDetailLoading.Set(false);
      if (!page) {
        a.genreDetailErr.Set(vesk::RedactSecrets(page.error().Message()));
        return;
      }
      a.genreDetailItems.Set(shareItems(std::move(page->Items)));
      a.genreDetailTotal.Set(page->TotalRecordCount);
    });
  });
}

void App::probeNetworkAsync() {
  const bool lan = emby::IsLocalServerURL(client->BaseURL());
  if (netProfile.Peek().IsLAN != lan) {
    emby::NetworkProfile fresh;
    fresh.IsLAN = lan;
    netProfile.Set(fresh);
  }
  if (netProbing.Peek()) return;
  netProbing.Set(true);
  vesk::Context ctx = nextCtx("net-probe");
  std::shared_ptr<emby::Backend> session = client->CloneSession();
  if (!session) {
    netProbing.Set(false);
    return;
  }
  runTask([this, ctx, session] {
    emby::NetworkProfile measured = session->ProbeNetwork(ctx);
    postLive(*this, ctx, [measured](App& a) {
      a.netProfile.Set(measured);
      a.netProbing.Set(false);
    });
  });
}

}  // namespace orvan::app
