// The two windows' root pieces: the keyboard shortcuts with their Escape
// cascades, the refresh of the current page, and the player window's view.
#include "app/internal/app/app.h"
#include "app/internal/app/themes.h"
#include "app/internal/mpv/video_host.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/input.h"
#include "framework/ui/materials.h"
#include "framework/ui/regions.h"

namespace orvan::app {

namespace s = vesk::style;
namespace key = vesk::platform::key;
using vesk::platform::modifier::kCtrl;

// Handles one layer per press: the branches exclude each other, so with the update dialog and the
// settings both open, the first press clears the update dialog and the second the settings.
void App::mainEscape() {
  if (updateDialogOpen.Peek()) {
    updateDialogOpen.Set(false);
  } else if (confirmResetOpen.Peek()) {
    confirmResetOpen.Set(false);
  } else if (settingsOpen.Peek()) {
    settingsOpen.Set(false);
  } else if (serverMgrOpen.Peek()) {
    serverMgrOpen.Set(false);
  } else if (addingServer.Peek()) {
    // Goes through CancelAddServer instead of clearing the flag here, unlike the plain dialogs
    // above.
    CancelAddServer();
  } else if (connected.Peek() && !history.Peek().empty()) {
    goBack();
  }
}

// Ends the session last. With the drawer open over a windowed player, the first press closes the
// drawer and the second stops playback.
void App::playerEscape() {
  if (!player.Peek()) return;
  if (playerDrawer.Peek()) {
    playerDrawer.Set(false);
  } else if (isFullscreen.Peek()) {
    toggleFullscreen();
  } else if (isPiP.Peek()) {
    exitPiP();
  } else {
    stopPlayerSession(true, false);
  }
}

// Reruns the loader behind the current route. A Kind without a branch here is left alone, so a new
// page needs its own branch to be refreshable.
void App::refreshCurrentView() {
  const route r = currentRoute.Peek();
  if (r.Kind == "home") {
    loadWorkspace();
  } else if (r.Kind == "detail") {
    loadDetail(r.ID);
  } else if (r.Kind == "genres") {
    loadGenres(true);
  } else if (r.Kind == "search") {
    runSearch();
  } else if (r.Kind == "library") {
    loadLibrary(r.ID, false);
  } else if (r.Kind == "favorites") {
    // Favorites share the library loader: an empty ID with the flag set, where a library passes
    // its ID and false.
    loadLibrary("", true);
  } else if (r.Kind == "genre_detail") {
    loadGenreDetail(true);
  }
}

void App::registerMainShortcuts(const vesk::ui::Context& c) {
  using vesk::ui::ShortcutWhen;
  // Needs no condition, since mainEscape does its own checks and does nothing when none holds.
  ShortcutWhen(c, 0, key::kEscape, nullptr, [this] { mainEscape(); });
  ShortcutWhen(c, 0, key::kBrowserBack, [this] { return connected.Peek(); }, [this] { goBack(); });
  ShortcutWhen(c, kCtrl, key::kLeftBracket, [this] { return connected.Peek(); }, [this] { goBack(); });
  ShortcutWhen(c, kCtrl, key::Letter('R'), [this] { return connected.Peek(); }, [this] { refreshCurrentView(); });
  ShortcutWhen(c, kCtrl, key::Letter('O'), nullptr, [this] { OpenLocalVideoDialog(); });
}

void App::registerPlayerShortcuts(const vesk::ui::Context& c) {
  using vesk::ui::ShortcutWhen;
  // Evaluated at the key press, not at registration, so a session started later enables these
  // shortcuts.
  auto playing = [this] { return player.Peek() != nullptr; };
  ShortcutWhen(c, 0, key::kEscape, playing, [this] { playerEscape(); });
  ShortcutWhen(c, kCtrl, key::Letter('O'), nullptr, [this] { OpenLocalVideoDialog(); });
  ShortcutWhen(c, kCtrl, key::Letter('Q'), playing, [this] { stopPlayerSession(true, false); });
  ShortcutWhen(c, kCtrl, key::Letter('W'), playing, [this] { stopPlayerSession(true, false); });
}

void App::PlayerWindowView() {
  vesk::ui::Context c = vesk::ui::Current();
  std::shared_ptr<vesk::Window> pw;
  {
    // The lock covers the two shared members only. The copied pointer keeps the window alive for
    // the calls below, which run unlocked.
    std::lock_guard lock(mu_);
    playerUICtx_ = c;
    pw = playerWin_;
  }
  vesk::ui::SetTheme(c, appThemes().second);
  if (pw) {
    pw->SetWindowButtonsTheme("dark");
    mpv::ForceDarkWindowBackdrop(static_cast<int64_t>(pw->NativeHandle()));
    (void)pw->SetBackgroundColor("#111113");
  }
  registerPlayerShortcuts(c);
  const s::Color dark = s::Hex("#111113");
  auto vibrancy = vesk::ui::Vibrancy(c);
  // A function, so the colour follows the vibrancy value instead of being fixed when the view is
  // built.
  vesk::ui::Element(c.e, c.parent).Style({s::Background([vibrancy, dark] {
    return vibrancy.Get() ? s::Color{0, 0, 0, 0, 0, true, {}} : dark;
  })});
  vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))}).Children([&] {
    // isZH() is only the key of this subtree; the builder ignores the bool it receives.
    vesk::ui::DynamicOn([this] { return isZH(); }, [this, dark](bool) {
      vesk::ui::Show(
          [this] { return player.Get() != nullptr; }, [this] { playerOverlay(); },
          [dark] {
            // Pinned to all four edges, so an idle player window shows the dark colour even when
            // vibrancy has replaced the root's own background.
            vesk::ui::Box().Style({s::Position(s::PositionMode::Absolute), s::Top(0), s::Right(0), s::Bottom(0),
                                   s::Left(0), s::Background(dark)});
          });
    });
  });
}

}  // namespace orvan::app
