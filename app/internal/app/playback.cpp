// The files opened before the main window could play them.
#include <algorithm>

#include "app/internal/app/app.h"

namespace orvan::app {

void App::HandleOpenFiles(std::vector<std::string> paths) {
  std::erase_if(paths, [](const std::string& p) { return p.find_first_not_of(" \t\r\n") == std::string::npos; });
  if (paths.empty()) return;
  bool has_ui = false;
  {
    std::lock_guard lock(mu_);
    has_ui = uiCtx_.has_value();
    // Until the main view exists nothing could play them: keep them for later.
    if (!has_ui) pendingOpenFiles_.insert(pendingOpenFiles_.end(), paths.begin(), paths.end());
  }
  if (!has_ui) return;
  post([this, paths = std::move(paths)] {
    if (playFilesFn) playFilesFn(paths);
  });
}

void App::drainPendingOpenFiles() {
  std::vector<std::string> files;
  {
    std::lock_guard lock(mu_);
    files.swap(pendingOpenFiles_);
  }
  if (files.empty()) return;
  post([this, files = std::move(files)] {
    if (playFilesFn) playFilesFn(files);
  });
}

}  // namespace orvan::app
