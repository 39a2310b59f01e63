// The files opened before the main window could play them.
#include <algorithm>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/config/servertype.h"

namespace orvan::app {

void App::HandleOpenFiles(std::vector<std::string> paths) {
  for (auto& p : paths) p = config::NormalizeLocalPath(p);
  std::erase_if(paths, [](const std::string& p) { return p.empty(); });
  if (paths.empty()) return;
  bool has_ui = false;
  {
    std::lock_guard lock(mu_);
    has_ui = uiCtx_.has_value();
    // Until the main view exists nothing could play them: keep them for later.
    if (!has_ui) pendingOpenFiles_.insert(pendingOpenFiles_.end(), paths.begin(), paths.end());
  }
  if (!has_ui) return;
  // The App may be dropped before the window runs this.
  postAlive(*this, [paths = std::move(paths)](App& a) { a.playOpenedFiles(paths); });
}

void App::playOpenedFiles(const std::vector<std::string>& paths) {
  if (playFilesFn) {
    playFilesFn(paths);
  } else {
    playLocalPaths(paths);
  }
}

void App::drainPendingOpenFiles() {
  std::vector<std::string> files;
  {
    std::lock_guard lock(mu_);
    files.swap(pendingOpenFiles_);
  }
  if (files.empty()) return;
  postAlive(*this, [files = std::move(files)](App& a) { a.playOpenedFiles(files); });
}

}  // namespace orvan::app
