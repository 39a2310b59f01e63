// Colour: 8-bit gamma-encoded sRGB with straight alpha, a token naming a theme
// role (1-31) or a registered light/dark pair (32-255), a set flag that tells no
// colour from transparent black, and three extended components (1/8192 units) for
// colours outside sRGB, whose bytes then hold the gamut-mapped fallback.
//
// THREAD-SAFETY: colours are values. LightDark inserts under a mutex and publishes
// its count atomically; readers (Pair, Themed, sides) take no lock.
#ifndef FRAMEWORK_STYLE_COLOR_H_
#define FRAMEWORK_STYLE_COLOR_H_

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "framework/base/error.h"

namespace vesk::style {

struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  uint8_t token = 0;
  bool set = false;
  int16_t wide[3] = {};

  bool IsSet() const { return set; }
  uint8_t Token() const { return token; }
  // A theme role, or a light/dark pair of the registry.
  bool Themed() const;
  // The light and dark colours of a registered pair.
  bool Pair(Color* light, Color* dark) const;
  bool IsWide() const { return wide[0] != 0 || wide[1] != 0 || wide[2] != 0; }
  // The extended red, green and blue (gamma-encoded, may lie outside [0, 1]).
  std::array<float, 3> Wide() const;

  // The same colour with its alpha scaled by f.
  Color Alpha(float f) const;
  // The colour t of the way to |other| (t clamped to [0, 1]; NaN counts as 0).
  Color Mix(const Color& other, float t) const;
  // This colour composited over |below|.
  Color Over(const Color& below) const;
  // The mix in Oklab with premultiplied alpha.
  Color MixOklab(const Color& other, float t) const;

  friend bool operator==(const Color& a, const Color& b);
};
static_assert(sizeof(Color) == 12);

Color RGBA(uint8_t r, uint8_t g, uint8_t b, float a);
// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" (the "#" optional, white space around
// allowed); anything else is "style: invalid color %q" of the text as given.
Result<Color> ParseHex(std::string_view text);
// ParseHex of text the program itself holds; raises the parse error as misuse.
Color Hex(std::string_view text);

// A token colour that themes resolve to |light| or |dark|; |light| itself when the
// two are equal or the registry's 224 entries are taken.
Color LightDark(const Color& light, const Color& dark);

// The colour of extended gamma-encoded sRGB components; outside sRGB it is a
// wide colour with a gamut-mapped fallback. NaN or infinity gives opaque black.
Color fromWide(float r, float g, float b);

namespace internal {
// The alpha byte of a fraction: 0 at or below 0 (and for NaN), 255 at or above 1.
uint8_t alphaByte(float x);
// For a registered token: the pair with this colour's alpha applied, and true.
struct Sides {
  Color light, dark;
  bool ok;
};
Sides sides(const Color& c);
// The registry's entry count, for tests.
uint32_t registryCount();
}  // namespace internal

}  // namespace vesk::style

#endif  // FRAMEWORK_STYLE_COLOR_H_
