/*
 * Builds bitmaps from decoded pictures or encoded bytes and picks the half-size level that suits a
 * reduced drawing. Both builders fill the full-size image and its dimensions, while the levels
 * wait for smaller(), which walks down from the full image one halving at a time. On the way it
 * makes missing levels, refills stale ones in place and advances fresh past each level it has
 * brought up to date.
 */
#include "framework/ui/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/internal/codec/codec.h"

namespace vesk::ui {
namespace internal {

std::weak_ptr<const scene::Picture> weakImage(const std::shared_ptr<scene::Picture>& picture) {
  return std::weak_ptr<const scene::Picture>(picture);
}

}  // namespace internal

std::shared_ptr<scene::Image> Bitmap::smaller(float scale) {
  // Written as a negated comparison so that a NaN scale also returns the full image.
  if (!img || img->Scene || img->Surface || !(scale >= 2)) return img;
  // Every level halves, so 64 of them reach 1 x 1 from any size; an infinite
  // scale must not reach the integer conversion.
  const float steps = std::floor(std::log2(scale));
  // A scale of 3.9 has a log2 of about 1.96, so it takes one halving.
  const int n = steps < 64 ? static_cast<int>(steps) : 64;
  std::shared_ptr<scene::Image> current = img;
  for (int i = 0; i < n; i++) {
    const size_t at = static_cast<size_t>(i);
    if (at == levels.size()) {
      if (current->W < 2 && current->H < 2) return current;
      auto level = codec::halve(*current);
      if (released) {
        auto again = remake;
        level->Restore = [again, i]() -> std::vector<uint8_t> {
          if (!again) return {};
          auto full = again();
          if (!full || !*full) return {};
          std::shared_ptr<scene::Image> cur = *full;
          // Level i lies i + 1 halvings below the full image, hence the inclusive bound.
          for (int k = 0; k <= i; k++) cur = codec::halve(*cur);
          return std::move(cur->Pix);
        };
        scene::Image* raw = level.get();
        // The hook is stored in the level itself, so it holds a plain pointer; a shared one would
        // keep the level alive for ever.
        level->Dropped = [raw] { std::vector<uint8_t>().swap(raw->Pix); };
        std::vector<uint8_t>().swap(current->Pix);
      }
      levels.push_back(std::move(level));
    } else if (i >= fresh) {
      scene::Image& level = *levels[at];
      // halveInto writes nothing into a short buffer, so a dropped one must regain its full size
      // first.
      if (level.Pix.empty()) level.Pix.assign(static_cast<size_t>(level.W * level.H * 4), 0);
      codec::halveInto(level, *current);
      level.BumpVersion();
      if (current->Opaque()) level.SetOpaque();
    }
    fresh = std::max<int64_t>(fresh, i + 1);
    current = levels[at];
  }
  return current;
}

std::shared_ptr<Bitmap> NewBitmap(std::shared_ptr<scene::Picture> picture) {
  auto b = std::make_shared<Bitmap>();
  // A weak reference does not add to use_count, so the sole-holder test below still works.
  b->source = internal::weakImage(picture);
  if (!picture) {
    b->img = scene::Image::Make(0, 0, {});
  } else if (picture.use_count() == 1) {
    // Nothing else can see the picture, so its buffer can move.
    b->img = scene::NewImage(std::move(*picture));
  } else {
    b->img = scene::NewImage(static_cast<const scene::Picture&>(*picture));
  }
  b->w = b->img->W;
  b->h = b->img->H;
  return b;
}

Result<std::shared_ptr<Bitmap>> DecodeBitmapScaled(std::span<const uint8_t> data, int64_t max) {
  ASSIGN_OR_RETURN(auto img, codec::DecodeScaled(data, max));
  auto b = std::make_shared<Bitmap>();
  // The size is read before img is moved into the bitmap.
  b->w = img->W;
  b->h = img->H;
  b->img = std::move(img);
  return b;
}

}  // namespace vesk::ui
