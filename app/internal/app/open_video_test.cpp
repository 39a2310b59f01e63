/*
 * Drives the open dialog through the headless backend, where paths queued on the main thread come
 * back as the user's choice and a replaced playFilesFn records what would have been played. One
 * test runs a choice and then a cancel on the same App, so the second half counts against the list
 * left by the first.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"

namespace orvan::app {
namespace {

using testing::AppHarness;

// The cast is to a reference, so a backend of another type throws std::bad_cast instead of giving
// a null pointer.
vesk::platform::headless::Backend& Headless() {
  return dynamic_cast<vesk::platform::headless::Backend&>(vesk::backend());
}

TEST(OpenLocalVideo, TheChosenFilePlaysAndACancelDoesNothing) {
  AppHarness h;
  App& a = h.app();
  std::vector<std::vector<std::string>> played;
  a.playFilesFn = [&](const std::vector<std::string>& p) { played.push_back(p); };

  vesk::onMain([] { Headless().next_open_paths = {"/v/first.mkv", "/v/second.mkv"}; });
  a.OpenLocalVideoDialog();
  ASSERT_TRUE(h.StepUntil([&] { return !played.empty(); }));
  EXPECT_EQ(played[0], (std::vector<std::string>{"/v/first.mkv", "/v/second.mkv"}));
  std::optional<vesk::platform::OpenDialogOptions> asked;
  vesk::onMain([&] { asked = Headless().last_open_options; });
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->Title, "Open Local Video");
  EXPECT_EQ(asked->ButtonLabel, "Play");
  ASSERT_EQ(asked->Filters.size(), 2u);
  EXPECT_EQ(asked->Filters[0].Name, "Video Files");
  EXPECT_EQ(asked->Filters[0].Extensions.size(), 20u);
  EXPECT_EQ(asked->Filters[0].MIMETypes, std::vector<std::string>{"video/*"});
  EXPECT_TRUE(asked->Multiple);
  EXPECT_EQ(asked->Filters[1].Name, "All Files");
  EXPECT_EQ(asked->Filters[1].Extensions, std::vector<std::string>{"*"});

  // Cancelled: no paths, nothing plays.
  a.SetLanguageMode("zh");
  a.OpenLocalVideoDialog();
  // The options of the first dialog are still stored with the English title; waiting for the
  // Chinese one proves that the second dialog was really asked for.
  ASSERT_TRUE(h.StepUntil([&] {
    std::string title;
    vesk::onMain([&] { title = Headless().last_open_options ? Headless().last_open_options->Title : ""; });
    return title == "打开本地视频";
  }));
  // Leaves time for a playback posted by mistake to arrive before the count is checked.
  h.Step(std::chrono::milliseconds(50));
  EXPECT_EQ(played.size(), 1u);
}

}  // namespace
}  // namespace orvan::app
