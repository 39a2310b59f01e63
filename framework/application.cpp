#include "framework/application.h"
#include "framework/page_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/base/misuse.h"
#include "framework/base/paths.h"
#include "framework/app_files.h"
#include "framework/background.h"
#include "framework/locale.h"
#include "framework/menu.h"
#include "framework/window.h"
#include "framework/main_loop.h"
#include "framework/modules.h"
#include "framework/process.h"
#include "framework/update_rollback.h"
#include "framework/update_swap.h"
#include "framework/services.h"

namespace vesk {

namespace {

constexpr auto kForceStopDelay = std::chrono::milliseconds(3000);

bool ProductionBuild() { return std::string_view(VESK_PRODUCTION_SETTING) == "1"; }

std::atomic<bool> g_dev{false};

struct ProcessValues {
  bool background = false;
  bool opened_at_login = false;
  std::vector<std::string> args;
  std::string dev_relaunch, dev_windows;
  std::string working_dir, exe;
};

std::optional<std::string> TakeEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string value = v;
  unsetEnv(name);
  return value;
}

ProcessValues ReadProcessValues() {
  ProcessValues p;
  takeDevMarker();
  p.background = TakeEnv("VESK_DEV_BACKGROUND").value_or("") == "1" && !ProductionBuild();
  p.dev_relaunch = TakeEnv("VESK_DEV_RELAUNCH").value_or("");
  p.dev_windows = TakeEnv("VESK_DEV_WINDOWS").value_or("");
  auto [args, login] = takeLoginArg(readProcessArgs());
  p.args = std::move(args);
  p.opened_at_login = login;
  p.working_dir = workingDir();
  p.exe = executablePath().value_or("");
  return p;
}

ProcessValues& Values() {
  static ProcessValues* v = new ProcessValues(ReadProcessValues());
  return *v;
}

// Reads the switches while the program initialises, before the entry runs.
[[maybe_unused]] const bool g_values_read = (Values(), true);

}  // namespace

Application App;

appHooks& hooks() {
  static appHooks* h = [] {
    auto* h = new appHooks;
    // Set here rather than by the rollback's own file, which a static link
    // could leave out.
    h->startHook = judgeUpdatedStart;
    h->cleanupUpdateLeftovers = cleanUpdateLeftovers;
    h->relaunchNow = relaunchNow;
    return h;
  }();
  return *h;
}

bool devMode() { return g_dev.load(); }
bool backgroundLaunch() { return Values().background; }
const std::vector<std::string>& processArgs() { return Values().args; }
bool openedAtLogin() { return Values().opened_at_login; }
std::string startWorkingDir() { return Values().working_dir; }
std::string devRelaunchPath() { return Values().dev_relaunch; }
std::string devWindowsPath() { return Values().dev_windows; }
std::string startExecutable() { return Values().exe; }

void takeDevMarker() {
  auto v = TakeEnv("VESK_DEV");
  if (v && *v == "1" && !ProductionBuild()) g_dev.store(true);
}

std::pair<std::vector<std::string>, bool> takeLoginArg(std::vector<std::string> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--vesk-opened-at-login") continue;
    if (i == 0) return {std::move(args), false};
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    return {std::move(args), true};
  }
  return {std::move(args), false};
}

namespace internal {
void setDevModeForTesting(bool on) { g_dev.store(on); }
}  // namespace internal

// The back end's callbacks. Stateless: everything lives in App.
class Application::handler : public platform::AppHandler {
 public:
  void Ready() override { App.handleReady(); }
  void Dispatch() override { theMainLoop().drain(); }
  void Terminating() override {
    App.endSession();
    App.finish();
  }
  void MenuItemClicked(int64_t id) override { menuItemClicked(id, FocusedWindow().get()); }
  void ThemeChanged() override {
    if (Theme.windowsThemeChanged) Theme.windowsThemeChanged();
    Theme.changed();
    sendPreferences();
  }
  void DisplaysChanged() override { Screen.changed(); }
  void LocaleChanged() override {
    postMain([] { updateLocale(true); });
  }
  void PowerEvent(const std::string& name) override {
    if (name == "resume") App.forgetKeptState();
    if (name == "suspend") App.writeState();
    Power.event(name);
  }
  void HotkeyPressed(int64_t id) override { GlobalShortcut.pressed(id); }
  void NotificationClicked(const std::string& id) override { notificationClicked(id); }
  void NetworkChanged(platform::NetworkStatus status) override { Network.changed(status.Online, status.Metered); }
};

Application::Application() = default;

Status Application::Run() {
  if (const char* gen = std::getenv("VESK_GENERATE"); gen && *gen) {
    // A generation run writes the page client of the bound services and ends.
    return writeClient(gen);
  }
  takeDevMarker();
  if (!backend().IsMainThread()) {
    return Failf("vesk: App.Run must be called from the main thread (the thread that started the program)");
  }
  {
    std::lock_guard lock(mu_);
    if (running_) return Failf("vesk: App.Run called twice");
    running_ = true;
  }
  logCrashes();
  if (hooks().startHook) hooks().startHook();
  // Joined at the end of Run rather than detached, so it never outlives the
  // application.
  std::thread cleanup;
  if (hooks().cleanupUpdateLeftovers) cleanup = std::thread(hooks().cleanupUpdateLeftovers);
  struct Joiner {
    std::thread& t;
    ~Joiner() {
      if (t.joinable()) t.join();
    }
  } joiner{cleanup};

  static handler app_handler;
  platform::AppOptions opts{Name(), ActivationPolicy(), {}, backgroundLaunch()};
  {
    std::lock_guard lock(mu_);
    opts.DMABUFRenderer = dmabuf_;
  }
  RETURN_IF_ERROR(backend().Init(&app_handler, opts));
  std::optional<platform::Menu> dock;
  {
    std::lock_guard lock(mu_);
    initialized_ = true;
    dock = dock_menu_;
  }
  Theme.apply();
  startLocale();
  if (dock) backend().App()->SetDockMenu(&*dock);
  backend().Signal();
  Status result = backend().Run();
  finish();
  return result;
}

void Application::handleReady() {
  bool chosen;
  {
    std::lock_guard lock(mu_);
    chosen = menu_set_;
  }
  std::optional<platform::Menu> fallback;
  if (!chosen && hooks().defaultMenu) fallback = hooks().defaultMenu();
  std::vector<std::function<void()>> when_ready;
  std::optional<platform::Menu> menu;
  {
    std::lock_guard lock(mu_);
    ready_ = true;
    ready_cv_.notify_all();
    when_ready.swap(when_ready_);
    if (!chosen) menu_ = fallback;
    menu = menu_;
  }
  backend().SetApplicationMenu(menu ? &*menu : nullptr);
  onReady.fire();
  for (auto& fn : when_ready) fn();
  if (hooks().deliverLaunchArgs) postMain(hooks().deliverLaunchArgs);
}

void Application::WhenReady(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!ready_) {
      when_ready_.push_back(std::move(fn));
      return;
    }
  }
  postMain(std::move(fn));
}

bool Application::IsReady() {
  std::lock_guard lock(mu_);
  return ready_;
}

bool Application::initialized() {
  std::lock_guard lock(mu_);
  return initialized_;
}

void Application::awaitReady() {
  std::unique_lock lock(mu_);
  ready_cv_.wait(lock, [this] { return ready_ || over_; });
}

bool Application::runStarted() {
  std::lock_guard lock(mu_);
  return running_;
}

void Application::Quit() {
  postMain([this] { quitStep(); });
}

void Application::quitStep() {
  if (stopping_) {
    backend().Quit();
    return;
  }
  if (prepareQuit()) stopLoop();
}

bool Application::prepareQuit() {
  if (quitting_) return false;
  QuitEvent before;
  onBeforeQuit.fire(&before);
  if (before.Prevented()) {
    onQuitCanceled.fire();
    return false;
  }
  quitting_ = true;
  for (appWindow* w : windowsCopy()) {
    if (!stillOpen(w) || !w->hasNative()) continue;
    if (!w->closeForQuit()) {
      quitting_ = false;
      onQuitCanceled.fire();
      return false;
    }
  }
  QuitEvent will;
  onWillQuit.fire(&will);
  if (will.Prevented()) {
    quitting_ = false;
    onQuitCanceled.fire();
    return false;
  }
  if (hooks().flushClipboard) hooks().flushClipboard();
  return true;
}

void Application::stopLoop() {
  loopStopping();
  backend().Quit();
}

void Application::loopStopping() {
  stopping_ = true;
  DelayedCall call = AfterDelay(kForceStopDelay, [this] { postMain([this] { forceStop(); }); });
  std::lock_guard lock(mu_);
  force_stop_ = std::move(call);
}

void Application::forceStop() {
  if (ended_) return;
  finish();
  std::fflush(nullptr);
  std::_Exit(0);
}

void Application::lastWindowClosed() {
  if (quitting_) return;
  if (onWindowAllClosed.len() > 0) {
    onWindowAllClosed.fire();
    return;
  }
  Quit();
}

void Application::endSession() {
  if (quitting_ || stopping_ || ended_) return;
  quitting_ = true;
  stopping_ = true;
  QuitEvent before;
  before.SessionEnding = true;
  onBeforeQuit.fire(&before);
  for (appWindow* w : windowsCopy()) {
    if (stillOpen(w) && w->hasNative()) w->destroyForSessionEnd();
  }
  QuitEvent will;
  will.SessionEnding = true;
  onWillQuit.fire(&will);
  if (hooks().flushClipboard) hooks().flushClipboard();
}

void Application::finish() {
  std::call_once(finished_, [this] {
    ended_ = true;
    {
      std::lock_guard lock(mu_);
      over_ = true;
      ready_cv_.notify_all();
    }
    stopFileWatches();
    Clipboard.markClosed();
    if (initialized()) backend().Clipboard()->Close();
    if (hooks().savePlacements) hooks().savePlacements();
    onQuit.fire();
    if (auto* exit = dynamic_cast<platform::ExitBackend*>(&backend())) exit->Exiting();
    if (relaunch_ && hooks().relaunchNow) hooks().relaunchNow(relaunch_args_);
    theMainLoop().shutdown();
    joinBackgroundTasks();
  });
}

void Application::Relaunch(std::vector<std::string> args) {
  postMain([this, args = std::move(args)]() mutable { relaunchStep(std::move(args)); });
}

void Application::relaunchStep(std::vector<std::string> args) {
  relaunch_args_ = std::move(args);
  if (stopping_) {
    relaunch_ = true;
    backend().Quit();
    return;
  }
  relaunch_ = true;
  backend().App()->AllowForeground();
  if (prepareQuit()) {
    stopLoop();
    return;
  }
  relaunch_ = false;
  relaunch_args_.clear();
}

std::string Application::Name() {
  {
    std::lock_guard lock(mu_);
    if (!name_.empty()) return name_;
  }
  if (initialized()) {
    if (auto pkg = backend().App()->Package(); pkg && !pkg->Name.empty()) return pkg->Name;
  }
  const std::string& exe = Values().exe;
  if (exe.empty()) return "Vesk";
  std::string base = BaseName(exe);
  if (base.size() > 3 && base.ends_with(".exe")) base.resize(base.size() - 4);
  return base;
}

std::string Application::Version() {
  bool running;
  {
    std::lock_guard lock(mu_);
    if (!version_.empty()) return version_;
    running = running_;
  }
  // The start hook judges the first start of an update by this version before
  // the back end starts: Run has made the back end by then, and its package is
  // read from the executable without a started back end.
  if (initialized() || (running && backend().IsMainThread())) {
    if (auto pkg = backend().App()->Package()) return pkg->Version;
  }
  return "";
}

void Application::SetName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

void Application::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

std::optional<platform::Menu> Application::Menu() {
  std::lock_guard lock(mu_);
  return menu_;
}

void Application::SetMenu(std::optional<platform::Menu> menu) {
  std::lock_guard lock(mu_);
  menu_ = std::move(menu);
  menu_set_ = true;
}

std::string Application::ActivationPolicy() {
  std::lock_guard lock(mu_);
  return policy_.empty() ? "regular" : policy_;
}

void Application::SetActivationPolicy(std::string policy) {
  std::lock_guard lock(mu_);
  policy_ = std::move(policy);
}

void Application::SetDockMenu(std::optional<platform::Menu> menu) {
  std::lock_guard lock(mu_);
  dock_menu_ = std::move(menu);
}

void Application::SetStateProvider(std::function<std::string()> provider) {
  std::lock_guard lock(mu_);
  save_state_ = std::move(provider);
}

void Application::needsApp(std::string_view public_name) {
  if (!backend().IsMainThread() || initialized()) return;
  throw Misuse(fmt::format("vesk: {} called before App.Run; call it once the application is ready (App.WhenReady)",
                           public_name));
}

void Application::registerWindow(appWindow* w) {
  std::lock_guard lock(windows_mu_);
  windows_.push_back(w);
}

void Application::unregisterWindow(appWindow* w) {
  std::lock_guard lock(windows_mu_);
  std::erase(windows_, w);
  if (focused_ == w) focused_ = nullptr;
}

void Application::setFocusedWindow(appWindow* w) {
  std::lock_guard lock(windows_mu_);
  focused_ = w;
}

std::vector<appWindow*> Application::windowsCopy() {
  std::lock_guard lock(windows_mu_);
  return windows_;
}

bool Application::stillOpen(appWindow* w) {
  std::lock_guard lock(windows_mu_);
  return std::find(windows_.begin(), windows_.end(), w) != windows_.end();
}

void Application::scheduleActive() {
  if (active_pending_) return;
  active_pending_ = true;
  postMain([this] { updateActive(); });
}

void Application::updateActive() {
  active_pending_ = false;
  std::vector<appWindow*> windows;
  appWindow* focused;
  {
    std::lock_guard lock(windows_mu_);
    windows = windows_;
    focused = focused_;
  }
  for (appWindow* w : windows) {
    // A window told of its look may close another one of the copy, and with
    // it the last reference to that window.
    if (!stillOpen(w)) continue;
    if (focused && !stillOpen(focused)) focused = nullptr;
    if (w->hasNative()) w->setActive(drawnActive(w, focused));
  }
}

bool drawnActive(appWindow* w, appWindow* focused) {
  if (w->keepsActiveLook()) return true;
  if (w->isFlyout()) {
    if (appWindow* p = w->parent()) return drawnActive(p, focused);
    return true;
  }
  if (w->isPanel() || !w->hadFocusEvent()) return true;
  for (appWindow* f = focused; f; f = f->parent()) {
    if (f == w) return true;
    if (!f->isFlyout()) break;
  }
  return false;
}

void Application::logCrashes() {
  if (devMode()) return;
  if (Values().exe.empty()) return;
  auto logs = Path("logs");
  if (!logs) return;
  internal::registerCrashLog(JoinPath(*logs, "crash.log"));
}

}  // namespace vesk
