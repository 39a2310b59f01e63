/*
 * Pins down how launch options become a browser command line, and that a launch that cannot work
 * returns an error. The first two tests only compare values: one builds argument lists from
 * options, the other builds options from page settings. The last calls Transport::Launch with
 * options that must fail.
 */
#include "framework/internal/cdp/transport.h"

#include <gtest/gtest.h>

#include <algorithm>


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
  // Root may differ in the sandbox switch, but the program path must come first and these switches
  // must be present in both lists.
  for (const auto& a : {user, root}) {
    EXPECT_EQ(a.front(), kChromium);
    EXPECT_TRUE(has(a, "--headless"));
    EXPECT_TRUE(has(a, "--remote-debugging-pipe"));
    EXPECT_TRUE(has(a, "--user-data-dir=/tmp/p"));
    EXPECT_TRUE(has(a, "--accept-lang=de-DE"));
  }
}

TEST(PageLaunchOptions, LanguageAndSwitches) {
  const LaunchOptions o = PageLaunchOptions("/d", {"zh-Hant", "en"}, true, true);
  EXPECT_EQ(o.user_data_dir, "/d");
  // With two languages given, the expected value holds only the first, mapped from script to
  // region.
  EXPECT_EQ(o.accept_lang, "zh-TW");
  // Vector equality also fixes the order of the switches.
  EXPECT_EQ(o.extra_args, (std::vector<std::string>{"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                                                    "--disable-backgrounding-occluded-windows",
                                                    "--autoplay-policy=no-user-gesture-required"}));
  const LaunchOptions plain = PageLaunchOptions("/d", {}, false, false);
  EXPECT_TRUE(plain.accept_lang.empty());
  EXPECT_TRUE(plain.extra_args.empty());
}

TEST(Transport, LaunchFailures) {
  LaunchOptions none;
  none.user_data_dir = "/tmp/x";
  none.browser = "/nonexistent/chromium";
  auto t = Transport::Launch(none);
  // Stops the test here on success, since error() is read next.
  ASSERT_FALSE(t);
  EXPECT_TRUE(t.error().IsNotFound());
  LaunchOptions no_dir;
  EXPECT_FALSE(Transport::Launch(no_dir));
}

}  // namespace
}  // namespace vesk::cdp
