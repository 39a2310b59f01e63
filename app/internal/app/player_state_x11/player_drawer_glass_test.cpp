// The drawer's native glass over a libmpv video window in underlay mode: the
// glass layer exists only while the drawer is open and goes the moment it
// closes, while the panel itself is still fading.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/mpv/video_host.h"
#include "framework/internal/platform/window.h"
#include "framework/style/options.h"
#include "framework/ui/materials.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/testing/test_host.h"
#include "framework/window.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
namespace s = vesk::style;

// A test host whose window offers native glass; it keeps what it was handed.
class glassTestHost : public vesk::ui::testing::TestHost, public vesk::ui::glassHost {
 public:
  bool nativeGlass() override { return available; }
  // Each call replaces the whole list, so an empty list handed in leaves placed empty, which the
  // test reads as no glass.
  void placeGlass(const std::vector<vesk::platform::GlassPlacement>& p) override { placed = p; }
  bool available = true;
  std::vector<vesk::platform::GlassPlacement> placed;
};

TEST(DrawerGlassX11, NativeGlassOnlyWhileOpen) {
  AppHarness h{AppHarness::Options{"", false}};
  App& a = h.app();
  vesk::WindowOptions mo;
  mo.Hidden = true;
  auto parent = vesk::NewWindow(mo);
  ASSERT_TRUE(parent);
  mpv::HostCallbacks cb;
  cb.Underlay = true;
  auto made = mpv::VideoHost::New(static_cast<int64_t>(parent->NativeHandle()), cb);
  ASSERT_TRUE(made) << made.error().Message();
  std::shared_ptr<mpv::VideoHost> host(std::move(*made));
  // Underlay in the callbacks is only the request; the cases mean nothing unless the host really
  // took that mode.
  ASSERT_TRUE(host->Underlay());
  mpv::OpenOptions o;
  o.URL = mpv::testing::ColourClip();
  auto opened = mpv::Player::Open(std::move(o));
  ASSERT_TRUE(opened) << opened.error().Message();
  std::shared_ptr<mpv::Player> p(std::move(*opened));

  struct Case {
    const char* name;
    bool underlay, available;
    bool glass;
  };
  // Glass needs both conditions: the second row has the host but no native glass, the third has
  // native glass but leaves the session's Host null, and both expect 0 placements.
  const Case kCases[] = {{"underlay with native glass", true, true, true},
                         {"native glass unavailable", true, false, false},
                         {"no video host", false, true, false}};
  for (const Case& c : kCases) {
    glassTestHost th;
    th.available = c.available;
    // Declared after th, whose address it holds, so it is destroyed first.
    vesk::ui::engine e{&th};
    e.width = 800;
    e.height = 600;
    auto sess = std::make_shared<playerSession>();
    sess->Engine = "libmpv";
    sess->MPV = p;
    if (c.underlay) sess->Host = host;
    // Set before the mount so that the first build already finds the drawer open; the case before
    // left it false.
    a.playerDrawer.Set(true);
    a.playerDrawerTab.Set("playback");
    e.mount([&] {
      // The test never moves this value off 1, so the later close is signalled by playerDrawer
      // alone, not by a finished fade.
      vesk::ui::Animated open = vesk::ui::NewAnimated(1, vesk::ui::Animation{});
      vesk::ui::Box().Style({s::Width(s::Percent(100)), s::Height(s::Percent(100))}).Children([&] {
        a.playerSideDrawer(sess, nullptr, open, nullptr, nullptr, nullptr, nullptr);
      });
    });
    auto run = [&] {
      h.Step();
      // Work can queue more work, so this repeats until a pass reports none; 100 passes bound it
      // if that never happens.
      for (int i = 0; i < 100 && th.drain() + th.fireDue() > 0; i++) {
      }
      e.frame(th.now());
    };
    run();
    run();
    EXPECT_EQ(th.placed.size(), c.glass ? 1u : 0u) << c.name;
    a.playerDrawer.Set(false);
    // One pass only, against two for opening: glass that lingered for a further frame would fail
    // the check.
    run();
    EXPECT_TRUE(th.placed.empty()) << c.name << ": the glass goes at once";
    // An empty view replaces the drawer while th and sess still live, before the next case reuses
    // the App.
    e.mount([] {});
    run();
  }
  // All cases share this player, so it closes only after the last.
  p->Close();
}

}  // namespace
}  // namespace orvan::app
