/*
 * Turns library items, title bar geometry and App's signals into what the sidebar and home page
 * show. The free functions work from their arguments and the shared tables, while the App methods
 * read signals and pick English or Chinese wording. Every function has a fallback for absent or
 * unknown input.
 */
#include "app/internal/app/shell_parts.h"

#include <algorithm>

#include "app/internal/app/app.h"
#include "framework/base/str_util.h"

namespace orvan::app {

svgPtr libraryIcon(const emby::BaseItem& library) {
  const std::string kind = vesk::AsciiLower(library.CollectionType);
  const appTables& t = tables();
  if (kind == "movies") return t.iconMovies;
  if (kind == "tvshows") return t.iconTV;
  if (kind == "music") return t.iconMusic;
  if (kind == "boxsets") return t.iconLayers;
  if (kind == "folders" || kind == "homevideos") return t.iconFolder;
  return t.iconGrid;
}

float sidebarTopPadding(const vesk::ui::TitleBar& bar) {
  // Written as a negated comparison so that a NaN inset also gets the plain 14.
  if (!(bar.Left > 0)) return 14;
  return std::max(bar.Bottom, kTopBarHeight) + 4;
}

bool landscapeShelfFor(const std::vector<std::shared_ptr<const emby::BaseItem>>& items) {
  int frames = 0, others = 0;
  for (const auto& item : items) {
    if (!item) continue;
    auto it = item->ImageTags.find("Primary");
    // Counts for neither side, so one frame among nine untagged items still gives landscape.
    if (it == item->ImageTags.end() || it->second.empty()) continue;
    if (it->second.starts_with("vthumb:")) {
      ++frames;
    } else {
      ++others;
    }
  }
  return frames >= 1 && frames >= others;
}

std::string App::homeGreeting(std::chrono::system_clock::time_point at) {
  std::string out = fmtGreeting(at);
  const std::string name = username.Get();
  // A view into name, which has to stay alive until the result is built.
  const std::string_view trimmed = vesk::TrimSpace(name);
  if (trimmed.empty()) return out;
  return out + (isZHPeek() ? "，" : ", ") + std::string(trimmed);
}

std::string App::fmtLibraryName(const emby::BaseItem& library) {
  if (library.ID == "__collections__") return tr("Collections", "合集");
  return library.Name;
}

std::string App::updateBadgeText() {
  const std::string version = updateAvailableVersion.Get();
  // Installed outranks downloading, so a download flag still set cannot hide the restart text.
  if (updateInstalled.Get()) {
    if (!version.empty()) return trf("Restart for v%s", "重启更新 v%s", version);
    return tr("Restart to Update", "重启以完成更新");
  }
  if (updateDownloading.Get()) {
    // Without a positive total there is no percentage to show.
    if (updateTotal.Get() <= 0) return tr("Downloading…", "正在下载更新…");
    return trf("Downloading %.0f%%", "正在下载 %.0f%%", 100 * updateDownloadRatio());
  }
  if (version.empty()) return {};
  return trf("Update v%s", "新版本 v%s", version);
}

}  // namespace orvan::app
