// Windows side of process.h.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <stdlib.h>

#include "framework/base/final_path_win.h"
#include "framework/base/utf16_win.h"
#include "framework/process.h"

namespace vesk {

std::vector<std::string> readProcessArgs() {
  std::vector<std::string> args;
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return args;
  for (int i = 0; i < n; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

void unsetEnv(const char* name) { _wputenv_s(Widen(name).c_str(), L""); }

std::string workingDir() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
  return n > 0 && n < std::size(buf) ? Narrow(std::wstring_view(buf, n)) : std::string();
}

Result<std::string> executablePath() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return Failf("vesk: GetModuleFileNameW failed (error {})", GetLastError());
  return Narrow(std::wstring_view(buf, n));
}

std::string resolvedPath(const std::string& path) {
  HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetFinalPathNameByHandleW(h, buf, static_cast<DWORD>(std::size(buf)), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= std::size(buf)) return path;
  return Narrow(OrdinaryPath(std::wstring_view(buf, n)));
}

namespace {

Result<std::string> KnownFolder(REFKNOWNFOLDERID id, const char* what) {
  PWSTR p = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &p);
  if (FAILED(hr)) {
    CoTaskMemFree(p);
    return Failf("vesk: SHGetKnownFolderPath {} failed (HRESULT {:#08x})", what, static_cast<unsigned>(hr));
  }
  std::string out = Narrow(p);
  CoTaskMemFree(p);
  return out;
}

}  // namespace

Result<std::string> userConfigDir() { return KnownFolder(FOLDERID_RoamingAppData, "RoamingAppData"); }
Result<std::string> userCacheDir() { return KnownFolder(FOLDERID_LocalAppData, "LocalAppData"); }
Result<std::string> userHomeDir() { return KnownFolder(FOLDERID_Profile, "Profile"); }

std::string systemTempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buf)), buf);
  if (n == 0 || n >= std::size(buf)) return "C:\\Windows\\Temp";
  std::wstring_view w(buf, n);
  if (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.remove_suffix(1);
  return Narrow(w);
}

}  // namespace vesk
