// The server session: the active backend and every page signal filled from it.
// A change of session happens on the UI thread in one go and bumps sessionGen
// once, so work begun for the old session can tell its results are stale.
#include <utility>

#include "app/internal/app/app.h"
#include "app/internal/backend/factory.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/client.h"
#include "framework/base/redact.h"

namespace orvan::app {

int App::clearLibCache() {
  std::lock_guard lock(mu_);
  libCacheGen.fetch_add(1);
  int n = static_cast<int>(libCache.size());
  libCache.clear();
  genresCache.clear();
  return n;
}

// The first steps of every change of session: stale work is told apart, the
// pages' operations and the player stop, and what was remembered per server goes.
void App::leaveSession() {
  sessionGen.fetch_add(1);
  cancelPlexOAuth();
  // The eight operation keys of the pages that belong to one server, in one call.
  cancelCtx({"home", "genres", "genre_detail", "library", "search", "detail", "episodes", "net-probe"});
  stopPlayerSession(true, false);
  clearLibCache();
  {
    std::lock_guard lock(mu_);
    rememberedAudio.clear();
  }
}

// The page lists that come from one server.
void App::clearServerPages() {
  views.Set({});
  homeResume.Set({});
  homeNextUp.Set({});
  homeShelves.Set({});
  homeErr.Set("");
  genresList.Set({});
  genresErr.Set("");
  genresLoading.Set(false);
  genreDetailItems.Set({});
  genreDetailTotal.Set(0);
  genreDetailErr.Set("");
  genreDetailLoading.Set(false);
  libItems.Set({});
  libTotal.Set(0);
}

// The factory runs first: when it fails the old session stays whole.
vesk::Status App::applyConnectedProfile(const config::ServerProfile& profile) {
  auto made = backend::NewForProfile(store, profile);
  if (!made) return vesk::Fail(made.error());
  std::shared_ptr<emby::Backend> next = *made;
  if (!next) return vesk::Fail(vesk::Error("no backend for the profile"));

  leaveSession();
  if (images) images->ClearMemory();
  std::shared_ptr<emby::Backend> previous = std::exchange(client, next);
  if (previous) runTask([previous] { (void)previous->Close(); });

  emby::NetworkProfile net;
  net.IsLAN = emby::IsLocalServerURL(profile.URL);
  netProfile.Set(net);
  netProbing.Set(false);

  clearServerPages();
  libErr.Set("");
  searchQuery.Set("");
  searchPersonID.Set("");
  searchPersonName.Set("");
  searchGenre.Set("");
  searchItems.Set({});
  searchPeople.Set({});
  searchLoading.Set(false);
  detailItem.Set(nullptr);
  detailSeasons.Set({});
  detailSeasonID.Set("");
  detailEpisodes.Set({});
  detailNextEp.Set(nullptr);
  detailCollectionItems.Set({});
  detailSimilar.Set({});

  serverName.Set(profile.Name);
  username.Set(profile.Username);
  userAvatarURL.Set(client->UserImageURL(profile.UserID, profile.UserImageTag, 128));
  if (store) servers.Set(store->Snapshot().Servers);

  addingServer.Set(false);
  connected.Set(true);
  history.Set({});
  sidebarID.Set("home");
  currentRoute.Set(route{"home", "", "Home"});
  loadWorkspace();
  return vesk::Ok();
}

void App::SwitchServer(const config::ServerProfile& profile) {
  cancelPlexOAuth();
  if (auto st = applyConnectedProfile(profile); !st) {
    toast(tr("Switch Failed", "切换服务器失败"), vesk::RedactSecrets(st.error().Message()), "error");
    return;
  }
  if (store) {
    if (auto st = store->SetActiveServer(profile.ID); !st) {
      toast(tr("Failed to save configuration", "保存配置失败"), vesk::RedactSecrets(st.error().Message()), "error");
    }
  }
  serverMgrOpen.Set(false);
  toast(tr("Switched Server", "已切换服务器"), profile.Name, "");
}

void App::RemoveServer(const std::string& id) {
  if (!store) return;
  std::optional<config::ServerProfile> active = store->ActiveServer();
  const bool was_active = active && active->ID == id;
  if (was_active) stopPlayerSession(true, true);
  // A failed save still removed the profile from the store, which writes it
  // with its next save; the list and the session follow the store.
  if (auto st = store->RemoveServer(id); !st) {
    toast(tr("Failed to save configuration", "保存配置失败"), vesk::RedactSecrets(st.error().Message()), "error");
  }
  servers.Set(store->Snapshot().Servers);
  if (!was_active) return;
  std::optional<config::ServerProfile> next = store->ActiveServer();
  if (next && applyConnectedProfile(*next)) return;
  SignOut();
}

void App::SignOut() {
  leaveSession();
  std::shared_ptr<emby::Backend> previous = std::exchange(client, emby::Client::NewClient("", ""));
  if (previous) runTask([previous] { (void)previous->Close(); });

  addingServer.Set(false);
  connected.Set(false);
  userAvatarURL.Set("");
  clearServerPages();
  searchItems.Set({});
  searchPeople.Set({});
  detailItem.Set(nullptr);
  detailSeasons.Set({});
  detailEpisodes.Set({});
  detailNextEp.Set(nullptr);
  history.Set({});
  serverMgrOpen.Set(false);
}

}  // namespace orvan::app
