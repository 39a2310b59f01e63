/*
 * Holds the embedded shader text and puts it on disk once per process, trying the install folder
 * first and a temporary folder second. WriteBlurShaderFile, implemented separately for each
 * platform, does the writing. Whatever comes out, a path or the empty string, then stands for the
 * rest of the process.
 */
#include "app/internal/mpv/blur_shader.h"

#include <mutex>

#include "app/internal/mpv/libmpv.h"
#include "app/internal/mpv/platform.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"

namespace orvan::mpv {

std::string_view BlurShaderText() {
  static constexpr std::string_view kText =
#include "app/internal/mpv/blur_shader_text.inc"
      ;
  return kText;
}

std::string EnsureBlurShaderFile() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    auto written = WriteBlurShaderFile(DefaultInstallDir());
    if (!written) {
      // A private folder of our own in the temporary folder, never a shared one.
      auto fallback = WriteBlurShaderFile(vesk::JoinPath(vesk::TempDirPath(), "vesk-emby-shaders"));
      if (!fallback) {
        vesk::log::Printf("mpv: blur shader unavailable: {}", fallback.error().Message());
        // Returning normally still completes call_once, so path stays empty and no later call
        // tries again.
        return;
      }
      written = fallback;
    }
    path = *written;
  });
  return path;
}

}  // namespace orvan::mpv
