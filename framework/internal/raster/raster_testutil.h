// Helpers shared by the renderer's tests: small targets, scenes and pixel reads.
#ifndef FRAMEWORK_INTERNAL_RASTER_RASTER_TESTUTIL_H_
#define FRAMEWORK_INTERNAL_RASTER_RASTER_TESTUTIL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/internal/raster/band.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/scene/scene.h"

namespace vesk::raster::testing {

using Px = std::array<uint8_t, 4>;  // B, G, R, A.

// A band renderer over a whole w x h target, for calling drawing routines
// directly.
struct Band {
  Image img;
  scene::Scene s;
  renderer r;

  Band(int64_t w, int64_t h) {
    img.Resize(w, h);
    s.Width = w;
    s.Height = h;
    r.dst = &img;
    r.s = &s;
    r.area = scene::IRect::Of(0, 0, w, h);
    r.updateBounds();
  }
  Px at(int64_t x, int64_t y) const {
    const uint8_t* p = img.Pix + y * img.Stride + 4 * x;
    return {p[0], p[1], p[2], p[3]};
  }
  void fillAll(Px v) {
    for (int64_t i = 0; i < img.W * img.H; i++)
      for (int k = 0; k < 4; k++) img.Pix[4 * i + k] = v[k];
  }
};

inline Px PxAt(const Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.Pix + y * img.Stride + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

inline scene::Op FillOp(scene::Rect r, scene::Color c) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = r;
  op.Color = c;
  return op;
}

// A w x h scene image of one premultiplied RGBA colour.
inline std::shared_ptr<scene::Image> SolidImage(int64_t w, int64_t h, std::array<uint8_t, 4> rgba) {
  std::vector<uint8_t> pix(static_cast<size_t>(4 * w * h));
  for (int64_t i = 0; i < w * h; i++)
    for (int k = 0; k < 4; k++) pix[4 * i + k] = rgba[k];
  return scene::Image::Make(w, h, std::move(pix));
}

}  // namespace vesk::raster::testing

#endif  // FRAMEWORK_INTERNAL_RASTER_RASTER_TESTUTIL_H_
