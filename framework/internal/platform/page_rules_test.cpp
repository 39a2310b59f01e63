/*
 * Pins the page rules by tables and short scripted runs. The queue tests log which callback ran,
 * so order and reason are compared in one list. The mute test passes its own time points and a
 * fake engine, so a confirmation or a lapsed second needs no waiting.
 */
#include "framework/internal/platform/page_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::platform {
namespace {

using namespace std::chrono_literals;

TEST(PageQueue, RunsQueuesOrRefusesInOrder) {
  // setup is a plain function pointer, so the lambdas in the table must not capture.
  struct Case { const char* name; void (*setup)(PageQueue&); const char* want; };
  const Case kCases[] = {
      {"ready runs at once", [](PageQueue& q) { q.becomeReady(); }, "run"},
      {"waiting queues", [](PageQueue&) {}, "queued"},
      {"closed", [](PageQueue& q) { q.close(); }, kWindowDestroyed},
      {"failed", [](PageQueue& q) { q.webViewFailed(Error("vesk: no runtime")); }, "vesk: no runtime"},
      {"closed before failed",
       [](PageQueue& q) {
         // The failure comes first, yet the expected reason is the closed window: withWebViewOr
         // tests closed_ before err_.
         q.webViewFailed(Error("vesk: no runtime"));
         q.close();
       },
       kWindowDestroyed},
  };
  for (const auto& c : kCases) {
    PageQueue q;
    c.setup(q);
    // Stays "queued" when neither callback runs, which is how a held operation shows.
    std::string got = "queued";
    q.withWebViewOr([&] { got = "run"; }, [&](const Error& e) { got = e.Message(); });
    EXPECT_EQ(got, c.want) << c.name;
  }
  PageQueue native(true);
  std::string got;
  native.withWebViewOr([&] { got = "run"; }, [&](const Error& e) { got = e.Message(); });
  EXPECT_EQ(got, kNativeContent);
  // Without a fail function a refusal is silent.
  native.withWebViewOr([&] { got = "run"; });
  EXPECT_EQ(got, kNativeContent);
}

TEST(PageQueue, ReadyRunsInCallOrderAndFirstFailureWins) {
  PageQueue q;
  std::vector<std::string> log;
  // name is captured by value since the entries run at becomeReady, after the loop variable is
  // gone.
  for (const char* name : {"a", "b", "c"})
    q.withWebViewOr([&log, name] { log.push_back(name); }, [&log, name](const Error&) { log.push_back(std::string("!") + name); });
  q.becomeReady();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

  PageQueue f;
  log.clear();
  f.withWebViewOr([] {}, [&](const Error& e) { log.push_back("1:" + e.Message()); });
  f.withWebViewOr([] {}, [&](const Error& e) { log.push_back("2:" + e.Message()); });
  EXPECT_TRUE(f.webViewFailed(Error("first")));
  EXPECT_FALSE(f.webViewFailed(Error("second")));
  // Asked after the failure, so it is not queued but refused at once with the stored first error.
  f.withWebViewOr([] {}, [&](const Error& e) { log.push_back("3:" + e.Message()); });
  EXPECT_EQ(log, (std::vector<std::string>{"1:first", "2:first", "3:first"}));
}

// An entry that closes the window: the ones after it fail instead of running.
TEST(PageQueue, ClosingWhileTheQueueRuns) {
  PageQueue q;
  std::vector<std::string> log;
  q.withWebViewOr([&] { log.push_back("a"); });
  q.withWebViewOr([&] {
    log.push_back("b closes");
    // Only sets the flag here: c is already out of pending_, and becomeReady fails it once this
    // entry returns.
    q.close();
  });
  q.withWebViewOr([&] { log.push_back("c"); }, [&](const Error& e) { log.push_back("c:" + e.Message()); });
  q.becomeReady();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b closes", std::string("c:") + kWindowDestroyed}));
  EXPECT_EQ(q.pending(), 0u);
}

TEST(CreationRetry, Schedule) {
  EXPECT_EQ(creationRetry(0x80004005, 1), 1000ms);
  EXPECT_EQ(creationRetry(0x80004005, 2), 2000ms);
  // Same code as before, so the count alone ends it; the next check ends at the first failure by
  // its code.
  EXPECT_EQ(creationRetry(0x80004005, 3), std::nullopt);
  EXPECT_EQ(creationRetry(0x8007139F, 1), std::nullopt);
}

TEST(PageBackground, Table) {
  const Color white{255, 255, 255, 255}, clear{0, 0, 0, 0};
  struct Case { bool vibrancy, transparent, no_redirect; std::optional<Color> bg; Color want; };
  // A transparent window with a colour is clear until no_redirect is set too, and no_redirect
  // without a colour does not help.
  const Case kCases[] = {
      {false, false, false, std::nullopt, white},
      {false, false, false, Color{10, 20, 30, 0}, clear},
      {false, false, false, Color{10, 20, 30, 128}, Color{10, 20, 30, 255}},
      {true, false, false, Color{10, 20, 30, 255}, clear},
      {false, true, false, Color{10, 20, 30, 255}, clear},
      {false, true, true, Color{10, 20, 30, 255}, Color{10, 20, 30, 255}},
      {false, true, true, std::nullopt, clear},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(pageBackground(c.vibrancy, c.transparent, c.no_redirect, c.bg), c.want)
        << c.vibrancy << c.transparent << c.no_redirect << c.bg.has_value();
  }
}

TEST(UserAgent, Table) {
  auto current = [] { return std::string("Engine/1"); };
  EXPECT_EQ(userAgent("", "", current), "");
  EXPECT_EQ(userAgent("Mine/2", "", current), "Mine/2");
  // Only a suffix without an agent asks current for the start.
  EXPECT_EQ(userAgent("", "Orvan/1", current), "Engine/1 Orvan/1");
  EXPECT_EQ(userAgent("Mine/2", "Orvan/1", current), "Mine/2 Orvan/1");
}

// Muting and unmuting within a second sends one put; the confirmation of
// the first puts the last wanted state; after 1 s without one, a change goes.
TEST(MuteSync, CollapsesChangesWithinASecond) {
  bool engine = false;
  std::vector<bool> puts;
  // put only records; engine is set by hand to play the change taking effect.
  MuteSync m([&]() -> std::optional<bool> { return engine; }, [&](bool v) { puts.push_back(v); });
  const auto t0 = MuteSync::Clock::time_point{} + 10s;
  m.SetAudioMuted(true, t0);
  m.SetAudioMuted(false, t0 + 100ms);
  EXPECT_EQ(puts, std::vector<bool>{true});
  engine = true;
  // The engine reads true but false was wanted last, so a second put goes out, stamped at 200 ms.
  m.mutedChanged(t0 + 200ms);
  EXPECT_EQ(puts, (std::vector<bool>{true, false}));
  // Unconfirmed for over a second: the next change is sent anyway.
  m.SetAudioMuted(true, t0 + 1500ms);
  // 1300 ms after that stamp the put is no longer held; the engine already reads true, so this one
  // leaves no stamp.
  EXPECT_EQ(puts, (std::vector<bool>{true, false, true}));
  // A confirmation that already matches sends nothing.
  engine = true;
  m.mutedChanged(t0 + 1600ms);
  EXPECT_EQ(puts.size(), 3u);
}

}  // namespace
}  // namespace vesk::platform
