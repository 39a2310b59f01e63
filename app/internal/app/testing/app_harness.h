// The App under test: a real settings store over a config.json written by the
// test in a temporary folder, the image cache in that folder, and a test-host
// engine as the main window's UI context. Step runs what the App posted and
// moves the virtual clock.
//
// RunInApplication is the main of a test binary whose tests need framework
// windows: the framework's application runs on the main thread while the tests
// run on one worker thread, which then is the App's UI thread.
//
// THREAD-SAFETY: a harness is used by the test's thread only.
#ifndef APP_INTERNAL_APP_TESTING_APP_HARNESS_H_
#define APP_INTERNAL_APP_TESTING_APP_HARNESS_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "framework/base/testing/png_testutil.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace orvan::app::testing {

class AppHarness {
 public:
  struct Options {
    // The settings file's text; empty: no file (defaults).
    std::string config_json;
    // Set the engine as the main UI context before the test starts.
    bool main_context = true;
  };
  AppHarness() : AppHarness(Options{}) {}
  explicit AppHarness(Options opts);
  ~AppHarness();  // Closes the App and runs what that posted.
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  App& app() { return *app_; }
  const std::shared_ptr<App>& shared() { return app_; }
  vesk::ui::testing::TestHost& host() { return host_; }
  vesk::ui::engine& engine() { return *engine_; }
  vesk::ui::Context context() const { return engine_->ctx; }
  const std::string& dir() const { return dir_.path(); }
  std::string configPath() const { return dir_.path() + "/config.json"; }
  std::string cacheDir() const { return dir_.path() + "/images"; }

  // Advances the virtual clock by |d|, then runs posted work and due wake-ups
  // until none is left (bounded); returns how many ran.
  int Step(std::chrono::nanoseconds d = std::chrono::nanoseconds(0));
  // Steps until |done| holds or |rounds| steps passed, sleeping a little
  // between rounds for background tasks; returns whether it held.
  bool StepUntil(const std::function<bool()>& done, int rounds = 2000);

 private:
  vesk::testing::TempDir dir_{"orvan-app"};
  vesk::ui::testing::TestHost host_;
  std::unique_ptr<vesk::ui::engine> engine_;
  std::shared_ptr<App> app_;
};

int RunInApplication(int argc, char** argv);

// The scene |e| painted last, drawn by the CPU renderer as straight RGBA.
vesk::testing::RGBAImage DrawLastFrame(const vesk::ui::engine& e);
// Compares |got| with testdata/NAME.png of the test's folder: a failure when
// more than |max_share| of the pixels differ by more than |tolerance| in a
// channel, after writing NAME.actual.png and NAME.diff.png to the temporary
// folder. ORVAN_UPDATE_GOLDENS=1 writes the reference instead; look at it
// before it is committed.
::testing::AssertionResult MatchesGolden(const std::string& name, const vesk::testing::RGBAImage& got,
                                         int tolerance = 16, double max_share = 0.005);

}  // namespace orvan::app::testing

#endif  // APP_INTERNAL_APP_TESTING_APP_HARNESS_H_
