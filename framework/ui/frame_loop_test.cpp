/*
 * Drives frame loops through a real engine on a test host, producing frames by hand. The tests
 * start, stop, dispose of and destroy loops, between frames or from inside a callback, and then
 * look at which callbacks ran, what the engine's list holds and whether more frames were
 * requested. Others check the time a callback is given, the batching of signal writes, and that a
 * loop outliving its engine or its reactive owner is left harmlessly gone.
 */
#include "framework/ui/frame_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/reactive/owner.h"
#include "framework/internal/reactive/signal.h"
#include "framework/internal/reactive/effect.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

// The host is declared before the engine that points to it, so it is built first and destroyed
// last. The frame in the constructor gets the first layout and paint out of the way, so later
// frame requests can be put down to the loops.
struct Window {
  testing::TestHost host;
  std::unique_ptr<engine> e = std::make_unique<engine>(&host);
  Window() {
    e->width = 200;
    e->height = 100;
    e->mount([] {});
    Frame();
  }
  void Frame() { e->frame(host.now()); }
  // Null until the engine's first loop is constructed, since FrameLoop's constructor makes the
  // list. The engine stores it as the base type, hence the cast.
  frameLoops* list() { return static_cast<frameLoops*>(e->loops.get()); }
};

TEST(FrameLoop, StartStopAndTheList) {
  Window w;
  std::vector<std::string> calls;
  FrameLoop a(w.e.get(), [&](const ui::Frame&) { calls.push_back("a"); return true; });
  FrameLoop b(w.e.get(), [&](const ui::Frame&) { calls.push_back("b"); return true; });
  EXPECT_FALSE(w.e->moves());  // no list yet
  const int asked = w.host.frameRequests;
  b.Start();
  a.Start();
  b.Start();  // already running: still once in the list
  // Only the first Start reaches the host. It leaves the engine's asked flag set, and further
  // wakes return early until a frame clears it.
  EXPECT_EQ(w.host.frameRequests, asked + 1);
  ASSERT_NE(w.list(), nullptr);
  // Start order decides, not the order in which the loops were made; the calls below follow it
  // too.
  EXPECT_EQ(w.list()->list, (std::vector<FrameLoop*>{&b, &a}));
  EXPECT_TRUE(w.e->moves());
  EXPECT_TRUE(w.e->needsFrame());
  w.Frame();
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"}));
  b.Stop();
  b.Stop();
  EXPECT_EQ(w.list()->list, (std::vector<FrameLoop*>{&a}));
  a.Stop();
  EXPECT_FALSE(w.e->moves());
  EXPECT_FALSE(w.e->needsFrame());
  calls.clear();
  w.Frame();
  EXPECT_TRUE(calls.empty());
}

TEST(FrameLoop, FalseReturnStopsAndReleasesFrames) {
  Window w;
  int ran = 0;
  FrameLoop once(w.e.get(), [&](const ui::Frame&) { ran++; return false; });
  once.Start();
  w.Frame();
  EXPECT_EQ(ran, 1);
  // The run stops the loop as soon as its callback returns false. That is before the end of the
  // frame, where a loop still running would have made the engine ask for another.
  EXPECT_FALSE(once.Running());
  EXPECT_FALSE(w.e->moves());
  const int asked = w.host.frameRequests;
  w.Frame();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(w.host.frameRequests, asked);  // nothing holds frames open
}

// What one callback does to the others within the same frame.
TEST(FrameLoop, ChangesMadeDuringARun) {
  Window w;
  std::vector<std::string> calls;
  std::unique_ptr<FrameLoop> late, victim;
  // The run walks a copy of the list. Stop blanks the victim's slot in that copy, while Start adds
  // late to the list only. In the second frame both calls return early, because victim is already
  // stopped and late already runs.
  FrameLoop first(w.e.get(), [&](const ui::Frame&) {
    calls.push_back("first");
    victim->Stop();
    late->Start();
    return true;
  });
  victim = std::make_unique<FrameLoop>(w.e.get(), [&](const ui::Frame&) {
    calls.push_back("victim");
    return true;
  });
  late = std::make_unique<FrameLoop>(w.e.get(), [&](const ui::Frame&) {
    calls.push_back("late");
    return true;
  });
  first.Start();
  victim->Start();
  w.Frame();
  // The stopped one is skipped, the one started waits for the next frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  w.Frame();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));
}

TEST(FrameLoop, DestroyedByAnEarlierCallback) {
  Window w;
  int second_ran = 0;
  auto second = std::make_unique<FrameLoop>(w.e.get(), [&](const ui::Frame&) {
    second_ran++;
    return true;
  });
  FrameLoop first(w.e.get(), [&](const ui::Frame&) {
    // Destroys a loop whose turn in this run is still to come. Its destructor calls Stop, which
    // replaces its pointer in the run's copy with null, so the run never follows a freed address.
    second.reset();
    return true;
  });
  first.Start();
  second->Start();
  w.Frame();
  EXPECT_EQ(second_ran, 0);
  EXPECT_EQ(w.list()->list, (std::vector<FrameLoop*>{&first}));
}

TEST(FrameLoop, Deltas) {
  struct Case {
    const char* name;
    milliseconds before_first;  // clock step between Start and the first frame
    milliseconds frame_offset;  // the frame time relative to the clock
    milliseconds want;
  };
  // The second case starts at T and gets a frame at T - 5 ms, so the negative delta is raised to
  // zero. The loop still records T - 5 ms as its last time, and the next frame at T + 16 ms
  // therefore reports 21 ms.
  const Case kCases[] = {
      {"from the start", milliseconds(30), milliseconds(0), milliseconds(30)},
      {"frame time before the start", milliseconds(0), milliseconds(-5), milliseconds(0)},
  };
  for (const auto& c : kCases) {
    Window w;
    std::vector<std::chrono::nanoseconds> deltas;
    std::vector<Time> nows;
    FrameLoop l(w.e.get(), [&](const ui::Frame& f) {
      deltas.push_back(f.Delta);
      nows.push_back(f.Now);
      return true;
    });
    l.Start();
    w.host.advance(c.before_first);
    const Time t = w.host.now() + c.frame_offset;
    w.e->frame(t);
    ASSERT_EQ(deltas.size(), 1u) << c.name;
    EXPECT_EQ(deltas[0], c.want) << c.name;
    EXPECT_EQ(nows[0], t) << c.name;
    w.host.advance(milliseconds(16));
    w.Frame();
    ASSERT_EQ(deltas.size(), 2u) << c.name;
    EXPECT_EQ(deltas[1], w.host.now() - t) << c.name;
  }
}

TEST(FrameLoop, CallbacksAreBatched) {
  Window w;
  auto sig = reactive::NewSignal(0);
  std::vector<int> seen;
  auto root = reactive::NewRoot();
  // The effect runs once on creation, which accounts for the leading 0 in seen.
  root.Run([&] { reactive::NewEffect([&] { seen.push_back(sig.Get()); }); });
  // Both loops run inside one engine::handle call. The second callback already reads the first
  // one's write, so the value goes from 0 to 1 to 2, but the effect waits for the end of the batch
  // and sees only 2.
  FrameLoop a(w.e.get(), [&](const ui::Frame&) { sig.Set(sig.Peek() + 1); return true; });
  FrameLoop b(w.e.get(), [&](const ui::Frame&) { sig.Set(sig.Peek() + 1); return true; });
  a.Start();
  b.Start();
  w.Frame();
  // One effect run after both writes, not one per loop.
  EXPECT_EQ(seen, (std::vector<int>{0, 2}));
  root.Dispose();
}

TEST(FrameLoop, DisposeIsFinal) {
  Window w;
  int ran = 0;
  FrameLoop l(w.e.get(), [&](const ui::Frame&) { ran++; return true; });
  l.Start();
  l.dispose();
  EXPECT_TRUE(l.Gone());
  EXPECT_FALSE(l.Running());
  // Start returns early on a loop that is gone, so it neither joins the list nor wakes the engine.
  l.Start();
  w.Frame();
  EXPECT_EQ(ran, 0);
  EXPECT_FALSE(w.e->moves());
}

TEST(FrameLoop, OwnerDisposalEndsTheLoop) {
  Window w;
  FrameLoop l(w.e.get(), [](const ui::Frame&) { return true; });
  auto owner = reactive::NewRoot();
  // The clean-up is registered with the current owner, so the call has to be made inside Run.
  owner.Run([&] { l.disposeWithOwner(); });
  l.Start();
  owner.Dispose();
  EXPECT_TRUE(l.Gone());
  EXPECT_FALSE(w.e->moves());
  // A loop freed before its owner leaves a clean-up that does nothing.
  auto owner2 = reactive::NewRoot();
  {
    FrameLoop gone(w.e.get(), [](const ui::Frame&) { return true; });
    // The clean-up holds a shared slot with the loop's address. The destructor sets that slot to
    // null at the end of this block, and the later Dispose finds nothing to stop.
    owner2.Run([&] { gone.disposeWithOwner(); });
    gone.Start();
  }
  owner2.Dispose();
  EXPECT_FALSE(w.e->moves());
}

TEST(FrameLoop, ClosingTheEngineLeavesLoopsGone) {
  // Running, stopped and never started loops alike: a Start after the close
  // must not reach the freed engine.
  Window w;
  FrameLoop a(w.e.get(), [](const ui::Frame&) { return true; });
  FrameLoop b(w.e.get(), [](const ui::Frame&) { return true; });
  FrameLoop stopped(w.e.get(), [](const ui::Frame&) { return true; });
  // Never in the list of running loops; the engine reaches it on closing only through the list of
  // all loops, which the constructor joins.
  FrameLoop idle(w.e.get(), [](const ui::Frame&) { return true; });
  a.Start();
  b.Start();
  stopped.Start();
  stopped.Stop();
  {
    // Destroyed while running, so it must leave both lists. A pointer left behind would make the
    // close below write to a freed loop.
    FrameLoop shortLived(w.e.get(), [](const ui::Frame&) { return true; });
    shortLived.Start();
  }
  // The loops outlive the engine from here on. Their own destructors run at the end of the test
  // and must find no engine to unregister from.
  w.e.reset();
  for (FrameLoop* l : {&a, &b, &stopped, &idle}) {
    EXPECT_TRUE(l->Gone());
    EXPECT_FALSE(l->Running());
    EXPECT_EQ(l->e, nullptr);
    l->Start();  // gone: nothing, and no engine is touched
    EXPECT_FALSE(l->Running());
  }
}

TEST(FrameLoop, EngineTime) {
  Window w;
  w.host.advance(milliseconds(40));
  EXPECT_EQ(w.e->time(), w.host.now());  // outside a frame: the host's clock
  // Set 7 ms behind the host's clock so that the two sources differ. Inside the frame, time() must
  // give the frame's time and not the clock's.
  const Time frame_at = w.host.now() - milliseconds(7);
  Time seen{};
  FrameLoop l(w.e.get(), [&](const ui::Frame&) {
    seen = w.e->time();
    return false;
  });
  l.Start();
  w.e->frame(frame_at);
  EXPECT_EQ(seen, frame_at);
}

}  // namespace
}  // namespace vesk::ui
