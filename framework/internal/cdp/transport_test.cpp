#include "framework/internal/cdp/transport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "framework/base/testing/temp_dir.h"

namespace vesk::cdp {
namespace {

TEST(LaunchArguments, SandboxOffOnlyAsRoot) {
  LaunchOptions opts;
  opts.user_data_dir = "/tmp/p";
  opts.accept_lang = "de-DE";
  auto has = [](const std::vector<std::string>& a, const std::string& s) {
    return std::find(a.begin(), a.end(), s) != a.end();
  };
  const auto user = LaunchArguments(opts, false);
  const auto root = LaunchArguments(opts, true);
  EXPECT_FALSE(has(user, "--no-sandbox"));
  EXPECT_TRUE(has(root, "--no-sandbox"));
  for (const auto& a : {user, root}) {
    EXPECT_EQ(a.front(), kChromium);
    EXPECT_TRUE(has(a, "--headless"));
    EXPECT_TRUE(has(a, "--remote-debugging-pipe"));
    EXPECT_TRUE(has(a, "--user-data-dir=/tmp/p"));
    EXPECT_TRUE(has(a, "--accept-lang=de-DE"));
  }
}

TEST(Transport, LaunchFailures) {
  LaunchOptions none;
  none.user_data_dir = "/tmp/x";
  none.browser = "/nonexistent/chromium";
  auto t = Transport::Launch(none);
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().IsNotFound());
  LaunchOptions no_dir;
  EXPECT_FALSE(Transport::Launch(no_dir));
}

// Commands, answers and the end: after Close no browser process is left and
// a Read fails instead of blocking.
TEST(Transport, TalksToChromiumAndLeavesNoProcess) {
  if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  testing::TempDir dir("vesk-cdp");
  LaunchOptions opts;
  opts.user_data_dir = dir.path();
  auto t = Transport::Launch(opts);
  ASSERT_TRUE(t) << t.error().Message();
  auto id = (*t)->Send("Browser.getVersion");
  ASSERT_TRUE(id);
  for (;;) {
    auto msg = (*t)->Read(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(msg) << msg.error().Message();
    if (msg->value("id", int64_t{0}) != *id) continue;
    EXPECT_FALSE((*msg)["result"].value("product", std::string()).empty());
    break;
  }
  const pid_t pid = (*t)->pid();
  (*t)->Close();
  EXPECT_NE(::kill(pid, 0), 0);
  // The browser's helpers were killed with it; they may linger as zombies
  // until init collects them.
  bool group_gone = false;
  for (int i = 0; i < 500 && !group_gone; ++i) {
    group_gone = ::kill(-pid, 0) != 0;
    if (!group_gone) ::usleep(10000);
  }
  EXPECT_TRUE(group_gone);
  EXPECT_FALSE((*t)->Read());
  EXPECT_FALSE((*t)->Send("Browser.getVersion"));
}

}  // namespace
}  // namespace vesk::cdp
