/*
 * Builds the application object, restores the last signed-in server and tears everything down
 * again. Construction runs in a fixed order: services, then signals seeded from one settings
 * snapshot, then the saved profile, then the phone remote. Background work reaches the UI through
 * contexts copied out under mu_, and cancellable operations sit in a keyed table where a newer one
 * cancels its predecessor. Close ends the operations and services but keeps the objects, while the
 * destructor also waits for running tasks. Throughout, mu_ is released before any cancel function
 * or post is called.
 */
#include "app/internal/app/app.h"

#include <limits>
#include <utility>

#include "app/internal/app/remote_adapter.h"
#include "app/internal/app/themes.h"
#include "app/internal/backend/factory.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/client.h"
#include "app/internal/mpv/libmpv.h"
#include "framework/ui/toast.h"

namespace orvan::app {

namespace {

// Settings may hold any int64; the byte quota saturates instead of wrapping.
int64_t megabytesToBytes(int64_t mb) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (mb <= 0) return 0;
  // The shift multiplies by 1048576, so 3 gives 3145728. The largest input that still fits is
  // 8796093022207; one more would be 2^63, just past the int64 range, and returns kMax instead.
  if (mb > (kMax >> 20)) return kMax;
  return mb << 20;
}

// The match is exact and case-sensitive, so "Plex" or an empty kind is unknown, and
// connectActiveProfile then treats the profile as "emby".
bool isKnownKind(std::string_view kind) {
  for (std::string_view k : {"emby", "jellyfin", "plex", "smb", "webdav", "local"}) {
    if (kind == k) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<App> App::New(std::shared_ptr<config::Store> store, std::string cache_dir) {
  // The constructor is private, which rules out make_shared; handing the pointer to a shared_ptr
  // at once also sets up enable_shared_from_this.
  std::shared_ptr<App> a(new App());
  a->tasks_ = std::make_unique<vesk::TaskRunner>(kTaskThreads);
  a->store = std::move(store);
  // One snapshot feeds the cache limits, the signals and the remote switch, so they agree even if
  // the store changes meanwhile. Without a store the defaults apply and no profile is restored.
  const config::Config cfg = a->store ? a->store->Snapshot() : config::DefaultConfig();

  // Keeps client non-null until a profile connects. The image cache takes this client's HTTP
  // client and is not rebuilt when connectActiveProfile replaces client.
  auto signed_out = emby::Client::NewClient("", "");
  a->client = signed_out;
  a->cacheDir = std::move(cache_dir);
  a->images = imgcache::Cache::New(signed_out->HTTPClient(), a->cacheDir, kImageMemoryCapacity);
  a->images->SetLimits(megabytesToBytes(config::EffectiveImageCacheMaxMB(cfg)), config::EffectiveImageCacheDays(cfg));
  a->mpvAvailable = mpv::Info().available;

  // Must follow the creation of images, whose disk directory goes into cacheStats, and precede
  // connectActiveProfile, which writes to signals made here.
  a->initSignals(cfg);
  a->discoverFn = [](const vesk::Context& ctx, const discover::Options& opts) { return discover::Scan(ctx, opts); };
  a->connectActiveProfile();

  // Neither the adapter nor the count callback holds the App: they run on the
  // server's connection threads, and the owner that drops the App last must not
  // be one of those, which the App's destructor would have the server join.
  // The App outlives them instead, closing the server before anything else.
  std::weak_ptr<App> weak = a;
  App* self = a.get();
  a->remoteCtl_ = std::make_unique<remoteAdapter>(self);
  // The count arrives on a server thread, but signals belong to the UI thread, hence the post. The
  // weak pointer is locked only inside the posted function, so the brief strong reference is taken
  // and dropped on the UI thread, and a function that runs after the App is gone does nothing.
  a->remoteSrv = remote::Server::NewServer(a->remoteCtl_.get(), [self, weak](int n) {
    self->post([weak, n] {
      if (auto app = weak.lock()) app->remoteClients.Set(n);
    });
  });
  // The setting was just read from the store, so the second argument asks for no write back. The
  // server object must already exist here.
  if (cfg.RemoteEnabled) a->applyRemoteEnabled(true, false);
  return a;
}

App::~App() {
  // The remote server's connection threads call into the App through the
  // adapter, which holds no reference of its own: they end first, before
  // anything they touch goes (the adapter dies before the server as well).
  if (remoteSrv) (void)remoteSrv->Close();
  // Workers may still run tasks that use the services; they end next.
  // A running task may post a follow-up (a load fanning out): it must find the
  // runner still in place, so every task ends before the runner goes. The
  // progress reporter ticks until stopped: an App dropped without Close stops it.
  vesk::CancelFunc progress;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock but called after it: a cancel hook may post, post locks mu_, and
    // std::mutex cannot be locked twice by one thread.
    progress = std::exchange(stopProg_, nullptr);
  }
  if (progress) progress();
  if (tasks_) tasks_->Wait();
  tasks_.reset();
  // Members are destroyed in reverse order of declaration, which would take remoteCtl_ before
  // remoteSrv although the server was given a raw pointer to it. The explicit reset makes the
  // server go first.
  remoteSrv.reset();
}

// Settings signals start from cfg; page, sign-in and player signals start from fixed values. It
// has to run before anything reads or sets a signal.
void App::initSignals(const config::Config& cfg) {
  using vesk::ui::NewSignal;
  connected = NewSignal(false);
  serverName = NewSignal(std::string());
  username = NewSignal(std::string());
  userAvatarURL = NewSignal(std::string());
  servers = listSignal(cfg.Servers);
  // Equality is spelled out field by field, so writing an identical measurement notifies nobody. A
  // field added to the profile must be added here too, or a change in it alone goes unnoticed.
  netProfile = vesk::reactive::NewSignalFunc(emby::NetworkProfile{}, [](const emby::NetworkProfile& x,
                                                                        const emby::NetworkProfile& y) {
    return x.IsLAN == y.IsLAN && x.MeasuredBps == y.MeasuredBps && x.Latency == y.Latency &&
           x.MeasuredAt == y.MeasuredAt;
  });
  netProbing = NewSignal(false);

  themeMode = NewSignal(std::string(cfg.Theme));
  langMode = NewSignal(std::string(cfg.Language));
  playMode = NewSignal(std::string(cfg.PlayMode));
  maxBitrate = NewSignal(cfg.MaxBitrate);
  // The configuration stores this as a "Disabled" flag and the signal holds the opposite:
  // HwdecDisabled false gives hwdecEnabled true. The other negated lines work alike, so code that
  // saves such a signal must invert it again.
  hwdecEnabled = NewSignal(!cfg.HwdecDisabled);
  audioPassthrough = NewSignal(cfg.AudioPassthrough);
  audioExclusive = NewSignal(cfg.AudioExclusive);
  autoPlayNext = NewSignal(!cfg.AutoPlayNextDisabled);
  skipIntroEnabled = NewSignal(!cfg.SkipIntroDisabled);
  nextEpPromptEnabled = NewSignal(!cfg.NextEpPromptDisabled);
  skipBackSec = NewSignal(cfg.SkipBackSec);
  skipForwardSec = NewSignal(cfg.SkipForwardSec);
  preferredAudio = NewSignal(cfg.PreferredAudio);
  subMode = NewSignal(std::string(cfg.SubMode));
  preferredSub = NewSignal(cfg.PreferredSub);
  subScale = vesk::reactive::NewSignal(cfg.SubScale);
  subPos = NewSignal(cfg.SubPos);
  subOverrideASS = NewSignal(cfg.SubOverrideASS);
  // The same effective values that New passed to the image cache, so the settings page shows the
  // limits in force and not the raw stored numbers.
  imageCacheMaxMB = NewSignal(config::EffectiveImageCacheMaxMB(cfg));
  imageCacheDays = NewSignal(config::EffectiveImageCacheDays(cfg));
  videoBufferMB = NewSignal(config::EffectiveVideoBufferMB(cfg));
  remoteThumbsEnabled = NewSignal(!cfg.RemoteThumbnailsDisabled);
  autoCheckUpdates = NewSignal(!cfg.AutoCheckUpdatesDisabled);
  remoteEnabled = NewSignal(cfg.RemoteEnabled);

  settingsTab = NewSignal(std::string("general"));
  settingsQuery = NewSignal(std::string());
  settingsResetGen = NewSignal(int64_t{0});
  cacheStatistics stats;
  stats.DiskDir = images ? images->DiskDir() : std::string();
  stats.MemCapacity = kImageMemoryCapacity;
  cacheStats = NewSignal(std::move(stats));
  cacheBusy = NewSignal(false);
  // NewSignal is called once per pass, so each member gets a signal of its own.
  for (auto* s : {&updateChecking, &updateDialogOpen, &updateDownloading, &updateInstalled}) *s = NewSignal(false);
  for (auto* s : {&updateStatus, &updateAvailableVersion, &updateAvailableNotes, &updateErr}) {
    *s = NewSignal(std::string());
  }
  updateDownloaded = NewSignal(int64_t{0});
  updateTotal = NewSignal(int64_t{0});
  remoteAddrs = listSignal<std::vector<remote::Address>>();
  remoteAddrIdx = NewSignal(int64_t{0});
  remoteClients = NewSignal(int64_t{0});
  remotePIN = NewSignal(std::string());
  remoteErr = NewSignal(std::string());

  loginMode = NewSignal(std::string("emby"));
  loginURL = NewSignal(std::string(kDefaultEmbyLoginURL));
  loginUser = NewSignal(std::string());
  for (auto* s : {&loginPass, &loginErr, &lanSelectedURL}) *s = NewSignal(std::string());
  for (auto* s : {&loginBusy, &plexOAuthBusy, &lanScanning, &lanScannedOnce}) *s = NewSignal(false);
  plexDiscovered = listSignal<std::vector<plex::DiscoveredServer>>();
  lanServices = listSignal<std::vector<discover::Service>>();
  for (auto* s : {&addingServer, &settingsOpen, &confirmResetOpen, &serverMgrOpen}) *s = NewSignal(false);

  sidebarID = NewSignal(std::string("home"));
  currentRoute = NewSignal(route{"home", "", "Home"});
  history = listSignal<std::vector<route>>();
  for (auto* s : {&views, &homeResume, &homeNextUp, &genreDetailItems, &libItems, &searchItems, &searchPeople,
                  &detailSeasons, &detailEpisodes, &detailCollectionItems, &detailSimilar, &playerQueue}) {
    *s = listSignal<ItemList>();
  }
  underTop = NewSignal(false);
  homeLoading = NewSignal(false);
  homeErr = NewSignal(std::string());
  homeShelves = listSignal<std::vector<latestShelf>>();
  genresLoading = NewSignal(false);
  genresErr = NewSignal(std::string());
  genresList = listSignal<std::vector<genreCardData>>();
  genresMediaFilter = NewSignal(std::string("all"));
  genresSortMode = NewSignal(std::string("popular"));
  // The card holds a list of names: every write notifies.
  genreDetailActive = listSignal<genreCardData>();
  for (auto* s : {&genreDetailLoading, &genreDetailUnplay, &genreDetailFav}) *s = NewSignal(false);
  genreDetailErr = NewSignal(std::string());
  genreDetailSelID = NewSignal(std::string());
  genreDetailTotal = NewSignal(int64_t{0});
  genreDetailFilter = NewSignal(std::string("all"));
  genreDetailSort = NewSignal(std::string("CommunityRating"));
  genreDetailOrder = NewSignal(std::string("Descending"));
  for (auto* s : {&libLoading, &libOnlyUnplayed, &libOnlyFav}) *s = NewSignal(false);
  libErr = NewSignal(std::string());
  libSelectedID = NewSignal(std::string());
  libTotal = NewSignal(int64_t{0});
  libSort = NewSignal(std::string("SortName"));
  libSortOrder = NewSignal(std::string("Ascending"));
  for (auto* s : {&searchQuery, &searchPersonID, &searchPersonName, &searchGenre}) *s = NewSignal(std::string());
  searchFilter = NewSignal(std::string("all"));
  searchLoading = NewSignal(false);
  for (auto* s : {&detailLoading, &detailEpisodesLoading, &detailEpOnlyUnplayed}) *s = NewSignal(false);
  for (auto* s : {&detailErr, &detailSeasonID, &detailSourceID}) *s = NewSignal(std::string());
  // Compared by pointer: a reloaded item is a change even when equal.
  detailItem = NewSignal(ItemPtr());
  detailNextEp = NewSignal(ItemPtr());
  detailEpPage = NewSignal(int64_t{0});
  detailAudioIdx = NewSignal(int64_t{-1});
  // Audio starts at -1 but subtitles at -2, the same pair openInputs defaults to, where -2 stands
  // for no subtitle choice.
  detailSubIdx = NewSignal(int64_t{-2});

  player = NewSignal(std::shared_ptr<playerSession>());
  mpv::Snapshot snap;
  snap.Volume = 100;
  snap.Speed = 1;
  snap.SubScale = 1;
  // The snapshot holds track lists: every write notifies.
  mpvSnap = listSignal(std::move(snap));
  for (auto* s : {&playerErr, &playerAudio, &playerLogoURL}) *s = NewSignal(std::string());
  playerSeek = vesk::reactive::NewSignal(0.0);
  playerVolume = vesk::reactive::NewSignal(1.0);
  for (auto* s : {&playerMuted, &playerDrawer, &playerDeinterlace, &playerFav, &isFullscreen, &isPiP}) {
    *s = NewSignal(false);
  }
  playerHUD = NewSignal(true);
  playerShowRem = NewSignal(true);
  playerRate = NewSignal(std::string("1.0x"));
  playerSub = NewSignal(std::string("off"));
  playerSubLoading = NewSignal(int64_t{-1});
  playerSubTarget = NewSignal(int64_t{-2});
  playerHUDTick = NewSignal(int64_t{0});
  playerQueueIdx = NewSignal(int64_t{0});
  playerDrawerTab = NewSignal(std::string("tracks"));
  playerAspect = NewSignal(std::string("auto"));
  playerChapters = listSignal<std::vector<emby::Chapter>>();
  playerItemMeta = listSignal<emby::BaseItem>();
  settingsScroll = vesk::ui::NewScrollState();
  pageScroll = vesk::ui::NewScrollState();
}

// Restores the active profile at start. Every early return leaves the signed-out client in place
// and connected false.
void App::connectActiveProfile() {
  if (!store) return;
  std::optional<config::ServerProfile> active = store->ActiveServer();
  if (!active) return;
  config::ServerProfile p = *active;
  // Filled in before the usability check, so a profile that can no longer connect still prefills
  // the sign-in form.
  loginURL.Set(p.URL);
  loginUser.Set(p.Username);
  const std::string kind = isKnownKind(p.ServerType) ? p.ServerType : "emby";
  const bool share_kind = kind == "plex" || kind == "smb" || kind == "webdav" || kind == "local";
  // Either a token with a user id, or for the share kinds just an address. An "smb" profile with
  // only a URL passes; a "jellyfin" one with a token but no user id does not.
  const bool usable = (!p.AccessToken.empty() && !p.UserID.empty()) || (share_kind && !p.URL.empty());
  if (!usable) return;
  // Changes the local copy only, so the backend factory sees a known kind while the stored profile
  // keeps its own.
  p.ServerType = kind;
  auto made = backend::NewForProfile(store, p);
  // Two failures are covered: an error result, and a success that carries a null backend.
  if (!made || !*made) return;
  client = *made;
  serverName.Set(p.Name);
  username.Set(p.Username);
  if (kind == "emby" || kind == "jellyfin") {
    userAvatarURL.Set(emby::BuildUserImageURL(p.URL, p.UserID, p.UserImageTag, p.AccessToken, 128));
  }
  // Set after the client, names and avatar, so whatever reacts to connected finds them in place.
  connected.Set(true);
  // Only the LAN flag can be told from the address; the measured fields keep their defaults until
  // a probe fills them.
  emby::NetworkProfile net;
  net.IsLAN = emby::IsLocalServerURL(p.URL);
  netProfile.Set(net);
}

void App::post(std::function<void()> fn) {
  std::optional<vesk::ui::Context> ctx;
  {
    std::lock_guard lock(mu_);
    // The main window wins. The context is copied so that the post below happens with mu_
    // released.
    ctx = uiCtx_ ? uiCtx_ : playerUICtx_;
  }
  if (!ctx) return;
  vesk::ui::Post(*ctx, std::move(fn));
}

void App::toast(const std::string& title, const std::string& body, const std::string& kind) {
  std::optional<vesk::ui::Context> ctx;
  {
    std::lock_guard lock(mu_);
    // Unlike post, there is no fallback to the player window: without a main context the toast is
    // dropped.
    ctx = uiCtx_;
  }
  if (!ctx) return;
  vesk::ui::Toast t;
  t.Title = title;
  t.Description = body;
  t.Type = kind;
  t.Timeout = kToastTimeout;
  // Toasts belong to the UI thread; this may be called from any.
  vesk::ui::Context c = *ctx;
  // Context and toast are captured by value because this method may return before the function
  // runs.
  vesk::ui::Post(c, [c, t] { vesk::ui::AddToast(c, t); });
}

vesk::Context App::nextCtx(const std::string& key) {
  vesk::CancelFunc previous;
  vesk::Context ctx;
  {
    std::lock_guard lock(mu_);
    auto made = vesk::WithCancel(vesk::Context::Background());
    ctx = made.first;
    auto& slot = loadCanc_[key];
    // Storing the new cancel function and taking the old one is a single step under the lock, so
    // when two threads use the same key, the later one always cancels the earlier. A first use
    // finds an empty slot and cancels nothing.
    previous = std::exchange(slot, std::move(made.second));
  }
  // Cancel hooks may post back into the App: they run with no App lock held.
  if (previous) previous();
  return ctx;
}

void App::cancelCtx(std::initializer_list<std::string_view> keys) {
  std::vector<vesk::CancelFunc> cancels;
  {
    std::lock_guard lock(mu_);
    for (std::string_view key : keys) {
      // find, unlike the operator[] in nextCtx, adds no entry for an unknown key. A key listed
      // twice is skipped the second time, since its entry is already erased.
      auto it = loadCanc_.find(key);
      if (it == loadCanc_.end()) continue;
      cancels.push_back(std::move(it->second));
      loadCanc_.erase(it);
    }
  }
  for (auto& cancel : cancels) {
    if (cancel) cancel();
  }
}

// Needs tasks_ to exist; the destructor resets it only after every task has ended.
vesk::Task App::runTask(std::function<void()> fn) { return tasks_->Post(std::move(fn)); }

bool App::usesSeparatePlayerWindow() {
  std::lock_guard lock(mu_);
  return win_ != nullptr;
}

bool App::shouldUseMPV() {
  std::lock_guard lock(mu_);
  // libmpv must be available in either case. The test flag replaces only the demand for a window
  // with a native handle.
  return mpvAvailable && (forceMPVForTesting || (win_ && win_->NativeHandle() != 0));
}

void App::SetAppIcon(std::string png) {
  std::lock_guard lock(mu_);
  appIconPNG_ = std::move(png);
}

void App::setMainUIContext(const vesk::ui::Context& ctx) {
  std::lock_guard lock(mu_);
  uiCtx_ = ctx;
}

void App::setPlayerWindow(std::shared_ptr<vesk::Window> window, std::optional<vesk::ui::Context> ctx) {
  // Window and context change under one lock, so a reader holding mu_ never pairs a new window
  // with the old context.
  std::lock_guard lock(mu_);
  playerWin_ = std::move(window);
  playerUICtx_ = ctx;
}

void App::AttachWindow(std::shared_ptr<vesk::Window> window) {
  std::optional<vesk::ui::Context> ctx;
  {
    std::lock_guard lock(mu_);
    win_ = window;
    ctx = uiCtx_;
  }
  // A null window detaches: win_ is already cleared, and neither theming nor pruning follows.
  if (!window) return;
  // The context may still be missing if the view has not been built, hence the null pointer. Peek
  // reads the mode without subscribing to it.
  applyThemeMode(ctx ? &*ctx : nullptr, window.get(), themeMode.Peek());
  // The runner's workers end before the cache does, so |this| outlives the task.
  runTask([this] { images->Prune(); });
}

// True refuses the quit and closes the player instead, but only when the player window has the
// focus. The end of the session is never refused.
bool App::HandleQuitRequest(bool session_ending) {
  if (session_ending) return false;
  std::shared_ptr<vesk::Window> pw;
  {
    std::lock_guard lock(mu_);
    pw = playerWin_;
  }
  if (!pw) return false;
  // Either focus test is enough; the quit goes through to the application only when both say the
  // player is not in front.
  if (!pw->IsFocused() && vesk::FocusedWindow() != pw) return false;
  closePlayer();
  return true;
}

void App::Close() {
  // Comes first, while the UI contexts are still set, so that what stopping the player posts can
  // still be delivered.
  closePlayer();
  stopAutoUpdateTimer();
  std::map<std::string, vesk::CancelFunc, std::less<>> cancels;
  {
    std::lock_guard lock(mu_);
    // The swap empties the table, so a second Close has nothing left to cancel, and the functions
    // run below without the lock.
    cancels.swap(loadCanc_);
  }
  for (auto& [key, cancel] : cancels) {
    if (cancel) cancel();
  }
  {
    // Work that finishes after Close must not reach a window host that may
    // already be gone: with no context, post and toast drop it.
    std::lock_guard lock(mu_);
    uiCtx_.reset();
    playerUICtx_.reset();
  }
  // The services are closed but their pointers kept, so late readers still find an object; the
  // destructor closes the remote server once more.
  if (remoteSrv) (void)remoteSrv->Close();
  if (client) (void)client->Close();
  if (images) images->Close();
}

bool App::WaitShutdown(std::chrono::nanoseconds limit) {
  std::unique_lock lock(stopReportMu_);
  // Returns at once when no report is in flight, and the predicate absorbs spurious wakeups. False
  // means the limit passed with reports still running. The separate mutex keeps this wait from
  // blocking users of mu_.
  return stopReportDone_.wait_for(lock, limit, [&] { return stopReports_ == 0; });
}

std::vector<std::string> App::pendingOpenFilesForTesting() {
  std::lock_guard lock(mu_);
  return pendingOpenFiles_;
}

size_t App::operationsForTesting() {
  std::lock_guard lock(mu_);
  // Counts table entries, not running work: nextCtx leaves its entry in place until cancelCtx or
  // Close removes it.
  return loadCanc_.size();
}

bool App::updaterBoundForTesting() {
  std::lock_guard lock(mu_);
  return updaterBound_;
}

}  // namespace orvan::app
