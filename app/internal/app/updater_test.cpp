/*
 * Drives the App's update flow from timer and check through download, install, relaunch and
 * rollback notice. Most tests replace the updater's enabled, check and relaunch hooks and supply
 * their own install function; the last group runs the framework's check and install against a
 * loopback server. Checks and installs run on background tasks and post their results back, so a
 * test has to step the harness before it sees them. Flags set at the start of an operation, such
 * as updateChecking and updateDownloading, can be read at once.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/update/test_writer.h"
#include "framework/update_http.h"
#include "framework/update_rollback.h"
#include "framework/update_swap.h"
#include "framework/updater.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using testing::AppHarness;
using CheckResult = vesk::Result<std::optional<updateRelease>>;

AppHarness::Options AutoChecks(bool on) {
  AppHarness::Options o;
  // The stored setting is the negative one, so checks that are on mean a "disabled" of false.
  o.config_json = on ? R"({"auto_check_updates_disabled": false})" : R"({"auto_check_updates_disabled": true})";
  return o;
}

updateRelease Release(std::string version, std::string notes = "") {
  updateRelease r;
  r.Version = std::move(version);
  r.Notes = std::move(notes);
  // Succeeds at once and reports no progress; tests that care about the install replace it.
  r.Install = [](const vesk::Context&, const std::function<void(int64_t, int64_t)>&) { return vesk::Ok(); };
  return r;
}

// The App with a working updater whose check answers |answer| and counts calls.
struct Flow {
  // The setting goes into the configuration the App starts with. The updater is left unbound, so
  // no timer is armed until a test calls BindUpdater.
  explicit Flow(bool auto_checks = true) : h(AutoChecks(auto_checks)), a(h.app()) {
    a.updaterEnabledFn = [this] { return enabled; };
    // Reads |answer| when the check runs, so a test can change it between two checks.
    a.updaterCheckFn = [this](const vesk::Context&) -> CheckResult {
      checks++;
      return answer;
    };
    a.updaterRelaunchFn = [this] { relaunches++; };
  }
  // Waits for the running check to be handed back.
  void Settle() {
    // Passes at once when no check is running. A check just started cannot be missed, because its
    // flag is set before its task begins.
    ASSERT_TRUE(h.StepUntil([this] { return !a.updateChecking.Peek(); }));
  }
  std::vector<vesk::ui::Toast> Toasts() {
    std::vector<vesk::ui::Toast> out;
    // Without a toaster the list is empty, the same as with no toast shown.
    if (auto* t = vesk::ui::toasterOf(*h.context().e)) {
      for (const auto& en : t->list.Get()) out.push_back(en->t);
    }
    return out;
  }
  AppHarness h;
  App& a;
  bool enabled = true;
  // A success without a release, which the App reads as being up to date.
  CheckResult answer = std::optional<updateRelease>();
  // Atomic because checks are counted on the background task and read by the test.
  std::atomic<int> checks{0};
  int relaunches = 0;
};

TEST(UpdateFlowTimer, BindingArmsTheFirstCheckOnce) {
  struct Case {
    const char* name;
    bool auto_checks, enabled;
    // No value means that no timer is armed.
    std::optional<nanoseconds> want;
  };
  const Case kCases[] = {
      {"on", true, true, seconds(10)},
      {"automatic checks off", false, true, std::nullopt},
      {"a build that cannot update", true, false, std::nullopt},
  };
  for (const Case& c : kCases) {
    Flow f(c.auto_checks);
    f.enabled = c.enabled;
    f.a.BindUpdater();
    EXPECT_EQ(f.a.updaterTimerDelayForTesting(), c.want) << c.name;
    // Moves the timer off its first delay, so that a second bind arming it again would show up as
    // 10 s instead of 24 h. With checks off or a build that cannot update, this arms nothing.
    f.a.SetAutoCheckUpdates(c.auto_checks);  // re-arms at 24 h when on
    f.a.BindUpdater();
    if (c.want) {
      EXPECT_EQ(f.a.updaterTimerDelayForTesting(), hours(24)) << c.name << ": the second bind did nothing";
    }
    // Arming a timer must not run a check by itself.
    EXPECT_EQ(f.checks, 0) << c.name;
  }
}

// Which delay a check's end leaves armed: first the 10 s timer of the binding,
// then a manual check or the timer's automatic one.
TEST(UpdateFlowTimer, ReArmingAfterEachOutcome) {
  struct Case {
    const char* name;
    bool manual;
    CheckResult answer;
    std::optional<nanoseconds> want;
  };
  // A firing timer clears its own delay first, so in the automatic rows the value seen was armed
  // by the check's end. A failed manual check returns before arming anything, which leaves the 10
  // s of the binding in place.
  const std::vector<Case> cases = {
      {"automatic failure retries in 2 h", false, vesk::Fail(vesk::Error("offline")), hours(2)},
      {"automatic, up to date", false, std::optional<updateRelease>(), hours(24)},
      {"automatic, update found", false, std::optional<updateRelease>(Release("2.0.0")), hours(24)},
      {"manual failure leaves the timer", true, vesk::Fail(vesk::Error("offline")), seconds(10)},
      {"manual, up to date", true, std::optional<updateRelease>(), hours(24)},
      {"manual, update found", true, std::optional<updateRelease>(Release("2.0.0")), hours(24)},
  };
  for (const Case& c : cases) {
    Flow f;
    f.answer = c.answer;
    f.a.BindUpdater();
    if (c.manual) {
      f.a.CheckForUpdates();
    } else {
      // Firing merely posts to the UI thread; the step below runs the handler that starts the
      // check.
      ASSERT_TRUE(f.a.fireUpdaterTimerForTesting()) << c.name;
      f.h.Step();
    }
    f.Settle();
    EXPECT_EQ(f.checks, 1) << c.name;
    EXPECT_EQ(f.a.updaterTimerDelayForTesting(), c.want) << c.name;
  }
}

TEST(UpdateFlowTimer, TheSwitchStoresAndArmsOrStops) {
  Flow f;
  f.a.BindUpdater();
  f.a.SetAutoCheckUpdates(false);
  EXPECT_FALSE(f.a.autoCheckUpdates.Peek());
  EXPECT_EQ(f.a.updaterTimerDelayForTesting(), std::nullopt);
  // The store keeps the inverse of the switch, so off is recorded as disabled being true.
  EXPECT_TRUE(f.a.store->Snapshot().AutoCheckUpdatesDisabled);
  f.a.SetAutoCheckUpdates(true);
  EXPECT_EQ(f.a.updaterTimerDelayForTesting(), hours(24)) << "not the first start's 10 s";
  EXPECT_FALSE(f.a.store->Snapshot().AutoCheckUpdatesDisabled);
}

// A timer that fires during a download or after an install checks nothing and
// arms nothing: the next check comes with the switch or the next start.
TEST(UpdateFlowTimer, FiringWhileBusyIsSkipped) {
  for (const char* state : {"downloading", "installed"}) {
    Flow f;
    f.a.BindUpdater();
    (std::string(state) == "downloading" ? f.a.updateDownloading : f.a.updateInstalled).Set(true);
    // The timer itself is armed and fires; it is the check behind it that refuses to start in
    // these states.
    ASSERT_TRUE(f.a.fireUpdaterTimerForTesting());
    f.h.Step();
    // Gives a check started by mistake the time to run and be counted before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f.h.Step();
    EXPECT_EQ(f.checks, 0) << state;
    EXPECT_EQ(f.a.updaterTimerDelayForTesting(), std::nullopt) << state;
  }
}

TEST(UpdateFlowTimer, AStoppedTimerNeverChecks) {
  Flow f;
  f.a.BindUpdater();
  f.a.stopAutoUpdateTimer();
  // Stopping drops the stored callback, so there is nothing left to fire and the call reports
  // false.
  EXPECT_FALSE(f.a.fireUpdaterTimerForTesting());
  f.h.Step();
  EXPECT_EQ(f.checks, 0);
}

TEST(UpdateFlowCheck, ManualOutcomesShowTheirTexts) {
  struct Case {
    const char* name;
    bool zh, enabled;
    CheckResult answer;
    std::string status, title, body, kind;
    // Empty when no update may be pending afterwards; otherwise the version expected to be kept.
    std::string version;
  };
  const std::string running = appVersion();
  // A build that cannot update is turned away before the check runs and gets a neutral toast. The
  // same status text after a check that ran and returned ErrUpdatesNotEnabled comes with the error
  // toast. A version of blanks alone is trimmed to nothing and treated as no update.
  const std::vector<Case> cases = {
      {"unavailable build", false, false, std::optional<updateRelease>(),
       "Automatic updates are unavailable in this build", "Check for Updates",
       "Automatic updates are unavailable in this build", "", ""},
      {"unavailable build, zh", true, false, std::optional<updateRelease>(), "当前构建不支持自动更新", "检查更新",
       "当前构建不支持自动更新", "", ""},
      {"the framework says not enabled", false, true, vesk::Fail(vesk::ErrUpdatesNotEnabled()),
       "Automatic updates are unavailable in this build", "Update Check Failed",
       "Automatic updates are unavailable in this build", "error", ""},
      {"other failure", false, true, vesk::Fail(vesk::Error("vesk: checking for updates: 503")),
       "Couldn't check for updates", "Update Check Failed", "Couldn't check for updates", "error", ""},
      {"other failure, zh", true, true, vesk::Fail(vesk::Error("x")), "检查更新失败，请稍后重试", "检查更新失败",
       "检查更新失败，请稍后重试", "error", ""},
      {"up to date", false, true, std::optional<updateRelease>(), "You're up to date", "Up to Date",
       "Orvan v" + running + " is the latest version", "", ""},
      {"up to date, zh", true, true, std::optional<updateRelease>(), "已是最新版本", "已是最新版本",
       "Orvan v" + running + " 已是最新版本", "", ""},
      {"blank version is up to date", false, true, std::optional<updateRelease>(Release(" \t")),
       "You're up to date", "Up to Date", "Orvan v" + running + " is the latest version", "", ""},
      {"found", false, true, std::optional<updateRelease>(Release("2.1.0", "  notes\n")), "",
       "Update Available · v2.1.0", "Click the sidebar update badge to download", "", "2.1.0"},
      {"found, zh", true, true, std::optional<updateRelease>(Release("2.1.0")), "", "发现新版本 · v2.1.0",
       "点击侧栏新版本提示即可下载更新", "", "2.1.0"},
  };
  for (const Case& c : cases) {
    Flow f;
    if (c.zh) f.a.SetLanguageMode("zh");
    f.enabled = c.enabled;
    f.answer = c.answer;
    // A leftover text shows that each outcome replaces or clears the status: the found rows expect
    // it to be empty.
    f.a.updateStatus.Set("old status");
    f.a.CheckForUpdates();
    // In the rows with the updater disabled no check was started, so this returns at once.
    f.Settle();
    f.h.Step();
    EXPECT_EQ(f.a.updateStatus.Peek(), c.status) << c.name;
    EXPECT_EQ(f.a.updateAvailableVersion.Peek(), c.version) << c.name;
    EXPECT_EQ(f.a.hasPendingUpdate(), !c.version.empty()) << c.name;
    const auto toasts = f.Toasts();
    ASSERT_EQ(toasts.size(), 1u) << c.name;
    EXPECT_EQ(toasts[0].Title, c.title) << c.name;
    EXPECT_EQ(toasts[0].Description, c.body) << c.name;
    EXPECT_EQ(toasts[0].Type, c.kind) << c.name;
    // A disabled updater must not reach the check function at all.
    EXPECT_EQ(f.checks, c.enabled ? 1 : 0) << c.name;
  }
}

TEST(UpdateFlowCheck, NoToastWhileTheSettingsAreOpenAndNoneForAutomaticChecks) {
  for (bool manual : {true, false}) {
    Flow f;
    f.answer = vesk::Fail(vesk::Error("offline"));
    // Binding arms the timer that the automatic pass fires below.
    f.a.BindUpdater();
    if (manual) {
      // With the settings open a manual failure goes into the status line there and the toast is
      // left out.
      f.a.settingsOpen.Set(true);
      f.a.CheckForUpdates();
    } else {
      f.a.fireUpdaterTimerForTesting();
      f.h.Step();
    }
    f.Settle();
    f.h.Step();
    EXPECT_TRUE(f.Toasts().empty()) << manual;
    // An automatic failure stays silent in both places; it just arms the retry.
    EXPECT_EQ(f.a.updateStatus.Peek(), manual ? "Couldn't check for updates" : "") << manual;
  }
}

TEST(UpdateFlowCheck, AFoundUpdateIsKeptAndALaterEmptyCheckDropsIt) {
  Flow f;
  // An error of an earlier attempt must vanish once a release is found.
  f.a.updateErr.Set("old failure");
  f.answer = std::optional<updateRelease>(Release("2.0.0", "\n  Faster start.\n\n"));
  f.a.checkForUpdatesAsync(false);
  f.Settle();
  EXPECT_EQ(f.a.updateAvailableVersion.Peek(), "2.0.0");
  // Blank space is trimmed at both ends before the notes reach the signal.
  EXPECT_EQ(f.a.updateAvailableNotes.Peek(), "Faster start.");
  EXPECT_EQ(f.a.updateErr.Peek(), "");
  EXPECT_TRUE(f.a.hasPendingUpdate());
  // A successful check without a release withdraws the earlier offer: pending update, version and
  // notes go together.
  f.answer = std::optional<updateRelease>();
  f.a.checkForUpdatesAsync(false);
  f.Settle();
  EXPECT_FALSE(f.a.hasPendingUpdate());
  EXPECT_EQ(f.a.updateAvailableVersion.Peek(), "");
  EXPECT_EQ(f.a.updateAvailableNotes.Peek(), "");
}

// A manual check while an update is pending, downloading or installed opens
// the dialog (closing the settings) instead of checking again.
TEST(UpdateFlowCheck, BusyStatesOpenTheDialogInstead) {
  for (const char* state : {"pending", "downloading", "installed"}) {
    Flow f;
    const std::string s = state;
    if (s == "pending") {
      f.answer = std::optional<updateRelease>(Release("2.0.0"));
      f.a.checkForUpdatesAsync(false);
      f.Settle();
    }
    if (s == "downloading") f.a.updateDownloading.Set(true);
    if (s == "installed") f.a.updateInstalled.Set(true);
    // The pending state already took one check to set up, so the count is compared with this value
    // and not with 0.
    const int before = f.checks;
    f.a.settingsOpen.Set(true);
    f.a.updateErr.Set("old");
    f.a.CheckForUpdates();
    f.h.Step();
    EXPECT_EQ(f.checks, before) << state;
    EXPECT_TRUE(f.a.updateDialogOpen.Peek()) << state;
    EXPECT_FALSE(f.a.settingsOpen.Peek()) << state;
    EXPECT_EQ(f.a.updateErr.Peek(), "") << state;
  }
  Flow idle;
  // With nothing to show, opening the dialog falls through to a manual check. That check finds no
  // update, so the dialog stays closed.
  idle.a.OpenUpdateDialog();
  idle.Settle();
  EXPECT_EQ(idle.checks, 1) << "with nothing pending the badge checks";
  EXPECT_FALSE(idle.a.updateDialogOpen.Peek());
}

TEST(UpdateFlowCheck, ACancelledCheckOnlyClearsTheFlag) {
  Flow f;
  std::atomic<bool> release{false};
  // Holds the check open so that the cancel arrives while it is running, and then answers with a
  // real release that must be ignored.
  f.a.updaterCheckFn = [&](const vesk::Context&) -> CheckResult {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::optional<updateRelease>(Release("2.0.0"));
  };
  f.a.CheckForUpdates();
  EXPECT_TRUE(f.a.updateChecking.Peek());
  // Has to come before the check is let go: the App looks at the context once the check has
  // returned and would otherwise accept the release.
  f.a.cancelCtx({"update-check"});
  release = true;
  // The flag is cleared for a cancelled check too; left set, it would turn away every later check.
  f.Settle();
  f.h.Step();
  EXPECT_FALSE(f.a.hasPendingUpdate());
  EXPECT_EQ(f.a.updateStatus.Peek(), "");
  EXPECT_TRUE(f.Toasts().empty());
}

// An install the test drives: it reports what it is told and returns when let go.
struct heldInstall {
  // Guards |started|, |go| and |result|, which the test thread and the install task share.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, go = false;
  // Set just before the install returns. The App's completion is posted after that, so this flag
  // alone does not mean the signals are up to date.
  std::atomic<bool> returned{false};
  vesk::Status result = vesk::Ok();
  std::function<void(const std::function<void(int64_t, int64_t)>&)> report;

  // The install captures this object, which therefore has to outlive every run of it. It takes no
  // notice of its context, so a cancel does not end it.
  updateRelease release() {
    updateRelease r = Release("2.0.0", "notes");
    r.Install = [this](const vesk::Context&, const std::function<void(int64_t, int64_t)>& progress) {
      std::unique_lock lock(mu);
      started = true;
      cv.notify_all();
      // The time limit keeps a test that never lets go from blocking the task for good. |go| is
      // not reset afterwards, so a later run passes straight through and returns the same result.
      cv.wait_for(lock, std::chrono::seconds(20), [this] { return go; });
      // Runs after the release, so a cancel made while the install was held comes before these
      // reports.
      if (report) report(progress);
      returned = true;
      return result;
    };
    return r;
  }
  void letGo(vesk::Status r = vesk::Ok()) {
    std::lock_guard lock(mu);
    result = std::move(r);
    go = true;
    cv.notify_all();
  }
  // Blocks the calling thread without stepping the harness, and gives false if the install has not
  // begun within the limit.
  bool waitStarted() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [this] { return started; });
  }
};

// Puts |r| in place as the pending update through an automatic check, without a toast or the
// dialog. The App must not be downloading or installed, or the check would not start.
void MakePending(Flow& f, updateRelease r) {
  f.answer = std::optional<updateRelease>(std::move(r));
  f.a.checkForUpdatesAsync(false);
  f.Settle();
}

TEST(UpdateFlowDownload, OutcomesOfAnInstall) {
  struct Case {
    const char* name;
    bool cancel;
    bool fails;
    bool want_installed, want_downloading;
    std::string want_err;
    int64_t want_done, want_total;
    bool want_dialog;
  };
  // The install reports 100 of 400. Success sets the downloaded amount to the total, 400, while a
  // failure leaves 100 standing. A cancel resets both to 0 and a late failure changes nothing. For
  // a late success the App takes the 400 from the last reported total, which it records even for
  // cancelled work, and the dialog stays closed.
  const Case kCases[] = {
      {"success fills the bar", false, false, true, false, "", 400, 400, true},
      {"failure keeps the update pending", false, true, false, false, "disk full", 100, 400, true},
      {"a cancelled failure is dropped", true, true, false, false, "", 0, 0, false},
      // The swap does not stop for a cancel: its success must show, or a second
      // install would take the new files for the previous version.
      {"success after a cancel still counts", true, false, true, false, "", 400, 400, false},
  };
  for (const Case& c : kCases) {
    Flow f;
    heldInstall held;
    held.report = [](const std::function<void(int64_t, int64_t)>& progress) { progress(100, 400); };
    MakePending(f, held.release());
    f.a.updateErr.Set("old");
    f.a.StartUpdateDownload();
    EXPECT_TRUE(f.a.updateDownloading.Peek()) << c.name;
    EXPECT_TRUE(f.a.updateDialogOpen.Peek()) << c.name;
    EXPECT_EQ(f.a.updateErr.Peek(), "") << c.name;
    // The cancel below is meant for an install that is already running, so its start is awaited
    // first.
    ASSERT_TRUE(held.waitStarted()) << c.name;
    if (c.cancel) {
      f.a.CancelUpdateDownload();
      EXPECT_FALSE(f.a.updateDialogOpen.Peek()) << c.name;
      EXPECT_FALSE(f.a.updateDownloading.Peek()) << c.name;
    }
    held.letGo(c.fails ? vesk::Status(vesk::Fail(vesk::Error("disk full"))) : vesk::Status(vesk::Ok()));
    ASSERT_TRUE(f.h.StepUntil([&] { return held.returned.load(); })) << c.name;
    // The completion is posted right after the install returns; a cancelled
    // failure shows nothing, so give it time to arrive.
    if (c.cancel && c.fails) {
      f.h.StepUntil([] { return false; }, 200);
    } else {
      ASSERT_TRUE(f.h.StepUntil([&] { return f.a.updateInstalled.Peek() || !f.a.updateErr.Peek().empty(); }))
          << c.name;
    }
    EXPECT_EQ(f.a.updateInstalled.Peek(), c.want_installed) << c.name;
    EXPECT_EQ(f.a.updateDownloading.Peek(), c.want_downloading) << c.name;
    EXPECT_EQ(f.a.updateErr.Peek(), c.want_err) << c.name;
    EXPECT_EQ(f.a.updateDownloaded.Peek(), c.want_done) << c.name;
    EXPECT_EQ(f.a.updateTotal.Peek(), c.want_total) << c.name;
    EXPECT_EQ(f.a.updateDialogOpen.Peek(), c.want_dialog) << c.name;
    // The release is kept after every outcome; that is what allows a failed or cancelled install
    // to be started again.
    EXPECT_TRUE(f.a.hasPendingUpdate()) << c.name;
  }
}

TEST(UpdateFlowDownload, AFailedInstallStartsAgainFromZero) {
  Flow f;
  std::atomic<int> runs{0};
  updateRelease r = Release("2.0.0");
  r.Install = [&](const vesk::Context&, const std::function<void(int64_t, int64_t)>& progress) -> vesk::Status {
    // A complete report is exempt from the pacing, so it arrives however soon it comes.
    progress(400, 400);
    if (++runs == 1) return vesk::Fail(vesk::Error("signature mismatch"));
    return vesk::Ok();
  };
  MakePending(f, r);
  f.a.StartUpdateDownload();
  ASSERT_TRUE(f.h.StepUntil([&] { return !f.a.updateErr.Peek().empty(); }));
  EXPECT_EQ(f.a.updateErr.Peek(), "signature mismatch");
  // A failure leaves the counters as they were. It is the next start that sets them to 0, which
  // the lines below read before any step can bring in new progress.
  EXPECT_EQ(f.a.updateDownloaded.Peek(), 400);
  f.a.StartUpdateDownload();
  EXPECT_EQ(f.a.updateDownloaded.Peek(), 0);
  EXPECT_EQ(f.a.updateTotal.Peek(), 0);
  EXPECT_EQ(f.a.updateErr.Peek(), "");
  ASSERT_TRUE(f.h.StepUntil([&] { return f.a.updateInstalled.Peek(); }));
  EXPECT_EQ(runs, 2);
  f.a.StartUpdateDownload();
  // Once installed, this opens the dialog instead of checking, so the count stays at the one check
  // that made the update pending.
  f.a.CheckForUpdates();
  f.h.Step();
  EXPECT_EQ(runs, 2) << "nothing starts once installed";
  EXPECT_EQ(f.checks, 1);
}

// An automatic check that was already running when the download started ends
// during it or after the install: the release being installed stays the one
// shown and the one a failed install starts again, whatever the feed says now.
TEST(UpdateFlowDownload, ACheckEndingDuringTheInstallLeavesItsRelease) {
  struct Case {
    const char* name;
    CheckResult answer;
    bool install_first;  // the install returns before the check does
    bool install_fails;
  };
  const std::vector<Case> cases = {
      {"a newer release during the download", std::optional<updateRelease>(Release("2.1.0")), false, false},
      {"no update during a download that fails", std::optional<updateRelease>(), false, true},
      {"a newer release during a download that fails", std::optional<updateRelease>(Release("2.1.0")), false,
       true},
      {"a newer release after the install", std::optional<updateRelease>(Release("2.1.0")), true, false},
  };
  for (const Case& c : cases) {
    Flow f;
    heldInstall held;
    MakePending(f, held.release());
    std::atomic<bool> check_go{false};
    // Installed after MakePending, which needed the quick check for the first release. The loop
    // gives up after about 20 s so that a failed assertion cannot leave the task waiting.
    f.a.updaterCheckFn = [&](const vesk::Context&) -> CheckResult {
      for (int i = 0; i < 20000 && !check_go; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return c.answer;
    };
    // Must precede the download, because no check starts while one is running.
    f.a.checkForUpdatesAsync(false);
    ASSERT_TRUE(f.a.updateChecking.Peek()) << c.name;
    f.a.StartUpdateDownload();
    ASSERT_TRUE(held.waitStarted()) << c.name;
    const vesk::Status result =
        c.install_fails ? vesk::Status(vesk::Fail(vesk::Error("disk full"))) : vesk::Status(vesk::Ok());
    // An assertion failing in here leaves the lambda and not the test.
    auto installEnds = [&] {
      held.letGo(result);
      ASSERT_TRUE(f.h.StepUntil([&] { return !f.a.updateDownloading.Peek(); })) << c.name;
    };
    if (c.install_first) installEnds();
    check_go = true;
    // By now the check has handed over its answer while the install was running or already done,
    // and the App must have discarded it.
    f.Settle();
    EXPECT_EQ(f.a.updateAvailableVersion.Peek(), "2.0.0") << c.name;
    EXPECT_EQ(f.a.updateAvailableNotes.Peek(), "notes") << c.name;
    EXPECT_TRUE(f.a.hasPendingUpdate()) << c.name;
    if (!c.install_first) installEnds();
    EXPECT_EQ(f.a.updateInstalled.Peek(), !c.install_fails) << c.name;
    EXPECT_EQ(f.a.updateErr.Peek(), c.install_fails ? "disk full" : "") << c.name;
    EXPECT_EQ(f.a.updateAvailableVersion.Peek(), "2.0.0") << c.name;
    if (c.install_fails) {
      {
        // Reset so that waitStarted below sees the second run and not the first one.
        std::lock_guard lock(held.mu);
        held.started = false;
      }
      f.a.StartUpdateDownload();
      // Reliable even if the second install has already returned: its completion is a posted call
      // and takes effect when the harness is stepped.
      EXPECT_TRUE(f.a.updateDownloading.Peek()) << c.name << ": the failed release can be tried again";
      ASSERT_TRUE(held.waitStarted()) << c.name;
      ASSERT_TRUE(f.h.StepUntil([&] { return !f.a.updateDownloading.Peek(); })) << c.name;
    }
  }
}

// While a cancelled install has not returned, it may still be swapping files:
// a second one must not start beside it.
TEST(UpdateFlowDownload, NoSecondInstallBesideACancelledOne) {
  Flow f;
  heldInstall held;
  std::atomic<int> runs{0};
  updateRelease r = held.release();
  auto inner = r.Install;
  // Wraps the held install to count how often it is really entered.
  r.Install = [&, inner](const vesk::Context& ctx, const std::function<void(int64_t, int64_t)>& p) {
    runs++;
    return inner(ctx, p);
  };
  MakePending(f, r);
  f.a.StartUpdateDownload();
  ASSERT_TRUE(held.waitStarted());
  f.a.CancelUpdateDownload();
  // Refused although updateDownloading is already false: the App tracks the running install
  // separately and clears that mark when its completion arrives.
  f.a.StartUpdateDownload();
  EXPECT_FALSE(f.a.updateDownloading.Peek());
  held.letGo(vesk::Fail(vesk::Error("cancelled")));
  // Tries again on each step, since the first install's completion arrives at some later step. The
  // first accepted start sets updateDownloading and ends the wait.
  ASSERT_TRUE(f.h.StepUntil([&] {
    f.a.StartUpdateDownload();
    return f.a.updateDownloading.Peek();
  }));
  EXPECT_TRUE(f.h.StepUntil([&] { return runs == 2 && !f.a.updateDownloading.Peek(); }));
  // The hold is still open and its result unchanged, so the second run fails at once with the same
  // message. The first failure was dropped as cancelled; this one belongs to a live context and is
  // shown.
  EXPECT_EQ(f.a.updateErr.Peek(), "cancelled") << "the second install ran and failed on its own";
}

// The install reports every byte while the wall clock moves 1 ms a report:
// the pacing lets one through each 50 ms of that clock, however fast or slow
// the machine runs the loop.
TEST(UpdateFlowDownload, ProgressIsPacedAndTheCompleteReportAlwaysArrives) {
  Flow f;
  constexpr int64_t kTotal = 300;
  // The App's last post time begins at 0, and this clock starts far above it, so the first report
  // passes the 50 ms gap.
  std::atomic<int64_t> wall_ns{int64_t{1'798'000'000} * 1'000'000'000};
  f.a.wallClock = [&] {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(nanoseconds(wall_ns.load())));
  };
  updateRelease r = Release("2.0.0");
  r.Install = [&](const vesk::Context&, const std::function<void(int64_t, int64_t)>& progress) {
    for (int64_t i = 1; i <= kTotal; ++i) {
      progress(i, kTotal);
      // Moves the App's clock by 1 ms a report, independent of the real sleep below.
      wall_ns += nanoseconds(std::chrono::milliseconds(1)).count();
      // Lets the UI thread take the reports as they come.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return vesk::Ok();
  };
  MakePending(f, r);
  std::vector<int64_t> seen;
  auto root = vesk::reactive::NewRoot();
  root.Run([&] {
    // Records the values that reach the signal, and leaves out the 0 it holds at the start and
    // after a reset.
    vesk::reactive::NewEffect([&] {
      const int64_t v = f.a.updateDownloaded.Get();
      if (v > 0) seen.push_back(v);
    });
  });
  f.a.StartUpdateDownload();
  ASSERT_TRUE(f.h.StepUntil([&] { return f.a.updateInstalled.Peek(); }, 20000));
  // Ends the effect before |seen| is examined, so nothing can add to it any more.
  root.Dispose();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), kTotal);
  // One report per 50 ms at most over the 300 ms, plus the first and the complete one.
  EXPECT_LE(seen.size(), static_cast<size_t>(kTotal / 50 + 2)) << fmt::format("{}", fmt::join(seen, " "));
}

// The pacing reads the wall clock: one stepped back (a time sync after a
// resume) must not hold every report back until it has caught up again.
TEST(UpdateFlowDownload, ProgressPacingSurvivesWallClockSteps) {
  struct Case {
    const char* name;
    nanoseconds step;
    std::vector<int64_t> want;
  };
  // The 100 passes as the first report and the clock then moves by the step. Back an hour gives a
  // negative gap, which counts as time passed, so 200 goes through. After 20 ms the 200 is held
  // back, and 300 follows 80 ms after the last post. The install does not report 400; that value
  // comes from the completion filling the bar.
  const Case kCases[] = {
      {"stepped back an hour", -hours(1), {100, 200, 300, 400}},
      {"20 ms on is paced", std::chrono::milliseconds(20), {100, 300, 400}},
      {"a day on", hours(24), {100, 200, 300, 400}},
  };
  for (const Case& c : kCases) {
    Flow f;
    std::atomic<int64_t> wall_ns{int64_t{1'798'000'000} * 1'000'000'000};
    f.a.wallClock = [&] {
      return std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(nanoseconds(wall_ns.load())));
    };
    updateRelease r = Release("2.0.0");
    r.Install = [&](const vesk::Context&, const std::function<void(int64_t, int64_t)>& progress) {
      progress(100, 400);
      wall_ns += c.step.count();
      progress(200, 400);
      // 60 ms is more than the gap of 50 ms, so 300 passes in all three cases.
      wall_ns += std::chrono::nanoseconds(std::chrono::milliseconds(60)).count();
      progress(300, 400);
      return vesk::Ok();
    };
    MakePending(f, r);
    std::vector<int64_t> seen;
    auto root = vesk::reactive::NewRoot();
    root.Run([&] {
      vesk::reactive::NewEffect([&] {
        const int64_t v = f.a.updateDownloaded.Get();
        if (v > 0) seen.push_back(v);
      });
    });
    f.a.StartUpdateDownload();
    ASSERT_TRUE(f.h.StepUntil([&] { return f.a.updateInstalled.Peek(); })) << c.name;
    root.Dispose();
    EXPECT_EQ(seen, c.want) << c.name;
  }
}

TEST(UpdateFlowDownload, NothingToInstall) {
  Flow f;
  // Without a pending update the start is ignored and no signal changes.
  f.a.StartUpdateDownload();
  EXPECT_FALSE(f.a.updateDownloading.Peek());
  updateRelease r = Release("2.0.0");
  // A pending release without an install function must be refused before the dialog opens or the
  // download flag is set.
  r.Install = nullptr;
  MakePending(f, r);
  f.a.StartUpdateDownload();
  EXPECT_FALSE(f.a.updateDownloading.Peek());
  EXPECT_FALSE(f.a.updateDialogOpen.Peek());
}

TEST(UpdateFlowRelaunch, ClosesTheDialogAndRelaunches) {
  Flow f;
  f.a.updateDialogOpen.Set(true);
  f.a.RelaunchForUpdate();
  EXPECT_FALSE(f.a.updateDialogOpen.Peek());
  EXPECT_EQ(f.relaunches, 1);
}

TEST(UpdateFlowRollback, TheNoticeShowsOncePerRecord) {
  vesk::testing::TempDir tmp{"orvan-rolled-back"};
  const std::string record = tmp.path() + "/vesk-rolled-back";
  std::ofstream(record) << "1.2.0\n";
  // The path function is shared by the whole process, so it is kept here and put back at the end.
  auto saved = vesk::rolledBackFile();
  vesk::rolledBackFile() = [record]() -> vesk::Result<std::string> { return record; };
  {
    Flow f;
    // A call before the binding returns without looking at the record and without using up the one
    // notice of this App.
    f.a.notifyUpdaterRollbackOnce();
    f.h.Step();
    EXPECT_TRUE(f.Toasts().empty()) << "not before the updater is bound";
    f.a.BindUpdater();
    f.a.notifyUpdaterRollbackOnce();
    // The App remembers that it has looked, so the repeated call adds no second toast.
    f.a.notifyUpdaterRollbackOnce();
    f.h.Step();
    const auto toasts = f.Toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].Title, "Update Rolled Back");
    EXPECT_EQ(toasts[0].Description, "Orvan v1.2.0 failed to start and was restored to v" + appVersion());
    EXPECT_EQ(toasts[0].Type, "error");
  }
  {
    // A new App has no memory of the notice, so the silence here depends on the record itself
    // having been marked.
    Flow next_start;
    next_start.a.BindUpdater();
    next_start.a.notifyUpdaterRollbackOnce();
    next_start.h.Step();
    EXPECT_TRUE(next_start.Toasts().empty()) << "the record was marked told";
  }
  // A newly written record is reported again, this time for another version and in Chinese.
  std::ofstream(record) << "1.3.0\n";
  {
    Flow zh;
    zh.a.SetLanguageMode("zh");
    zh.a.BindUpdater();
    zh.a.notifyUpdaterRollbackOnce();
    zh.h.Step();
    const auto toasts = zh.Toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].Title, "更新已自动回滚");
    EXPECT_EQ(toasts[0].Description, "Orvan v1.3.0 启动异常，已自动恢复至 v" + appVersion());
  }
  vesk::rolledBackFile() = saved;
}

// The framework's own check and install on loopback over TLS: a signed
// manifest and archive made for the run, the offer kept as the pending update,
// and its install into a folder of the test. A cancel pressed while the swap
// renames still ends as installed.
class UpdateFlowOverHttps : public ::testing::Test {
 protected:
  // The order follows the data: the manifest needs the server's address and the archive's size and
  // signature, and the settings need the manifest's address and the key. The identifier and
  // version that are signed match those in the settings and the manifest, so a change to one has
  // to be made in the others.
  void SetUp() override {
    server_ = vesk::testing::FixtureServer::Start({.tls = true});
    vesk::internal::SetUpdaterTestCaForTesting(server_->CaFile());
    archive_ = vesk::update::testing::PackFiles({{"orvan", "new program"}, {"data.txt", "new data"}});
    server_->On("GET", "/orvan-2.0.0.tar.gz").ServeBytes(archive_);
    const nlohmann::json manifest = {
        {"version", "2.0.0"},
        {"notes", "  Faster library loading.\n"},
        {"url", server_->Url("/orvan-2.0.0.tar.gz")},
        {"size", archive_.size()},
        {"signature2",
         keys_.SignFile(archive_, {"org.example.orvan", "archive", "windows-amd64", "2.0.0", ""})}};
    server_->On("GET", "/update.json").Json(manifest);
    vesk::updateSettings s;
    s.manifestURL = server_->Url("/update.json");
    s.publicKey = keys_.PubText();
    s.production = "1";
    s.identifier = "org.example.orvan";
    vesk::setUpdateSettingsForTest(s);
    // Lower than the manifest's 2.0.0, so that the manifest counts as an update.
    vesk::setUpdateVersionForTest("1.0.0");
    std::filesystem::create_directories(install_);
    std::ofstream(install_ + "/orvan") << "old program";
    std::ofstream(install_ + "/data.txt") << "old data";
  }
  // These overrides belong to the process and not to the fixture; left in place they would reach
  // the tests that run afterwards.
  void TearDown() override {
    vesk::setSwapRenameFaultForTest(nullptr);
    vesk::setUpdateVersionForTest("");
    vesk::setUpdateSettingsForTest({});
    vesk::internal::SetUpdaterTestCaForTesting("");
  }
  // The framework's check, with the install pointed at the test's folder
  // instead of the folder of the test binary.
  CheckResult check(const vesk::Context& ctx) {
    auto found = vesk::Updater.Check(ctx);
    if (!found) return vesk::Fail(found.error());
    if (!*found) return std::optional<updateRelease>();
    // Shared with the install function, so the update's key, manifest and source live as long as
    // the release that may still be installed.
    auto u = std::make_shared<vesk::Update>(**found);
    updateRelease r;
    r.Version = u->Version;
    r.Notes = u->Notes;
    r.Install = [this, u](const vesk::Context& c, const std::function<void(int64_t, int64_t)>& progress) {
      auto src = u->source;
      return vesk::installUpdate(
          c, [src](const vesk::Context& cc, const std::string& url) { return src->Open(cc, url); }, u->key,
          u->current, install_, u->manifest, progress);
    };
    return std::optional<updateRelease>(std::move(r));
  }
  // Gives an empty string for a file that does not exist, so a missing file fails the comparison
  // with its expected content.
  std::string read(const std::string& name) {
    std::ifstream in(install_ + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  vesk::update::testing::RunKeys keys_;
  std::unique_ptr<vesk::testing::FixtureServer> server_;
  std::string archive_;
  vesk::testing::TempDir tmp_{"orvan-update-flow"};
  // Initialized from tmp_, which therefore has to be declared before it.
  std::string install_ = tmp_.path() + "/app";
};

TEST_F(UpdateFlowOverHttps, TheDefaultCheckKeepsTheOffer) {
  // No hooks are set on this App, so both the enabled question and the check go to the framework's
  // updater.
  AppHarness h(AutoChecks(true));
  App& a = h.app();
  ASSERT_TRUE(a.isUpdaterEnabled());
  a.CheckForUpdates();
  ASSERT_TRUE(h.StepUntil([&] { return !a.updateChecking.Peek(); }, 20000));
  EXPECT_EQ(a.updateStatus.Peek(), "");
  EXPECT_EQ(a.updateAvailableVersion.Peek(), "2.0.0");
  // The manifest's notes have blanks in front and a line break behind; the App trims both.
  EXPECT_EQ(a.updateAvailableNotes.Peek(), "Faster library loading.");
  EXPECT_TRUE(a.hasPendingUpdate());
}

TEST_F(UpdateFlowOverHttps, InstallsAndACancelDuringTheSwapStillEndsInstalled) {
  for (bool cancel_in_swap : {false, true}) {
    // The first pass has replaced the program, so the second starts again from an old one.
    // data.txt is not written back, so the install also has to create a file the folder lacks.
    std::filesystem::remove_all(install_);
    std::filesystem::create_directories(install_);
    std::ofstream(install_ + "/orvan") << "old program";
    AppHarness h(AutoChecks(false));
    App& a = h.app();
    a.updaterCheckFn = [this](const vesk::Context& ctx) { return check(ctx); };
    a.CheckForUpdates();
    ASSERT_TRUE(h.StepUntil([&] { return a.hasPendingUpdate(); }, 20000));
    std::atomic<bool> cancelled{false};
    if (cancel_in_swap) {
      // The first rename of the swap waits until the user's Cancel went through.
      vesk::setSwapRenameFaultForTest(
          [&a, &cancelled, once = std::make_shared<std::atomic<bool>>(false)](
              const std::string&, const std::string&) -> std::optional<vesk::Error> {
            // Lets the later renames through at once; the first one alone waits for the cancel.
            if (once->exchange(true)) return std::nullopt;
            // The cancel has to run on the UI thread, which the StepUntil below keeps going while
            // this task waits.
            a.post([&a, &cancelled] {
              a.CancelUpdateDownload();
              cancelled = true;
            });
            for (int i = 0; i < 20000 && !cancelled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // No error means no fault: the rename goes ahead and the swap is completed in spite of
            // the cancel.
            return std::nullopt;
          });
    }
    a.StartUpdateDownload();
    // Waiting for an error as well ends a failed install quickly and lets the next check print its
    // message.
    ASSERT_TRUE(h.StepUntil([&] { return a.updateInstalled.Peek() || !a.updateErr.Peek().empty(); }, 20000))
        << cancel_in_swap;
    // The hook refers to |a| and |cancelled|, so it has to be gone before they leave scope.
    vesk::setSwapRenameFaultForTest(nullptr);
    EXPECT_EQ(a.updateErr.Peek(), "") << cancel_in_swap;
    EXPECT_TRUE(a.updateInstalled.Peek()) << cancel_in_swap;
    EXPECT_EQ(cancelled.load(), cancel_in_swap);
    // In the cancelled pass the counters had been reset to 0; the completion restores the total
    // from the last report.
    EXPECT_EQ(a.updateTotal.Peek(), static_cast<int64_t>(archive_.size())) << cancel_in_swap;
    EXPECT_EQ(a.updateDownloaded.Peek(), a.updateTotal.Peek()) << cancel_in_swap << ": a full bar";
    EXPECT_EQ(read("orvan"), "new program") << cancel_in_swap;
    EXPECT_EQ(read("data.txt"), "new data") << cancel_in_swap;
  }
}

}  // namespace
}  // namespace orvan::app
