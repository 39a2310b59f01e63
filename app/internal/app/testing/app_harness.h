// The App under test: a real settings store over a config.json written by the
// test in a temporary folder, the image cache in that folder, and a test-host
// engine as the main window's UI context. Step runs what the App posted and
// moves the virtual clock.
//
// RunInApplication is the main of a test binary whose tests need framework
// windows: the framework's application runs on the main thread while the tests
// run on one worker thread, which then is the App's UI thread. A test whose App
// drives windows with content, painted on the main thread, asks for the App's
// UI thread to be the main thread instead, as in the program: the harness then
// makes, steps and closes the App there, and the test runs its own App calls
// through OnUI.
//
// THREAD-SAFETY: a harness is used by the test's thread only.
#ifndef APP_INTERNAL_APP_TESTING_APP_HARNESS_H_
#define APP_INTERNAL_APP_TESTING_APP_HARNESS_H_

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/testing/png_testutil.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/platform/surface_event.h"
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
    // The App's UI thread is the framework's main thread, not the test's.
    bool ui_on_main = false;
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
  // between rounds for background tasks; returns whether it held. |done| runs
  // on the App's UI thread; the sleeps do not, so the main thread keeps
  // delivering window events and frames meanwhile.
  bool StepUntil(const std::function<bool()>& done, int rounds = 2000);
  // Runs |fn| on the App's UI thread and returns once it ran. An ASSERT in
  // |fn| only leaves |fn|, so this returns false once the test has failed
  // fatally (in |fn| or before): ASSERT_TRUE(h.OnUI(...)) stops the test.
  bool OnUI(const std::function<void()>& fn);

 private:
  void onUIThread(const std::function<void()>& fn);
  int stepHere(std::chrono::nanoseconds d);

  bool ui_on_main_ = false;
  vesk::testing::TempDir dir_{"orvan-app"};
  vesk::ui::testing::TestHost host_;
  std::unique_ptr<vesk::ui::engine> engine_;
  std::shared_ptr<App> app_;
};

// A page under test: an App whose main UI context is a test-host engine of
// 1280 × 800 drawn in the App's theme, a view mounted on it, scripted surface
// input, and Settle, the step that runs posted work, moves the virtual clock
// until motion ends (bounded) and paints a frame. Later page tests reuse it.
vesk::testing::RGBAImage DrawLastFrame(const vesk::ui::engine& e);

// Options of an App signed in to |emby| as the one stored server "p1".
inline AppHarness::Options SignedInto(const EmbyFixture& emby) {
  AppHarness::Options o;
  o.config_json =
      fmt::format(R"({{"language": "en", "active_server_id": "p1", "servers": [{}]}})", emby.profileJSON("p1"));
  return o;
}

class PageWindow {
 public:
  explicit PageWindow(AppHarness::Options opts = AppHarness::Options{}, float w = 1280, float h = 800);
  ~PageWindow();
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  App& app() { return h_->app(); }
  AppHarness& harness() { return *h_; }
  vesk::ui::testing::TestHost& host() { return host_; }
  vesk::ui::engine& engine() { return e_; }

  // Language ("en", "zh") and theme ("dark", "light") before Mount.
  void SetLanguage(const std::string& mode);
  void SetTheme(const std::string& mode);
  // Mounts |view| over the page background and settles.
  void Mount(std::function<void(App&)> view);
  // Runs posted work (waiting up to |wait| for background tasks to post
  // something when |until| is given and does not hold yet), then frames every
  // 16 ms of virtual time until nothing asks for another (at most |frames|).
  void Settle(int frames = 240);
  bool SettleUntil(const std::function<bool()>& done, int rounds = 2000);
  // Scripted input; coordinates in window points.
  void Event(const vesk::platform::SurfaceEvent& ev);
  void Hover(float x, float y);
  void Click(float x, float y, int64_t button = 0, int64_t clicks = 1);
  void ClickNode(vesk::ui::nodeID id, int64_t button = 0);
  void HoverNode(vesk::ui::nodeID id);
  void Key(vesk::platform::Key k);
  void Type(const std::string& text);
  vesk::testing::RGBAImage Draw() const { return DrawLastFrame(e_); }

  // Tree queries, layers included.
  std::vector<vesk::ui::nodeID> Kids(vesk::ui::nodeID id) const;
  void Walk(const std::function<void(vesk::ui::nodeID)>& fn) const;
  // Nodes whose text (or accessible label) is exactly |s|.
  std::vector<vesk::ui::nodeID> WithText(const std::string& s) const;
  std::vector<vesk::ui::nodeID> WithLabel(const std::string& s) const;
  int CountText(const std::string& s) const { return static_cast<int>(WithText(s).size()); }
  // Every text under |id|, in order.
  std::vector<std::string> Texts(vesk::ui::nodeID id) const;
  std::string Label(vesk::ui::nodeID id) const;
  vesk::scene::Rect Box(vesk::ui::nodeID id);

 private:
  vesk::ui::testing::TestHost host_;
  vesk::ui::engine e_{&host_};
  std::unique_ptr<AppHarness> h_;
  std::string theme_ = "dark";
};

int RunInApplication(int argc, char** argv);

// Drops |app|, its only owner, while one of its tasks is held at a step that
// |release| lets go on shortly after, from another thread. A failure when the
// App did not end at once on this thread: a task that kept it alive would end
// it on its worker, which the App's destructor waits for.
::testing::AssertionResult DropEndsTheAppHere(std::shared_ptr<App>& app, std::promise<void>& release);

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
