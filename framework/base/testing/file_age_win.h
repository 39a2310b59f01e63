// Windows tests: putting a file's or folder's modification time in the past.
#ifndef FRAMEWORK_BASE_TESTING_FILE_AGE_WIN_H_
#define FRAMEWORK_BASE_TESTING_FILE_AGE_WIN_H_

#include <windows.h>

#include <chrono>
#include <string>

namespace vesk::testing {

// Sets the modification time of |path| (a file or a folder) |age| before now;
// false when it cannot be opened or set.
inline bool SetModifiedAgo(const std::wstring& path, std::chrono::seconds age) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  t.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000ULL;
  const FILETIME ft{t.LowPart, t.HighPart};
  const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_FILE_AGE_WIN_H_
