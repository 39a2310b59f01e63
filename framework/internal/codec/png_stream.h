// A PNG decoder that shrinks while it inflates: each source row is averaged
// straight into the rows of the reduced output, so a large poster never exists
// at full size in memory. It takes only simple PNGs (not interlaced, 8- or
// 16-bit samples, 8-bit palettes); anything else, and any error, is declined
// and left to the whole-image decoders, whose result it matches byte for byte.
//
// THREAD-SAFETY: pure functions of their inputs; any thread.
#ifndef FRAMEWORK_INTERNAL_CODEC_PNG_STREAM_H_
#define FRAMEWORK_INTERNAL_CODEC_PNG_STREAM_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/scene/image.h"

namespace vesk::codec {

// Every buffer, and all of them together, stay within this many bytes.
inline constexpr int64_t kPNGMaxBytes = int64_t{1} << 28;

struct pngHeader {
  int64_t width = 0;
  int64_t height = 0;
  uint8_t depth = 0;
  uint8_t color = 0;
  uint8_t interlace = 0;
  bool isPNG = false;
};

// Reads the IDAT payloads as one stream. The payloads are views into the
// caller's bytes.
struct streamPNGIDATReader {
  std::vector<std::span<const uint8_t>> chunks;
  size_t chunk = 0;
  size_t offset = 0;

  // Copies up to buf.size() bytes; 0 with an end-of-stream error once nothing
  // is left (an empty buffer reads 0 without error).
  Result<size_t> Read(std::span<uint8_t> buf);
  Result<uint8_t> ReadByte();
  // The rest of the current payload (empty at the end), and marks |n| of its
  // bytes read.
  std::span<const uint8_t> Peek();
  void Skip(size_t n);
  // Payload bytes not yet read.
  int64_t remaining() const;
};

struct streamPNG {
  int64_t width = 0;
  int64_t height = 0;
  uint8_t depth = 0;
  uint8_t color = 0;
  uint8_t interlace = 0;
  // Colour type 3: premultiplied R, G, B, A per entry.
  std::array<std::array<uint8_t, 4>, 256> palette{};
  std::array<uint8_t, 6> key{};
  bool hasKey = false;
  std::vector<std::span<const uint8_t>> idat;

  Result<std::shared_ptr<scene::Image>> decode(int64_t max) const;
  // One unfiltered row (without its filter byte) to 4 bytes per pixel.
  void premultipliedRow(uint8_t* dst, const uint8_t* row) const;
};

// The reduced image, or null when the data is not handled here.
std::shared_ptr<scene::Image> decodeBitmapScaledPNG(std::span<const uint8_t> data, int64_t max);

Result<pngHeader> parseStreamPNGHeader(std::span<const uint8_t> data);
Result<streamPNG> parseStreamPNG(std::span<const uint8_t> data, const pngHeader& h);
Status unfilterPNGRow(std::span<uint8_t> row, std::span<const uint8_t> prev, uint8_t type, int64_t bpp);
bool validPNGCRC(std::span<const uint8_t> type, std::span<const uint8_t> data, std::span<const uint8_t> stored);
// a x b x c, or false when a factor is negative or the product overflows.
bool checkedPNGBytes(int64_t a, int64_t b, int64_t c, int64_t& out);
std::array<int64_t, 2> scaledPNGDimensions(int64_t width, int64_t height, int64_t max);

inline uint8_t premultiplyPNG8(uint32_t v, uint32_t a) { return static_cast<uint8_t>(((v * 257) * a / 255) >> 8); }
inline uint8_t premultiplyPNG16(uint64_t v, uint64_t a) { return static_cast<uint8_t>((v * a / 65535) >> 8); }

}  // namespace vesk::codec

#endif  // FRAMEWORK_INTERNAL_CODEC_PNG_STREAM_H_
