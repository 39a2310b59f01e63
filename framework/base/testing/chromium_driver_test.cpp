/*
 * Checks the driver against a real browser: it opens a page, loads a document with one button,
 * waits for the load event and looks for the button in the accessibility tree, then sends an
 * unknown command to get an error.
 */
#include "framework/base/testing/chromium_driver.h"

#include <gtest/gtest.h>

#include "framework/base/testing/chromium_test.h"

namespace vesk::testing {
namespace {

using ChromiumDriverTest = ChromiumTest;

TEST_F(ChromiumDriverTest, CommandsSessionsAndEvents) {
  ChromiumDriver& d = driver();
  EXPECT_FALSE(d.Call("Browser.getVersion").value("product", std::string()).empty());
  const std::string s = d.OpenPage();
  ASSERT_FALSE(s.empty());
  // Chromium sends page events only to a session that enabled them; WaitEvent below would time out
  // otherwise.
  d.Call("Page.enable", nlohmann::json::object(), s);
  d.Call("Page.navigate", {{"url", "data:text/html,<title>t</title><button>Go</button>"}}, s);
  const auto ev = d.WaitEvent("Page.loadEventFired", s);
  EXPECT_EQ(ev.value("sessionId", std::string()), s);
  const auto ax = d.Call("Accessibility.getFullAXTree", nlohmann::json::object(), s);
  bool button = false;
  for (const auto& n : ax["nodes"]) {
    if (n.contains("name") && n["name"].value("value", std::string()) == "Go") button = true;
  }
  EXPECT_TRUE(button);
  // An error answer carries the protocol's message.
  EXPECT_THROW(d.Call("No.suchMethod", nlohmann::json::object(), s), std::runtime_error);
}

}  // namespace
}  // namespace vesk::testing
