// What an image element shows and how it sits in its box. Kept apart from the
// bitmap and SVG headers so the painter can name them without pulling in the
// decoders.
#ifndef FRAMEWORK_UI_IMAGE_SOURCE_H_
#define FRAMEWORK_UI_IMAGE_SOURCE_H_

#include <cstdint>
#include <memory>
#include <variant>

#include "framework/style/color.h"

namespace vesk::ui {

struct Bitmap;
struct SVG;

// A bitmap, an SVG document or nothing. Closed: nothing else is a source. Two
// sources are equal when they hold the same kind and the same object.
using ImageSource = std::variant<std::monostate, std::shared_ptr<Bitmap>, std::shared_ptr<const SVG>>;

// How an image of natural size iw x ih is placed in a box.
enum class Fit : uint8_t {
  FitContain = 0,
  FitCover = 1,
  FitFill = 2,
  FitScaleDown = 3,
  FitNone = 4,
};
inline constexpr Fit FitContain = Fit::FitContain;
inline constexpr Fit FitCover = Fit::FitCover;
inline constexpr Fit FitFill = Fit::FitFill;
inline constexpr Fit FitScaleDown = Fit::FitScaleDown;
inline constexpr Fit FitNone = Fit::FitNone;

struct ImageRegionOptions {
  bool FlipX = false;
  bool FlipY = false;
  // When set, the image is multiplied by this colour.
  style::Color Tint = {};
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_IMAGE_SOURCE_H_
