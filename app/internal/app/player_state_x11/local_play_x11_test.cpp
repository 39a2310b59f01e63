// The sign-in page's folder picker on GTK's own file chooser under the private
// X server: the folder typed into the chooser fills in the sign-in form.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/base/testing/x_server.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;

vesk::testing::ProgramResult xdotool(std::vector<std::string> args, std::chrono::milliseconds limit = 5s) {
  args.insert(args.begin(), "xdotool");
  return vesk::testing::RunProgram(args, "", limit);
}

TEST(LocalFolderPickerX11, GtkFileChooserFillsTheSignInForm) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizer run's load GTK's chooser is still loading folders for
  // its location completion when the program ends, and the leak checker
  // reports those GLib allocations (their stacks end in GLib, so no narrower
  // suppression can name them). The release run covers the chooser.
  GTEST_SKIP() << "GTK's file chooser leaves folder loads running at exit under ASan";
#endif
  vesk::testing::TempDir dir("orvan-pick");
  const std::string folder = dir.path() + "/Movies";
  std::filesystem::create_directories(folder);
  AppHarness h;
  App& a = h.app();
  a.langMode.Set("en");
  // A local address already typed: the chooser starts there.
  a.loginURL.Set(dir.path());
  a.PickLocalFolderForLogin();

  const auto found =
      xdotool({"search", "--sync", "--onlyvisible", "--name", "Choose Local Media Folder"}, 15s);
  ASSERT_EQ(found.status, 0) << "the chooser never showed";
  const std::string wid = found.out.substr(0, found.out.find('\n'));
  xdotool({"windowactivate", "--sync", wid});
  std::this_thread::sleep_for(300ms);
  xdotool({"key", "--window", wid, "ctrl+l"});
  std::this_thread::sleep_for(200ms);
  xdotool({"type", "--delay", "20", folder});
  std::this_thread::sleep_for(200ms);
  // A chooser that went into the folder on a Return takes it on the next,
  // with nothing typed; a loaded machine may swallow one while the location
  // field opens, and may take seconds to answer one it took.
  bool back = false;
  for (int i = 0; i < 4 && !back; ++i) {
    xdotool({"key", "Return"});
    back = h.StepUntil([&] { return a.loginMode.Peek() == "local"; }, i < 3 ? 2000 : 5000);
  }
  ASSERT_TRUE(back) << "no folder came back";
  EXPECT_EQ(a.loginURL.Peek(), folder);
  EXPECT_EQ(a.loginUser.Peek(), "Movies");
  EXPECT_EQ(a.loginErr.Peek(), "");
}

}  // namespace
}  // namespace orvan::app
