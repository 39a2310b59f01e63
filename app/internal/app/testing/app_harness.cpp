/*
 * Drives an App in tests without a real window, using a virtual clock and scripted input.
 * AppHarness owns the App and sends calls on it to the chosen UI thread; PageWindow adds a second
 * engine and host on which a page is mounted, so settling a page has to run the work of both
 * hosts. Input goes in as surface events and is followed by Settle, after which the node queries
 * and DrawLastFrame see the result. RunInApplication, MatchesGolden and DropEndsTheAppHere serve
 * test binaries, picture comparisons and lifetime tests.
 */
#include "app/internal/app/testing/app_harness.h"

#include <stdlib.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/internal/app/themes.h"
#include "framework/application.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/main_loop.h"

namespace orvan::app::testing {

// The settings file has to be on disk before the store opens it. The stream is a temporary, so it
// is flushed and closed at the end of its own statement.
AppHarness::AppHarness(Options opts) : ui_on_main_(opts.ui_on_main) {
  if (!opts.config_json.empty()) {
    std::ofstream(configPath(), std::ios::binary) << opts.config_json;
  }
  onUIThread([&] {
    auto opened = config::Store::Open(configPath());
    engine_ = std::make_unique<vesk::ui::engine>(&host_);
    engine_->mount([] {});
    app_ = App::New(opened.store, cacheDir());
    // The sign-in page scans the network when it first shows; tests stay on
    // loopback and give their own scan when they want one.
    app_->discoverFn = [](const vesk::Context&, const discover::Options&) {
      return std::vector<discover::Service>{};
    };
    // Left out when the caller will supply another engine's context, as PageWindow does.
    if (opts.main_context) app_->setMainUIContext(engine_->ctx);
  });
}

// The order matters: Close first, then a step for what it posted while the App still exists, then
// the App itself, then a last drain while the engine is still there for late tasks to use.
AppHarness::~AppHarness() {
  onUIThread([this] {
    app_->Close();
    // stepHere and not Step, because this block already runs on the UI thread.
    stepHere(std::chrono::nanoseconds(0));
    // Tasks still running may post; the engine goes after the App's workers.
    app_.reset();
    host_.drain();
    engine_.reset();
  });
}

// Callers pass lambdas that capture locals by reference, so this must not return before fn has
// finished.
void AppHarness::onUIThread(const std::function<void()>& fn) {
  if (ui_on_main_) {
    vesk::onMain(fn);
  } else {
    fn();
  }
}

bool AppHarness::OnUI(const std::function<void()>& fn) {
  onUIThread(fn);
  return !::testing::Test::HasFatalFailure();
}

// Work may post more work or arm a wake-up that is already due, so rounds repeat until one runs
// nothing. That also makes it unimportant which of the two calls in the sum is evaluated first.
// The limit of 1000 rounds ends the loop when a task keeps posting itself.
int AppHarness::stepHere(std::chrono::nanoseconds d) {
  host_.advance(d);
  int ran = 0;
  for (int round = 0; round < 1000; ++round) {
    int n = host_.drain() + host_.fireDue();
    if (n == 0) break;
    ran += n;
  }
  return ran;
}

int AppHarness::Step(std::chrono::nanoseconds d) {
  int ran = 0;
  onUIThread([&] { ran = stepHere(d); });
  return ran;
}

// The steps advance the virtual clock by zero, so timers set for later do not fire here; only real
// time passes, at least 1 ms a round. The default 2000 rounds thus wait two seconds or more before
// giving up.
bool AppHarness::StepUntil(const std::function<bool()>& done, int rounds) {
  bool held = false;
  for (int i = 0; i < rounds; ++i) {
    onUIThread([&] {
      stepHere(std::chrono::nanoseconds(0));
      held = done();
    });
    if (held) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the final sleep, without another step. With zero rounds this is the only
  // check.
  onUIThread([&] { held = done(); });
  return held;
}

PageWindow::PageWindow(AppHarness::Options opts, float w, float h) {
  // The harness must not hand its own engine to the App; the last line here gives it e_, the
  // engine the page is mounted on.
  opts.main_context = false;
  e_.width = w;
  e_.height = h;
  h_ = std::make_unique<AppHarness>(opts);
  // English unless a test asks otherwise: the system's answer is asked once per
  // process, and a page test must not be the one that asks it.
  if (opts.config_json.find("\"language\"") == std::string::npos) h_->app().langMode.Set("en");
  h_->app().setMainUIContext(e_.ctx);
}

// Resetting h_ by hand, before the members are destroyed, leaves host_ and e_ alive while the App
// shuts down and allows the drain after it.
PageWindow::~PageWindow() {
  // The App goes first, joining its tasks; what they posted dies with the host.
  h_.reset();
  host_.drain();
}

void PageWindow::SetLanguage(const std::string& mode) { app().SetLanguageMode(mode); }
// Only stores the mode. The mounted view reads theme_ each time it is built, so set it before
// Mount.
void PageWindow::SetTheme(const std::string& mode) { theme_ = mode; }

void PageWindow::Mount(std::function<void(App&)> view) {
  e_.mount([this, view] {
    // Comes before the Box because appColors() is read while the style is built and has to give
    // this theme's background.
    applyThemeMode(&e_.ctx, nullptr, theme_);
    vesk::ui::Box()
        .Style({vesk::style::Width(vesk::style::Percent(100)), vesk::style::Height(vesk::style::Percent(100)),
                vesk::style::Background(appColors().bg)})
        .Children([&] { view(app()); });
  });
  Settle();
}

// Each pass runs the App's posted work, then this window's, then paints at the current virtual
// time. It stops when no frame is wanted and nothing is pending; otherwise the clock moves 16 ms.
// The default 240 passes cover 3840 ms of virtual time, so an endless animation cannot hang a
// test. Nothing here sleeps in real time: use SettleUntil to wait for a background task.
void PageWindow::Settle(int frames) {
  for (int i = 0; i < frames; ++i) {
    h_->Step();
    for (int round = 0; round < 1000; ++round) {
      if (host_.drain() + host_.fireDue() == 0) break;
    }
    e_.frame(host_.now());
    if (!e_.needsFrame() && host_.pending() == 0) break;
    host_.advance(std::chrono::milliseconds(16));
    host_.fireDue();
  }
}

// Unlike AppHarness::StepUntil, done is called directly on the test's thread. The real sleep gives
// workers time to post, and the next Settle picks that up.
bool PageWindow::SettleUntil(const std::function<bool()>& done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    Settle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

void PageWindow::Event(const vesk::platform::SurfaceEvent& ev) {
  e_.event(ev);
  Settle();
}

void PageWindow::Hover(float x, float y) {
  vesk::platform::SurfaceEvent ev;
  ev.Kind = vesk::platform::event_kind::kPointerMove;
  ev.X = x;
  ev.Y = y;
  Event(ev);
}

// The pointer moves there first and the page settles, so hover effects are in place before the
// press. Press and release then arrive with no frame between them; a test that needs the pressed
// state on screen must send its own events.
void PageWindow::Click(float x, float y, int64_t button, int64_t clicks) {
  vesk::platform::SurfaceEvent down;
  down.Kind = vesk::platform::event_kind::kPointerDown;
  down.X = x;
  down.Y = y;
  down.Button = button;
  down.Clicks = clicks;
  Hover(x, y);
  e_.event(down);
  // Copying the press keeps position, button and click count the same for the release.
  vesk::platform::SurfaceEvent up = down;
  up.Kind = vesk::platform::event_kind::kPointerUp;
  Event(up);
}

// Aims at the middle: a box at (100, 40) of 60 by 20 is clicked at (130, 50). The box is read
// before the hover, so a node that moves when hovered is still clicked at its old centre.
void PageWindow::ClickNode(vesk::ui::nodeID id, int64_t button) {
  const vesk::scene::Rect r = Box(id);
  Click(r.X + r.W / 2, r.Y + r.H / 2, button);
}

void PageWindow::HoverNode(vesk::ui::nodeID id) {
  const vesk::scene::Rect r = Box(id);
  Hover(r.X + r.W / 2, r.Y + r.H / 2);
}

// Sends the press and the release, and no text event; use Type to enter characters.
void PageWindow::Key(vesk::platform::Key k) {
  vesk::platform::SurfaceEvent ev;
  ev.Kind = vesk::platform::event_kind::kKeyDown;
  ev.Key = k;
  ev.PhysicalKey = k;
  e_.event(ev);
  ev.Kind = vesk::platform::event_kind::kKeyUp;
  Event(ev);
}

// The whole string arrives as one text event with no key events around it.
void PageWindow::Type(const std::string& text) {
  vesk::platform::SurfaceEvent ev;
  ev.Kind = vesk::platform::event_kind::kTextInput;
  ev.Text = text;
  Event(ev);
}

// Children form a linked chain in which id 0 means the end.
std::vector<vesk::ui::nodeID> PageWindow::Kids(vesk::ui::nodeID id) const {
  std::vector<vesk::ui::nodeID> out;
  for (vesk::ui::nodeID k = e_.n(id).first; k != 0; k = e_.n(k).next) out.push_back(k);
  return out;
}

// Parents come before their children, and the main tree before the layers, so the results of
// WithText and WithLabel have the main tree's matches first. Layers without a root are skipped.
void PageWindow::Walk(const std::function<void(vesk::ui::nodeID)>& fn) const {
  std::function<void(vesk::ui::nodeID)> go = [&](vesk::ui::nodeID id) {
    fn(id);
    for (vesk::ui::nodeID k : Kids(id)) go(k);
  };
  go(e_.root);
  for (const auto& l : e_.layers) {
    if (l.root) go(l.root);
  }
}

std::vector<vesk::ui::nodeID> PageWindow::WithText(const std::string& s) const {
  std::vector<vesk::ui::nodeID> out;
  Walk([&](vesk::ui::nodeID id) {
    // The text table can be shorter than the range of node ids, hence the bound check before
    // reading.
    if (id < e_.texts.size() && e_.texts[id] == s) out.push_back(id);
  });
  return out;
}

std::vector<vesk::ui::nodeID> PageWindow::WithLabel(const std::string& s) const {
  std::vector<vesk::ui::nodeID> out;
  Walk([&](vesk::ui::nodeID id) {
    if (Label(id) == s) out.push_back(id);
  });
  return out;
}

// Stays within the tree under id and does not enter layers. Nodes with empty text are left out.
std::vector<std::string> PageWindow::Texts(vesk::ui::nodeID id) const {
  std::vector<std::string> out;
  std::function<void(vesk::ui::nodeID)> go = [&](vesk::ui::nodeID n) {
    if (n < e_.texts.size() && !e_.texts[n].empty()) out.push_back(e_.texts[n]);
    for (vesk::ui::nodeID k : Kids(n)) go(k);
  };
  go(id);
  return out;
}

std::string PageWindow::Label(vesk::ui::nodeID id) const {
  auto& e = const_cast<vesk::ui::engine&>(e_);
  // An id beyond the node table gives an empty label, the same answer as a node whose label is
  // empty.
  return id < e.nodes.size() ? e.x(id).label : std::string();
}

vesk::scene::Rect PageWindow::Box(vesk::ui::nodeID id) { return e_.absRect(id); }

// The main thread runs the application while a second thread runs the tests. The platform variable
// is set without overwriting, so a value already in the environment wins.
int RunInApplication(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (the build's test discovery) needs no application.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // Pictures of text do not depend on the machine's fonts.
  vesk::text::testing::UseHermeticFonts();
  // Windows of these tests live on the headless back end.
  ::setenv("VESK_PLATFORM", "headless", 0);
  // Tests close their windows; the application runs until they end.
  vesk::App.OnWindowAllClosed([] {});
  // Starts as a failure. The test thread writes it and it is read only after the join, so it needs
  // no lock.
  int rc = 1;
  std::thread tests([&] {
    rc = RUN_ALL_TESTS();
    // Posted so that Quit runs on the main thread, where it ends the Run call below.
    vesk::postMain([] { vesk::App.Quit(); });
  });
  vesk::Status st = vesk::App.Run();
  tests.join();
  // An application that failed to run makes the whole binary fail, whatever the tests returned.
  return st ? rc : 1;
}

vesk::testing::RGBAImage DrawLastFrame(const vesk::ui::engine& e) {
  const vesk::scene::Scene& s = e.prev;
  vesk::raster::Image img;
  img.Resize(s.Width, s.Height);
  vesk::raster::Render(img, s);
  vesk::testing::RGBAImage out;
  out.w = s.Width;
  out.h = s.Height;
  // Four bytes a pixel with no padding between rows; the swap below relies on the same layout.
  out.pix.assign(img.Pix, img.Pix + 4 * s.Width * s.Height);
  // The renderer's rows are BGRA.
  for (size_t i = 0; i < out.pix.size(); i += 4) std::swap(out.pix[i], out.pix[i + 2]);
  return out;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const vesk::testing::RGBAImage& got,
                                         int tolerance, double max_share) {
  const std::string path = "testdata/" + name + ".png";
  // Only the variable's presence counts, so even a value of 0 rewrites the reference.
  if (std::getenv("ORVAN_UPDATE_GOLDENS") != nullptr) {
    std::filesystem::create_directories("testdata");
    if (!vesk::testing::WritePNG(path, got)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  vesk::testing::RGBAImage want;
  if (!vesk::testing::ReadPNG(path, want)) {
    return ::testing::AssertionFailure() << path << " is missing (ORVAN_UPDATE_GOLDENS=1 makes it)";
  }
  // The loop below uses one index for both pictures, so equal sizes are required first.
  if (want.w != got.w || want.h != got.h) {
    return ::testing::AssertionFailure() << "size " << got.w << "x" << got.h << ", want " << want.w << "x" << want.h;
  }
  vesk::testing::RGBAImage diff = got;
  int64_t off = 0;
  for (size_t i = 0; i + 3 < got.pix.size(); i += 4) {
    int d = 0;
    // A pixel is judged by its worst channel, alpha included: at tolerance 16 a difference of 16
    // passes and 17 counts.
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(got.pix[i + c]) - int(want.pix[i + c])));
    const bool bad = d > tolerance;
    off += bad;
    // The difference picture is opaque black with failing pixels in red.
    diff.pix[i] = bad ? 255 : 0;
    diff.pix[i + 1] = 0;
    diff.pix[i + 2] = 0;
    diff.pix[i + 3] = 255;
  }
  // At 1280 by 800 there are 1024000 pixels, so the default share of 0.005 lets 5120 differ. The
  // lower bound of 1 avoids dividing by zero for an empty picture.
  const double share = static_cast<double>(off) / static_cast<double>(std::max<int64_t>(got.w * got.h, 1));
  if (share <= max_share) return ::testing::AssertionSuccess();
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string actual = dir + "/" + name + ".actual.png", diffed = dir + "/" + name + ".diff.png";
  vesk::testing::WritePNG(actual, got);
  vesk::testing::WritePNG(diffed, diff);
  return ::testing::AssertionFailure() << off << " pixels differ (" << share * 100 << " %); wrote " << actual
                                       << " and " << diffed;
}

::testing::AssertionResult DropEndsTheAppHere(std::shared_ptr<App>& app, std::promise<void>& release) {
  // Taken before the drop, since it is the only way to ask afterwards whether the App is gone.
  const std::weak_ptr<App> weak = app;
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  // If this was the last owner, the destructor runs right here and waits for the held task, which
  // the other thread lets go after 50 ms.
  app.reset();
  // Read before the join, so an App that a worker ends a little later still counts as having
  // outlived the drop.
  const bool ended = weak.expired();
  releaser.join();
  if (ended) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the App outlived its last owner's drop, so a worker would end it";
}

}  // namespace orvan::app::testing
