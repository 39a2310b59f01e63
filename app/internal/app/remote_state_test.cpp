/*
 * Exercises the App side of the phone remote: handing a request thread's call to the UI queue,
 * switching the server on and off, building the state a phone is sent, and the speed and time
 * conversions around it. The tests play the UI thread themselves, so a call queued from another
 * thread runs only when a test drains the queue with Step or drain. Inputs are written straight to
 * the App's signals and fields, and results are read back with Peek or from a freshly built
 * remote::State. The time limits are met by adjusting remoteUITimeout or by replacing steadyClock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/internal/app/remote_adapter.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/base/testing/raw_http.h"
#include "framework/base/testing/temp_dir.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;

// A request thread's call, answered while the test drives the UI queue.
template <typename F>
auto onRequestThread(F fn) {
  // launch::async forces a second thread. A deferred call would run only inside get, on the test's
  // own thread, and nobody would be left to drain the queue it waits for.
  return std::async(std::launch::async, std::move(fn));
}

TEST(RemoteCallOnUI, RunsOnceOrNeverAndReportsWhatRan) {
  {
    AppHarness::Options o;
    // Without a main context there is no UI queue to hand the call to, so RemoteState must report
    // that instead of waiting for an answer.
    o.main_context = false;
    AppHarness h(o);
    auto got = h.app().RemoteState(vesk::Context::Background());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "remote: player UI unavailable");
  }
  AppHarness h;
  App& a = h.app();
  // Short enough to wait out in the undrained case, and half of the 600ms sleep further down, so
  // that function is sure to end after the limit.
  a.remoteUITimeout = 300ms;
  // Answered while the UI thread runs.
  {
    // Each pass of the loop below waits up to 5ms for the answer and then runs the queue once, so
    // the call is picked up well within the limit.
    auto f = onRequestThread([&] {
      return a.callOnUI<int>(vesk::Context::Background(), []() -> vesk::Result<int> { return 7; });
    });
    while (f.wait_for(5ms) != std::future_status::ready) h.Step();
    auto got = f.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 7);
  }
  // The queue stays undrained past the limit: the caller gives up and the
  // function never runs, also when the queue is drained afterwards.
  {
    std::atomic<int> ran{0};
    // Called on the test's own thread, the only one that drains this queue, so the wait can end
    // only by running into the limit.
    auto got = a.callOnUI<int>(vesk::Context::Background(), [&]() -> vesk::Result<int> { return ++ran; });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().IsDeadline()) << got.error().Message();
    // The queue may still hold the abandoned call. Draining it must not run the function, whose
    // captures could be gone by then in real use.
    h.Step();
    EXPECT_EQ(ran.load(), 0);
  }
  // A function that started before the limit and ends after it is reported,
  // so that the phone never sends a command that acted a second time.
  {
    std::atomic<bool> started{false};
    auto f = onRequestThread([&] {
      return a.callOnUI<int>(vesk::Context::Background(), [&]() -> vesk::Result<int> {
        started = true;
        // The function starts within the 300ms limit and ends at about 600ms. The caller must then
        // wait for the value 9 and not report a deadline for work that did happen.
        std::this_thread::sleep_for(600ms);
        return 9;
      });
    });
    // The function runs inside Step, on this thread, so the loop ends once a Step has executed it.
    // The flag is atomic because the lambda is handed over from another thread.
    while (!started) {
      h.Step();
      std::this_thread::sleep_for(1ms);
    }
    auto got = f.get();
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, 9);
  }
  // The caller's own cancellation ends the wait.
  {
    auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
    // Cancelled before the call is made and with no Step to serve it: the error has to be the
    // cancellation, not the deadline of the case above.
    cancel();
    auto got = a.callOnUI<int>(ctx, []() -> vesk::Result<int> { return 1; });
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().IsCancelled());
  }
}

TEST(RemoteSwitch, OnAndOffWithTheSetting) {
  AppHarness h;
  App& a = h.app();
  // No address to listen on: the switch stays off with the reason, unsaved.
  a.remoteListenAddr = "no-such-host.invalid:1";
  // The .invalid domain is reserved and never resolves, so listening fails on whatever network the
  // test runs.
  a.SetRemoteEnabled(true);
  EXPECT_FALSE(a.remoteEnabled.Peek());
  EXPECT_FALSE(a.remoteErr.Peek().empty());
  EXPECT_FALSE(a.store->Snapshot().RemoteEnabled);
  // Port 0 lets the system pick a free port, so test runs side by side do not collide.
  a.remoteListenAddr = "127.0.0.1:0";
  a.SetRemoteEnabled(true);
  ASSERT_TRUE(a.remoteEnabled.Peek()) << a.remoteErr.Peek();
  EXPECT_TRUE(a.remoteErr.Peek().empty());
  EXPECT_EQ(a.remotePIN.Peek().size(), 6u);
  EXPECT_FALSE(a.remoteAddrs.Peek().empty());
  EXPECT_TRUE(a.store->Snapshot().RemoteEnabled);
  const std::string pin = a.remotePIN.Peek();
  a.RegenerateRemoteCode();
  EXPECT_EQ(a.remotePIN.Peek().size(), 6u);
  a.remoteAddrIdx.Set(99);
  a.syncRemoteMetadata();
  EXPECT_EQ(a.remoteAddrIdx.Peek(), 0) << "an index past the list falls back to the first address";

  // No phone is connected; the count is set by hand so that its reset to 0 on switching off can be
  // seen.
  a.remoteClients.Set(2);
  a.SetRemoteEnabled(false);
  EXPECT_FALSE(a.remoteEnabled.Peek());
  EXPECT_TRUE(a.remotePIN.Peek().empty());
  EXPECT_TRUE(a.remoteAddrs.Peek().empty());
  EXPECT_EQ(a.remoteClients.Peek(), 0) << "shown before the server has finished stopping";
  EXPECT_FALSE(a.store->Snapshot().RemoteEnabled);
  a.RegenerateRemoteCode();  // stopped: nothing
  EXPECT_TRUE(a.remotePIN.Peek().empty());
}

// An App let go without Close while a phone's request waits for its UI thread:
// the App goes on the thread that let it go, never on the request's own
// connection thread, which the server's shutdown would join from itself.
TEST(RemoteSwitch, AppDroppedWhileARequestWaitsForTheUI) {
  // The App is built by hand here because the test must hold the owning pointer itself and drop
  // it. The host and the engine are declared first and so outlive the App.
  vesk::testing::TempDir dir("orvan-app");
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e(&host);
  e.mount([] {});
  std::shared_ptr<App> a = App::New(nullptr, dir.path() + "/images");
  a->setMainUIContext(e.ctx);
  // Long enough that the request still waits when the App is let go.
  a->remoteUITimeout = 5s;
  a->remoteListenAddr = "127.0.0.1:0";
  a->applyRemoteEnabled(true, false);
  ASSERT_TRUE(a->remoteEnabled.Peek()) << a->remoteErr.Peek();
  const int port = a->remoteSrv->Port();
  const std::string tok = a->remoteSrv->currentAuth().token;
  // Empties the queue, so that a pending count above 0 later on can only come from work queued
  // after this point, such as the request.
  host.drain();

  // Port and token are captured by value: the request thread must hold no reference to the App, or
  // it would touch an object this test is about to drop.
  auto asked = onRequestThread([port, tok] {
    return vesk::testing::Exchange(port, "GET", "/api/state", {{std::string(remote::kTokenHeader), tok}});
  });
  // The request's call is queued for the UI thread, which nobody runs.
  for (int i = 0; i < 5000 && host.pending() == 0; ++i) std::this_thread::sleep_for(1ms);
  // The loop above polls for at least 5 seconds before giving up. With nothing pending, the drop
  // below would not meet a waiting request and the test would prove nothing.
  ASSERT_GT(host.pending(), 0u);
  std::weak_ptr<App> weak = a;
  a.reset();
  // The limit of 10s is twice remoteUITimeout, so even a request that waits its full time has
  // ended by now; a longer wait means a deadlock.
  ASSERT_EQ(asked.wait_for(10s), std::future_status::ready);
  (void)asked.get();
  // Expired means that neither the request thread nor the call still in the queue keeps the App
  // alive.
  EXPECT_TRUE(weak.expired());
  // The leftover call runs after its App is gone and must cope with that.
  host.drain();
}

// Makes a session that has an item but no player, so the built state has to take its values from
// the item and the App's signals.
std::shared_ptr<playerSession> sessionOf(emby::BaseItem item) {
  auto s = std::make_shared<playerSession>();
  s->SessionKey = 4;
  s->Item = std::move(item);
  return s;
}

TEST(RemoteStateBuild, TitlesLabelsAndQueue) {
  AppHarness h;
  App& a = h.app();
  struct Case {
    const char* name;
    const char* type;
    const char* item_name;
    const char* series;
    int64_t season, episode, year;
    const char* want_title;
    const char* want_sub;
  };
  // With a series name the series is the title, and the subtitle joins the code and the episode
  // name: season 1, episode 2 gives "S01E02 · Pilot". Otherwise the item's name is the title and
  // the year the subtitle, where a year of 0 counts as unknown.
  const Case kCases[] = {
      {"episode with series and code", "Episode", "Pilot", "Show", 1, 2, 2020, "Show", "S01E02 · Pilot"},
      {"episode without a series name", "Episode", "Pilot", "", 1, 2, 2020, "Pilot", "2020"},
      {"episode without a code keeps the separator", "Episode", "Pilot", "Show", 0, 0, 0, "Show", "· Pilot"},
      {"movie with a year", "Movie", "Film", "", 0, 0, 1999, "Film", "1999"},
      {"movie without a year", "Movie", "Film", "", 0, 0, 0, "Film", ""},
  };
  for (const auto& c : kCases) {
    emby::BaseItem it;
    it.ID = "i1";
    it.Type = c.type;
    it.Name = c.item_name;
    it.SeriesName = c.series;
    it.ParentIndexNumber = c.season;
    it.IndexNumber = c.episode;
    it.ProductionYear = c.year;
    a.player.Set(sessionOf(it));
    const remote::State st = a.buildRemoteStateOnUI();
    EXPECT_TRUE(st.Active) << c.name;
    EXPECT_EQ(st.Title, c.want_title) << c.name;
    EXPECT_EQ(st.Subtitle, c.want_sub) << c.name;
    EXPECT_FALSE(st.HasPoster) << c.name << ": no backend, no poster";
  }

  struct Labels {
    double volume;
    const char* rate;
    double want_volume, want_speed;
  };
  // Volume is a fraction shown as a whole percentage, halves rounded up: 0.125 is 12.5 and gives
  // 13, 0.004 is 0.4 and gives 0. A rate label that does not parse counts as speed 1.
  const Labels kLabels[] = {{0.125, "1.25x", 13, 1.25}, {0.5, "2.0x", 50, 2},   {0.004, "0.5x", 0, 0.5},
                            {0.005, "bogus", 1, 1},     {1, "0.75x", 100, 0.75}, {0.995, "1.0x", 100, 1}};
  for (const auto& l : kLabels) {
    a.playerVolume.Set(l.volume);
    a.playerRate.Set(l.rate);
    const remote::State st = a.buildRemoteStateOnUI();
    EXPECT_EQ(st.Volume, l.want_volume) << l.volume;
    EXPECT_EQ(st.Speed, l.want_speed) << l.rate;
  }

  struct Queue {
    size_t n;
    int64_t i;
    bool prev, next;
  };
  // There is a previous item when the index is above 0 and a next one when it is below n - 1, so
  // index 1 of 3 has both and a single item has neither.
  const Queue kQueues[] = {{1, 0, false, false}, {3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}};
  for (const auto& q : kQueues) {
    ItemList items;
    for (size_t k = 0; k < q.n; ++k) items.push_back(std::make_shared<const emby::BaseItem>());
    a.playerQueue.Set(items);
    a.playerQueueIdx.Set(q.i);
    const remote::State st = a.buildRemoteStateOnUI();
    EXPECT_EQ(st.HasPrev, q.prev) << q.n << "/" << q.i;
    EXPECT_EQ(st.HasNext, q.next) << q.n << "/" << q.i;
  }

  // Sequence numbers grow with every state; the command count is carried.
  a.serverName.Set("");
  a.remoteCmdSeq = 5;
  const remote::State s1 = a.buildRemoteStateOnUI();
  const remote::State s2 = a.buildRemoteStateOnUI();
  // Compared with the state before it, not with a fixed number, because the loops above have
  // already built states and used up sequence numbers.
  EXPECT_EQ(s2.Seq, s1.Seq + 1);
  EXPECT_EQ(s2.CmdSeq, 5u);
  EXPECT_EQ(s2.ServerName, "Orvan");
  EXPECT_TRUE(s2.InstanceID.empty());
  a.player.Set(nullptr);
  const remote::State idle = a.buildRemoteStateOnUI();
  EXPECT_FALSE(idle.Active);
  EXPECT_TRUE(idle.Title.empty());
}

TEST(RemoteStateBuild, ChaptersAndSkipIntro) {
  AppHarness h;
  App& a = h.app();
  emby::BaseItem it;
  it.ID = "e1";
  it.Type = "Episode";
  it.Name = "Pilot";
  // Ticks are 100 nanoseconds long, so one second is 10,000,000 of them.
  it.RunTimeTicks = 600 * 10'000'000LL;  // 10 minutes
  a.player.Set(sessionOf(it));
  auto ch = [](int64_t sec, const char* name) {
    emby::Chapter c;
    c.StartPositionTicks = sec * 10'000'000LL;
    c.Name = name;
    return c;
  };
  // The chapter at -5 seconds must stay in the list, since dropping it would shift the indexes of
  // those after it; only its start is raised to 0.
  a.playerChapters.Set({ch(0, "Cold open"), ch(30, "Opening"), ch(120, "Part A"), ch(-5, "odd")});
  const remote::State st = a.buildRemoteStateOnUI();
  ASSERT_EQ(st.Chapters.size(), 4u);
  EXPECT_EQ(st.Chapters[1].Name, "Opening");
  EXPECT_EQ(st.Chapters[1].Start, 30);
  EXPECT_EQ(st.Chapters[3].Start, 0) << "no positive start: 0";
  EXPECT_EQ(st.Duration, 600) << "the run time when the player knows none";
  // The position is 0 without a player: before the intro window opens.
  a.skipIntroEnabled.Set(true);
  EXPECT_FALSE(a.buildRemoteStateOnUI().CanSkipIntro);
}

TEST(RemotePending, SpeedConfirmedWithinOneHundredth) {
  AppHarness h;
  App& a = h.app();
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  // The clock reads now by reference, so adding to now moves the App's time without sleeping.
  a.steadyClock = [&] { return now; };
  a.setPendingSpeed(1.5);
  EXPECT_EQ(a.effectiveSpeed(1), 1.5);
  // 1999ms after the speed was set it still holds, and at 2001ms it no longer does, which puts the
  // limit at two seconds.
  now += 1999ms;
  EXPECT_EQ(a.effectiveSpeed(1), 1.5);
  now += 2ms;
  EXPECT_EQ(a.effectiveSpeed(1), 1) << "expired";
  a.setPendingSpeed(1.0);
  // 1.004 is within 0.01 of the pending 1.0, so the player's own value is returned and the pending
  // one is cleared before its time runs out.
  EXPECT_EQ(a.effectiveSpeed(1.004), 1.004) << "close enough: confirmed";
  EXPECT_FALSE(a.pendingSpeedSet);
}

TEST(RemoteConversions, SecondsSaturate) {
  struct Case {
    double sec;
    int64_t want;
  };
  // Seconds times 1e9. Converting a double outside the int64_t range is undefined in C++, so such
  // values must be clamped to the nearest limit first, and NaN, which has no nearest limit,
  // becomes 0.
  const Case kCases[] = {{1.5, 1'500'000'000},
                         {-2, -2'000'000'000},
                         {1e300, std::numeric_limits<int64_t>::max()},
                         {-1e300, std::numeric_limits<int64_t>::min()},
                         {std::numeric_limits<double>::infinity(), std::numeric_limits<int64_t>::max()},
                         {std::nan(""), 0}};
  for (const auto& c : kCases) EXPECT_EQ(secondsToNanos(c.sec).count(), c.want) << c.sec;
}

}  // namespace
}  // namespace orvan::app
