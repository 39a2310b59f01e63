// The player window of the App: made or reused per playback, sized to the
// video, and switched between its normal, fullscreen and picture-in-picture
// shapes.
#include <cmath>
#include <utility>

#include "app/internal/app/app.h"
#include "app/internal/mpv/video_host.h"
#include "framework/main_loop.h"
#include "framework/modules.h"
#include "framework/ui/window_host.h"
#include "framework/window.h"

namespace orvan::app {

namespace {

// The player window's content: the App's player-window view.
class playerContent final : public vesk::Content {
 public:
  explicit playerContent(std::function<void()> view) : view_(std::move(view)) {}
  void AttachContent(const std::shared_ptr<vesk::surface::Conn>& conn) override {
    // Keeping the returned host in a member makes it live at least as long as this content;
    // attaching again replaces it.
    host_ = vesk::ui::attachContent(conn, view_);
  }

 private:
  std::function<void()> view_;
  std::shared_ptr<vesk::ui::windowHost> host_;
};

// The work area of the display that best matches |r|, else the primary one's.
Rectangle workAreaFor(const Rectangle& r) {
  Rectangle area = vesk::Screen.DisplayMatching(r).WorkArea;
  if (!usableWorkArea(area)) area = vesk::Screen.PrimaryDisplay().WorkArea;
  return area;
}

// Undoes the window settings that applyEnterPiPWindow makes, including its smaller 260x146
// minimum. Bounds and aspect ratio stay as they are, so a caller that needs another size sets it
// afterwards, as exitPiP does.
void applyNormalSettings(vesk::Window& w) {
  w.SetAlwaysOnTop(false);
  w.SetVisibleOnAllWorkspaces(false);
  w.SetSkipTaskbar(false);
  w.SetActiveAppearance(false);
  w.SetMinimizable(true);
  w.SetMaximizable(true);
  w.SetMaximumSize(0, 0);
  w.SetMinimumSize(360, 240);
}

}  // namespace

// Returns null when there is no main window or the new window can't be made. The shared fields are
// copied under mu_ and the window is worked on after the lock is released; mu_ is not recursive,
// and onPlayerWindowClose and other handlers take it themselves.
std::shared_ptr<vesk::Window> App::ensurePlayerWindow(const std::string& media_source_id,
                                                      const emby::BaseItem& item) {
  std::shared_ptr<vesk::Window> pw, mainw;
  std::string icon;
  double locked = 0;
  {
    std::lock_guard lock(mu_);
    pw = playerWin_;
    mainw = win_;
    icon = appIconPNG_;
    locked = playerWinAspect_;
  }
  if (!mainw) return nullptr;
  const std::string title = playerWindowTitle(item);
  const double aspect = extractItemVideoAspect(media_source_id, item);
  const Rectangle primary = vesk::Screen.PrimaryDisplay().WorkArea;

  if (pw) {
    pw->SetTitle(title);
    // Going from 16:9 to 4:3 is a change of about 0.44, so the window is refitted. In fullscreen
    // neither the ratio nor playerWinAspect_ changes, so a later call still sees the difference.
    if (!pw->IsFullScreen() && std::abs(aspect - locked) > 0.015) {
      pw->SetAspectRatio(aspect);
      const Rectangle b = pw->Bounds();
      const Rectangle area = workAreaFor(b);
      pw->SetBounds(isPiP.Peek() ? fitPiPBoundsForAspect(b, area, aspect)
                                 : fitPlayerWindowBoundsForAspect(b, area, aspect));
      std::lock_guard lock(mu_);
      playerWinAspect_ = aspect;
    }
    pw->SetWindowButtonsTheme("dark");
    mpv::ForceDarkWindowBackdrop(static_cast<int64_t>(pw->NativeHandle()));
    // A picture-in-picture window is shown without taking the focus from what the user is doing.
    if (isPiP.Peek()) {
      pw->ShowInactive();
    } else {
      pw->Show();
      pw->Focus();
    }
    return pw;
  }

  // A 16:9 video on a 1920x1080 work area gets a window of 1320x743.
  const auto [w, h] = computePlayerWindowSize(primary, aspect);
  vesk::WindowOptions o;
  o.Title = title;
  o.Width = w;
  o.Height = h;
  o.MinWidth = 360;
  o.MinHeight = 240;
  o.TitleBarStyle = "hidden";
  o.TrafficLightPosition = vesk::Point{16, 18};
  o.TitleBarHeight = 56;
  o.BackgroundColor = "#111113";
  o.Vibrancy = "sidebar";
  // The App holds the window through playerWin_, so the content and the handlers hold the App
  // weakly; strong references would keep both alive in a cycle.
  std::weak_ptr<App> weak = weak_from_this();
  o.Content = std::make_shared<playerContent>([weak] {
    if (auto app = weak.lock()) app->PlayerWindowView();
  });
  pw = vesk::NewWindow(o);
  if (!pw) return nullptr;
  pw->SetWindowButtonsTheme("dark");
  mpv::ForceDarkWindowBackdrop(static_cast<int64_t>(pw->NativeHandle()));
  pw->SetAspectRatio(aspect);
  if (!icon.empty()) (void)pw->SetIcon(icon);
  pw->Center();
  {
    // The window is stored before its handlers are registered, because they compare the window
    // they were called for with playerWin_ and ignore any other.
    std::lock_guard lock(mu_);
    playerWin_ = pw;
    playerWinAspect_ = aspect;
  }
  std::weak_ptr<vesk::Window> wpw = pw;
  // Window events come on the framework's main thread; the signals they set
  // belong to the App's UI thread, so they are handled there.
  pw->OnEnterFullScreen([weak, wpw] {
    if (auto app = weak.lock()) {
      // The task captures weak pointers again and locks them when it runs, since the App or the
      // window may be gone by then.
      app->post([weak, wpw] {
        auto app = weak.lock();
        auto w = wpw.lock();
        if (app && w) app->onPlayerEnterFullScreen(w);
      });
    }
  });
  pw->OnLeaveFullScreen([weak, wpw] {
    if (auto app = weak.lock()) {
      app->post([weak, wpw] {
        auto app = weak.lock();
        auto w = wpw.lock();
        if (app && w) app->onPlayerLeaveFullScreen(w);
      });
    }
  });
  pw->OnFileDrop([weak](const vesk::FileDropEvent& ev) {
    auto app = weak.lock();
    if (app && !ev.Paths.empty()) app->HandleOpenFiles(ev.Paths);
  });
  pw->OnClose([weak, wpw](vesk::CloseEvent*) {
    auto app = weak.lock();
    auto w = wpw.lock();
    if (app && w) app->onPlayerWindowClose(w);
  });
  return pw;
}

// The check and the reset share one lock, so a second call for the same window, or a call for one
// already replaced, returns without touching the current playback. Clearing the saved-bounds flags
// makes the next window's picture-in-picture start from computed bounds.
void App::onPlayerWindowClose(const std::shared_ptr<vesk::Window>& w) {
  bool ours = false;
  {
    std::lock_guard lock(mu_);
    if (playerWin_ == w) {
      ours = true;
      playerWin_.reset();
      playerUICtx_.reset();
      playerWinAspect_ = 0;
      pipHasSavedBounds_ = pipHasSavedPiPBound_ = pipPendingEnter_ = false;
    }
  }
  if (!ours) return;
  isPiP.Set(false);
  // A window closed in fullscreen never reports that it left it: the flag
  // would outlive it, and the next playback's window, which opens windowed,
  // would show the fullscreen state and go fullscreen on Escape.
  isFullscreen.Set(false);
  stopPlayerSession(false, true);
}

// Takes the video's real size once it is known; a stale playSeq number or a size that isn't
// positive is ignored. With 4:3 locked, 5380x4000 (1.345) is within 0.015 and changes nothing,
// while 5400x4000 (1.35) is applied.
void App::applyPlayerWindowAspect(uint64_t seq, int64_t width, int64_t height) {
  if (seq != playSeq.load() || width <= 0 || height <= 0) return;
  const double aspect = normalizeAspect(static_cast<double>(width) / static_cast<double>(height));
  std::shared_ptr<vesk::Window> pw;
  double locked = 0;
  {
    std::lock_guard lock(mu_);
    pw = playerWin_;
    locked = playerWinAspect_;
  }
  if (!pw || std::abs(aspect - locked) < 0.015) return;
  pw->SetAspectRatio(aspect);
  {
    // Recorded even in fullscreen, where only the resizing below is skipped, so that
    // applyEnterPiPWindow uses the new ratio if it runs once fullscreen has ended.
    std::lock_guard lock(mu_);
    playerWinAspect_ = aspect;
  }
  if (pw->IsFullScreen()) return;
  const Rectangle b = pw->Bounds();
  const Rectangle area = workAreaFor(b);
  pw->SetBounds(isPiP.Peek() ? fitPiPBoundsForAspect(b, area, aspect) : fitPlayerWindowBoundsForAspect(b, area, aspect));
  if (playerHUD.Peek() || playerDrawer.Peek()) return;
  if (auto s = player.Peek(); s && s->Engine == "libmpv" && !s->Opening && s->MPV && mpvSnap.Peek().Ready) {
    mpv::SetWindowControlsHidden(static_cast<int64_t>(pw->NativeHandle()), true);
  }
}

int64_t App::activePlayerWindowHandle() {
  std::lock_guard lock(mu_);
  if (playerWin_) return static_cast<int64_t>(playerWin_->NativeHandle());
  if (win_) return static_cast<int64_t>(win_->NativeHandle());
  return 0;
}

// With "info" open, asking for "list" switches tabs and keeps the drawer open; asking for "list"
// again closes it. Picture-in-picture is left first, as enterPiP closes the drawer.
void App::togglePlayerDrawerTab(const std::string& tab) {
  if (playerDrawer.Peek() && playerDrawerTab.Peek() == tab) {
    playerDrawer.Set(false);
    return;
  }
  if (isPiP.Peek()) exitPiP();
  playerDrawerTab.Set(tab);
  playerDrawer.Set(true);
}

void App::toggleFullscreen() {
  // Must come before the lock below, because exitPiP takes mu_ itself.
  if (isPiP.Peek()) exitPiP();
  std::shared_ptr<vesk::Window> pw, mainw;
  {
    std::lock_guard lock(mu_);
    pw = playerWin_;
    mainw = win_;
  }
  if (pw) {
    // The player window's fullscreen events keep isFullscreen.
    pw->SetFullScreen(!pw->IsFullScreen());
  } else if (mainw) {
    const bool on = !mainw->IsFullScreen();
    mainw->SetFullScreen(on);
    isFullscreen.Set(on);
  }
}

void App::togglePiP() {
  if (isPiP.Peek()) {
    exitPiP();
  } else {
    enterPiP();
  }
}

// Without a player window only the signals change. A fullscreen window is first asked to leave
// fullscreen, and onPlayerLeaveFullScreen then completes the switch.
void App::enterPiP() {
  if (!player.Peek() || isPiP.Peek()) return;
  playerDrawer.Set(false);
  std::shared_ptr<vesk::Window> pw;
  {
    std::lock_guard lock(mu_);
    pw = playerWin_;
  }
  if (pw && pw->IsFullScreen()) {
    {
      std::lock_guard lock(mu_);
      // Set before fullscreen is ended, so that the leave event finds the request.
      pipPendingEnter_ = true;
    }
    pw->SetFullScreen(false);
    return;
  }
  if (pw) {
    applyEnterPiPWindow(pw);
    return;
  }
  isPiP.Set(true);
  playerHUD.Set(false);
}

void App::applyEnterPiPWindow(const std::shared_ptr<vesk::Window>& w) {
  if (!w) return;
  const Rectangle b = w->Bounds();
  const Rectangle area = workAreaFor(b);
  double aspect = 0;
  Rectangle saved_pip;
  bool has_saved_pip = false;
  {
    std::lock_guard lock(mu_);
    // Bounds already saved are kept, so applying this twice can't replace the normal bounds with
    // those of the small window.
    if (!pipHasSavedBounds_ && b.Width > 0 && b.Height > 0) {
      pipSavedBounds_ = b;
      pipHasSavedBounds_ = true;
    }
    aspect = playerWinAspect_ > 0 ? playerWinAspect_ : kDefaultAspect;
    saved_pip = pipSavedPiPBounds_;
    has_saved_pip = pipHasSavedPiPBound_;
    pipPendingEnter_ = false;
  }
  // The place where the user last left the small window wins, refitted to the current ratio.
  // Otherwise, on a 1920x1040 work area, 16:9 gives 420x236 at (1476, 780), 24 from the right and
  // bottom edges.
  const Rectangle target = has_saved_pip && saved_pip.Width > 0 && saved_pip.Height > 0
                               ? fitPiPBoundsForAspect(saved_pip, area, aspect)
                               : computePiPBounds(area, aspect);
  // The minimum has to drop before SetBounds: a 420x236 window is lower than the normal minimum
  // height of 240.
  w->SetMinimumSize(260, 146);
  w->SetMaximumSize(0, 0);
  w->SetAspectRatio(aspect);
  w->SetMinimizable(false);
  w->SetMaximizable(false);
  w->SetSkipTaskbar(true);
  w->SetAlwaysOnTop(true);
  w->SetVisibleOnAllWorkspaces(true);
  w->SetActiveAppearance(true);
  w->SetBounds(target);
  isPiP.Set(true);
  playerHUD.Set(false);
}

void App::exitPiP() {
  std::shared_ptr<vesk::Window> pw;
  Rectangle saved;
  bool has_saved = false;
  double aspect = 0;
  {
    std::lock_guard lock(mu_);
    // Cleared before the isPiP check, so an exit also cancels a request still waiting for
    // fullscreen to end.
    pipPendingEnter_ = false;
    pw = playerWin_;
    saved = pipSavedBounds_;
    has_saved = pipHasSavedBounds_;
    pipHasSavedBounds_ = false;
    aspect = playerWinAspect_;
  }
  if (!isPiP.Peek()) return;
  if (pw) {
    // Read before the normal settings and bounds are applied, while the window still has its small
    // shape, so the next enterPiP returns it there.
    const Rectangle cur = pw->Bounds();
    if (cur.Width > 0 && cur.Height > 0) {
      std::lock_guard lock(mu_);
      pipSavedPiPBounds_ = cur;
      pipHasSavedPiPBound_ = true;
    }
    applyNormalSettings(*pw);
    const Rectangle area = workAreaFor(has_saved ? saved : Rectangle{});
    if (has_saved && saved.Width > 0 && saved.Height > 0) {
      // The ratio may have changed during picture-in-picture, so the saved bounds are refitted
      // instead of restored as they were.
      pw->SetBounds(aspect > 0 ? fitPlayerWindowBoundsForAspect(saved, area, aspect) : saved);
    } else {
      const auto [w, h] = computePlayerWindowSize(area, aspect);
      pw->SetSize(w, h);
      pw->Center();
    }
    pw->Focus();
  }
  isPiP.Set(false);
  playerHUD.Set(true);
}

namespace {

// The window events arrive through the UI queue: a window that a stop or its
// close took away since then is no longer the one the player state describes.
bool isCurrent(std::mutex& mu, const std::shared_ptr<vesk::Window>& current, const std::shared_ptr<vesk::Window>& w) {
  // The caller's playerWin_ comes in by reference and is read only under this lock. A null |w|
  // never matches, even when there is no player window.
  std::lock_guard lock(mu);
  return w && current == w;
}

}  // namespace

// A small window that goes fullscreen stops being picture-in-picture. Unlike exitPiP, this sets no
// bounds, as the window is now fullscreen.
void App::onPlayerEnterFullScreen(const std::shared_ptr<vesk::Window>& w) {
  if (!isCurrent(mu_, playerWin_, w)) return;
  isFullscreen.Set(true);
  if (!isPiP.Peek()) return;
  applyNormalSettings(*w);
  isPiP.Set(false);
}

void App::onPlayerLeaveFullScreen(const std::shared_ptr<vesk::Window>& w) {
  if (!isCurrent(mu_, playerWin_, w)) return;
  isFullscreen.Set(false);
  bool pending = false;
  {
    std::lock_guard lock(mu_);
    // Read and cleared in one step, so a request is used by a single leave event.
    pending = std::exchange(pipPendingEnter_, false);
  }
  if (pending) {
    applyEnterPiPWindow(w);
  } else {
    playerHUD.Set(true);
  }
}

App::pipStateForTesting App::pipForTesting() {
  std::lock_guard lock(mu_);
  // The values are positional and must follow the member order of pipStateForTesting.
  return {pipSavedBounds_, pipSavedPiPBounds_, pipHasSavedBounds_, pipHasSavedPiPBound_, pipPendingEnter_,
          playerWinAspect_};
}

}  // namespace orvan::app
