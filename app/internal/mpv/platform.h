// The operating-system side of the libmpv loader and of the shader file: loading
// shared libraries and finding the application's folders. One implementation per
// platform (platform_linux.cpp, platform_win.cpp).
#ifndef APP_INTERNAL_MPV_PLATFORM_H_
#define APP_INTERNAL_MPV_PLATFORM_H_

#include <string>
#include <vector>

namespace orvan::mpv::internal {

// Library file names to try, in order.
const std::vector<std::string>& PlatformLibraryNames();
// Loads a library by full path (|exact_path|) or bare name, as SearchFor chose;
// null on failure with the loader's text in |*err|.
void* OpenSharedLibrary(const std::string& name, bool exact_path, std::string* err);
// The platform half of HardenLibrarySearch; runs once.
void HardenPlatformLibrarySearch();
void CloseSharedLibrary(void* lib);
void* LookupSymbol(void* lib, const char* name, std::string* err);
bool IsAbsolutePath(const std::string& path);
// True when the path can be examined (exists and is reachable).
bool PathExists(const std::string& path);
// The running executable's full path, or empty.
std::string ExecutablePath();
// The base folder of DefaultInstallDir, before "vesk-emby/lib" is joined.
std::string InstallBaseDir();

}  // namespace orvan::mpv::internal

#endif  // APP_INTERNAL_MPV_PLATFORM_H_
