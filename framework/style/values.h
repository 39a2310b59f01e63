// The value types that style options carry, in the byte layout the compiled style
// record stores them in. Every type here is plain data; filler bytes are explicit
// members that stay zero, so records compare bytewise.
#ifndef FRAMEWORK_STYLE_VALUES_H_
#define FRAMEWORK_STYLE_VALUES_H_

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/styleattr/attr.h"
#include "framework/style/color.h"

namespace vesk::style {

using styleattr::Attr;

// A size or inset in device-independent pixels, with codes: 0 unset, above 0
// pixels, -1 an explicit zero, -3/-4/-5 min-, max- and fit-content, (-1e6, -1e5]
// a negative length (stored + 100000), -1e6 and below a percentage (-1e6 - stored).
struct Length {
  float v = 0;
  constexpr Length() = default;
  constexpr explicit Length(float x) : v(x) {}
  friend constexpr bool operator==(Length, Length) = default;

  // The value against |basis| (1e30 and above: unbounded); false when it does not
  // resolve (unset, keywords, a percentage of an unbounded basis).
  std::pair<float, bool> Resolve(float basis) const;
  constexpr bool IsIntrinsic() const { return v == -3 || v == -4 || v == -5; }
};
static_assert(sizeof(Length) == 4);

// A percentage length; a negative p gives 0 %.
Length Percent(float p);

inline constexpr float kAutoMargin = std::numeric_limits<float>::max();

// Four sides in CSS order. With logical set, Left and Right mean start and end.
struct Edges {
  float Top = 0, Right = 0, Bottom = 0, Left = 0;
  bool set = false;
  bool logical = false;
  uint8_t pad_[2] = {};
};
static_assert(sizeof(Edges) == 20);

constexpr bool IsAutoMargin(float side) { return side >= kAutoMargin; }

struct Corners {
  float TopLeft = 0, TopRight = 0, BottomRight = 0, BottomLeft = 0;
  bool set = false;
  uint8_t pad_[3] = {};
};
static_assert(sizeof(Corners) == 20);

// Edges in CSS order from zero to four values (more are ignored); set is true.
Edges Pad(std::initializer_list<float> values);
// Corners the same way: TL; TL/BR, TR/BL; TL, TR/BL, BR; TL, TR, BR, BL.
Corners Round(std::initializer_list<float> values);

struct BoxShadow {
  float X = 0, Y = 0, Blur = 0, Spread = 0;
  ::vesk::style::Color Color;
  bool Inset = false;
  uint8_t pad_[3] = {};
};
static_assert(sizeof(BoxShadow) == 32);

struct Fraction {
  float v = 0;
  bool set = false;
  uint8_t pad_[3] = {};
};
static_assert(sizeof(Fraction) == 8);

struct Transform {
  float X = 0, Y = 0, XPercent = 0, YPercent = 0, Scale = 0, Rotate = 0;
  Fraction OriginX, OriginY;
  float ScaleX = 0, ScaleY = 0, SkewX = 0, SkewY = 0, RotateX = 0, RotateY = 0, Z = 0,
        Perspective = 0;
};
static_assert(sizeof(Transform) == 72);

struct Inset {
  float Top = 0, Right = 0, Bottom = 0, Left = 0;
  bool Percent = false;
  uint8_t pad_[3] = {};
  float Radius = 0;
};
static_assert(sizeof(Inset) == 24);

struct TextStroke {
  float width = 0;
  Color color;
};
static_assert(sizeof(TextStroke) == 16);

struct TextShadow {
  float x = 0, y = 0, blur = 0;
  Color color;
};
static_assert(sizeof(TextShadow) == 24);

// Enumerations: 0 always means unset and makes the option empty.
enum class Axis : uint8_t { Unset = 0, Column = 1, Row = 2, Stack = 3 };
enum class Alignment : uint8_t {
  Unset = 0,
  Start = 1,
  Center = 2,
  End = 3,
  Stretch = 4,
  SpaceBetween = 5,
  SpaceAround = 6,
  SpaceEvenly = 7,
  Baseline = 8,
};
enum class PositionMode : uint8_t { Unset = 0, Relative = 1, Absolute = 2, Sticky = 3 };
enum class OverflowMode : uint8_t {
  Unset = 0,
  Visible = 1,
  Clip = 2,
  ScrollY = 3,
  ScrollX = 4,
  Scroll = 5,
  ClipX = 6,
  ClipY = 7,
};
// n selects the window's cursor n - 1.
enum class CursorShape : uint8_t {};
enum class Attachment : uint8_t {};
enum class LineStyle : uint8_t {};
enum class GridFlow : uint8_t {};
enum class Weight : int64_t {};

// ---- Grid track lists ----

enum class TrackKind : uint8_t { Auto = 0, Fixed = 1, Fraction = 2, Percent = 3 };
enum class TrackRepeat : uint8_t { None = 0, AutoFill = 1, AutoFit = 2 };

struct Track {
  TrackKind kind = TrackKind::Auto;
  bool minContent = false;
  float v = 0, min = 0, max = 0;
};

// Interned, immutable; alive while a list or a style refers to it.
class TrackListData final : public styleattr::Payload {
 public:
  TrackListData(std::string key, std::vector<Track> tracks, TrackRepeat repeat)
      : tracks(std::move(tracks)), repeat(repeat), key_(std::move(key)) {}
  ~TrackListData() override;

  const std::vector<Track> tracks;
  const TrackRepeat repeat;

 private:
  const std::string key_;
};

// A handle to an interned track list; null for no tracks.
class TrackList {
 public:
  TrackList() = default;
  explicit TrackList(styleattr::Ref<const TrackListData> l) : l_(std::move(l)) {}
  size_t Len() const { return l_ ? l_->tracks.size() : 0; }
  const TrackListData* data() const { return l_.get(); }
  explicit operator bool() const { return static_cast<bool>(l_); }

 private:
  styleattr::Ref<const TrackListData> l_;
};

// The interned list for these tracks; equal lists give the same record while it
// lives. Installs grid layout on first use.
TrackList makeTrackList(TrackRepeat repeat, const std::vector<Track>& tracks);

namespace internal {
// Drops |key| unless it now names a newer live record.
void forgetTracks(const std::string& key, const TrackListData* dying);
}  // namespace internal

// The further shadows of a multi-shadow option (unit Shadows).
struct ShadowRest final : styleattr::Payload {
  explicit ShadowRest(std::vector<BoxShadow> l) : list(std::move(l)) {}
  const std::vector<BoxShadow> list;
};

// What a Shadow attribute points to.
struct ShadowList final : styleattr::Payload {
  ShadowList(const BoxShadow& f, styleattr::Ref<const ShadowRest> r) : first(f), rest(std::move(r)) {}
  const BoxShadow first;
  const styleattr::Ref<const ShadowRest> rest;
};

}  // namespace vesk::style

#endif  // FRAMEWORK_STYLE_VALUES_H_
