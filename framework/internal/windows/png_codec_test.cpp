// One set of cases for both PNG codecs: built into the Linux tests and into
// the Windows test program that runs under Wine. Images are compared, never
// encoded bytes.
#include "framework/internal/windows/png_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "framework/internal/windows/data_object_win.h"
#endif

namespace vesk::windows {
namespace {

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// A 2 × 1 8-bit grey PNG with alpha: an opaque black pixel and a half-clear
// white one, as a third-party program would write it.
const std::string kGreyAlpha = bytes({
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00, 0x00, 0x5e, 0x2b, 0xb7,
    0x01, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x60, 0xf8, 0xff, 0xbf,
    0x01, 0x00, 0x05, 0x80, 0x02, 0x7f, 0x3e, 0x39, 0xa6, 0xc2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
});

// The chunk CRC of PNG, so that a changed header still reads as well formed.
uint32_t crc32(std::string_view data) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void putBE32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (24 - 8 * k)));
}

void putChunk(std::string& out, std::string_view type, std::string_view data) {
  putBE32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type) + std::string(data);
  out += body;
  putBE32(out, crc32(body));
}

// A 1 × 1 16-bit grey PNG with no gamma chunk, its one row in a stored
// (uncompressed) deflate block.
std::string grey16(uint16_t v) {
  std::string png = kGreyAlpha.substr(0, 8);
  putChunk(png, "IHDR", bytes({0, 0, 0, 1, 0, 0, 0, 1, 16, 0, 0, 0, 0}));
  const std::string row = bytes({0, v >> 8, v & 0xff});
  uint32_t a = 1, b = 0;
  for (unsigned char c : row) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::string z = bytes({0x78, 0x01, 0x01, 3, 0, 0xfc, 0xff}) + row;
  putBE32(z, (b << 16) | a);
  putChunk(png, "IDAT", z);
  putChunk(png, "IEND", "");
  return png;
}

class PNGCodec : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    initOLE();
#endif
  }
};

TEST_F(PNGCodec, RoundTripKeepsStraightAlpha) {
  struct Case {
    const char* name;
    rgbaImage img;
  };
  const std::vector<Case> cases = {
      {"one opaque pixel", {1, 1, bytes({10, 20, 30, 255})}},
      {"translucent and clear pixels keep their colour",
       {3, 1, bytes({255, 0, 0, 128, 0, 255, 0, 1, 12, 34, 56, 0})}},
      {"rows stay in order", {1, 3, bytes({1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255})}},
  };
  for (const Case& c : cases) {
    auto png = encodePNG(c.img);
    ASSERT_TRUE(png) << c.name << ": " << png.error().Message();
    auto back = decodePNG(*png);
    ASSERT_TRUE(back) << c.name << ": " << back.error().Message();
    EXPECT_TRUE(*back == c.img) << c.name;
  }
}

TEST_F(PNGCodec, OtherColourTypesBecomeRGBA) {
  auto img = decodePNG(kGreyAlpha);
  ASSERT_TRUE(img) << img.error().Message();
  EXPECT_EQ(img->width, 2);
  EXPECT_EQ(img->height, 1);
  EXPECT_TRUE(img->pix == bytes({0, 0, 0, 255, 255, 255, 255, 128}));
  // Sixteen-bit samples without gamma are sRGB like eight-bit ones: read as
  // linear light, mid grey came out at 186.
  auto deep = decodePNG(grey16(0x8080));
  ASSERT_TRUE(deep) << deep.error().Message();
  EXPECT_TRUE(deep->pix == bytes({0x80, 0x80, 0x80, 255}));
}

TEST_F(PNGCodec, BadInputIsRefused) {
  std::string huge = kGreyAlpha;
  // A well-formed header claiming 65536 × 32768, 2³¹ pixels: refused before
  // any allocation.
  huge[16] = 0, huge[17] = 1, huge[18] = 0, huge[19] = 0;
  huge[20] = 0, huge[21] = 0, huge[22] = char(0x80), huge[23] = 0;
  const uint32_t crc = crc32(std::string_view(huge).substr(12, 17));
  for (int k = 0; k < 4; ++k) huge[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  std::string damaged = kGreyAlpha;
  damaged[44] ^= 0x55;  // inside the compressed pixels
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not a PNG", "GIF89a...."},
      {"signature only", kGreyAlpha.substr(0, 8)},
      {"truncated", kGreyAlpha.substr(0, 40)},
      {"damaged data", damaged},
      {"2^31 pixels", huge},
  };
  for (const auto& [name, data] : cases) {
    auto img = decodePNG(data);
    EXPECT_FALSE(img) << name;
  }
  EXPECT_EQ(decodePNG(huge).error().Message(), "vesk: the PNG is too large");
  ASSERT_TRUE(pngHeaderSize(huge).has_value());
  EXPECT_EQ(*pngHeaderSize(huge), std::make_pair(uint32_t{65536}, uint32_t{32768}));
  EXPECT_FALSE(pngHeaderSize(kGreyAlpha.substr(0, 23)).has_value());
  for (const rgbaImage& bad : {rgbaImage{0, 0, ""}, rgbaImage{2, 2, bytes({1, 2, 3, 4})}, rgbaImage{-1, 1, ""}}) {
    EXPECT_FALSE(encodePNG(bad)) << bad.width << "x" << bad.height;
  }
}

}  // namespace
}  // namespace vesk::windows
