/*
 * Turns the text of a colour value into channels from 0 to 1. parseColor is the entry point: it
 * trims the text, cuts off an ICC suffix, and then picks the hex, function or named form by its
 * first character and parentheses. The rgb and hsl parsers share one splitter for their arguments
 * and one reader for numbers with an optional percent sign. A piece that cannot be read makes the
 * whole value nullopt, with no partial colour. The only lasting state is the name table, which is
 * built once and then only read.
 */
#include "framework/internal/svg/colors.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "framework/base/str_util.h"
#include "framework/internal/svg/style.h"

namespace vesk::svg {

namespace {

// Built on the first call, which C++ makes safe across threads. The keys are views of string
// literals, so they stay valid for the whole run. Names must be added in lower case, because
// parseColor looks up lowered text.
const std::unordered_map<std::string_view, uint32_t>& colorTable() {
  static const std::unordered_map<std::string_view, uint32_t> kTable = {
      {"aliceblue", 0xF0F8FF},
      {"antiquewhite", 0xFAEBD7},
      {"aqua", 0x00FFFF},
      {"aquamarine", 0x7FFFD4},
      {"azure", 0xF0FFFF},
      {"beige", 0xF5F5DC},
      {"bisque", 0xFFE4C4},
      {"black", 0x000000},
      {"blanchedalmond", 0xFFEBCD},
      {"blue", 0x0000FF},
      {"blueviolet", 0x8A2BE2},
      {"brown", 0xA52A2A},
      {"burlywood", 0xDEB887},
      {"cadetblue", 0x5F9EA0},
      {"chartreuse", 0x7FFF00},
      {"chocolate", 0xD2691E},
      {"coral", 0xFF7F50},
      {"cornflowerblue", 0x6495ED},
      {"cornsilk", 0xFFF8DC},
      {"crimson", 0xDC143C},
      {"cyan", 0x00FFFF},
      {"darkblue", 0x00008B},
      {"darkcyan", 0x008B8B},
      {"darkgoldenrod", 0xB8860B},
      {"darkgray", 0xA9A9A9},
      {"darkgreen", 0x006400},
      {"darkgrey", 0xA9A9A9},
      {"darkkhaki", 0xBDB76B},
      {"darkmagenta", 0x8B008B},
      {"darkolivegreen", 0x556B2F},
      {"darkorange", 0xFF8C00},
      {"darkorchid", 0x9932CC},
      {"darkred", 0x8B0000},
      {"darksalmon", 0xE9967A},
      {"darkseagreen", 0x8FBC8F},
      {"darkslateblue", 0x483D8B},
      {"darkslategray", 0x2F4F4F},
      {"darkslategrey", 0x2F4F4F},
      {"darkturquoise", 0x00CED1},
      {"darkviolet", 0x9400D3},
      {"deeppink", 0xFF1493},
      {"deepskyblue", 0x00BFFF},
      {"dimgray", 0x696969},
      {"dimgrey", 0x696969},
      {"dodgerblue", 0x1E90FF},
      {"firebrick", 0xB22222},
      {"floralwhite", 0xFFFAF0},
      {"forestgreen", 0x228B22},
      {"fuchsia", 0xFF00FF},
      {"gainsboro", 0xDCDCDC},
      {"ghostwhite", 0xF8F8FF},
      {"gold", 0xFFD700},
      {"goldenrod", 0xDAA520},
      {"gray", 0x808080},
      {"grey", 0x808080},
      {"green", 0x008000},
      {"greenyellow", 0xADFF2F},
      {"honeydew", 0xF0FFF0},
      {"hotpink", 0xFF69B4},
      {"indianred", 0xCD5C5C},
      {"indigo", 0x4B0082},
      {"ivory", 0xFFFFF0},
      {"khaki", 0xF0E68C},
      {"lavender", 0xE6E6FA},
      {"lavenderblush", 0xFFF0F5},
      {"lawngreen", 0x7CFC00},
      {"lemonchiffon", 0xFFFACD},
      {"lightblue", 0xADD8E6},
      {"lightcoral", 0xF08080},
      {"lightcyan", 0xE0FFFF},
      {"lightgoldenrodyellow", 0xFAFAD2},
      {"lightgray", 0xD3D3D3},
      {"lightgreen", 0x90EE90},
      {"lightgrey", 0xD3D3D3},
      {"lightpink", 0xFFB6C1},
      {"lightsalmon", 0xFFA07A},
      {"lightseagreen", 0x20B2AA},
      {"lightskyblue", 0x87CEFA},
      {"lightslategray", 0x778899},
      {"lightslategrey", 0x778899},
      {"lightsteelblue", 0xB0C4DE},
      {"lightyellow", 0xFFFFE0},
      {"lime", 0x00FF00},
      {"limegreen", 0x32CD32},
      {"linen", 0xFAF0E6},
      {"magenta", 0xFF00FF},
      {"maroon", 0x800000},
      {"mediumaquamarine", 0x66CDAA},
      {"mediumblue", 0x0000CD},
      {"mediumorchid", 0xBA55D3},
      {"mediumpurple", 0x9370DB},
      {"mediumseagreen", 0x3CB371},
      {"mediumslateblue", 0x7B68EE},
      {"mediumspringgreen", 0x00FA9A},
      {"mediumturquoise", 0x48D1CC},
      {"mediumvioletred", 0xC71585},
      {"midnightblue", 0x191970},
      {"mintcream", 0xF5FFFA},
      {"mistyrose", 0xFFE4E1},
      {"moccasin", 0xFFE4B5},
      {"navajowhite", 0xFFDEAD},
      {"navy", 0x000080},
      {"oldlace", 0xFDF5E6},
      {"olive", 0x808000},
      {"olivedrab", 0x6B8E23},
      {"orange", 0xFFA500},
      {"orangered", 0xFF4500},
      {"orchid", 0xDA70D6},
      {"palegoldenrod", 0xEEE8AA},
      {"palegreen", 0x98FB98},
      {"paleturquoise", 0xAFEEEE},
      {"palevioletred", 0xDB7093},
      {"papayawhip", 0xFFEFD5},
      {"peachpuff", 0xFFDAB9},
      {"peru", 0xCD853F},
      {"pink", 0xFFC0CB},
      {"plum", 0xDDA0DD},
      {"powderblue", 0xB0E0E6},
      {"purple", 0x800080},
      {"rebeccapurple", 0x663399},
      {"red", 0xFF0000},
      {"rosybrown", 0xBC8F8F},
      {"royalblue", 0x4169E1},
      {"saddlebrown", 0x8B4513},
      {"salmon", 0xFA8072},
      {"sandybrown", 0xF4A460},
      {"seagreen", 0x2E8B57},
      {"seashell", 0xFFF5EE},
      {"sienna", 0xA0522D},
      {"silver", 0xC0C0C0},
      {"skyblue", 0x87CEEB},
      {"slateblue", 0x6A5ACD},
      {"slategray", 0x708090},
      {"slategrey", 0x708090},
      {"snow", 0xFFFAFA},
      {"springgreen", 0x00FF7F},
      {"steelblue", 0x4682B4},
      {"tan", 0xD2B48C},
      {"teal", 0x008080},
      {"thistle", 0xD8BFD8},
      {"tomato", 0xFF6347},
      {"turquoise", 0x40E0D0},
      {"violet", 0xEE82EE},
      {"wheat", 0xF5DEB3},
      {"white", 0xFFFFFF},
      {"whitesmoke", 0xF5F5F5},
      {"yellow", 0xFFFF00},
      {"yellowgreen", 0x9ACD32},
  };
  return kTable;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting this bit folds A-F onto a-f: 'F' is 0x46, becomes 0x66 and gives 15. No other
  // character lands in a-f this way, and digits have already returned.
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A comma counts the same as white space, so runs of separators collapse and "1,,2" has two
// fields.
bool isFieldSep(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// A number with an optional trailing "%": the number and whether it had one.
std::optional<std::pair<double, bool>> percentOrNumber(std::string_view f) {
  // Only the sign is removed here; the number is not scaled. "50%" gives 50 and true, and the
  // caller divides by 100.
  bool pct = !f.empty() && f.back() == '%';
  if (pct) f.remove_suffix(1);
  auto v = parseNumber(f);
  if (!v) return std::nullopt;
  return std::pair{*v, pct};
}

}  // namespace

// The match is exact and case-sensitive, so "RED" is found only after the caller has lowered it.
std::optional<uint32_t> namedColor(std::string_view name) {
  auto it = colorTable().find(name);
  if (it == colorTable().end()) return std::nullopt;
  return it->second;
}

size_t namedColorCount() { return colorTable().size(); }

std::optional<rgba> parseHex(std::string_view digits) {
  // Must come before the loop, which writes one entry of an eight-entry array per digit.
  if (digits.size() > 8) return std::nullopt;
  int v[8];
  for (size_t i = 0; i < digits.size(); i++) {
    v[i] = hexValue(digits[i]);
    if (v[i] < 0) return std::nullopt;
  }
  switch (digits.size()) {
    case 3:
    case 4:
      // A short digit stands for itself doubled, and 17 * d equals 16 * d + d: A is 10, which
      // gives 170, or 0xAA. Without a fourth digit the colour is opaque.
      return rgba{v[0] * 17 / 255.0, v[1] * 17 / 255.0, v[2] * 17 / 255.0,
                  digits.size() == 4 ? v[3] * 17 / 255.0 : 1.0};
    case 6:
    case 8:
      // Two digits make one byte: "80" is 16 * 8 + 0 = 128, an alpha of 128/255.
      return rgba{(16 * v[0] + v[1]) / 255.0, (16 * v[2] + v[3]) / 255.0, (16 * v[4] + v[5]) / 255.0,
                  digits.size() == 8 ? (16 * v[6] + v[7]) / 255.0 : 1.0};
    // Empty text and 1, 2, 5 or 7 digits end here.
    default:
      return std::nullopt;
  }
}

// The fields are views into the argument text, so that text must outlive the result. The number of
// fields is not checked here; the callers require three or four.
std::optional<std::vector<std::string_view>> colorArgs(std::string_view args) {
  // Splitting around "/" by hand gives the same fields as spacing it out first.
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < args.size()) {
    if (isFieldSep(args[i])) {
      i++;
      continue;
    }
    // The slash becomes a field of its own even without spaces around it, so "3/4" yields three
    // fields.
    if (args[i] == '/') {
      fields.push_back(args.substr(i, 1));
      i++;
      continue;
    }
    // The current character is neither a separator nor a slash, so the field has at least one
    // character and the outer loop moves on.
    size_t from = i;
    while (i < args.size() && !isFieldSep(args[i]) && args[i] != '/') i++;
    fields.push_back(args.substr(from, i - from));
  }
  // The one accepted place for a slash is between the third and the last of five fields: "1 2 3/4"
  // splits into 1, 2, 3, /, 4 and returns 1, 2, 3, 4.
  if (fields.size() == 5 && fields[3] == "/") return std::vector{fields[0], fields[1], fields[2], fields[4]};
  // A slash still present is misplaced, as in "1 2 / 3", and rejects the whole list.
  for (auto f : fields) {
    if (f == "/") return std::nullopt;
  }
  return fields;
}

std::optional<rgba> parseRGB(std::string_view args) {
  auto f = colorArgs(args);
  if (!f || f->size() < 3 || f->size() > 4) return std::nullopt;
  // Alpha starts at 1, so a three-field colour is opaque.
  double ch[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < f->size(); i++) {
    auto v = percentOrNumber((*f)[i]);
    if (!v) return std::nullopt;
    // A percentage is divided by 100 in every position; a plain number is divided by 255 for a
    // channel and taken as it is for alpha. Clamping follows, so 300 becomes 1 and -5 becomes 0.
    ch[i] = clamp01(v->second ? v->first / 100 : i < 3 ? v->first / 255 : v->first);
  }
  return rgba{ch[0], ch[1], ch[2], ch[3]};
}

std::optional<rgba> parseHSL(std::string_view args) {
  auto f = colorArgs(args);
  if (!f || f->size() < 3 || f->size() > 4) return std::nullopt;
  std::string_view hue = (*f)[0];
  double factor = 1;
  struct unit {
    std::string_view suffix;
    double factor;
  };
  // Factors convert to degrees; a hue without a unit keeps factor 1. "grad" must come before
  // "rad", because it also ends in "rad": "200grad" would otherwise leave "200g", which is not a
  // number. Suffixes are matched in lower case only.
  constexpr unit kUnits[] = {{"deg", 1}, {"grad", 0.9}, {"rad", 57.29577951308232}, {"turn", 360}};
  for (const auto& u : kUnits) {
    if (hue.ends_with(u.suffix)) {
      hue.remove_suffix(u.suffix.size());
      factor = u.factor;
      break;
    }
  }
  auto hv = parseNumber(hue);
  // A hue beyond the range of a double has no remainder: every channel was NaN.
  if (!hv || !std::isfinite(*hv * factor)) return std::nullopt;
  // The remainder keeps the sign of the hue, so -120 stays -120 and the next line lifts it to 240.
  double h = std::fmod(*hv * factor, 360);
  if (h < 0) h += 360;
  double sl[2];
  for (int i = 0; i < 2; i++) {
    auto v = percentOrNumber((*f)[i + 1]);
    // Saturation and lightness must carry a percent sign, so "hsl(120, 100, 50)" is rejected.
    if (!v || !v->second) return std::nullopt;
    sl[i] = clamp01(v->first / 100);
  }
  double a = 1;
  if (f->size() == 4) {
    auto v = percentOrNumber((*f)[3]);
    if (!v) return std::nullopt;
    // Alpha may be written either way: 25% and 0.25 give the same value.
    a = clamp01(v->second ? v->first / 100 : v->first);
  }
  double s = sl[0], l = sl[1];
  // The offsets 0, 8 and 4 select red, green and blue. With h = 120, s = 1 and l = 0.5, red has k
  // = 4 and gives 0.5 - 0.5 = 0, green wraps to k = 0 and gives 0.5 + 0.5 = 1, and blue has k = 8
  // and gives 0: pure green.
  auto channel = [&](double n) {
    double k = std::fmod(n + h / 30, 12);
    return l - s * std::min(l, 1 - l) * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
  };
  return rgba{channel(0), channel(8), channel(4), a};
}

std::optional<rgba> parseColor(std::string_view s) {
  s = TrimSpace(s);
  size_t icc = s.find("icc-color(");
  // "red icc-color(foo, 1)" is read as "red". At position 0 there is no fallback colour before it,
  // so the text is kept and later fails as an unknown function.
  if (icc != std::string_view::npos && icc > 0) s = TrimSpace(s.substr(0, icc));
  // The text can be empty after trimming, so this has to precede the look at its first character.
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') return parseHex(s.substr(1));
  // This string owns the lowered text that the views below point into, so it must live until the
  // parsers return. Hex values have already left, as hexValue folds case itself.
  std::string lower = AsciiLower(s);
  std::string_view t = lower;
  size_t open = t.find('(');
  if (open != std::string_view::npos && open > 0 && t.back() == ')') {
    // The name must touch the parenthesis: "rgb (255,0,0)" gives "rgb " with a space, which
    // matches nothing.
    std::string_view fn = t.substr(0, open);
    // The 2 accounts for both parentheses: "rgb(1,2)" has 8 characters with the opening one at 3,
    // which leaves the 3 characters "1,2".
    std::string_view args = t.substr(open + 1, t.size() - open - 2);
    if (fn == "rgb" || fn == "rgba") return parseRGB(args);
    if (fn == "hsl" || fn == "hsla") return parseHSL(args);
    return std::nullopt;
  }
  // Handled apart from the table, whose 24-bit values have no room for an alpha of 0.
  if (t == "transparent") return rgba{0, 0, 0, 0};
  auto named = namedColor(t);
  if (!named) return std::nullopt;
  // Red is the top byte: 0x663399 splits into 0x66, 0x33 and 0x99. Named colours are opaque.
  return rgba{((*named >> 16) & 0xFF) / 255.0, ((*named >> 8) & 0xFF) / 255.0, (*named & 0xFF) / 255.0, 1};
}

}  // namespace vesk::svg
