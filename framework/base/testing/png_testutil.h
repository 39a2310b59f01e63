// PNG reading and writing for golden-image tests (libpng's simplified API).
// Test-only; the test binary links png.
#ifndef FRAMEWORK_BASE_TESTING_PNG_TESTUTIL_H_
#define FRAMEWORK_BASE_TESTING_PNG_TESTUTIL_H_

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vesk::testing {

struct RGBAImage {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> pix;  // R, G, B, A rows, packed.
};

// False when the file is missing or not a PNG.
inline bool ReadPNG(const std::string& path, RGBAImage& out) {
  png_image img;
  std::memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  out.w = img.width;
  out.h = img.height;
  out.pix.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, out.pix.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  return true;
}

inline bool WritePNG(const std::string& path, const RGBAImage& in) {
  png_image img;
  std::memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(in.w);
  img.height = static_cast<png_uint_32>(in.h);
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, path.c_str(), 0, in.pix.data(), 0, nullptr) != 0;
}

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_PNG_TESTUTIL_H_
