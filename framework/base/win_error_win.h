// Error values from Win32 error numbers. Windows-only: included by *_win.cpp
// files.
#ifndef FRAMEWORK_BASE_WIN_ERROR_WIN_H_
#define FRAMEWORK_BASE_WIN_ERROR_WIN_H_

#include <windows.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "framework/base/error.h"

namespace vesk {

// The category of a GetLastError number, as FromErrno sorts errno.
inline ErrorCode WinErrorCode(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorCode::kNotFound;
    case ERROR_ACCESS_DENIED: return ErrorCode::kPermissionDenied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorCode::kExists;
    default: return ErrorCode::kOther;
  }
}

// "what: the system's text for |err|".
inline Error WinError(DWORD err, std::string_view what) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, buf,
                           sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  if (text.empty()) text = fmt::format("error {}", err);
  return Error(WinErrorCode(err), fmt::format("{}: {}", what, text));
}

}  // namespace vesk

#endif  // FRAMEWORK_BASE_WIN_ERROR_WIN_H_
