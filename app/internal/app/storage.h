// The program's leftover temporary folders: finding, measuring and removing
// them, and the walk that measures a folder tree.
//
// The system temporary folder is shared by every user of the machine, so a
// folder counts as ours only when it is a real directory (not a link) owned by
// the current user, and the walks never follow links: they move through the
// tree by directory handles, so a folder swapped for a link between the check
// and the removal is not followed. Nor do they enter a file system mounted
// inside one of our folders: what lives there is not ours to measure or
// remove.
//
// THREAD-SAFETY: the functions keep no state; call them from any thread.
#ifndef APP_INTERNAL_APP_STORAGE_H_
#define APP_INTERNAL_APP_STORAGE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/internal/imgcache/clean_result.h"

namespace orvan::app {

inline constexpr std::string_view kTempDirPrefixes[] = {"vesk-emby-mpv-", "orvan-update-"};

// A folder modified this recently may be in use and is never removed.
inline constexpr std::chrono::minutes kTempDirActiveWindow{30};

// Whether |name| begins with one of the prefixes and is longer than it (bytes,
// case-sensitive).
bool isTempDirName(std::string_view name);

struct treeStats {
  int64_t Bytes = 0;  // sizes of the entries that are not folders
  std::chrono::system_clock::time_point Newest{};
  bool Complete = true;  // false when an entry could not be read
};

// Walks the tree at |path| (the root included) without following links,
// without recursion and without entering a file system mounted inside, which
// leaves the result incomplete.
treeStats dirTreeStats(const std::string& path);

// The program's folders directly in the system temporary folder: their total
// size and count; (0, 0) when the folder cannot be listed.
std::pair<int64_t, int> scanOrvanTempDirs();
// Removes the folders not modified within kTempDirActiveWindow. Removed,
// Skipped and Failed count folders; Freed is the measured size of the removed
// ones.
imgcache::CleanResult cleanOrvanTempDirs();

namespace internal {
// The same over the folder |tmp| at the time |now|, for tests.
std::pair<int64_t, int> scanTempDirsIn(const std::string& tmp);
imgcache::CleanResult cleanTempDirsIn(const std::string& tmp, std::chrono::system_clock::time_point now);
}  // namespace internal

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_STORAGE_H_
