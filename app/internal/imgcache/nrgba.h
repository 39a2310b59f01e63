// Straight-alpha 8-bit RGBA images and the scaling and blurring of the
// image variants.
#ifndef APP_INTERNAL_IMGCACHE_NRGBA_H_
#define APP_INTERNAL_IMGCACHE_NRGBA_H_

#include <cstdint>
#include <vector>

#include "framework/internal/scene/image.h"

namespace orvan::imgcache {

// R, G, B, A per pixel, colour not multiplied by alpha; starts at (0, 0).
struct NRGBA {
  int64_t w = 0;
  int64_t h = 0;
  int64_t Stride = 0;
  std::vector<uint8_t> Pix;
};

// Any decoded picture as straight 8-bit RGBA.
NRGBA toNRGBA(const vesk::scene::Picture& p);
// Never enlarges; the longer side becomes |size| (size <= 0: unchanged), with
// a Catmull-Rom filter. An empty picture gives a transparent 1 by 1 image.
NRGBA scaleToNRGBA(const vesk::scene::Picture& p, int64_t size);
// Three rounds of a horizontal and a vertical box blur of 2r+1 values, edges
// clamped; the same cost for every radius.
void blurNRGBAEdgeClamped(NRGBA* img, int radius);
// A picture that NewBitmap takes.
vesk::scene::Picture toPicture(NRGBA&& img);

}  // namespace orvan::imgcache

#endif  // APP_INTERNAL_IMGCACHE_NRGBA_H_
