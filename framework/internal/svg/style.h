// Style values and computed style. The value parsers turn property and
// attribute text into numbers, lengths, paints, references and view-box
// mappings; none of them raises an error: failure is a missing result, a
// fallback or a neutral value, and the caller keeps what it had.
#ifndef FRAMEWORK_INTERNAL_SVG_STYLE_H_
#define FRAMEWORK_INTERNAL_SVG_STYLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/svg/colors.h"
#include "framework/internal/svg/dom.h"
#include "framework/internal/svg/geom.h"

namespace vesk::svg {

struct paintSpec {
  enum Kind : uint8_t { kNone = 0, kColor = 1, kCurrent = 2, kRef = 3, kContextFill = 4, kContextStroke = 5 };
  uint8_t kind = kNone;
  rgba color;          // kColor, or kRef's fallback colour
  std::string id;      // kRef: the referenced id without "#"
  uint8_t fallback = kNone;  // kRef: kNone (no fallback), kColor or kCurrent
  friend bool operator==(const paintSpec&, const paintSpec&) = default;
};

// preserveAspectRatio; the default is xMidYMid meet.
struct aspect {
  bool none = false;
  double ax = 0.5;
  double ay = 0.5;
  bool slice = false;
  friend bool operator==(const aspect&, const aspect&) = default;
};

// One number covering the whole trimmed text.
std::optional<double> parseNumber(std::string_view s);
// A length in user units; percentages are of ref. Negative lengths pass.
std::optional<double> parseLength(std::string_view s, double ref);
// Like parseLength, but em and percentages are of the font size.
std::optional<double> parseEm(std::string_view s, double font_size);
std::optional<double> parseFontSize(std::string_view s, double parent);
std::optional<int> parseWeight(std::string_view s, int parent);
// Clamped to 0 to 1; fallback when the text is no number.
double parseOpacity(std::string_view s, double fallback);
// Dash and gap lengths, even in count; empty for a solid stroke.
std::vector<double> parseDashes(std::string_view s, double ref);
// The id of a local url(#id) reference, else empty.
std::string urlID(std::string_view s);
std::optional<paintSpec> parsePaint(std::string_view s);
aspect parseAspect(std::string_view s);
std::optional<box> parseViewBox(std::string_view s);
// Maps the view box (x, y, w, h) into a w_port x h_port viewport.
matrix viewBoxTransform(bool none, bool slice, double x, double y, double w, double h, double ax, double ay,
                        double w_port, double h_port);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_STYLE_H_
