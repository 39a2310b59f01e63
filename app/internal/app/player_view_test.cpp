// The overlay controller on a test-host window: the HUD's timers and the OSD on
// the virtual clock, the disposal of a build, the keys on a real libmpv player,
// the prompts, up-next and the automatic fallback, and the player buttons.
#include "app/internal/app/player_view.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/themes.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/testing/test_host.h"
#include "framework/ui/video/open.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
namespace key = vesk::platform::key;
using vesk::platform::modifier::kShift;

// --- Pure rules -----------------------------------------------------------------

TEST(OverlaySpeedLabels, RatesAndSteps) {
  // A row gives a label, the rate it stands for, and the label reached after delta steps through
  // the list of speeds.
  struct Case {
    const char* label;
    double rate;
    int delta;
    const char* stepped;
  };
  // Steps stop at both ends of the list: "0.5x" with -1 stays, and so does "2.0x" with +1. The two
  // int limits make sure that adding the delta to an index cannot overflow before it is clamped.
  const Case cases[] = {
      {"0.5x", 0.5, -1, "0.5x"},   {"0.75x", 0.75, 1, "1.0x"}, {"1.0x", 1, 1, "1.25x"},
      {"2.0x", 2, 1, "2.0x"},      {"1.75x", 1.75, 1, "2.0x"},
      // Outside the list: rate 1, and steps start from "1.0x".
      {"3x", 1, -1, "0.75x"},      {"", 1, 0, "1.0x"},         {"1.0x", 1, std::numeric_limits<int>::max(), "2.0x"},
      {"1.0x", 1, std::numeric_limits<int>::min(), "0.5x"},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(speedLabelRate(c.label), c.rate) << c.label;
    EXPECT_EQ(steppedSpeedLabel(c.label, c.delta), c.stepped) << c.label << " " << c.delta;
  }
}

// The current chapter is the last one in list order whose start is at most the position plus 2 s.
// The target is that index plus delta, kept within the list. At 199 s the limit is 201 s, so C at
// 200 s already counts and one step back gives B, index 1.
TEST(OverlayChapterJump, WalksListOrderWithTwoSecondsLead) {
  const int64_t s = 10'000'000;  // ticks per second
  const std::vector<emby::Chapter> chapters = {{0, "A", "", ""}, {100 * s, "B", "", ""}, {200 * s, "C", "", ""}};
  struct Case {
    const char* name;
    int64_t pos;
    int delta;
    int64_t want;
  };
  // At 198.5 s the limit is 200.5 s, so C is current and a step forward has nowhere to go. The
  // largest int64 position is there because adding the 2 s lead to it would overflow.
  const Case cases[] = {
      {"inside B, back to A", 150 * s, -1, 0},
      {"1 s before C counts as C: back to B", 199 * s, -1, 1},
      {"1.5 s before C: forward skips C", 198 * s + 5 * s / 10, 1, 2},
      {"first chapter, back stays", 10 * s, -1, 0},
      {"last chapter, forward stays", 250 * s, 1, 2},
      {"huge position saturates", std::numeric_limits<int64_t>::max(), 1, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(chapterJumpTarget(chapters, c.pos, c.delta), c.want) << c.name;
  // An empty list has no index to clamp to and answers -1, which a caller must check before
  // indexing.
  EXPECT_EQ(chapterJumpTarget({}, 0, 1), -1);
  // Unsorted and negative starts: the last in list order that has started wins.
  const std::vector<emby::Chapter> odd = {{200 * s, "", "", ""}, {-5, "", "", ""}, {100 * s, "", "", ""}};
  // The limit is 152 s: the first entry (200 s) has not started, the other two have, and the later
  // one in the list wins. At position 0 the limit is 2 s, which leaves only the entry with the
  // negative start.
  EXPECT_EQ(chapterJumpTarget(odd, 150 * s, 0), 2);
  EXPECT_EQ(chapterJumpTarget(odd, 0, 0), 1);
}

TEST(OverlayPrompt, IntroCreditsAndDurationThresholds) {
  // The base case has every switch on, a next entry and no markers, so each row below shows the
  // effect of what it changes.
  auto at = [](std::chrono::nanoseconds pos, std::chrono::nanoseconds dur) {
    promptInputs in;
    in.engineReady = true;
    in.skipIntroEnabled = true;
    in.nextEpPromptEnabled = true;
    in.hasNext = true;
    in.pos = pos;
    in.dur = dur;
    return in;
  };
  markerInfo intro{emby::SegmentWindow{60s, 150s, true}, 0s, false};
  struct Case {
    const char* name;
    promptInputs in;
    const char* want;
  };
  std::vector<Case> cases;
  // The inputs are passed by value, so a row keeps the state of its moment while the block goes on
  // changing the same variable. Each block therefore has to undo a change before it tests the next
  // one.
  auto add = [&](const char* name, promptInputs in, const char* want) { cases.push_back({name, in, want}); };
  {
    auto in = at(60s, 45min);
    in.markers = intro;
    add("intro start", in, "skip_intro");
    // The intro ends at 150 s. At 149.2 s less than a second is left to skip, and the prompt is
    // gone.
    in.pos = 149s + 200ms;
    add("inside the last second of the intro", in, "");
    in.pos = 100s;
    in.introSkipped = true;
    add("skipped", in, "");
    in.introSkipped = false;
    in.skipIntroEnabled = false;
    add("skip setting off", in, "");
    in.skipIntroEnabled = true;
    in.blocked = true;
    add("drawer open", in, "");
    in.blocked = false;
    in.engineReady = false;
    add("engine not ready", in, "");
  }
  {
    auto in = at(41min, 45min);
    // Credits at 41:00 of 45:00 bring the prompt at exactly that time and not one second before,
    // although 45 s before the end would be much later.
    in.markers = markerInfo{{}, 41min, true};
    add("credits at 41:00", in, "next_episode");
    in.pos = 40min + 59s;
    add("before the credits", in, "");
    // Credits one second before the end are too late to be useful and are ignored. The fallback is
    // 45 s before the end: 45:00 less 0:45 is 44:15, so 44:15 prompts and 44:14 does not.
    in.markers = markerInfo{{}, 44min + 59s, true};
    in.pos = 44min + 15s;
    add("credits in the last 2 s: 45 s rule", in, "next_episode");
    in.pos = 44min + 14s;
    add("just before the 45 s rule", in, "");
    in.hasNext = false;
    in.pos = 44min + 50s;
    add("last queue item", in, "");
  }
  // A short clip gets a shorter lead than 45 s: with 2 minutes the prompt is there with 10 s left
  // and missing with 11 s left. A 20 s clip gets none even in its last second.
  add("2-minute clip at 1:50", at(110s, 2min), "next_episode");
  add("2-minute clip at 1:49", at(109s, 2min), "");
  add("20 s clip never", at(19s, 20s), "");
  for (const auto& c : cases) EXPECT_EQ(choosePrompt(c.in), c.want) << c.name;
}

// --- The overlay on a test-host window --------------------------------------------

// A player window of the test host showing the player view, and the build of
// the session given last.
struct OverlayWin {
  // The order of the members matters: the engine takes the host's address and the reference a
  // points into the harness, so both must be built before their users and are destroyed after
  // them.
  AppHarness h{AppHarness::Options{"", false}};
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e{&host};
  App& a = h.app();

  OverlayWin() {
    e.width = 800;
    e.height = 600;
    a.streamOpenings = false;
    e.mount([this] { a.PlayerWindowView(); });
    e.frame(host.now());
  }
  // Taking the session away and running once more lets the view drop its build while the app, the
  // host and the engine still exist.
  ~OverlayWin() {
    a.player.Set(nullptr);
    Run();
  }
  // One full turn: the app's posted work, then the host's queue and due timers until a round does
  // nothing, then a frame. The limit of 100 rounds keeps work that posts itself again from hanging
  // the test.
  void Run() {
    h.Step();
    for (int i = 0; i < 100 && host.drain() + host.fireDue() > 0; i++) {
    }
    e.frame(host.now());
  }
  // Moves the virtual clock in 10 ms steps, running what falls due.
  void Advance(std::chrono::nanoseconds d) {
    // Small steps let a timer or reaction that arms another timer do so at about the right time,
    // which one big jump would blur. The last step takes what is left: 1455 ms is 145 steps of 10
    // ms and one of 5 ms.
    for (auto left = d; left > 0ns; left -= 10ms) {
      host.advance(std::min<std::chrono::nanoseconds>(left, 10ms));
      Run();
    }
  }
  void Press(vesk::platform::Key k, vesk::platform::Modifiers m = 0) {
    e.event(vesk::ui::testing::KeyDown(k, m));
    e.event(vesk::ui::testing::KeyUp(k, m));
    Run();
  }
  void Move(double x, double y) {
    e.event(vesk::ui::testing::Ev(vesk::platform::event_kind::kPointerMove, x, y));
    Run();
  }
  // Publishes the record, lets the view react and returns the build made last. A record that
  // causes no new build would give the previous one, so a test of a rebuild must compare the two.
  std::shared_ptr<overlayBuild> Play(std::shared_ptr<playerSession> s) {
    a.player.Set(std::move(s));
    Run();
    return lastOverlayBuildForTesting();
  }
  // The snapshot the session's callback would publish.
  void Snap(const mpv::Snapshot& s) {
    a.mpvSnap.Set(s);
    Run();
  }
};

// Takes seconds and stores nanoseconds, so 2.5 becomes 2'500'000'000. The default is 10 s into a
// 10-minute film, far from either end.
mpv::Snapshot playing(double pos_s = 10, double dur_s = 600) {
  mpv::Snapshot s;
  s.Ready = true;
  s.Position = static_cast<int64_t>(pos_s * 1e9);
  s.Duration = static_cast<int64_t>(dur_s * 1e9);
  return s;
}

// Reports a failed open with EXPECT, because ASSERT cannot be used in a function that returns a
// value. The caller gets null and has to check it.
std::shared_ptr<mpv::Player> openClip(const std::string& url = mpv::testing::ColourClip()) {
  mpv::OpenOptions o;
  o.URL = url;
  auto p = mpv::Player::Open(std::move(o));
  EXPECT_TRUE(p) << (p ? "" : p.error().Message());
  return p ? std::shared_ptr<mpv::Player>(std::move(*p)) : nullptr;
}

// The key tells one playback from the next, so a test that wants a rebuild passes a different one.
// The player may be null, as for a session that is still opening.
std::shared_ptr<playerSession> mpvSession(std::shared_ptr<mpv::Player> p, uint64_t key = 1) {
  auto s = std::make_shared<playerSession>();
  s->SessionKey = key;
  s->Engine = "libmpv";
  s->MPV = std::move(p);
  s->PlayMethod = "DirectPlay";
  s->Item.ID = "m";
  s->Item.Name = "Film";
  return s;
}

// Polls in real time and does not run the UI, so it suits what a real player reports about itself
// and not signals that need a Run. The last call of pred catches a change made during the final
// sleep.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// One player for the overlay tests that only need an engine to be present;
// its own state is never published, the tests write mpvSnap.
std::shared_ptr<mpv::Player> sharedClip() {
  // Opened on the first call, paused and then shared by later tests, so no test may close it. If
  // the open fails, the null is kept and each later call returns it too.
  static std::shared_ptr<mpv::Player> p = [] {
    auto pl = openClip();
    if (pl) pl->Pause();
    return pl;
  }();
  return p;
}

TEST(OverlayHUD, AutoHideTimers) {
  // The setup runs after the HUD is shown, so its hold has to stop a hide that is already armed.
  // The waits sit close to the 1.4 s limit: 1300 ms is still up, 1450 ms is hidden.
  struct Case {
    const char* name;
    std::function<void(OverlayWin&, overlayBuild&)> setup;
    mpv::Snapshot snap;
    std::chrono::milliseconds wait;
    bool want_shown;
  };
  mpv::Snapshot ended = playing();
  ended.Ended = true;
  mpv::Snapshot failed = playing();
  failed.Err = "broken";
  mpv::Snapshot loading;
  const Case cases[] = {
      {"hides 1.4 s after showing", nullptr, playing(), 1450ms, false},
      {"still up at 1.3 s", nullptr, playing(), 1300ms, true},
      {"drawer holds it", [](OverlayWin& w, overlayBuild&) { w.a.playerDrawer.Set(true); }, playing(), 5s, true},
      {"scrubbing holds it", [](OverlayWin&, overlayBuild& b) { b.scrubbing.Set(true); }, playing(), 5s, true},
      {"hover holds it", [](OverlayWin&, overlayBuild& b) { b.hudHovered.Set(true); }, playing(), 5s, true},
      {"never before ready", nullptr, loading, 5s, true},
      {"never after the end", nullptr, ended, 5s, true},
      {"never after an error", nullptr, failed, 5s, true},
  };
  for (const auto& c : cases) {
    OverlayWin w;
    // The snapshot is in place before the build, so the build starts from this state rather than
    // seeing it as a change.
    w.a.mpvSnap.Set(c.snap);
    auto b = w.Play(mpvSession(sharedClip()));
    ASSERT_TRUE(b) << c.name;
    b->showHUD();
    if (c.setup) c.setup(w, *b);
    w.Run();
    w.Advance(c.wait);
    EXPECT_EQ(b->hudVisibleNow(), c.want_shown) << c.name;
  }
}

TEST(OverlayHUD, HoldEndsThenHidesAfterTheHoldTime) {
  OverlayWin w;
  w.a.mpvSnap.Set(playing());
  auto b = w.Play(mpvSession(sharedClip()));
  b->showHUD();
  w.a.playerDrawer.Set(true);
  // Twice the hide time passes with the drawer open. The deadline starts afresh when the hold
  // ends: 1300 ms after closing the HUD is still up, at 1450 ms it is hidden.
  w.Advance(3s);
  EXPECT_TRUE(w.a.playerHUD.Peek());
  w.a.playerDrawer.Set(false);
  w.Run();
  w.Advance(1300ms);
  EXPECT_TRUE(w.a.playerHUD.Peek());
  w.Advance(150ms);
  EXPECT_FALSE(w.a.playerHUD.Peek());
  EXPECT_FALSE(w.a.playerHUDShown.load());
}

TEST(OverlayHUD, PointerMovesKeepOneCheckAndMoveTheDeadline) {
  OverlayWin w;
  w.a.mpvSnap.Set(playing());
  auto b = w.Play(mpvSession(sharedClip()));
  w.Move(100, 100);
  ASSERT_TRUE(w.a.playerHUD.Peek());
  // The number of wake-ups after the first move is the baseline. Twenty more moves over one second
  // may add at most one.
  size_t wakeups = w.host.liveWakeUps();
  for (int i = 1; i <= 20; i++) {
    w.Move(100 + i, 100);
    w.Advance(50ms);
  }
  // A burst of moves re-arms the same check instead of piling up timers.
  EXPECT_LE(w.host.liveWakeUps(), wakeups + 1);
  // The last move was followed by 50 ms, so this makes 1350 ms, under the 1.4 s limit. The next
  // 200 ms pass it.
  w.Advance(1300ms);
  EXPECT_TRUE(w.a.playerHUD.Peek()) << "the deadline follows the last move";
  w.Advance(200ms);
  EXPECT_FALSE(w.a.playerHUD.Peek());
  // Hidden: any move at all shows it again; shown, a move under half a pixel does not restart it.
  w.Move(120.2, 100);
  EXPECT_TRUE(w.a.playerHUD.Peek());
  w.Advance(1000ms);
  // The pointer moves by 0.2 and 0.3, about 0.36 of a pixel, which is too little to restart the
  // time. The HUD came up 1000 ms earlier, so 450 ms more exceed 1.4 s and hide it; a restart
  // would have kept it up.
  w.Move(120.4, 100.3);
  w.Advance(450ms);
  EXPECT_FALSE(w.a.playerHUD.Peek());
}

TEST(OverlayHUD, FullscreenHidesSoonerAndChecksTheCursorOnce) {
  OverlayWin w;
  w.a.mpvSnap.Set(playing());
  auto b = w.Play(mpvSession(sharedClip()));
  b->showHUD();
  w.Run();
  w.a.isFullscreen.Set(true);
  w.Run();
  // In a window the HUD would stay for 1.4 s; in fullscreen 470 ms are enough. The separate cursor
  // check is still waiting at that time and has run once by 670 ms, after which its handle is
  // empty.
  w.Advance(470ms);
  EXPECT_FALSE(w.a.playerHUD.Peek());
  EXPECT_TRUE(b->fullscreenCursorTimer) << "the cursor check is still pending at 470 ms";
  w.Advance(200ms);
  EXPECT_FALSE(b->fullscreenCursorTimer);
  w.a.isFullscreen.Set(false);
  w.Run();
  EXPECT_FALSE(w.a.playerHUD.Peek()) << "leaving fullscreen does not show the HUD";
}

TEST(OverlayOSD, LastMessageHoldsTheBubble) {
  OverlayWin w;
  w.a.mpvSnap.Set(playing());
  auto b = w.Play(mpvSession(sharedClip()));
  b->showOSDText("");
  EXPECT_FALSE(b->osdVisible.Peek()) << "an empty text shows nothing";
  for (const char* t : {"one", "two", "three"}) {
    // The messages come one second apart, less than a bubble's time. Had the timer of "one" kept
    // running, it would have hidden the bubble while "two" was up.
    b->showOSDText(t);
    w.Advance(1s);
  }
  EXPECT_TRUE(b->osdVisible.Peek());
  EXPECT_EQ(b->osdText.Peek(), "three");
  // One second has passed since "three", so this is 1.3 s and the bubble still stands. The next
  // 100 ms reach 1.4 s and hide it.
  w.Advance(300ms);
  EXPECT_TRUE(b->osdVisible.Peek());
  w.Advance(100ms);
  EXPECT_FALSE(b->osdVisible.Peek());
  EXPECT_EQ(b->osdText.Peek(), "three") << "the text stays for the fade";
}

// A rebuild cancels the OSD, the hide check and the countdown of the old build.
TEST(OverlayBuild, RebuildRunsNoCallbackOfTheOldBuild) {
  OverlayWin w;
  auto first = mpvSession(sharedClip(), 1);
  ItemList q = {std::make_shared<emby::BaseItem>(), std::make_shared<emby::BaseItem>()};
  w.a.playerQueue.Set(q);
  w.a.playerQueueIdx.Set(0);
  w.a.autoPlayNext.Set(true);
  // The old build starts on a film that has already ended, with automatic next on and a second
  // entry, so its countdown runs from the start. After 1100 ms it has gone from 8 to 7.
  mpv::Snapshot end = playing(600, 600);
  end.Ended = true;
  w.a.mpvSnap.Set(end);
  auto old = w.Play(first);
  ASSERT_TRUE(old);
  w.Advance(1100ms);
  old->showOSDText("pending");
  // After the end of a film the HUD does not hide by itself, so the hide check is armed by hand to
  // have all three timers pending at once. The asserts below make sure that there is really
  // something to cancel.
  w.a.playerHUD.Set(true);
  old->hudHideAt = vesk::ui::Now(w.e.ctx) + 1400ms;
  overlay::ArmHudHide(*old, 1400ms);
  w.Run();
  ASSERT_TRUE(old->upNextTimer);
  ASSERT_TRUE(old->hudHideTimer);
  ASSERT_TRUE(old->osdVisible.Peek());
  EXPECT_EQ(old->upNextCountdown.Peek(), 7);
  // The stream reloads: a new record for the same item.
  w.a.mpvSnap.Set(playing());
  // A new key makes this a new record, and the rebuild disposes the old build and clears its three
  // timers.
  auto fresh = w.Play(mpvSession(sharedClip(), 2));
  ASSERT_TRUE(fresh);
  ASSERT_NE(fresh, old);
  EXPECT_TRUE(old->disposed);
  EXPECT_FALSE(old->upNextTimer || old->osdTimer || old->hudHideTimer);
  // Ten seconds outlast the pending OSD message as well as the 7 s left of the old countdown, so a
  // timer that had survived would show in the checks below.
  w.Advance(10s);
  EXPECT_TRUE(old->osdVisible.Peek()) << "the old OSD timer did not run";
  EXPECT_EQ(old->upNextCountdown.Peek(), 7) << "the old countdown did not run";
  EXPECT_EQ(w.a.playerQueueIdx.Peek(), 0) << "no next entry was started";
  EXPECT_EQ(fresh->upNextCountdown.Peek(), 8);
  EXPECT_FALSE(fresh->introSkipped.Peek());
}

// A part that ends loses its video region at once, but while it fades out it
// is not built again: when it comes back in that time, its element must give
// its region again, or the video window covers it.
TEST(OverlayRegions, APartBackDuringItsFadeKeepsItsHandle) {
  mpv::Snapshot paused = playing();
  paused.Paused = true;
  mpv::Snapshot uhd = playing();
  uhd.VideoW = 3840;
  uhd.VideoH = 2160;
  using Ref = vesk::ui::Element overlayBuild::*;
  // Each row has a switch for one part and pointers to the handles that the part fills, so that
  // the same sequence can be run on the HUD, the drawer, the paused indicator and the banner.
  struct Case {
    const char* name;
    mpv::Snapshot snap;
    std::function<void(OverlayWin&, overlayBuild&, bool)> set;
    std::vector<Ref> refs;
  };
  const Case cases[] = {
      {"the HUD's bars", playing(), [](OverlayWin&, overlayBuild& b, bool on) { b.setHUD(on); },
       {&overlayBuild::topBarRef, &overlayBuild::bottomBarRef}},
      {"the drawer", playing(), [](OverlayWin& w, overlayBuild&, bool on) { w.a.playerDrawer.Set(on); },
       {&overlayBuild::drawerRef}},
      {"the paused indicator", paused,
       [paused](OverlayWin& w, overlayBuild&, bool on) { w.a.mpvSnap.Set(on ? paused : playing()); },
       {&overlayBuild::pausedIndicatorRef}},
      // The drawer hides the banner while its time runs on.
      {"the badge banner", uhd, [](OverlayWin& w, overlayBuild&, bool on) { w.a.playerDrawer.Set(!on); },
       {&overlayBuild::badgeBannerRef}},
  };
  for (const auto& c : cases) {
    OverlayWin w;
    w.a.mpvSnap.Set(c.snap);
    auto b = w.Play(mpvSession(sharedClip()));
    ASSERT_TRUE(b) << c.name;
    c.set(w, *b, true);
    // Long enough for the part to be fully there, and short enough that the HUD's 1.4 s and the
    // banner's 4.2 s do not end during the test. The node ids are kept to compare with later.
    w.Advance(400ms);
    std::vector<vesk::ui::nodeID> shown;
    for (Ref r : c.refs) {
      shown.push_back(((*b).*r).node());
      ASSERT_NE(shown.back(), 0u) << c.name << ": the view filled the handle";
    }
    c.set(w, *b, false);
    // After 40 ms the part is still fading. Its handle must already read 0, so that its region is
    // given up at once.
    w.Advance(40ms);
    for (Ref r : c.refs) EXPECT_EQ(((*b).*r).node(), 0u) << c.name << ": forgotten as the part ends";
    c.set(w, *b, true);
    w.Advance(40ms);
    for (size_t i = 0; i < c.refs.size(); ++i) {
      // The same id as before proves that the fading element was taken back. An element built anew
      // would have another id, and a handle that was not filled again would read 0.
      EXPECT_EQ(((*b).*c.refs[i]).node(), shown[i]) << c.name << ": back with the element still on screen";
    }
  }
}

TEST(OverlayBadgeBanner, OnceForItsTimeAndNeverInPictureInPicture) {
  mpv::Snapshot uhd = playing();
  uhd.VideoW = 3840;
  uhd.VideoH = 2160;
  // The same picture size but not ready, so the missing key below is due to readiness alone.
  mpv::Snapshot loading = uhd;
  loading.Ready = false;
  {
    OverlayWin w;
    w.a.mpvSnap.Set(loading);
    auto b = w.Play(mpvSession(sharedClip()));
    EXPECT_TRUE(b->badgeKey.Peek().empty()) << "no key before the picture is up";
    w.Snap(uhd);
    ASSERT_FALSE(b->badgeKey.Peek().empty());
    EXPECT_TRUE(b->badgeBannerVisibleNow());
    // The drawer hides it while the 4.2 s run on.
    w.a.playerDrawer.Set(true);
    // The drawer takes 2 s of the banner's 4.2 s. It returns for the rest, and 2300 ms more make
    // 4.3 s, so the time was not paused while it was hidden.
    w.Advance(2s);
    EXPECT_FALSE(b->badgeBannerVisibleNow());
    w.a.playerDrawer.Set(false);
    w.Run();
    EXPECT_TRUE(b->badgeBannerVisibleNow());
    w.Advance(2300ms);
    EXPECT_FALSE(b->badgeBannerOn.Peek());
    // The picture going away and coming back does not show it again.
    w.Snap(loading);
    w.Snap(uhd);
    // The banner is spent for this build even though the key arrives a second time. Only the build
    // made for the next record starts with a fresh one.
    EXPECT_FALSE(b->badgeBannerOn.Peek());
    // A rebuild can show it again.
    auto again = w.Play(mpvSession(sharedClip(), 2));
    EXPECT_TRUE(again->badgeBannerOn.Peek());
  }
  {
    OverlayWin w;
    w.a.isPiP.Set(true);
    w.a.mpvSnap.Set(uhd);
    auto b = w.Play(mpvSession(sharedClip()));
    EXPECT_FALSE(b->badgeBannerOn.Peek()) << "a key that arrives in picture-in-picture shows nothing";
    w.a.isPiP.Set(false);
    w.Run();
    // The chance is lost and not postponed: leaving picture-in-picture does not bring up the
    // banner that was held back.
    EXPECT_FALSE(b->badgeBannerOn.Peek());
  }
}

// --- Up-next and the automatic fallback --------------------------------------------

TEST(OverlayUpNext, CountsDownAndPlaysTheNextEntry) {
  // With two entries, index 1 is the last one and has nothing to play next. The countdown must
  // then not run at all, just as when automatic next is off.
  struct Case {
    const char* name;
    bool auto_next;
    int64_t idx;  // of two entries
    bool dismiss_at_3s;
    bool want_next;
  };
  const Case cases[] = {
      {"counts 8 to 1 then plays", true, 0, false, true},
      {"automatic next off", false, 0, false, false},
      {"last entry", true, 1, false, false},
      {"cancelled", true, 0, true, false},
  };
  for (const auto& c : cases) {
    OverlayWin w;
    ItemList q = {std::make_shared<emby::BaseItem>(), std::make_shared<emby::BaseItem>()};
    w.a.playerQueue.Set(q);
    w.a.playerQueueIdx.Set(c.idx);
    w.a.autoPlayNext.Set(c.auto_next);
    // The build starts on a running film and the end comes later as a change, unlike in the
    // rebuild test, where the film has ended before the build.
    w.a.mpvSnap.Set(playing());
    auto b = w.Play(mpvSession(sharedClip()));
    int next_calls = 0;
    auto start = w.a.player.Peek();
    mpv::Snapshot end = playing(600, 600);
    end.Ended = true;
    w.Snap(end);
    std::vector<int> counts;
    // Ends as soon as another record is published. Eight seconds of countdown fill counts with 8
    // to 1; the ninth round is there so that a countdown that runs too long shows up as an extra
    // number.
    for (int i = 0; i < 9 && w.a.player.Peek() == start; i++) {
      counts.push_back(b->upNextCountdown.Peek());
      // The count is stored before the card is dismissed, at 3 s. The remaining rounds would then
      // reveal a next entry that starts all the same.
      if (c.dismiss_at_3s && i == 3) {
        b->upNextDismissed.Set(true);
        w.Run();
      }
      w.Advance(1s);
    }
    next_calls = w.a.player.Peek() != start ? 1 : 0;
    EXPECT_EQ(next_calls == 1, c.want_next) << c.name;
    if (c.want_next) {
      EXPECT_EQ(counts, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1})) << c.name;
    } else {
      // An empty handle shows that the countdown was stopped or never started, and not merely that
      // it has not finished yet.
      EXPECT_FALSE(b->upNextTimer) << c.name;
    }
  }
}

TEST(OverlayFallback, OnlyANewErrorOfAFreshDirectPlay) {
  struct Case {
    const char* name;
    std::string method;
    bool done_before;
    bool err_at_build;
    bool want;
  };
  const Case cases[] = {
      {"direct play", "DirectPlay", false, false, true},
      {"transcode", "Transcode", false, false, false},
      {"direct stream", "DirectStream", false, false, false},
      {"already fell back", "DirectPlay", true, false, false},
      {"error present at the build", "DirectPlay", false, true, false},
  };
  for (const auto& c : cases) {
    OverlayWin w;
    mpv::Snapshot start = playing();
    // An error that is there before the build belongs to the state it starts from. The later
    // snapshot repeats the same text, so nothing new has happened and no fallback follows.
    if (c.err_at_build) start.Err = "gone";
    w.a.mpvSnap.Set(start);
    auto s = mpvSession(sharedClip());
    s->PlayMethod = c.method;
    s->AutoFallbackDone = c.done_before;
    auto b = w.Play(s);
    mpv::Snapshot bad = playing();
    bad.Err = c.err_at_build ? "gone" : "loading failed";
    w.Snap(bad);
    // A row that fell back before keeps its flag set, so the expected value is true there although
    // no new fallback is wanted.
    EXPECT_EQ(s->AutoFallbackDone, c.want || c.done_before) << c.name;
  }
}

// The player's own task runs beside the open's hand-over: what it reports
// before its record is published reaches the overlay of that record as news.
TEST(OverlayFallback, SnapshotsBeforeTheRecordIsOut) {
  struct Case {
    const char* name;
    std::string method;
    std::string err;
    bool want_fallback;
  };
  const Case cases[] = {
      {"an early error of a direct play falls back", "DirectPlay", "loading failed", true},
      {"an early error of a transcode stays for the card", "Transcode", "loading failed", false},
      {"an early good snapshot is kept", "DirectPlay", "", false},
  };
  for (const auto& c : cases) {
    OverlayWin w;
    App& a = w.a;
    // Takes the next sequence number as a real open does. The opening record, the options and the
    // final record all carry it, so they belong to one playback.
    const uint64_t seq = ++a.playSeq;
    auto opening = mpvSession(nullptr, seq);
    opening->Opening = true;
    opening->PlayMethod = c.method;
    w.Play(opening);

    auto mp = openClip();
    ASSERT_TRUE(mp);
    mpv::OpenOptions o = a.mpvOpenOptions(seq, a.snapshotPlaybackPrefs(), mpvOptionSet{}, false, {});
    mpv::Snapshot early = playing(3, 600);
    early.Err = c.err;
    // Posted ahead of the hand-over, as the player's task can.
    o.OnUpdate(early);
    auto rec = mpvSession(mp, seq);
    rec->PlayMethod = c.method;
    // Posted after the early update, so both run in the same turn and in that order: the snapshot
    // comes first and the record second.
    a.post([&a, seq, rec, mp] {
      a.publishMPVOpen(vesk::Context(), seq, rec, mp, std::nullopt, std::nullopt, 0, {});
    });
    w.Run();
    EXPECT_EQ(rec->AutoFallbackDone, c.want_fallback) << c.name;
    // A fallback starts a new playback, which changes playSeq. An unchanged number means that the
    // record just published is still the current one.
    EXPECT_EQ(a.playSeq.load() != seq, c.want_fallback) << c.name << ": the reload";
    if (!c.want_fallback) {
      EXPECT_EQ(a.player.Peek(), rec) << c.name;
      EXPECT_EQ(a.mpvSnap.Peek().Err, c.err) << c.name;
      // The 3 s of the early snapshot are still there, so handing over the record did not reset
      // what the player had already reported.
      EXPECT_EQ(a.mpvSnap.Peek().Position, early.Position) << c.name;
    }
  }
}

// --- Keys on a real libmpv player ---------------------------------------------------

TEST(OverlayKeys, DriveRealLibmpv) {
  auto p = openClip();
  ASSERT_TRUE(p);
  // A command to a player that has not loaded its file could be lost, so the keys wait for
  // readiness.
  ASSERT_TRUE(waitFor([&] { return p->Snapshot().Ready; }));
  OverlayWin w;
  w.a.playerVolume.Set(0.5);
  w.a.skipBackSec.Set(10);
  w.a.skipForwardSec.Set(30);
  w.a.playerChapters.Set({{0, "Opening", "", ""}, {20'000'000, "Middle", "", ""}, {30'000'000, "", "", ""}});
  // The overlay reads this snapshot, 2 s into 4 s, while the real player has its own state that is
  // not copied here. The test therefore checks the two apart: the messages through the build, the
  // effect through the player.
  mpv::Snapshot snap = playing(2, 4);
  w.a.mpvSnap.Set(snap);
  auto b = w.Play(mpvSession(p));
  ASSERT_TRUE(b);

  // Space pauses at once and shows no OSD; the HUD hides because nothing holds it.
  w.a.playerHUD.Set(true);
  w.Press(key::kSpace);
  EXPECT_TRUE(waitFor([&] { return p->Snapshot().Paused; }));
  EXPECT_FALSE(w.a.playerHUD.Peek());
  int64_t calls = w.a.notifyRemoteCalls.load();
  // K again within the pending window plays even though no report came.
  w.Press(key::Letter('K'));
  // The snapshot the overlay reads has not changed since the first key, so it still says playing.
  // The second key can only resume if the pause that was just asked for counts as the current
  // state.
  EXPECT_TRUE(waitFor([&] { return !p->Snapshot().Paused; }));
  EXPECT_GT(w.a.notifyRemoteCalls.load(), calls);

  struct Case {
    const char* name;
    vesk::platform::Key k;
    vesk::platform::Modifiers mods;
    const char* osd;
  };
  // The rows build on each other: the volume goes from 0.5 to 0.55 and back, muting is undone by
  // the next row, and the speed rises to 1.25x and returns to 1.0x.
  const Case cases[] = {
      {"left at 2 s", key::kLeft, 0, "-10s"},
      {"right", key::kRight, 0, "+30s"},
      {"up from 0.5", key::kUp, 0, "Volume 55%"},
      {"down", key::kDown, 0, "Volume 50%"},
      {"mute", key::Letter('M'), 0, "Muted"},
      {"unmute", key::Letter('M'), 0, "Volume 50%"},
      {"faster", key::kRightBracket, 0, "Speed 1.25x"},
      {"slower", key::kLeftBracket, 0, "Speed 1.0x"},
  };
  for (const auto& c : cases) {
    // Cleared before each key, so that a text left by the row before cannot pass for this one's.
    b->osdText.Set("");
    w.Press(c.k, c.mods);
    EXPECT_EQ(b->osdText.Peek(), c.osd) << c.name;
  }
  // The App's volume runs from 0 to 1 and the player's to 100, so 0.5 arrives as 50. The player
  // applies commands on its own time, hence the wait and the tolerance.
  EXPECT_TRUE(waitFor([&] { return std::abs(p->Snapshot().Volume - 50) < 0.5; }));
  w.Press(key::kRightBracket);
  EXPECT_TRUE(waitFor([&] { return std::abs(p->Snapshot().Speed - 1.25) < 1e-6; }));
  EXPECT_EQ(w.a.playerRate.Peek(), "1.25x");
  w.Press(key::Letter('M'));
  EXPECT_TRUE(waitFor([&] { return p->Snapshot().Muted; }));
  EXPECT_TRUE(w.a.playerMuted.Peek());

  // Chapters: 2.5 s is within 2 s of the unnamed third, so PageDown stays
  // there and shows only the clock, and PageUp goes to "Middle".
  w.a.clearPlaybackPendingState();
  w.Snap(playing(2.5, 4));
  w.Press(key::kPageDown);
  // The limit is 2.5 + 2 = 4.5 s, so the third chapter at 3 s is current and, as the last one,
  // also the target. It has no name, so the message is its time. One back from it is "Middle" at 2
  // s.
  EXPECT_EQ(b->osdText.Peek(), "0:03");
  EXPECT_DOUBLE_EQ(w.a.playerSeek.Peek(), 3);
  w.a.clearPlaybackPendingState();
  w.Snap(playing(2.5, 4));
  w.Press(key::kPageUp);
  EXPECT_EQ(b->osdText.Peek(), "Chapter: Middle");
  EXPECT_TRUE(waitFor([&] { return std::abs(p->Snapshot().Position - 2'000'000'000) < 400'000'000; }));

  // Exact modifiers: Shift+P against P, N alone nothing.
  w.Press(key::Letter('P'), kShift);
  EXPECT_FALSE(w.a.isPiP.Peek());
  w.Press(key::Letter('N'));
  EXPECT_EQ(w.a.player.Peek(), b->session);
  // I opens "info" for a server playback.
  w.Press(key::Letter('I'));
  EXPECT_EQ(w.a.playerDrawerTab.Peek(), "info");
  EXPECT_TRUE(w.a.playerDrawer.Peek());
  // This player was opened for this test alone, so it can be closed here, unlike the shared one.
  p->Close();
}

// A playback asked to start at 10:00 reports 0 until its first answer: a skip
// pressed then goes from 10:00, or the resume position would be lost.
TEST(OverlayKeys, SkipsBeforeTheFirstPositionMeasureFromTheStart) {
  OverlayWin w;
  w.a.skipBackSec.Set(10);
  w.a.skipForwardSec.Set(30);
  auto s = mpvSession(sharedClip());
  s->StartPosition = 600s;
  auto b = w.Play(s);
  ASSERT_TRUE(b);
  // Not ready and with position 0, but with a known duration of 1200 s, so the skips below stay
  // inside the film.
  mpv::Snapshot opening;
  opening.Duration = 1200'000'000'000;
  struct Case {
    const char* name;
    mpv::Snapshot snap;
    vesk::platform::Key k;
    double seek;
  };
  // From the start at 600 s the steps give 600 + 30 = 630 and 600 - 10 = 590. Once a real position
  // of 700 s is reported it takes over, and the start no longer counts: 730.
  const Case cases[] = {
      {"forward while opening", opening, key::kRight, 630},
      {"back while opening", opening, key::kLeft, 590},
      {"forward once it reports", playing(700, 1200), key::kRight, 730},
  };
  for (const auto& c : cases) {
    // Without this the seek of the row before would still be pending and the next skip would add
    // to it.
    w.a.clearPlaybackPendingState();
    w.Snap(c.snap);
    w.Press(c.k);
    EXPECT_DOUBLE_EQ(w.a.playerSeek.Peek(), c.seek) << c.name;
  }
}

// The same for the chapter keys: PageDown pressed while a playback resumed at
// 10:00 opens goes to the chapter after 10:00, not to the one after 0:00.
TEST(OverlayKeys, ChapterKeysBeforeTheFirstPositionMeasureFromTheStart) {
  OverlayWin w;
  // The starts are in ticks of 100 ns: B is at 300 s, C at 660 s and D at 900 s.
  w.a.playerChapters.Set({{0, "A", "", ""},
                          {3000'000'000, "B", "", ""},
                          {6600'000'000, "C", "", ""},
                          {9000'000'000, "D", "", ""}});
  auto s = mpvSession(sharedClip());
  s->StartPosition = 600s;
  auto b = w.Play(s);
  ASSERT_TRUE(b);
  mpv::Snapshot opening;
  opening.Duration = 1200'000'000'000;
  struct Case {
    const char* name;
    mpv::Snapshot snap;
    vesk::platform::Key k;
    double seek;
    const char* osd;
  };
  // 600 s lies in B, so the neighbours are C at 660 s and A at 0. Measured from position 0 the
  // first key would have gone to B at 300 s. At 950 s D is current and the last, so the key seeks
  // to its start again.
  const Case cases[] = {
      {"next while opening", opening, key::kPageDown, 660, "Chapter: C"},
      {"previous while opening", opening, key::kPageUp, 0, "Chapter: A"},
      {"next once it reports", playing(700, 1200), key::kPageDown, 900, "Chapter: D"},
      {"next on the last chapter", playing(950, 1200), key::kPageDown, 900, "Chapter: D"},
  };
  for (const auto& c : cases) {
    w.a.clearPlaybackPendingState();
    w.Snap(c.snap);
    b->osdText.Set("");
    w.Press(c.k);
    EXPECT_DOUBLE_EQ(w.a.playerSeek.Peek(), c.seek) << c.name;
    EXPECT_EQ(b->osdText.Peek(), c.osd) << c.name;
  }
}

TEST(OverlayKeys, WithoutAnEngineNothingHappens) {
  OverlayWin w;
  // Opening, with neither an MPV nor a Player, so no key has an engine to act on.
  auto s = std::make_shared<playerSession>();
  s->Opening = true;
  auto b = w.Play(s);
  ASSERT_TRUE(b);
  int64_t calls = w.a.notifyRemoteCalls.load();
  for (auto k : {key::kSpace, key::kLeft, key::kUp, key::Letter('M'), key::kRightBracket, key::kPageDown}) w.Press(k);
  // No key may tell the remote of a change that could not happen, and none may show a message for
  // it.
  EXPECT_EQ(w.a.notifyRemoteCalls.load(), calls);
  EXPECT_TRUE(b->osdText.Peek().empty());
  EXPECT_TRUE(b->hudVisibleNow()) << "an opening session keeps the HUD up";
}

// --- The phone remote ----------------------------------------------------------------

// A key that changes what the remote shows registers the value it asks for as
// pending and tells the remote; the keys that only move the UI do not.
TEST(OverlayRemote, KeysThatChangePlaybackNotify) {
  OverlayWin w;
  w.a.skipBackSec.Set(10);
  w.a.skipForwardSec.Set(30);
  // Plain names: an "Opening" chapter would make an intro, and Enter skip it.
  w.a.playerChapters.Set({{0, "A", "", ""}, {2000'000'000, "B", "", ""}});
  w.a.mpvSnap.Set(playing(100));
  auto b = w.Play(mpvSession(sharedClip()));
  ASSERT_TRUE(b);
  // The kind of value a key leaves pending. Each row checks all four flags, so a key that sets a
  // wrong one in addition fails as well.
  enum Pending { kNone, kPaused, kMuted, kSpeed, kSeek };
  struct Case {
    const char* name;
    vesk::platform::Key k;
    vesk::platform::Modifiers mods;
    bool notifies;
    Pending pending;
  };
  // The volume keys notify without a pending flag. Page up at 100 s is already in the first
  // chapter and still counts as a seek, to its start. The two T rows belong together: the second
  // closes what the first opened.
  const Case cases[] = {
      {"space", key::kSpace, 0, true, kPaused},
      {"K", key::Letter('K'), 0, true, kPaused},
      {"left", key::kLeft, 0, true, kSeek},
      {"right", key::kRight, 0, true, kSeek},
      {"J", key::Letter('J'), 0, true, kSeek},
      {"L", key::Letter('L'), 0, true, kSeek},
      {"up", key::kUp, 0, true, kNone},
      {"down", key::kDown, 0, true, kNone},
      {"M", key::Letter('M'), 0, true, kMuted},
      {"]", key::kRightBracket, 0, true, kSpeed},
      {"[", key::kLeftBracket, 0, true, kSpeed},
      {"page down", key::kPageDown, 0, true, kSeek},
      {"page up", key::kPageUp, 0, true, kSeek},
      {"N alone", key::Letter('N'), 0, false, kNone},
      {"Shift+K is not K", key::Letter('K'), kShift, false, kNone},
      {"enter without a prompt", key::kEnter, 0, false, kNone},
      {"T opens the tracks", key::Letter('T'), 0, false, kNone},
      {"T closes them", key::Letter('T'), 0, false, kNone},
  };
  for (const auto& c : cases) {
    // Pending values and the snapshot go back to the same start for each key. The counter is read
    // only after that, because the reset may itself notify.
    w.a.clearPlaybackPendingState();
    w.Snap(playing(100));
    const int64_t calls = w.a.notifyRemoteCalls.load();
    w.Press(c.k, c.mods);
    // Only growth is asked for, since one key may notify more than once: for the command and for
    // the state that it changes.
    EXPECT_EQ(w.a.notifyRemoteCalls.load() > calls, c.notifies) << c.name;
    EXPECT_EQ(w.a.pendingPausedSet, c.pending == kPaused) << c.name;
    EXPECT_EQ(w.a.pendingMutedSet, c.pending == kMuted) << c.name;
    EXPECT_EQ(w.a.pendingSpeedSet, c.pending == kSpeed) << c.name;
    EXPECT_EQ(w.a.pendingSeekActive, c.pending == kSeek) << c.name;
  }
}

// The engine's own reports notify when a field the remote shows changes, once
// per change; a moving position alone never does.
TEST(OverlayRemote, EngineReportsNotifyOnlyForWhatTheRemoteShows) {
  OverlayWin w;
  w.a.mpvSnap.Set(playing());
  auto b = w.Play(mpvSession(sharedClip()));
  ASSERT_TRUE(b);
  struct Case {
    // A change edits either the snapshot or the App's own state. Both go out before the single Run
    // below, so one change can be counted exactly.
    const char* name;
    std::function<void(OverlayWin&, mpv::Snapshot&)> change;
    int64_t want;
  };
  // The position and the cache figures move all the time during playback; if they notified, the
  // remote would be called at the pace of the snapshots.
  const Case cases[] = {
      {"position", [](OverlayWin&, mpv::Snapshot& s) { s.Position += 5'000'000'000; }, 0},
      {"cache figures", [](OverlayWin&, mpv::Snapshot& s) { s.CacheSpeed = 1 << 20; }, 0},
      {"paused", [](OverlayWin&, mpv::Snapshot& s) { s.Paused = true; }, 1},
      {"muted", [](OverlayWin&, mpv::Snapshot& s) { s.Muted = true; }, 1},
      {"speed", [](OverlayWin&, mpv::Snapshot& s) { s.Speed = 1.5; }, 1},
      {"audio track", [](OverlayWin&, mpv::Snapshot& s) { s.AudioID = 2; }, 1},
      {"subtitle track", [](OverlayWin&, mpv::Snapshot& s) { s.SubID = 3; }, 1},
      {"track count", [](OverlayWin&, mpv::Snapshot& s) { s.Tracks.resize(4); }, 1},
      {"ended", [](OverlayWin&, mpv::Snapshot& s) { s.Ended = true; }, 1},
      {"queue index", [](OverlayWin& w, mpv::Snapshot&) { w.a.playerQueueIdx.Set(w.a.playerQueueIdx.Peek() + 1); },
       1},
      {"chapter count",
       [](OverlayWin& w, mpv::Snapshot&) {
         auto ch = w.a.playerChapters.Peek();
         // Only the number of chapters matters here, so the new one gets any start after the
         // others and no name.
         ch.push_back({static_cast<int64_t>(ch.size()) * 100, "", "", ""});
         w.a.playerChapters.Set(ch);
       },
       1},
      {"fullscreen", [](OverlayWin& w, mpv::Snapshot&) { w.a.isFullscreen.Set(!w.a.isFullscreen.Peek()); }, 1},
  };
  for (const auto& c : cases) {
    w.a.clearPlaybackPendingState();
    mpv::Snapshot s = playing();
    // Back to the plain snapshot first, so that a row starts from the same state. If this undoes
    // the row before it notifies too, which is why the counter is read afterwards.
    w.Snap(s);
    const int64_t calls = w.a.notifyRemoteCalls.load();
    c.change(w, s);
    w.a.mpvSnap.Set(s);
    w.Run();
    EXPECT_EQ(w.a.notifyRemoteCalls.load() - calls, c.want) << c.name;
  }
}

// The system engine on a stream whose server never answers, without sound:
// its picture never comes up, so a test can rely on the engine staying not
// ready (a local clip would preroll at a moment of its own choosing, and its
// ready and playing flips would land in the middle of the cases).
std::shared_ptr<vesk::ui::video::VideoPlayer> systemStalledPlayer(vesk::testing::FixtureServer& server) {
  // Five minutes are far longer than any test that uses the player. The sink discards the sound,
  // so the machine needs no audio device.
  server.On("GET", "/stalled.mp4").Body("").StallBeforeHeaders(std::chrono::minutes(5));
  vesk::ui::video::engineOptions eo;
  eo.audioSink = "fakesink";
  auto opened = vesk::ui::video::open("stalled", server.Url("/stalled.mp4"), std::nullopt, eo);
  if (!opened) {
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and null returned; the callers assert on it.
    ADD_FAILURE() << opened.error().Message();
    return nullptr;
  }
  return *opened;
}

std::shared_ptr<playerSession> systemSession(std::shared_ptr<vesk::ui::video::VideoPlayer> p) {
  auto s = std::make_shared<playerSession>();
  s->SessionKey = 7;
  s->Engine = "system";
  s->Player = std::move(p);
  return s;
}

// The system engine's report key: the App's mute, rate, queue index, chapter
// count and fullscreen state, each change once.
TEST(OverlayRemote, SystemEngineStateNotifiesOncePerChange) {
  // Declared first, so the server outlives the player and the window that depend on it.
  auto server = vesk::testing::FixtureServer::Start();
  std::shared_ptr<vesk::ui::video::VideoPlayer> p = systemStalledPlayer(*server);
  ASSERT_TRUE(p);
  OverlayWin w;
  auto s = systemSession(p);
  auto b = w.Play(s);
  ASSERT_TRUE(b);
  struct Case {
    const char* name;
    std::function<void(App&)> change;
    int64_t want;
  };
  // The rows share one window and run in order. "same rate" needs the "1.5x" set just before it to
  // show that writing an equal value reports nothing.
  const Case cases[] = {
      {"muted", [](App& a) { a.playerMuted.Set(!a.playerMuted.Peek()); }, 1},
      {"rate", [](App& a) { a.playerRate.Set("1.5x"); }, 1},
      {"same rate", [](App& a) { a.playerRate.Set("1.5x"); }, 0},
      {"queue index", [](App& a) { a.playerQueueIdx.Set(a.playerQueueIdx.Peek() + 1); }, 1},
      {"chapter count", [](App& a) { a.playerChapters.Set({{0, "A", "", ""}}); }, 1},
      {"fullscreen", [](App& a) { a.isFullscreen.Set(!a.isFullscreen.Peek()); }, 1},
      // Not ready: the seek is dropped and nothing is reported.
      {"a seek write", [](App& a) { a.playerSeek.Set(42); }, 0},
  };
  for (const auto& c : cases) {
    const int64_t calls = w.a.notifyRemoteCalls.load();
    c.change(w.a);
    w.Run();
    EXPECT_EQ(w.a.notifyRemoteCalls.load() - calls, c.want) << c.name;
  }
  // The record is taken away and the view run before the player is closed, so the overlay has let
  // go of it by then.
  w.a.player.Set(nullptr);
  w.Run();
  p->Close();
}

// Outside values (remote, sliders, settings) never reach the engine unchecked.
TEST(OverlayCommands, BadNumbersAreClampedOrRefused) {
  OverlayWin w;
  w.a.mpvSnap.Set(playing());
  auto b = w.Play(mpvSession(sharedClip()));
  // A volume that is not a number counts as 0 at the next step, giving 0 + 0.05. A step that is
  // not a number changes nothing, so 0.05 stays.
  w.a.playerVolume.Set(std::nan(""));
  w.Run();
  b->stepVolume(0.05);
  EXPECT_DOUBLE_EQ(w.a.playerVolume.Peek(), 0.05);
  b->stepVolume(std::nan(""));
  EXPECT_DOUBLE_EQ(w.a.playerVolume.Peek(), 0.05);
  // Infinite and huge steps are clamped to the range from 0 to 1 instead of being refused.
  // Reaching 0 also shows the muted icon.
  b->stepVolume(std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(w.a.playerVolume.Peek(), 1);
  EXPECT_EQ(b->osdText.Peek(), "Volume 100%");
  b->stepVolume(-1e300);
  EXPECT_DOUBLE_EQ(w.a.playerVolume.Peek(), 0);
  EXPECT_EQ(b->osdIcon.Peek(), tables().iconMuted);
  // The most negative time is clamped to the start of the film.
  b->seekTo(std::chrono::nanoseconds(std::numeric_limits<int64_t>::min()));
  EXPECT_DOUBLE_EQ(w.a.playerSeek.Peek(), 0);
  // This many seconds do not fit into 64 bits as nanoseconds, so the skip must be limited before
  // it is converted or added. An overflow could turn the jump forward into one backward.
  w.a.skipForwardSec.Set(std::numeric_limits<int64_t>::max());
  w.Press(key::kRight);
  EXPECT_LE(w.a.playerSeek.Peek(), 600) << "clamped to the duration";
}

// The system engine before its picture is up: seeks are dropped without a
// report, the other commands reach the player.
TEST(OverlayKeys, DriveTheSystemEngine) {
  auto server = vesk::testing::FixtureServer::Start();
  std::shared_ptr<vesk::ui::video::VideoPlayer> p = systemStalledPlayer(*server);
  ASSERT_TRUE(p);
  OverlayWin w;
  auto s = systemSession(p);
  s->Standalone = true;
  auto b = w.Play(s);
  ASSERT_TRUE(b);
  // What follows depends on this: a player that was ready would accept the seeks.
  ASSERT_FALSE(p->Ready());
  int64_t calls = w.a.notifyRemoteCalls.load();
  w.Press(key::kRight);
  b->seekTo(30s);
  EXPECT_EQ(w.a.notifyRemoteCalls.load(), calls) << "a seek before ready is dropped";
  // The dropped seek leaves no trace in the App either. A pending one would show the remote a
  // position that is never reached.
  EXPECT_DOUBLE_EQ(w.a.playerSeek.Peek(), 0);
  EXPECT_FALSE(w.a.pendingSeekActive);

  const bool was_paused = p->paused;
  w.Press(key::kSpace);
  // Compared with the state before the key, so the test does not depend on whether the player
  // starts paused.
  EXPECT_NE(p->paused, was_paused);
  EXPECT_GT(w.a.notifyRemoteCalls.load(), calls);
  w.a.playerVolume.Set(0.5);
  // The run passes the new volume on to the player, so the key below steps from 0.5 to 0.45 on
  // both sides.
  w.Run();
  w.Press(key::kDown);
  EXPECT_DOUBLE_EQ(p->volume, 0.45);
  EXPECT_TRUE(b->osdText.Peek().empty()) << "the system engine shows no volume message";
  w.Press(key::Letter('M'));
  EXPECT_TRUE(p->Muted());
  w.Press(key::kRightBracket);
  EXPECT_DOUBLE_EQ(p->rate, 1.25);
  w.Press(key::Letter('I'));
  EXPECT_EQ(w.a.playerDrawerTab.Peek(), "stats") << "a standalone playback opens the stats";
  w.a.player.Set(nullptr);
  w.Run();
  p->Close();
}

// The reactions run at the engine's pace: snapshots with the overlay up build
// nothing.
TEST(OverlayBuild, SnapshotsCreateNoElement) {
  OverlayWin w;
  w.a.mpvSnap.Set(playing());
  auto b = w.Play(mpvSession(sharedClip()));
  // With the HUD up, the parts that show the position exist and would be the ones to be rebuilt.
  // The clock is not advanced in the loop, so the HUD does not hide in between.
  w.a.playerHUD.Set(true);
  w.Run();
  const auto made = w.e.stats.Made;
  // A hundred snapshots move the position from 10 s to 29.8 s. The counter of elements made must
  // not change: the texts and bars are updated in place.
  for (int i = 0; i < 100; i++) w.Snap(playing(10 + i * 0.2));
  EXPECT_EQ(w.e.stats.Made, made);
  EXPECT_EQ(lastOverlayBuildForTesting(), b) << "no rebuild";
}

// --- Player buttons --------------------------------------------------------------

TEST(PlayerButtons, WhiteIsDimmedOnlyOnAnExactMatch) {
  vesk::style::Color white = rgba(255, 255, 255, 255);
  // Both variants have the same red, green, blue and alpha as white and differ in a token or a
  // wide value alone. A comparison of the four channels would take them for white and dim them.
  vesk::style::Color tokened = white;
  tokened.token = 3;
  vesk::style::Color wide = white;
  wide.wide[0] = 100;
  struct Case {
    const char* name;
    // The transport button takes no colour, so the row's input is not used there and only the
    // expected values count.
    int kind;  // 0 icon, 1 compact, 2 transport
    vesk::style::Color in;
    vesk::style::Color rest, hover;
    float size;
  };
  // Only exact white is dimmed at rest, by a different alpha for each kind of button, and returns
  // to full white under the pointer. An alpha of 254 is already another colour and stays as it is
  // in both states.
  const Case cases[] = {
      {"icon white", 0, white, rgba(255, 255, 255, 219), white, 32},
      {"icon 254", 0, rgba(255, 255, 255, 254), rgba(255, 255, 255, 254), rgba(255, 255, 255, 254), 32},
      {"icon token", 0, tokened, tokened, tokened, 32},
      {"icon wide", 0, wide, wide, wide, 32},
      {"compact white", 1, white, rgba(255, 255, 255, 224), white, 28},
      {"transport", 2, white, rgba(255, 255, 255, 235), white, 34},
  };
  for (const auto& c : cases) {
    vesk::ui::testing::TestHost host;
    vesk::ui::engine e{&host};
    e.width = 200;
    e.height = 200;
    vesk::ui::Element btn;
    e.mount([&] {
      btn = c.kind == 0   ? playerIconBtn("Mute", c.in)
            : c.kind == 1 ? playerCompactIconBtn("Mute", c.in)
                          : playerTransportBtn("Next");
    });
    // The first frame lays the button out; its bounds and resting style can be read only after it.
    e.frame(host.now());
    ASSERT_TRUE(btn.node()) << c.name;
    auto box = btn.Bounds();
    EXPECT_FLOAT_EQ(box.W, c.size) << c.name;
    auto rest = e.style(btn.id).TextColor;
    EXPECT_TRUE(rest.R == c.rest.R && rest.A == c.rest.A && rest.token == c.rest.token && rest.set == c.rest.set &&
                rest.wide[0] == c.rest.wide[0])
        << c.name << " " << int(rest.R) << " " << int(rest.A) << " " << int(rest.token) << " " << rest.set;
    // The centre of the measured box is certain to be over the button. One more frame applies the
    // hover style.
    e.event(vesk::ui::testing::Ev(vesk::platform::event_kind::kPointerMove, box.X + box.W / 2, box.Y + box.H / 2));
    e.frame(host.now());
    auto hover = e.style(btn.id).TextColor;
    EXPECT_TRUE(hover.R == c.hover.R && hover.A == c.hover.A && hover.token == c.hover.token &&
                hover.set == c.hover.set)
        << c.name;
  }
}

}  // namespace
}  // namespace orvan::app
