/*
 * Converts between PNG bytes and straight-alpha RGBA through libpng's simplified API, where one
 * png_image carries the size, format, flags and error text from call to call. Both directions
 * check the dimensions before they allocate an output buffer, and a libpng failure comes back as
 * an Error holding its message.
 */
#include <png.h>

#include <cstring>

#include "framework/internal/windows/png_codec.h"

namespace vesk::windows {

Result<rgbaImage> decodePNG(std::string_view png) {
  if (auto e = pngTooLarge(png)) return Fail(*e);
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&im, png.data(), png.size())) {
    std::string why = im.message;
    png_image_free(&im);
    return Fail(Error("vesk: cannot read the PNG: " + why));
  }
  // pngTooLarge passes data in which it finds no header, so the size libpng read is checked as
  // well before a buffer is made from it.
  if (im.width == 0 || im.height == 0 || uint64_t{im.width} * im.height > kMaxPNGPixels) {
    png_image_free(&im);
    return Fail(Error("vesk: the PNG is too large"));
  }
  // A 16-bit file without gamma is taken as sRGB, as the system's own decoder
  // does; as linear light it would come out far too bright.
  im.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  im.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format set above: 2 × 1 in RGBA is 8 bytes.
  rgbaImage out{im.width, im.height, std::string(PNG_IMAGE_SIZE(im), '\0')};
  if (!png_image_finish_read(&im, nullptr, out.pix.data(), 0, nullptr)) {
    std::string why = im.message;
    png_image_free(&im);
    return Fail(Error("vesk: cannot read the PNG: " + why));
  }
  // A successful finish_read has already freed libpng's state.
  return out;
}

Result<std::string> encodePNG(const rgbaImage& img) {
  if (img.width <= 0 || img.height <= 0 || static_cast<uint64_t>(img.width) * img.height > kMaxPNGPixels ||
      img.pix.size() != static_cast<uint64_t>(img.width) * img.height * 4) {
    return Fail(Error("vesk: cannot write the picture as PNG: it has no valid size"));
  }
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  im.width = static_cast<png_uint_32>(img.width);
  im.height = static_cast<png_uint_32>(img.height);
  im.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // This macro takes the addresses of im and size itself; the pass only measures, storing no PNG.
  if (!png_image_write_get_memory_size(im, size, 0, img.pix.data(), 0, nullptr)) {
    return Fail(Error(std::string("vesk: cannot write the picture as PNG: ") + im.message));
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&im, out.data(), &size, 0, img.pix.data(), 0, nullptr)) {
    return Fail(Error(std::string("vesk: cannot write the picture as PNG: ") + im.message));
  }
  out.resize(size);
  return out;
}

}  // namespace vesk::windows
