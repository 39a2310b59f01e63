// One item's per-user state (favourite, played, position) on every copy shown:
// the detail page, the home shelves, the grids, the episode list, the
// next-episode button and the player. Lists hold shared records, so a change
// copies the list's pointers and the changed items only.
#include <memory>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "framework/base/redact.h"
#include "app/internal/app/post_live.h"

namespace orvan::app {

namespace {

using Change = std::function<void(emby::UserData&)>;

ItemPtr changed(const emby::BaseItem& item, const Change& change) {
  auto copy = std::make_shared<emby::BaseItem>(item);
  change(copy->UserData);
  return copy;
}

// The list with every entry of |id| replaced by a changed copy; false when none matched.
bool changeIn(ItemList& list, const std::string& id, const Change& change) {
  bool any = false;
  for (auto& it : list) {
    if (it && it->ID == id) {
      it = changed(*it, change);
      any = true;
    }
  }
  return any;
}

void syncList(vesk::reactive::Signal<ItemList>& sig, const std::string& id, const Change& change) {
  ItemList copy = sig.Peek();
  if (changeIn(copy, id, change)) sig.Set(std::move(copy));
}

}  // namespace

void App::syncItemUserData(const std::string& id, const std::function<void(emby::UserData&)>& change) {
  if (ItemPtr d = detailItem.Peek(); d && d->ID == id) detailItem.Set(changed(*d, change));
  clearLibCache();
  syncList(homeResume, id, change);
  syncList(homeNextUp, id, change);

  std::vector<latestShelf> shelves = homeShelves.Peek();
  bool shelf_matched = false;
  for (auto& shelf : shelves) shelf_matched |= changeIn(shelf.Items, id, change);
  if (shelf_matched) homeShelves.Set(std::move(shelves));

  syncList(libItems, id, change);
  syncList(genreDetailItems, id, change);
  syncList(searchItems, id, change);

  ItemList episodes = detailEpisodes.Peek();
  if (changeIn(episodes, id, change)) {
    detailEpisodes.Set(episodes);
    ItemPtr first;
    for (const auto& ep : episodes) {
      if (ep && ep->ID == id) {
        first = ep;
        break;
      }
    }
    ItemPtr next = detailNextEp.Peek();
    if (first && first->UserData.PlaybackPositionTicks > 0) {
      detailNextEp.Set(std::make_shared<const emby::BaseItem>(*first));
    } else if (!next || next->ID == id) {
      detailNextEp.Set(pickNextEpisode(episodes));
    }
  } else if (ItemPtr next = detailNextEp.Peek(); next && next->ID == id) {
    detailNextEp.Set(changed(*next, change));
  }

  syncList(detailCollectionItems, id, change);
  syncList(detailSimilar, id, change);

  // The session record is the player's own: its item is edited in place.
  if (auto session = player.Peek(); session && session->Item.ID == id) {
    auto& item = session->Item;
    change(item.UserData);
    playerFav.Set(item.UserData.IsFavorite);
  }
}

namespace {

void runToggle(App& app, const emby::BaseItem& item, bool want, bool favorite) {
  std::shared_ptr<emby::Backend> session = app.client->CloneSession();
  if (!session) return;
  const uint64_t gen = app.sessionGen.load();
  const std::string id = item.ID, name = item.Name;
  const auto limit = app.toggleTimeout;
  app.runTask([&app, session, gen, id, name, want, favorite, limit] {
    // Its own limit and no operation key: navigating away must not cancel it.
    auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), limit);
    vesk::Status st = favorite ? session->SetFavorite(ctx, id, want) : session->SetPlayed(ctx, id, want);
    cancel();
    postAlive(app, [gen, id, name, want, favorite, st = std::move(st)](App& a) {
      if (a.sessionGen.load() != gen) return;
      if (!st) {
        a.toast(a.tr("Action failed", "操作失败"), vesk::RedactSecrets(st.error().Message()), "error");
        return;
      }
      if (favorite) {
        a.syncItemUserData(id, [want](emby::UserData& u) { u.IsFavorite = want; });
        a.toast(want ? a.tr("Added to Favorites", "已加入收藏") : a.tr("Removed from Favorites", "已取消收藏"), name,
                "");
      } else {
        // Set, not flip: the same change lands on every copy.
        a.syncItemUserData(id, [want](emby::UserData& u) {
          u.Played = want;
          if (want) {
            u.PlaybackPositionTicks = 0;
            u.PlayedPercentage = 0;
          }
        });
        a.toast(want ? a.tr("Marked as Watched", "已标记为已看") : a.tr("Marked as Unwatched", "已标记为未看"), name,
                "");
      }
    });
  });
}

}  // namespace

void App::toggleFavorite(const emby::BaseItem& item) { runToggle(*this, item, !item.UserData.IsFavorite, true); }

void App::togglePlayed(const emby::BaseItem& item) { runToggle(*this, item, !item.UserData.Played, false); }

}  // namespace orvan::app
