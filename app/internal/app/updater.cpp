// The App's hold on the self-updater: binding it once and the automatic check.
#include <algorithm>
#include <chrono>

#include "app/internal/app/app.h"

namespace orvan::app {

void App::BindUpdater() {
  {
    std::lock_guard lock(mu_);
    if (updaterBound_) return;
    updaterBound_ = true;
  }
  if (!autoCheckUpdates.Peek()) return;
  vesk::DelayedCall call = vesk::AfterDelay(std::chrono::seconds(10), [this] {
    post([this] {
      if (updaterCheckFn) updaterCheckFn();
    });
  });
  std::lock_guard lock(mu_);
  updaterTimer_ = std::move(call);
}

void App::stopAutoUpdateTimer() {
  vesk::DelayedCall call;
  {
    std::lock_guard lock(mu_);
    call = std::move(updaterTimer_);
  }
  // Cancelling waits for a run in progress, and that run takes mu_ in post.
  call.Cancel();
}

double App::updateDownloadRatio() {
  const int64_t total = updateTotal.Get();
  const int64_t done = updateDownloaded.Get();
  if (total <= 0) return 0;
  return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace orvan::app
