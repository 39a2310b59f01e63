// Error values from Win32 error numbers. Windows-only: included by *_win.cpp
// files.
#ifndef FRAMEWORK_BASE_WIN_ERROR_WIN_H_
#define FRAMEWORK_BASE_WIN_ERROR_WIN_H_

#include <windows.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "framework/base/error.h"
#include "framework/base/utf16_win.h"

namespace vesk {

// The category of a GetLastError number, as FromErrno sorts errno.
inline ErrorCode WinErrorCode(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorCode::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return ErrorCode::kPermissionDenied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorCode::kExists;
    default: return ErrorCode::kOther;
  }
}

// The system's text for |err| in UTF-8, without its closing full stop and line
// break; "error N" when the system has none.
inline std::string WinErrorText(DWORD err) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text = n && buf ? Narrow(std::wstring_view(buf, n)) : std::string();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = fmt::format("error {}", err);
  return text;
}

// "what: the system's text for |err|", in |err|'s category.
inline Error WinError(DWORD err, std::string_view what) {
  return Error(WinErrorCode(err), fmt::format("{}: {}", what, WinErrorText(err)));
}

}  // namespace vesk

#endif  // FRAMEWORK_BASE_WIN_ERROR_WIN_H_
