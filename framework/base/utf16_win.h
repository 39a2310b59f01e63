// UTF-8 and the UTF-16 of Win32's wide-character calls. Windows-only: included by
// *_win.cpp files.
#ifndef FRAMEWORK_BASE_UTF16_WIN_H_
#define FRAMEWORK_BASE_UTF16_WIN_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace vesk {

inline std::wstring Widen(std::string_view s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

inline std::string Narrow(std::wstring_view w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace vesk

#endif  // FRAMEWORK_BASE_UTF16_WIN_H_
