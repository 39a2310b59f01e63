// Windows side of the framework file primitives.
#include <windows.h>

#include "framework/app_files_sys.h"
#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"

namespace vesk::internal {

int readRegular(const std::string& path, std::string& out) {
  // Other processes may read, write, rename and delete the file meanwhile.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return ERROR_INVALID_FUNCTION;
  }
  out.clear();
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      int err = static_cast<int>(GetLastError());
      CloseHandle(h);
      return err;
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  CloseHandle(h);
  return 0;
}

bool replaceInProgress(const std::string& path) {
  std::string pattern = JoinPath(DirName(path), "." + BaseName(path) + ".*.tmp");
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(Widen(pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

int renameOverRaw(const std::string& from, const std::string& to) {
  // One replacing move; the system keeps it atomic within a volume.
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return static_cast<int>(GetLastError());
}

int plainRename(const std::string& from, const std::string& to) {
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), 0)) return 0;
  return static_cast<int>(GetLastError());
}

bool isMissing(int err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

Error sysError(int err, const std::string& what) {
  ErrorCode code = isMissing(err) ? ErrorCode::kNotFound
                   : err == ERROR_ACCESS_DENIED ? ErrorCode::kPermissionDenied
                                                : ErrorCode::kOther;
  return Error(code, fmt::format("{}: system error {}", what, err));
}

}  // namespace vesk::internal
