#include "app/internal/mpv/platform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/base/paths.h"

namespace orvan::mpv::internal {

const std::vector<std::string>& PlatformLibraryNames() {
  static const std::vector<std::string> kNames = {"libmpv.so.2", "libmpv.so.1"};
  return kNames;
}

// ld.so never searches the working folder for a bare name: nothing to limit.
void HardenPlatformLibrarySearch() {}

void* OpenSharedLibrary(const std::string& name, bool, std::string* err) {
  dlerror();
  void* lib = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib && err) {
    const char* text = dlerror();
    *err = text ? text : "dlopen " + name + " failed";
  }
  return lib;
}

void CloseSharedLibrary(void* lib) {
  if (lib) ::dlclose(lib);
}

void* LookupSymbol(void* lib, const char* name, std::string* err) {
  dlerror();
  void* sym = ::dlsym(lib, name);
  if (!sym && err) {
    const char* text = dlerror();
    *err = text ? text : std::string("undefined symbol: ") + name;
  }
  return sym;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// The per-user data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string InstallBaseDir() {
  // A relative XDG folder is not valid: the shader would be written under
  // whatever folder the program was started from, and the library folder
  // beside it is never searched.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && *home) return vesk::JoinPath(vesk::JoinPath(home, ".local"), "share");
  return ".";
}

}  // namespace orvan::mpv::internal
