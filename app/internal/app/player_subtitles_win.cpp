// The subtitle cache's files on Windows, where the temporary folder belongs to
// the user alone.
#include <windows.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "app/internal/app/player_subtitles.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/random.h"
#include "framework/base/utf16_win.h"

namespace orvan::app::internal {

namespace {

vesk::Error winError(DWORD err, const std::string& what) {
  return vesk::Error(fmt::format("{}: Windows error {}", what, static_cast<unsigned long>(err)));
}

}  // namespace

bool trustedCacheFolder(const std::string&) { return true; }

cacheEntry inspectCacheEntry(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Every failure of the query reads as kAbsent, an access error as much as a missing file.
  if (!GetFileAttributesExW(vesk::Widen(path).c_str(), GetFileExInfoStandard, &data)) return cacheEntry::kAbsent;
  // The query describes a link itself and not its target, so a link to a regular file still
  // answers kNotRegular.
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    return cacheEntry::kNotRegular;
  }
  // The size comes in two 32-bit halves and both must be tested: a file of exactly 4 GiB has a low
  // half of 0 and a high half of 1.
  return (data.nFileSizeHigh || data.nFileSizeLow) ? cacheEntry::kUsable : cacheEntry::kEmpty;
}

vesk::Status prepareCacheFolder(const std::string& folder) { return vesk::files::MakeDirs(folder); }

vesk::Result<std::string> writeTempSubtitle(const std::string& folder, std::string_view data) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = vesk::JoinPath(folder, fmt::format("sub-{}.tmp", vesk::RandomHex(8)));
    // CREATE_NEW fails on a name that exists, so no other file is overwritten; that one error
    // draws a new name. Share mode 0 keeps others from opening the file while it is written.
    HANDLE h = CreateFileW(vesk::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (err == ERROR_FILE_EXISTS) continue;
      return vesk::Fail(winError(err, "create " + path));
    }
    size_t done = 0;
    while (done < data.size()) {
      // Pieces of at most 1 MiB keep the count within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5.
      // Empty data skips the loop and leaves an empty file.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
      DWORD wrote = 0;
      if (!WriteFile(h, data.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
        // The error is read first because the calls below can replace it. The handle is closed
        // before the delete, which the unshared handle would block.
        const DWORD err = GetLastError();
        CloseHandle(h);
        DeleteFileW(vesk::Widen(path).c_str());
        return vesk::Fail(winError(err, "write " + path));
      }
      done += wrote;
    }
    if (!CloseHandle(h)) {
      const DWORD err = GetLastError();
      DeleteFileW(vesk::Widen(path).c_str());
      return vesk::Fail(winError(err, "close " + path));
    }
    return path;
  }
  return vesk::Fail(vesk::Error("create temporary file in " + folder + ": no free name"));
}

vesk::Status renameSubtitle(const std::string& temp, const std::string& target) {
  // An existing target is replaced. Without the copy flag, a move to another volume fails, so both
  // paths belong on the same one.
  if (!MoveFileExW(vesk::Widen(temp).c_str(), vesk::Widen(target).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return vesk::Fail(winError(GetLastError(), "rename " + temp + " " + target));
  }
  return vesk::Ok();
}

void removeFile(const std::string& path) { DeleteFileW(vesk::Widen(path).c_str()); }

}  // namespace orvan::app::internal
