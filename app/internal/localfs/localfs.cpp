/*
 * Serves a local folder through share paths that begin at "/". NewFS fixes two spellings of the
 * root, the cleaned one used to build paths and the link-resolved one used to judge where links
 * lead. Stat, ReadDir, OpenRange and LocalPath first pass their path through Resolve, and the
 * first three then hand its result to the platform calls. ReadDir repeats the link check for its
 * entries, since a listed link may lead elsewhere than its folder.
 */
#include "app/internal/localfs/localfs.h"

#include <algorithm>
#include <filesystem>

#include "app/internal/localfs/file_io.h"
#include "framework/base/paths.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"

namespace orvan::localfs {
namespace {

using filesource::Entry;

vesk::Error EscapeError() { return vesk::Error(vesk::ErrorCode::kInvalidArgument, "path escapes local media root"); }

// |path| equals |root| or lies below it, by text.
bool UnderRoot(std::string_view path, std::string_view root) {
  if (path == root) return true;
  if (path.size() <= root.size() || path.substr(0, root.size()) != root) return false;
  // A shared prefix is not enough: "/srv/Videos2" begins with "/srv/Videos", but the next
  // character is "2", not a separator. A root such as "/" already ends in one.
  return vesk::IsPathSeparator(root.back()) || vesk::IsPathSeparator(path[root.size()]);
}

}  // namespace

namespace internal {

std::string LastElement(std::string_view path, config::PathStyle style) {
  const bool win = style == config::PathStyle::kWindows;
  auto sep = [&](char c) { return c == '/' || (win && c == '\\'); };
  // A drive ("D:") or a share ("\\nas\share") is no element of the path: the
  // last element is the base name of what follows it.
  size_t volume = 0;
  if (win && path.size() >= 2 && path[1] == ':') {
    volume = 2;
  } else if (win && path.size() >= 2 && sep(path[0]) && sep(path[1])) {
    // For "\\nas\share\Films" the host ends at 5, the share starts at 6 and ends at 11, which
    // leaves "\Films" and so "Films".
    volume = 2;
    while (volume < path.size() && !sep(path[volume])) ++volume;  // Host.
    if (volume < path.size()) ++volume;
    while (volume < path.size() && !sep(path[volume])) ++volume;  // Share.
  }
  std::string_view rest = path.substr(volume);
  while (!rest.empty() && sep(rest.back())) rest.remove_suffix(1);
  size_t cut = rest.size();
  while (cut > 0 && !sep(rest[cut - 1])) --cut;
  return std::string(rest.substr(cut));
}

}  // namespace internal

vesk::Result<std::shared_ptr<FS>> NewFS(std::string_view path, std::string_view display_name) {
  std::string normalized = config::NormalizeLocalPath(path);
  if (normalized.empty()) return vesk::Failf("local folder path is required");
  std::error_code ec;
  auto absolute = std::filesystem::absolute(vesk::PathFromUtf8(normalized), ec);
  if (ec) return vesk::Wrapf(vesk::Error::FromErrno(ec.default_error_condition().value(), ""), "invalid local folder path");
  // Cleaned in the same style as the targets in Resolve, because UnderRoot compares plain text.
  std::string root = config::CleanPath(vesk::Utf8FromPath(absolute), config::NativePathStyle());
  auto info = internal::StatFile(root, /*follow=*/true);
  if (!info) return vesk::Wrapf(info.error(), "cannot access local folder");
  if (!info->is_dir) return vesk::Failf("{} is not a directory", vesk::Quote(root));

  std::string canonical = internal::WeaklyCanonical(root);
  // Keeps canonical_root_ from being empty, as UnderRoot looks at its last character.
  if (canonical.empty()) canonical = root;
  std::string name(vesk::TrimSpace(display_name));
  if (name.empty()) name = internal::LastElement(root, config::NativePathStyle());
  if (name.empty()) name = root;
  return std::shared_ptr<FS>(new FS(std::move(root), std::move(canonical), std::move(name)));
}

vesk::Result<std::string> FS::Resolve(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos)
    return vesk::Failf(vesk::ErrorCode::kInvalidArgument, "invalid argument");
  // The cleaned share path starts with "/", which is dropped to make it relative:
  // "../../secret.txt" becomes "/secret.txt" and then "secret.txt".
  std::string rest = filesource::CleanPath(path).substr(1);
  std::string target = root_dir_;
  if (!rest.empty()) target = config::CleanPath(vesk::JoinPath(root_dir_, rest), config::NativePathStyle());
  if (!UnderRoot(target, root_dir_)) return vesk::Fail(EscapeError());
  // Needs the disk, so it comes after the check by text. It also lets a name that does not exist
  // yet pass, as long as the existing part stays inside.
  if (!InsideAfterLinks(target)) return vesk::Fail(EscapeError());
  return target;
}

bool FS::InsideAfterLinks(const std::string& local) const {
  std::string real = internal::WeaklyCanonical(local);
  // Compared with the resolved root, since a root that is itself reached through a link has
  // another spelling in |real|.
  if (!real.empty()) return UnderRoot(real, canonical_root_);
  // A path that cannot be reached either is left to fail, with the system's own
  // error, in the call that uses it. One that can be reached but not resolved
  // (through a link whose resolved form is longer than the system allows) may
  // lead anywhere.
  return !internal::StatFile(local, /*follow=*/true).has_value();
}

vesk::Status FS::Ping(const vesk::Context&) {
  // Looked up afresh on each call, as the folder can vanish or be replaced by a file after NewFS.
  auto info = internal::StatFile(root_dir_, /*follow=*/true);
  if (!info) return vesk::Wrapf(info.error(), "local folder unavailable");
  if (!info->is_dir) return vesk::Failf("{} is not a directory", vesk::Quote(root_dir_));
  return vesk::Ok();
}

std::optional<std::string> FS::LocalPath(std::string_view path) const {
  auto local = Resolve(path);
  // The reason for a refusal is dropped; the caller learns only that there is no path to use.
  if (!local) return std::nullopt;
  return *std::move(local);
}

vesk::Result<Entry> FS::Stat(const vesk::Context&, std::string_view path) {
  std::string clean = filesource::CleanPath(path);
  ASSIGN_OR_RETURN(std::string local, Resolve(clean));
  ASSIGN_OR_RETURN(internal::FileInfo info, internal::StatFile(local, /*follow=*/true));
  Entry e;
  e.Path = clean;
  // The root goes by its display name, which may differ from the folder's name on disk.
  e.Name = clean == "/" ? display_name_ : vesk::BaseName(local);
  e.IsDir = info.is_dir;
  e.Size = info.size;
  e.ModTime = info.mod_time;
  return e;
}

vesk::Result<std::vector<Entry>> FS::ReadDir(const vesk::Context& ctx, std::string_view path) {
  // Cancellation is checked once, before the disk is touched; the loop below does not check again.
  RETURN_IF_ERROR(ctx.Check());
  std::string clean = filesource::CleanPath(path);
  ASSIGN_OR_RETURN(std::string local, Resolve(clean));
  ASSIGN_OR_RETURN(std::vector<std::string> names, internal::ListNames(local));
  std::sort(names.begin(), names.end());
  std::vector<Entry> out;
  out.reserve(names.size());
  for (std::string& name : names) {
    std::string full = vesk::JoinPath(local, name);
    auto info = internal::StatFile(full, /*follow=*/false);
    // An entry removed since the listing, or one that cannot be examined, is skipped rather than
    // failing the whole folder.
    if (!info) continue;
    if (info->is_link) {
      // Must come before the followed stat, so that nothing about a target outside the root
      // reaches the entry.
      if (!InsideAfterLinks(full)) continue;
      // A broken link keeps its own values.
      if (auto target = internal::StatFile(full, /*follow=*/true)) info = std::move(target);
    }
    Entry e;
    // Built before |name| is moved from below. The root is a special case to avoid "//name".
    e.Path = clean == "/" ? "/" + name : clean + "/" + name;
    e.Name = std::move(name);
    e.IsDir = info->is_dir;
    e.Size = info->size;
    e.ModTime = info->mod_time;
    out.push_back(std::move(e));
  }
  return out;
}

vesk::Result<filesource::OpenedRange> FS::OpenRange(const vesk::Context&, std::string_view path, int64_t offset) {
  ASSIGN_OR_RETURN(std::string local, Resolve(path));
  return internal::OpenFile(local, offset);
}

}  // namespace orvan::localfs
