// Style values and computed style. The value parsers turn property and
// attribute text into numbers, lengths, paints, references and view-box
// mappings; none of them raises an error: failure is a missing result, a
// fallback or a neutral value, and the caller keeps what it had.
#ifndef FRAMEWORK_INTERNAL_SVG_STYLE_H_
#define FRAMEWORK_INTERNAL_SVG_STYLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/svg/colors.h"
#include "framework/internal/svg/dom.h"
#include "framework/internal/svg/geom.h"

namespace vesk::svg {

// Text that styles pass from parent to child without copying it: every
// element below one that declares a family list or a marker of a megabyte
// inherits it, and each keeps a style of its own.
class sharedText {
 public:
  sharedText() = default;
  sharedText(std::string_view s) : p_(s.empty() ? nullptr : std::make_shared<const std::string>(s)) {}
  sharedText(const std::string& s) : sharedText(std::string_view(s)) {}
  sharedText(const char* s) : sharedText(std::string_view(s)) {}

  const std::string& str() const {
    static const std::string kEmpty;
    return p_ ? *p_ : kEmpty;
  }
  operator std::string_view() const { return str(); }
  bool empty() const { return !p_ || p_->empty(); }
  size_t size() const { return p_ ? p_->size() : 0; }
  void clear() { p_.reset(); }
  friend bool operator==(const sharedText& a, std::string_view b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& os, const sharedText& t) { return os << t.str(); }

 private:
  std::shared_ptr<const std::string> p_;
};

struct paintSpec {
  enum Kind : uint8_t { kNone = 0, kColor = 1, kCurrent = 2, kRef = 3, kContextFill = 4, kContextStroke = 5 };
  uint8_t kind = kNone;
  rgba color;          // kColor, or kRef's fallback colour
  sharedText id;       // kRef: the referenced id without "#"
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

// The computed style of one element: all 37 supported properties.
struct style {
  paintSpec fill;
  paintSpec stroke;
  double fillOpacity = 1;
  double strokeOpacity = 1;
  bool fillEvenOdd = false;
  bool clipEvenOdd = false;
  double strokeWidth = 1;
  double miterLimit = 4;
  uint8_t cap = 0;   // 0 butt, 1 round, 2 square
  uint8_t join = 0;  // 0 miter, 1 round, 2 bevel
  // Even in count, empty (null) for a solid stroke; shared, never changed in place.
  std::shared_ptr<const std::vector<double>> dashes;
  double dashOffset = 0;
  rgba color;
  bool colorSet = false;  // while false the drawing's current colour applies
  bool visible = true;
  bool strokeFirst = false;
  sharedText fontFamily;
  double fontSize = 16;
  int fontWeight = 400;
  bool italic = false;
  double letterSpacing = 0;
  uint8_t anchor = 0;    // 0 start, 1 middle, 2 end
  uint8_t baseline = 0;  // baseline code, see baselineCode
  bool preserve = false;
  sharedText markerStart;
  sharedText markerMid;
  sharedText markerEnd;
  double opacity = 1;
  bool display = true;
  sharedText clipPath;
  sharedText mask;
  bool maskAlpha = false;
  paintSpec stopColor;
  double stopOpacity = 1;
  uint8_t align = 0;
  bool overflow = false;

  // Copies the field or fields of one property (or of "font", "marker" and
  // "color" as groups) from src; other names copy nothing.
  void inherit(std::string_view name, const style& src);
  // Applies a font shorthand value; the parent gives relative sizes and weights.
  void font(std::string_view value, const style& parent);
};

// The initial value of every property; the root's parent style.
const style& initialStyle();

// Baseline codes 0 to 6 shared by dominant-baseline and alignment-baseline.
std::optional<uint8_t> baselineCode(std::string_view v);

// The element's style from its cascaded props, its parent's style and the
// current viewport (percentages of stroke widths and dashes refer to it).
style computeStyle(const elem& e, const style& parent, double vw, double vh);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_STYLE_H_
