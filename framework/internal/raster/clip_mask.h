// Alpha masks of clip stacks: every pixel of a device area becomes
// premultiplied black whose alpha is the stack's coverage of that pixel. The
// GPU renderer uploads them as clip textures.
//
// THREAD-SAFETY: ClipMask runs on the caller's thread and returns when the mask
// is complete; large masks are rasterised on the CPU renderer's worker pool.
#ifndef FRAMEWORK_INTERNAL_RASTER_CLIP_MASK_H_
#define FRAMEWORK_INTERNAL_RASTER_CLIP_MASK_H_

#include <memory>
#include <span>

#include "framework/internal/scene/clip.h"
#include "framework/internal/scene/image.h"
#include "framework/internal/scene/types.h"

namespace vesk::raster {

// Renders the intersection of |shapes| over the device area [min, max) into
// |image| (made when null, resized when its size differs) and returns it. The
// image's version rises by one at every call and by one more when its size
// changed.
std::shared_ptr<scene::Image> ClipMask(std::shared_ptr<scene::Image> image,
                                       std::span<const scene::ClipShape> shapes, scene::IPoint min,
                                       scene::IPoint max);

// The separable path for stacks of translated, square, linearly masked
// rectangles; false (pixels untouched) when it does not apply.
bool linearClipMask(scene::Image& image, std::span<const scene::ClipShape> shapes,
                    scene::IPoint min, scene::IPoint max);
// Rasterises any stack row by row. Returns the number of workers used.
int64_t rasterClipMask(scene::Image& image, std::span<const scene::ClipShape> shapes,
                       scene::IPoint min, scene::IPoint max);

// Coverage of one axis of a clip on the separable path.
float linearClipCoverage(bool moved, float p, float start, float size, float offset);

}  // namespace vesk::raster

#endif  // FRAMEWORK_INTERNAL_RASTER_CLIP_MASK_H_
