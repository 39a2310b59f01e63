#include "app/internal/app/lang.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"

namespace orvan::app {
namespace {

TEST(LangIndex, BothDirections) {
  struct Case {
    const char* mode;
    int index;
  };
  constexpr Case kModes[] = {{"auto", 0}, {"zh", 1}, {"en", 2}, {"", 0}, {"ZH", 0}, {"fr", 0}};
  for (const auto& c : kModes) EXPECT_EQ(langToIndex(c.mode), c.index) << c.mode;
  struct Back {
    int index;
    const char* mode;
  };
  constexpr Back kIndexes[] = {{0, "auto"}, {1, "zh"}, {2, "en"}, {3, "auto"}, {-1, "auto"}};
  for (const auto& c : kIndexes) EXPECT_EQ(indexToLang(c.index), c.mode) << c.index;
}

TEST(DetectEnvChinese, FirstNonBlankVariableDecides) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool want;
  };
  const Case kCases[] = {
      {{}, false},
      {{{"LANG", "zh_CN.UTF-8"}}, true},
      {{{"LANG", "ZH"}}, true},
      {{{"LANGUAGE", "zh_TW:en"}}, true},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, false},
      {{{"LC_ALL", "  \t"}, {"LC_MESSAGES", " zh_CN"}}, true},
      {{{"LC_ALL", ""}, {"LANG", "C"}, {"LANGUAGE", "zh"}}, false},
      {{{"LANG", "z"}}, false},
      {{{"LANG", "hz_CN"}}, false},
  };
  for (const auto& c : kCases) {
    bool got = detectEnvChineseWith([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    std::string desc;
    for (const auto& [k, v] : c.env) desc += k + "=" + v + " ";
    EXPECT_EQ(got, c.want) << desc;
  }
}

// The system answer is fixed at first use: a later change of the environment
// must not switch the language of a running program.
TEST(DetectSystemChinese, AskedOncePerProcess) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Whatever an earlier test in this binary asked stays in the parent; the
    // child starts from a process that has not asked yet.
    internal::forgetSystemChineseForTesting();
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    setenv("LANG", "zh_CN.UTF-8", 1);
    bool first = detectSystemChinese();
    setenv("LANG", "en_US.UTF-8", 1);
    bool second = detectSystemChinese();
    _exit(first && second ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AppLanguage, ForcedModesPickTheirText) {
  testing::AppHarness h;
  App& a = h.app();
  a.langMode.Set("zh");
  EXPECT_TRUE(a.isZHPeek());
  EXPECT_EQ(a.tr("Home", "首页"), "首页");
  EXPECT_EQ(a.trf("%d items · %.0f%%", "%d 项 · %.0f%%", 3, 42.4), "3 项 · 42%");
  a.langMode.Set("en");
  EXPECT_FALSE(a.isZHPeek());
  EXPECT_EQ(a.tr("Home", "首页"), "Home");
  EXPECT_EQ(a.trf("S%02dE%02d", "第%d季第%d集", 1, 2), "S01E02");
  // A server's text is an argument, so its percent signs stay as they are.
  EXPECT_EQ(a.trf("Could not reach %s", "无法连接 %s", std::string("100%d")), "Could not reach 100%d");
  a.langMode.Set("Zh");  // only the exact lower-case values force a language
  EXPECT_EQ(a.isZHPeek(), detectSystemChinese());
}

TEST(AppLanguage, SetLanguageModeStoresTheMode) {
  testing::AppHarness h;
  App& a = h.app();
  a.SetLanguageMode("zh");
  EXPECT_EQ(a.langMode.Peek(), "zh");
  EXPECT_EQ(a.store->Snapshot().Language, "zh");
  a.SetLanguageMode("en");
  EXPECT_EQ(a.store->Snapshot().Language, "en");
}

}  // namespace
}  // namespace orvan::app
