// Colour values: hex, rgb(), hsl(), the named colours of CSS Color 4 and
// "transparent". Pure functions over the value text.
#ifndef FRAMEWORK_INTERNAL_SVG_COLORS_H_
#define FRAMEWORK_INTERNAL_SVG_COLORS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::svg {

// Channels in 0 to 1, not premultiplied.
struct rgba {
  double r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const rgba&, const rgba&) = default;
};

// The named colour's 24-bit RGB value, or nullopt. Names are lower case.
std::optional<uint32_t> namedColor(std::string_view name);
size_t namedColorCount();

std::optional<rgba> parseColor(std::string_view s);
// The digits after "#": 3, 4, 6 or 8 of them.
std::optional<rgba> parseHex(std::string_view digits);
// The text between the parentheses of rgb()/rgba() and hsl()/hsla().
std::optional<rgba> parseRGB(std::string_view args);
std::optional<rgba> parseHSL(std::string_view args);
// The arguments of a colour function in the comma form or the space form with
// "/" before alpha; nullopt for a misplaced "/".
std::optional<std::vector<std::string_view>> colorArgs(std::string_view args);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_COLORS_H_
