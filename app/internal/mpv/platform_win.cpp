#include "app/internal/mpv/platform.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "framework/base/utf16_win.h"

namespace orvan::mpv::internal {
namespace {

using vesk::Narrow;
using vesk::Widen;

std::string LastErrorText(const std::string& what) {
  DWORD code = GetLastError();
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    text = Narrow(std::wstring(buf, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  if (buf) LocalFree(buf);
  if (text.empty()) text = "error " + std::to_string(code);
  return what + ": " + text;
}

std::string EnvVar(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  if (n == 0 || n >= 32768) return std::string();
  return Narrow(std::wstring(buf, n));
}

}  // namespace

const std::vector<std::string>& PlatformLibraryNames() {
  static const std::vector<std::string> kNames = {"libmpv-2.dll", "mpv-2.dll", "mpv-1.dll"};
  return kNames;
}

void* OpenSharedLibrary(const std::string& name, std::string* err) {
  // Flags 0: the standard search order; a full path loads exactly that file.
  HMODULE lib = LoadLibraryExW(Widen(name).c_str(), nullptr, 0);
  if (!lib && err) *err = LastErrorText("LoadLibraryEx " + name);
  return reinterpret_cast<void*>(lib);
}

void CloseSharedLibrary(void* lib) {
  if (lib) FreeLibrary(reinterpret_cast<HMODULE>(lib));
}

void* LookupSymbol(void* lib, const char* name, std::string* err) {
  FARPROC p = GetProcAddress(reinterpret_cast<HMODULE>(lib), name);
  if (!p && err) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(lib), path, MAX_PATH);
    *err = LastErrorText(std::string("GetProcAddress ") + name + " in " + Narrow(std::wstring(path, n)));
  }
  return reinterpret_cast<void*>(p);
}

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ExecutablePath() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::string();
  buf.resize(n);
  return Narrow(buf);
}

// LOCALAPPDATA when set; else the roaming application data folder; else ".".
std::string InstallBaseDir() {
  std::string local = EnvVar(L"LOCALAPPDATA");
  if (!local.empty()) return local;
  std::string roaming = EnvVar(L"APPDATA");
  if (!roaming.empty()) return roaming;
  return ".";
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  char last = a.back();
  if (last == '\\' || last == '/') return a + b;
  return a + "\\" + b;
}

std::string DirName(const std::string& path) {
  auto pos = path.find_last_of("\\/");
  if (pos == std::string::npos) return ".";
  return path.substr(0, pos);
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0) return ".";
  std::string s = Narrow(std::wstring(buf, n));
  while (s.size() > 3 && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

}  // namespace orvan::mpv::internal
