// The playback session of the App: the play entry with its routing, the start
// of a session with its enrichment, the stop with the server reports, and the
// pending values of the phone remote's commands.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/chapters.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/video_host.h"
#include "framework/base/str_util.h"
#include "framework/main_loop.h"
#include "framework/ui/materials.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {

namespace {

using namespace std::chrono_literals;

// Each item becomes its own immutable shared object, so the lists handed to signals and tasks
// later copy pointers instead of whole items. The list is taken by value: a caller moves it in,
// and its items are emptied by the loop.
ItemList sharedItems(emby::ItemList items) {
  ItemList out;
  out.reserve(items.size());
  for (auto& it : items) out.push_back(std::make_shared<const emby::BaseItem>(std::move(it)));
  return out;
}

// The detail signals (episodes, collection children, chosen source) belong to whichever item the
// detail page shows. Every use of them in a play call has to pass this check first, or one title
// would play with another's list. It is false while no detail is loaded.
bool detailShows(const ItemPtr& detail, const emby::BaseItem& item) { return detail && detail->ID == item.ID; }

// Any mode besides "light" and "system", an empty or unknown one included, ends as "dark".
std::string captionTheme(const std::string& mode) {
  if (mode == "light" || mode == "system") return mode;
  return "dark";
}

int64_t snapTicks(int64_t ns) { return durationToTicks(std::chrono::nanoseconds(ns)); }

}  // namespace

// --- Play entry ---------------------------------------------------------------

void App::playItem(const emby::BaseItem& item) {
  const ItemPtr detail = detailItem.Peek();
  // A series has no stream of its own, so playing it means finding an episode. The known next
  // episode wins over a pick from the loaded list, and both count only when the detail page shows
  // this very series.
  if (item.Type == "Series") {
    if (detailShows(detail, item)) {
      const ItemList eps = detailEpisodes.Peek();
      if (ItemPtr next = detailNextEp.Peek()) {
        // The next episode may lie outside the loaded episode list. It is then played with an
        // empty queue, which makes enrichPlayerContext fetch the episodes of its season later.
        const bool listed = std::any_of(eps.begin(), eps.end(), [&](const ItemPtr& e) { return e && e->ID == next->ID; });
        if (listed) {
          playEpisodeWithQueue(eps, *next);
        } else {
          playItemWithOptions("", {}, 0, *next);
        }
        return;
      }
      if (ItemPtr picked = eps.empty() ? nullptr : pickNextEpisode(eps)) {
        playEpisodeWithQueue(eps, *picked);
        return;
      }
    }
    // Reached when the page shows something else or there was nothing to pick: the user is taken
    // to the series instead. An item without an ID does nothing.
    if (!item.ID.empty()) navigate("detail", item.ID, "", true);
    return;
  }
  if (item.Type == "Folder") {
    navigate("library", item.ID, item.Name, true);
    return;
  }
  if (item.Type == "BoxSet") {
    if (detailShows(detail, item)) {
      ItemList children = detailCollectionItems.Peek();
      // A collection the server lists among its own items is no child to play:
      // routing it again would come back here without end.
      std::erase_if(children, [&](const ItemPtr& c) { return c && c->ID == item.ID; });
      if (ItemPtr picked = children.empty() ? nullptr : pickNextEpisode(children)) {
        // The child goes through the routing again, as it may be a series or a folder itself. This
        // ends after one round: the detail page still shows the collection, so a child that is a
        // series or a collection fails detailShows and only navigates.
        playItem(*picked);
        return;
      }
    }
    if (!item.ID.empty()) navigate("detail", item.ID, "", true);
    return;
  }
  // The source picked on the detail page applies only to the item shown there. Any other item
  // starts with an empty source ID.
  playItemWithOptions(detailShows(detail, item) ? detailSourceID.Peek() : std::string(), {}, 0, item);
}

// Starts at a given position by rewriting the user data of a copy, so the caller's item keeps its
// stored resume point. The percentage is zeroed because it would belong to the old position. There
// is no routing here, so the item must be playable itself, not a series or a folder.
void App::playItemAt(const emby::BaseItem& item, int64_t position_ticks) {
  emby::BaseItem copy = item;
  copy.UserData.PlaybackPositionTicks = position_ticks;
  copy.UserData.PlayedPercentage = 0;
  const ItemPtr detail = detailItem.Peek();
  playItemWithOptions(detailShows(detail, item) ? detailSourceID.Peek() : std::string(), {}, 0, copy);
}

// The episode plays even when the list does not contain it. The index then stays 0, so a later
// "next" goes on with the second entry of the list.
void App::playEpisodeWithQueue(const ItemList& episodes, const emby::BaseItem& episode) {
  int64_t index = 0;
  for (size_t i = 0; i < episodes.size(); ++i) {
    if (episodes[i] && episodes[i]->ID == episode.ID) {
      index = static_cast<int64_t>(i);
      break;
    }
  }
  playItemWithOptions("", ItemList(episodes), index, episode);
}

// Plays on a cloned session of the app's client, neither standalone nor owned by the record.
// Without a client the backend is null, and playItemWithBackend then carries on with none.
void App::playItemWithOptions(const std::string& media_source_id, const ItemList& queue, int64_t index,
                              const emby::BaseItem& item) {
  std::shared_ptr<emby::Backend> session = client ? client->CloneSession() : nullptr;
  playItemWithBackend(std::move(session), false, false, media_source_id, index, item, queue);
}

// An index out of range or an empty slot is ignored, and the current playback goes on untouched.
void App::playQueueItem(const ItemList& queue, int64_t index) {
  if (queue.empty() || index < 0 || index >= static_cast<int64_t>(queue.size())) return;
  const ItemPtr entry = queue[static_cast<size_t>(index)];
  if (!entry) return;
  // A standalone playback stays on its own backend for the whole queue. The normal path below
  // would ask the app's client for the items instead.
  if (auto cur = player.Peek(); cur && cur->Standalone && cur->Client) {
    // The backend changes hands: the old record must not close it at its stop.
    const bool owns = std::exchange(cur->OwnsClient, false);
    // The stop inside this call finds the ownership flag already cleared and leaves the backend
    // open. The new record receives the flag and with it the duty to close.
    playItemWithBackend(cur->Client, true, owns, "", index, *entry, queue);
    return;
  }
  playItemWithOptions("", queue, index, *entry);
}

// There is no wrap at the end: with four entries and index 3, 4 < 4 fails and nothing happens. The
// previous step stops at index 0 in the same way.
void App::playNextInQueue() {
  const ItemList q = playerQueue.Peek();
  const int64_t idx = playerQueueIdx.Peek();
  if (!q.empty() && idx + 1 < static_cast<int64_t>(q.size())) playQueueItem(q, idx + 1);
}

void App::playPrevInQueue() {
  const ItemList q = playerQueue.Peek();
  const int64_t idx = playerQueueIdx.Peek();
  if (!q.empty() && idx > 0) playQueueItem(q, idx - 1);
}

// --- Session start ------------------------------------------------------------

std::string App::itemLogoURL(emby::Backend* backend, const emby::BaseItem& item) {
  if (!backend) return {};
  // The item's own logo wins, then the one of its parent. The result is empty when neither has
  // both an ID and a tag, and callers read that as "still to be looked for".
  if (auto it = item.ImageTags.find("Logo"); it != item.ImageTags.end() && !it->second.empty()) {
    return backend->ImageURL(item.ID, "Logo", it->second, 420, 120);
  }
  if (!item.ParentLogoItemID.empty() && !item.ParentLogoImageTag.empty()) {
    return backend->ImageURL(item.ParentLogoItemID, "Logo", item.ParentLogoImageTag, 420, 120);
  }
  return {};
}

// Copies the settings into a plain struct, so its holder works with the values as they stood at
// this call, whatever the user changes afterwards.
playbackPrefsSnapshot App::snapshotPlaybackPrefs() {
  playbackPrefsSnapshot p;
  p.hwdecEnabled = hwdecEnabled.Peek();
  p.audioPassthrough = audioPassthrough.Peek();
  p.audioExclusive = audioExclusive.Peek();
  p.preferredAudio = preferredAudio.Peek();
  p.preferredSub = preferredSub.Peek();
  p.subMode = subMode.Peek();
  p.subScale = subScale.Peek();
  p.subPos = subPos.Peek();
  p.subOverrideASS = subOverrideASS.Peek();
  p.videoBufferMB = videoBufferMB.Peek();
  p.netProfile = netProfile.Peek();
  return p;
}

// Player and number change under one lock, because a stop compares the number with its own to
// decide whether the stored player is one it has to close.
void App::storeActiveMPV(uint64_t seq, std::shared_ptr<mpv::Player> p) {
  std::lock_guard lock(mu_);
  activeMPV_ = std::move(p);
  activeMPVSeq_ = seq;
}

// The callbacks hold only a weak reference, since the host window may outlive the App. Each one
// posts its work and locks the reference again inside the post, as the App may be gone by the time
// that runs.
mpv::HostCallbacks App::playerHostCallbacks(bool underlay) {
  std::weak_ptr<App> weak = weak_from_this();
  // Shared and atomic, because the callback may be copied and all copies have to throttle against
  // the same last move.
  auto last_move = std::make_shared<std::atomic<int64_t>>(0);
  mpv::HostCallbacks cb;
  cb.Underlay = underlay;
  cb.OnClick = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The playback as the click found it: the window outlives the reloads,
    // and each of them numbers the playback anew.
    const uint64_t seq = self->playSeq.load();
    self->post([weak, seq] {
      auto app = weak.lock();
      if (!app) return;
      // While the drawer is open, a click only closes it and does not reach the pause toggle.
      if (app->playerDrawer.Peek()) {
        app->playerDrawer.Set(false);
        return;
      }
      // At most one delayed pause is pending: a new click replaces the timer of the one before.
      if (auto cancel = std::exchange(app->hostClickTimer_, nullptr)) cancel();
      // The click belongs to playback |seq|: a newer playback or a reload
      // within the 210 ms is not paused by it.
      auto action = [weak, seq] {
        auto a = weak.lock();
        if (!a) return;
        a->hostClickTimer_ = nullptr;
        if (a->playSeq.load() != seq) return;
        if (auto s = a->player.Peek(); s && s->MPV) s->MPV->TogglePause();
      };
      std::optional<vesk::ui::Context> ui;
      {
        std::lock_guard lock(app->mu_);
        ui = app->uiCtx_;
      }
      // Without a UI context there is no timer to wait on, so the pause toggles at once and no
      // double click can hold it back.
      if (!ui || !ui->e) {
        action();
        return;
      }
      // The delay leaves time for a second click: OnDoubleClick cancels this timer, so going full
      // screen does not pause the video on the way.
      app->hostClickTimer_ = ui->e->schedule(210ms, action);
    });
  };
  cb.OnDoubleClick = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->post([weak] {
      auto app = weak.lock();
      if (!app) return;
      // The first click of the pair has armed a delayed pause, which must not fire any more.
      if (auto cancel = std::exchange(app->hostClickTimer_, nullptr)) cancel();
      if (app->isPiP.Peek()) {
        app->exitPiP();
      } else {
        app->toggleFullscreen();
      }
    });
  };
  cb.OnMouseMove = [weak, last_move] {
    auto self = weak.lock();
    if (!self) return;
    const int64_t now = self->wallNanos();
    // A wall clock set back counts as time passed, or moves would stop keeping
    // the HUD up until the clock had caught up.
    const int64_t since = now - last_move->load();
    // While the HUD shows, moves are passed on at most every 150 ms; while it is hidden, every
    // move passes, so the HUD comes up without delay. With moves at 0, 100 and 160 ms, the one at
    // 100 is dropped and the one at 160 passes, since a dropped move does not advance last_move.
    if (self->playerHUDShown.load() && since >= 0 && since < 150'000'000) return;
    last_move->store(now);
    self->post([weak] {
      if (auto app = weak.lock()) app->playerHUDTick.Set(app->playerHUDTick.Peek() + 1);
    });
  };
  cb.OnWheel = [weak](int delta) {
    auto self = weak.lock();
    if (!self) return;
    self->post([weak, delta] {
      auto app = weak.lock();
      if (!app) return;
      // The app keeps the volume as 0 to 1 while mpv takes percent. One notch is 5 points and the
      // ends are clamped, so 0.98 goes up to 1.0 and not to 1.03.
      const double v = std::clamp(app->playerVolume.Peek() + (delta < 0 ? -0.05 : 0.05), 0.0, 1.0);
      app->playerVolume.Set(v);
      if (auto s = app->player.Peek(); s && s->MPV) {
        s->MPV->SetVolume(100 * v);
        // Rounded to the nearest whole number, so that a floating point result like 34.9999 is
        // shown as 35%.
        const int pct = static_cast<int>(std::floor(v * 100 + 0.5));
        s->MPV->ShowOSD(app->trf("Volume %d%%", "音量 %d%%", pct), 1100);
      }
    });
  };
  return cb;
}

// The state the UI shows before an engine has reported its own. Volume is converted to mpv's
// scale, so 0.8 becomes 80, and mute and subtitle scale carry over from the app.
mpv::Snapshot App::openingSnapshot(bool video_pending, double speed) {
  mpv::Snapshot snap;
  snap.VideoPending = video_pending;
  snap.Volume = 100 * playerVolume.Peek();
  snap.Muted = playerMuted.Peek();
  snap.Speed = speed;
  snap.SubScale = subScale.Peek();
  return snap;
}

// Every start of a new item ends up here. The order matters: the old session is stopped first, the
// signals are reset for the new item, then the playback gets its number, its window and host, and
// last its record, from which the opening tasks are started.
void App::playItemWithBackend(std::shared_ptr<emby::Backend> backend, bool standalone, bool owns_backend,
                              const std::string& media_source_id, int64_t queue_index, const emby::BaseItem& item,
                              const ItemList& queue) {
  // The window is kept for the next item and the old engine closes in the background. The stop
  // raises playSeq and the start raises it again: from 7, the stop is 8 and the new playback 9, so
  // the stop can tell the old player from the new one.
  stopPlayerSession(false, false);
  if (!backend) {
    backend = client ? client->CloneSession() : nullptr;
    standalone = false;
    owns_backend = false;
  }
  // The stop returns early when nothing was playing, so pending values left over without a session
  // are dropped here.
  clearPlaybackPendingState();

  playerErr.Set("");
  setSyncedSeek(0);
  playerSubLoading.Set(-1);
  playerSubTarget.Set(-2);
  playerHUD.Set(false);
  playerDrawer.Set(false);
  playerRate.Set("1.0x");
  playerAspect.Set("auto");
  playerDeinterlace.Set(false);
  playerQueue.Set(ItemList(queue));
  playerQueueIdx.Set(queue_index);
  playerChapters.Set(item.Chapters);
  playerItemMeta.Set(item);
  const std::string logo = itemLogoURL(backend.get(), item);
  playerLogoURL.Set(logo);
  playerFav.Set(item.UserData.IsFavorite);

  mpvSnap.Set(openingSnapshot(false, 1.0));

  const std::string mode = playMode.Peek();
  const int64_t max_bitrate = maxBitrate.Peek();
  const bool use_mpv = shouldUseMPV();
  const uint64_t seq = ++playSeq;
  std::shared_ptr<vesk::Window> pw = ensurePlayerWindow(media_source_id, item);

  // "system" remains when mpv is not wanted or its video host cannot be created. A missing window
  // handle still selects libmpv, only without a host.
  std::string engine = "system";
  std::shared_ptr<mpv::VideoHost> host;
  if (use_mpv) {
    std::shared_ptr<vesk::Window> w;
    std::optional<vesk::ui::Context> ui;
    {
      // The window pointers and the UI context are shared with other threads, so they are copied
      // under the lock and used after it.
      std::lock_guard lock(mu_);
      w = pw ? pw : win_;
      ui = uiCtx_;
    }
    const bool underlay = ui && vesk::ui::Vibrancy(*ui).Peek();
    const int64_t handle = w ? static_cast<int64_t>(w->NativeHandle()) : 0;
    if (handle == 0) {
      engine = "libmpv";
    } else if (auto made = mpv::VideoHost::New(handle, playerHostCallbacks(underlay)); made && *made) {
      host = std::shared_ptr<mpv::VideoHost>(std::move(*made));
      const vesk::Rectangle content = w->ContentBounds();
      // A content area of 100 or less in either direction is not applied, and the host keeps the
      // bounds it was created with.
      if (content.Width > 100 && content.Height > 100) {
        host->SetBoundsDIP(0, 0, static_cast<float>(content.Width), static_cast<float>(content.Height));
      }
      // The host starts hidden, and the snapshot set earlier is replaced by one that says the
      // video is still pending.
      host->SetVisible(false);
      mpvSnap.Set(openingSnapshot(true, 1.0));
      engine = "libmpv";
    }
  }

  auto rec = std::make_shared<playerSession>();
  rec->SessionKey = seq;
  // stoppedReportTask compares this with the current generation and leaves the home lists alone
  // when they differ.
  rec->SessionGen = sessionGen.load();
  rec->Engine = engine;
  rec->Client = backend;
  rec->Standalone = standalone;
  rec->OwnsClient = owns_backend;
  rec->Item = item;
  rec->Host = host;
  rec->Opening = true;
  rec->StatusText = isZHPeek() ? "正在准备播放…" : "Preparing stream…";
  rec->MediaSourceID = media_source_id;
  rec->Queue = queue;
  rec->QueueIndex = queue_index;
  // The record is published before the tasks start, so that whatever they post back finds the
  // session it belongs to.
  player.Set(rec);
  startPlaybackTasks(*rec, mode, max_bitrate, logo.empty(), std::nullopt, std::nullopt);
}

// Starts the enrichment and the opening of the stream side by side. Both use the one context of
// the "play" key, which stopPlayerSession cancels, so a stop reaches both of them.
void App::startPlaybackTasks(const playerSession& rec, const std::string& play_mode, int64_t max_bitrate,
                             bool need_logo, std::optional<int64_t> audio_index,
                             std::optional<int64_t> subtitle_index) {
  vesk::Context ctx = nextCtx("play");
  const uint64_t seq = rec.SessionKey;
  // A queue given by the caller is kept as it is. Only an empty one is filled from the server.
  const bool need_queue = rec.Queue.empty();
  // Everything from the record is captured by value, since the task may still run when the record
  // has been replaced.
  runTask([this, ctx, backend = rec.Client, seq, need_queue, need_logo, item = rec.Item] {
    enrichPlayerContext(ctx, backend, seq, need_queue, need_logo, item);
  });

  playOpenRequest req;
  req.ctx = ctx;
  req.backend = rec.Client;
  req.standalone = rec.Standalone;
  req.owns_backend = rec.OwnsClient;
  req.seq = seq;
  req.item = rec.Item;
  req.playMode = play_mode;
  req.maxBitrate = max_bitrate;
  req.mediaSourceID = rec.MediaSourceID;
  req.queue = rec.Queue;
  req.queueIndex = rec.QueueIndex;
  req.audioIndex = audio_index;
  req.subtitleIndex = subtitle_index;
  if (rec.Engine == "libmpv") {
    req.host = rec.Host;
    startMPVOpening(req);
  } else {
    startSystemOpening(req);
  }
}

// Runs on a task and makes up to three server calls in turn, testing the context before and after
// each. A call that fails only leaves out its part, and what the item brought along stays on
// screen.
void App::enrichPlayerContext(const vesk::Context& ctx, std::shared_ptr<emby::Backend> backend, uint64_t seq,
                              bool need_queue, bool need_logo, emby::BaseItem item) {
  if (!backend) return;
  // Applied on the UI thread only while the playback is still the current one.
  auto deliver = [this, ctx, seq](std::function<void()> step) {
    postAlive(*this, [ctx, seq, step = std::move(step)](App& a) {
      if (a.playSeq.load() != seq || ctx.Done()) return;
      step();
    });
  };
  // Holds the best chapters known so far: those of the given item, then those of the full one. The
  // media segments are merged into this copy, not into the signal.
  std::vector<emby::Chapter> chapters = item.Chapters;
  // The full item is fetched only when something is lacking. A rating counts as missing only when
  // both kinds are, so an item with just a critic rating is not fetched for that.
  const bool thin = item.Chapters.empty() || vesk::TrimSpace(item.Overview).empty() ||
                    (item.CommunityRating <= 0 && item.CriticRating <= 0) || item.People.empty() || need_logo;
  if (thin && !ctx.Done()) {
    auto got = backend->GetItem(ctx, item.ID);
    if (got && !ctx.Done()) {
      emby::BaseItem full = std::move(*got);
      const std::string logo = itemLogoURL(backend.get(), full);
      if (!full.Chapters.empty()) chapters = full.Chapters;
      deliver([this, full, logo] {
        playerItemMeta.Set(full);
        // An answer without chapters or logo must not wipe what is already shown, and a logo
        // already set is not exchanged.
        if (!full.Chapters.empty()) playerChapters.Set(full.Chapters);
        if (!logo.empty() && playerLogoURL.Peek().empty()) playerLogoURL.Set(logo);
      });
    }
  }
  if ((backend->IsJellyfin() || backend->ServerType() == "plex") && !ctx.Done()) {
    auto segs = backend->GetMediaSegments(ctx, item.ID);
    if (segs && !segs->empty() && !ctx.Done()) {
      auto merged = emby::MergeMediaSegmentsIntoChapters(chapters, *segs);
      // Posted after the full item's own chapters, so the merged list is the one that stays.
      deliver([this, merged = std::move(merged)] { playerChapters.Set(merged); });
    }
  }
  if (need_queue && item.Type == "Episode" && !item.SeriesID.empty() && !ctx.Done()) {
    auto eps = backend->GetEpisodes(ctx, item.SeriesID, item.SeasonID);
    if (eps && !eps->empty() && !ctx.Done()) {
      // The entry for the playing episode is found by ID, and 0 is used when the list lacks it.
      int64_t index = 0;
      for (size_t i = 0; i < eps->size(); ++i) {
        if ((*eps)[i].ID == item.ID) {
          index = static_cast<int64_t>(i);
          break;
        }
      }
      // Has to come after the search, because this moves the items out of the list.
      ItemList queue = sharedItems(std::move(*eps));
      deliver([this, queue = std::move(queue), index] {
        playerQueue.Set(queue);
        playerQueueIdx.Set(index);
      });
    }
  }
}

// --- Stop -----------------------------------------------------------------------

void App::addStopReport() {
  // Called before the report task is queued, not from within it, so the count covers the report
  // from the moment it is due. Each call needs exactly one doneStopReport.
  std::lock_guard lock(stopReportMu_);
  ++stopReports_;
}

void App::doneStopReport() {
  {
    std::lock_guard lock(stopReportMu_);
    --stopReports_;
  }
  // Notified with the lock released, so that a woken waiter does not run straight into a held
  // mutex.
  stopReportDone_.notify_all();
}

// Ends the current playback. With close_window the player window goes too; with sync the player,
// host and window are closed before the return, otherwise on a task. The position is read while
// the engine is still open, then the record is cleared, the engine closed and the server told.
// Without a session only the cancels and the window are dealt with.
void App::stopPlayerSession(bool close_window, bool sync) {
  // Raising the number makes delayed clicks and enrichment results of the old playback fall
  // through their checks. It also marks which stored player this stop may close.
  const uint64_t stop_seq = ++playSeq;
  ++subLoadSeq;

  std::vector<vesk::CancelFunc> cancels;
  std::shared_ptr<vesk::Window> pw, mainw;
  {
    std::lock_guard lock(mu_);
    // The entries are taken out of the map under the lock and called later, so no other stop can
    // run the same cancel again.
    for (std::string_view key : {"play", "sub-load"}) {
      if (auto it = loadCanc_.find(key); it != loadCanc_.end()) {
        cancels.push_back(std::move(it->second));
        loadCanc_.erase(it);
      }
    }
    if (stopProg_) cancels.push_back(std::exchange(stopProg_, nullptr));
    if (close_window && playerWin_) {
      // Taking the window out of the member makes this stop the only one to destroy it. The saved
      // picture-in-picture state refers to that window and goes with it.
      pw = std::exchange(playerWin_, nullptr);
      playerUICtx_.reset();
      playerWinAspect_ = 0;
      pipHasSavedBounds_ = pipHasSavedPiPBound_ = pipPendingEnter_ = false;
    }
    mainw = win_;
  }
  // Cancel hooks may post back into the App: they run with no lock held.
  for (auto& c : cancels) {
    if (c) c();
  }
  if (close_window) isPiP.Set(false);

  const std::string caption = captionTheme(themeMode.Peek());
  if (pw) {
    isFullscreen.Set(false);
    pw->SetAlwaysOnTop(false);
    pw->SetVisibleOnAllWorkspaces(false);
    pw->SetSkipTaskbar(false);
    pw->SetActiveAppearance(false);
    if (pw->IsFullScreen()) pw->SetFullScreen(false);
    pw->Hide();
    if (mainw) mainw->SetWindowButtonsTheme(caption);
  } else if (close_window && mainw) {
    // With no player window to close, playback can only have used the main window, which leaves
    // full screen but stays open.
    if (mainw->IsFullScreen()) {
      mainw->SetFullScreen(false);
      isFullscreen.Set(false);
    }
    mainw->SetWindowButtonsTheme(caption);
  }

  std::shared_ptr<playerSession> s = player.Peek();
  // Without a record there is no host to wait for and nothing to report, so the window can be
  // destroyed right here.
  if (!s) {
    if (pw) pw->Destroy();
    if (pw && !sync && mainw) {
      mainw->Focus();
      mainw->Invalidate();
    }
    return;
  }

  std::shared_ptr<mpv::VideoHost> host = s->Host;
  std::shared_ptr<emby::HLSProxy> hls = s->HLSProxy;
  std::shared_ptr<mpv::Player> mp = s->MPV;
  std::shared_ptr<vesk::ui::video::VideoPlayer> vp = s->Player;

  // A position of 0 means that nothing was played, and then no stopped report is sent below.
  int64_t pos = 0, dur = 0;
  if (mp) {
    const mpv::Snapshot snap = mp->Snapshot();
    pos = durationToTicks(mpvStandingPosition(snap, s->StartPosition));
    dur = snapTicks(snap.Duration);
  } else if (vp) {
    pos = durationToTicks(systemStandingPosition(vp->Ready(), s->ResumedSeekDone, vp->Position(), s->StartPosition));
    dur = durationToTicks(vp->Duration());
  } else if (s->Reloaded && s->StartPosition.count() > 0) {
    // A reload stopped before its engine opened still counts from where it was to continue:
    // reloaded at minute 20, it reports minute 20. A fresh start that never opened stays at 0.
    pos = durationToTicks(s->StartPosition);
  }
  // An engine that does not know the length yet reports 0, so the runtime from the item's data is
  // used.
  if (dur <= 0) dur = s->Item.RunTimeTicks;

  // Updates the item in the app at once, without waiting for the server's answer. Standalone
  // playback is left out.
  if (pos > 0 && !s->Standalone) {
    syncItemUserData(s->Item.ID, [pos, dur](emby::UserData& ud) { applyWatchedRule(ud, pos, dur); });
  }

  clearPlaybackPendingState();
  // The record goes before the remote is notified, so a state read after the notice no longer
  // finds the ended playback.
  player.Set(nullptr);
  notifyRemote();
  playerErr.Set("");
  setSyncedSeek(0);
  playerSubLoading.Set(-1);
  playerSubTarget.Set(-2);
  playerDrawer.Set(false);

  if (pw) mpv::SetWindowControlsHidden(static_cast<int64_t>(pw->NativeHandle()), false);
  if (host) {
    host->SetCursorHidden(false);
    host->SetVisible(false);
  }

  std::shared_ptr<mpv::Player> to_close;
  {
    std::lock_guard lock(mu_);
    if (mp) {
      // Cleared only when it is this session's player; a different one stored there is left for
      // close_players to judge by its number.
      if (activeMPV_ == mp) activeMPV_.reset();
      to_close = mp;
    } else if (activeMPV_ && activeMPVSeq_ <= stop_seq) {
      // The record has no player, but an opening may have stored one already. It is taken only up
      // to this stop's number: at stop 8, a player of 7 is closed and one of 9 is left alone.
      to_close = std::exchange(activeMPV_, nullptr);
    }
  }

  // Closes |first| and the player that activeMPV holds, but only one stored by
  // a playback not newer than this stop: a start right after this stop may have
  // stored its own player there while this close waited for mpvOpMu_.
  auto close_players = [this, stop_seq](const std::shared_ptr<mpv::Player>& first) {
    // mpvOpMu_ is always taken before mu_ here, and mu_ is released again before Close, so a slow
    // close does not block those who only need the App's fields.
    std::lock_guard op(mpvOpMu_);
    if (first) first->Close();
    std::shared_ptr<mpv::Player> other;
    {
      std::lock_guard lock(mu_);
      if (activeMPV_ && activeMPVSeq_ <= stop_seq) other = std::exchange(activeMPV_, nullptr);
    }
    // Both may be the same player, which must be closed only once.
    if (other && other != first) other->Close();
  };

  // In both branches the player closes first, then the host goes, then the window: nothing may be
  // destroyed while the player could still draw into it.
  if (to_close || (host && s->Engine == "libmpv")) {
    if (sync) {
      close_players(to_close);
      if (host) host->Destroy();
      if (pw) pw->Destroy();
    } else {
      runTask([this, close_players, to_close, host, pw] {
        // Closing can take time, so it happens off the UI thread. Only the destruction of the
        // native windows is handed back.
        close_players(to_close);
        if (!host && !pw) return;
        auto destroy = [host, pw] {
          if (host) host->Destroy();
          if (pw) pw->Destroy();
        };
        // Destroying the player window goes to the main loop. When that does not take the work, or
        // only a host is left, the App's own queue does it.
        if (!pw || !vesk::postMain(destroy)) post(destroy);
      });
    }
  } else {
    if (host) host->Destroy();
    if (pw) pw->Destroy();
  }

  if (close_window && !sync && mainw) {
    // Focus returns to the main window only when a player window has gone; otherwise a repaint is
    // enough.
    if (pw) mainw->Focus();
    mainw->Invalidate();
  }

  if (vp) vp->Close();
  // The captured pointer keeps the proxy alive until the task has closed it.
  if (hls) runTask([hls] { emby::HLSProxy::Close(hls.get()); });

  std::shared_ptr<emby::Backend> backend = s->Client ? s->Client : (client ? client->CloneSession() : nullptr);
  // The fallback session taken from the client is never closed here; only a backend that the
  // record itself holds and owns is.
  const bool owns = s->OwnsClient && s->Client;
  const bool transcoding = s->PlayMethod == "Transcode" && !s->PlaySessionID.empty();
  if (!backend) return;
  // With a position, stoppedReportTask does it all: the report, the end of the transcoding and the
  // closing of an owned backend. Without one, no report goes out, so a start that never got going
  // does not send position zero to the server.
  if (pos > 0) {
    addStopReport();
    runTask([this, s, backend, pos, dur, transcoding, sync, owns] {
      stoppedReportTask(s, backend, pos, dur, transcoding, sync, owns);
    });
  } else if (owns) {
    runTask([backend] { (void)backend->Close(); });
  } else if (transcoding) {
    addStopReport();
    const std::string id = s->PlaySessionID;
    const auto limit = reportTimeout;
    runTask([this, backend, id, limit] {
      auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), limit);
      (void)backend->StopActiveEncodings(ctx, id);
      cancel();
      doneStopReport();
    });
  }
}

// The calls run in a fixed order: the report, the end of the transcoding, the fresh lists, and
// last the closing of the backend they all use. Failed calls are passed over, so doneStopReport is
// reached either way.
void App::stoppedReportTask(std::shared_ptr<playerSession> s, std::shared_ptr<emby::Backend> backend, int64_t pos,
                            int64_t dur, bool transcoding, bool sync, bool owns) {
  // One time limit spans all the calls of this task, not each one separately.
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), reportTimeout);
  (void)backend->ReportPlaybackStopped(ctx, buildStoppedReport(*s, pos, dur));
  if (transcoding) (void)backend->StopActiveEncodings(ctx, s->PlaySessionID);
  const uint64_t gen = s->SessionGen;
  // The lists are fetched only for the app's own session and only while it is the same as at the
  // start of playback. A sync stop skips them to finish sooner.
  if (!s->Standalone && !sync && sessionGen.load() == gen) {
    // Asked after this stop's report: a later stop's lists, asked after its
    // own report, are newer even when they answer first.
    const uint64_t lists = ++stopListSeq;
    auto resume = backend->GetResumeItems(ctx, 12);
    auto next = backend->GetNextUp(ctx, 12);
    // An unset list means that the call failed and the old one stays on screen. An empty list is a
    // real answer and clears it.
    std::optional<ItemList> resume_list, next_list;
    if (resume) resume_list = sharedItems(std::move(*resume));
    if (next) next_list = sharedItems(std::move(*next));
    const std::string series_id = s->Item.SeriesID;
    postAlive(*this, [gen, lists, resume_list, next_list, series_id](App& a) {
      // Tested again on the UI thread, as both may have changed while the server answered. After
      // two quick stops with numbers 1 and 2, a late answer to the first finds 2 and is dropped.
      if (a.sessionGen.load() != gen || a.stopListSeq.load() != lists) return;
      if (resume_list) a.homeResume.Set(*resume_list);
      if (next_list) a.homeNextUp.Set(*next_list);
      if (series_id.empty()) return;
      const ItemPtr d = a.detailItem.Peek();
      // If the detail page shows the series just watched, its next episode is worked out anew from
      // the fresh lists, so its play button moves on as well.
      if (!d || d->Type != "Series" || !vesk::EqualFoldAscii(d->ID, series_id)) return;
      ItemPtr ep = resolveSeriesContinueEpisode(d->ID, resume_list.value_or(ItemList{}), {}, {},
                                                next_list.value_or(ItemList{}), {});
      if (ep) a.detailNextEp.Set(ep);
    });
  }
  cancel();
  // Only after the last call, since this task is the last user of an owned backend.
  if (owns) (void)backend->Close();
  doneStopReport();
}

// --- Start and progress reports ----------------------------------------------------

void App::reportPlaybackStart(const std::shared_ptr<playerSession>& s) {
  if (!s) return;
  std::shared_ptr<emby::Backend> backend = s->Client ? s->Client : (client ? client->CloneSession() : nullptr);
  if (!backend) return;
  // Built on the calling thread from the live session and volume. The task gets a finished copy
  // and only sends it, and a failure does not disturb the playback.
  emby::PlaybackReport report = buildStartReport(*s, playerVolume.Peek());
  const auto limit = reportTimeout;
  runTask([backend, report, limit] {
    auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), limit);
    (void)backend->ReportPlaybackStart(ctx, report);
    cancel();
  });
}

// Replaces any running reporter: the new stop function is stored first and the old one called
// after the lock is released. A stop ends the loop by taking the function out of stopProg_.
void App::startProgressReporter() {
  // Named, not bound: the lambdas below capture the context.
  auto cancellable = vesk::WithCancel(vesk::Context::Background());
  const vesk::Context ctx = cancellable.first;
  vesk::CancelFunc stop = std::move(cancellable.second);
  vesk::CancelFunc previous;
  {
    std::lock_guard lock(mu_);
    previous = std::exchange(stopProg_, stop);
  }
  if (previous) previous();
  const auto every = progressInterval;
  runTask([this, ctx, every] {
    // WaitFor returns true once the context is cancelled, which ends the loop. The wait comes
    // first, so the first report follows one interval after the start.
    while (!ctx.WaitFor(every)) {
      post([this, ctx] {
        // A cancel may arrive between the post and its run, and a step already queued must then
        // report nothing.
        if (!ctx.Done()) progressReportStep();
      });
    }
  });
}

// Reads the position through the same helpers as the stop, so progress and stopped reports agree.
// A session whose engine has not opened yet sends nothing.
void App::progressReportStep() {
  std::shared_ptr<playerSession> s = player.Peek();
  if (!s) return;
  reportState st;
  if (s->MPV) {
    const mpv::Snapshot snap = s->MPV->Snapshot();
    st.PositionTicks = durationToTicks(mpvStandingPosition(snap, s->StartPosition));
    st.DurationTicks = snapTicks(snap.Duration);
    st.Volume = snap.Volume;
    st.Paused = snap.Paused;
    st.Muted = snap.Muted;
  } else if (s->Player) {
    st.PositionTicks = durationToTicks(
        systemStandingPosition(s->Player->Ready(), s->ResumedSeekDone, s->Player->Position(), s->StartPosition));
    st.DurationTicks = durationToTicks(s->Player->Duration());
    // The system player's volume comes from the app's 0 to 1 value, brought to the 0 to 100 scale
    // that mpv reports.
    st.Volume = 100 * playerVolume.Peek();
    st.Muted = playerMuted.Peek();
    st.Paused = !s->Player->IsPlaying();
  } else {
    return;
  }
  std::shared_ptr<emby::Backend> backend = s->Client ? s->Client : (client ? client->CloneSession() : nullptr);
  if (!backend) return;
  emby::PlaybackReport report = buildProgressReport(*s, st);
  const auto limit = reportTimeout;
  runTask([backend, report, limit] {
    auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), limit);
    (void)backend->ReportPlaybackProgress(ctx, report);
    cancel();
  });
}

// --- Pending values of remote commands --------------------------------------------

std::chrono::steady_clock::time_point App::steadyNow() {
  // An injected clock takes precedence, which lets the time limits below be driven without real
  // waiting.
  return steadyClock ? steadyClock() : std::chrono::steady_clock::now();
}

int64_t App::wallNanos() {
  const auto at = wallClock ? wallClock() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

void App::notifyRemote() {
  // Counted on every call, even when no remote server is running.
  notifyRemoteCalls.fetch_add(1);
  if (remoteSrv && remoteSrv->Running()) remoteSrv->NotifyStateChange();
}

void App::setSyncedSeek(double seconds) {
  // NaN, infinite and negative values all become 0.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Noted before the signal changes, so code that reacts to playerSeek can already compare with
  // the new value.
  lastSyncedSeek = seconds;
  lastSyncedSeekSet = true;
  playerSeek.Set(seconds);
}

void App::clearPlaybackPendingState() {
  // Only the flags are reset. The stored values and times mean nothing while their flag is off.
  pendingSeekActive = false;
  pendingSeekSessKey = 0;
  pendingPausedSet = pendingMutedSet = pendingSpeedSet = false;
}

// Moves the shown position to the target at once and remembers the seek, so that old reports from
// the engine do not pull it back. Returns the target after limiting it to the session's range.
// Without a session only the shown position moves.
double App::beginPendingSeek(const playerSession* s, double from, double target) {
  if (!std::isfinite(target) || target < 0) target = 0;
  if (s) {
    // The engine that plays this session knows its length: a libmpv report
    // left from another session must not cap a system player's seek.
    const double dur = sessionDurationSec(s);
    // An unknown length is 0 and sets no cap; with a length of 3600, a target of 4000 becomes
    // 3600.
    if (dur > 0 && target > dur) target = dur;
    pendingSeekActive = true;
    pendingSeekSessKey = s->SessionKey;
    pendingSeekFrom_ = std::isfinite(from) ? from : 0;
    pendingSeekTarget_ = target;
    pendingSeekAt_ = steadyNow();
    // If the engine never arrives, its own position is believed again after this time.
    pendingSeekDeadline_ = pendingSeekAt_ + 4s;
  }
  setSyncedSeek(target);
  return target;
}

// Decides which position to show. While the seek is pending the result carries the target; once it
// arrives or times out, the engine's position with the second flag set, just this once; with no
// seek pending, the plain position.
App::seekReconcile App::reconcilePendingSeek(const playerSession* s, double position) {
  if (!pendingSeekActive) return {false, false, position};
  // A seek belongs to the session it was made in and is dropped when another one plays.
  if (!s || s->SessionKey != pendingSeekSessKey) {
    pendingSeekActive = false;
    pendingSeekSessKey = 0;
    return {false, false, position};
  }
  const auto now = steadyNow();
  if (now < pendingSeekDeadline_) {
    const double to_target = std::abs(position - pendingSeekTarget_);
    const double span = std::abs(pendingSeekTarget_ - pendingSeekFrom_);
    const bool old_enough = now - pendingSeekAt_ >= 350ms;
    // Three ways to arrive. From 100 to 500, a report of 495 counts: 5 off, and nearer to the
    // target than to the start. From 100 to 101, an old report of 100 is within 1.5 but the span
    // is too short to prove a move, so it has to be 350 ms old; a report of 100.7 counts at once,
    // being 0.3 off and 0.7 from the start.
    const bool arrived = (to_target <= 1.5 && (span > 1.5 || old_enough)) ||
                         (to_target <= 0.35 && std::abs(position - pendingSeekFrom_) >= 0.25) ||
                         (span > 10 && to_target <= 6 && to_target < std::abs(position - pendingSeekFrom_));
    if (!arrived) return {true, false, pendingSeekTarget_};
  }
  pendingSeekActive = false;
  pendingSeekSessKey = 0;
  return {false, true, position};
}

// The time is kept with the value, because effectivePaused trusts the request for a short while
// only.
void App::setPendingPaused(bool v) {
  pendingPausedSet = true;
  pendingPaused_ = v;
  pendingPausedAt_ = steadyNow();
}

void App::setPendingMuted(bool v) {
  pendingMutedSet = true;
  pendingMuted_ = v;
  pendingMutedAt_ = steadyNow();
}

void App::setPendingSpeed(double v) {
  pendingSpeedSet = true;
  pendingSpeed_ = v;
  pendingSpeedAt_ = steadyNow();
}

bool App::effectivePaused(bool reported) {
  // A pause just requested holds for up to 2 s against reports that still say "playing". Once a
  // report agrees or the time is up, the flag is dropped, and from then on every report is
  // believed, even one that says the opposite.
  if (pendingPausedSet && pendingPaused_ != reported && steadyNow() - pendingPausedAt_ < 2s) return pendingPaused_;
  pendingPausedSet = false;
  return reported;
}

bool App::effectiveMuted(bool reported) {
  if (pendingMutedSet && pendingMuted_ != reported && steadyNow() - pendingMutedAt_ < 2s) return pendingMuted_;
  pendingMutedSet = false;
  return reported;
}

// --- Test access ----------------------------------------------------------------------

std::shared_ptr<mpv::Player> App::activeMPVForTesting() {
  std::lock_guard lock(mu_);
  return activeMPV_;
}

bool App::progressReporterRunningForTesting() {
  std::lock_guard lock(mu_);
  // The stored stop function doubles as the running mark: startProgressReporter sets it and
  // stopPlayerSession takes it out.
  return stopProg_ != nullptr;
}

}  // namespace orvan::app
