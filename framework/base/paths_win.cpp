/*
 * Converts paths between UTF-8 and the UTF-16 that Windows uses.
 */
#include <windows.h>

#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"

namespace vesk {

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
char PreferredSeparator() { return '\\'; }

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(Widen(utf8)); }
std::string Utf8FromPath(const std::filesystem::path& path) { return Narrow(path.native()); }

std::string TempDirPath() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // When the buffer is too short the result is the size needed, and buf holds no path.
  if (n == 0 || n > MAX_PATH) return ".";
  // Trailing separators are dropped below, but three characters stay, so "C:\" remains a root.
  std::string out = Narrow(std::wstring_view(buf, n));
  while (out.size() > 3 && IsPathSeparator(out.back())) out.pop_back();
  return out;
}

}  // namespace vesk
