// The genre loaders: the cards of the genres page folded from the server's raw
// genre names through the catalogue, and the titles of one genre card. Both
// cache their results under mu_ and compare the generations there, so a load
// that started before a server switch or a cache clear is shown but not kept.
#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/app/state.h"
#include "app/internal/app/tables.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

// Error text goes to the page, and a server message can quote keys from the request, so it is
// redacted here, before it is stored in a signal.
std::string errorText(const vesk::Error& e) { return vesk::RedactSecrets(e.Message()); }

// An empty string means no backdrop; callers test for that before building a URL.
std::string firstBackdropTag(const emby::BaseItem& item) {
  return item.BackdropImageTags.empty() ? std::string() : item.BackdropImageTags.front();
}

std::string primaryTag(const emby::BaseItem& item) {
  auto it = item.ImageTags.find("Primary");
  return it == item.ImageTags.end() ? std::string() : it->second;
}

// A card in the making. The two sets keep raw names and titles unique, so the card's count is the
// number of distinct titles however many spellings led to it.
struct bucket {
  genreCardData card;
  std::unordered_set<std::string> rawSeen;
  std::unordered_set<std::string> itemSeen;
  // Points into the title list given to buildGenreCards and is valid only while that list lives
  // unchanged. The order is that of the titles, so the image search prefers the ones listed first.
  std::vector<const emby::BaseItem*> matched;
  std::string fallbackImg;
};

// Appends |raw| (trimmed) to |names| unless its normalised form is in |seen|.
void addRawName(std::vector<std::string>& names, std::unordered_set<std::string>& seen, std::string_view raw) {
  std::string_view trimmed = vesk::TrimSpace(raw);
  if (trimmed.empty()) return;
  // The spelling met first is kept as written, since the detail query sends these names to the
  // server; later variants with the same normalised form are dropped.
  if (seen.insert(App::normalizeGenreKey(trimmed)).second) names.emplace_back(trimmed);
}

std::string cardKeyString(bool b) { return b ? "true" : "false"; }

}  // namespace

// Any filter but the two exact names, including "all" and an empty one, means both types.
std::vector<std::string> genreTypes(std::string_view filter) {
  if (filter == "Movie") return {"Movie"};
  if (filter == "Series") return {"Series"};
  return {"Movie", "Series"};
}

// With key k, filter all, sort SortName, order Ascending and only favorites on, this gives
// "genre:k|all|SortName|Ascending|false|true". Each choice thus has its own entry in libCache.
std::string genreDetailCacheKey(std::string_view key, std::string_view filter, std::string_view sort,
                                std::string_view order, bool only_unplayed, bool only_favorites) {
  return fmt::sprintf("genre:%s|%s|%s|%s|%s|%s", std::string(key), std::string(filter), std::string(sort),
                      std::string(order), cardKeyString(only_unplayed), cardKeyString(only_favorites));
}

// Genres go in before titles, so a genre without a matching title still gets a card with count 0.
// Sorting comes before the images because the cards pick their backdrops in that order. Without a
// backend the cards have no URLs.
std::vector<genreCardData> buildGenreCards(const emby::Backend* backend, const emby::ItemList& genres,
                                           const emby::ItemList& titles) {
  std::vector<bucket> buckets;
  std::unordered_map<std::string, size_t> by_key;
  // The pointer holds only until the next call: adding a bucket can move the whole vector. Null
  // means the name was blank.
  auto find = [&](std::string_view raw) -> bucket* {
    std::string_view trimmed = vesk::TrimSpace(raw);
    if (trimmed.empty()) return nullptr;
    // A name the catalogue doesn't know still yields a row with a key, so it gets a card of its
    // own.
    auto [row, found] = lookupGenreSpec(trimmed);
    (void)found;
    // The index stored is the place the new bucket is about to take. If the key exists already,
    // nothing is inserted and the old index is used.
    auto [it, fresh] = by_key.try_emplace(row.Key, buckets.size());
    if (fresh) {
      bucket b;
      b.card.Key = row.Key;
      b.card.NameEN = row.NameEN;
      b.card.NameZH = row.NameZH;
      buckets.push_back(std::move(b));
    }
    bucket& b = buckets[it->second];
    addRawName(b.card.RawNames, b.rawSeen, trimmed);
    return &b;
  };

  for (const emby::BaseItem& g : genres) {
    bucket* b = find(g.Name);
    // The first genre record that yields an image settles the fallback; later ones that fold into
    // the same card only add their names.
    if (!b || !b->fallbackImg.empty() || !backend) continue;
    const emby::ImageRef ref = emby::BackdropImageInfo(g);
    if (!g.BackdropImageTags.empty() && !ref.ItemID.empty() && !ref.Tag.empty()) {
      b->fallbackImg = backend->ImageURL(ref.ItemID, "Backdrop", ref.Tag, 640, 360);
    } else if (const std::string tag = primaryTag(g); !tag.empty() && !g.ID.empty()) {
      b->fallbackImg = backend->ImageURL(g.ID, "Primary", tag, 480, 480);
    }
  }
  for (const emby::BaseItem& t : titles) {
    for (const std::string& name : t.Genres) {
      bucket* b = find(name);
      // A title whose two raw names fold into the same card is counted once.
      if (b && b->itemSeen.insert(t.ID).second) b->matched.push_back(&t);
    }
  }

  // Sorts indexes and leaves the buckets in place, with the lowercase names computed once for all
  // comparisons.
  std::vector<size_t> order(buckets.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<std::string> lower_en(buckets.size());
  for (size_t i = 0; i < buckets.size(); ++i) lower_en[i] = vesk::ToLower(buckets[i].card.NameEN);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (buckets[x].matched.size() != buckets[y].matched.size()) {
      return buckets[x].matched.size() > buckets[y].matched.size();
    }
    return lower_en[x] < lower_en[y];
  });

  // Ids of titles whose backdrop is already on a card, shared by all cards so that neighbours look
  // different.
  std::unordered_set<std::string> used;
  std::vector<genreCardData> out;
  out.reserve(order.size());
  for (size_t i : order) {
    bucket& b = buckets[i];
    b.card.Count = static_cast<int64_t>(b.matched.size());
    if (backend) {
      std::string url;
      // First choice is a backdrop no earlier card uses. If two cards both match t1 and t2, the
      // first shows t1 and the second t2. The tag is tested before the insert, so a title without
      // a backdrop is never marked as used.
      for (const emby::BaseItem* t : b.matched) {
        const std::string tag = firstBackdropTag(*t);
        if (!tag.empty() && used.insert(t->ID).second) {
          url = backend->ImageURL(t->ID, "Backdrop", tag, 640, 360);
          break;
        }
      }
      // All of this card's backdrops are taken: repeating one is preferred to the smaller images
      // below.
      if (url.empty()) {
        for (const emby::BaseItem* t : b.matched) {
          if (const std::string tag = firstBackdropTag(*t); !tag.empty()) {
            url = backend->ImageURL(t->ID, "Backdrop", tag, 640, 360);
            break;
          }
        }
      }
      if (url.empty()) url = b.fallbackImg;
      // Last resort are posters: for each title its own first, then that of its series, before the
      // next title is tried.
      if (url.empty()) {
        for (const emby::BaseItem* t : b.matched) {
          if (const std::string tag = primaryTag(*t); !tag.empty() && !t->ID.empty()) {
            url = backend->ImageURL(t->ID, "Primary", tag, 480, 720);
            break;
          }
          if (!t->SeriesID.empty() && !t->SeriesPrimaryImageTag.empty()) {
            url = backend->ImageURL(t->SeriesID, "Primary", t->SeriesPrimaryImageTag, 480, 720);
            break;
          }
        }
      }
      b.card.BackdropURL = std::move(url);
    }
    out.push_back(std::move(b.card));
  }
  return out;
}

// Mode "alpha" sorts by the name in the shown language; any other mode sorts by falling count,
// then English name. The input is left untouched, so cached cards can be sorted again for another
// mode.
std::vector<genreCardData> sortGenreCards(const std::vector<genreCardData>& cards, std::string_view mode,
                                          bool chinese) {
  struct keyed {
    std::string name, en;
    // Points into the cards parameter, which outlives the rows.
    const genreCardData* card;
  };
  std::vector<keyed> rows;
  rows.reserve(cards.size());
  const bool alpha = mode == "alpha";
  for (const genreCardData& c : cards) {
    rows.push_back({alpha && chinese ? vesk::ToLower(c.NameZH) : std::string(), vesk::ToLower(c.NameEN), &c});
  }
  if (alpha) {
    // Names are compared byte by byte, not by a language's collation. Equal names keep their
    // incoming order.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const keyed& x, const keyed& y) { return chinese ? x.name < y.name : x.en < y.en; });
  } else {
    std::stable_sort(rows.begin(), rows.end(), [](const keyed& x, const keyed& y) {
      if (x.card->Count != y.card->Count) return x.card->Count > y.card->Count;
      return x.en < y.en;
    });
  }
  std::vector<genreCardData> out;
  out.reserve(rows.size());
  for (const keyed& r : rows) out.push_back(*r.card);
  return out;
}

// Shows cached cards at once unless forced; otherwise asks for genres and titles side by side and
// posts the built cards back.
void App::loadGenres(bool force) {
  genresErr.Set("");
  std::string filter = genresMediaFilter.Peek();
  // An empty filter shares the "all" entry, the one openGenreByName and loadGenreDetailFromRoute
  // search.
  if (filter.empty()) filter = "all";
  std::optional<std::vector<genreCardData>> cached;
  {
    std::lock_guard lock(mu_);
    // Copied out so that the signals are set after the lock is released.
    if (auto it = genresCache.find(filter); it != genresCache.end()) cached = it->second;
  }
  if (!cached) {
    // Raised only without cached cards: a forced reload leaves the present ones on the page with
    // no loading state.
    genresLoading.Set(true);
  } else if (!force) {
    // A load still on its way for another filter must not cover these cards.
    cancelCtx({"genres"});
    // The cache holds cards in build order; sorting here means a new sort mode or language needs
    // no request.
    genresList.Set(sortGenreCards(*cached, genresSortMode.Peek(), isZHPeek()));
    genresLoading.Set(false);
    return;
  }
  const bool had_cache = cached.has_value();

  vesk::Context ctx = nextCtx("genres");
  // Read before the requests go out, so a change of either number while they run is noticed when
  // the result is to be stored.
  const uint64_t gen = sessionGen.load(), cache_gen = libCacheGen.load();
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  if (!session) {
    // Nothing will answer: the page shows what it has, or its empty state.
    genresLoading.Set(false);
    return;
  }
  const std::vector<std::string> types = genreTypes(filter);
  runTask([this, ctx, session, gen, cache_gen, filter, types, had_cache] {
    // Both tasks write to these locals by reference, so both must be waited for before any return,
    // including the one for a cancelled load.
    std::optional<vesk::Result<emby::ItemList>> listed;
    std::optional<vesk::Result<emby::ItemsResponse>> titled;
    vesk::Task genres_task = runTask([&] { listed = session->GetGenres(ctx, "", types); });
    vesk::Task titles_task = runTask([&] {
      emby::LibraryQuery q;
      q.IncludeTypes = types;
      q.SortBy = "CommunityRating,SortName";
      q.SortOrder = "Descending";
      q.IncludeGenres = true;
      q.Limit = 500;
      titled = session->GetItems(ctx, q);
    });
    genres_task.Wait();
    titles_task.Wait();
    if (ctx.Done() || !listed || !titled) return;
    emby::ItemList titles;
    if (titled->has_value()) titles = std::move((*titled)->Items);
    const bool listed_ok = listed->has_value();
    // Either answer is enough: titles alone give cards from their genre names, and the genre list
    // alone gives cards without counts.
    if (listed_ok || !titles.empty()) {
      const emby::ItemList none;
      std::vector<genreCardData> cards = buildGenreCards(session.get(), listed_ok ? **listed : none, titles);
      {
        std::lock_guard lock(mu_);
        if (!ctx.Done() && sessionGen.load() == gen && libCacheGen.load() == cache_gen) {
          // A copy, made before the cards are moved into the posted function below.
          genresCache[filter] = cards;
        }
      }
      postLive(*this, ctx, [cards = std::move(cards)](App& a) {
        a.genresLoading.Set(false);
        a.genresErr.Set("");
        // Sort mode and language are read on arrival, so a change made during the load is
        // respected.
        a.genresList.Set(sortGenreCards(cards, a.genresSortMode.Peek(), a.isZHPeek()));
      });
      return;
    }
    std::string err = listed_ok ? std::string() : errorText(listed->error());
    postLive(*this, ctx, [err = std::move(err), had_cache](App& a) {
      a.genresLoading.Set(false);
      // When cards were cached the failure stays silent, and the page keeps showing them.
      if (!had_cache) a.genresErr.Set(err);
    });
  });
}

// A card without any name could be neither shown nor asked for. The signals are set before
// navigating, so a route load with the same key finds this card active and keeps it with its names
// and image.
void App::openGenre(const genreCardData& card) {
  if (card.RawNames.empty() && card.NameEN.empty() && card.NameZH.empty()) return;
  genreDetailActive.Set(card);
  genreDetailFilter.Set(genresMediaFilter.Peek());
  genreDetailUnplay.Set(false);
  genreDetailFav.Set(false);
  navigate("genre_detail", card.Key, genreDisplayName(card), true);
}

// Takes the cached card if there is one, for its names and image, and otherwise builds one from
// the catalogue. The filter always goes to "all" here, while openGenre carries over that of the
// genres page.
void App::openGenreByName(const std::string& name) {
  const std::string trimmed(vesk::TrimSpace(name));
  if (trimmed.empty()) return;
  auto [row, found] = lookupGenreSpec(trimmed);
  std::optional<genreCardData> card;
  {
    std::lock_guard lock(mu_);
    if (auto it = genresCache.find("all"); it != genresCache.end()) {
      for (const genreCardData& c : it->second) {
        if (c.Key == row.Key) {
          card = c;
          break;
        }
      }
    }
  }
  if (!card) {
    genreCardData c;
    c.Key = row.Key;
    c.NameEN = row.NameEN;
    c.NameZH = row.NameZH;
    std::unordered_set<std::string> seen;
    addRawName(c.RawNames, seen, trimmed);
    // A known genre is asked for under its names and all aliases, as titles may carry any of these
    // spellings. An unknown one has only the name given.
    if (found) {
      addRawName(c.RawNames, seen, row.NameEN);
      addRawName(c.RawNames, seen, row.NameZH);
      for (const std::string& alias : row.Aliases) addRawName(c.RawNames, seen, alias);
    }
    card = std::move(c);
  }
  genreDetailActive.Set(*card);
  genreDetailFilter.Set("all");
  genreDetailUnplay.Set(false);
  genreDetailFav.Set(false);
  navigate("genre_detail", card->Key, genreDisplayName(*card), true);
}

void App::loadGenreDetailFromRoute(const route& r) {
  // A card that is already active under the route's key is kept as it is.
  if (!r.ID.empty() && r.ID != genreDetailActive.Peek().Key) {
    std::optional<genreCardData> card;
    {
      std::lock_guard lock(mu_);
      if (auto it = genresCache.find("all"); it != genresCache.end()) {
        for (const genreCardData& c : it->second) {
          if (c.Key == r.ID) {
            card = c;
            break;
          }
        }
      }
    }
    // With neither a cached card nor a title the active card stays, and the load below runs for
    // that one.
    if (!card && !r.Title.empty()) {
      auto looked = lookupGenreSpec(r.Title);
      if (!looked.second) {
        // A catalogue name need not be one of its own aliases ("Kids & Family"
        // is not): the key in the route still names the row.
        if (auto by_key = lookupGenreSpec(r.ID); by_key.second) looked = std::move(by_key);
      }
      const auto& [row, found] = looked;
      genreCardData c;
      // The key of the route, not of the row, so that the comparison at the top matches the next
      // time.
      c.Key = r.ID;
      c.NameEN = row.NameEN;
      c.NameZH = row.NameZH;
      std::unordered_set<std::string> seen;
      addRawName(c.RawNames, seen, r.Title);
      if (found) {
        addRawName(c.RawNames, seen, row.NameEN);
        addRawName(c.RawNames, seen, row.NameZH);
      }
      card = std::move(c);
    }
    if (card) genreDetailActive.Set(*card);
  }
  loadGenreDetail(false);
}

// Follows the steps of loadGenres, with the result in libCache under a key made from the card and
// all the settings.
void App::loadGenreDetail(bool force) {
  const genreCardData card = genreDetailActive.Peek();
  // Without names there is nothing to query by; this returns before any signal is touched.
  if (card.RawNames.empty()) return;
  genreDetailErr.Set("");
  // The settings are read once, so the cache key and the query can't disagree if one changes
  // later.
  const std::string filter = genreDetailFilter.Peek(), sort = genreDetailSort.Peek(),
                    order = genreDetailOrder.Peek();
  const bool unplayed = genreDetailUnplay.Peek(), fav = genreDetailFav.Peek();
  const std::string key = genreDetailCacheKey(card.Key, filter, sort, order, unplayed, fav);
  std::optional<libCacheEntry> cached;
  {
    std::lock_guard lock(mu_);
    if (auto it = libCache.find(key); it != libCache.end()) cached = it->second;
  }
  if (!cached) {
    genreDetailLoading.Set(true);
  } else if (!force) {
    // A load still on its way for another filter or sort must not cover this page.
    cancelCtx({"genre_detail"});
    genreDetailItems.Set(cached->Items);
    genreDetailTotal.Set(cached->Total);
    genreDetailLoading.Set(false);
    return;
  }
  const bool from_cache = cached.has_value();

  vesk::Context ctx = nextCtx("genre_detail");
  const uint64_t gen = sessionGen.load(), cache_gen = libCacheGen.load();
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  if (!session) {
    genreDetailLoading.Set(false);
    return;
  }
  emby::LibraryQuery q;
  // The server is asked with its own spellings gathered on the card; the catalogue key is not
  // sent.
  q.Genres = card.RawNames;
  q.IncludeTypes = genreTypes(filter);
  q.SortBy = sort;
  q.SortOrder = order;
  q.OnlyUnplayed = unplayed;
  q.OnlyFavorites = fav;
  q.Limit = 500;
  runTask([this, ctx, session, gen, cache_gen, q, key, from_cache, card_key = card.Key] {
    auto page = session->GetItems(ctx, q);
    std::optional<libCacheEntry> entry;
    std::string backdrop;
    if (page) {
      // Takes the first title with a backdrop in the order the server returned. This has to run
      // before the items are moved away below.
      for (const emby::BaseItem& t : page->Items) {
        if (const std::string tag = firstBackdropTag(t); !tag.empty()) {
          backdrop = session->ImageURL(t.ID, "Backdrop", tag, 1280, 720);
          break;
        }
      }
      entry = libCacheEntry{shareItems(std::move(page->Items)), page->TotalRecordCount};
      // The lock ends with this block, before anything is posted.
      std::lock_guard lock(mu_);
      if (!ctx.Done() && sessionGen.load() == gen && libCacheGen.load() == cache_gen) libCache[key] = *entry;
    }
    std::optional<std::string> err;
    if (!page) err = errorText(page.error());
    postLive(*this, ctx,
             [entry = std::move(entry), err = std::move(err), from_cache, card_key, backdrop](App& a) {
               a.genreDetailLoading.Set(false);
               if (err) {
                 // With a cached page on show, a failed reload changes nothing but the loading
                 // flag.
                 if (!from_cache) a.genreDetailErr.Set(*err);
                 return;
               }
               a.genreDetailItems.Set(entry->Items);
               a.genreDetailTotal.Set(entry->Total);
               genreCardData active = a.genreDetailActive.Peek();
               // The user may have opened another genre meanwhile, so the image goes only to the
               // card it was found for, and only if that card has none, as one built from a name
               // alone.
               if (active.Key == card_key && active.BackdropURL.empty() && !backdrop.empty()) {
                 active.BackdropURL = backdrop;
                 a.genreDetailActive.Set(active);
               }
             });
  });
}

}  // namespace orvan::app
