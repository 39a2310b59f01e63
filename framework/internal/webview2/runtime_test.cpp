/*
 * Runs the rules of runtime.h against tables of cases, with lambdas standing in for the
 * environment, the registry and the file probe, so neither Windows nor a browser is needed.
 * Failures carry the case's name or input. The creation test scripts a runtime that queues the
 * callbacks it accepts and answers them only after createWithFallback has returned, which
 * separates errors returned at once from errors delivered later.
 */
#include "framework/internal/webview2/runtime.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <deque>
#include <map>
#include <set>

namespace vesk::webview2 {
namespace {

// The fake registry looks keys up by their exact text, so these must match what Find asks for
// character by character; any difference reads as "not registered".
const std::string kStable = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string kBeta = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";

TEST(ParseVersion, Table) {
  EXPECT_EQ(parseVersion("120.0.2210.91"), (std::vector<int64_t>{120, 0, 2210, 91}));
  EXPECT_EQ(parseVersion("7"), (std::vector<int64_t>{7}));
  // Rejected here: no text at all, an empty part in the middle or at the end, a letter, a sign and
  // a leading space.
  for (const char* bad : {"", "1..2", "1.a", "-1", "1.2.", " 1"}) EXPECT_FALSE(parseVersion(bad)) << bad;
  EXPECT_EQ(compareVersions({1, 2}, {1, 2, 0}), 0);
  // Parts compare as numbers: 2 is below 10, although "10" sorts before "2" as text.
  EXPECT_LT(compareVersions({1, 2}, {1, 10}), 0);
  // The first differing part decides, so 2 beats 1.99.
  EXPECT_GT(compareVersions({2}, {1, 99}), 0);
}

TEST(Find, ChannelsVersionsAndRoots) {
  using Reg = std::map<std::pair<bool, std::string>, std::string>;
  struct Case {
    const char* name;
    std::string env_folder;
    // From (machine, key path) to the folder registered there; a missing entry reads as an empty
    // string.
    Reg reg;
    // The folders in which the probe finds the runtime library; a folder that is registered but
    // not listed here is a broken installation.
    std::set<std::string> usable;
    std::string want;  // a folder, or the start of the error
    bool explicit_folder;
  };
  // The tie holds because 120.0 and 120.0.0 compare equal, a missing part counting as 0. The beta
  // cases show that the channel outranks the version: stable 100.0 beats beta 130.0, and beta is
  // reached only when the stable folder is unusable.
  const Case kCases[] = {
      {"explicit folder", "D:\\rt", {{{true, kStable}, "C:\\x\\1.0"}}, {"D:\\rt", "C:\\x\\1.0"}, "D:\\rt", true},
      {"explicit folder unusable", "D:\\rt", {}, {}, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=D:\\rt holds no", false},
      {"higher version wins within a channel",
       "",
       {{{true, kStable}, "C:\\m\\120.0.1.1"}, {{false, kStable}, "C:\\u\\121.0.0.1"}},
       {"C:\\m\\120.0.1.1", "C:\\u\\121.0.0.1"},
       "C:\\u\\121.0.0.1",
       false},
      {"machine wins a tie",
       "",
       {{{true, kStable}, "C:\\m\\120.0"}, {{false, kStable}, "C:\\u\\120.0.0"}},
       {"C:\\m\\120.0", "C:\\u\\120.0.0"},
       "C:\\m\\120.0",
       false},
      {"stable before a newer beta",
       "",
       {{{false, kStable}, "C:\\s\\100.0"}, {{true, kBeta}, "C:\\b\\130.0"}},
       {"C:\\s\\100.0", "C:\\b\\130.0"},
       "C:\\s\\100.0",
       false},
      {"broken stable, usable beta",
       "",
       {{{true, kStable}, "C:\\gone\\1.0"}, {{true, kBeta}, "C:\\b\\130.0"}},
       {"C:\\b\\130.0"},
       "C:\\b\\130.0",
       false},
      {"only broken", "", {{{true, kStable}, "C:\\gone\\1.0"}}, {}, "the WebView2 Runtime registered at C:\\gone\\1.0", false},
      {"nothing", "", {}, {}, "the Microsoft Edge WebView2 Runtime is not installed", false},
  };
  for (const auto& c : kCases) {
    auto env = [&](std::string_view name) {
      return name == "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER" ? c.env_folder : std::string();
    };
    auto reg = [&](bool machine, std::string_view key, std::string_view value) {
      // The only registry value Find may read. It holds a folder path, so the version being
      // compared can come only from the text of that path.
      EXPECT_EQ(value, "EBWebView");
      auto it = c.reg.find({machine, std::string(key)});
      return it == c.reg.end() ? std::string() : it->second;
    };
    auto dll = [&](std::string_view folder) {
      return c.usable.contains(std::string(folder)) ? std::string(folder) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"
                                                    : std::string();
    };
    auto got = Find(env, reg, dll);
    // A case that wants an error but finds a folder still fails, since the folder is then compared
    // with the error text.
    if (got) {
      EXPECT_EQ(got->folder, c.want) << c.name;
      EXPECT_EQ(got->explicit_folder, c.explicit_folder) << c.name;
    } else {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // and the rest of the message is free to change.
      EXPECT_EQ(got.error().Message().rfind(c.want, 0), 0u) << c.name << ": " << got.error().Message();
    }
  }
}

TEST(ChromiumLanguage, Table) {
  struct Case { const char* in; const char* want; };
  // A region decides over the script: "zh-Hant-HK" gives zh-HK, while "zh-Hant" alone gives zh-TW.
  // "zhx" guards against matching on the first two letters instead of the whole subtag.
  constexpr Case kCases[] = {
      {"zh", "zh-CN"},          {"zh-Hans-SG", "zh-CN"}, {"zh-Hant", "zh-TW"}, {"zh-Hant-HK", "zh-HK"},
      {"zh-hk", "zh-HK"},       {"ZH-tw", "zh-TW"},      {"zh-MO-Hant", "zh-MO"}, {"en-US", "en-US"},
      {"", ""},                 {"zhx", "zhx"},
  };
  for (const auto& c : kCases) EXPECT_EQ(chromiumLanguage(c.in), c.want) << c.in;
}

TEST(EnvironmentSettings, FolderNameArgumentsAndLoaderVariables) {
  EXPECT_EQ(dataFolderName(""), "Vesk");
  // One underscore for each replaced character: the colon gives one, the slash and quote give two,
  // and the quote, tab and star after the x give three.
  EXPECT_EQ(dataFolderName("Or:van/\"x\"\t*"), "Or_van__x___");
  EXPECT_EQ(browserArguments(false, false), "");
  EXPECT_EQ(browserArguments(false, true), "--autoplay-policy=no-user-gesture-required");
  // The order is fixed too: the background switches come before the autoplay one.
  EXPECT_EQ(browserArguments(true, true),
            "--disable-background-timer-throttling --disable-renderer-backgrounding "
            "--disable-backgrounding-occluded-windows --autoplay-policy=no-user-gesture-required");

  struct Case { const char* folder_var; const char* args_var; const char* args; const char* want_folder; const char* want_args; };
  // "F" is the folder the program chose, kept when the variable is empty. A relative "data" lands
  // under the executable's folder, an absolute path stays as it is, and arguments from the
  // variable follow the program's own.
  constexpr Case kCases[] = {
      {"", "", "", "F", ""},
      {"data", "", "", "C:\\app\\data", ""},
      {"D:\\abs", "", "", "D:\\abs", ""},
      {"", "--x", "", "F", "--x"},
      {"", "--x", "--a", "F", "--a --x"},
      {"", "", "--a", "F", "--a"},
  };
  for (const auto& c : kCases) {
    auto env = [&](std::string_view n) -> std::string {
      if (n == "WEBVIEW2_USER_DATA_FOLDER") return c.folder_var;
      if (n == "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS") return c.args_var;
      return "";
    };
    auto [folder, args] = loaderVariables(env, [] { return std::string("C:\\app"); }, "F", c.args);
    EXPECT_EQ(folder, c.want_folder) << c.folder_var;
    EXPECT_EQ(args, c.want_args) << c.args_var << " " << c.args;
  }
}

TEST(CreateWithFallback, RefusedOptionsAreDroppedAndReportedAsNotApplied) {
  // What the runtime does with each attempt in turn: refuse it at once, or
  // answer later with a failure or an environment.
  enum Answer { kRefuse, kFail, kMake };
  struct Case {
    const char* name;
    std::string language, args;
    // Indexed by attempt number minus one; kRefuse returns an error at once, the other two are
    // answered from the queue.
    std::vector<Answer> answers;
    std::vector<std::string> attempts;  // "language|args" of each attempt
    std::string returned;               // the error returned at once, or empty
    bool done, env, applied;
    std::string err;                    // the error given to done, or empty
  };
  // Only a creation with a language or arguments gets a second attempt, recorded as "|". In
  // "failing later, then refused" the first attempt is accepted, so the call has already returned
  // success when the second is refused; "refused 2" can then reach the caller only through done.
  // "language alone" reports applied as false because there were no arguments to apply.
  const Case kCases[] = {
      {"plain", "", "", {kMake}, {"|"}, "", true, true, false, ""},
      {"plain refused", "", "", {kRefuse}, {"|"}, "refused 1", false, false, false, ""},
      {"plain failing", "", "", {kFail}, {"|"}, "", true, false, false, "late 1"},
      {"arguments taken", "en", "--a", {kMake}, {"en|--a"}, "", true, true, true, ""},
      {"language alone", "en", "", {kMake}, {"en|"}, "", true, true, false, ""},
      {"refused at once", "en", "--a", {kRefuse, kMake}, {"en|--a", "|"}, "", true, true, false, ""},
      {"both refused at once", "en", "--a", {kRefuse, kRefuse}, {"en|--a", "|"}, "refused 2", false, false, false, ""},
      {"failing later", "en", "--a", {kFail, kMake}, {"en|--a", "|"}, "", true, true, false, ""},
      {"failing later, then refused", "en", "--a", {kFail, kRefuse}, {"en|--a", "|"}, "", true, false, false,
       "refused 2"},
      {"failing twice", "", "--a", {kFail, kFail}, {"|--a", "|"}, "", true, false, false, "late 2"},
  };
  // Only its address is used, as an environment pointer that is not null.
  int environment = 0;
  for (const auto& c : kCases) {
    std::vector<std::string> attempts;
    std::deque<std::pair<size_t, AttemptDone>> pending;
    auto attempt = [&](const std::string& language, const std::string& args, AttemptDone d) -> Status {
      attempts.push_back(language + "|" + args);
      const size_t n = attempts.size();
      // An attempt beyond the script is refused rather than read past the vector, and still shows
      // up in the attempts list compared below.
      if (n > c.answers.size() || c.answers[n - 1] == kRefuse) return Failf("refused {}", n);
      // Kept for later instead of being called here, because an attempt that returns success
      // promises its answer afterwards.
      pending.emplace_back(n, std::move(d));
      return Ok();
    };
    int calls = 0;
    void* got_env = nullptr;
    bool got_applied = false;
    std::string got_err;
    auto st = createWithFallback(attempt, c.language, c.args, [&](void* env, bool applied, std::optional<Error> err) {
      // Counted rather than flagged, so that a second call of done is caught.
      ++calls;
      got_env = env;
      got_applied = applied;
      got_err = err ? err->Message() : "";
    });
    EXPECT_EQ(st ? "" : st.error().Message(), c.returned) << c.name;
    // The runtime answers each attempt it took, in order.
    for (int i = 0; i < 4 && !pending.empty(); ++i) {
      // Moved out and popped before it is called: answering a failure may start the next attempt,
      // which appends to this same queue. The loop's limit of four ends the test even if attempts
      // kept coming.
      auto [n, d] = std::move(pending.front());
      pending.pop_front();
      if (c.answers[n - 1] == kMake) {
        d(&environment, std::nullopt);
      } else {
        d(nullptr, Error(fmt::format("late {}", n)));
      }
    }
    EXPECT_EQ(attempts, c.attempts) << c.name;
    // An error returned at once must leave done uncalled; otherwise it runs exactly once.
    EXPECT_EQ(calls, c.done ? 1 : 0) << c.name;
    EXPECT_EQ(got_env != nullptr, c.env) << c.name;
    EXPECT_EQ(got_applied, c.applied) << c.name;
    EXPECT_EQ(got_err, c.err) << c.name;
  }
}

}  // namespace
}  // namespace vesk::webview2
