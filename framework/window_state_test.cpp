#include "framework/window_state.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/application.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {
namespace {

platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }

// A store in memory that counts its saves.
class MemoryStore : public keepstate::WindowStateStore {
 public:
  keepstate::Table saved;
  int saves = 0;
  Result<keepstate::Table> LoadWindowStates() override { return saved; }
  Status SaveWindowStates(const keepstate::Table& t) override {
    saves++;
    saved = t;
    return Ok();
  }
};

// A native window whose state callbacks restart the tracker's timer.
class Tracked : public platform::WindowHandler {
 public:
  windowStateTracker tracker;
  std::unique_ptr<platform::Window> native;

  Tracked(const std::string& key, platform::WindowOptions opts) {
    tracker.restore(key, opts, false);
    options = opts;
    native = *backend().NewWindow(opts, this);
    tracker.initState(native.get(), opts);
  }
  ~Tracked() override {
    tracker.detach();
  }
  void Moved() override { tracker.stateChanged(); }
  void Resized() override { tracker.stateChanged(); }
  void Minimized() override { tracker.stateChanged(); }
  void Restored() override { tracker.stateChanged(); }
  void Maximized() override { tracker.stateChanged(); }
  void Unmaximized() override { tracker.stateChanged(); }
  platform::WindowOptions options;
};

platform::Display Screen(int64_t id, platform::Rect r, bool primary) {
  platform::Display d;
  d.ID = id;
  d.Bounds = r;
  d.WorkArea = r;
  d.ScaleFactor = 1;
  d.Primary = primary;
  return d;
}

void TwoDisplays() {
  Headless().displays = {Screen(1, {0, 0, 1920, 1080}, true), Screen(2, {1920, 0, 1280, 1024}, false)};
}

// Waits past the capture delay and lets the posted capture run.
void AfterCaptureDelay() {
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  onMain([] {});
}

IN_APP_TEST(WindowStateApp, FileRoundTripIsDurableAndTidy) {
  testing::TempDir dir;
  onMain([&] {
    TwoDisplays();
    setWindowStateStoreForTesting(newStateFile(dir.path()));
  });
  std::unique_ptr<Tracked> w;
  platform::WindowOptions opts;
  opts.Width = 800;
  opts.Height = 600;
  opts.Center = true;
  onMain([&] { w = std::make_unique<Tracked>("main", opts); });
  // A burst of moves: one capture after the last.
  onMain([&] {
    for (int i = 0; i < 5; ++i) w->native->SetBounds({2000 + i, 100, 900, 700});
  });
  onMain([&] { EXPECT_EQ(windowStates()["main"].X, 0); });  // not yet
  AfterCaptureDelay();
  onMain([&] {
    EXPECT_EQ(windowStates()["main"], (keepstate::WindowState{2004, 100, 900, 700}));
    w->tracker.closeState();
    w.reset();
  });
  std::string path = JoinPath(dir.path(), "window-state.json");
  auto text = files::ReadFile(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"main\": {\n    \"x\": 2004,\n    \"y\": 100,\n    \"width\": 900,\n    \"height\": 700\n  }\n}");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"window-state.json"});
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600);

  // The next process (a fresh load) puts the window back on the second display.
  onMain([&] {
    setWindowStateStoreForTesting(newStateFile(dir.path()));
    w = std::make_unique<Tracked>("main", opts);
    EXPECT_EQ(w->options.X, 2004);
    EXPECT_FALSE(w->options.Center);
    // The second display is gone: centred, size limited to the primary.
    Headless().displays = {Screen(1, {0, 0, 800, 600}, true)};
    Tracked other("main", opts);
    EXPECT_TRUE(other.options.Center);
    EXPECT_EQ(other.options.Width, 800);
    EXPECT_EQ(other.options.Height, 600);
    w.reset();
  });
}

IN_APP_TEST(WindowStateApp, CorruptFileIsReplacedByTheWindowsSeenSince) {
  testing::TempDir dir;
  std::string path = JoinPath(dir.path(), "window-state.json");
  std::ofstream(path) << "{\"old\": {\"width\": 5, \"height\": 5}, \"bad\": [";
  onMain([&] {
    TwoDisplays();
    setWindowStateStoreForTesting(newStateFile(dir.path()));
    platform::WindowOptions opts;
    opts.X = 10;
    opts.Y = 10;
    opts.Width = 300;
    opts.Height = 200;
    Tracked w("fresh", opts);
    EXPECT_FALSE(windowStates().contains("old"));
    w.tracker.closeState();
  });
  auto back = keepstate::DecodeTable(*files::ReadFile(path));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->begin()->first, "fresh");
}

IN_APP_TEST(WindowStateApp, MaximisedWindows) {
  auto* store = new MemoryStore;
  onMain([&] {
    TwoDisplays();
    setWindowStateStoreForTesting(std::unique_ptr<keepstate::WindowStateStore>(store));
  });
  // A first start that opens maximised stores its requested size as the normal one.
  platform::WindowOptions opts;
  opts.Width = 1000;
  opts.Height = 500;
  opts.Center = true;
  opts.Maximized = true;
  onMain([&] {
    Tracked w("player", opts);
    EXPECT_EQ(windowStates()["player"], (keepstate::WindowState{460, 290, 1000, 500, true}));
    w.native->Unmaximize();
    w.native->SetBounds({460, 290, 1000, 500});
    w.tracker.captureState();
    EXPECT_FALSE(windowStates()["player"].Maximized);
    // Closed while maximised: the flag is kept with the earlier normal size.
    w.native->Maximize();
    w.native->SetBounds({0, 0, 1920, 1080});
    w.tracker.closeState();
  });
  EXPECT_EQ(store->saved["player"], (keepstate::WindowState{460, 290, 1000, 500, true}));
  int saves = store->saves;
  onMain([&] {
    Tracked w("player", opts);
    EXPECT_TRUE(w.options.Maximized);
    EXPECT_EQ(w.options.Width, 1000);
    // A minimise and restore of an unchanged geometry stores nothing new.
    w.native->Unmaximize();
    w.native->SetBounds({460, 290, 1000, 500});
    w.tracker.closeState();
    saves = store->saves;
    w.native->Minimize();
    w.tracker.captureState();
    w.tracker.closeState();
  });
  EXPECT_EQ(store->saves, saves);
}

IN_APP_TEST(WindowStateApp, AFailedSaveIsTriedAgain) {
  testing::TempDir dir;
  std::string missing = JoinPath(dir.path(), "not-there");
  onMain([&] {
    setWindowStateStoreForTesting(newStateFile(missing));
    platform::WindowOptions opts;
    opts.Width = 300;
    opts.Height = 200;
    Tracked w("k", opts);
    w.tracker.closeState();  // the folder is missing: fails quietly
    ASSERT_TRUE(files::MakeDirs(missing));
    saveWindowStates();  // still dirty: written now
  });
  EXPECT_TRUE(files::ReadFile(JoinPath(missing, "window-state.json")));
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

IN_APP_TEST(WindowStateApp, KeyedWindowsReopenWhereTheyWere) {
  auto* store = new MemoryStore;
  onMain([&] {
    TwoDisplays();
    setWindowStateStoreForTesting(std::unique_ptr<keepstate::WindowStateStore>(store));
  });
  WindowOptions o;
  o.StateKey = "library";
  o.Hidden = true;
  o.Width = 640;
  o.Height = 480;
  auto w = NewWindow(o);
  w->SetBounds({2000, 50, 700, 500});
  AfterCaptureDelay();
  int closes = 0;
  w->OnClose([&](CloseEvent*) { closes++; });
  onMain([&] { dynamic_cast<platform::headless::HeadlessWindow*>(w->native())->UserClose(); });
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(store->saved["library"], (keepstate::WindowState{2000, 50, 700, 500}));
  auto again = NewWindow(o);
  EXPECT_EQ(again->Bounds(), (Rectangle{2000, 50, 700, 500}));
  again->Destroy();
  // Windows without a key are never stored.
  o.StateKey.clear();
  auto plain = NewWindow(o);
  plain->SetBounds({1, 1, 300, 300});
  plain->Destroy();
  EXPECT_EQ(store->saved.size(), 1u);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Run with VESK_DEV=1 and VESK_DEV_WINDOWS naming a file in a fresh folder.
IN_APP_TEST(DevPlacementsApp, UnkeyedWindowsKeepTheirPlaceAcrossRelaunches) {
  ASSERT_TRUE(devMode());
  ASSERT_FALSE(devWindowsPath().empty());
  onMain([] { TwoDisplays(); });
  WindowOptions o;
  o.Hidden = true;
  o.Width = 640;
  o.Height = 480;
  auto first = NewWindow(o);
  WindowOptions max = o;
  max.Maximized = true;
  auto second = NewWindow(max);
  first->SetBounds({2100, 40, 700, 500});
  AfterCaptureDelay();
  first->Destroy();
  second->Destroy();
  auto recs = keepstate::DecodeDevRecords(*files::ReadFile(devWindowsPath()));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].state, (keepstate::WindowState{2100, 40, 700, 500}));
  EXPECT_TRUE(recs[0].asked.Center);
  EXPECT_TRUE(recs[1].state.Maximized);  // the requested placement
  EXPECT_EQ(recs[1].state.Width, 640);

  // The relaunch: the same requests in the same order get their placements.
  onMain([] { internal::resetWindowStatesForTesting(); });
  auto again = NewWindow(o);
  EXPECT_EQ(again->Bounds(), (Rectangle{2100, 40, 700, 500}));
  // A different request in the second slot starts afresh.
  WindowOptions other = o;
  other.Width = 300;
  auto fresh = NewWindow(other);
  EXPECT_EQ(fresh->Size(), (std::pair<int64_t, int64_t>{300, 480}));
  // Windows with a parent take no slot.
  WindowOptions child = o;
  child.Parent = again;
  auto c = NewWindow(child);
  EXPECT_EQ(onMainValue<int64_t>([&] { return c->stateTracker().devSlot(); }), 0);
  EXPECT_EQ(onMainValue<int64_t>([&] { return fresh->stateTracker().devSlot(); }), 2);
  again->Destroy();
  fresh->Destroy();
}

}  // namespace
}  // namespace vesk
