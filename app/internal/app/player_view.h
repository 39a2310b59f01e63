// The player overlay's controller: one build per play session record, holding
// the overlay's local state, its commands and shortcuts, the prompts and the
// up-next countdown, the engine-following reactions and the video host's
// placement. The view tree (overlayView) binds to the values and calls the
// functions of a build; it owns no rule of its own.
//
// THREAD-SAFETY: everything here runs on the player window's UI thread. A
// build is held by shared_ptr and disposed with the region that made it; every
// timer and every function of the build holds it weakly and does nothing once
// it is gone, so no callback of an old build runs after a rebuild.
#ifndef APP_INTERNAL_APP_PLAYER_VIEW_H_
#define APP_INTERNAL_APP_PLAYER_VIEW_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/app/player_state.h"
#include "app/internal/app/tables.h"
#include "app/internal/emby/chapters.h"
#include "app/internal/emby/types.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/host.h"
#include "framework/ui/motion_animated.h"

namespace orvan::app {

class App;

// Intro window and credits start of the playing item.
struct markerInfo {
  emby::SegmentWindow intro;
  std::chrono::nanoseconds creditsStart{0};
  bool hasCredits = false;
  friend bool operator==(const markerInfo&, const markerInfo&) = default;
};

// The speed labels in their order, and what they mean.
inline constexpr std::string_view kSpeedLabels[] = {"0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "1.75x", "2.0x"};
// The rate of a label; any other text, "1.0x" included, is 1.
double speedLabelRate(std::string_view label);
// The index of |label| in kSpeedLabels moved by |delta| and clamped to the list;
// a label outside the list counts as "1.0x".
std::string_view steppedSpeedLabel(std::string_view label, int delta);

// The chapter jumpChapter goes to from |pos_ticks|: the last chapter in list
// order that starts at most 2 s after the position (0 when none), moved by
// |delta| and clamped to the list. -1 for an empty list.
int64_t chapterJumpTarget(const std::vector<emby::Chapter>& chapters, int64_t pos_ticks, int delta);

// What decides the prompt, read by the promptKind memo.
struct promptInputs {
  bool blocked = false;      // opening, drawer open or up-next active
  bool engineReady = false;  // ready, not ended, no error
  bool skipIntroEnabled = false, introSkipped = false;
  bool nextEpPromptEnabled = false, hasNext = false;
  markerInfo markers;
  std::chrono::nanoseconds pos{0}, dur{0};
};
// "skip_intro", "next_episode" or the empty string.
std::string choosePrompt(const promptInputs& in);

// One overlay build. Signals, memos and timers exist once per build; the
// element handles are filled by the view and forgotten here when their part
// ends. The function members hold the build weakly.
struct overlayBuild {
  template <typename T>
  using Signal = vesk::reactive::Signal<T>;
  template <typename T>
  using Memo = vesk::reactive::Memo<T>;
  using Timer = std::function<void()>;  // a cancel function; empty: none pending
  using Duration = std::chrono::nanoseconds;

  // Immutable after the build.
  App* app = nullptr;
  std::shared_ptr<playerSession> session;
  vesk::ui::Context ctx;  // the player window's UI context
  bool isLibmpv = false;
  bool localPlayback = false;
  bool underlay = false;  // libmpv with a host made as an underlay
  bool nativeGlass = false;
  std::function<vesk::ui::TitleBar()> titleBar;

  // Local state.
  Signal<bool> hudHovered, scrubbing, osdVisible;
  Signal<std::string> osdText;
  Signal<svgPtr> osdIcon;
  Signal<double> osdProgress;
  Signal<bool> introSkipped, upNextDismissed;
  Signal<int> upNextCountdown;
  Signal<bool> waitingForStream, bufferingShown;
  Signal<int64_t> transferSpeed;
  Signal<bool> badgeBannerOn;
  bool badgeBannerShownOnce = false;
  Memo<std::string> badgeKey;
  vesk::ui::Animated badgeBannerFade;
  Memo<markerInfo> markers;
  Memo<std::string> promptKind;
  vesk::ui::Time hudHideAt{};
  Timer hudHideTimer, fullscreenCursorTimer, osdTimer, badgeBannerTimer, upNextTimer;
  Timer bufferingTimer, waitingTimer, speedSampleTimer;
  // On the UI clock, which is monotonic: a step of the wall clock must not
  // make two clicks a double click.
  vesk::ui::Time lastVideoClickAt{};
  bool hasLastVideoClick = false;
  Timer videoClickTimer;
  float lastPointerX = 0, lastPointerY = 0;
  bool hasLastPointer = false;

  // Elements that need a hole or a blur in the video; filled by the view.
  vesk::ui::Element topBarRef, bottomBarRef, drawerRef, pausedIndicatorRef, promptRef, badgeBannerRef;
  vesk::ui::Element overlayRoot;

  // HUD and OSD.
  std::function<void()> showHUD;
  std::function<void(svgPtr icon, const std::string& text, double level)> showOSD;
  std::function<void(const std::string& text)> showOSDText;
  std::function<void(bool shown)> setHUD;
  std::function<void(bool hidden)> setCursorHidden;

  // Commands.
  std::function<void()> togglePause;
  std::function<void(Duration target)> applySeek;
  std::function<void(Duration target)> seekTo;
  std::function<void(Duration offset)> skipBy;
  std::function<void(double delta)> stepVolume;
  std::function<void()> toggleMute;
  std::function<void(const std::string& label)> setSpeed;
  std::function<void(int delta)> stepSpeed;
  std::function<void(int delta)> jumpChapter;
  std::function<double()> currentPositionSec;

  // Prompts and up-next.
  std::function<void()> skipIntro;
  std::function<bool()> upNextActive;  // subscribing

  // Video host.
  std::function<void()> syncVideoRegions;
  std::function<bool()> hideVideo;  // subscribing
  // Whether the whole video window is a hole (or unblurred); the repaint
  // effect follows it, so that the regions are sent again when it ends.
  Memo<bool> videoCovered;

  // Engine following.
  std::function<bool()> streamLoading;      // subscribing
  std::function<double()> durationSec;      // subscribing; never 0 or below
  std::function<double()> durationSecNow;   // peeking the libmpv snapshot
  std::function<bool()> bufferingNow;       // subscribing

  // Engine conditions (false with neither engine).
  std::function<bool()> canAutoHide;   // peeking (libmpv)
  std::function<bool()> isPlayingNow;  // peeking (libmpv)
  std::function<bool()> isPlaying;     // subscribing
  std::function<bool()> pausedNow;     // peeking (libmpv)

  // Predicates of the view.
  std::function<bool()> hudVisible;     // subscribing
  std::function<bool()> hudVisibleNow;  // peeking
  std::function<bool()> pausedIndicatorVisible;
  std::function<bool()> badgeBannerVisible;     // subscribing
  std::function<bool()> badgeBannerVisibleNow;  // peeking
  std::function<bool()> badgeBannerPresent;

  std::weak_ptr<overlayBuild> weakSelf;
  // Set by the clean-up; a timer or function of a disposed build does nothing.
  bool disposed = false;

  // Cancels |t| when it is pending and forgets it.
  static void cancel(Timer& t) {
    if (t) {
      Timer fn = std::move(t);
      t = nullptr;
      fn();
    }
  }
  bool hasEngine() const { return session && (session->MPV || session->Player); }
};

// The steps of a build, in the files of their rules; each installs its part on
// |b| under the build's owner.
namespace overlay {
// Schedules |fn| on the window's UI timers; it runs only while |b| is alive
// and not disposed. Answers the cancel function.
overlayBuild::Timer After(const std::shared_ptr<overlayBuild>& b, std::chrono::nanoseconds delay,
                          std::function<void(overlayBuild&)> fn);
// The HUD's show and auto-hide, the cursor and the OSD (player_view.cpp).
void ArmHudHide(overlayBuild& b, std::chrono::nanoseconds delay);
void BumpHudHide(overlayBuild& b);
// The commands and the shortcuts (player_view_commands.cpp).
void MakeCommands(const std::shared_ptr<overlayBuild>& b);
void RegisterShortcuts(const std::shared_ptr<overlayBuild>& b);
// Prompts, up-next and the automatic fallback (player_view_prompts.cpp).
void MakeUpNext(const std::shared_ptr<overlayBuild>& b);
void InstallFallback(const std::shared_ptr<overlayBuild>& b);
void MakePrompts(const std::shared_ptr<overlayBuild>& b);
// Engine following (player_view_engine.cpp): the predicates first, then the
// timers and the watches.
void MakeEngineReads(const std::shared_ptr<overlayBuild>& b);
void InstallEngineTimers(const std::shared_ptr<overlayBuild>& b);
void InstallEngineWatches(const std::shared_ptr<overlayBuild>& b);
// Video host (player_view_regions.cpp).
void InstallHostVisibility(const std::shared_ptr<overlayBuild>& b);
void MakeRegionSync(const std::shared_ptr<overlayBuild>& b);
void InstallHandleWatches(const std::shared_ptr<overlayBuild>& b);
// The key of the format badges the session and |snap| show; empty for none.
std::string BadgeKeyFor(App& a, const playerSession& s, const mpv::Snapshot& snap);
// Switches |s| to a server transcode after a failed direct play, once.
void FallbackToTranscode(App& a, const std::shared_ptr<playerSession>& s);
// The root's background colour: transparent over a shown underlay.
vesk::style::Color RootBackground(overlayBuild& b);
}  // namespace overlay

// The overlay's view tree under the overlay root (the root's children builder);
// runs once per build, under the build's owner.
void overlayView(App& app, const std::shared_ptr<overlayBuild>& b);

// The player overlay's round icon buttons, added at the current insertion point
// of the player window's UI context; callers chain a tooltip, a click handler
// and the icon child. |label| is the accessible name only.
vesk::ui::Element playerIconBtn(const std::string& label, const vesk::style::Color& color);
vesk::ui::Element playerCompactIconBtn(const std::string& label, const vesk::style::Color& color);
vesk::ui::Element playerTransportBtn(const std::string& label);

// The window-system calls the overlay makes on the player window; tests put
// recorders in their place. UI thread.
struct overlayWindowCalls {
  std::function<bool(int64_t window)> cursorOverControls;
  std::function<void(int64_t window, bool hidden)> setControlsHidden;
};
overlayWindowCalls& overlayWindowCallsForTesting();
// The build made last, while it lives.
std::shared_ptr<overlayBuild> lastOverlayBuildForTesting();

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_VIEW_H_
