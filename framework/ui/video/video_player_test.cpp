/*
 * Drives the video player with a scripted engine and windows on a test host, on a clock the tests
 * move, and checks the engine calls, window timers and published status that result. Each test
 * sets the fake engine's answers, acts through the player or a window, then compares. The first
 * group attaches players to windows directly. The last group builds Video elements in mounted
 * views, so owners and signals do the attaching, holding and detaching. A few tests cross threads:
 * engine news may come from another thread, and a discarded player closes its engine in the
 * background.
 */
#include "framework/ui/video/video_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/reactive/effect.h"
#include "framework/base/misuse.h"
#include "framework/internal/reactive/owner.h"
#include "framework/ui/control.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui::video {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// An engine whose answers the test sets and whose calls it records.
class fakeEngine : public media::Engine {
 public:
  // Counts the close and answers with a failure, so the tests that close a player also show that
  // the failure does no harm.
  Status Close() override {
    closes++;
    return Fail(Error("close failed"));  // the player ignores it
  }
  media::Duration Duration() override { return dur; }
  // The answer is built before fresh is cleared, so a picture counts as new for one call and later
  // calls return it as already seen. Having a picture also turns Opening into Ready, so a test
  // need only set havePicture to get a ready player.
  media::FrameResult Frame(media::Time) override {
    media::FrameResult r{pic, fresh, havePicture};
    fresh = false;
    if (havePicture && state == media::StateOpening) state = media::StateReady;
    return r;
  }
  media::Duration Interval() override { return interval; }
  void Pause() override { calls.push_back("pause"); }
  void Play() override { calls.push_back("play"); }
  media::Duration Position() override { return position; }
  // The position moves at once, so a read right after a seek already gives the target. The raw
  // count goes into the log, which is why a seek to the start reads "seek 0".
  void Seek(media::Duration d) override {
    calls.push_back("seek " + std::to_string(d.count()));
    position = d;
  }
  void SetLoop(bool) override {}
  void SetMuted(bool on) override { calls.push_back(on ? "mute" : "unmute"); }
  void SetRate(double r) override { rates.push_back(r); }
  void SetVolume(double v) override { volumes.push_back(v); }
  void SetWake(std::function<void()> fn) override {
    std::lock_guard l(mu);
    wake = std::move(fn);
  }
  std::pair<int64_t, int64_t> Size() override { return {pic.W, pic.H}; }
  // The failure travels beside the state and does not change it: a test of a failed video sets
  // both.
  std::pair<media::State, Status> State() override {
    if (failure) return {state, Fail(*failure)};
    return {state, {}};
  }
  // Stands for the engine announcing something new. The callback is copied under the lock and
  // called after it is let go, so a callback that sets the wake again would not deadlock on mu.
  void news() {
    std::function<void()> w;
    {
      std::lock_guard l(mu);
      w = wake;
    }
    if (w) w();
  }

  media::State state = media::StateOpening;
  std::optional<Error> failure;
  media::Duration dur{seconds(10)}, position{0}, interval{milliseconds(40)};
  media::Picture pic;
  bool fresh = false, havePicture = false;
  std::vector<std::string> calls;
  std::vector<double> rates, volumes;
  // Atomic because a discarded player closes the engine on another thread while a test may be
  // polling the count.
  std::atomic<int> closes{0};
  std::mutex mu;
  std::function<void()> wake;
};

// A window with an empty view, for tests that call attach themselves. The host is declared before
// the engine that points at it, so it is built first and destroyed last.
struct Win {
  testing::TestHost host;
  engine e{&host};
  Win() {
    e.width = 100;
    e.height = 100;
    e.mount([] {});
  }
};

// An engine and its player. Closing in the destructor keeps the discard path, with its background
// clean-up, out of tests that are not about it. Most tests declare this after their window, so the
// player closes while the window still exists.
struct Player {
  std::shared_ptr<fakeEngine> eng = std::make_shared<fakeEngine>();
  std::shared_ptr<VideoPlayer> p = VideoPlayer::NewEngineVideoPlayer(eng);
  ~Player() {
    if (p) p->Close();
  }
};

// Held is about the engine, playing about what was asked for: with no window the engine gets no
// "play" call, yet the status reports playing.
TEST(VideoPlayer, NeverShownStaysHeld) {
  Player v;
  EXPECT_TRUE(v.p->held);
  EXPECT_TRUE(v.eng->calls.empty());
  // Status and position can be read all the same.
  EXPECT_TRUE(v.p->IsPlaying());  // a new player reports playing until paused
  EXPECT_EQ(v.p->Duration(), seconds(10));
  EXPECT_EQ(v.p->Position(), nanoseconds(0));
}

// A hold takes both a muted video and a reason: a hidden window or reduced motion. An audible
// video goes on in a hidden window because it can still be heard.
TEST(VideoPlayer, HoldingByVisibilityAndMute) {
  struct Case {
    const char* name;
    bool muted;
    bool hidden;   // the window's hidden signal
    bool reduce;   // the window prefers reduced motion
    bool held;
  };
  const Case kCases[] = {
      {"audible, visible", false, false, false, false},
      {"audible, hidden: keeps playing", false, true, false, false},
      {"muted, visible", true, false, false, false},
      {"muted, hidden", true, true, false, true},
      {"muted, reduced motion", true, false, true, true},
  };
  for (const auto& c : kCases) {
    Win w;
    Player v;
    // Both window settings and the mute are in place before attach, since the hold checked below
    // is the one decided while attaching.
    w.e.hiddenSig = reactive::NewSignal(c.hidden);
    w.e.reduceMotion = c.reduce;
    v.p->SetMuted(c.muted);
    v.p->attach(&w.e);
    EXPECT_TRUE(v.p->seen) << c.name;
    EXPECT_EQ(v.p->held, c.held) << c.name;
    // Searches for "play" instead of comparing the whole list, because SetMuted has logged its own
    // call as well.
    const bool played =
        std::find(v.eng->calls.begin(), v.eng->calls.end(), "play") != v.eng->calls.end();
    EXPECT_EQ(played, !c.held) << c.name;
  }
}

TEST(VideoPlayer, MutedVideoPausesWhileItsWindowIsHidden) {
  Win w;
  Player v;
  w.e.hiddenSig = reactive::NewSignal(false);
  v.p->SetMuted(true);
  v.p->attach(&w.e);
  ASSERT_FALSE(v.p->held);
  v.eng->calls.clear();
  w.e.hiddenSig->Set(true);
  // No Video element exists here to react to the hidden signal, so the test calls drive after each
  // change.
  v.p->drive(true);
  EXPECT_EQ(v.eng->calls, (std::vector<std::string>{"pause"}));
  w.e.hiddenSig->Set(false);
  v.p->drive(true);
  // The log was not cleared in between: "pause" is left from hiding and showing again added
  // "play".
  EXPECT_EQ(v.eng->calls, (std::vector<std::string>{"pause", "play"}));
  // The window switching to reduced motion holds it through the window's hook.
  w.e.reduceMotion = true;
  ASSERT_TRUE(w.e.reduceChanged);
  w.e.reduceChanged();
  EXPECT_TRUE(v.p->held);
}

// One window drives at a time. Attaching picks the earliest window in sight, or the earliest of
// all when none is. These windows have no hidden signal, so occlusion alone decides whether one is
// out of sight.
TEST(VideoPlayer, DrivingWindow) {
  struct Case {
    const char* name;
    bool first_out, second_out;
    int want;  // 1 or 2
  };
  const Case kCases[] = {
      {"first visible", false, true, 1},
      {"second visible", true, false, 2},
      {"both visible: the earliest", false, false, 1},
      {"both out: the earliest", true, true, 1},
  };
  for (const auto& c : kCases) {
    Win a, b;
    a.host.occludedOn = c.first_out;
    b.host.occludedOn = c.second_out;
    Player v;
    v.p->attach(&a.e);
    v.p->attach(&b.e);
    EXPECT_EQ(v.p->driver(), c.want == 1 ? &a.e : &b.e) << c.name;
  }
  // When both are visible the current driver keeps the player.
  Win a, b;
  // The first window starts out of sight, so the second takes over. When the first comes back into
  // sight it does not take the player back, which spares needless handovers between two visible
  // windows.
  a.host.occludedOn = true;
  Player v;
  v.p->attach(&a.e);
  v.p->attach(&b.e);
  ASSERT_EQ(v.p->driver(), &b.e);
  a.host.occludedOn = false;
  v.p->drive(false);
  EXPECT_EQ(v.p->driver(), &b.e);
  // The last element going leaves no driver and drops the news.
  v.p->detach(&b.e);
  EXPECT_EQ(v.p->driver(), &a.e);
  v.p->detach(&a.e);
  EXPECT_EQ(v.p->driver(), nullptr);
  // With no driving window there is nowhere to post a tick, so neither host may have work queued.
  v.eng->news();
  EXPECT_EQ(a.host.pending() + b.host.pending(), 0u);
}

// News from a foreign thread only queues a task; the player reads the engine when the host drains
// on the test's own thread. The engine's fields are set after the join, so that thread cannot race
// with them.
TEST(VideoPlayer, WakePostsATickToTheDrivingWindow) {
  Win w;
  Player v;
  v.p->attach(&w.e);
  std::thread t([&] { v.eng->news(); });
  t.join();
  EXPECT_EQ(w.host.pending(), 1u);
  v.eng->havePicture = true;
  v.eng->fresh = true;
  v.eng->pic.W = 16;
  v.eng->pic.H = 8;
  w.host.drain();
  EXPECT_TRUE(v.p->Ready());
  EXPECT_EQ(v.p->Size(), (std::pair<int64_t, int64_t>{16, 8}));
}

// The delay is the frame interval divided by the rate: 40 ms at rate 2 gives 20 ms. At 1e-300 the
// quotient is far beyond 64-bit nanoseconds, so it stops at 1e18 ns, about 31 years. Without an
// interval, or once ended or failed, no timer is set.
TEST(VideoPlayer, TickScheduling) {
  struct Case {
    const char* name;
    double rate;
    media::Duration interval;
    media::State state;
    nanoseconds want;  // -1: nothing scheduled
  };
  const Case kCases[] = {
      {"normal", 1, milliseconds(40), media::StateReady, milliseconds(40)},
      {"double speed", 2, milliseconds(40), media::StateReady, milliseconds(20)},
      {"tiny rate saturates", 1e-300, milliseconds(40), media::StateReady,
       nanoseconds(1'000'000'000'000'000'000)},
      {"no interval", 1, nanoseconds(0), media::StateReady, nanoseconds(-1)},
      {"ended", 1, milliseconds(40), media::StateEnded, nanoseconds(-1)},
      {"failed", 1, milliseconds(40), media::StateFailed, nanoseconds(-1)},
  };
  for (const auto& c : kCases) {
    Win w;
    Player v;
    v.p->attach(&w.e);
    v.p->SetRate(c.rate);
    v.eng->interval = c.interval;
    v.eng->state = c.state;
    v.eng->havePicture = true;
    // Attaching may already have set a timer. It is cancelled through the player and the window's
    // list emptied, so the count below covers just what this tick schedules.
    v.p->cancelTick();
    w.e.timers.clear();
    v.p->tick();
    if (c.want.count() < 0) {
      EXPECT_TRUE(w.e.timers.empty()) << c.name;
    } else {
      ASSERT_EQ(w.e.timers.size(), 1u) << c.name;
      EXPECT_EQ(w.e.timers[0]->at - w.host.now(), c.want) << c.name;
    }
  }
}

// A tick that does not come from the pending timer replaces that timer: left
// pending, it would tick a second time, and each later news of a playing video
// would add one more timer ticking at the frame rate.
TEST(VideoPlayer, ATickOutsideItsTimerLeavesOnePending) {
  struct Case {
    const char* name;
    std::function<void(Win& a, Win& b, Player& v)> tickNow;
  };
  // Three ways to tick without the pending timer firing: a posted wake, a hook of the window, and
  // a change of driving window.
  const Case kCases[] = {
      {"the engine's news",
       [](Win& a, Win&, Player& v) {
         v.eng->news();
         a.host.drain();
       }},
      {"the window's reduced-motion hook", [](Win& a, Win&, Player&) { a.e.reduceChanged(); }},
      {"another window takes over",
       [](Win& a, Win& b, Player& v) {
         a.host.occludedOn = true;
         v.p->attach(&b.e);
         ASSERT_EQ(v.p->driver(), &b.e);
       }},
  };
  for (const auto& c : kCases) {
    Win a, b;
    Player v;
    v.eng->state = media::StateReady;
    v.eng->havePicture = true;
    v.p->attach(&a.e);
    ASSERT_FALSE(v.p->held) << c.name;
    // The starting point: a ready, playing video has one timer after attach. Without this check, a
    // final count of one could come from a player that had scheduled nothing before.
    ASSERT_EQ(a.e.timers.size(), 1u) << c.name;
    c.tickNow(a, b, v);
    // Both windows are summed because a takeover must move the timer: one left in the old window
    // beside one in the new would make two.
    EXPECT_EQ(a.e.timers.size() + b.e.timers.size(), 1u) << c.name;
  }
}

// The player is paused, so frame pacing sets no timer and any timer seen here belongs to the wait
// for the sought picture. A negative target is clamped: -5 s reaches the engine as 0.
TEST(VideoPlayer, SeekPollsUntilAPictureArrives) {
  Win w;
  Player v;
  v.p->attach(&w.e);
  v.p->Pause();
  v.p->Seek(seconds(-5));
  EXPECT_EQ(v.eng->calls.back(), "seek 0");
  v.p->cancelTick();
  w.e.timers.clear();
  w.host.advance(seconds(2));  // past the short wait, within the long one
  v.p->tick();
  ASSERT_EQ(w.e.timers.size(), 1u);
  EXPECT_EQ(w.e.timers[0]->at - w.host.now(), milliseconds(16));
  // A new picture ends the long wait.
  v.eng->havePicture = v.eng->fresh = true;
  v.p->cancelTick();
  w.e.timers.clear();
  v.p->tick();
  EXPECT_TRUE(w.e.timers.empty());
}

// A rate that is zero, negative or not finite becomes 1, and the engine gets that 1. Volume is
// clamped to 0..1 instead, so 1.5 and infinity give 1 and -0.2 gives 0.
TEST(VideoPlayer, RateAndVolume) {
  struct Case {
    double in, want_rate;
  };
  const Case kRates[] = {{0, 1}, {-1, 1}, {NAN, 1}, {INFINITY, 1}, {-INFINITY, 1}, {2, 2}};
  for (const auto& c : kRates) {
    Player v;
    v.p->SetRate(c.in);
    EXPECT_EQ(v.p->rate, c.want_rate) << c.in;
    EXPECT_EQ(v.eng->rates.back(), c.want_rate) << c.in;
  }
  struct Vol {
    double in, want;
  };
  const Vol kVolumes[] = {{1.5, 1}, {-0.2, 0}, {0.5, 0.5}, {INFINITY, 1}};
  for (const auto& c : kVolumes) {
    Player v;
    v.p->SetVolume(c.in);
    EXPECT_EQ(v.p->volume, c.want) << c.in;
  }
  // NaN has no nearest volume, so the call is dropped: the stored value stays 1 and the engine
  // hears nothing.
  Player v;
  v.p->SetVolume(NAN);
  EXPECT_EQ(v.p->volume, 1);
  EXPECT_TRUE(v.eng->volumes.empty());
}

TEST(VideoPlayer, PlayAfterTheEndRestarts) {
  Win w;
  Player v;
  v.p->attach(&w.e);
  v.eng->state = media::StateEnded;
  v.eng->position = seconds(10);
  v.p->tick();
  EXPECT_TRUE(v.p->Ended());
  EXPECT_FALSE(v.p->IsPlaying());
  v.eng->calls.clear();
  // The seek must come before the play, or the engine would be told to play at its end. The fake
  // still answers Ended, so the Ready checked below was set by the player itself, without waiting
  // for a tick.
  v.p->Play();
  EXPECT_EQ(v.eng->calls, (std::vector<std::string>{"seek 0", "play"}));
  EXPECT_EQ(v.p->state, media::StateReady);
}

TEST(VideoPlayer, FailureIsPublished) {
  Win w;
  Player v;
  v.p->attach(&w.e);
  v.eng->state = media::StateFailed;
  v.eng->failure = Error("video: decoding failed");
  v.p->tick();
  ASSERT_TRUE(v.p->Err().has_value());
  EXPECT_EQ(v.p->Err()->Message(), "video: decoding failed");
  EXPECT_FALSE(v.p->IsPlaying());
}

// The effect runs once when made. Publishing an equal status must not run it again; Pause changes
// the playing flag, which gives the second run.
TEST(VideoPlayer, UnchangedStatusWakesNobody) {
  Win w;
  Player v;
  int runs = 0;
  auto root = reactive::NewRoot();
  root.Run([&] {
    reactive::NewEffect([&] {
      v.p->IsPlaying();
      runs++;
    });
  });
  v.p->publish();
  v.p->publish();
  EXPECT_EQ(runs, 1);
  v.p->Pause();
  EXPECT_EQ(runs, 2);
  root.Dispose();
}

// Steps round down to a multiple of 250 ms: 1240 gives 1000 and 1250 gives 1250. Position() still
// answers the exact 1240, so a view gets at most a few updates a second without losing precision.
TEST(VideoPlayer, PositionSignalMovesInQuarterSeconds) {
  Player v;
  v.eng->position = milliseconds(1240);
  v.p->publish();
  EXPECT_EQ(v.p->pos.Peek(), milliseconds(1000));
  EXPECT_EQ(v.p->Position(), milliseconds(1240));
  v.eng->position = milliseconds(1250);
  v.p->publish();
  EXPECT_EQ(v.p->pos.Peek(), milliseconds(1250));
}

// The second Close must not reach the engine again. The window stays attached so that news after
// closing would have somewhere to post if the wake were still set.
TEST(VideoPlayer, CloseIsFinal) {
  Win w;
  Player v;
  v.p->attach(&w.e);
  v.p->Close();
  v.p->Close();
  EXPECT_EQ(v.eng->closes.load(), 1);
  v.eng->calls.clear();
  v.p->Play();
  v.p->Pause();
  v.p->Seek(seconds(3));
  EXPECT_TRUE(v.eng->calls.empty());
  EXPECT_FALSE(v.p->IsPlaying());
  EXPECT_FALSE(v.p->Ended());
  // The setters still store and pass on their values.
  v.p->SetMuted(true);
  v.p->SetRate(2);
  EXPECT_TRUE(v.p->Muted());
  EXPECT_EQ(v.eng->rates.back(), 2);
  v.eng->news();
  EXPECT_EQ(w.host.pending(), 0u);
}

TEST(VideoPlayer, DiscardedUnclosedClosesItsEngineInTheBackground) {
  auto eng = std::make_shared<fakeEngine>();
  { auto p = VideoPlayer::NewEngineVideoPlayer(eng); }
  // Joining makes the close count final; reading it earlier would race with the background thread.
  joinVideoCloses();
  EXPECT_EQ(eng->closes.load(), 1);
  // The engine no longer reaches any player.
  eng->news();
}

// Dropping players one after another keeps no thread of each: a clean-up
// that has finished is joined when the next one starts.
TEST(VideoPlayer, FinishedBackgroundClosesAreNotKept) {
  // Clears what earlier tests may have left, so the count below covers the twenty players dropped
  // here.
  joinVideoCloses();
  for (int i = 0; i < 20; i++) {
    auto eng = std::make_shared<fakeEngine>();
    { auto p = VideoPlayer::NewEngineVideoPlayer(eng); }
    // The engine is closed once the clean-up has run; wait for that, bounded.
    for (int k = 0; k < 5000 && eng->closes.load() == 0; k++) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(eng->closes.load(), 1);
  }
  // The bound is loose on purpose: the fake counts the close from inside the job, so a thread may
  // still be finishing when the next clean-up starts and be kept for a while.
  EXPECT_LE(videoClosesKept(), 10u);
  joinVideoCloses();
  EXPECT_EQ(videoClosesKept(), 0u);
}

// A picture whose read-back fills W * H * 4 bytes with 7 and counts the reads. assign keeps the
// allocation of a buffer that is large enough, which lets a test follow one buffer by its address.
// The counter must outlive the picture and any image that took over its read-back.
media::Picture pictureOf(int64_t W, int64_t H, int* reads) {
  media::Picture pic;
  pic.W = W;
  pic.H = H;
  pic.Surface = std::make_shared<scene::Surface>();
  pic.RGBA = [reads, W, H](std::vector<uint8_t> buf) -> std::optional<std::vector<uint8_t>> {
    if (reads) (*reads)++;
    buf.assign(static_cast<size_t>(W * H * 4), 7);
    return buf;
  };
  return pic;
}

TEST(VideoPlayer, PicturesIntoTheBitmap) {
  Win w;
  Player v;
  v.p->attach(&w.e);
  int reads = 0;
  v.p->showPicture(pictureOf(4, 2, &reads));
  auto first = v.p->bmp->img;
  EXPECT_EQ(v.p->bmp->Size(), (std::pair<int64_t, int64_t>{4, 2}));
  const uint64_t ver = first->Version();
  v.p->showPicture(pictureOf(4, 2, &reads));
  EXPECT_EQ(v.p->bmp->img, first) << "same size: the image is kept";
  // The image object is the same, so the higher version is what tells a reader that its pixels
  // changed.
  EXPECT_EQ(first->Version(), ver + 1);
  ASSERT_TRUE(first->Restore);
  // A reader keeps what the hook returns as the image's pixels.
  first->Pix = first->Restore();
  EXPECT_EQ(first->Pix.size(), 32u);
  // Two pictures were shown but one was read back: pixels are fetched when Restore is called, not
  // for each picture.
  EXPECT_EQ(reads, 1);
  // The bitmap holds one buffer: the pixels are not copied aside as well.
  EXPECT_TRUE(v.p->bmp->videoPix.empty());
  // The read-back buffer is kept for the next read.
  const uint8_t* buffer = first->Pix.data();
  const uint8_t* handed = nullptr;
  media::Picture next = pictureOf(4, 2, &reads);
  // The capture copies the old read-back before the assignment replaces it, so the wrapper calls
  // the original and not itself.
  next.RGBA = [&handed, inner = next.RGBA](std::vector<uint8_t> buf) {
    handed = buf.data();
    return inner(std::move(buf));
  };
  v.p->showPicture(next);
  // Showing the next picture took the 32 bytes (4 x 2 x 4) out of the image and set them aside.
  // The equal addresses below prove that this same allocation was handed to the next read and came
  // back as the pixels.
  EXPECT_EQ(v.p->bmp->videoPix.size(), 32u);
  first->Pix = first->Restore();
  EXPECT_EQ(handed, buffer);
  EXPECT_EQ(first->Pix.data(), buffer);
  v.p->showPicture(pictureOf(8, 2, &reads));
  EXPECT_NE(v.p->bmp->img, first);
  EXPECT_EQ(v.p->bmp->Size(), (std::pair<int64_t, int64_t>{8, 2}));
}

// A bitmap the cache had released, or that came from a decoded file, must
// not bring back the old pixels over the video's.
TEST(VideoPlayer, PictureRevivesAReleasedBitmap) {
  struct Case {
    const char* name;
    int64_t w, h;  // the picture, after a first one of 4 x 2
    bool keepsLevels;
  };
  const Case kCases[] = {
      {"same size", 4, 2, true},
      {"new size drops the levels", 6, 2, false},
  };
  for (const auto& c : kCases) {
    Player v;
    // The first picture creates the image, so the second one meets a bitmap that already has one.
    v.p->showPicture(pictureOf(4, 2, nullptr));
    Bitmap& b = *v.p->bmp;
    auto level = std::make_shared<scene::Image>();
    level->Restore = [] { return std::vector<uint8_t>{1}; };
    level->Dropped = [] {};
    b.levels.push_back(level);
    // From here the bitmap is put by hand into the state of a released one with a way to remake
    // its old pixels; each of these fields is checked after the next picture.
    b.fresh = 1;
    b.released = true;
    b.kept = false;
    b.remake = []() -> Result<std::shared_ptr<scene::Image>> { return std::make_shared<scene::Image>(); };
    // src stays alive to the end of the loop body, so an expired source below means the link was
    // cut and not that the picture died.
    auto src = std::make_shared<const scene::Picture>();
    b.source = src;
    v.p->showPicture(pictureOf(c.w, c.h, nullptr));
    EXPECT_FALSE(b.released) << c.name;
    EXPECT_TRUE(b.kept) << c.name;
    EXPECT_FALSE(b.remake) << c.name;
    EXPECT_TRUE(b.source.expired()) << c.name;
    EXPECT_EQ(b.fresh, 0) << c.name;
    EXPECT_EQ(b.levels.size(), c.keepsLevels ? 1u : 0u) << c.name;
    // The hooks go in both cases, also from a level that was dropped from the list: the test's own
    // pointer keeps it reachable. Otherwise the level could still bring back pixels of the old
    // content.
    EXPECT_FALSE(level->Restore) << c.name;
    EXPECT_FALSE(level->Dropped) << c.name;
    ASSERT_TRUE(b.img->Restore) << c.name << ": the picture's own read-back";
    EXPECT_EQ(b.img->Restore().size(), static_cast<size_t>(c.w * c.h * 4)) << c.name;
  }
}

// Durations and positions that platform frameworks answer in seconds.
TEST(MediaSeconds, SaturateAndTreatNonsenseAsUnknown) {
  struct Case {
    double s;
    media::Duration want;
  };
  const Case kCases[] = {
      {2.0, seconds(2)},
      {0.25, milliseconds(250)},
      {0, nanoseconds(0)},
      {-1, nanoseconds(0)},
      {std::nan(""), nanoseconds(0)},
      {INFINITY, nanoseconds(0)},
      {-INFINITY, nanoseconds(0)},
      {1e300, media::Duration::max()},
      {9.3e9, media::Duration::max()},
  };
  for (const auto& c : kCases) EXPECT_EQ(media::FromSeconds(c.s), c.want) << c.s;
}

// ---- the Video element ----

struct ViewWin {
  testing::TestHost host;
  engine e{&host};
  ViewWin() {
    e.width = 200;
    e.height = 200;
  }
  // The size laid out for a node; it follows a new picture once frame() has run.
  std::pair<float, float> size(nodeID id) { return {e.n(id).w, e.n(id).h}; }
};

TEST(VideoElement, MadeOutsideAViewRaises) {
  Player v;
  const std::vector<std::shared_ptr<VideoPlayer>> players{v.p, nullptr};
  // A missing player raises too, so the check for a view comes before the check for a player. The
  // empty list at the end shows that the raise happens before anything is attached.
  for (const auto& p : players) {
    try {
      Video(p);
      ADD_FAILURE() << "no misuse raised";
    } catch (const Misuse& m) {
      EXPECT_STREQ(m.what(), "ui.Video made outside a view: make elements in a view, Show, For or Dynamic");
    }
  }
  EXPECT_TRUE(v.p->in.empty());
}

// A null player still yields a real node, so a view can place the element before it has a video.
TEST(VideoElement, NoPlayerGivesAnEmptyImage) {
  ViewWin w;
  ImageElement el;
  w.e.mount([&] { el = Video(nullptr); });
  ASSERT_TRUE(el.node());
  ASSERT_TRUE(el.st);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(el.st->src));
}

TEST(VideoElement, AttachesAndTakesTheSizeOfThePictures) {
  ViewWin w;
  Player v;
  ImageElement el;
  w.e.mount([&] { Row().Children([&] { el = Video(v.p); }); });
  ASSERT_TRUE(el.node());
  EXPECT_EQ(v.p->in.size(), 1u);
  EXPECT_EQ(v.p->driver(), &w.e);
  EXPECT_EQ(v.p->views, std::vector<Element>{el});
  EXPECT_EQ(v.p->bmp->views, std::vector<Element>{el}) << "the image element shows the player's bitmap";
  EXPECT_FALSE(v.p->held) << "an audible video plays once shown";
  EXPECT_EQ(v.eng->calls, std::vector<std::string>{"play"});
  w.e.frame(w.host.now());
  EXPECT_EQ(w.size(el.id), (std::pair<float, float>{0, 0})) << "no picture, no size";
  v.p->showPicture(pictureOf(40, 20, nullptr));
  // The new picture only marks the element; the size changes in the frame that follows.
  EXPECT_TRUE(w.e.n(el.id).dirty & kDirtyPaint);
  w.e.frame(w.host.now());
  EXPECT_EQ(w.size(el.id), (std::pair<float, float>{40, 20}));
  v.p->showPicture(pictureOf(60, 30, nullptr));
  w.e.frame(w.host.now());
  EXPECT_EQ(w.size(el.id), (std::pair<float, float>{60, 30})) << "a size change mid-stream";
}

// Two elements in one window make two entries in the player but one in the window's list, so the
// window must stay listed until the second is gone.
TEST(VideoElement, DisposedOwnersDetach) {
  struct Case {
    const char* name;
    bool muted;
    bool pausedAtEnd;  // the engine is held once the last element goes
  };
  const Case kCases[] = {
      {"audible keeps playing without pictures", false, false},
      {"muted is held", true, true},
  };
  for (const auto& c : kCases) {
    ViewWin w;
    Player v;
    v.p->SetMuted(c.muted);
    // The owners live outside the mount so that each element can be disposed on its own while the
    // window stays up.
    reactive::Owner first, second;
    ImageElement x, y;
    w.e.mount([&] {
      first = reactive::NewRoot();
      second = reactive::NewRoot();
      first.Run([&] { x = Video(v.p); });
      second.Run([&] { y = Video(v.p); });
    });
    EXPECT_EQ(v.p->in.size(), 2u) << c.name << ": one entry per element";
    first.Dispose();
    EXPECT_EQ(v.p->in.size(), 1u) << c.name;
    EXPECT_EQ(v.p->views, std::vector<Element>{y}) << c.name;
    EXPECT_EQ(v.p->driver(), &w.e) << c.name;
    ASSERT_TRUE(w.e.videos) << c.name;
    EXPECT_EQ(w.e.videos->players.size(), 1u) << c.name << ": the window still shows it";
    v.eng->calls.clear();
    second.Dispose();
    EXPECT_TRUE(v.p->in.empty()) << c.name;
    EXPECT_TRUE(v.p->views.empty()) << c.name;
    EXPECT_EQ(v.p->driver(), nullptr) << c.name;
    EXPECT_TRUE(w.e.videos->players.empty()) << c.name;
    EXPECT_EQ(v.p->held, c.pausedAtEnd) << c.name;
    const bool paused = std::find(v.eng->calls.begin(), v.eng->calls.end(), "pause") != v.eng->calls.end();
    EXPECT_EQ(paused, c.pausedAtEnd) << c.name;
  }
}

// The window goes first: its views' clean-ups must leave the player with no
// driving window rather than a dangling one.
TEST(VideoElement, PlayerOutlivesItsWindow) {
  Player v;
  {
    ViewWin w;
    w.e.mount([&] { Video(v.p); });
    ASSERT_EQ(v.p->driver(), &w.e);
  }
  EXPECT_EQ(v.p->driver(), nullptr);
  EXPECT_TRUE(v.p->views.empty());
  // News after the window went reaches nobody.
  v.eng->news();
  // Playing must work with no window to schedule in.
  v.p->Play();
  EXPECT_TRUE(v.p->IsPlaying());
}

// The element follows its window's hidden signal: a muted video stops
// decoding while hidden and resumes when shown again.
TEST(VideoElement, HiddenWindowHoldsAMutedVideo) {
  ViewWin w;
  Player v;
  v.p->SetMuted(true);
  w.e.mount([&] { Video(v.p); });
  ASSERT_TRUE(w.e.hiddenSig) << "the element reads the window's hidden signal";
  EXPECT_FALSE(v.p->held);
  v.eng->calls.clear();
  w.e.hiddenSig->Set(true);
  EXPECT_TRUE(v.p->held);
  EXPECT_EQ(v.eng->calls, std::vector<std::string>{"pause"});
  w.e.hiddenSig->Set(false);
  EXPECT_FALSE(v.p->held);
  EXPECT_EQ(v.eng->calls, (std::vector<std::string>{"pause", "play"}));
}

// What reacts to the last tick that the old driving window runs may remove the
// player's other element too: the player then has no window left, and a muted
// video must not go on decoding, driven by a window that no longer shows it.
TEST(VideoElement, ElementRemovedByTheLastTickOfItsWindow) {
  ViewWin a, b;
  Player v;
  v.p->SetMuted(true);
  reactive::Owner ra, rb;
  a.e.mount([&] {
    ra = reactive::NewRoot();
    ra.Run([&] { Video(v.p); });
  });
  b.e.mount([&] {
    rb = reactive::NewRoot();
    rb.Run([&] { Video(v.p); });
  });
  ASSERT_EQ(v.p->driver(), &a.e);
  ASSERT_FALSE(v.p->held);
  // The view of the second window hides its video once the video has ended.
  auto watcher = reactive::NewRoot();
  bool removed = false;
  watcher.Run([&] {
    reactive::NewEffect([&] {
      if (v.p->Ended() && !removed) {
        removed = true;
        rb.Dispose();
      }
    });
  });
  // Set without a tick, so the player first learns of the end from the tick that the disposal
  // below causes.
  v.eng->state = media::StateEnded;
  ra.Dispose();
  // Proves the nested removal really happened; without it the checks below could pass on a plain
  // detach.
  ASSERT_TRUE(removed);
  EXPECT_TRUE(v.p->in.empty());
  EXPECT_EQ(v.p->driver(), nullptr);
  EXPECT_TRUE(v.p->held);
  EXPECT_TRUE(a.e.timers.empty());
  EXPECT_TRUE(b.e.timers.empty()) << "no ticks in a window that shows nothing of it";
  watcher.Dispose();
}

}  // namespace
}  // namespace vesk::ui::video
