#include <windows.h>

#include <vector>

#include "framework/base/utf16_win.h"
#include "framework/internal/webview2/runtime.h"

namespace vesk::webview2 {

std::string regString(bool machine, std::string_view key, std::string_view value) {
  HKEY k = nullptr;
  // Always the 32-bit view, where the runtime's updater registers.
  if (RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, Widen(key).c_str(), 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS)
    return {};
  const std::wstring name = Widen(value);
  std::string out;
  DWORD size = 0;
  // A folder path is short; a huge size is a damaged or hostile value.
  constexpr DWORD kMaxSize = 64 * 1024;
  if (RegQueryValueExW(k, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
      size <= kMaxSize) {
    // One unit more than the bytes hold, zeroed: an odd size or a value
    // without its terminator still ends in a NUL.
    std::vector<wchar_t> buf(size / 2 + 1, L'\0');
    DWORD got = size;
    if (RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()), &got) ==
            ERROR_SUCCESS &&
        got <= size) {
      buf.back() = L'\0';
      out = Narrow(std::wstring_view(buf.data()));
    }
  }
  RegCloseKey(k);
  return out;
}

std::string ClientDLL(std::string_view folder) {
  std::string base(folder);
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  const std::string exe = base + "\\msedgewebview2.exe";
  const std::string dll = base + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  auto is_file = [](const std::string& p) {
    const DWORD a = GetFileAttributesW(Widen(p).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  };
  return is_file(exe) && is_file(dll) ? dll : std::string();
}

}  // namespace vesk::webview2
