// Desktop window manager attribute values that the mingw-w64 headers lack.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DWM_VALUES_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DWM_VALUES_H_

#include <cstdint>

namespace vesk::windows::dwm {

inline constexpr uint32_t kNcRenderingPolicy = 2;
inline constexpr uint32_t kExtendedFrameBounds = 9;
inline constexpr uint32_t kCloak = 13;
inline constexpr uint32_t kUseImmersiveDarkMode = 20;
inline constexpr uint32_t kWindowCornerPreference = 33;
inline constexpr uint32_t kCaptionColor = 35;
inline constexpr uint32_t kSystemBackdropType = 38;
inline constexpr uint32_t kColorNone = 0xFFFFFFFE;

}  // namespace vesk::windows::dwm

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DWM_VALUES_H_
