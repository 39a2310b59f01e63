// Decoded raster images: the pixels that image elements and custom painters
// draw, brought down to the size a page asks for, with lazily made half-size
// levels for smaller drawings.
//
// THREAD-SAFETY: DecodeBitmapScaled and NewBitmap run on any thread and share
// only the scene's atomic image id counter. Once a bitmap is handed to the UI
// thread, smaller(), the levels, fresh and views are used there only.
#ifndef FRAMEWORK_UI_BITMAP_H_
#define FRAMEWORK_UI_BITMAP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/scene/image.h"
#include "framework/ui/element.h"

namespace vesk::ui {

// Shared by std::shared_ptr between the image cache, image elements and custom
// painters; never copied.
struct Bitmap {
  std::shared_ptr<scene::Image> img;
  int64_t w = 0;
  int64_t h = 0;
  // Nearest-neighbour sampling when drawn at or above its own size.
  bool pixelated = false;
  // levels[0] is img halved, levels[k] is levels[k - 1] halved.
  std::vector<std::shared_ptr<scene::Image>> levels;
  // How many leading levels were made from the current pixels of img.
  int64_t fresh = 0;
  // The pixels of img are not kept; levels made meanwhile get restore hooks.
  bool released = false;
  // The image elements that show this bitmap, each once.
  std::vector<Element> views;
  // Kept by the video element between frames.
  std::vector<uint8_t> videoPix, chroma;
  // Rebuilds the full-size image when released pixels are needed again.
  std::function<Result<std::shared_ptr<scene::Image>>()> remake;
  // The owner replaces the pixels in place.
  bool kept = false;
  // The decoded picture the bitmap was made from, while something else holds it.
  std::weak_ptr<const scene::Picture> source;

  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  std::pair<int64_t, int64_t> Size() const { return {w, h}; }
  // The image to sample when drawn with |scale| source pixels per device pixel:
  // the smallest level still at least the drawn size. UI thread only.
  std::shared_ptr<scene::Image> smaller(float scale);
};

// A bitmap of a decoded picture. A premultiplied, packed picture at the origin
// that nothing else holds hands its buffer over; any other is converted.
std::shared_ptr<Bitmap> NewBitmap(std::shared_ptr<scene::Picture> picture);

// Decodes PNG, JPEG, GIF (first frame), BMP or WebP, chosen by signature, into a
// bitmap whose longer side is at most |max| pixels (max <= 0: no limit). A
// decoder's error comes back unchanged.
Result<std::shared_ptr<Bitmap>> DecodeBitmapScaled(std::span<const uint8_t> data, int64_t max);

namespace internal {

std::weak_ptr<const scene::Picture> weakImage(const std::shared_ptr<scene::Picture>& picture);

}  // namespace internal
}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_BITMAP_H_
