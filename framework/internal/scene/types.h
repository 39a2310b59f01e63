// Small value types of the display list: colours, float rectangles and integer
// pixel rectangles. All of them are trivially copyable plain data.
#ifndef FRAMEWORK_INTERNAL_SCENE_TYPES_H_
#define FRAMEWORK_INTERNAL_SCENE_TYPES_H_

#include <algorithm>
#include <array>
#include <cstdint>

namespace vesk::scene {

// 8-bit RGBA with straight (not premultiplied) alpha. The zero value is
// transparent black.
struct Color {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;

  friend bool operator==(const Color&, const Color&) = default;
};

// A float rectangle: top-left corner, width and height, in device pixels.
struct Rect {
  float X = 0;
  float Y = 0;
  float W = 0;
  float H = 0;
};

// Four corner radii (top-left, top-right, bottom-right, bottom-left) or four
// border widths (top, right, bottom, left), depending on the field.
using Quad = std::array<float, 4>;

// A float point.
struct PointF {
  float X = 0;
  float Y = 0;
};

// An integer point in pixels.
struct IPoint {
  int64_t X = 0;
  int64_t Y = 0;

  friend bool operator==(const IPoint&, const IPoint&) = default;
};

// An integer pixel rectangle, half-open: it holds the pixels with
// Min.X <= x < Max.X and Min.Y <= y < Max.Y.
struct IRect {
  IPoint Min;
  IPoint Max;

  friend bool operator==(const IRect&, const IRect&) = default;

  static constexpr IRect Of(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return IRect{{x0, y0}, {x1, y1}};
  }
  // The rectangle with its corners swapped into order.
  static constexpr IRect Sorted(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return IRect{{std::min(x0, x1), std::min(y0, y1)}, {std::max(x0, x1), std::max(y0, y1)}};
  }

  constexpr int64_t Dx() const { return Max.X - Min.X; }
  constexpr int64_t Dy() const { return Max.Y - Min.Y; }
  constexpr bool Empty() const { return Min.X >= Max.X || Min.Y >= Max.Y; }

  // The intersection; empty (the zero rectangle) when the two do not meet.
  constexpr IRect Intersect(const IRect& o) const {
    IRect r{{std::max(Min.X, o.Min.X), std::max(Min.Y, o.Min.Y)},
            {std::min(Max.X, o.Max.X), std::min(Max.Y, o.Max.Y)}};
    if (r.Empty()) return IRect{};
    return r;
  }
  // The bounding rectangle; an empty operand is ignored.
  constexpr IRect Union(const IRect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return IRect{{std::min(Min.X, o.Min.X), std::min(Min.Y, o.Min.Y)},
                 {std::max(Max.X, o.Max.X), std::max(Max.Y, o.Max.Y)}};
  }
  // Both are non-empty and share at least one pixel.
  constexpr bool Overlaps(const IRect& o) const {
    return !Empty() && !o.Empty() && Min.X < o.Max.X && o.Min.X < Max.X && Min.Y < o.Max.Y &&
           o.Min.Y < Max.Y;
  }
  // Every pixel of |o| lies in this rectangle (an empty |o| always does).
  constexpr bool Contains(const IRect& o) const {
    if (o.Empty()) return true;
    return Min.X <= o.Min.X && o.Max.X <= Max.X && Min.Y <= o.Min.Y && o.Max.Y <= Max.Y;
  }
  constexpr IRect Inset(int64_t n) const {
    return IRect{{Min.X + n, Min.Y + n}, {Max.X - n, Max.Y - n}};
  }
};

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_TYPES_H_
