#include "framework/internal/windows/png_codec.h"

namespace vesk::windows {

std::optional<std::pair<uint32_t, uint32_t>> pngHeaderSize(std::string_view png) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 8 || png.substr(0, 8) != kSignature) return std::nullopt;
  auto be32 = [&png](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  // The header should come first, but readers tolerate chunks before it, so
  // the chunks are walked up to the first image data.
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint64_t len = be32(at);
    const std::string_view type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      if (at + 16 > png.size()) return std::nullopt;
      return std::make_pair(be32(at + 8), be32(at + 12));
    }
    if (type == "IDAT") return std::nullopt;
    at += 12 + len;  // length, type, data, CRC
  }
  return std::nullopt;
}

std::optional<Error> pngTooLarge(std::string_view png) {
  auto size = pngHeaderSize(png);
  if (size && uint64_t{size->first} * size->second > kMaxPNGPixels) return Error("vesk: the PNG is too large");
  return std::nullopt;
}

}  // namespace vesk::windows
