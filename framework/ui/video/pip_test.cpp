/*
 * Checks the player's picture-in-picture hooks by recording what they call on a fake surface.
 * PipWin joins a host that offers this surface to a window engine with one box, and the test
 * engines differ in whether they hand out a native player. Pip state has to be in place before
 * attach, because attach drives the player and syncPiP gives up at once when that state is
 * missing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ui/layout_testing.h"
#include "framework/ui/testing/test_host.h"
#include "framework/ui/video/video_player.h"

namespace vesk::ui::video {
namespace {

using std::chrono::milliseconds;

// |frames| grows on "set" alone, so its indexes need not match those of |calls|.
class recordingPiP : public platform::PictureInPictureSurface {
 public:
  void PictureInPictureRestored(uintptr_t) override { calls.push_back("restored"); }
  void ReleasePictureInPicture(uintptr_t) override { calls.push_back("release"); }
  void SetPictureInPicture(uintptr_t, platform::RectF f, bool, platform::PictureInPictureHandler*) override {
    calls.push_back("set");
    frames.push_back(f);
  }
  void TogglePictureInPicture(uintptr_t) override { calls.push_back("toggle"); }
  std::vector<std::string> calls;
  std::vector<platform::RectF> frames;
};

// syncPiP finds the surface by casting the window's host to pipSurfaceHost; a host without that
// base would end it early.
class pipHost : public testing::TestHost, public pipSurfaceHost {
 public:
  platform::PictureInPictureSurface* pipSurface() override { return &surface; }
  recordingPiP surface;
};

// Not a media::NativePlayer, so the hooks' dynamic_cast yields null and they stop before calling
// the surface.
class plainEngine : public media::Engine {
 public:
  Status Close() override { return {}; }
  media::Duration Duration() override { return {}; }
  media::FrameResult Frame(media::Time) override { return {}; }
  media::Duration Interval() override { return milliseconds(40); }
  void Pause() override {}
  void Play() override {}
  media::Duration Position() override { return {}; }
  void Seek(media::Duration) override {}
  void SetLoop(bool) override {}
  void SetMuted(bool) override {}
  void SetRate(double) override {}
  void SetVolume(double) override {}
  void SetWake(std::function<void()>) override {}
  std::pair<int64_t, int64_t> Size() override { return {}; }
  std::pair<media::State, Status> State() override { return {media::StateReady, {}}; }
};
class nativeEngine : public plainEngine, public media::NativePlayer {
 public:
  uintptr_t NativePlayerHandle() override { return 42; }
};

struct PipWin {
  // Declared before the engine that takes its address, so it is also destroyed after it.
  pipHost host;
  engine e{&host};
  nodeID box = 0;
  PipWin() {
    e.width = e.height = 100;
    e.mount([] {});
    box = e.alloc(kBox);
    e.insert(e.root, box, 0);
    e.frame(host.now());
  }
};

TEST(VideoPiP, EnginesWithoutANativePlayerNeverReachTheSurface) {
  struct Case {
    const char* name;
    bool native;
    bool used;  // something made the player's pip state and asked for it
  };
  const Case kCases[] = {
      {"no native player, no pip state", false, false},
      {"no native player, pip asked for", false, true},
      {"native player, no pip state", true, false},
  };
  for (const auto& c : kCases) {
    PipWin w;
    std::shared_ptr<media::Engine> eng =
        c.native ? std::shared_ptr<media::Engine>(std::make_shared<nativeEngine>())
                 : std::shared_ptr<media::Engine>(std::make_shared<plainEngine>());
    auto p = VideoPlayer::NewEngineVideoPlayer(eng);
    if (c.used) {
      p->pip = std::make_unique<VideoPlayer::videoPiP>();
      p->pip->used = true;
    }
    p->views.push_back(Element(&w.e, w.box));
    // Each hook gets its chance: attach runs syncPiP, the frame is there for placePiP, and Close
    // runs releasePiP.
    p->attach(&w.e);
    w.e.mark(w.box, kDirtyPaint);
    w.e.frame(w.host.now());
    p->Close();
    EXPECT_TRUE(w.host.surface.calls.empty()) << c.name;
  }
}

// The hooks themselves, with a test engine that does offer a native player.
TEST(VideoPiP, FrameFollowsTheVisibleElement) {
  PipWin w;
  auto p = VideoPlayer::NewEngineVideoPlayer(std::make_shared<nativeEngine>());
  p->pip = std::make_unique<VideoPlayer::videoPiP>();
  p->pip->used = true;
  p->views.push_back(Element(&w.e, w.box));
  p->attach(&w.e);
  ASSERT_EQ(w.host.surface.calls, (std::vector<std::string>{"set"}));
  // A hidden element sends no new frame; the last one stays.
  w.e.n(w.box).flags |= kHidden;
  // pipFrame skips the view at its kHidden flag and reports no frame, so |calls| must not grow.
  p->placePiP(w.e);
  EXPECT_EQ(w.host.surface.calls.size(), 1u);
  p->Close();
  EXPECT_EQ(w.host.surface.calls.back(), "release");
  EXPECT_FALSE(p->pipActive());
}

// The native player covers the picture, not the element's border and padding
// around it.
TEST(VideoPiP, FrameIsTheContentBoxOfTheElement) {
  PipWin w;
  cstyle s = testing::Sized(60, 40);
  s.Padding = testing::Sides(1, 2, 3, 4);
  s.BorderWidth = 5;
  w.e.setStyle(w.box, w.e.styles.internp(s));
  // Lay the new style out before attach, whose syncPiP reads the box's rectangle at once.
  w.e.frame(w.host.now());
  const scene::Rect box = w.e.absRect(w.box);
  auto p = VideoPlayer::NewEngineVideoPlayer(std::make_shared<nativeEngine>());
  p->pip = std::make_unique<VideoPlayer::videoPiP>();
  p->pip->used = true;
  p->views.push_back(Element(&w.e, w.box));
  p->attach(&w.e);
  ASSERT_EQ(w.host.surface.frames.size(), 1u);
  const platform::RectF f = w.host.surface.frames[0];
  // The sides run top, right, bottom, left. Left is 4 + 5 = 9 and top 1 + 5 = 6; the width loses 9
  // + 7 = 16, leaving 44, and the height 6 + 8 = 14, leaving 26.
  EXPECT_EQ(f.X, box.X + 9);
  EXPECT_EQ(f.Y, box.Y + 6);
  EXPECT_EQ(f.W, 60 - 16);
  EXPECT_EQ(f.H, 40 - 14);
  p->Close();
}

// Whatever way the player leaves a surface, that surface lets go of the native
// player, unless its window has closed and taken the surface with it.
TEST(VideoPiP, SurfacesLetGoOfTheNativePlayer) {
  using calls = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(std::shared_ptr<VideoPlayer>&, PipWin& a, PipWin& b)> act;
    calls a, b;
  };
  const Case kCases[] = {
      {"closed", [](auto& p, PipWin&, PipWin&) { p->Close(); }, {"set", "release"}, {}},
      {"discarded unclosed", [](auto& p, PipWin&, PipWin&) { p.reset(); }, {"set", "release"}, {}},
      {"driven by another window",
       [](auto& p, PipWin& a, PipWin& b) {
         // drive leaves its current window only for a better one: were both windows equally
         // visible, |a| would keep driving and |b| would get no "set".
         a.host.occludedOn = true;
         p->attach(&b.e);
         ASSERT_EQ(p->driver(), &b.e);
       },
       {"set", "release"},
       {"set"}},
      {"closed after its window closed",
       [](auto& p, PipWin& a, PipWin&) {
         // heldSurface now gives null, so releasePiP calls nothing on the surface but still
         // forgets it.
         a.e.close();
         p->Close();
       },
       {"set"},
       {}},
  };
  for (const auto& c : kCases) {
    PipWin a, b;
    auto p = VideoPlayer::NewEngineVideoPlayer(std::make_shared<nativeEngine>());
    p->pip = std::make_unique<VideoPlayer::videoPiP>();
    p->pip->used = true;
    // No view is added: syncPiP sends its "set" even when pipFrame finds nothing.
    p->attach(&a.e);
    c.act(p, a, b);
    // A discarded player closes its engine in the background; wait for that before the case ends.
    // Its "release" came earlier, from the destructor itself.
    joinVideoCloses();
    EXPECT_EQ(a.host.surface.calls, c.a) << c.name;
    EXPECT_EQ(b.host.surface.calls, c.b) << c.name;
    // Null after the discard case; for players already closed this does nothing.
    if (p) p->Close();
  }
}

}  // namespace
}  // namespace vesk::ui::video
