#include "app/internal/mpv/platform.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "framework/base/utf16_win.h"
#include "framework/base/win_error_win.h"

namespace orvan::mpv::internal {
namespace {

using vesk::Narrow;
using vesk::Widen;

std::string LastErrorText(const std::string& what) { return what + ": " + vesk::WinErrorText(GetLastError()); }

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

// Takes the working folder and PATH out of every later search of the process,
// for the libraries it loads and theirs.
void HardenPlatformLibrarySearch() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS); }

void* OpenSharedLibrary(const std::string& name, bool exact_path, std::string* err) {
  // Only LOAD_LIBRARY_SEARCH_* flags: a full path loads exactly that file, with
  // its dependencies from its own folder and the safe ones; a bare name is
  // searched in the safe folders only (application folder, System32, folders
  // added with AddDllDirectory).
  DWORD flags = exact_path
                    ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                    : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  HMODULE lib = LoadLibraryExW(Widen(name).c_str(), nullptr, flags);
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

}  // namespace orvan::mpv::internal
