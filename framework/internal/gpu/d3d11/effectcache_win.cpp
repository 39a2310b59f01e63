/*
 * Finds the directory for cached shaders under the user's local application data folder, and gives
 * an empty string when that folder cannot be found or its path comes out empty after narrowing.
 */
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"
#include "framework/internal/gpu/d3d11/effectcache.h"

namespace vesk::gpu::d3d11 {

std::string effectCacheDir() {
  PWSTR path = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) || path == nullptr) {
    if (path != nullptr) CoTaskMemFree(path);
    return {};
  }
  const std::string base = Narrow(path);
  CoTaskMemFree(path);
  if (base.empty()) return {};
  return JoinPath(JoinPath(base, "Vesk"), "ShaderCache");
}

}  // namespace vesk::gpu::d3d11
