// The workspace of a connected server: its libraries, the Continue Watching and
// Next Up shelves, one latest shelf per library and the signed-in user. Each
// piece is posted as it arrives so the home page fills shelf by shelf.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/internal/app/app.h"
#include "framework/base/redact.h"
#include "app/internal/app/post_live.h"
#include "framework/base/str_util.h"

namespace orvan::app {

namespace {

constexpr std::string_view kCollectionsID = "__collections__";

// The shared state of one load's shelf tasks. A server may list thousands of
// libraries, so a fixed handful of workers take them in order instead of one
// thread each, and the last task to finish publishes: nobody waits.
struct shelfLoad {
  std::shared_ptr<emby::Backend> session;
  vesk::Context ctx;
  ItemList libraries;
  std::vector<size_t> todo;   // indexes into libraries, in order
  std::atomic<size_t> next{0};
  std::atomic<int> unfinished{0};
  std::mutex mu;
  std::vector<std::optional<latestShelf>> slots;  // Guarded by mu.
  uint64_t collected = 0;                         // Guarded by mu.
  // The number of the newest list shown; read and written on the UI thread.
  std::shared_ptr<uint64_t> shown = std::make_shared<uint64_t>(0);

  // The filled slots in library order, with the number of this collection.
  std::pair<uint64_t, std::vector<latestShelf>> filled() {
    std::lock_guard lock(mu);
    std::vector<latestShelf> out;
    for (const auto& s : slots) {
      if (s) out.push_back(*s);
    }
    return {++collected, std::move(out)};
  }
};

void publishShelves(App& app, shelfLoad& load) {
  auto [number, shelves] = load.filled();
  if (app.shelvesCollectedHook) app.shelvesCollectedHook(shelves.size());
  // The tasks post without the lock, so their lists may land out of order: one
  // collected before the list already shown holds fewer shelves and would take
  // a shelf away again.
  postLive(app, load.ctx, [shown = load.shown, number = number, shelves = std::move(shelves)](App& a) {
    if (number < *shown) return;
    *shown = number;
    a.homeShelves.Set(shelves);
    a.homeLoading.Set(false);
  });
}

void finishOne(App& app, const std::shared_ptr<shelfLoad>& load) {
  if (load->unfinished.fetch_sub(1) == 1) publishShelves(app, *load);
}

void latestWorker(App& app, const std::shared_ptr<shelfLoad>& load) {
  while (!load->ctx.Done()) {
    size_t k = load->next.fetch_add(1);
    if (k >= load->todo.size()) break;
    size_t idx = load->todo[k];
    const emby::BaseItem& lib = *load->libraries[idx];
    auto items = load->session->GetLatest(load->ctx, lib.ID, 16);
    if (!items || items->empty()) continue;
    {
      std::lock_guard lock(load->mu);
      load->slots[idx] = latestShelf{lib.ID, lib.Name, shareItems(std::move(*items))};
    }
    publishShelves(app, *load);
  }
  finishOne(app, load);
}

ItemPtr collectionsView() {
  auto v = std::make_shared<emby::BaseItem>();
  v->ID = kCollectionsID;
  v->Name = "Collections";
  v->Type = "CollectionFolder";
  v->CollectionType = "boxsets";
  return v;
}

}  // namespace

void App::loadWorkspace() {
  if (homeShelves.Peek().empty() && homeResume.Peek().empty() && homeNextUp.Peek().empty()) homeLoading.Set(true);
  homeErr.Set("");
  vesk::Context ctx = nextCtx("home");
  std::shared_ptr<emby::Backend> session = client->CloneSession();
  probeNetworkAsync();
  if (!session) return;

  runTask([this, ctx, session] {
    auto user = session->GetCurrentUser(ctx);
    if (!user || ctx.Done() || (user->ID.empty() && user->Name.empty())) return;
    std::string avatar =
        user->PrimaryImageTag.empty() ? std::string() : session->UserImageURL(user->ID, user->PrimaryImageTag, 128);
    if (store) (void)store->UpdateServerUserImage(session->BaseURL(), user->ID, user->PrimaryImageTag);
    postLive(*this, ctx, [name = user->Name, avatar](App& a) {
      if (!name.empty()) a.username.Set(name);
      a.userAvatarURL.Set(avatar);
      // Read as the answer lands: a profile removed since the image tag was
      // saved must not come back into the list.
      if (a.store) a.servers.Set(a.store->Snapshot().Servers);
    });
  });

  runTask([this, ctx, session] {
    auto listed = session->GetViews(ctx);
    if (!listed) {
      postLive(*this, ctx, [err = vesk::RedactSecrets(listed.error().Message())](App& a) {
        a.homeLoading.Set(false);
        a.homeErr.Set(err);
      });
      return;
    }
    ItemList all = shareItems(std::move(*listed));
    ItemList libs;
    bool has_boxsets = false;
    for (const auto& lib : all) {
      std::string kind = vesk::AsciiLower(lib->CollectionType);
      if (kind == "boxsets") has_boxsets = true;
      if (kind == "books" || kind == "livetv" || kind == "playlists") continue;
      libs.push_back(lib);
    }
    if (libs.empty()) libs = all;
    postLive(*this, ctx, [libs](App& a) { a.views.Set(libs); });

    const std::string kind = session->ServerType();
    if (!has_boxsets && kind != "webdav" && kind != "smb" && kind != "local") {
      runTask([this, ctx, session, libs] {
        emby::LibraryQuery q;
        q.IncludeTypes = {"BoxSet"};
        q.Limit = 1;
        auto found = session->GetItems(ctx, q);
        if (!found || (found->TotalRecordCount <= 0 && found->Items.empty())) return;
        ItemList with = libs;
        with.push_back(collectionsView());
        postLive(*this, ctx, [with = std::move(with)](App& a) { a.views.Set(with); });
      });
    }

    auto load = std::make_shared<shelfLoad>();
    load->session = session;
    load->ctx = ctx;
    load->libraries = libs;
    load->slots.resize(libs.size());
    for (size_t i = 0; i < libs.size(); ++i) {
      const auto& lib = *libs[i];
      if (lib.ID == kCollectionsID || vesk::EqualFoldAscii(lib.CollectionType, "boxsets")) continue;
      load->todo.push_back(i);
    }
    const int workers = static_cast<int>(std::min<size_t>(kLatestShelfWorkers, load->todo.size()));
    load->unfinished.store(2 + workers);

    runTask([this, load] {
      auto items = load->session->GetResumeItems(load->ctx, 12);
      if (items) {
        postLive(*this, load->ctx, [list = shareItems(std::move(*items))](App& a) {
          a.homeResume.Set(list);
          if (!list.empty()) a.homeLoading.Set(false);
        });
      }
      finishOne(*this, load);
    });
    runTask([this, load] {
      auto items = load->session->GetNextUp(load->ctx, 12);
      if (items) {
        postLive(*this, load->ctx, [list = shareItems(std::move(*items))](App& a) {
          a.homeNextUp.Set(list);
          if (!list.empty()) a.homeLoading.Set(false);
        });
      }
      finishOne(*this, load);
    });
    for (int w = 0; w < workers; ++w) runTask([this, load] { latestWorker(*this, load); });
  });
}

}  // namespace orvan::app
