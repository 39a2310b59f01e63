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
