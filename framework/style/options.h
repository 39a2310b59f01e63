// The style options that view code writes: one constructor per property, each
// returning an Attr; Of to group options, the state options, When and Dynamic.
//
//   Of(Width(200), Padding(8, 12), Background(Hex("#223")),
//      Hover(Background(Hex("#334"))), When(selected, Of(TextColor(accent))))
//
// A constructor takes only the value types of its property (a number, a Length,
// a Color, ...); some also take a function, Signal or Memo of the value and then
// make a bound attribute that the engine re-evaluates. Any other type does not
// compile. A value that means "unset" gives the empty attribute. Values are not
// range-checked: a negative size or a NaN is carried as given.
//
// Misuse (a state inside a state, a changing value inside a state or When) raises
// vesk::Misuse with a "style: " text naming the misplaced option.
//
// THREAD-SAFETY: constructors may run on any thread. Bound sources (signals,
// memos) must be read on the UI thread only, which the engine does.
#ifndef FRAMEWORK_STYLE_OPTIONS_H_
#define FRAMEWORK_STYLE_OPTIONS_H_

#include <array>
#include <bit>
#include <concepts>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/internal/reactive/memo.h"
#include "framework/internal/reactive/signal.h"
#include "framework/internal/styleattr/attr.h"
#include "framework/style/color.h"
#include "framework/style/values.h"

namespace vesk::style {

using styleattr::Op;

template <typename T>
concept Number = (std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T>;

template <typename T>
concept AttrLike = std::convertible_to<T, Attr>;

// A function of no arguments whose result is exactly V.
template <typename F, typename V>
concept SourceFn = std::invocable<F&> && std::same_as<std::invoke_result_t<F&>, V>;

namespace internal {

using styleattr::FuncSource;
using styleattr::MemoSource;
using styleattr::SignalSource;

// {op, form, 0, source}: form 1 function, 2 signal, 3 memo.
template <typename V, typename F>
  requires SourceFn<F, V>
Attr reactiveOf(const Op& op, F&& fn) {
  return Attr{&op, styleattr::SrcFunc, 0,
              styleattr::AdoptRef<const styleattr::Payload>(
                  new FuncSource<V>(std::function<V()>(std::forward<F>(fn))))};
}
template <typename V>
Attr reactiveOf(const Op& op, const reactive::Signal<V>& s) {
  return Attr{&op, styleattr::SrcSignal, 0,
              styleattr::AdoptRef<const styleattr::Payload>(new SignalSource<V>(s))};
}
template <typename V>
Attr reactiveOf(const Op& op, const reactive::Memo<V>& m) {
  return Attr{&op, styleattr::SrcMemo, 0,
              styleattr::AdoptRef<const styleattr::Payload>(new MemoSource<V>(m))};
}

// The value helpers.
Attr lenOf(const Op& op, float v);
Attr lenOf(const Op& op, Length v);
Attr offsetOf(const Op& op, float v);
Attr offsetOf(const Op& op, Length v);
Attr numOf(const Op& op, float v);
Attr intOf(const Op& op, int64_t v);
Attr weightOf(const Op& op, int64_t v);
Attr boolOf(const Op& op, bool v);
Attr byteOf(const Op& op, uint8_t v);
Attr colorOf(const Op& op, const Color& c);
Attr tracksOf(const Op& op, const TrackList& l);

// The two words of a colour: R G B A token set wide0 in a, wide1 wide2 in b.
std::pair<uint64_t, uint64_t> colorWords(const Color& c);

Attr state(const Op& op, std::span<const Attr> attrs);
Attr of(std::span<const Attr> attrs);
Attr when(uint64_t form, styleattr::Ref<const styleattr::Payload> cond, std::span<const Attr> attrs);
Attr edges(const Op& physical, const Op& logical, const Edges& e);
Attr borderWidth(float w);
Attr radius(std::span<const float> values);
Attr shadow(const BoxShadow& first, std::span<const BoxShadow> more);
Attr shadowList(std::span<const BoxShadow> list);
[[noreturn]] void fail(const std::string& text);

template <typename... M>
Edges padOf(float x, M... more) {
  const float v[] = {x, static_cast<float>(more)...};
  const size_t n = std::min<size_t>(std::size(v), 4);
  switch (n) {
    case 1:
      return Pad({v[0]});
    case 2:
      return Pad({v[0], v[1]});
    case 3:
      return Pad({v[0], v[1], v[2]});
    default:
      return Pad({v[0], v[1], v[2], v[3]});
  }
}

void installDecoder();

}  // namespace internal

// Decodes one constant attribute into |dst| outside any style table; |in_state|
// is the state being decoded ("" outside one). Raises Misuse for what a state or
// a constant may not hold.
void decodeStatic(styleattr::Record& dst, const Attr& a, std::string_view in_state,
                  styleattr::Joiner& j);

// ---- Grouping, states, conditions ----

Attr Of(std::span<const Attr> attrs);
template <AttrLike... A>
Attr Of(const A&... attrs) {
  const std::array<Attr, sizeof...(A)> l{Attr(attrs)...};
  return Of(std::span<const Attr>(l));
}

#define VESK_STYLE_STATE(Name)                                  \
  extern const Op k##Name##Op;                                  \
  template <AttrLike... A>                                      \
  Attr Name(const A&... attrs) {                                \
    const std::array<Attr, sizeof...(A)> l{Attr(attrs)...};     \
    return internal::state(k##Name##Op, std::span<const Attr>(l)); \
  }
VESK_STYLE_STATE(Hover)
VESK_STYLE_STATE(Pressed)
VESK_STYLE_STATE(Focused)
VESK_STYLE_STATE(Checked)
VESK_STYLE_STATE(Enter)
VESK_STYLE_STATE(Exit)
#undef VESK_STYLE_STATE

extern const Op kOfOp;
extern const Op kWhenOp;
extern const Op kDynamicOp;

// The attributes (constants only; states allowed) apply while the condition holds.
template <typename F, AttrLike... A>
  requires SourceFn<F, bool>
Attr When(F&& cond, const A&... attrs) {
  const std::array<Attr, sizeof...(A)> l{Attr(attrs)...};
  return internal::when(styleattr::SrcFunc,
                        styleattr::AdoptRef<const styleattr::Payload>(new styleattr::FuncSource<bool>(
                            std::function<bool()>(std::forward<F>(cond)))),
                        l);
}
template <AttrLike... A>
Attr When(const reactive::Signal<bool>& cond, const A&... attrs) {
  const std::array<Attr, sizeof...(A)> l{Attr(attrs)...};
  return internal::when(styleattr::SrcSignal,
                        styleattr::AdoptRef<const styleattr::Payload>(new styleattr::SignalSource<bool>(cond)),
                        l);
}
template <AttrLike... A>
Attr When(const reactive::Memo<bool>& cond, const A&... attrs) {
  const std::array<Attr, sizeof...(A)> l{Attr(attrs)...};
  return internal::when(styleattr::SrcMemo,
                        styleattr::AdoptRef<const styleattr::Payload>(new styleattr::MemoSource<bool>(cond)),
                        l);
}

// An option chosen by a function, applied again whenever what it reads changes.
template <typename F>
  requires SourceFn<F, Attr>
Attr Dynamic(F&& fn) {
  return Attr{&kDynamicOp, styleattr::SrcFunc, 0,
              styleattr::AdoptRef<const styleattr::Payload>(
                  new styleattr::FuncSource<Attr>(std::function<Attr()>(std::forward<F>(fn))))};
}
inline Attr Dynamic(const Attr& a) { return a; }

// ---- The option family ----

#define VESK_STYLE_LEN(Name)                                                       \
  extern const Op k##Name##Op;                                                     \
  inline Attr Name(Number auto v) { return internal::lenOf(k##Name##Op, static_cast<float>(v)); } \
  inline Attr Name(Length v) { return internal::lenOf(k##Name##Op, v); }
#define VESK_STYLE_OFFSET(Name)                                                       \
  extern const Op k##Name##Op;                                                        \
  inline Attr Name(Number auto v) { return internal::offsetOf(k##Name##Op, static_cast<float>(v)); } \
  inline Attr Name(Length v) { return internal::offsetOf(k##Name##Op, v); }
#define VESK_STYLE_NUM(Name) \
  extern const Op k##Name##Op; \
  inline Attr Name(Number auto v) { return internal::numOf(k##Name##Op, static_cast<float>(v)); }
#define VESK_STYLE_BOOL(Name) \
  extern const Op k##Name##Op; \
  inline Attr Name(std::same_as<bool> auto v) { return internal::boolOf(k##Name##Op, v); }
#define VESK_STYLE_ENUM(Name, Type) \
  extern const Op k##Name##Op;      \
  inline Attr Name(Type v) { return internal::byteOf(k##Name##Op, static_cast<uint8_t>(v)); }
#define VESK_STYLE_COLOR(Name) \
  extern const Op k##Name##Op; \
  inline Attr Name(const Color& c) { return internal::colorOf(k##Name##Op, c); }
// The bound form of an option: a second record of kind 3.
#define VESK_STYLE_BOUND(Name, V)                                              \
  extern const Op k##Name##Bound;                                              \
  template <typename F>                                                        \
    requires SourceFn<F, V>                                                    \
  Attr Name(F&& fn) {                                                          \
    return internal::reactiveOf<V>(k##Name##Bound, std::forward<F>(fn));       \
  }                                                                            \
  inline Attr Name(const reactive::Signal<V>& s) { return internal::reactiveOf(k##Name##Bound, s); } \
  inline Attr Name(const reactive::Memo<V>& m) { return internal::reactiveOf(k##Name##Bound, m); }

VESK_STYLE_ENUM(Direction, Axis)
VESK_STYLE_LEN(Width)
VESK_STYLE_BOUND(Width, Length)
VESK_STYLE_LEN(Height)
VESK_STYLE_LEN(MinWidth)
VESK_STYLE_LEN(MinHeight)
VESK_STYLE_LEN(MaxWidth)
VESK_STYLE_LEN(MaxHeight)
VESK_STYLE_NUM(Gap)
VESK_STYLE_NUM(GapX)
VESK_STYLE_NUM(GapY)
VESK_STYLE_BOOL(Wrap)
VESK_STYLE_NUM(Grow)
VESK_STYLE_BOOL(NoShrink)
VESK_STYLE_LEN(Basis)
VESK_STYLE_NUM(Shrink)
VESK_STYLE_NUM(AspectRatio)
VESK_STYLE_ENUM(Align, Alignment)
VESK_STYLE_ENUM(Justify, Alignment)
VESK_STYLE_ENUM(AlignSelf, Alignment)
VESK_STYLE_ENUM(Position, PositionMode)
VESK_STYLE_OFFSET(Top)
VESK_STYLE_OFFSET(Right)
VESK_STYLE_OFFSET(Bottom)
VESK_STYLE_OFFSET(Left)
VESK_STYLE_ENUM(Overflow, OverflowMode)
VESK_STYLE_BOOL(Invisible)
VESK_STYLE_BOUND(Invisible, bool)
VESK_STYLE_COLOR(Background)
VESK_STYLE_BOUND(Background, Color)
VESK_STYLE_COLOR(BorderColor)
VESK_STYLE_NUM(Opacity)
VESK_STYLE_NUM(Y)
VESK_STYLE_NUM(Scale)
VESK_STYLE_ENUM(Cursor, CursorShape)
VESK_STYLE_NUM(FontSize)
VESK_STYLE_ENUM(TextAlign, Alignment)
VESK_STYLE_COLOR(TextColor)
VESK_STYLE_BOUND(TextColor, Color)
VESK_STYLE_NUM(LineHeight)
VESK_STYLE_NUM(LetterSpacing)
VESK_STYLE_BOOL(NoWrap)
VESK_STYLE_BOOL(SingleLine)
VESK_STYLE_BOOL(Underline)

#undef VESK_STYLE_LEN
#undef VESK_STYLE_OFFSET
#undef VESK_STYLE_NUM
#undef VESK_STYLE_BOOL
#undef VESK_STYLE_ENUM
#undef VESK_STYLE_COLOR
#undef VESK_STYLE_BOUND

extern const Op kFontWeightOp;
template <typename T>
  requires std::integral<T> && (!std::same_as<T, bool>)
Attr FontWeight(T w) {
  return internal::weightOf(kFontWeightOp, static_cast<int64_t>(w));
}
inline Attr FontWeight(Weight w) { return internal::weightOf(kFontWeightOp, static_cast<int64_t>(w)); }

extern const Op kMaxLinesOp;
template <typename T>
  requires std::integral<T> && (!std::same_as<T, bool>)
Attr MaxLines(T n) {
  return internal::intOf(kMaxLinesOp, static_cast<int64_t>(n));
}

extern const Op kColumnsOp;
inline Attr Columns(const TrackList& l) { return internal::tracksOf(kColumnsOp, l); }

// Edge options: a number and up to three more in CSS order (further values are
// ignored), or an Edges (whose logical flag picks the logical record).
extern const Op kPaddingOp, kPaddingLogicalOp, kMarginOp, kMarginLogicalOp;
extern const Op kBorderWidthOp, kBordersOp, kBordersLogicalOp;
template <Number... M>
Attr Padding(Number auto x, M... more) {
  return internal::edges(kPaddingOp, kPaddingLogicalOp, internal::padOf(static_cast<float>(x), more...));
}
inline Attr Padding(const Edges& e) { return internal::edges(kPaddingOp, kPaddingLogicalOp, e); }
template <Number... M>
Attr Margin(Number auto x, M... more) {
  return internal::edges(kMarginOp, kMarginLogicalOp, internal::padOf(static_cast<float>(x), more...));
}
inline Attr Margin(const Edges& e) { return internal::edges(kMarginOp, kMarginLogicalOp, e); }

// One number is the uniform width (it clears per-edge widths); more numbers or an
// Edges set the edges.
template <Number... M>
Attr BorderWidth(Number auto x, M... more) {
  if constexpr (sizeof...(M) == 0) {
    return internal::borderWidth(static_cast<float>(x));
  } else {
    return internal::edges(kBordersOp, kBordersLogicalOp, internal::padOf(static_cast<float>(x), more...));
  }
}
inline Attr BorderWidth(const Edges& e) { return internal::edges(kBordersOp, kBordersLogicalOp, e); }

// One number is the uniform radius, two to four the corners (further values are
// ignored); each form clears the other.
extern const Op kRadiusOp, kCornersOp;
template <Number... M>
Attr Radius(Number auto r, M... more) {
  const float v[] = {static_cast<float>(r), static_cast<float>(more)...};
  return internal::radius(v);
}

// One shadow, several, or a list; equal single shadows usually share one record.
extern const Op kShadowOp;
template <std::same_as<BoxShadow>... M>
Attr Shadow(const BoxShadow& first, const M&... more) {
  const std::array<BoxShadow, sizeof...(M)> rest{more...};
  return internal::shadow(first, rest);
}
template <std::same_as<BoxShadow>... M>
Attr Shadow(const std::vector<BoxShadow>& list, [[maybe_unused]] const M&... more) {
  if constexpr (sizeof...(M) > 0) internal::fail("style: s.Shadow given a list and more shadows");
  return internal::shadowList(list);
}
template <typename F, std::same_as<BoxShadow>... M>
  requires(sizeof...(M) > 0 &&
           (SourceFn<F, BoxShadow> || std::same_as<std::decay_t<F>, reactive::Signal<BoxShadow>> ||
            std::same_as<std::decay_t<F>, reactive::Memo<BoxShadow>>))
Attr Shadow(F&&, const M&...) {
  internal::fail("style: s.Shadow given a function, signal or memo and more shadows");
}

}  // namespace vesk::style

#endif  // FRAMEWORK_STYLE_OPTIONS_H_
