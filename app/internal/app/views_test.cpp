#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/testing/test_host.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
namespace key = vesk::platform::key;
using vesk::platform::modifier::kCtrl;
using vesk::platform::modifier::kShift;

// One press per step: only the first step whose condition holds runs.
TEST(RootView, MainEscapeCascadeOneStepAtATime) {
  AppHarness h;
  App& a = h.app();
  a.updateDialogOpen.Set(true);
  a.confirmResetOpen.Set(true);
  a.settingsOpen.Set(true);
  a.serverMgrOpen.Set(true);
  a.connected.Set(true);
  a.history.Set({route{"home", "", "Home"}});
  a.currentRoute.Set(route{"genres", "", "Genres"});

  struct Step {
    bool update, reset, settings, mgr;
    const char* route;
  };
  const Step steps[] = {
      {false, true, true, true, "genres"},
      {false, false, true, true, "genres"},
      {false, false, false, true, "genres"},
      {false, false, false, false, "genres"},
      {false, false, false, false, "home"},  // back in the history
      {false, false, false, false, "home"},  // an empty history: nothing
  };
  for (const Step& s : steps) {
    a.mainEscape();
    h.Step();
    EXPECT_EQ(a.updateDialogOpen.Peek(), s.update);
    EXPECT_EQ(a.confirmResetOpen.Peek(), s.reset);
    EXPECT_EQ(a.settingsOpen.Peek(), s.settings);
    EXPECT_EQ(a.serverMgrOpen.Peek(), s.mgr);
    EXPECT_EQ(a.currentRoute.Peek().Kind, s.route);
  }
  EXPECT_TRUE(a.history.Peek().empty());

  // Adding a server: Escape cancels adding before it goes back.
  a.history.Set({route{"home", "", "Home"}});
  a.addingServer.Set(true);
  a.mainEscape();
  EXPECT_FALSE(a.addingServer.Peek());
  EXPECT_EQ(a.history.Peek().size(), 1u);
}

TEST(RootView, PlayerEscapeCascade) {
  AppHarness h;
  App& a = h.app();
  a.playerEscape();  // nothing plays: nothing happens
  a.player.Set(std::make_shared<playerSession>());
  a.playerDrawer.Set(true);
  a.isFullscreen.Set(true);
  a.isPiP.Set(true);
  a.playerEscape();
  EXPECT_FALSE(a.playerDrawer.Peek());
  EXPECT_TRUE(a.isFullscreen.Peek());
  a.playerEscape();
  // Leaving full screen leaves picture-in-picture first; without a window
  // there is no fullscreen to leave, which the window's event would report.
  EXPECT_FALSE(a.isPiP.Peek());
  EXPECT_TRUE(a.isFullscreen.Peek());
  a.isFullscreen.Set(false);
  EXPECT_TRUE(a.player.Peek());
  a.isPiP.Set(true);
  a.playerEscape();
  EXPECT_FALSE(a.isPiP.Peek());
  EXPECT_TRUE(a.player.Peek());
  a.playerEscape();
  EXPECT_FALSE(a.player.Peek());
}

// A window of the test host whose view registers the shortcuts.
struct ShortcutWin {
  AppHarness h{AppHarness::Options{"", false}};
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e{&host};
  explicit ShortcutWin(bool player) {
    e.width = 800;
    e.height = 600;
    e.mount([this, player] {
      if (player) {
        h.app().PlayerWindowView();
      } else {
        h.app().registerMainShortcuts(vesk::ui::Current());
      }
    });
    e.frame(host.now());
  }
  void Press(vesk::platform::Key k, vesk::platform::Modifiers m = 0) {
    e.event(vesk::ui::testing::KeyDown(k, m));
    e.event(vesk::ui::testing::KeyUp(k, m));
    h.Step();
  }
};

TEST(RootView, MainShortcutsNeedTheirExactModifiersAndConditions) {
  ShortcutWin w(false);
  App& a = w.h.app();
  a.history.Set({route{"home", "", "Home"}});
  a.currentRoute.Set(route{"genres", "", "Genres"});
  // Not connected: Back and Ctrl+[ do nothing.
  w.Press(key::kBrowserBack);
  w.Press(key::kLeftBracket, kCtrl);
  EXPECT_EQ(a.currentRoute.Peek().Kind, "genres");
  a.connected.Set(true);
  w.Press(key::kLeftBracket);  // no Ctrl
  w.Press(key::kLeftBracket, kCtrl | kShift);
  EXPECT_EQ(a.currentRoute.Peek().Kind, "genres");
  w.Press(key::kLeftBracket, kCtrl);
  EXPECT_EQ(a.currentRoute.Peek().Kind, "home");
  a.history.Set({route{"home", "", "Home"}});
  a.currentRoute.Set(route{"genres", "", "Genres"});
  w.Press(key::kBrowserBack);
  EXPECT_EQ(a.currentRoute.Peek().Kind, "home");
  a.serverMgrOpen.Set(true);
  w.Press(key::kEscape);
  EXPECT_FALSE(a.serverMgrOpen.Peek());
}

TEST(PlayerWindow, DarkSurfaceAndItsShortcuts) {
  ShortcutWin w(true);
  App& a = w.h.app();
  auto theme = vesk::ui::ThemeOf(w.e.ctx);
  ASSERT_TRUE(theme);
  EXPECT_TRUE(theme->Dark);
  // With no session: Ctrl+Q does nothing and the dark box covers the window.
  w.Press(key::Letter('Q'), kCtrl);
  w.e.frame(w.host.now());
  EXPECT_EQ(w.host.presentedBackground.A, 255);
  a.player.Set(std::make_shared<playerSession>());
  w.Press(key::Letter('W'), kCtrl | kShift);
  EXPECT_TRUE(a.player.Peek());
  w.Press(key::Letter('W'), kCtrl);
  EXPECT_FALSE(a.player.Peek());
  a.player.Set(std::make_shared<playerSession>());
  a.playerDrawer.Set(true);
  w.Press(key::kEscape);
  EXPECT_FALSE(a.playerDrawer.Peek());
  EXPECT_TRUE(a.player.Peek());
  w.Press(key::kEscape);
  EXPECT_FALSE(a.player.Peek());
}

}  // namespace
}  // namespace orvan::app
