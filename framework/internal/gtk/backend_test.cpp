#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/testing/x_server.h"
#include "framework/internal/gtk/testenv_test.h"

namespace vesk::gtk {
namespace {

using testing::Pump;
using testing::TheApp;
using testing::RecordingApp;
using testing::TheBackend;

TEST(Loop, SignalsCoalesceUntilTheDispatchRuns) {
  Backend& b = TheBackend();
  RecordingApp& app = TheApp();
  int idles = b.signal_idles(), before = app.dispatches;
  b.Signal();
  b.Signal();
  EXPECT_EQ(b.signal_idles(), idles + 1);
  ASSERT_TRUE(Pump([&] { return app.dispatches == before + 1; }));
  // A Signal made while the framework drains its queue asks for one more.
  bool again = true;
  app.on_dispatch = [&] {
    if (again) {
      again = false;
      b.Signal();
    }
  };
  b.Signal();
  ASSERT_TRUE(Pump([&] { return app.dispatches == before + 3; }));
  app.on_dispatch = nullptr;
  EXPECT_EQ(b.signal_idles(), idles + 3);
}

TEST(Loop, SignalsFromOtherThreadsReachTheDispatch) {
  Backend& b = TheBackend();
  RecordingApp& app = TheApp();
  int before = app.dispatches;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) b.Signal();
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(Pump([&] { return app.dispatches > before; }));
  testing::Settle(std::chrono::milliseconds(50));
  // However the calls interleaved, nothing stays pending.
  int after = app.dispatches;
  testing::Settle(std::chrono::milliseconds(50));
  EXPECT_EQ(app.dispatches, after);
}

TEST(Loop, PostedClosuresShareOneIdleAndRunInQueueOrder) {
  Backend& b = TheBackend();
  int idles = b.post_idles();
  constexpr int kThreads = 4, kEach = 2500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) b.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(b.post_idles(), idles + 1);
  ASSERT_TRUE(Pump([&] {
    size_t n = 0;
    for (auto& s : seen) n += s.size();
    return n == kThreads * kEach;
  }));
  for (auto& s : seen) {
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(s[static_cast<size_t>(i)], i);
  }
  // A closure posted from inside a drain runs in the next one.
  bool inner = false;
  b.post([&] { b.post([&] { inner = true; }); });
  ASSERT_TRUE(Pump([&] { return inner; }));
  EXPECT_EQ(b.post_idles(), idles + 3);
}

TEST(Loop, StepReturnsWithNothingPendingAndWhenWoken) {
  Backend& b = TheBackend();
  // Drained first, so that the next Step has to wait.
  testing::Settle(std::chrono::milliseconds(100));
  b.Step();  // bounded: returns although nothing comes
  std::atomic<bool> delivered{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delivered = true;
    b.Wake();
  });
  // The framework's wait: step until the result is there.
  for (int i = 0; i < 100 && !delivered; ++i) b.Step();
  other.join();
  EXPECT_TRUE(delivered);
  // A Wake made before Step is not lost: that Step returns.
  b.Wake();
  b.Step();
}

TEST(Loop, StepDispatchesWhatIsPendingWithoutWaiting) {
  Backend& b = TheBackend();
  int ran = 0;
  for (int i = 0; i < 3; ++i) {
    g_idle_add_full(G_PRIORITY_DEFAULT,
                    [](gpointer p) -> gboolean {
                      ++*static_cast<int*>(p);
                      return G_SOURCE_REMOVE;
                    },
                    &ran, nullptr);
  }
  b.Step();
  EXPECT_EQ(ran, 3);
}

TEST(Loop, ReadyOnceAndAQuitInsideANestedStepEndsRun) {
  Backend& b = TheBackend();
  RecordingApp& app = TheApp();
  int ready = app.ready;
  // Quit arrives while a modal wait steps the loop inside Run.
  b.post([&] {
    b.post([&] { b.Quit(); });
    for (int i = 0; i < 3; ++i) b.Step();
  });
  Status st = b.Run();
  EXPECT_TRUE(st.has_value());
  EXPECT_EQ(app.ready, ready + 1);
  // A second Run does not announce Ready again; a Quit made before it ends it.
  b.post([&] { b.Quit(); });
  EXPECT_TRUE(b.Run().has_value());
  EXPECT_EQ(app.ready, ready + 1);
}

TEST(Loop, InitWithoutAUsableDisplayFailsAndRunReturnsTheError) {
  struct Case {
    const char* child;
    const char* want;
  } cases[] = {
      {"no_display", "vesk: cannot open the display: DISPLAY is not set"},
      {"bad_display", "vesk: cannot open the display \":4093\""},
  };
  for (const Case& c : cases) {
    auto r = vesk::testing::RunProgram({testing::SelfPath(), std::string("--child=") + c.child});
    EXPECT_EQ(r.status, 0) << c.child;
    EXPECT_NE(r.out.find(std::string("init=") + c.want), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("run=") + c.want), std::string::npos) << r.out;
  }
}

// GTK switches every locale category to the user's at start; libmpv refuses to
// open a player under any numeric locale but "C", and numbers written or read
// with the C library would take the user's decimal comma.
TEST(Loop, InitKeepsTheCNumericLocaleAndTheUsersMessages) {
  auto r = vesk::testing::RunProgram({testing::SelfPath(), "--child=locale"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("init=ok\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("numeric=C\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("messages=C.UTF-8\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vesk::gtk
