// The compiled style record: one flat field per style property, in unit order,
// and the set mask of three words (bit u of word u/64: unit u was given). It is
// the typed view of styleattr::Record: the same bytes, checked field by field
// against the unit table at compile time, with every filler byte an explicit
// member that stays zero, so records compare and hash as plain bytes.
//
// Pointer and interface fields refer to immutable payloads; string fields point
// to strings interned for the whole process (equal text, equal pointer); the
// state, Enter and Exit fields point to canonical records of the style table.
#ifndef FRAMEWORK_UI_CSTYLE_H_
#define FRAMEWORK_UI_CSTYLE_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "framework/internal/styleattr/attr.h"
#include "framework/style/values.h"

namespace vesk::ui {

using styleattr::Payload;

struct cstyle {
  style::Axis Direction;
  bool Reverse;
  uint8_t pad0_[2];
  style::Length Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight;
  style::Edges Padding;
  style::Edges Margin;
  float Gap, GapX, GapY;
  bool Wrap, WrapReverse;
  uint8_t pad1_[2];
  float Grow;
  bool NoShrink;
  uint8_t pad2_[3];
  style::Length Basis;
  float Shrink;
  uint8_t yieldGrow;
  bool natural;
  bool themeRadius;
  uint8_t pad3_;
  float AspectRatio;
  style::Alignment Align, Justify, AlignSelf, AlignContent;
  const Payload* Columns;  // style::TrackListData
  const Payload* Rows;
  style::Alignment JustifyItems, JustifySelf;
  int16_t ColumnStart, RowStart, ColumnSpan, RowSpan;
  style::PositionMode Position;
  uint8_t pad4_;
  style::Length Top, Right, Bottom, Left, Start, End;
  style::Attachment Attach;
  uint8_t pad5_;
  int16_t ZIndex;
  style::OverflowMode Overflow;
  style::Alignment SnapAlign, SnapAlignX, SnapAlignY;
  bool Invisible;
  uint8_t pad6_;
  style::Color Background;
  uint8_t pad7_[2];
  float BorderWidth;
  style::Edges Borders;
  style::LineStyle BorderStyle;
  uint8_t pad8_;
  style::Color BorderColor;
  uint8_t pad9_[2];
  float Radius;
  style::Corners Corners;
  uint8_t pad10_[4];
  const Payload* Gradient;
  const Payload* BorderGradient;
  style::BoxShadow Shadow;
  const Payload* Shadows;  // style::ShadowRest
  style::Inset ClipInset;
  style::Fraction Opacity;
  style::Transform Pose;
  const Payload* Transforms;
  bool BackfaceHidden, Collapse;
  style::CursorShape Cursor;
  uint8_t pad11_;
  float Blur;
  const char* Font;
  float FontSize;
  uint8_t pad12_[4];
  style::Weight FontWeight;
  bool Italic;
  style::Alignment TextAlign;
  style::Color TextColor;
  uint8_t pad13_[2];
  float LineHeight, LetterSpacing;
  int64_t MaxLines;
  bool NoWrap, SingleLine, Underline, Strikethrough;
  float FixedLineHeight;
  bool WavyUnderline, DottedUnderline;
  style::Color DecorationColor;
  uint8_t pad14_[2];
  float DecorationThickness, UnderlineOffset, BaselineShift;
  style::Color TextBackground;
  style::TextStroke TextStroke;
  style::TextShadow TextShadow;
  const char* FontFeatures;
  float TabSize;
  bool Balance, Pretty, BreakAll;
  uint8_t pad15_;
  const char* Ellipsis;
  style::Color SelectionColor, CaretColor, PlaceholderColor;
  float CaretWidth;
  const cstyle* Hover;
  const cstyle* Pressed;
  const cstyle* Focused;
  const cstyle* FocusVisible;
  const cstyle* Disabled;
  const cstyle* Checked;
  const cstyle* Invalid;
  const cstyle* FocusWithin;
  const cstyle* GroupHover;
  const cstyle* GroupPressed;
  const cstyle* GroupFocusWithin;
  const Payload* Transition;
  const cstyle* Enter;
  const cstyle* Exit;
  const Payload* AutoRows;
  const Payload* AutoColumns;
  style::GridFlow AutoFlow;
  uint8_t pad16_;
  int16_t Order;
  uint8_t pad17_[4];
  uint64_t set[3];

  bool IsSet(int unit) const { return (set[unit >> 6] >> (unit & 63)) & 1; }
  void MarkSet(int unit) { set[unit >> 6] |= uint64_t{1} << (unit & 63); }

  // Whether the record or one of its eleven states uses direction-dependent values.
  bool anyLogical() const;
  // Whether a state variant applies for the interaction state bits.
  bool hasStates(uint16_t flags) const;
  // Rewrites logical values into physical ones for the direction, in place.
  void physical(bool rtl);
};

// The record is plain bytes laid out exactly as the unit table says.
static_assert(std::is_trivially_copyable_v<cstyle>);
static_assert(std::is_standard_layout_v<cstyle>);
static_assert(sizeof(cstyle) == sizeof(styleattr::Record));
static_assert(alignof(cstyle) == alignof(styleattr::Record));
static_assert(offsetof(cstyle, set) == styleattr::kDataSize);
#define VESK_UNIT(n, path, w, c)                                                           \
  static_assert(offsetof(cstyle, path) == styleattr::UnitOff(n), "unit " #n " (" #path ") moved"); \
  static_assert(sizeof(std::declval<cstyle&>().path) == (w) ||                             \
                    ((n) == 12 || (n) == 17 || (n) == 63),                                  \
                "unit " #n " (" #path ") has the wrong width");
#define VESK_PAD(w)
#include "framework/internal/styleattr/units.inc"
#undef VESK_UNIT
#undef VESK_PAD
// The two flags of an Edges unit sit side by side.
static_assert(offsetof(style::Edges, logical) == offsetof(style::Edges, set) + 1);

inline cstyle& typed(styleattr::Record& r) { return reinterpret_cast<cstyle&>(r); }
inline const cstyle& typed(const styleattr::Record& r) { return reinterpret_cast<const cstyle&>(r); }
inline styleattr::Record& raw(cstyle& s) { return reinterpret_cast<styleattr::Record&>(s); }
inline const styleattr::Record& raw(const cstyle& s) {
  return reinterpret_cast<const styleattr::Record&>(s);
}
inline const cstyle* typed(const styleattr::Record* r) { return reinterpret_cast<const cstyle*>(r); }
inline const styleattr::Record* raw(const cstyle* s) {
  return reinterpret_cast<const styleattr::Record*>(s);
}

// The sub-style at a joined unit (128-138, 140, 141).
inline const cstyle* subAt(const cstyle& s, int unit) { return typed(styleattr::SubAt(raw(s), unit)); }

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_CSTYLE_H_
