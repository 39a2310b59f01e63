/*
 * Creates an empty file only when nothing holds the path yet, so that success claims the name. A
 * taken path is an ordinary answer, false, while other failures come back as errors.
 */
#include <windows.h>

#include <fmt/format.h>

#include "framework/base/utf16_win.h"
#include "framework/internal/platform/downloads.h"

namespace vesk::platform::internal {

Result<bool> createExclusive(const std::string& path) {
  // CREATE_NEW fails on anything at the path, a reparse point included.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Read first, before another Windows call can overwrite the thread's last error.
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
    return Fail(Error(err == ERROR_ACCESS_DENIED ? ErrorCode::kPermissionDenied : ErrorCode::kOther,
                      fmt::format("create {}: Windows error {}", path, err)));
  }
  // The empty file stays behind, so a second call for the same path returns false.
  CloseHandle(h);
  return true;
}

}  // namespace vesk::platform::internal

namespace vesk::platform {

std::string localFileName(std::string_view name) { return windowsFileName(name); }

}  // namespace vesk::platform
