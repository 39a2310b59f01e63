/*
 * Checks the rules for scripts injected into a page and for numbered developer-tools calls, with
 * no web view behind them. wrapUserScript and assembleUserScripts are judged by their results
 * alone. ScriptSet and DevToolsCalls keep state, so the order of calls in their tests matters:
 * Replace hands out a generation that must come back through Installed, Sending and Answered
 * bracket each install, and Add hands out the number that Complete later uses up.
 */
#include "framework/internal/platform/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::platform {
namespace {

// S stays bare only when it needs neither wrapper. With both, the frame check is outermost, so a
// child frame never registers the listener. The page-end form tests readyState first, because a
// DOMContentLoaded listener added after that event would never run; in that case S is called
// directly.
TEST(WrapUserScript, Table) {
  struct Case { bool end, all; const char* want; };
  constexpr Case kCases[] = {
      {false, true, "S"},
      {false, false, "if(window===window.top){\nS\n}"},
      {true, true,
       "document.readyState===\"loading\"?document.addEventListener(\"DOMContentLoaded\",()=>{\nS\n},{once:true}):"
       "(()=>{\nS\n})();"},
      {true, false,
       "if(window===window.top){\ndocument.readyState===\"loading\"?document.addEventListener(\"DOMContentLoaded\","
       "()=>{\nS\n},{once:true}):(()=>{\nS\n})();\n}"},
  };
  for (const auto& c : kCases) EXPECT_EQ(wrapUserScript({"S", c.end, c.all}), c.want) << c.end << c.all;
}

TEST(AssembleUserScripts, OrderAndFlags) {
  const std::vector<UserScript> own = {{"a", true, false}};
  auto got = assembleUserScripts(own, "bar", {"app"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Source, "a");
  EXPECT_EQ(got[1].Source, "bar");
  EXPECT_FALSE(got[1].AtDocumentEnd || got[1].AllFrames);
  EXPECT_NE(got[2].Source.find("const schemes=[\"app\"]"), std::string::npos);
  EXPECT_TRUE(got[2].AllFrames);
  EXPECT_FALSE(got[2].AtDocumentEnd);
  // An empty bar text and an empty scheme list add no script of their own, which leaves the single
  // own script.
  EXPECT_EQ(assembleUserScripts(own, "", {}).size(), 1u);
}

// Two replacements before the first installs complete leave exactly the
// second set: late identifiers of the first must be removed again.
TEST(ScriptSet, LateIdentifiersOfAReplacedSetAreRemoved) {
  ScriptSet set;
  auto [none, g1] = set.Replace();
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(set.Installed(g1, "1"));
  // Id 1 has arrived, so this call returns it for removal. The next Replace returns nothing, since
  // g2 is still unanswered; the false from Installed(g2) then tells the caller to remove script 2
  // itself.
  auto [old, g2] = set.Replace();
  EXPECT_EQ(old, std::vector<std::string>{"1"});
  auto [old2, g3] = set.Replace();
  EXPECT_TRUE(old2.empty());
  EXPECT_FALSE(set.Installed(g2, "2"));
  EXPECT_TRUE(set.Installed(g3, "3"));
  EXPECT_FALSE(set.Installed(g1, "late"));
  EXPECT_EQ(set.ids(), std::vector<std::string>{"3"});
}

// A navigation asked while installs are out waits for the last answer, so the
// late removal of a replaced script goes out before the document starts.
TEST(ScriptSet, NavigationsWaitForEveryInstallInFlight) {
  ScriptSet set;
  std::vector<std::string> ran;
  set.Navigate([&] { ran.push_back("now"); });
  EXPECT_EQ(ran, std::vector<std::string>{"now"});
  set.Sending();
  set.Sending();
  set.Navigate([&] { ran.push_back("a"); });
  set.Navigate([&] { ran.push_back("b"); });
  EXPECT_TRUE(set.Answered().empty()) << "one install still out";
  auto held = set.Answered();
  ASSERT_EQ(held.size(), 2u);
  for (auto& nav : held) nav();
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "a", "b"}));
  EXPECT_TRUE(set.Answered().empty()) << "an extra answer holds nothing back";
  // Runs at once, so the surplus answer above has not upset the count of installs in flight.
  set.Navigate([&] { ran.push_back("after"); });
  EXPECT_EQ(ran.back(), "after");
}

TEST(DevToolsCalls, NumbersCompletionAndFailAll) {
  DevToolsCalls calls;
  std::vector<std::string> seen;
  // An empty callback gets 0 and uses up no number, so the first real call is still 1.
  EXPECT_EQ(calls.Add({}), 0);
  const int64_t a = calls.Add([&](const std::string& r, std::optional<Error> e) { seen.push_back("a:" + r + (e ? "!" : "")); });
  const int64_t b = calls.Add([&](const std::string& r, std::optional<Error> e) {
    seen.push_back("b:" + r + (e ? e->Message() : std::string()));
  });
  const int64_t c = calls.Add([&](const std::string&, std::optional<Error> e) { seen.push_back("c:" + (e ? e->Message() : std::string())); });
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(calls.Complete(a, "{}", std::nullopt));
  EXPECT_FALSE(calls.Complete(a, "{}", std::nullopt));
  EXPECT_FALSE(calls.Complete(0, "{}", std::nullopt));
  // Call a is already completed and hears nothing more; b and c receive the error in the order
  // they were added.
  calls.FailAll(Error("vesk: window has been destroyed"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a:{}", "b:vesk: window has been destroyed", "c:vesk: window has been destroyed"}));
  EXPECT_EQ(calls.size(), 0u);
  (void)c;
  EXPECT_EQ(devToolsFailure("Page.reload", "HRESULT 0x80004005").Message(),
            "vesk: Page.reload failed (HRESULT 0x80004005)");
}

// A callback that closes its window fails the remaining calls from inside
// Complete; the registry must not run the finished call twice.
TEST(DevToolsCalls, CallbackMayFailTheRest) {
  DevToolsCalls calls;
  int runs = 0, failed = 0;
  calls.Add([&](const std::string&, std::optional<Error>) {
    ++runs;
    calls.FailAll(Error("vesk: window has been destroyed"));
  });
  calls.Add([&](const std::string&, std::optional<Error> e) { failed += e.has_value(); });
  EXPECT_TRUE(calls.Complete(1, "", std::nullopt));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(failed, 1);
}

}  // namespace
}  // namespace vesk::platform
