// The overlay's view tree over a hand-made overlay build: which layers exist
// while their conditions hold and their fades fall, the picture's clicks and
// wheel, the prompts, the paused indicator and the on-screen message, both
// bars in their two layouts, in English and Chinese.
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/player_view_layers.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/internal/reactive/reactive.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/engine.h"
#include "framework/ui/video/open.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::PageWindow;
template <typename T>
using Sig = vesk::reactive::Signal<T>;

// The clip is opened on the first call and the same player is handed to every overlay that asks,
// so player state carries over between tests. If opening fails, the failure is recorded once and
// later calls return null.
std::shared_ptr<mpv::Player> OpenClip() {
  static std::shared_ptr<mpv::Player> shared = [] {
    mpv::OpenOptions o;
    o.URL = mpv::testing::ColourClip();
    auto p = mpv::Player::Open(std::move(o));
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    return p ? std::shared_ptr<mpv::Player>(std::move(*p)) : nullptr;
  }();
  return shared;
}

// kNone leaves the session without an engine name or player. kLibmpv attaches the shared clip.
// kSystem sets the name alone, and the test must supply session->Player itself before mounting.
enum class Engine { kNone, kLibmpv, kSystem };

// An overlay build whose predicates are plain signals the test sets.
struct Overlay {
  // Declared first, so the window and its app are constructed before the build and signals below
  // and destroyed after them; the build keeps a raw pointer to that app.
  PageWindow w;
  std::shared_ptr<overlayBuild> b = std::make_shared<overlayBuild>();
  Sig<bool> hud = vesk::reactive::NewSignal(false);
  Sig<bool> paused = vesk::reactive::NewSignal(false);
  Sig<bool> loading = vesk::reactive::NewSignal(false);
  Sig<bool> upNext = vesk::reactive::NewSignal(false);
  Sig<std::string> prompt = vesk::reactive::NewSignal(std::string());
  int toggles = 0, fullscreens = 0, skips = 0;
  std::vector<double> volumeSteps;

  // Some of the build's callbacks capture this, so an Overlay must stay where it was constructed.
  // Everything is set up here but nothing is mounted, which leaves the test free to replace
  // callbacks before Mount.
  explicit Overlay(Engine engine, const std::string& lang = "en", bool pip = false) {
    w.SetLanguage(lang);
    App& a = w.app();
    a.isPiP.Set(pip);
    auto s = std::make_shared<playerSession>();
    // The session takes the app's current play sequence number, which makes it the running
    // playback. Raising playSeq later turns it into a stale one, as the cancelled-click test does.
    s->SessionKey = a.playSeq.load();
    s->Item.ID = "e1";
    s->Item.Type = "Episode";
    s->Item.Name = "Pilot";
    s->Item.SeriesName = "The Show";
    s->Item.ParentIndexNumber = 1;
    s->Item.IndexNumber = 2;
    s->PlayMethod = "DirectPlay";
    if (engine == Engine::kLibmpv) {
      s->Engine = "libmpv";
      s->MPV = OpenClip();
    }
    if (engine == Engine::kSystem) s->Engine = "system";
    b->app = &a;
    b->session = s;
    b->isLibmpv = engine == Engine::kLibmpv;
    b->hudHovered = vesk::reactive::NewSignal(false);
    b->scrubbing = vesk::reactive::NewSignal(false);
    b->osdVisible = vesk::reactive::NewSignal(false);
    b->osdText = vesk::reactive::NewSignal(std::string());
    b->osdIcon = vesk::reactive::NewSignal<svgPtr>(nullptr);
    // A negative progress means a message without a level bar.
    b->osdProgress = vesk::reactive::NewSignal(-1.0);
    b->introSkipped = vesk::reactive::NewSignal(false);
    b->upNextDismissed = vesk::reactive::NewSignal(false);
    b->upNextCountdown = vesk::reactive::NewSignal(10);
    b->waitingForStream = vesk::reactive::NewSignal(false);
    b->bufferingShown = vesk::reactive::NewSignal(false);
    b->transferSpeed = vesk::reactive::NewSignal<int64_t>(0);
    b->badgeBannerOn = vesk::reactive::NewSignal(false);
    // Local copies let the lambdas capture the signals by value instead of through this. A copied
    // signal shares its value with the original, which is how o.prompt.Set reaches the memo.
    Sig<std::string> prompt_sig = prompt;
    b->promptKind = vesk::reactive::NewMemo([prompt_sig] { return prompt_sig.Get(); });
    b->badgeKey = vesk::reactive::NewMemo([] { return std::string(); });
    Sig<bool> hud_sig = hud, paused_sig = paused, loading_sig = loading, up_sig = upNext;
    b->hudVisible = [hud_sig] { return hud_sig.Get(); };
    // The same value read with Peek, for callers that want the current state without following it.
    b->hudVisibleNow = [hud_sig] { return hud_sig.Peek(); };
    b->pausedIndicatorVisible = [paused_sig] { return paused_sig.Get(); };
    b->badgeBannerPresent = [] { return false; };
    b->streamLoading = [loading_sig] { return loading_sig.Get(); };
    b->upNextActive = [up_sig] { return up_sig.Get(); };
    b->durationSec = [] { return 120.0; };
    b->durationSecNow = [] { return 120.0; };
    b->togglePause = [this] { ++toggles; };
    b->stepVolume = [this](double d) { volumeSteps.push_back(d); };
    b->skipIntro = [this] { ++skips; };
    b->seekTo = [](std::chrono::nanoseconds) {};
    b->skipBy = [](std::chrono::nanoseconds) {};
    b->toggleMute = [] {};
    b->showHUD = [] {};
    b->syncVideoRegions = [] {};
    b->titleBar = [] { return vesk::ui::TitleBar{}; };
  }
  // Call it after the build is complete, because overlayView copies several predicates while it
  // builds the tree.
  void Mount() {
    w.Mount([this](App& a) {
      // The context exists only inside the mount callback, so it is stored here, before the layers
      // are built.
      b->ctx = vesk::ui::Current();
      vesk::ui::Box()
          .Style({vesk::style::Width(vesk::style::Percent(100)), vesk::style::Height(vesk::style::Percent(100))})
          .Children([&] { overlayView(a, b); });
    });
  }
  // Moves the virtual clock by |d| in frames of 16 ms, running due timers.
  void Advance(std::chrono::milliseconds d) {
    // Each step moves the clock, then fires due timers, then draws a frame, so a frame sees what
    // its timers changed. 100 ms runs as six frames of 16 ms and a last one of 4 ms.
    for (auto left = d; left > 0ms;) {
      const auto step = std::min<std::chrono::milliseconds>(left, 16ms);
      w.host().advance(step);
      w.host().fireDue();
      w.engine().frame(w.host().now());
      left -= step;
    }
  }
  // The pointer hovers first, then goes down and up at the same point with no time passing. Gaps
  // between clicks therefore come from Advance alone.
  void ClickAt(float x, float y) {
    vesk::platform::SurfaceEvent down;
    down.Kind = vesk::platform::event_kind::kPointerDown;
    down.X = x;
    down.Y = y;
    w.Hover(x, y);
    w.engine().event(down);
    vesk::platform::SurfaceEvent up = down;
    up.Kind = vesk::platform::event_kind::kPointerUp;
    w.engine().event(up);
  }
  int Labelled(const std::string& l) { return static_cast<int>(w.WithLabel(l).size()); }
};

TEST(OverlayFrame, LayersWithoutAnEngine) {
  Overlay o(Engine::kNone);
  // Both conditions hold, so a missing bottom bar or prompt below can be due to the missing engine
  // alone.
  o.hud.Set(true);
  o.prompt.Set("skip_intro");
  o.Mount();
  EXPECT_EQ(o.Labelled("Back"), 1) << "the top bar";
  EXPECT_EQ(o.Labelled("Play or Pause"), 0) << "no bottom bar without an engine";
  EXPECT_EQ(o.Labelled("Skip Intro"), 0) << "no prompt without an engine";
  EXPECT_EQ(o.w.CountText("Playback Error"), 1) << "no player: the error layer";
  EXPECT_EQ(o.w.CountText("Unable to open media stream."), 1);
}

TEST(OverlayFrame, HUDBarsFadeOutThenGoAndReturnWithTheSameElements) {
  Overlay o(Engine::kLibmpv);
  o.hud.Set(true);
  o.Mount();
  // The later comparisons are between node ids, not counts: a bar that was removed and built again
  // would fail them even though its label is back.
  const auto back = o.w.WithLabel("Back");
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(o.Labelled("Play or Pause"), 1);
  o.hud.Set(false);
  // 48 ms is three frames into a 200 ms fade, so the bar must still be mounted. The 400 ms further
  // down run well past its end.
  o.Advance(48ms);
  EXPECT_EQ(o.w.WithLabel("Back"), back) << "still fading";
  o.hud.Set(true);
  o.Advance(16ms);
  EXPECT_EQ(o.w.WithLabel("Back"), back) << "a return during the fade keeps the elements";
  o.hud.Set(false);
  o.Advance(400ms);
  EXPECT_EQ(o.Labelled("Back"), 0);
  EXPECT_EQ(o.Labelled("Play or Pause"), 0);
}

// Counts the nodes of the whole tree, for elements that have no label or text to look up.
size_t Nodes(PageWindow& w) {
  size_t n = 0;
  w.Walk([&](vesk::ui::nodeID) { ++n; });
  return n;
}

// Layer 5 mounts the drawer while it is open or still fading, and hands the
// panel to the build for the video regions.
TEST(OverlayFrame, DrawerMountsInItsLayerAndLeavesAfterItsFade) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    Overlay o(Engine::kLibmpv, lang);
    int speeds = 0;
    // Set before the drawer opens, because the layer reads b->setSpeed when it mounts the drawer.
    o.b->setSpeed = [&speeds](const std::string&) { ++speeds; };
    o.w.app().playerDrawerTab.Set("playback");
    o.Mount();
    const char* close = zh ? "关闭面板" : "Close Drawer";
    EXPECT_EQ(o.Labelled(close), 0) << lang;
    o.w.app().playerDrawer.Set(true);
    // Long enough for the drawer to finish coming in, so the button's box read below is where it
    // rests.
    o.Advance(400ms);
    ASSERT_EQ(o.Labelled(close), 1) << lang;
    EXPECT_TRUE(o.b->drawerRef.node()) << lang << ": the panel reached the build";
    const auto pill = o.w.WithLabel("1.5x");
    ASSERT_FALSE(pill.empty()) << lang;
    o.w.ClickNode(pill[0]);
    EXPECT_EQ(speeds, 1) << lang << ": the speed pills call the overlay's setter";
    const vesk::scene::Rect r = o.w.Box(o.w.WithLabel(close)[0]);
    // This click goes through pointer events at the button's centre, so it also checks that no
    // other layer covers the button there.
    o.ClickAt(r.X + r.W / 2, r.Y + r.H / 2);
    EXPECT_FALSE(o.w.app().playerDrawer.Peek()) << lang;
    o.Advance(32ms);
    EXPECT_EQ(o.Labelled(close), 1) << lang << ": still fading out";
    // The drawer's fade is a spring set to 260 ms, so a full second leaves time for it to settle
    // below the limit that unmounts it.
    o.Advance(1000ms);
    EXPECT_EQ(o.Labelled(close), 0) << lang << ": unmounted after the fade";
  }
}

TEST(OverlayFrame, OSDNeedsAText) {
  Overlay o(Engine::kLibmpv);
  o.b->osdVisible.Set(true);
  o.b->osdProgress.Set(0.5);
  o.Mount();
  // Visible is already true here, so this count is the tree with nothing but the text missing. The
  // same count must come back once the text is cleared.
  const size_t without = Nodes(o.w);
  o.b->osdText.Set("Volume 50%");
  o.w.Settle();
  EXPECT_EQ(o.w.CountText("Volume 50%"), 1);
  // Four new nodes are the least that passes: the bubble's row, its text, the track and the level
  // for a progress of 0.5.
  EXPECT_GT(Nodes(o.w), without + 3) << "row, text, track and level";
  o.b->osdText.Set("");
  o.w.Settle();
  // No time is advanced before this check, so a bubble that waited for its fade would still be
  // counted.
  EXPECT_EQ(Nodes(o.w), without) << "an empty text removes the bubble at once";
}

TEST(OverlayFrame, FadingPromptKeepsItsKindAndLaterKindReplacesIt) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    Overlay o(Engine::kLibmpv, lang);
    o.prompt.Set("skip_intro");
    o.Mount();
    const char* skip = zh ? "跳过片头" : "Skip Intro";
    EXPECT_EQ(o.w.CountText(skip), 1) << lang;
    o.prompt.Set("");
    // Two frames into the fade the kind is already empty, so the text can come only from the
    // remembered kind.
    o.Advance(32ms);
    EXPECT_EQ(o.w.CountText(skip), 1) << lang << ": fading out keeps the content";
    // The new kind arrives while the old prompt is still mounted. The remembered kind changes in
    // place, and one frame later the old text must be gone.
    o.prompt.Set("next_episode");
    o.Advance(16ms);
    EXPECT_EQ(o.w.CountText(skip), 0) << lang;
    EXPECT_EQ(o.w.CountText(zh ? "下一集" : "Next Episode"), 1) << lang;
    o.prompt.Set("");
    o.Advance(1000ms);
    EXPECT_EQ(o.Labelled(zh ? "下一集" : "Next Episode"), 0) << lang << ": gone after the fade";
  }
}

TEST(OverlayFrame, NextEpisodeLabel) {
  // Builds an episode with just the numbers the label reads. Zero for both stands for an episode
  // without numbering.
  auto ep = [](int64_t season, int64_t episode) {
    auto it = std::make_shared<emby::BaseItem>();
    it->Type = "Episode";
    it->ParentIndexNumber = season;
    it->IndexNumber = episode;
    return ItemPtr(it);
  };
  struct Case {
    ItemList queue;
    int64_t idx;
    bool zh;
    const char* want;
  };
  // The label names the item after idx. With idx 0 that is S01E03; with idx 1 the queue has ended.
  // An unnumbered next item, an empty queue and an index of -7 also give the plain label, without
  // reading outside the queue.
  const Case kCases[] = {
      {{ep(1, 2), ep(1, 3)}, 0, false, "Next · S01E03"},
      {{ep(1, 2), ep(1, 3)}, 0, true, "下一集 · S01E03"},
      {{ep(1, 2), ep(1, 3)}, 1, false, "Next Episode"},
      {{ep(1, 2), ep(0, 0)}, 0, false, "Next Episode"},
      {{}, 0, true, "下一集"},
      {{ep(1, 2)}, -7, false, "Next Episode"},
  };
  for (const Case& c : kCases) EXPECT_EQ(nextEpisodeLabel(c.queue, c.idx, c.zh), c.want) << c.idx;
}

TEST(OverlayFrame, OSDLevel) {
  struct Case {
    double level;
    bool bar;
    float pct;
  };
  // Zero is a real level and keeps its bar, while negative values and NaN mean no bar. 1.7 is
  // clamped to 100 percent, so the level cannot run past its track.
  const Case kCases[] = {{-1, false, 0}, {0, true, 0}, {0.5, true, 50}, {1.7, true, 100}, {-0.2, false, 0},
                         {std::nan(""), false, 0}};
  for (const Case& c : kCases) {
    // Starts at a value no case expects, so a function that reports a bar without writing the
    // percentage fails.
    float pct = -5;
    EXPECT_EQ(osdLevelPercent(c.level, &pct), c.bar) << c.level;
    if (c.bar) {
      EXPECT_FLOAT_EQ(pct, c.pct) << c.level;
    }
  }
}

// A double click leaves picture-in-picture (the test host has no player
// window to make full screen, and the choice between the two is one branch).
TEST(VideoClicks, SingleDoubleAndTripleClicks) {
  // toggles counts the single clicks that took effect, doubles the exits from picture-in-picture.
  struct Case {
    const char* name;
    std::vector<int> gaps;  // ms before each click after the first
    int toggles, doubles;
  };
  // At 200 ms the pair is a double click and no single click fires. At 255 ms it is too late for a
  // double, but the first click is still waiting and is dropped, so one toggle remains. At 300 ms
  // the first has already fired, which makes two. After a double, the count starts again with the
  // third click.
  const Case kCases[] = {
      {"200 ms apart: a double click", {200}, 0, 1},
      {"300 ms apart: two single clicks", {300}, 2, 0},
      {"255 ms apart: the second cancels the first", {255}, 1, 0},
      {"a third click after a double is a first click", {100, 50}, 1, 1},
  };
  for (const Case& c : kCases) {
    // Starts in picture-in-picture, so a double click shows up as isPiP turning false.
    Overlay o(Engine::kLibmpv, "en", true);
    o.Mount();
    App& a = o.w.app();
    int doubles = 0;
    o.ClickAt(640, 400);
    for (int g : c.gaps) {
      o.Advance(std::chrono::milliseconds(g));
      const bool pip_before = a.isPiP.Peek();
      o.ClickAt(640, 400);
      if (pip_before && !a.isPiP.Peek()) ++doubles;
      // Restored after each click, otherwise a second double click in the same case could not be
      // seen.
      a.isPiP.Set(true);
    }
    // A single click acts after a delay, so the last one needs time to fire before the counts are
    // compared.
    o.Advance(600ms);
    EXPECT_EQ(o.toggles, c.toggles) << c.name;
    EXPECT_EQ(doubles, c.doubles) << c.name;
  }
}

TEST(VideoClicks, DrawerFirstAndAnotherPlaybackCancelsTheSingleClick) {
  {
    Overlay o(Engine::kLibmpv);
    o.Mount();
    o.w.app().playerDrawer.Set(true);
    // The drawer has to be in the tree's state before the click, since the click is judged by
    // whether the drawer is open.
    o.w.Settle();
    o.ClickAt(640, 400);
    o.Advance(600ms);
    EXPECT_FALSE(o.w.app().playerDrawer.Peek());
    EXPECT_EQ(o.toggles, 0) << "the click only closed the drawer";
  }
  {
    Overlay o(Engine::kLibmpv);
    o.Mount();
    o.ClickAt(640, 400);
    o.Advance(100ms);
    // The click is 100 ms old and still waiting. Raising the sequence makes its session stale, so
    // when the delay ends it must not pause the playback that replaced it.
    o.w.app().playSeq.fetch_add(1);
    o.Advance(600ms);
    EXPECT_EQ(o.toggles, 0) << "a playback started meanwhile";
  }
}

TEST(VideoClicks, WheelStepsTheVolume) {
  Overlay o(Engine::kLibmpv);
  o.Mount();
  struct Case {
    float dx, dy;
    std::vector<double> want;
  };
  // A negative vertical step raises the volume by 0.05 and a positive one lowers it. A purely
  // horizontal movement must call nothing at all, not a step of zero.
  const Case kCases[] = {{0, -1, {0.05}}, {0, 1, {-0.05}}, {3, 0, {}}};
  for (const Case& c : kCases) {
    // Cleared per case, because one overlay serves all three and the vector would otherwise add
    // up.
    o.volumeSteps.clear();
    vesk::platform::SurfaceEvent ev;
    ev.Kind = vesk::platform::event_kind::kScroll;
    ev.X = 640;
    ev.Y = 400;
    ev.DX = c.dx;
    ev.DY = c.dy;
    o.w.Event(ev);
    EXPECT_EQ(o.volumeSteps, c.want) << c.dx << "," << c.dy;
  }
}

TEST(StatusRegion, LoadingTextsFollowTheSnapshot) {
  struct Case {
    int pct;
    bool waiting;
    const char* want;
  };
  // 0 and 100 percent count as no useful progress, so the text there depends on the waiting flag.
  // From 1 to 99 the percentage wins, even while waiting. The hint about a long wait follows the
  // flag alone, so the case of 1 percent shows both.
  const Case kCases[] = {{0, false, "Loading stream…"},
                         {100, true, "Waiting for stream…"},
                         {1, true, "Buffering 1%"},
                         {99, false, "Buffering 99%"}};
  for (const Case& c : kCases) {
    Overlay o(Engine::kLibmpv);
    o.loading.Set(true);
    o.b->waitingForStream.Set(c.waiting);
    mpv::Snapshot sn;
    sn.CachePct = c.pct;
    o.w.app().mpvSnap.Set(sn);
    o.Mount();
    EXPECT_EQ(o.w.CountText(c.want), 1) << c.pct;
    EXPECT_EQ(o.w.CountText("Taking longer than usual?"), c.waiting ? 1 : 0) << c.pct;
  }
}

TEST(StatusRegion, OverlayRegionRebuildsOnlyOnItsKey) {
  Overlay o(Engine::kLibmpv);
  // Loading stays false, so the buffering pill is shown rather than the loading page.
  o.b->bufferingShown.Set(true);
  mpv::Snapshot sn;
  sn.CachePct = 40;
  o.w.app().mpvSnap.Set(sn);
  o.Mount();
  // Kept as node ids: the percentage and speed must change inside this pill, not through a new
  // one.
  const auto pill = o.w.WithLabel("Buffering");
  ASSERT_EQ(pill.size(), 1u);
  EXPECT_EQ(o.w.CountText("Buffering 40%"), 1);
  sn.CachePct = 50;
  // 2048 bytes per second reads as 2 KB/s, so a kilobyte counts as 1024 bytes here.
  sn.CacheSpeed = 2048;
  o.w.app().mpvSnap.Set(sn);
  o.w.Settle();
  EXPECT_EQ(o.w.WithLabel("Buffering"), pill) << "a snapshot alone rebuilt the pill";
  EXPECT_EQ(o.w.CountText("Buffering 50%"), 1);
  EXPECT_EQ(o.w.CountText("2 KB/s"), 1);
  // Buffering is still on when the error arrives, so this checks which of the two wins.
  sn.Err = "decoder failed";
  o.w.app().mpvSnap.Set(sn);
  o.w.Settle();
  EXPECT_EQ(o.w.CountText("decoder failed"), 1);
  EXPECT_EQ(o.Labelled("Buffering"), 0) << "the error takes precedence";
}

TEST(StatusRegion, OpeningShowsItsFixedTextOnly) {
  for (const char* text : {"", "Negotiating…"}) {
    Overlay o(Engine::kNone);
    o.b->session->Opening = true;
    o.b->session->StatusText = text;
    // Waiting is switched on to show that it is ignored while the session is opening; the hint
    // must stay away.
    o.b->waitingForStream.Set(true);
    o.Mount();
    // An empty status text falls back to the preparing message. Testing the first character covers
    // this, as the literals are never null.
    EXPECT_EQ(o.w.CountText(*text ? text : "Preparing stream…"), 1) << text;
    EXPECT_EQ(o.w.CountText("Taking longer than usual?"), 0) << text;
  }
}

TEST(BottomBar, QueueButtonsAndLayouts) {
  auto queue = [](int n) {
    ItemList q;
    for (int i = 0; i < n; ++i) q.push_back(std::make_shared<emby::BaseItem>());
    return q;
  };
  struct Case {
    int n;
    int64_t idx;
    bool prev, next;
  };
  // A previous item needs an index above 0 and a next one an index below the count minus one. With
  // five items, index 0 offers next, 4 offers previous and 2 both; a single item offers neither.
  const Case kCases[] = {{0, 0, false, false}, {1, 0, false, false}, {5, 0, false, true},
                         {5, 4, true, false},  {5, 2, true, true}};
  for (const Case& c : kCases) {
    Overlay o(Engine::kLibmpv);
    o.hud.Set(true);
    o.w.app().playerQueue.Set(queue(c.n));
    o.w.app().playerQueueIdx.Set(c.idx);
    o.Mount();
    EXPECT_EQ(o.Labelled("Previous Episode"), c.prev ? 1 : 0) << c.n << "/" << c.idx;
    // The prompt can carry the same label, but its kind is empty here, so the count comes from the
    // bar alone.
    EXPECT_EQ(o.Labelled("Next Episode"), c.next ? 1 : 0) << c.n << "/" << c.idx;
  }
}

TEST(BottomBar, CompactLayoutInPictureInPicture) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    Overlay o(Engine::kLibmpv, lang);
    o.hud.Set(true);
    o.w.app().skipBackSec.Set(10);
    o.w.app().skipForwardSec.Set(30);
    o.Mount();
    EXPECT_EQ(o.Labelled(zh ? "后退 10 秒" : "Back 10s"), 1) << lang;
    EXPECT_EQ(o.Labelled(zh ? "快进 30 秒" : "Forward 30s"), 1) << lang;
    EXPECT_EQ(o.Labelled(zh ? "音量" : "Volume"), 1) << lang;
    EXPECT_EQ(o.Labelled(zh ? "全屏" : "Fullscreen"), 1) << lang;
    EXPECT_EQ(o.Labelled(zh ? "原画直连" : "Direct Play"), 1) << lang;
    // Switched while mounted, so the bar must change its layout in place rather than read the mode
    // once at the start.
    o.w.app().isPiP.Set(true);
    o.w.Settle();
    EXPECT_EQ(o.Labelled(zh ? "音量" : "Volume"), 0) << lang << ": no volume bar in the compact row";
    EXPECT_EQ(o.Labelled(zh ? "全屏" : "Fullscreen"), 0) << lang;
    EXPECT_EQ(o.Labelled(zh ? "退出画中画" : "Exit Picture in Picture"), 2) << lang << ": top and bottom bar";
    EXPECT_EQ(o.Labelled(zh ? "后退 10 秒" : "Back 10s"), 1) << lang;
  }
}

// The step comes from the settings file, outside data: a click keeps it within
// a day, as the arrow keys do, instead of overflowing the duration.
TEST(BottomBar, SkipButtonsStepByTheSettingWithinADay) {
  Overlay o(Engine::kLibmpv);
  std::vector<std::chrono::nanoseconds> steps;
  // Replaced before Mount, and steps outlives the clicks that write to it through the reference.
  o.b->skipBy = [&](std::chrono::nanoseconds d) { steps.push_back(d); };
  o.hud.Set(true);
  o.w.app().skipBackSec.Set(10);
  // This many seconds does not fit in a 64-bit count of nanoseconds, so converting the setting
  // before limiting it would overflow.
  o.w.app().skipForwardSec.Set(std::numeric_limits<int64_t>::max());
  o.Mount();
  // The label shows the setting as it is; the limit applies to the step and not to the text.
  const auto fwd = o.w.WithLabel(fmt::format("Forward {}s", std::numeric_limits<int64_t>::max()));
  const auto back = o.w.WithLabel("Back 10s");
  ASSERT_EQ(fwd.size(), 1u);
  ASSERT_EQ(back.size(), 1u);
  o.w.ClickNode(fwd[0]);
  o.w.ClickNode(back[0]);
  // The forward step is cut to 24 hours, while the back step stays at its 10 seconds and is
  // negative. The order follows the two clicks above.
  EXPECT_EQ(steps, (std::vector<std::chrono::nanoseconds>{std::chrono::hours(24), -std::chrono::seconds(10)}));
}

TEST(BottomBar, Readers) {
  struct Case {
    bool muted;
    double volume;
    bool shows_muted;
  };
  // The muted look does not need the flag: a volume of 0.0005 counts as silent, 0.002 does not.
  // The flag wins even at full volume, and NaN is treated as silent.
  const Case kCases[] = {{false, 0.0005, true}, {false, 0.002, false}, {true, 1, true}, {false, std::nan(""), true}};
  for (const Case& c : kCases) EXPECT_EQ(volumeShowsMuted(c.muted, c.volume), c.shows_muted) << c.volume;
}

TEST(ToolCluster, Tooltips) {
  struct NetCase {
    bool lan;
    int64_t bps;
    const char* en;
    const char* zh;
  };
  // On a local network the rate is left out. Otherwise 25.3 Mbps keeps one decimal, 150 Mbps has
  // none, and 800,000 bits per second falls to Kbps. A rate of 0 means nothing was measured and
  // adds no suffix.
  const NetCase kNet[] = {{true, 0, "Direct Play (LAN)", "原画直连（局域网）"},
                          {false, 25'300'000, "Direct Play · 25.3 Mbps", "原画直连 · 25.3 Mbps"},
                          {false, 150'000'000, "Direct Play · 150 Mbps", "原画直连 · 150 Mbps"},
                          {false, 800'000, "Direct Play · 800 Kbps", "原画直连 · 800 Kbps"},
                          {false, 0, "Direct Play", "原画直连"}};
  for (const NetCase& c : kNet) {
    emby::NetworkProfile p;
    p.IsLAN = c.lan;
    p.MeasuredBps = c.bps;
    EXPECT_EQ(directPlayTooltip(p, false), c.en);
    EXPECT_EQ(directPlayTooltip(p, true), c.zh);
  }
  struct ListCase {
    size_t queue, chapters;
    bool own;
    const char* want;
  };
  // own chooses between the episode and the playlist wording. Chapters are named when there are
  // any, and a queue of one item does not count as a list, so the last case speaks of chapters
  // alone.
  const ListCase kList[] = {{12, 3, true, "Episodes & Chapters"}, {12, 3, false, "Playlist & Chapters"},
                            {12, 0, true, "Season Episodes"},     {4, 0, false, "Playlist"},
                            {1, 5, true, "Chapters"}};
  for (const ListCase& c : kList) EXPECT_EQ(episodesTooltip(c.queue, c.chapters, c.own, false), c.want);
}

TEST(TopBar, MetricsAndTitles) {
  struct Case {
    bool pip;
    float h;
    float want_h;
  };
  // Without a title bar height the bar is 56 high, or 40 in picture-in-picture. A title bar of 72
  // sets the height in both modes, and NaN falls back to the default instead of spreading into the
  // layout.
  const Case kCases[] = {{false, 0, 56}, {true, 0, 40}, {false, 72, 72}, {true, 72, 72}, {false, std::nanf(""), 56}};
  for (const Case& c : kCases) EXPECT_FLOAT_EQ(topBarMetricsFor(c.pip, c.h, 0, 0).height, c.want_h) << c.h;
  // The side insets gain padding: 70 becomes 86 and 5 becomes 21. In picture-in-picture the same
  // insets give 82 and 15.
  EXPECT_EQ(topBarMetricsFor(false, 0, 70, 5), (topBarMetrics{56, 86, 21, 10}));
  EXPECT_EQ(topBarMetricsFor(true, 0, 70, 5), (topBarMetrics{40, 82, 15, 8}));
  emby::BaseItem e;
  e.Type = "Episode";
  e.Name = "Pilot";
  // The number is padded to two digits, and 0 means unknown and drops the prefix. No season
  // appears in this form, unlike the S01E02 of the mounted bar.
  e.IndexNumber = 7;
  EXPECT_EQ(episodeTitleText(e), "E07 Pilot");
  e.IndexNumber = 0;
  EXPECT_EQ(episodeTitleText(e), "Pilot");
  EXPECT_FALSE(episodeTitleForm(e)) << "no series name";
  e.SeriesName = "Show";
  EXPECT_TRUE(episodeTitleForm(e));
}

TEST(TopBar, LocalPlaybackAndTheRemoteSwitch) {
  Overlay o(Engine::kLibmpv);
  o.b->localPlayback = true;
  // Off at first, so the remote button's absence comes from this switch and not from local
  // playback: it appears below while playback is still local.
  o.w.app().remoteEnabled.Set(false);
  o.hud.Set(true);
  o.Mount();
  EXPECT_EQ(o.Labelled("Back"), 1);
  EXPECT_EQ(o.Labelled("Phone Remote"), 0);
  EXPECT_EQ(o.Labelled("Overview & Ratings"), 0);
  EXPECT_EQ(o.w.CountText("The Show"), 1) << "the series name stands in for a missing logo";
  EXPECT_EQ(o.w.CountText("S01E02 Pilot"), 1);
  const auto back = o.w.WithLabel("Back");
  o.w.app().remoteEnabled.Set(true);
  o.w.Settle();
  EXPECT_EQ(o.Labelled("Phone Remote"), 1);
  // The same node id shows that the switch adds its button without building its neighbours again.
  EXPECT_EQ(o.w.WithLabel("Back"), back) << "the rest was rebuilt";
}

TEST(PausedIndicator, SizeFollowsPictureInPicture) {
  Overlay o(Engine::kLibmpv);
  o.paused.Set(true);
  o.Mount();
  // Looked up once and used again after the switch to picture-in-picture. The second width and the
  // click therefore also rely on the button not being rebuilt.
  auto btn = o.w.WithLabel("Paused — Click to Resume");
  ASSERT_EQ(btn.size(), 1u);
  EXPECT_FLOAT_EQ(o.w.Box(btn[0]).W, 76);
  o.w.app().isPiP.Set(true);
  o.w.Settle();
  EXPECT_FLOAT_EQ(o.w.Box(btn[0]).W, 52);
  o.w.ClickNode(btn[0]);
  EXPECT_EQ(o.toggles, 1);
}

TEST(ToolCluster, SpeedPillAndEpisodesButtonFollowInPlace) {
  Overlay o(Engine::kLibmpv);
  o.hud.Set(true);
  // Normal speed shows no text, so the pill is a plain 32 by 32 button until the rate changes.
  o.w.app().playerRate.Set("1.0x");
  o.Mount();
  auto pill = o.w.WithLabel("Playback Settings");
  ASSERT_EQ(pill.size(), 1u);
  EXPECT_FLOAT_EQ(o.w.Box(pill[0]).W, 32) << "a round button at normal speed";
  EXPECT_EQ(o.w.CountText("1.0x"), 0);
  EXPECT_EQ(o.Labelled("Episodes and Chapters"), 0) << "a single item without chapters";
  o.w.app().playerRate.Set("0.75x");
  // One chapter is enough to bring the button up, even with no queue.
  o.w.app().playerChapters.Set({emby::Chapter{0, "Only", "", ""}});
  o.w.Settle();
  EXPECT_EQ(o.w.WithLabel("Playback Settings"), pill) << "the pill was rebuilt";
  EXPECT_EQ(o.w.CountText("0.75x"), 1);
  // 20 is the padding of both sides, so a width above 52 means that the pill grew to hold its
  // text.
  EXPECT_GT(o.w.Box(pill[0]).W, 32 + 20) << "the text and 10 px of padding on each side";
  EXPECT_EQ(o.Labelled("Episodes and Chapters"), 1);
}

TEST(ToolCluster, DirectPlayChipOnlyForServerDirectPlay) {
  struct Case {
    const char* method;
    bool local;
    bool chip;
  };
  // The chip needs both the DirectPlay method and a server as the source: a local file with the
  // same method has none.
  const Case kCases[] = {{"DirectPlay", false, true}, {"Transcode", false, false}, {"DirectStream", false, false},
                         {"DirectPlay", true, false}};
  for (const Case& c : kCases) {
    Overlay o(Engine::kLibmpv);
    o.b->session->PlayMethod = c.method;
    o.b->localPlayback = c.local;
    o.hud.Set(true);
    o.Mount();
    EXPECT_EQ(o.Labelled("Direct Play"), c.chip ? 1 : 0) << c.method << c.local;
  }
}

TEST(TopBar, HeightFollowsTheTitleBarAndPictureInPicture) {
  struct Case {
    float inset;
    bool pip;
    float height;
  };
  // An inset of 0 leaves the default heights of 56 and 40; one of 72 takes over in both modes.
  const Case kCases[] = {{0, false, 56}, {0, true, 40}, {72, false, 72}, {72, true, 72}};
  for (const Case& c : kCases) {
    Overlay o(Engine::kLibmpv, "en", c.pip);
    const float inset = c.inset;
    o.b->titleBar = [inset] {
      vesk::ui::TitleBar t;
      t.Height = inset;
      return t;
    };
    o.hud.Set(true);
    o.Mount();
    const char* exit_or_back = c.pip ? "Exit Picture in Picture" : "Back";
    // In picture-in-picture both bars carry the exit button, so the check relies on the first
    // match being the top bar's.
    auto btn = o.w.WithLabel(exit_or_back);
    ASSERT_FALSE(btn.empty()) << c.inset << c.pip;
    // The bar is the button's parent row; its height is what the layout gave it.
    vesk::ui::nodeID bar = o.w.engine().n(btn[0]).parent;
    while (bar && o.w.Box(bar).H < 1) bar = o.w.engine().n(bar).parent;
    EXPECT_FLOAT_EQ(o.w.Box(bar).H, c.height) << c.inset << c.pip;
  }
}

TEST(TopBar, FadingBarTakesNoClicks) {
  Overlay o(Engine::kLibmpv);
  o.hud.Set(true);
  o.Mount();
  const auto phone = o.w.WithLabel("Phone Remote");
  ASSERT_EQ(phone.size(), 1u);
  // Taken while the bar is fully shown, so both clicks below hit the same point and differ only in
  // the state of the bar.
  const vesk::scene::Rect r = o.w.Box(phone[0]);
  o.hud.Set(false);
  o.Advance(32ms);
  ASSERT_EQ(o.w.WithLabel("Phone Remote"), phone) << "still fading";
  // The button is still mounted here, so it is the bar's refusal of input that is tested and not
  // its absence.
  o.ClickAt(r.X + r.W / 2, r.Y + r.H / 2);
  EXPECT_FALSE(o.w.app().playerDrawer.Peek()) << "a click on the fading bar";
  o.hud.Set(true);
  // Past the 200 ms fade-in, so the bar takes input again.
  o.Advance(300ms);
  o.ClickAt(r.X + r.W / 2, r.Y + r.H / 2);
  EXPECT_TRUE(o.w.app().playerDrawer.Peek());
  EXPECT_EQ(o.w.app().playerDrawerTab.Peek(), "remote");
}

TEST(StatusRegion, SystemEngineLoadsThenPlaysAndClicksPauseAtOnce) {
  Overlay o(Engine::kSystem);
  auto p = vesk::ui::video::OpenURL(mpv::testing::ColourClip());
  ASSERT_TRUE(p) << p.error().Message();
  // Put into the session before Mount, as the video layer is built from it. The test keeps its own
  // handle to watch the status and to close the player at the end.
  o.b->session->Player = *p;
  o.Mount();
  // A real file is opened here, so the time until it is ready is not governed by the virtual clock
  // and has to be waited for.
  ASSERT_TRUE(o.w.SettleUntil([&] { return (*p)->Status().Peek().ready; }));
  o.w.Settle();
  EXPECT_EQ(o.w.CountText("Loading stream…"), 0);
  EXPECT_EQ(o.w.WithLabel("Pilot").size(), 1u) << "the video element names the item";
  o.ClickAt(640, 400);
  // No time passes between the two clicks. On libmpv this would be a double click; here each one
  // toggles at once.
  o.ClickAt(640, 400);
  EXPECT_EQ(o.toggles, 2) << "no double-click detection on this engine";
  o.b->bufferingShown.Set(true);
  o.w.Settle();
  // No percentage appears for this engine, in contrast to the libmpv pill.
  EXPECT_EQ(o.w.CountText("Buffering…"), 1);
  (*p)->Close();
}

TEST(StatusRegion, SystemEngineErrorShowsItsText) {
  Overlay o(Engine::kSystem);
  const std::string bad = mpv::testing::MediaDir() + "/not-a-video.mkv";
  {
    // Opened with wb, so a file left by an earlier run is overwritten and not appended to.
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is not a video", f);
    std::fclose(f);
  }
  auto p = vesk::ui::video::OpenURL(bad);
  // The engine may reject the file when opening or report it later through its status. The layer
  // under test needs the second way, so the first skips the test.
  if (!p) GTEST_SKIP() << "the engine refused the file at once: " << p.error().Message();
  o.b->session->Player = *p;
  o.Mount();
  ASSERT_TRUE(o.w.SettleUntil([&] { return (*p)->Status().Peek().err.has_value(); }));
  o.w.Settle();
  EXPECT_EQ(o.w.CountText("Playback Error"), 1);
  EXPECT_EQ(o.w.CountText("Loading stream…"), 0) << "an error ends the loading page";
  (*p)->Close();
}

TEST(OverlayFrame, BadgeBannerFollowsItsKey) {
  Overlay o(Engine::kLibmpv);
  emby::MediaSource src;
  emby::MediaStream video;
  video.Type = "Video";
  // The badges are worked out from the session's source, so the stream needs a size that earns
  // one.
  video.Width = 3840;
  video.Height = 2160;
  src.MediaStreams = {video};
  o.b->session->Source = std::make_shared<const emby::MediaSource>(src);
  auto present = vesk::reactive::NewSignal(false);
  auto key = vesk::reactive::NewSignal(std::string());
  // Replaced before the tree is built, since overlayView copies this predicate and would not see a
  // later one.
  o.b->badgeBannerPresent = [present] { return present.Get(); };
  o.b->badgeKey = vesk::reactive::NewMemo([key] { return key.Get(); });
  // Mounted by hand instead of through Overlay::Mount, because the banner's fade has to be created
  // inside the mount callback and before overlayView runs.
  o.w.Mount([&](App& a) {
    o.b->ctx = vesk::ui::Current();
    o.b->badgeBannerFade = vesk::ui::NewAnimated(1, vesk::ui::Animation{});
    vesk::ui::Box()
        .Style({vesk::style::Width(vesk::style::Percent(100)), vesk::style::Height(vesk::style::Percent(100))})
        .Children([&] { overlayView(a, o.b); });
  });
  EXPECT_FALSE(o.b->badgeBannerRef.node());
  present.Set(true);
  o.w.Settle();
  EXPECT_FALSE(o.b->badgeBannerRef.node()) << "an empty key builds nothing";
  // The key says when to build, not what to draw: the banner's content still comes from the
  // session.
  key.Set("4k");
  o.w.Settle();
  EXPECT_TRUE(o.b->badgeBannerRef.node()) << "the banner for the session's badges";
  present.Set(false);
  o.w.Settle();
  // The reference must be empty again after the unmount, or the video regions would go on counting
  // a banner that is gone.
  EXPECT_FALSE(o.b->badgeBannerRef.node());
}

}  // namespace
}  // namespace orvan::app
