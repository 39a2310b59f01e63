// PNG for clipboard images and icons: straight-alpha RGBA in and out. The
// system's codec on Windows (WIC), libpng elsewhere; both answer the same tests.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_PNG_CODEC_H_
#define FRAMEWORK_INTERNAL_WINDOWS_PNG_CODEC_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "framework/base/error.h"
#include "framework/internal/windows/clipboard_formats.h"

namespace vesk::windows {

// The most pixels either way: a picture's RGBA must fit the read limit.
inline constexpr uint64_t kMaxPNGPixels = kReadLimit / 4;

// The width and height its header chunk claims; none when |png| lacks the
// signature or no header comes before the image data.
std::optional<std::pair<uint32_t, uint32_t>> pngHeaderSize(std::string_view png);
// The error for a header claiming more than kMaxPNGPixels, or none: checked
// before either codec sees the data, since one may decode it all at once.
std::optional<Error> pngTooLarge(std::string_view png);

// A PNG of any colour type and depth as 8-bit RGBA; damaged, empty or larger
// than kMaxPNGPixels is an error, refused before its pixels are allocated.
Result<rgbaImage> decodePNG(std::string_view png);
// An RGBA picture as PNG; an empty or inconsistent picture is an error.
Result<std::string> encodePNG(const rgbaImage& img);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_PNG_CODEC_H_
