// The App's side of the self-updater: the automatic and manual checks, the
// pending update, its download and install on a background task with the
// progress paced for the UI, the relaunch into the installed version and the
// notice of a rolled-back update.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "app/internal/app/app.h"
#include "app/internal/emby/app_version.h"
#include "framework/application.h"
#include "framework/base/str_util.h"
#include "framework/update_rollback.h"
#include "framework/updater.h"

namespace orvan::app {

namespace {

constexpr std::chrono::nanoseconds kFirstCheck = std::chrono::seconds(10);
constexpr std::chrono::nanoseconds kNextCheck = std::chrono::hours(24);
constexpr std::chrono::nanoseconds kRetryCheck = std::chrono::hours(2);
constexpr int64_t kProgressGapNs = 50'000'000;

}  // namespace

std::string appVersion() {
  std::string v = vesk::App.Version();
  return v.empty() ? emby::AppVersion() : v;
}

vesk::Result<std::optional<updateRelease>> defaultUpdaterCheck(const vesk::Context& ctx) {
  vesk::Result<std::optional<vesk::Update>> found = vesk::Updater.Check(ctx);
  if (!found) return vesk::Fail(found.error());
  if (!*found) return std::optional<updateRelease>();
  auto update = std::make_shared<const vesk::Update>(std::move(**found));
  updateRelease r;
  r.Version = update->Version;
  r.Notes = update->Notes;
  r.Install = [update](const vesk::Context& c, const std::function<void(int64_t, int64_t)>& progress) {
    return update->Install(c, progress);
  };
  return std::optional<updateRelease>(std::move(r));
}

bool App::isUpdaterEnabled() { return updaterEnabledFn ? updaterEnabledFn() : vesk::Updater.Enabled(); }

vesk::Result<std::optional<updateRelease>> App::runUpdaterCheckFn(const vesk::Context& ctx) {
  return updaterCheckFn ? updaterCheckFn(ctx) : defaultUpdaterCheck(ctx);
}

void App::runUpdaterRelaunchFn() {
  if (updaterRelaunchFn) {
    updaterRelaunchFn();
  } else {
    vesk::App.Relaunch({});
  }
}

void App::BindUpdater() {
  {
    std::lock_guard lock(mu_);
    if (updaterBound_) return;
    updaterBound_ = true;
  }
  if (autoCheckUpdates.Peek()) scheduleAutoUpdateCheck(kFirstCheck);
}

void App::scheduleAutoUpdateCheck(std::chrono::nanoseconds delay) {
  stopAutoUpdateTimer();
  if (!autoCheckUpdates.Peek() || !isUpdaterEnabled()) return;
  uint64_t gen;
  {
    std::lock_guard lock(mu_);
    gen = ++updaterTimerGen_;
  }
  // The timer thread only posts; the App outlives its timer (Close and the
  // member's destructor stop it), so |this| is safe there.
  std::weak_ptr<App> weak = weak_from_this();
  auto fire = [this, weak, gen] {
    post([weak, gen] {
      if (auto self = weak.lock()) self->updaterTimerFired(gen);
    });
  };
  vesk::DelayedCall call = vesk::AfterDelay(delay, fire);
  vesk::DelayedCall replaced;
  {
    std::lock_guard lock(mu_);
    // A timer armed meanwhile on another path loses to this newer one.
    replaced = std::move(updaterTimer_);
    updaterTimer_ = std::move(call);
    updaterTimerDelay_ = delay;
    updaterTimerFire_ = fire;
  }
  replaced.Cancel();
}

void App::updaterTimerFired(uint64_t gen) {
  vesk::DelayedCall done;
  {
    std::lock_guard lock(mu_);
    if (gen != updaterTimerGen_) return;
    done = std::move(updaterTimer_);
    updaterTimerDelay_.reset();
    updaterTimerFire_ = nullptr;
  }
  done.Cancel();
  if (autoCheckUpdates.Peek() && isUpdaterEnabled()) checkForUpdatesAsync(false);
}

void App::stopAutoUpdateTimer() {
  vesk::DelayedCall call;
  {
    std::lock_guard lock(mu_);
    call = std::move(updaterTimer_);
    updaterTimerDelay_.reset();
    updaterTimerFire_ = nullptr;
    ++updaterTimerGen_;
  }
  // Cancelling waits for a run in progress, and that run takes mu_ in post.
  call.Cancel();
}

void App::SetAutoCheckUpdates(bool on) {
  autoCheckUpdates.Set(on);
  if (store) (void)store->SetAutoCheckUpdates(on);
  if (on) {
    scheduleAutoUpdateCheck(kNextCheck);
  } else {
    stopAutoUpdateTimer();
  }
}

void App::checkForUpdatesAsync(bool manual) {
  if (updateChecking.Peek() || updateDownloading.Peek() || updateInstalled.Peek()) return;
  if (!isUpdaterEnabled()) {
    if (!manual) return;
    const std::string text = tr("Automatic updates are unavailable in this build", "当前构建不支持自动更新");
    updateStatus.Set(text);
    if (!settingsOpen.Peek()) toast(tr("Check for Updates", "检查更新"), text, "");
    return;
  }
  vesk::Context ctx = nextCtx("update-check");
  updateChecking.Set(true);
  if (manual) updateStatus.Set("");
  std::weak_ptr<App> weak = weak_from_this();
  runTask([this, weak, ctx, manual] {
    vesk::Result<std::optional<updateRelease>> got = runUpdaterCheckFn(ctx);
    if (ctx.Err()) {
      post([weak] {
        if (auto self = weak.lock()) self->updateChecking.Set(false);
      });
      return;
    }
    std::optional<updateRelease> release;
    std::optional<vesk::Error> err;
    if (got) {
      release = std::move(*got);
    } else {
      err = got.error();
    }
    post([weak, release = std::move(release), err = std::move(err), manual]() mutable {
      if (auto self = weak.lock()) self->updateCheckResult(std::move(release), std::move(err), manual);
    });
  });
}

void App::updateCheckResult(std::optional<updateRelease> release, std::optional<vesk::Error> err, bool manual) {
  updateChecking.Set(false);
  if (err) {
    if (manual) {
      const std::string text = *err == vesk::ErrUpdatesNotEnabled()
                                   ? tr("Automatic updates are unavailable in this build", "当前构建不支持自动更新")
                                   : tr("Couldn't check for updates", "检查更新失败，请稍后重试");
      updateStatus.Set(text);
      if (!settingsOpen.Peek()) toast(tr("Update Check Failed", "检查更新失败"), text, "error");
    } else if (autoCheckUpdates.Peek()) {
      scheduleAutoUpdateCheck(kRetryCheck);
    }
    return;
  }
  bool installing;
  {
    std::lock_guard lock(mu_);
    installing = updateInstallRunning_;
  }
  if (installing || updateDownloading.Peek() || updateInstalled.Peek()) {
    // A check already running when the download started: the release being
    // installed stays the one shown and the one a failed install starts again,
    // whatever the feed answers now.
  } else if (!release || vesk::TrimAsciiSpace(release->Version).empty()) {
    {
      std::lock_guard lock(mu_);
      pendingUpdate_.reset();
    }
    updateAvailableVersion.Set("");
    updateAvailableNotes.Set("");
    if (manual) {
      updateStatus.Set(tr("You're up to date", "已是最新版本"));
      if (!settingsOpen.Peek()) {
        toast(tr("Up to Date", "已是最新版本"),
              trf("%s v%s is the latest version", "%s v%s 已是最新版本", "Orvan", appVersion()), "");
      }
    }
  } else {
    const std::string version = release->Version;
    const std::string notes(vesk::TrimAsciiSpace(release->Notes));
    {
      std::lock_guard lock(mu_);
      pendingUpdate_ = std::move(release);
    }
    updateAvailableVersion.Set(version);
    updateAvailableNotes.Set(notes);
    updateStatus.Set("");
    updateErr.Set("");
    if (manual && !settingsOpen.Peek()) {
      toast(trf("Update Available · v%s", "发现新版本 · v%s", version),
            tr("Click the sidebar update badge to download", "点击侧栏新版本提示即可下载更新"), "");
    }
  }
  if (autoCheckUpdates.Peek()) scheduleAutoUpdateCheck(kNextCheck);
}

bool App::hasPendingUpdate() {
  std::lock_guard lock(mu_);
  return pendingUpdate_.has_value();
}

void App::CheckForUpdates() {
  if (updateInstalled.Peek() || updateDownloading.Peek() || hasPendingUpdate()) {
    OpenUpdateDialog();
    return;
  }
  checkForUpdatesAsync(true);
}

void App::OpenUpdateDialog() {
  if (updateInstalled.Peek() || updateDownloading.Peek() || hasPendingUpdate()) {
    settingsOpen.Set(false);
    updateErr.Set("");
    updateDialogOpen.Set(true);
    return;
  }
  CheckForUpdates();
}

void App::StartUpdateDownload() {
  if (updateDownloading.Peek() || updateInstalled.Peek()) return;
  std::function<vesk::Status(const vesk::Context&, const std::function<void(int64_t, int64_t)>&)> install;
  {
    std::lock_guard lock(mu_);
    if (!pendingUpdate_ || !pendingUpdate_->Install || updateInstallRunning_) return;
    install = pendingUpdate_->Install;
    updateInstallRunning_ = true;
  }
  vesk::Context ctx = nextCtx("update-download");
  updateErr.Set("");
  updateDownloaded.Set(0);
  updateTotal.Set(0);
  updateDownloading.Set(true);
  updateDialogOpen.Set(true);

  auto last_post = std::make_shared<std::atomic<int64_t>>(0);
  // The total last reported, for the full bar of an install that finished
  // after a cancel had already reset the signals.
  auto last_total = std::make_shared<std::atomic<int64_t>>(0);
  std::weak_ptr<App> weak = weak_from_this();
  auto progress = [this, weak, ctx, last_post, last_total](int64_t done, int64_t total) {
    last_total->store(total);
    if (ctx.Err()) return;
    const bool complete = total > 0 && done >= total;
    if (!complete) {
      int64_t before = last_post->load();
      const int64_t now = wallNanos();
      // A wall clock stepped back counts as time passed; otherwise the bar would
      // stand still until the clock caught up with the last post.
      const int64_t since = now - before;
      if (since >= 0 && since < kProgressGapNs) return;
      if (!last_post->compare_exchange_strong(before, now)) return;
    }
    post([weak, ctx, done, total] {
      auto self = weak.lock();
      if (!self || ctx.Err()) return;
      self->updateDownloaded.Set(done);
      self->updateTotal.Set(total);
    });
  };
  runTask([this, weak, ctx, install, progress, last_total] {
    vesk::Status result = install(ctx, progress);
    post([weak, ctx, result = std::move(result), last_total] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mu_);
        self->updateInstallRunning_ = false;
      }
      // An install cancelled during its swap still finishes the swap and reports
      // success: the new files are in place, so it must show as installed, or a
      // second install would keep the new files as the previous version. Only
      // failures of cancelled work are dropped.
      const bool cancelled = ctx.Err().has_value();
      if (cancelled && !result) return;
      self->updateDownloading.Set(false);
      if (!result) {
        self->updateErr.Set(result.error().Message());
        return;
      }
      if (self->updateTotal.Peek() <= 0 && last_total->load() > 0) self->updateTotal.Set(last_total->load());
      if (self->updateTotal.Peek() > 0) self->updateDownloaded.Set(self->updateTotal.Peek());
      self->updateInstalled.Set(true);
    });
  });
}

void App::CancelUpdateDownload() {
  cancelCtx({"update-download"});
  updateDownloading.Set(false);
  updateDownloaded.Set(0);
  updateTotal.Set(0);
  updateDialogOpen.Set(false);
}

void App::RelaunchForUpdate() {
  updateDialogOpen.Set(false);
  runUpdaterRelaunchFn();
}

double App::updateDownloadRatio() {
  const int64_t total = updateTotal.Get();
  if (total <= 0) return 0;
  const int64_t done = updateDownloaded.Get();
  return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

void App::notifyUpdaterRollbackOnce() {
  {
    std::lock_guard lock(mu_);
    if (!updaterBound_ || rollbackChecked_) return;
    rollbackChecked_ = true;
  }
  const std::string version = vesk::rolledBackOnce();
  if (version.empty()) return;
  toast(tr("Update Rolled Back", "更新已自动回滚"),
        trf("Orvan v%s failed to start and was restored to v%s", "Orvan v%s 启动异常，已自动恢复至 v%s", version,
            appVersion()),
        "error");
}

std::optional<std::chrono::nanoseconds> App::updaterTimerDelayForTesting() {
  std::lock_guard lock(mu_);
  return updaterTimerDelay_;
}

bool App::fireUpdaterTimerForTesting() {
  std::function<void()> fire;
  {
    std::lock_guard lock(mu_);
    fire = updaterTimerFire_;
  }
  if (!fire) return false;
  fire();
  return true;
}

}  // namespace orvan::app
