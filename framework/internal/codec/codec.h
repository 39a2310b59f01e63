// Decoding downloaded images into scene images: the whole-image decoders
// (chosen by signature), the streaming PNG path for large files, JPEG
// orientation, box shrinking and halving.
//
// THREAD-SAFETY: pure functions of their inputs; any thread. The only shared
// state is the scene's atomic image id counter.
#ifndef FRAMEWORK_INTERNAL_CODEC_CODEC_H_
#define FRAMEWORK_INTERNAL_CODEC_CODEC_H_

#include <cstdint>
#include <memory>
#include <span>

#include "framework/base/error.h"
#include "framework/internal/scene/image.h"

namespace vesk::codec {

// Decoded pictures above this many bytes are refused before anything is
// allocated for them.
inline constexpr int64_t kMaxDecodedBytes = int64_t{1} << 28;

// A premultiplied image whose longer side is at most |max| (max <= 0: no
// limit): the streaming PNG path when it takes the file, else the whole-image
// decoders, orientation and shrinking. A decoder's error comes back unchanged.
Result<std::shared_ptr<scene::Image>> DecodeScaled(std::span<const uint8_t> data, int64_t max);

// The whole-image decoders, chosen by signature.
Result<std::shared_ptr<scene::Picture>> decodeImage(std::span<const uint8_t> data);
// Uncompressed BMP: 1, 4, 8, 24 and 32 bits, bit fields, either row order.
Result<std::shared_ptr<scene::Picture>> decodeBMP(std::span<const uint8_t> data);

std::shared_ptr<scene::Image> shrinkImage(std::shared_ptr<scene::Image> img, int64_t max);
std::shared_ptr<scene::Image> shrinkTo(const scene::Image& img, int64_t tw, int64_t th);
std::shared_ptr<scene::Image> halve(scene::Image& img);
// Writes nothing when either buffer is too short for its size.
void halveInto(scene::Image& dst, scene::Image& src);
// 0 when none is found, else 1 to 8.
int exifOrientation(std::span<const uint8_t> data);
int tiffOrientation(std::span<const uint8_t> block);
std::shared_ptr<scene::Image> orient(const scene::Image& img, int o);

}  // namespace vesk::codec

#endif  // FRAMEWORK_INTERNAL_CODEC_CODEC_H_
