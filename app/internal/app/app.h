// The application object: every piece of UI state of every page as a reactive
// signal, the active media backend, the settings store, the image cache, the
// phone remote server, the windows with their UI contexts and the table of
// cancellable background operations. Pages, dialogs and the player are methods
// of App, each Part of the application in its own .cpp file.
//
// THREAD-SAFETY: signals are read and written on the UI thread only; background
// tasks hand results back through post. mu_ guards the window handles, the UI
// contexts, the operation table, the icon, the queued open files and the
// updater's flags, and is held only for short reads and writes: never across a
// signal write, a network operation or a cancel function (a cancel function may
// run hooks that post back into the App). mpvOpMu_ is always taken before mu_.
// post, toast, nextCtx, cancelCtx, Close, WaitShutdown and HandleOpenFiles may
// be called from any thread; everything else from the UI thread.
#ifndef APP_INTERNAL_APP_APP_H_
#define APP_INTERNAL_APP_APP_H_

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/printf.h>

#include "app/internal/app/player_state.h"
#include "app/internal/app/player_subtitles.h"
#include "app/internal/config/config.h"
#include "app/internal/discover/service.h"
#include "app/internal/emby/backend.h"
#include "app/internal/emby/types.h"
#include "app/internal/app/settings_view.h"
#include "app/internal/imgcache/cache.h"
#include "app/internal/mpv/player_state.h"
#include "app/internal/mpv/snapshot.h"
#include "app/internal/mpv/video_host.h"
#include "app/internal/plex/oauth.h"
#include "app/internal/remote/addresses.h"
#include "app/internal/remote/server.h"
#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/task_runner.h"
#include "framework/base/timer.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/ui/bindings.h"
#include "framework/ui/element.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/svg_image.h"
#include "framework/ui/theme.h"
#include "framework/ui/video/open.h"
#include "framework/window.h"

namespace orvan::mpv {
class Player;
}  // namespace orvan::mpv

namespace orvan::app {

// The sign-in form's addresses before anything is typed. The tab switch
// compares whole strings with them.
inline constexpr std::string_view kDefaultEmbyLoginURL = "http://127.0.0.1:8096";
inline constexpr std::string_view kDefaultPlexLoginURL = "http://127.0.0.1:32400";

// Items are shared, immutable records, so that copying a long list copies
// pointers and an item compares by identity.
using ItemPtr = std::shared_ptr<const emby::BaseItem>;
using ItemList = std::vector<ItemPtr>;

// A navigation target.
struct route {
  std::string Kind, ID, Title;
  friend bool operator==(const route&, const route&) = default;
};

// One latest-items shelf of the home page.
struct latestShelf {
  std::string LibraryID, LibraryName;
  ItemList Items;
};

struct genreCardData {
  std::string Key, NameEN, NameZH;
  std::vector<std::string> RawNames;
  int64_t Count = 0;
  std::string BackdropURL;
  friend bool operator==(const genreCardData&, const genreCardData&) = default;
};

struct cacheStatistics {
  std::string DiskDir;
  int64_t DiskBytes = 0, DiskFiles = 0, MemImages = 0, MemCapacity = 0, LibEntries = 0, TempBytes = 0,
          TempItems = 0;
  friend bool operator==(const cacheStatistics&, const cacheStatistics&) = default;
};

struct libCacheEntry {
  ItemList Items;
  int64_t Total = 0;
};

// The records the player overlay watches for changes.
struct overlayWatchA {
  bool playing = false, ready = false, muted = false, fs = false;
  std::string rate;
  int64_t qIdx = 0, chapters = 0;
  friend bool operator==(const overlayWatchA&, const overlayWatchA&) = default;
};
struct overlayWatchB {
  bool paused = false, buffering = false, ended = false, ready = false, muted = false, fs = false;
  double speed = 0;
  int64_t audioID = 0, subID = 0, tracks = 0, qIdx = 0, chapters = 0;
  friend bool operator==(const overlayWatchB&, const overlayWatchB&) = default;
};

// One available update as the App sees it; Install is bound to the framework's
// update and blocks (a background task's work).
struct updateRelease {
  std::string Version;
  std::string Notes;
  std::function<vesk::Status(const vesk::Context& ctx, const std::function<void(int64_t done, int64_t total)>&)>
      Install;
};

// The framework's check: no release and no error when the running version is current.
vesk::Result<std::optional<updateRelease>> defaultUpdaterCheck(const vesk::Context& ctx);

// The version shown to the user: the framework application's, else the built-in one.
std::string appVersion();

// Whether a watched value changed: floating point by inequality, so that a NaN
// is always a change; everything else by ==.
template <typename T>
bool watchedChanged(const T& now, const T& old) {
  if constexpr (std::is_floating_point_v<T>) {
    return now != old || std::isnan(now) || std::isnan(old);
  } else {
    return !(now == old);
  }
}

// A signal of a list, or of a record holding one: every write notifies.
template <typename T>
vesk::reactive::Signal<T> listSignal(T v = T{}) {
  return vesk::reactive::NewSignalFunc(std::move(v), nullptr);
}

struct cinemaBadge;

class App : public std::enable_shared_from_this<App> {
 public:
  // The settings snapshot decides everything; New never fails.
  static std::shared_ptr<App> New(std::shared_ptr<config::Store> store, std::string cache_dir);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Background work of the App and its pages.
  static constexpr size_t kTaskThreads = 8;
  static constexpr int kImageMemoryCapacity = 260;
  static constexpr std::chrono::nanoseconds kToastTimeout{3'500'000'000};

  // Runs |fn| on the UI thread as an event handler of the main window's UI
  // context, else of the player window's; dropped when neither exists. Any thread.
  void post(std::function<void()> fn);
  // A toast on the main window's UI context; nothing before it exists.
  void toast(const std::string& title, const std::string& body, const std::string& kind);
  // A fresh context for the operation |key|, cancelling the one made before.
  vesk::Context nextCtx(const std::string& key);
  // Cancels and forgets each key's operation; unknown keys are ignored.
  void cancelCtx(std::initializer_list<std::string_view> keys);
  // Runs |fn| on the App's task runner.
  vesk::Task runTask(std::function<void()> fn);

  bool usesSeparatePlayerWindow();
  bool shouldUseMPV();
  void SetAppIcon(std::string png);
  void AttachWindow(std::shared_ptr<vesk::Window> window);
  // Whether to refuse the quit.
  bool HandleQuitRequest(bool session_ending);
  // Safe to call repeatedly.
  void Close();
  // True when the playback-stopped reports ended within |limit|.
  bool WaitShutdown(std::chrono::nanoseconds limit);

  // The UI context of the main window, set when its view is built.
  void setMainUIContext(const vesk::ui::Context& ctx);
  // The separate player window and its context; nullptr / nullopt clear them.
  void setPlayerWindow(std::shared_ptr<vesk::Window> window, std::optional<vesk::ui::Context> ctx);

  // Playback session (the playback subsystem completes these).
  void HandleOpenFiles(std::vector<std::string> paths);
  void HandleOpenFile(std::string path) { HandleOpenFiles({std::move(path)}); }
  void drainPendingOpenFiles();
  // Shows the system file dialog in a background task and plays the chosen file.
  void OpenLocalVideoDialog();
  // Local-file playback (local_play.cpp). UI thread.
  void playLocalPaths(const std::vector<std::string>& paths);
  // The sign-in page's folder picker; fills the form for a local folder.
  void PickLocalFolderForLogin();
  // playFilesFn when set, else playLocalPaths.
  void playOpenedFiles(const std::vector<std::string>& paths);
  void stopPlayerSession(bool hide_window, bool close_now);
  void closePlayer() { stopPlayerSession(true, false); }

  // Play entry and session start (player_state_session.cpp). UI thread.
  void playItem(const emby::BaseItem& item);
  void playItemAt(const emby::BaseItem& item, int64_t position_ticks);
  void playEpisodeWithQueue(const ItemList& episodes, const emby::BaseItem& episode);
  void playItemWithOptions(const std::string& media_source_id, const ItemList& queue, int64_t index,
                           const emby::BaseItem& item);
  void playQueueItem(const ItemList& queue, int64_t index);
  void playNextInQueue();
  void playPrevInQueue();
  void playItemWithBackend(std::shared_ptr<emby::Backend> backend, bool standalone, bool owns_backend,
                           const std::string& media_source_id, int64_t queue_index, const emby::BaseItem& item,
                           const ItemList& queue);
  // A background task's work: details, logo, chapters with marks and the season.
  void enrichPlayerContext(const vesk::Context& ctx, std::shared_ptr<emby::Backend> backend, uint64_t seq,
                           bool need_queue, bool need_logo, emby::BaseItem item);
  // What the stream openings are given; the openings themselves come with
  // stream negotiation and do nothing until then.
  struct playOpenRequest {
    vesk::Context ctx;
    std::shared_ptr<emby::Backend> backend;
    bool standalone = false, owns_backend = false;
    uint64_t seq = 0;
    std::shared_ptr<mpv::VideoHost> host;
    emby::BaseItem item;
    std::string playMode;
    int64_t maxBitrate = 0;
    std::string mediaSourceID;
    ItemList queue;
    int64_t queueIndex = 0;
    // Tracks chosen while this playback was still opening; they win over the
    // detail page's and the remembered ones. Absent: no choice.
    std::optional<int64_t> audioIndex, subtitleIndex;
  };
  // The enrichment and the stream opening of the opening record |rec| (its
  // SessionKey is the playback's sequence number), on a fresh "play" context.
  void startPlaybackTasks(const playerSession& rec, const std::string& play_mode, int64_t max_bitrate,
                          bool need_logo, std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index);
  // Stream negotiation (player_state_open.cpp). Any thread.
  // The cap in bits per second for a stream of |source| (may be null); 0: none.
  static int64_t resolveStreamBitrate(const std::string& play_mode, int64_t max_bitrate,
                                      const emby::MediaSource* source, const emby::NetworkProfile& profile);
  // |profile| with the backend's LAN flag, measured again when a remote
  // server's measurement is missing or stale.
  emby::NetworkProfile ensureNetworkProfile(const vesk::Context& ctx, const std::shared_ptr<emby::Backend>& backend,
                                            emby::NetworkProfile profile);
  struct negotiatedSource {
    std::optional<emby::MediaSource> source;
    std::string playSessionID;
    emby::NetworkProfile profile;
    // False only when |ctx| ended.
    bool done = false;
  };
  negotiatedSource negotiatePlaybackSource(const vesk::Context& ctx, const std::shared_ptr<emby::Backend>& backend,
                                           const std::string& play_mode, int64_t max_bitrate, bool mpv_profile,
                                           const emby::NetworkProfile& profile, const emby::BaseItem& item,
                                           const std::string& media_source_id);
  void startMPVOpening(const playOpenRequest& req);
  void startSystemOpening(const playOpenRequest& req);
  // False: a playback stays at its opening record and no stream is opened
  // (tests of the session's own steps publish the opened playback themselves).
  bool streamOpenings = true;
  // libmpv's video output for new players; empty: the player's default. Tests
  // under Xvfb set "x11".
  std::string mpvVideoOutput;
  // The system engine's options (tests: fake sinks).
  vesk::ui::video::engineOptions systemEngineOptions;
  // The inputs of an opening, fixed on the UI thread before its task starts.
  struct openInputs {
    uint64_t gen = 0;
    playbackPrefsSnapshot prefs;
    double volume = 100;
    bool muted = false;
    int64_t wid = 0;
    int64_t audio = -1, sub = -2;  // requested server indexes (-2: no subtitle choice)
    bool audioRemembered = false;  // |audio| is the choice remembered for the item or its series
  };
  openInputs captureOpenInputs(const playOpenRequest& req, bool mpv_engine);
  void runMPVOpening(const playOpenRequest& req, const openInputs& in);
  void runSystemOpening(const playOpenRequest& req, const openInputs& in);
  // The audio index remembered this run for |item| or its series; -1: none.
  int64_t rememberedAudioFor(const emby::BaseItem& item);
  // After the caller switched |s|'s player to audio track |track_id|.
  void rememberMPVAudioSelection(const std::shared_ptr<playerSession>& s, int64_t track_id);
  // The server subtitle index of libmpv subtitle track |track_id|, read from
  // the current snapshot without subscribing; (0, false) when none.
  std::pair<int64_t, bool> resolveMPVTrackEmbySubIndex(const std::shared_ptr<playerSession>& s, int64_t track_id);
  // After the caller switched |s|'s player to subtitle track |track_id| (0 or less: off).
  void rememberMPVSubtitleSelection(const std::shared_ptr<playerSession>& s, int64_t track_id);
  // What one libmpv open plays and how it starts (opening and reload alike).
  struct mpvStreamStart {
    int64_t wid = 0;
    std::string url;
    std::vector<std::string> headers;
    std::chrono::nanoseconds start{0};
    double volume = 100;
    bool muted = false;
    double speed = 1.0;
    std::vector<mpv::ExternalSub> subs;
    int64_t audioID = 0;
    // The media source's picture size; 0 when unknown.
    int64_t videoW = 0;
    int64_t videoH = 0;
  };
  // The libmpv options of an open of |stream|; the snapshot callback of
  // playback |seq| posts each snapshot (and, with |fit_window|, its picture
  // size).
  mpv::OpenOptions mpvOpenOptions(uint64_t seq, const playbackPrefsSnapshot& prefs, const mpvOptionSet& opt,
                                  bool fit_window, const mpvStreamStart& stream);
  // Closes |mp|, opened for a playback that is no longer current, on its own task.
  void closeStaleMPV(std::shared_ptr<mpv::Player> mp);
  // The UI-thread end of a libmpv open for playback |seq|: a stale result
  // closes |mp|; a failed open publishes |rec| with the error and the video
  // window hidden; a good one publishes |rec| with |mp|, hands a deferred
  // subtitle its result and wakes the phone remote. True when |mp| plays.
  bool publishMPVOpen(const vesk::Context& ctx, uint64_t seq, std::shared_ptr<playerSession> rec,
                      std::shared_ptr<mpv::Player> mp, const std::optional<vesk::Error>& open_err,
                      const std::optional<emby::ExternalSubtitle>& deferred, uint64_t load_seq,
                      const std::shared_future<hlsSubFetchResult>& deferred_result);

  // The cinema format banner (player_badges.cpp), nothing for no badges. UI
  // thread; |badgeBannerRef| (may be null) receives the row, |paint_hook| (may
  // be empty) runs each time it paints.
  void renderCinemaFormatBanner(const std::vector<cinemaBadge>& badges, vesk::ui::Element* badgeBannerRef,
                                vesk::ui::Animated badgeBannerFade, vesk::ui::Animated hudFade,
                                std::function<void()> paint_hook);

  // Stream reload (player_state_reload.cpp). UI thread; nothing without a
  // published session. An absent index leaves the choice to the defaults.
  void reloadPlayerStream(const std::string& play_mode, std::optional<int64_t> audio_index,
                          std::optional<int64_t> subtitle_index, bool automatic, const std::string& status);
  // Stores the mode and the cap as the default of later playbacks too.
  void applyPlayerQuality(const std::string& play_mode, int64_t max_bitrate);
  void switchPlayerTracks(std::optional<int64_t> audio_index, std::optional<int64_t> subtitle_index);
  // Automatic: at most once per session, and only from direct play.
  void fallbackToHLS(bool automatic);
  // The subtitle |index| (below 0: off) of a libmpv session: a track switch
  // when the player has or can get the file, else a reload that burns it in
  // or lifts the burn-in. |message| (may be empty) shows the outcome.
  void selectHLSMPVSubtitle(int64_t index, std::function<void(const std::string&)> message);

  // Transcode subtitles (player_subtitles.cpp). UI thread.
  std::string subtitleCacheDir();
  // (this fetch's subtitle load number, its one result).
  std::pair<uint64_t, std::shared_future<hlsSubFetchResult>> startHLSDeferredSubFetch(
      std::shared_ptr<emby::Backend> backend, const emby::ExternalSubtitle& sub);
  void attachHLSDeferredSubResult(uint64_t play_seq, uint64_t load_seq,
                                  const std::shared_future<hlsSubFetchResult>& result,
                                  const emby::ExternalSubtitle& sub);
  void loadHLSSubtitleAsync(uint64_t session_key, std::shared_ptr<emby::Backend> backend, bool select,
                            std::function<void(const std::string&)> message, const emby::ExternalSubtitle& sub);
  // The clear logo of |item| through |backend|; empty when it has none.
  static std::string itemLogoURL(emby::Backend* backend, const emby::BaseItem& item);
  // The video window's input callbacks; a click pauses the playback that is
  // current when it is made.
  mpv::HostCallbacks playerHostCallbacks(bool underlay);
  playbackPrefsSnapshot snapshotPlaybackPrefs();
  // The snapshot a playback shows until its player reports: the kept volume,
  // mute and subtitle scale at |speed|.
  mpv::Snapshot openingSnapshot(bool video_pending, double speed);
  // Stores the newest libmpv player with the playback number that opened it.
  // The caller holds the libmpv operation lock (the opening does).
  void storeActiveMPV(uint64_t seq, std::shared_ptr<mpv::Player> p);

  // Server reports (player_state_session.cpp). UI thread.
  void reportPlaybackStart(const std::shared_ptr<playerSession>& s);
  void startProgressReporter();
  void progressReportStep();
  std::chrono::nanoseconds progressInterval{std::chrono::seconds(10)};
  std::chrono::nanoseconds reportTimeout{std::chrono::seconds(5)};

  // Player window, fullscreen and picture-in-picture (player_state_window.cpp). UI thread.
  std::shared_ptr<vesk::Window> ensurePlayerWindow(const std::string& media_source_id, const emby::BaseItem& item);
  void applyPlayerWindowAspect(uint64_t seq, int64_t width, int64_t height);
  int64_t activePlayerWindowHandle();
  void togglePlayerDrawerTab(const std::string& tab);
  void togglePiP();
  void enterPiP();
  void applyEnterPiPWindow(const std::shared_ptr<vesk::Window>& w);
  void onPlayerEnterFullScreen(const std::shared_ptr<vesk::Window>& w);
  void onPlayerLeaveFullScreen(const std::shared_ptr<vesk::Window>& w);
  // The close handler of the player window |w|.
  void onPlayerWindowClose(const std::shared_ptr<vesk::Window>& w);

  // Pending values of phone-remote commands (player_state_session.cpp). UI thread.
  struct seekReconcile {
    bool hold = false, notify = false;
    double position = 0;
  };
  void notifyRemote();
  void setSyncedSeek(double seconds);
  void clearPlaybackPendingState();
  double beginPendingSeek(const playerSession* s, double from, double target);
  seekReconcile reconcilePendingSeek(const playerSession* s, double position);
  void setPendingPaused(bool v);
  void setPendingMuted(bool v);
  void setPendingSpeed(double v);
  bool effectivePaused(bool reported);
  bool effectiveMuted(bool reported);
  bool pendingSeekActive = false;
  uint64_t pendingSeekSessKey = 0;
  bool pendingPausedSet = false, pendingMutedSet = false, pendingSpeedSet = false;
  std::atomic<int64_t> notifyRemoteCalls{0};
  // The clock of the pending values; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> steadyClock;
  // Forces libmpv with no video window where no native window exists (tests).
  bool forceMPVForTesting = false;
  // Receives the files to play on the UI thread instead of playLocalPaths (tests).
  std::function<void(const std::vector<std::string>&)> playFilesFn;
  // Runs on the "local-open" task between resolving the files and opening
  // their folder (tests: the folder changing under an open).
  std::function<void()> localResolvedHook;

  // Phone remote (remote.cpp, remote_state.cpp, remote_commands.cpp,
  // remote_browse.cpp, remote_card.cpp). UI thread unless stated.
  void applyRemoteEnabled(bool on, bool persist);
  void SetRemoteEnabled(bool on);
  void RegenerateRemoteCode();
  void syncRemoteMetadata();
  double sessionDurationSec(const playerSession* s);
  double effectiveSpeed(double reported);
  remote::State buildRemoteStateOnUI();
  std::string remotePosterURL(const playerSession* s);
  // The pairing card; |compact| is the player drawer's form.
  void remotePairingCard(bool compact);
  vesk::Status applyRemoteCommandOnUI(const std::string& action, const std::string& id, uint64_t gen, double value);
  // Request threads.
  struct remoteSnap {
    std::shared_ptr<emby::Backend> cli;
    std::string name;
  };
  vesk::Result<remote::State> RemoteState(const vesk::Context& ctx);
  vesk::Result<remote::Image> RemotePoster(const vesk::Context& ctx);
  vesk::Result<remoteSnap> activeRemoteClient(const vesk::Context& ctx);
  vesk::Status RemoteCommand(const vesk::Context& ctx, const remote::Command& cmd);
  vesk::Status handleRemotePlayItem(const vesk::Context& ctx, const remote::Command& cmd);
  vesk::Result<remote::HomeData> RemoteHome(const vesk::Context& ctx);
  vesk::Result<remote::ListResponse> RemoteList(const vesk::Context& ctx, const std::string& parent_id,
                                                const std::string& query, int64_t start, int64_t limit);
  vesk::Result<remote::ListResponse> RemoteDetail(const vesk::Context& ctx, const std::string& id,
                                                  const std::string& season_id);
  vesk::Result<remote::Image> RemoteItemImage(const vesk::Context& ctx, const std::string& id,
                                              const std::string& type, const std::string& tag, int width,
                                              int height);
  // Runs |fn| on the player window's UI thread, else the main window's, within
  // 1.5 s. Either |fn| runs and its result is returned, or it never runs.
  template <typename T>
  vesk::Result<T> callOnUI(const vesk::Context& ctx, std::function<vesk::Result<T>()> fn) {
    auto slot = std::make_shared<std::optional<vesk::Result<T>>>();
    vesk::Status done = callOnUIErased(ctx, [slot, fn = std::move(fn)] { slot->emplace(fn()); });
    if (!done) return std::unexpected(done.error());
    return std::move(**slot);
  }
  vesk::Status callOnUIErased(const vesk::Context& ctx, std::function<void()> fn);
  std::chrono::nanoseconds remoteUITimeout{std::chrono::milliseconds(1500)};
  // Where the switch starts the server; empty: every interface on its port (tests: loopback).
  std::string remoteListenAddr;

  // Self-update (updater.cpp): UI thread only.
  void BindUpdater();
  void SetAutoCheckUpdates(bool on);
  void CheckForUpdates();
  void OpenUpdateDialog();
  void StartUpdateDownload();
  void CancelUpdateDownload();
  void RelaunchForUpdate();
  // Reads the progress signals tracked.
  double updateDownloadRatio();
  bool hasPendingUpdate();
  void notifyUpdaterRollbackOnce();
  void scheduleAutoUpdateCheck(std::chrono::nanoseconds delay);
  void stopAutoUpdateTimer();
  void checkForUpdatesAsync(bool manual);
  bool isUpdaterEnabled();
  vesk::Result<std::optional<updateRelease>> runUpdaterCheckFn(const vesk::Context& ctx);
  void runUpdaterRelaunchFn();
  // Mounts the update dialog over updateDialogOpen (update_dialog.cpp); called
  // once by the main window's view.
  void updateDialog();

  // Language of the application's own texts. isZH reads langMode tracked, so
  // the running effect depends on it; the rest read it untracked. Texts from
  // servers, shares and the network are arguments of trf, never its format.
  bool isZH();
  bool isZHPeek();
  std::string tr(std::string_view en, std::string_view zh);
  // tr as a bound value: a label or text that follows the language while its
  // element stays, as in a dialog the language is switched from.
  auto trLive(std::string_view en, std::string_view zh) {
    return [this, en = std::string(en), zh = std::string(zh)] { return std::string(isZH() ? zh : en); };
  }
  template <typename... Args>
  std::string trf(std::string_view en_format, std::string_view zh_format, const Args&... args) {
    return fmt::sprintf(isZHPeek() ? zh_format : en_format, args...);
  }
  // Sets langMode and stores it; a failed save is not reported.
  void SetLanguageMode(const std::string& mode);

  // Display formatters: pure apart from the language (and, for fmtRouteTitle,
  // the open genre). Empty strings are hidden by their callers.
  std::string fmtRuntime(int64_t ticks);
  std::string fmtRemaining(const emby::BaseItem& item);
  std::string fmtPremiere(const emby::BaseItem& item);
  std::string fmtSubtitleLine(const emby::BaseItem& item);
  std::string fmtHomeDate(std::chrono::system_clock::time_point t);
  std::string fmtGreeting(std::chrono::system_clock::time_point t);
  std::string fmtRouteTitle(const route& r);
  std::string fmtTitleCount(int64_t n);
  std::string fmtResultCount(int64_t n);
  std::string fmtPersonRole(const emby::Person& p);
  std::string fmtItemType(std::string_view type);
  std::string fmtPlayMethod(std::string_view method);
  std::string fmtStreamLabel(const emby::MediaStream& s);
  std::string fmtMPVTrackLabel(const mpv::Track& t);
  std::string fmtQualityChoice(std::string_view play_mode, int64_t max_bitrate);
  std::string fmtNetworkSummary(const emby::NetworkProfile& p);
  std::vector<std::string> qualityChoices();
  // The genre's name in the current language, else the other language's.
  std::string genreDisplayName(const genreCardData& g);
  // Trimmed and lower-cased: the key of the genre index and aliases.
  static std::string normalizeGenreKey(std::string_view name);
  // The episode to offer next: the most recently played one with a position or
  // a partial played percentage, else the first unplayed, else the first.
  static ItemPtr pickNextEpisode(const ItemList& episodes);
  // A last-played date as a point in time; the zero time when empty or bad.
  static config::Time parseLastPlayed(std::string_view text);
  // Of the resumable items (of |series_id| unless empty), the first one, replaced
  // only by a later one played strictly after it; a fresh copy, or none.
  static ItemPtr pickMostRecentResumable(const ItemList& items, std::string_view series_id);
  // The episode of |series_id| to continue with from five lists (state_detail.cpp).
  static ItemPtr resolveSeriesContinueEpisode(std::string_view series_id, const ItemList& first,
                                              const ItemList& second, const ItemList& third,
                                              const ItemList& fourth, const ItemList& fifth);

  // Server session: installing a saved profile, switching, removing, signing
  // out, and the library caches a session change drops.
  vesk::Status applyConnectedProfile(const config::ServerProfile& profile);
  void SwitchServer(const config::ServerProfile& profile);
  void RemoveServer(const std::string& id);
  void SignOut();
  int clearLibCache();
  void leaveSession();
  void clearServerPages();

  // Workspace: libraries, home shelves and the signed-in user.
  void loadWorkspace();
  // Latest-shelf requests one workspace load keeps in flight at most.
  static constexpr int kLatestShelfWorkers = 3;
  // Runs on a shelf task after it collected the shelves to publish and before
  // it posts them, with their count (tests: a task overtaken in between).
  std::function<void(size_t)> shelvesCollectedHook;

  // Routes and history.
  void navigate(const std::string& kind, const std::string& id, const std::string& title, bool push);
  void goBack();
  void openItem(const emby::BaseItem& item);
  void openSearch();
  void openPersonSearch(const emby::Person& person);
  static constexpr size_t kHistoryKeep = 32;

  // Page loaders (the browsing pages complete them).
  void loadDetail(const std::string& item_id);
  // Shows the episodes of one season, opening the page of |target| when it is
  // one of them.
  void selectSeasonWithTarget(const std::string& series_id, const std::string& season_id, ItemPtr target);
  void loadLibrary(const std::string& library_id, bool favorites);
  void loadGenres(bool force);
  void loadGenreDetail(bool force);
  void loadGenreDetailFromRoute(const route& r);
  void openGenre(const genreCardData& card);
  void openGenreByName(const std::string& name);
  void runSearch();
  // Loads the library of the current route again ("library" and "favorites").
  void reloadActiveLibrary();
  void probeNetworkAsync();

  // Sign-in and add-server flows.
  void Connect(const std::string& address, const std::string& user, const std::string& password);
  void StartPlexOAuth();
  void cancelPlexOAuth();
  void ConnectDiscoveredPlex(const plex::DiscoveredServer& server);
  void OpenAddServer();
  void CancelAddServer();
  void StartNetworkDiscovery();
  void CancelNetworkDiscovery();
  void SelectDiscoveredService(const discover::Service& service);
  // Makes the Plex account client of a browser sign-in.
  std::function<std::shared_ptr<plex::OAuthClient>()> plexOAuthFn;
  std::chrono::nanoseconds connectTimeout{std::chrono::seconds(20)};
  std::chrono::nanoseconds plexPollInterval{std::chrono::seconds(2)};
  std::chrono::nanoseconds plexPollWindow{std::chrono::seconds(120)};

  // Per-user item state (favourite, played, position) on every copy shown.
  void syncItemUserData(const std::string& id, const std::function<void(emby::UserData&)>& change);
  void toggleFavorite(const emby::BaseItem& item);
  void togglePlayed(const emby::BaseItem& item);
  std::chrono::nanoseconds toggleTimeout{std::chrono::seconds(10)};

  // Themes.
  std::string WindowBackgroundColor();
  void SyncOSTheme();
  void SetThemeMode(const std::string& mode);
  void ToggleTheme();

  // Calls on_change(now, old) whenever the tracked value of |source| changes;
  // the first evaluation only primes the watcher. Made in a view or under an owner.
  template <typename F, typename H>
  vesk::reactive::Watch watchChanges(F source, H on_change) {
    using T = std::decay_t<decltype(source())>;
    auto primed = std::make_shared<bool>(false);
    return vesk::ui::watch(
        std::move(source),
        [primed, on_change = std::move(on_change)](const T& now, const T& old) {
          if (!*primed) {
            *primed = true;
            return;
          }
          if (watchedChanged(now, old)) on_change(now, old);
        },
        nullptr);
  }

  // Services.
  std::shared_ptr<config::Store> store;
  std::shared_ptr<emby::Backend> client;
  std::unique_ptr<imgcache::Cache> images;
  std::string cacheDir;
  std::unique_ptr<remote::Server> remoteSrv;
  bool mpvAvailable = false;
  std::function<std::vector<discover::Service>(const vesk::Context&, const discover::Options&)> discoverFn;
  std::function<bool()> updaterEnabledFn;
  std::function<vesk::Result<std::optional<updateRelease>>(const vesk::Context&)> updaterCheckFn;
  std::function<void()> updaterRelaunchFn;

  // Counters, UI-thread state and generation numbers.
  std::atomic<uint64_t> libCacheGen{0}, cacheStatsGen{0}, playSeq{0}, subLoadSeq{0}, sessionGen{0};
  // The page lists fetched again after a stop: only the last asked for lands.
  std::atomic<uint64_t> stopListSeq{0};
  std::atomic<bool> playerHUDShown{false};
  std::map<std::string, libCacheEntry> libCache;          // Guarded by mu_.
  std::map<std::string, std::vector<genreCardData>> genresCache;  // Guarded by mu_.
  std::map<std::string, int64_t> rememberedAudio;        // Guarded by mu_.
  bool lastSyncedSeekSet = false;
  double lastSyncedSeek = 0;
  uint64_t remoteStateSeq = 0, remoteCmdSeq = 0;
  bool searchSkipDeb = false;
  std::shared_ptr<vesk::ui::ScrollState> settingsScroll, pageScroll;

  template <typename T>
  using Signal = vesk::reactive::Signal<T>;

  // Session and server list.
  Signal<bool> connected;
  Signal<std::string> serverName, username, userAvatarURL;
  Signal<std::vector<config::ServerProfile>> servers;
  Signal<emby::NetworkProfile> netProfile;
  Signal<bool> netProbing;

  // Preferences mirrored from the settings.
  Signal<std::string> themeMode, langMode, playMode;
  Signal<int64_t> maxBitrate;
  Signal<bool> hwdecEnabled, audioPassthrough, audioExclusive, autoPlayNext, skipIntroEnabled, nextEpPromptEnabled;
  Signal<int64_t> skipBackSec, skipForwardSec;
  Signal<std::string> preferredAudio, subMode, preferredSub;
  Signal<double> subScale;
  Signal<int64_t> subPos;
  Signal<bool> subOverrideASS;
  Signal<int64_t> imageCacheMaxMB, imageCacheDays, videoBufferMB;
  Signal<bool> remoteThumbsEnabled, autoCheckUpdates, remoteEnabled;

  // Settings dialog, update and remote.
  Signal<std::string> settingsTab, settingsQuery;
  Signal<int64_t> settingsResetGen;
  Signal<cacheStatistics> cacheStats;
  Signal<bool> cacheBusy;
  Signal<bool> updateChecking, updateDialogOpen, updateDownloading, updateInstalled;
  Signal<std::string> updateStatus, updateAvailableVersion, updateAvailableNotes, updateErr;
  Signal<int64_t> updateDownloaded, updateTotal;
  Signal<std::vector<remote::Address>> remoteAddrs;
  Signal<int64_t> remoteAddrIdx, remoteClients;
  Signal<std::string> remotePIN, remoteErr;

  // Sign-in and server management.
  Signal<std::string> loginMode, loginURL, loginUser, loginPass, loginErr, lanSelectedURL;
  Signal<bool> loginBusy, plexOAuthBusy, lanScanning, lanScannedOnce;
  Signal<std::vector<plex::DiscoveredServer>> plexDiscovered;
  Signal<std::vector<discover::Service>> lanServices;
  Signal<bool> addingServer, settingsOpen, confirmResetOpen, serverMgrOpen;

  // Navigation and pages.
  Signal<std::string> sidebarID;
  Signal<route> currentRoute;
  Signal<std::vector<route>> history;
  Signal<ItemList> views;
  Signal<bool> underTop, homeLoading;
  Signal<std::string> homeErr;
  Signal<ItemList> homeResume, homeNextUp;
  Signal<std::vector<latestShelf>> homeShelves;
  Signal<bool> genresLoading;
  Signal<std::string> genresErr;
  Signal<std::vector<genreCardData>> genresList;
  Signal<std::string> genresMediaFilter, genresSortMode;
  Signal<genreCardData> genreDetailActive;
  Signal<bool> genreDetailLoading, genreDetailUnplay, genreDetailFav;
  Signal<std::string> genreDetailErr, genreDetailSelID;
  Signal<ItemList> genreDetailItems;
  Signal<int64_t> genreDetailTotal;
  Signal<std::string> genreDetailFilter, genreDetailSort, genreDetailOrder;
  Signal<bool> libLoading, libOnlyUnplayed, libOnlyFav;
  Signal<std::string> libErr, libSelectedID;
  Signal<ItemList> libItems;
  Signal<int64_t> libTotal;
  Signal<std::string> libSort, libSortOrder;
  Signal<std::string> searchQuery, searchPersonID, searchPersonName, searchGenre, searchFilter;
  Signal<bool> searchLoading;
  Signal<ItemList> searchItems, searchPeople;
  Signal<bool> detailLoading, detailEpisodesLoading, detailEpOnlyUnplayed;
  Signal<std::string> detailErr, detailSeasonID, detailSourceID;
  Signal<ItemPtr> detailItem, detailNextEp;
  Signal<ItemList> detailSeasons, detailEpisodes, detailCollectionItems, detailSimilar;
  Signal<int64_t> detailEpPage, detailAudioIdx, detailSubIdx;

  // Player.
  Signal<std::shared_ptr<playerSession>> player;
  Signal<mpv::Snapshot> mpvSnap;
  Signal<std::string> playerErr, playerAudio, playerLogoURL;
  Signal<double> playerSeek, playerVolume;
  Signal<bool> playerMuted, playerDrawer, playerDeinterlace, playerFav, isFullscreen, isPiP;
  Signal<bool> playerHUD, playerShowRem;
  Signal<std::string> playerRate, playerSub;
  Signal<int64_t> playerSubLoading, playerSubTarget, playerHUDTick, playerQueueIdx;
  Signal<std::string> playerDrawerTab, playerAspect;
  Signal<ItemList> playerQueue;
  Signal<std::vector<emby::Chapter>> playerChapters;
  Signal<emby::BaseItem> playerItemMeta;

  // The component kit's builders that load pictures or act on items
  // (components_*.cpp); each adds its element at the current insertion point.
  // Cards and overlays hold the list's shared item, never a copy of it.
  //
  // Loads |url| at |size| through the image cache for the region being built:
  // disposing the region cancels the load, and |step| runs on this window's UI
  // thread with the picture, or null on a failure, only while the region lives.
  void loadPicture(const std::string& url, int64_t size, std::function<void(imgcache::BitmapPtr)> step);
  void asyncCover(const std::string& url, int64_t size, const std::shared_ptr<const vesk::ui::SVG>& placeholder,
                  float radius);
  void renderClearLogo(const std::string& url, bool force_dark, std::function<void()> fallback, float height,
                       float max_width);
  void userAvatar(Signal<std::string> url, std::function<std::string()> name, float size);
  void coverPlayButton(Signal<bool> hovered, std::function<void()> on_play);
  void cardHoverActions(Signal<bool> hovered, ItemPtr item);
  void attachItemContextMenu(vesk::ui::Element el, ItemPtr item);
  void posterCard(float width, float height, ItemPtr item);
  void posterCardCore(bool fill, float width, float height, ItemPtr item);
  void landscapeCard(float width, float height, ItemPtr item);
  // The poster card's second line (an episode's code and series, a box set's
  // count, a year, a type).
  std::string posterSubtitle(const emby::BaseItem& item);
  // The landscape card's title and second line.
  std::pair<std::string, std::string> landscapeTexts(const emby::BaseItem& item);
  // An item picture's URL at twice the box size; empty without an id or client.
  std::string cardImageURL(const std::string& id, const std::string& type, const std::string& tag, float width,
                           float height);
  // Form controls (components_forms.cpp). |input_ref|, when given, receives the
  // search input's element.
  void styledSearchField(Signal<std::string> value, const std::string& placeholder, const std::string& label,
                         vesk::ui::Element* input_ref, std::function<void()> on_submit, std::function<void()> on_clear);
  void styledTextInput(Signal<std::string> value, const std::string& placeholder, const std::string& label,
                       bool password, std::function<void()> on_submit, vesk::ui::Element* input_ref = nullptr);
  void styledSelect(Signal<std::string> value, std::vector<std::string> options, const std::string& label,
                    float width);

  // The library page of a "library" or the "favorites" route (library_view.cpp),
  // and the sort labels it and the genre page show.
  void libraryView(const std::string& title, bool favorites);
  std::vector<std::string> sortFieldOptions();
  std::string sortFieldToLabel(std::string_view field);
  void libraryError();
  void libraryGrid(const std::string& title, bool landscape);
  // The round sort-order button of a page's bar: flips |order| between
  // "Ascending" and "Descending", then calls |changed|.
  void sortOrderButton(Signal<std::string> order, std::function<void()> changed);

  // The search page of the "search" route (search_view.cpp): its people row,
  // one chip and the result grid.
  void searchView();
  void searchPeopleRow();
  void personChip(const emby::BaseItem& person);
  void searchResultGrid(Signal<std::string> selection);
  // The genres page of the "genres" route and its cards (genres_view.cpp); the
  // eyebrow for n genres and a card's title count (empty for 0 or less).
  void genresView();
  void genresGrid();
  void genreCinemaCard(genreCardData card);
  std::string genresEyebrow(size_t n);
  std::string genreCountText(int64_t count);
  // The image cache's blurred rendition of |url|, from memory in the first
  // frame when it is there, else once a background load brings it; disposing
  // the region cancels the load.
  void asyncBlurredCover(const std::string& url, int64_t size, int radius);
  // The genre detail page of the "genre_detail" route (genre_detail_view.cpp).
  void genreDetailView();
  void genreHeroBackdrop(const std::string& url);
  void genreDetailHeader(Signal<int> media_index, Signal<std::string> sort_label);
  void genreDetailGrid();
  // The item detail page of a "detail" route (detail_view*.cpp): the frame
  // over the loader's signals, the content of one item, and its parts.
  void detailView();
  void detailContent(emby::BaseItem item);
  void detailCircleBtn(const std::shared_ptr<const vesk::ui::SVG>& icon, const std::string& label, std::function<void()> on_click,
                       vesk::style::Color color);
  void detailPillSelect(Signal<std::string> selected, std::vector<std::string> options, const std::string& label);
  void detailInlineStreamBar(const std::vector<emby::MediaSource>& sources);
  void detailInlineCredits(emby::BaseItem item);
  void detailMediaInfoSection(const std::vector<emby::MediaSource>& sources);
  void chaptersSection(emby::BaseItem item);
  void castSection(const std::vector<emby::Person>& people);
  void collectionItemsSection();
  void seriesEpisodesSection(const std::string& series_id);
  void episodeRow(const ItemList& queue, emby::BaseItem episode);

  // Loading skeletons of the pages (skeleton.cpp); each adds its layout to the
  // current UI context.
  void homeSkeleton();
  void posterGridSkeleton(const std::string& label);
  void genresGridSkeleton();
  void episodesListSkeleton(int rows);
  void detailSkeleton();

  // Avatars (kit.cpp): a round picture from |url| through the image cache, the
  // user's initial while there is none or when it does not load; a saved
  // profile's picture by its kind.
  vesk::ui::Element staticAvatar(const std::string& url, const std::string& user, float size);
  vesk::ui::Element serverProfileAvatar(float size, const config::ServerProfile& profile);

  // The server manager dialog, bound to serverMgrOpen (server_manager.cpp);
  // serverList builds its rows from servers, |confirming| naming the profile
  // whose removal is being confirmed.
  void serverManagerDialog();
  void serverList(const vesk::reactive::Signal<std::string>& confirming);

  // The sidebar's texts (shell_parts.cpp): a library's displayed name, and the
  // update badge's text from the update signals (tracked).
  std::string fmtLibraryName(const emby::BaseItem& library);
  std::string updateBadgeText();
  // The home page's greeting at |at|, followed by the trimmed user name (tracked).
  std::string homeGreeting(std::chrono::system_clock::time_point at);

  // The windows' root pieces (views.cpp). The Escape cascades run the first
  // step whose condition holds; the shortcuts read their conditions when the
  // key arrives.
  void mainEscape();
  void playerEscape();
  void registerMainShortcuts(const vesk::ui::Context& c);
  void registerPlayerShortcuts(const vesk::ui::Context& c);
  // Reloads the current route's page without navigating.
  void refreshCurrentView();
  // Leaves picture-in-picture first, then flips the player window's full screen.
  void toggleFullscreen();
  void exitPiP();
  // The player overlay; the playback subsystem fills it.
  void playerOverlay();
  // The player's side drawer (player_drawer*.cpp): the frame, then one body
  // per tab, each adding its sections at the insertion point (the drawer's
  // body box). |osd| may be empty.
  using drawerOSD = std::function<void(const std::string&)>;
  void playerSideDrawer(std::shared_ptr<playerSession> session, std::function<void(vesk::ui::Element)> panelSlot,
                        vesk::ui::Animated openness, std::function<void()> onPaint,
                        std::function<void(const std::string&)> setRate,
                        std::function<void(std::chrono::nanoseconds)> seek, drawerOSD osd);
  void drawerTracksTab(std::shared_ptr<playerSession> session, bool isMPV, drawerOSD osd);
  void drawerPlaybackTab(std::shared_ptr<playerSession> session, std::function<void(const std::string&)> setRate,
                         drawerOSD osd);
  void drawerListTab(std::shared_ptr<playerSession> session, Signal<std::string> listMode,
                     std::function<void(std::chrono::nanoseconds)> seek, drawerOSD osd);
  // The list tab's parts: the paged queue, one queue row (|index| its place in
  // the queue), the chapter list and one chapter row (|isCurrent| read reactively).
  void drawerEpisodesSection(std::shared_ptr<playerSession> session, const ItemList& queue, int64_t queueIndex);
  void drawerEpisodeRow(std::shared_ptr<playerSession> session, int64_t index, bool isCurrent,
                        std::function<void()> onClick, const emby::BaseItem& item);
  void drawerChaptersSection(std::shared_ptr<playerSession> session, const std::vector<emby::Chapter>& chapters,
                             std::function<void(std::chrono::nanoseconds)> seek, drawerOSD osd);
  void drawerChapterRow(const std::string& image, const std::string& name, const std::string& start,
                        const std::string& marker, std::function<bool()> isCurrent, std::function<void()> onClick);
  void drawerInfoTab(std::shared_ptr<playerSession> session);
  void drawerStatsTab(std::shared_ptr<playerSession> session, const vesk::ui::Context& drawerCtx);
  // One nudge row of the tracks tab's sync card: |title|, then minus, a reset
  // button showing |value| (read reactively), and plus.
  void nudgeRow(const std::string& title, std::function<std::string()> value, std::function<void()> minus,
                std::function<void()> reset, std::function<void()> plus);
  // The player overlay's status cards (player_view_cards.cpp): each adds its
  // elements at the insertion point; the functions are read reactively.
  void playerLoadingBackdrop(std::shared_ptr<playerSession> session, std::function<std::string()> statusText,
                             std::function<int64_t()> speed, std::function<bool()> waiting);
  void upNextCard(std::shared_ptr<playerSession> session, std::function<int64_t()> countdown,
                  std::function<void()> onPlayNow, std::function<void()> onReplay, std::function<void()> onCancel,
                  emby::BaseItem next);
  void playerErrorCard(const std::string& message, std::shared_ptr<playerSession> session);
  void slowBufferBar(std::shared_ptr<playerSession> session);
  // The bottom bar's seek row and volume bar (player_view_scrub.cpp).
  void cinemaScrubRow(std::function<double()> durationSec, std::function<double()> durationSecNow,
                      Signal<bool> scrubbing, std::function<void(std::chrono::nanoseconds)> seekTo,
                      std::function<void()> showHUD, std::function<std::chrono::nanoseconds()> bufferedAhead,
                      std::function<std::chrono::nanoseconds()> bufferedAheadNow, bool compact);
  void cinemaVolumeBar();
  // The player window's view: always dark, the overlay while a session exists.
  void PlayerWindowView();

  // The signed-in shell (shell.cpp): the sidebar and its entries, the routed
  // page area under its top bar, and the home page. The other pages come with
  // their subsystem; a route without its page shows the home page.
  void shellView();
  vesk::ui::Element navItem(const std::string& id, const std::shared_ptr<const vesk::ui::SVG>& icon, const std::string& label,
                            std::function<void()> on_click);
  // Navigates to the search page as the query is typed and runs the search
  // once it has been stable for 220 ms.
  void searchWatcher(const vesk::ui::Context& ctx);
  void pageArea();
  void pageTop();
  void homeView();
  void homeContent(std::chrono::system_clock::time_point at);
  // The wall clock the home page reads when it is built, and the one the pacing
  // of download progress and of the video's mouse moves reads; empty: the
  // system's.
  std::function<std::chrono::system_clock::time_point()> wallClock;
  // Nanoseconds since the Unix epoch on wallClock.
  int64_t wallNanos();
  // The home page's rows: landscape cards, or the latest titles of a library
  // shaped by their pictures, with See All for a library with an id.
  void landscapeShelf(const std::string& title, const ItemList& items);
  void posterShelf(const std::string& title, const std::string& library_id, const std::string& library_name,
                   const ItemList& items);
  // A titled row of cards scrolling sideways, |step| pixels per arrow click;
  // with |on_see_all| the title and a See All button open the full list.
  void horizontalShelf(const std::string& title, std::function<void()> on_see_all, std::function<void()> content,
                       float step);

  // The main window's view (main_view.cpp), and the least forms of the sign-in
  // page and the settings dialogs that their subsystems complete.
  void View();
  void loginView();
  void settingsDialog();
  // The storage figures and actions (storage_actions.cpp). collectCacheStats
  // may run on any thread; the others run on the UI thread.
  cacheStatistics collectCacheStats();
  void refreshCacheStats();
  void ClearImageDiskCache();
  void ClearMemoryCaches();
  void ClearTempCaches();
  void PruneImageCacheNow();
  void ClearAllCaches();
  void toastDiskCleanResult(const imgcache::CleanResult& r, std::string_view done_title, std::string_view empty_title,
                            std::string_view empty_body);
  void SetImageCacheMaxMB(int64_t mb);
  void SetImageCacheDays(int64_t days);
  void SetVideoBufferMB(int64_t mb);
  void OpenCacheDir();
  // The settings dialog's parts (settings_view.cpp) and the cards of its
  // sections (settings_cards.cpp).
  std::vector<settingsSectionSpec> buildSettingsSections();
  void settingsSearchField();
  void settingsSidebarItem(const std::string& id, const std::string& title,
                           const std::shared_ptr<const vesk::ui::SVG>& icon, const std::vector<settingsCardSpec>& cards,
                           vesk::reactive::Memo<bool> selected);
  void settingsBody();
  void settingsContent(const std::vector<settingsSectionSpec>& sections, const std::string& tab,
                       const std::string& query);
  std::vector<settingsCardSpec> settingsGeneralCards();
  std::vector<settingsCardSpec> settingsPlaybackCards();
  std::vector<settingsCardSpec> settingsSubtitlesCards();
  std::vector<settingsCardSpec> settingsRemoteCards();
  std::vector<settingsCardSpec> settingsStorageCards();
  std::vector<std::string> subLangChoices();
  std::string subLangToLabel(std::string_view code);
  std::string storageSummary();
  std::vector<std::string> audioLangChoices();
  std::string audioLangToLabel(std::string_view code);
  std::string fmtSkipSec(int64_t sec);
  // Restores the playback, subtitle and storage settings (settings_general.cpp).
  void resetPlaybackAndSubtitleDefaults();
  // The sign-in page's parts (login_view.cpp): the kind tabs' change handler,
  // and the servers found on the local network.
  void switchLoginTab(int index);
  void loginFields(const std::string& kind, const std::function<void()>& submit, bool* focus_address);
  void discoveredServicesSection();
  void discoveredServiceRow(const std::string& id, const std::string& name, const std::string& type,
                            const std::string& url, const std::string& host, const std::string& version,
                            const std::string& source);

  // Test access to state guarded by mu_.
  std::vector<std::string> pendingOpenFilesForTesting();
  size_t operationsForTesting();
  std::unique_lock<std::mutex> mpvOpLockForTesting() { return std::unique_lock(mpvOpMu_); }
  std::shared_ptr<mpv::Player> activeMPVForTesting();
  bool progressReporterRunningForTesting();
  struct pipStateForTesting {
    Rectangle saved, savedPiP;
    bool hasSaved = false, hasSavedPiP = false, pendingEnter = false;
    double aspect = 0;
  };
  pipStateForTesting pipForTesting();
  bool updaterBoundForTesting();
  // The delay of the armed automatic check; none when no timer is armed.
  std::optional<std::chrono::nanoseconds> updaterTimerDelayForTesting();
  // Fires the armed automatic check now, as its timer would; false when none.
  bool fireUpdaterTimerForTesting();

 private:
  App() = default;
  class remoteAdapter;

  void initSignals(const config::Config& cfg);
  void connectActiveProfile();
  void applyThemeModeToPlayerWindow();

  std::mutex mpvOpMu_;
  std::mutex mu_;
  // Guarded by mu_.
  std::shared_ptr<vesk::Window> win_;
  std::optional<vesk::ui::Context> uiCtx_;
  std::shared_ptr<vesk::Window> playerWin_;
  std::optional<vesk::ui::Context> playerUICtx_;
  double playerWinAspect_ = 0;
  std::shared_ptr<mpv::Player> activeMPV_;
  uint64_t activeMPVSeq_ = 0;  // the playback number that stored activeMPV_
  vesk::CancelFunc stopProg_;
  Rectangle pipSavedBounds_, pipSavedPiPBounds_;
  bool pipHasSavedBounds_ = false, pipHasSavedPiPBound_ = false, pipPendingEnter_ = false;
  // UI thread: the pending single click on the video and the pending values.
  std::function<void()> hostClickTimer_;
  double pendingSeekFrom_ = 0, pendingSeekTarget_ = 0;
  std::chrono::steady_clock::time_point pendingSeekAt_, pendingSeekDeadline_;
  bool pendingPaused_ = false, pendingMuted_ = false;
  double pendingSpeed_ = 1;
  std::chrono::steady_clock::time_point pendingPausedAt_, pendingMutedAt_, pendingSpeedAt_;
  std::chrono::steady_clock::time_point steadyNow();
  void addStopReport();
  void doneStopReport();
  void stoppedReportTask(std::shared_ptr<playerSession> s, std::shared_ptr<emby::Backend> backend, int64_t pos,
                         int64_t dur, bool transcoding, bool sync, bool owns);
  std::vector<std::string> pendingOpenFiles_;
  std::string appIconPNG_;
  std::map<std::string, vesk::CancelFunc, std::less<>> loadCanc_;
  bool updaterBound_ = false;
  bool rollbackChecked_ = false;
  vesk::DelayedCall updaterTimer_;
  std::optional<updateRelease> pendingUpdate_;
  // The armed timer's delay, its fire function and its number, so that a fired
  // timer clears only its own slot.
  std::optional<std::chrono::nanoseconds> updaterTimerDelay_;
  std::function<void()> updaterTimerFire_;
  uint64_t updaterTimerGen_ = 0;
  // An install task has not returned yet; a cancelled one may still be swapping
  // files, so no second install starts beside it.
  bool updateInstallRunning_ = false;

  void updaterTimerFired(uint64_t gen);
  void updateCheckResult(std::optional<updateRelease> release, std::optional<vesk::Error> err, bool manual);

  // Playback-stopped reports in flight; WaitShutdown waits for them.
  std::mutex stopReportMu_;
  std::condition_variable stopReportDone_;  // Paired with stopReportMu_.
  int stopReports_ = 0;                      // Guarded by stopReportMu_.

  std::unique_ptr<remoteAdapter> remoteCtl_;
  // Last member: destroyed first, joining every task while the rest still lives.
  std::unique_ptr<vesk::TaskRunner> tasks_;
};

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_APP_H_
