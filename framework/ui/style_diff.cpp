/*
 * Compares two style records field by field and turns the differences into dirty bits. The ne
 * overloads decide what counts as different for a field type, and layoutDiffers, paintDiffers and
 * textDiff each look at one group of fields. styleDiff joins their answers and then also compares
 * which units the two records give. Nothing is kept between calls apart from constant masks.
 */
#include "framework/ui/style_diff.h"

#include <cstring>
#include <initializer_list>

#include "framework/ui/pose.h"

namespace vesk::ui {

namespace {

// Unit u is bit u & 63 of word u >> 6, so unit 98 is bit 34 of word 1. Three words hold units 0 to
// 191; a larger number would index past the array.
constexpr unitMask maskOf(std::initializer_list<int> units) {
  unitMask m{};
  for (int u : units) m[u >> 6] |= uint64_t{1} << (u & 63);
  return m;
}

// Floats compare as numbers (a NaN differs from everything), other scalars by
// value, colours on all twelve bytes, pointers by identity.
bool ne(float a, float b) { return !(a == b); }
bool ne(style::Length a, style::Length b) { return !(a.v == b.v); }
bool ne(const style::Color& a, const style::Color& b) { return !(a == b); }
template <typename T>
  requires(std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
bool ne(T a, T b) {
  return a != b;
}
// The set and logical masks count as well, so two records with the same four lengths can still
// differ.
bool ne(const style::Edges& a, const style::Edges& b) {
  return ne(a.Top, b.Top) || ne(a.Right, b.Right) || ne(a.Bottom, b.Bottom) || ne(a.Left, b.Left) ||
         a.set != b.set || a.logical != b.logical;
}
bool ne(const style::Corners& a, const style::Corners& b) {
  return ne(a.TopLeft, b.TopLeft) || ne(a.TopRight, b.TopRight) ||
         ne(a.BottomRight, b.BottomRight) || ne(a.BottomLeft, b.BottomLeft) || a.set != b.set;
}
bool ne(const style::BoxShadow& a, const style::BoxShadow& b) {
  return ne(a.X, b.X) || ne(a.Y, b.Y) || ne(a.Blur, b.Blur) || ne(a.Spread, b.Spread) ||
         ne(a.Color, b.Color) || a.Inset != b.Inset;
}
bool ne(const style::Fraction& a, const style::Fraction& b) { return ne(a.v, b.v) || a.set != b.set; }
bool ne(const style::Inset& a, const style::Inset& b) {
  return ne(a.Top, b.Top) || ne(a.Right, b.Right) || ne(a.Bottom, b.Bottom) || ne(a.Left, b.Left) ||
         a.Percent != b.Percent || ne(a.Radius, b.Radius);
}
bool ne(const style::Transform& a, const style::Transform& b) {
  return ne(a.X, b.X) || ne(a.Y, b.Y) || ne(a.XPercent, b.XPercent) || ne(a.YPercent, b.YPercent) ||
         ne(a.Scale, b.Scale) || ne(a.Rotate, b.Rotate) || ne(a.OriginX, b.OriginX) ||
         ne(a.OriginY, b.OriginY) || ne(a.ScaleX, b.ScaleX) || ne(a.ScaleY, b.ScaleY) ||
         ne(a.SkewX, b.SkewX) || ne(a.SkewY, b.SkewY) || ne(a.RotateX, b.RotateX) ||
         ne(a.RotateY, b.RotateY) || ne(a.Z, b.Z) || ne(a.Perspective, b.Perspective);
}
bool ne(const style::TextStroke& a, const style::TextStroke& b) {
  return ne(a.width, b.width) || ne(a.color, b.color);
}
bool ne(const style::TextShadow& a, const style::TextShadow& b) {
  return ne(a.x, b.x) || ne(a.y, b.y) || ne(a.blur, b.blur) || ne(a.color, b.color);
}

#define NE(f) ne(a.f, b.f)

// A box field that can move or size a node has to be listed here; a change to one left out would
// not ask for layout.
bool layoutDiffers(const cstyle& a, const cstyle& b) {
  return NE(Direction) || NE(Reverse) || NE(Width) || NE(Height) || NE(MinWidth) || NE(MinHeight) ||
         NE(MaxWidth) || NE(MaxHeight) || NE(Padding) || NE(Margin) || NE(Gap) || NE(GapX) ||
         NE(GapY) || NE(Wrap) || NE(WrapReverse) || NE(Grow) || NE(NoShrink) || NE(Basis) ||
         NE(Shrink) || NE(yieldGrow) || NE(AspectRatio) || NE(Align) || NE(Justify) ||
         NE(AlignSelf) || NE(AlignContent) || NE(Columns) || NE(Rows) || NE(JustifyItems) ||
         NE(JustifySelf) || NE(ColumnStart) || NE(RowStart) || NE(ColumnSpan) || NE(RowSpan) ||
         NE(Position) || NE(Top) || NE(Right) || NE(Bottom) || NE(Left) || NE(Start) || NE(End) ||
         NE(Attach) || NE(Overflow) || NE(SnapAlign) || NE(SnapAlignX) || NE(SnapAlignY) ||
         NE(BorderWidth) || NE(Borders) || NE(Collapse) || NE(AutoRows) || NE(AutoColumns) ||
         NE(AutoFlow) || NE(Order);
}

bool paintDiffers(const cstyle& a, const cstyle& b) {
  return NE(Background) || NE(BorderColor) || NE(Radius) || NE(Shadow) || NE(Opacity) ||
         NE(Cursor) || NE(Pose) || NE(Transforms) || NE(Corners) || NE(Gradient) ||
         NE(BorderGradient) || NE(Shadows) || NE(ClipInset) || NE(BackfaceHidden) || NE(Blur) ||
         NE(BorderStyle) || NE(ZIndex);
}

bool anyBit(const uint64_t* set, const unitMask& m) {
  return (set[0] & m[0]) | (set[1] & m[1]) | (set[2] & m[2]);
}
// XOR leaves the units given in exactly one of the records, and the mask keeps the ones asked
// about. A nonzero word converts to true.
bool givenDiffers(const cstyle& a, const cstyle& b, const unitMask& m) {
  return ((a.set[0] ^ b.set[0]) & m[0]) | ((a.set[1] ^ b.set[1]) & m[1]) |
         ((a.set[2] ^ b.set[2]) & m[2]);
}

constexpr unitMask kTextUnits = [] {
  unitMask m{};
  for (int u = 95; u <= 127; ++u) m[u >> 6] |= uint64_t{1} << (u & 63);
  return m;
}();

}  // namespace

// The static is built once, on the first call. The lists fill gaps, shaping and decoration in that
// order, and their numbers must follow the record's unit numbering.
const unitMasks& styleUnitMasks() {
  static const unitMasks m{maskOf({19, 20}), maskOf({98, 102, 104, 119}),
                           maskOf({106, 107, 109, 110})};
  return m;
}

uint32_t textDiff(const cstyle& a, const cstyle& b) {
  uint32_t d = 0;
  // Strings are interned, so pointer equality is content equality.
  if (NE(Font) || NE(FontSize) || NE(FontWeight) || NE(Italic) || NE(LineHeight) ||
      NE(LetterSpacing) || NE(TextAlign) || NE(MaxLines) || NE(NoWrap) || NE(SingleLine) ||
      NE(FixedLineHeight) || NE(FontFeatures) || NE(TabSize) || NE(Balance) || NE(Pretty) ||
      NE(BreakAll) || NE(Ellipsis) || NE(BaselineShift)) {
    // Layout, text, paint and subtree (0x1 + 0x2 + 0x4 + 0x10), as these fields can change the
    // size of the text.
    d = 0x17;
  }
  if (NE(TextColor) || NE(Underline) || NE(Strikethrough) || NE(WavyUnderline) ||
      NE(DottedUnderline) || NE(DecorationColor) || NE(DecorationThickness) ||
      NE(UnderlineOffset) || NE(TextBackground) || NE(TextStroke) || NE(TextShadow) ||
      NE(SelectionColor) || NE(CaretColor) || NE(PlaceholderColor) || NE(CaretWidth)) {
    // These fields change how text is drawn, not its size, so paint and subtree are enough.
    d |= 0x14;
  }
  return d;
}

uint32_t styleDiff(const cstyle& a, const cstyle& b) {
  if (&a == &b) return 0;
  uint32_t d = layoutDiffers(a, b) ? 0x5 : 0;
  // When neither record gives a unit from 95 to 127, the text fields are not looked at.
  if (anyBit(a.set, kTextUnits) || anyBit(b.set, kTextUnits)) {
    const size_t from = offsetof(cstyle, Font);
    // The text fields have to lie together in the record, from Font to CaretWidth; a change
    // outside this byte range would not reach textDiff. Different bytes are only a hint: 0 and -0
    // differ here, yet textDiff finds them equal and adds nothing.
    const size_t to = offsetof(cstyle, CaretWidth) + sizeof(float);
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    if (std::memcmp(pa + from, pb + from, to - from) != 0) d |= textDiff(a, b);
  }
  if (!(d & 0x4) && paintDiffers(a, b)) d |= 0x4;
  // Paint, visibility and subtree (0x4 + 0x8 + 0x10), without layout.
  if (NE(Invisible)) d |= 0x1c;
  const unitMasks& m = styleUnitMasks();
  // Suppose one record gives GapX as 0 and the other holds 0 without giving it. The values agree,
  // so layoutDiffers finds nothing, and the XOR of the set words is what adds 0x5.
  if (givenDiffers(a, b, m.gaps)) d |= 0x5;
  if (givenDiffers(a, b, m.shaping)) d |= 0x17;
  if (givenDiffers(a, b, m.decoration)) d |= 0x14;
  return d;
}

#undef NE

bool recomposites(const cstyle& a, const cstyle& b) {
  if (ne(a.Opacity, b.Opacity)) return true;
  // One posed record is enough, so that entering or leaving a pose is seen. Transforms compare by
  // address.
  return (posedStyle(a) || posedStyle(b)) && (ne(a.Pose, b.Pose) || a.Transforms != b.Transforms);
}

}  // namespace vesk::ui
