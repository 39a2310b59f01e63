// The glass-blur user shader that libmpv runs over the video under translucent
// panels. libmpv executes whatever the file holds, so it is written only inside a
// private folder of ours (0700, not a link), through a new file that atomically
// replaces the old one, and read back without following links before its path is
// handed out.
#ifndef APP_INTERNAL_MPV_BLUR_SHADER_H_
#define APP_INTERNAL_MPV_BLUR_SHADER_H_

#include <string>
#include <string_view>

#include "framework/base/error.h"

namespace orvan::mpv {

using vesk::Error;
using vesk::ErrorCode;
using vesk::Fail;
using vesk::Result;
using vesk::Status;

inline constexpr std::string_view kBlurShaderFileName = "vesk-glass-blur-v2.glsl";

// The embedded shader text.
std::string_view BlurShaderText();

// Writes the shader into |dir| (created 0700 when missing) and returns its path.
Result<std::string> WriteBlurShaderFile(const std::string& dir);

// Once per process: the shader in DefaultInstallDir, else in a private folder of
// the temporary folder; the empty string when neither can be written. Later calls
// return the first result.
std::string EnsureBlurShaderFile();

}  // namespace orvan::mpv

#endif  // APP_INTERNAL_MPV_BLUR_SHADER_H_
