#include "framework/window_state.h"

#include <chrono>

#include "framework/app_files.h"
#include "framework/application.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/main_loop.h"

namespace vesk {

namespace {

constexpr auto kCaptureDelay = std::chrono::milliseconds(300);

class stateFile : public keepstate::WindowStateStore {
 public:
  explicit stateFile(std::string dir) : dir_(std::move(dir)) {}

  Result<keepstate::Table> LoadWindowStates() override {
    ASSIGN_OR_RETURN(std::string path, Path());
    auto text = readAppFile(path);
    if (!text) return keepstate::Table{};  // missing or unreadable: no placements
    return keepstate::DecodeTable(*text);
  }

  Status SaveWindowStates(const keepstate::Table& table) override {
    ASSIGN_OR_RETURN(std::string path, Path());
    // Durable: a crash right after the rename must not leave an empty file.
    files::WriteOptions opts;
    opts.temp_path = path + ".tmp";
    return files::WriteFileAtomic(path, keepstate::EncodeTable(table), opts);
  }

 private:
  Result<std::string> Path() {
    std::string dir = dir_;
    if (dir.empty()) {
      ASSIGN_OR_RETURN(dir, App.Path("userData"));
    }
    return JoinPath(dir, "window-state.json");
  }
  std::string dir_;
};

struct storeState {
  std::unique_ptr<keepstate::WindowStateStore> store;
  keepstate::Table table;
  bool loaded = false, dirty = false;
  // Development placements.
  bool dev_loaded = false;
  std::vector<keepstate::DevRecord> dev;
  int64_t dev_next = 0;
};

storeState& Store() {
  static storeState* s = new storeState;
  return *s;
}

void LoadWindowStates() {
  storeState& s = Store();
  if (s.loaded) return;
  s.loaded = true;
  auto t = windowStateStore().LoadWindowStates();
  s.table = t ? std::move(*t) : keepstate::Table{};
}

std::vector<platform::Display> Displays() { return backend().Screen()->Displays(); }

platform::WindowStateBackend* Restorer() { return dynamic_cast<platform::WindowStateBackend*>(&backend()); }

std::vector<keepstate::DevRecord>& DevRecords() {
  storeState& s = Store();
  if (!s.dev_loaded) {
    s.dev_loaded = true;
    if (auto text = readAppFile(devWindowsPath())) s.dev = keepstate::DecodeDevRecords(*text);
  }
  return s.dev;
}

void SaveDevRecords() {
  std::string path = devWindowsPath();
  files::WriteOptions opts;
  opts.temp_path = path + ".tmp";
  (void)files::WriteFileAtomic(path, keepstate::EncodeDevRecords(DevRecords()), opts);
}

keepstate::Asked AskedOf(const platform::WindowOptions& o) {
  return {o.X, o.Y, o.Width, o.Height, o.Center, o.UseContentSize, o.Maximized, o.FullScreen};
}

[[maybe_unused]] const bool g_hooked = (hooks().savePlacements = [] { saveWindowStates(); }, true);

}  // namespace

keepstate::WindowStateStore& windowStateStore() {
  storeState& s = Store();
  if (!s.store) s.store = newStateFile();
  return *s.store;
}

void setWindowStateStoreForTesting(std::unique_ptr<keepstate::WindowStateStore> store) {
  storeState& s = Store();
  s.store = std::move(store);
  s.loaded = false;
  s.dirty = false;
  s.table.clear();
}

std::unique_ptr<keepstate::WindowStateStore> newStateFile(std::string dir) {
  return std::make_unique<stateFile>(std::move(dir));
}

keepstate::Table& windowStates() {
  LoadWindowStates();
  return Store().table;
}

void saveWindowStates() {
  storeState& s = Store();
  if (!s.dirty) return;
  // The dirty flag stays set on failure, so the next save tries again.
  if (windowStateStore().SaveWindowStates(s.table)) s.dirty = false;
}

void restoreWindowState(const std::string& key, platform::WindowOptions& opts) {
  auto& table = windowStates();
  auto it = table.find(key);
  if (it == table.end() || it->second.Width <= 0 || it->second.Height <= 0) return;
  keepstate::Restore(it->second, opts, Displays(), Restorer());
}

struct windowStateTracker::state : std::enable_shared_from_this<windowStateTracker::state> {
  std::string key;
  int64_t dev_slot = 0;
  platform::Window* native = nullptr;
  DelayedCall timer;

  void capture() {
    if (dev_slot > 0) {
      captureDev();
      return;
    }
    if (key.empty() || !native) return;
    auto& table = windowStates();
    auto it = table.find(key);
    keepstate::WindowState from = it == table.end() ? keepstate::WindowState{} : it->second;
    keepstate::WindowState next = keepstate::Capture(from, *native);
    if (next.Width <= 0 || next.Height <= 0) return;
    if (it != table.end() && it->second == next) return;
    table[key] = next;
    Store().dirty = true;
  }

  void captureDev() {
    if (!native) return;
    auto& recs = DevRecords();
    if (dev_slot > static_cast<int64_t>(recs.size())) return;
    keepstate::WindowState& slot = recs[static_cast<size_t>(dev_slot - 1)].state;
    keepstate::WindowState next = keepstate::Capture(slot, *native);
    if (next.Width <= 0 || next.Height <= 0 || next == slot) return;
    slot = next;
    SaveDevRecords();
  }
};

windowStateTracker::windowStateTracker() : s_(std::make_shared<state>()) {}
windowStateTracker::~windowStateTracker() { s_->timer.Cancel(); }

const std::string& windowStateTracker::key() const { return s_->key; }
int64_t windowStateTracker::devSlot() const { return s_->dev_slot; }
bool windowStateTracker::tracked() const { return !s_->key.empty() || s_->dev_slot > 0; }

void windowStateTracker::restore(const std::string& key, platform::WindowOptions& opts, bool dev_eligible) {
  s_->key = key;
  if (!key.empty()) {
    restoreWindowState(key, opts);
    return;
  }
  if (!dev_eligible || !devMode() || devWindowsPath().empty()) return;
  auto& recs = DevRecords();
  int64_t slot = ++Store().dev_next;
  s_->dev_slot = slot;
  auto index = static_cast<size_t>(slot - 1);
  keepstate::Asked asked = AskedOf(opts);
  if (index < recs.size() && recs[index].asked == asked && recs[index].state.Width > 0 &&
      recs[index].state.Height > 0) {
    keepstate::Restore(recs[index].state, opts, Displays(), Restorer());
    return;
  }
  if (recs.size() <= index) recs.resize(index + 1);
  recs[index] = {asked, {}};
  if (opts.Maximized || opts.FullScreen) recs[index].state = keepstate::Requested(opts, Displays());
}

void windowStateTracker::initState(platform::Window* native, const platform::WindowOptions& opts) {
  if (!tracked()) return;
  s_->native = native;
  if (s_->key.empty()) {
    s_->captureDev();
    return;
  }
  auto& table = windowStates();
  if (table.contains(s_->key) || (!opts.Maximized && !opts.FullScreen)) {
    s_->capture();
    return;
  }
  table[s_->key] = keepstate::Requested(opts, Displays());
  Store().dirty = true;
}

void windowStateTracker::stateChanged() {
  if (!tracked()) return;
  std::weak_ptr<state> weak = s_;
  s_->timer = AfterDelay(kCaptureDelay, [weak] {
    postMain([weak] {
      if (auto s = weak.lock()) s->capture();
    });
  });
}

void windowStateTracker::captureState() { s_->capture(); }

void windowStateTracker::closeState() {
  s_->timer.Cancel();
  s_->capture();
  saveWindowStates();
}

void windowStateTracker::detach() {
  s_->timer.Cancel();
  s_->native = nullptr;
}

namespace internal {
void resetWindowStatesForTesting() {
  storeState& s = Store();
  s.loaded = false;
  s.dirty = false;
  s.table.clear();
  s.dev_loaded = false;
  s.dev.clear();
  s.dev_next = 0;
}
}  // namespace internal

}  // namespace vesk
