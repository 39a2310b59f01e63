// The library and search loaders: each sets its loading signal on the UI
// thread, queries a private copy of the server session on the task runner and
// hands plain results back through post, where they apply only while the
// operation's context lives. Library pages are cached per query, so a page
// seen before shows at once and refreshes behind.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/app/state.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

// Messages from here reach the page error and the toasts, so they are redacted on the task, before
// anything is posted.
std::string errorText(const vesk::Error& e) { return vesk::RedactSecrets(e.Message()); }

}  // namespace

// Both favourites flags are part of the key because the favourites page and a library filtered to
// favourites are different pages. Library 12 sorted by SortName, Ascending, unplayed on, gives
// "12|false|SortName|Ascending|true|false".
std::string libCacheKey(std::string_view library_id, bool favorites, std::string_view sort, std::string_view order,
                        bool only_unplayed, bool only_favorites) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return fmt::sprintf("%s|%s|%s|%s|%s|%s", std::string(library_id), flag(favorites), std::string(sort),
                      std::string(order), flag(only_unplayed), flag(only_favorites));
}

// The virtual id is settled before the views are read, so it works with an empty list. Ids must
// match exactly, the collection type in any case, and null views are skipped.
bool collectionMode(std::string_view library_id, const ItemList& views) {
  if (library_id == kCollectionsID) return true;
  for (const ItemPtr& v : views) {
    if (v && v->ID == library_id && vesk::EqualFoldAscii(v->CollectionType, "boxsets")) return true;
  }
  return false;
}

std::vector<std::string> searchTypes(std::string_view filter) {
  // A chip's text goes to the query unchanged: "Movie" gives just {"Movie"}, while "" and "all"
  // fall through to the four types.
  if (!filter.empty() && filter != "all") return {std::string(filter)};
  return {"Movie", "Series", "Episode", "BoxSet"};
}

void App::loadLibrary(const std::string& library_id, bool favorites) {
  libErr.Set("");
  const std::string sort = libSort.Peek(), order = libSortOrder.Peek();
  const bool unplayed = libOnlyUnplayed.Peek();
  // The favourites page forces the filter on, so the query and the last flag of the key agree
  // whatever the toggle says.
  const bool only_fav = favorites || libOnlyFav.Peek();
  const std::string key = libCacheKey(library_id, favorites, sort, order, unplayed, only_fav);
  std::optional<libCacheEntry> cached;
  {
    // The lock covers just the lookup. The entry is copied out, so the signals below are set
    // without holding it.
    std::lock_guard lock(mu_);
    if (auto it = libCache.find(key); it != libCache.end()) cached = it->second;
  }
  // A hit fills the page and drops the spinner at once; the request below still goes out and
  // replaces what is shown.
  if (cached) {
    libItems.Set(cached->Items);
    libTotal.Set(cached->Total);
    libLoading.Set(false);
  } else {
    libLoading.Set(true);
  }
  const bool collections = collectionMode(library_id, views.Peek());

  emby::LibraryQuery q;
  q.ParentID = library_id;
  q.SortBy = sort;
  q.SortOrder = order;
  q.OnlyUnplayed = unplayed;
  q.OnlyFavorites = only_fav;
  q.StartIndex = 0;
  q.Limit = 500;
  if (favorites) {
    q.IncludeTypes = {"Movie", "Series", "Episode", "BoxSet"};
  } else if (collections) {
    q.IncludeTypes = {"BoxSet"};
    // The virtual id stands for no parent on the server, so it is cleared and the query spans
    // every library.
    if (library_id == kCollectionsID) q.ParentID.clear();
  } else {
    q.IncludeTypes = {"Movie", "Series", "BoxSet", "Video"};
  }

  vesk::Context ctx = nextCtx("library");
  // Both counters are read before the request starts. The task compares them again before it
  // writes the cache, so a reply that outlasts a change of either is not stored.
  const uint64_t gen = sessionGen.load(), cache_gen = libCacheGen.load();
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  if (!session) {
    // Nothing will answer: the page shows what it holds, or its empty state.
    libLoading.Set(false);
    return;
  }
  const bool from_cache = cached.has_value();
  runTask([this, ctx, session, gen, cache_gen, q, key, collections, from_cache]() mutable {
    auto page = session->GetItems(ctx, q);
    // The retry needs a parent that was really sent and no filter: under a filter, an empty page
    // can be the true answer. If the retry fails, the empty first page stands, and either result
    // is cached under the library's own key.
    if (collections && page && page->Items.empty() && !q.ParentID.empty() && !q.OnlyUnplayed &&
        !q.OnlyFavorites) {
      // A collections library with nothing under it lists every box set.
      q.ParentID.clear();
      if (auto all = session->GetItems(ctx, q)) page = std::move(all);
    }
    std::optional<libCacheEntry> entry;
    if (page) entry = libCacheEntry{shareItems(std::move(page->Items)), page->TotalRecordCount};
    if (entry) {
      std::lock_guard lock(mu_);
      // The check and the write share one lock with the lookup in loadLibrary, since this runs on
      // a task thread while the UI thread may be reading the map.
      if (!ctx.Done() && sessionGen.load() == gen && libCacheGen.load() == cache_gen) libCache[key] = *entry;
    }
    std::optional<std::string> err;
    if (!page) err = errorText(page.error());
    postLive(*this, ctx, [entry = std::move(entry), err = std::move(err), from_cache](App& a) {
      a.libLoading.Set(false);
      if (err) {
        // When a cached page is already on screen, a failed refresh stays silent and leaves that
        // page in place; the error shows just when there was nothing cached.
        if (!from_cache) a.libErr.Set(*err);
        return;
      }
      a.libItems.Set(entry->Items);
      a.libTotal.Set(entry->Total);
    });
  });
}

// Reruns the load with the current sort and filter signals. The favourites route has no library
// id, so it passes an empty one with the flag set; other routes do nothing.
void App::reloadActiveLibrary() {
  const route r = currentRoute.Peek();
  if (r.Kind == "library") {
    loadLibrary(r.ID, false);
  } else if (r.Kind == "favorites") {
    loadLibrary("", true);
  }
}

// A person, by id or name, takes precedence over the typed text, which is then not sent at all.
// With neither, the search is cleared.
void App::runSearch() {
  const std::string text(vesk::TrimSpace(searchQuery.Peek()));
  const std::string person_id(vesk::TrimSpace(searchPersonID.Peek()));
  const std::string person_name(vesk::TrimSpace(searchPersonName.Peek()));
  if (text.empty() && person_id.empty() && person_name.empty()) {
    // The running search is cancelled before the lists are emptied, so that its late reply cannot
    // fill them again.
    cancelCtx({"search"});
    searchLoading.Set(false);
    searchItems.Set({});
    searchPeople.Set({});
    return;
  }
  const std::vector<std::string> types = searchTypes(searchFilter.Peek());
  searchLoading.Set(true);
  vesk::Context ctx = nextCtx("search");
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  if (!session) {
    searchLoading.Set(false);
    return;
  }

  if (!person_id.empty() || !person_name.empty()) {
    runTask([this, ctx, session, types, person_id, person_name] {
      emby::LibraryQuery q;
      q.IncludeTypes = types;
      q.SortBy = "ProductionYear,SortName";
      q.SortOrder = "Descending";
      q.Limit = 200;
      if (!person_id.empty()) {
        q.PersonIDs = {person_id};
      } else {
        q.Person = person_name;
      }
      auto found = session->GetItems(ctx, q);
      std::optional<std::string> err;
      if (!found) err = errorText(found.error());
      // The name lookup needs a successful but empty answer by id, plus a name to try. If it fails
      // too, the empty answer is kept and the page shows no results rather than an error.
      if (found && found->Items.empty() && !person_id.empty() && !person_name.empty()) {
        // An id the server does not know may still match by name.
        q.PersonIDs.clear();
        q.Person = person_name;
        if (auto by_name = session->GetItems(ctx, q)) found = std::move(by_name);
      }
      std::optional<ItemList> items;
      if (found) items = shareItems(std::move(found->Items));
      postLive(*this, ctx, [items = std::move(items), err = std::move(err)](App& a) {
        a.searchLoading.Set(false);
        // The people row belongs to text searches, so a person search clears it, even on failure.
        // The item list keeps its former content when the query fails.
        a.searchPeople.Set({});
        if (err) {
          a.toast(a.tr("Search failed", "搜索失败"), *err, "error");
          return;
        }
        a.searchItems.Set(*items);
      });
    });
    return;
  }

  // Titles and people are queried at the same time. Both inner tasks capture this frame's locals
  // by reference, so both must be waited for before any return; each writes its own variable, so
  // no lock is needed.
  runTask([this, ctx, session, types, text] {
    std::optional<vesk::Result<emby::ItemsResponse>> titles;
    emby::ItemList people;
    vesk::Task people_task = runTask([&] {
      // A failed people query just leaves the list empty; the search goes on with titles alone.
      if (auto p = session->SearchPersons(ctx, text, 12)) people = std::move(*p);
    });
    vesk::Task titles_task = runTask([&] {
      emby::LibraryQuery q;
      q.SearchTerm = text;
      q.IncludeTypes = types;
      q.SortBy = "SortName";
      q.SortOrder = "Ascending";
      q.Limit = 120;
      titles = session->GetItems(ctx, q);
    });
    people_task.Wait();
    titles_task.Wait();
    if (ctx.Done() || !titles) return;
    const bool titles_ok = titles->has_value();
    emby::ItemList merged;
    if (titles_ok) merged = std::move((*titles)->Items);
    // Works of the matched people pad a thin result: 11 titles still trigger the extra query, 12
    // do not. A failed title query counts as zero titles, so people can still supply items.
    if (!people.empty() && merged.size() < 12) {
      std::vector<std::string> ids;
      for (const auto& p : people) {
        // At most three people are used, and one without an id does not take up a place.
        if (ids.size() == 3) break;
        if (!p.ID.empty()) ids.push_back(p.ID);
      }
      if (!ids.empty()) {
        emby::LibraryQuery q;
        q.PersonIDs = ids;
        q.IncludeTypes = types;
        q.SortBy = "ProductionYear,SortName";
        q.SortOrder = "Descending";
        q.Limit = 80;
        if (auto more = session->GetItems(ctx, q)) {
          // Seeding the set with the title ids drops works already listed, and repeats within the
          // second answer as well. Titles keep their place in front: 11 titles and 80 works, 5 of
          // them already listed, give 86 items.
          std::set<std::string> seen;
          for (const auto& it : merged) seen.insert(it.ID);
          for (auto& it : more->Items) {
            if (seen.insert(it.ID).second) merged.push_back(std::move(it));
          }
        }
      }
    }
    std::optional<std::string> err;
    if (!titles_ok) err = errorText(titles->error());
    // People found are worth showing even if the title query failed, and its error is then
    // dropped. This must be worked out before the lists are moved into the callback below.
    const bool show = titles_ok || !people.empty();
    postLive(*this, ctx,
             [show, err = std::move(err), people = shareItems(std::move(people)),
              merged = shareItems(std::move(merged))](App& a) {
               a.searchLoading.Set(false);
               if (show) {
                 a.searchPeople.Set(people);
                 a.searchItems.Set(merged);
                 return;
               }
               a.toast(a.tr("Search failed", "搜索失败"), err.value_or(""), "error");
             });
  });
}

}  // namespace orvan::app
