#include "framework/documents.h"

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "framework/app_files.h"
#include "framework/application.h"
#include "framework/background.h"
#include "framework/base/log.h"
#include "framework/base/misuse.h"
#include "framework/base/paths.h"
#include "framework/internal/l10n/messages.h"
#include "framework/locale.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {
namespace {

std::mutex& RecentMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
// Guarded by RecentMu().
std::vector<std::string>& RecentDocs() {
  static auto* v = new std::vector<std::string>;
  return *v;
}
bool g_loaded = false;  // Guarded by RecentMu().

Result<std::string> RecentFile() {
  ASSIGN_OR_RETURN(std::string dir, App.Path("userData"));
  return JoinPath(dir, "recent-documents.json");
}

Status LoadRecentLocked() {
  if (g_loaded) return Ok();
  ASSIGN_OR_RETURN(std::string path, RecentFile());
  Result<std::string> text = readAppFile(path);
  if (!text && !text.error().IsNotFound())
    return Fail(Error::WithText(text.error(), fmt::format("vesk: documents: cannot read {}: {}", path,
                                                          text.error().Message())));
  g_loaded = true;
  RecentDocs().clear();
  if (text) RecentDocs() = internal::decodeRecentDocuments(*text);
  return Ok();
}

Status SaveRecentLocked() {
  // Posted before the write, so the menus are rebuilt whether or not it works.
  postMain(updateRecentMenus);
  ASSIGN_OR_RETURN(std::string path, RecentFile());
  std::string text = nlohmann::json(RecentDocs()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return writeAppFile(path, [&](int fd) { return internal::writeAll(fd, text, path); });
}

}  // namespace

std::vector<std::string> Application::RecentDocuments() {
  std::vector<std::string> list;
  {
    std::lock_guard lock(RecentMu());
    (void)LoadRecentLocked();
    list = RecentDocs();
  }
  std::vector<std::string> out;
  for (const auto& p : list) {
    // The system would see a shorter path than the one listed.
    if (p.find('\0') != std::string::npos) continue;
    std::error_code ec;
    // The plain string form is the ANSI code page on Windows: a path outside it
    // would be reported missing and dropped. A link is followed: one whose
    // document was deleted names nothing to open.
    bool gone = !std::filesystem::exists(std::filesystem::status(PathFromUtf8(p), ec)) && !ec;
    // A folder on the way that became a file leaves nothing there either.
    if (ec && (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)) gone = true;
    if (!gone) out.push_back(p);
  }
  return out;
}

Status Application::ClearRecentDocuments() {
  needsApp("App.ClearRecentDocuments");
  std::optional<Error> save_err;
  {
    std::lock_guard lock(RecentMu());
    g_loaded = true;
    RecentDocs().clear();
    if (Status st = SaveRecentLocked(); !st) save_err = st.error();
  }
  Status platform_result = Fail(Error("vesk: the event loop has stopped"));
  onMain([&] { platform_result = backend().App()->ClearRecentDocuments(); });
  if (!save_err && platform_result) return Ok();
  if (save_err && !platform_result)
    return Fail(Error::WithText(*save_err, save_err->Message() + "\n" + platform_result.error().Message()));
  return Fail(save_err ? *save_err : platform_result.error());
}

std::vector<std::shared_ptr<MenuItem>> recentMenuItems() {
  std::vector<std::shared_ptr<MenuItem>> out;
  std::vector<std::string> docs = App.RecentDocuments();
  for (const auto& path : docs) {
    auto it = std::make_shared<MenuItem>();
    // The last element; BaseName skips a closing slash, so a folder listed
    // with one is still labelled with its name.
    it->Label = BaseName(path);
    it->ToolTip = path;
    it->Click = [path](MenuItem*, Window*) { openRecentDocument(path); };
    out.push_back(it);
  }
  if (!docs.empty()) {
    auto sep = std::make_shared<MenuItem>();
    sep->Type = "separator";
    out.push_back(sep);
  }
  auto clear = std::make_shared<MenuItem>();
  clear->Label = l10n::FrameworkCatalog().Format(currentLocale(), "menuClearRecent");
  clear->Disabled = docs.empty();
  clear->Click = [](MenuItem*, Window*) {
    runInBackground([] {
      if (Status st = App.ClearRecentDocuments(); !st) log::Printf("vesk: recent documents: {}", st.error().Message());
    });
  };
  out.push_back(clear);
  return out;
}

void walkMenu(const std::shared_ptr<Menu>& menu, const std::function<void(const std::shared_ptr<MenuItem>&)>& fn) {
  if (!menu) return;
  for (const auto& item : menu->Items()) {
    fn(item);
    std::shared_ptr<Menu> sub;
    {
      std::lock_guard lock(menuMu());
      sub = item->sub_;
    }
    walkMenu(sub, fn);
  }
}

void updateRecentMenus() {
  if (!App.IsReady()) return;
  std::vector<std::shared_ptr<MenuItem>> recent_items;
  walkMenu(applicationMenuModel(), [&](const std::shared_ptr<MenuItem>& item) {
    std::lock_guard lock(menuMu());
    if (item->Role == "openRecent") recent_items.push_back(item);
  });
  for (const auto& item : recent_items) {
    std::vector<std::shared_ptr<MenuItem>> fresh = recentMenuItems();
    std::shared_ptr<Menu> menu = NewMenu(fresh);
    std::lock_guard lock(menuMu());
    item->Submenu = fresh;
    item->sub_ = menu;
  }
  if (!recent_items.empty()) refreshMenus();
}

void openRecentDocument(const std::string& path) {
  // No open handler is ever registered here: the application's open-file
  // listeners handle it, as for files on the command line.
  App.onOpenFile.fire(path);
}

namespace internal {
std::vector<std::string> decodeRecentDocuments(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return {};
  std::vector<std::string> list;
  for (const auto& e : j) {
    if (!e.is_string()) return {};
    list.push_back(e.get<std::string>());
  }
  return list;
}

void resetRecentDocumentsForTesting() {
  std::lock_guard lock(RecentMu());
  g_loaded = false;
  RecentDocs().clear();
}
}  // namespace internal

namespace {
[[maybe_unused]] const bool g_hooked = (internal::documents().recentItems = [] { return recentMenuItems(); }, true);
}  // namespace

}  // namespace vesk
