// The paths the system answers in their extended "\\?\" form, as
// GetFinalPathNameByHandleW does, in the ordinary form every other call and
// every person reads. Windows-only: included by *_win.cpp files.
#ifndef FRAMEWORK_BASE_FINAL_PATH_WIN_H_
#define FRAMEWORK_BASE_FINAL_PATH_WIN_H_

#include <string>
#include <string_view>

namespace vesk {

// "\\?\D:\x" is "D:\x" and "\\?\UNC\server\share\x" is "\\server\share\x";
// any other path is as it was. Dropping only the "\\?\" of a share's path
// would leave "UNC\server\...", a path relative to the working folder.
inline std::wstring OrdinaryPath(std::wstring_view w) {
  if (w.starts_with(L"\\\\?\\UNC\\")) return L"\\" + std::wstring(w.substr(7));
  if (w.starts_with(L"\\\\?\\")) return std::wstring(w.substr(4));
  return std::wstring(w);
}

}  // namespace vesk

#endif  // FRAMEWORK_BASE_FINAL_PATH_WIN_H_
