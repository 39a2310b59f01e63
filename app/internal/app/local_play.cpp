// Local-file playback: resolving opened paths, the queue of a folder, the
// "local-open" task, and the folder picker of the sign-in page.
#include "app/internal/app/local_play.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "app/internal/app/app.h"
#include "app/internal/app/post_live.h"
#include "app/internal/config/servertype.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/filesource/media_names.h"
#include "app/internal/localfs/localfs.h"
#include "framework/base/paths.h"
#include "framework/base/str_util.h"
#include "framework/modules.h"

namespace orvan::app {

namespace fs = std::filesystem;

namespace {

// Folders name the same place: exactly where names are case-sensitive
// (Linux), ignoring ASCII case on Windows.
bool sameFolder(std::string_view a, std::string_view b) {
  if (config::NativePathStyle() == config::PathStyle::kPosix) return a == b;
  return vesk::EqualFoldAscii(a, b);
}

// A regular file, links followed; never opens it, so a FIFO cannot block.
bool regularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec)) && !ec;
}

constexpr char kFolderSeparator = static_cast<char>(fs::path::preferred_separator);

std::string stem(std::string_view name) {
  const std::string ext = vesk::Extension(name);
  return std::string(name.substr(0, name.size() - ext.size()));
}

}  // namespace

std::vector<resolvedLocalFile> resolveLocalVideoFiles(const vesk::Context& ctx, const std::vector<std::string>& paths) {
  std::vector<resolvedLocalFile> out;
  for (const std::string& raw : paths) {
    if (ctx.Done()) return {};
    const std::string clean = config::NormalizeLocalPath(raw);
    if (clean.empty()) continue;
    std::error_code ec;
    const fs::path p = fs::absolute(vesk::PathFromUtf8(clean), ec);
    if (ec || p.empty()) continue;
    const fs::file_status st = fs::status(p, ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      std::vector<resolvedLocalFile> found;
      const std::string dir = vesk::Utf8FromPath(p);
      for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
        if (ctx.Done()) return {};
        const std::string name = vesk::Utf8FromPath(it->path().filename());
        if (!filesource::IsVideoFile(name) || !regularFile(it->path())) continue;
        found.push_back({vesk::Utf8FromPath(it->path()), dir, name});
      }
      std::vector<std::pair<std::string, size_t>> keys;
      keys.reserve(found.size());
      // Lower-cased as text: "Épisode 2" and "épisode 1" differ in case only,
      // and by bytes alone the capital would come first.
      for (size_t i = 0; i < found.size(); ++i) keys.emplace_back(vesk::ToLower(found[i].abs), i);
      // Names that lower-case alike (invalid bytes all become U+FFFD) keep
      // their byte order.
      std::sort(keys.begin(), keys.end(), [&found](const auto& x, const auto& y) {
        if (x.first != y.first) return x.first < y.first;
        return found[x.second].abs < found[y.second].abs;
      });
      for (const auto& [key, i] : keys) out.push_back(std::move(found[i]));
      continue;
    }
    if (!fs::is_regular_file(st)) continue;
    const std::string name = vesk::Utf8FromPath(p.filename());
    if (paths.size() != 1 && !filesource::IsVideoFile(name)) continue;
    out.push_back({vesk::Utf8FromPath(p), vesk::Utf8FromPath(p.parent_path()), name});
  }
  return out;
}

localPlaybackQueue buildLocalPlaybackQueue(const vesk::Context& ctx, emby::Backend& backend,
                                           const std::vector<resolvedLocalFile>& files) {
  localPlaybackQueue out;
  if (files.empty()) return out;
  const resolvedLocalFile& first = files.front();
  const std::string first_id = "/" + first.name;

  ItemList listing;
  // Names that differ only in case are two files where the file system tells
  // them apart: the exact name wins, the folded one finds a file whose name
  // was given in another case.
  std::unordered_map<std::string, ItemPtr> exact, folded;
  emby::LibraryQuery q;
  q.ParentID = "/";
  q.NoRecursive = true;
  if (auto got = backend.GetItems(ctx, q)) {
    for (auto& it : got->Items) {
      if (it.Type == "Folder" || it.Type == "Series") continue;
      auto shared = std::make_shared<const emby::BaseItem>(std::move(it));
      exact.emplace(shared->ID, shared);
      folded.emplace(vesk::AsciiLower(shared->ID), shared);
      listing.push_back(std::move(shared));
    }
  }
  auto find = [&](const std::string& id) -> ItemPtr {
    if (auto it = exact.find(id); it != exact.end()) return it->second;
    if (auto it = folded.find(vesk::AsciiLower(id)); it != folded.end()) return it->second;
    return nullptr;
  };

  if (files.size() == 1) {
    out.queue = listing;
    if (const ItemPtr start = find(first_id)) {
      for (size_t i = 0; i < listing.size(); ++i) {
        if (listing[i] == start) {
          out.index = static_cast<int64_t>(i);
          break;
        }
      }
    }
  } else {
    for (const auto& f : files) {
      if (!sameFolder(f.dir, first.dir)) continue;
      if (ItemPtr it = find("/" + f.name)) out.queue.push_back(std::move(it));
    }
  }

  const size_t at = static_cast<size_t>(out.index);
  if (at < out.queue.size() && out.queue[at] == find(first_id)) {
    out.start = *out.queue[at];
  } else if (const ItemPtr it = find(first_id)) {
    out.start = *it;
  } else if (auto got = backend.GetItem(ctx, first_id)) {
    out.start = std::move(*got);
  } else {
    out.start.ID = first_id;
    out.start.Name = stem(first.name);
    out.start.Type = "Movie";
    emby::MediaSource src;
    src.ID = first_id;
    src.Path = first_id;
    src.Name = first.name;
    const std::string ext = vesk::Extension(first.name);
    src.Container = vesk::AsciiLower(ext.empty() ? ext : ext.substr(1));
    src.SupportsDirectPlay = true;
    out.start.MediaSources = {std::move(src)};
  }
  if (out.queue.empty()) {
    out.queue = {std::make_shared<const emby::BaseItem>(out.start)};
    out.index = 0;
  }
  return out;
}

std::string localFolderLibraryName(const std::string& path) {
  const std::string base = vesk::BaseName(path);
  if (base.empty() || base == "." || base == "\\" || base == "/") return path;
  return base;
}

void App::playLocalPaths(const std::vector<std::string>& paths) {
  const std::vector<std::string> copy = paths;
  vesk::Context ctx = nextCtx("local-open");
  const std::string title = tr("Cannot Open File", "无法打开文件");
  const std::string none = tr("No playable video file found.", "未找到可播放的视频文件。");
  std::weak_ptr<App> weak = weak_from_this();
  // |this| outlives the task (the App waits for its tasks before it goes), and
  // the task holds no reference of its own: the owner that drops the App last
  // must not be this worker, which the App's destructor would wait for.
  App* self = this;
  runTask([self, weak, ctx, copy, title, none] {
    auto say = [&](const std::string& body) {
      postLive(*self, ctx, [title, body](App& a) { a.toast(title, body, ""); });
    };
    const std::vector<resolvedLocalFile> files = resolveLocalVideoFiles(ctx, copy);
    if (ctx.Done()) return;
    if (files.empty()) {
      say(none);
      return;
    }
    if (self->localResolvedHook) self->localResolvedHook();
    const std::string& dir = files.front().dir;
    // With a closing separator the folder's own name survives the white-space
    // trim of the file system's path clean-up: "Films " must not become its
    // neighbour "Films".
    std::string root = dir;
    if (!root.empty() && !vesk::IsPathSeparator(root.back())) root.push_back(kFolderSeparator);
    auto folder = localfs::NewFS(root, localFolderLibraryName(dir));
    if (!folder) {
      say(folder.error().Message());
      return;
    }
    std::shared_ptr<emby::Backend> backend = filesource::NewBackend(*folder, self->store, "local", "", "");
    localPlaybackQueue q = buildLocalPlaybackQueue(ctx, *backend, files);
    if (ctx.Done()) {
      (void)backend->Close();
      return;
    }
    self->post([weak, ctx, backend, q = std::move(q)] {
      auto a = weak.lock();
      if (!a || ctx.Done()) {
        (void)backend->Close();
        return;
      }
      a->playItemWithBackend(backend, true, true, "", q.index, q.start, q.queue);
    });
  });
}

void App::PickLocalFolderForLogin() {
  std::shared_ptr<vesk::Window> owner;
  {
    std::lock_guard lock(mu_);
    owner = win_;
  }
  vesk::OpenDialogOptions o;
  o.Parent = owner;
  o.Title = tr("Choose Local Media Folder", "选择本地媒体文件夹");
  o.ButtonLabel = tr("Choose", "选择");
  o.Directory = true;
  const std::string typed(vesk::TrimSpace(loginURL.Peek()));
  if (config::IsLocalPath(typed)) o.DefaultPath = typed;
  // No reference of the task's own, as for the video dialog.
  App* self = this;
  runTask([self, o = std::move(o)] {
    vesk::OpenDialogResult r = vesk::Dialog.Open(o);
    if (r.Err || r.Paths.empty()) return;
    const std::string path = config::NormalizeLocalPath(r.Paths.front());
    if (path.empty()) return;
    const std::string name = localFolderLibraryName(path);
    postAlive(*self, [path, name](App& a) {
      a.loginMode.Set("local");
      a.loginURL.Set(path);
      if (vesk::TrimSpace(a.loginUser.Peek()).empty()) a.loginUser.Set(name);
      a.loginErr.Set("");
    });
  });
}

}  // namespace orvan::app
