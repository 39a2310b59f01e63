/*
 * Gives images their identity, checks that pixel buffers match their stated sizes, and converts
 * pictures of several formats to premultiplied 8-bit RGBA. Both NewImage overloads end in
 * Image::Make; the rvalue one can take over the caller's buffer, and otherwise convert walks the
 * rows and passes each pixel to convertPixel. Opacity is recorded only after alpha values have
 * been examined, either during conversion or by MarkOpaque.
 */
#include "framework/internal/scene/image.h"

#include <algorithm>
#include <cstring>

namespace vesk::scene {
namespace {

std::atomic<uint64_t> g_image_ids{0};

}  // namespace

// Identifiers start at 1. Relaxed order is enough, as threads need only distinct numbers and no
// other data is published through the counter.
uint64_t NextImageID() { return g_image_ids.fetch_add(1, std::memory_order_relaxed) + 1; }

Image::Image() : id_(NextImageID()) {}

// The size of |pix| is not compared with w and h here; HasPixels answers that.
std::shared_ptr<Image> Image::Make(int64_t w, int64_t h, std::vector<uint8_t>&& pix) {
  auto img = std::make_shared<Image>();
  img->W = w;
  img->H = h;
  img->Pix = std::move(pix);
  return img;
}

bool Surface::NV12Fits(int64_t w, int64_t h) const {
  if (!IsNV12() || w <= 0 || h <= 0) return false;
  const Plane& y = Planes[0];
  const Plane& uv = Planes[1];
  // A negative stride would read before the planes.
  if (y.Stride < 0 || uv.Stride < 0) return false;
  // The last row needs only its own bytes, not a full stride, and chroma sizes round up. For 5 x 3
  // with both strides 8, luma needs 5 + 2 * 8 = 21 bytes and chroma 1 * 8 + 2 * 3 = 14.
  const int64_t luma = w + (h - 1) * y.Stride;
  const int64_t chroma = ((h + 1) / 2 - 1) * uv.Stride + 2 * ((w + 1) / 2);
  return static_cast<int64_t>(y.Pix.size()) >= luma && static_cast<int64_t>(uv.Pix.size()) >= chroma;
}

bool Image::HasPixels() const {
  return W >= 0 && H >= 0 && Pix.size() == static_cast<size_t>(4 * W * H);
}

bool Image::MarkOpaque() {
  opaqueAt_ = 0;
  // An image without pixels must leave here, since the loop below would read no alpha and still
  // end with 255.
  if (!HasPixels() || W == 0 || H == 0 || Scene || Surface) return false;
  uint8_t all = 255;
  // The AND stays 255 only if every alpha byte is 255.
  for (size_t i = 3; i < Pix.size(); i += 4) all &= Pix[i];
  if (all == 255) opaqueAt_ = Version();
  return Opaque();
}

std::array<float, 3> YUVMatrix::YUVToRGB(float y, float u, float v) const {
  float kr = 0.299f, kb = 0.114f;
  // The remainder selects the weights, and m below 3 also selects the range expansion: there a y
  // of 0.0627451 becomes 0 and 0.9215686 becomes 1.
  switch (m % 3) {
    case 1:
      kr = 0.2126f;
      kb = 0.0722f;
      break;
    case 2:
      kr = 0.2627f;
      kb = 0.0593f;
      break;
    default:
      break;
  }
  if (m < 3) {
    y = (y - 0.0627451f) * 1.1643835f;
    u = (u - 0.5019608f) * 1.1383928f;
    v = (v - 0.5019608f) * 1.1383928f;
  } else {
    u = u - 0.5019608f;
    v = v - 0.5019608f;
  }
  const float r = y + 2 * (1 - kr) * v;
  const float b = y + 2 * (1 - kb) * u;
  // Solves y = kr * r + kg * g + kb * b for g, with the three weights adding up to 1. It uses r
  // and b before clamping, as clamped values would shift g.
  const float g = (y - kr * r - kb * b) / (1 - kr - kb);
  return {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f)};
}

int64_t BytesPerPixel(Picture::Format f) {
  switch (f) {
    case Picture::Format::kGray:
    case Picture::Format::kAlpha:
      return 1;
    case Picture::Format::kGray16:
      return 2;
    case Picture::Format::kRGBA16Straight:
      return 8;
    case Picture::Format::kRGBAPremul:
    case Picture::Format::kRGBAStraight:
    case Picture::Format::kCMYK:
      return 4;
  }
  return 4;
}

namespace {

// One pixel into premultiplied 8-bit RGBA: 16-bit premultiplication, then the
// high byte, as the usual colour model conversions do.
void convertPixel(Picture::Format f, const uint8_t* s, uint8_t* o) {
  switch (f) {
    case Picture::Format::kRGBAPremul:
      std::memcpy(o, s, 4);
      return;
    case Picture::Format::kRGBAStraight: {
      const uint32_t a = s[3] * 0x101u;
      // Multiplying by 0x101 widens 255 to 65535, and the largest product still fits 32 bits.
      // Colour 128 at alpha 128 gives 32896 * 32896 / 65535 = 16512, whose high byte is 64.
      for (int c = 0; c < 3; c++) o[c] = static_cast<uint8_t>((s[c] * 0x101u * a / 0xffffu) >> 8);
      o[3] = s[3];
      return;
    }
    case Picture::Format::kRGBA16Straight: {
      // Samples are stored high byte first, so the 8-bit alpha below is just s[6].
      const uint32_t a = (uint32_t{s[6]} << 8) | s[7];
      for (int c = 0; c < 3; c++) {
        const uint32_t v = (uint32_t{s[2 * c]} << 8) | s[2 * c + 1];
        o[c] = static_cast<uint8_t>((v * a / 0xffffu) >> 8);
      }
      o[3] = s[6];
      return;
    }
    case Picture::Format::kGray:
      o[0] = o[1] = o[2] = s[0];
      o[3] = 255;
      return;
    case Picture::Format::kGray16:
      o[0] = o[1] = o[2] = s[0];
      o[3] = 255;
      return;
    case Picture::Format::kAlpha:
      o[0] = o[1] = o[2] = o[3] = s[0];
      return;
    case Picture::Format::kCMYK: {
      // The inverse of the fourth component scales the other three inverted ones: all zeros give
      // white, and a fourth component of 255 gives black.
      const uint32_t w = 0xffffu - s[3] * 0x101u;
      for (int c = 0; c < 3; c++) o[c] = static_cast<uint8_t>(((0xffffu - s[c] * 0x101u) * w / 0xffffu) >> 8);
      o[3] = 255;
      return;
    }
  }
}

std::shared_ptr<Image> convert(const Picture& p) {
  const int64_t dx = std::max<int64_t>(0, p.max_x - p.min_x);
  const int64_t dy = std::max<int64_t>(0, p.max_y - p.min_y);
  std::vector<uint8_t> out(static_cast<size_t>(dx * dy * 4), 0);
  const int64_t bpp = BytesPerPixel(p.format);
  // Every pixel written with alpha 255; rows the buffer lacks stay transparent.
  bool opaque = true;
  uint8_t alpha = 255;
  for (int64_t y = 0; y < dy; y++) {
    const int64_t row = y * p.stride;
    if (p.stride < 0 || row < 0) {
      opaque = false;
      break;
    }
    for (int64_t x = 0; x < dx; x++) {
      const size_t at = static_cast<size_t>(row + x * bpp);
      // A row that runs short keeps the pixels already converted, and the rest stay zero.
      if (at + static_cast<size_t>(bpp) > p.pix.size()) {
        opaque = false;
        break;
      }
      uint8_t* o = &out[static_cast<size_t>((y * dx + x) * 4)];
      convertPixel(p.format, &p.pix[at], o);
      alpha &= o[3];
    }
  }
  auto img = Image::Make(dx, dy, std::move(out));
  // The size test matters because an empty picture also leaves alpha at 255.
  if (opaque && alpha == 255 && dx > 0 && dy > 0) img->SetOpaque();
  return img;
}

}  // namespace

std::shared_ptr<Image> NewImage(const Picture& p) { return convert(p); }

std::shared_ptr<Image> NewImage(Picture&& p) {
  const int64_t dx = std::max<int64_t>(0, p.max_x - p.min_x);
  const int64_t dy = std::max<int64_t>(0, p.max_y - p.min_y);
  const size_t want = static_cast<size_t>(dx * dy * 4);
  // The buffer is reused only if it is already premultiplied and its rows are packed without gaps.
  // Surplus bytes are trimmed so that HasPixels holds. No alpha is read on this path, so it does
  // not mark the image opaque.
  if (p.format == Picture::Format::kRGBAPremul && p.min_x == 0 && p.min_y == 0 &&
      p.stride == 4 * dx && p.pix.size() >= want) {
    std::vector<uint8_t> pix = std::move(p.pix);
    pix.resize(want);
    return Image::Make(dx, dy, std::move(pix));
  }
  return convert(p);
}

}  // namespace vesk::scene
