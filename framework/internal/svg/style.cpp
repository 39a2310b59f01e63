/*
 * Parses the text of SVG style properties into typed values and folds an element's declarations
 * into a computed style. The value parsers report unreadable text through an empty optional, an
 * empty result or a default, and the caller decides whether the earlier value stands. computeStyle
 * copies the parent's style, resets what does not inherit, then applies the declarations in order,
 * so a later one wins. The words inherit, initial and unset bypass the parsers and copy fields
 * through a table keyed by property name. The view box helpers stand apart and yield the placement
 * of a picture in its port.
 */
#include "framework/internal/svg/style.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <unordered_map>

#include "framework/base/str_util.h"

namespace vesk::svg {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Runs of separators count as one and leave no empty fields, so "1,,2" split at commas gives two.
// The results are views into s and live only as long as its text.
std::vector<std::string_view> fields(std::string_view s, bool (*sep)(char)) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    if (sep(s[i])) {
      i++;
      continue;
    }
    size_t from = i;
    while (i < s.size() && !sep(s[i])) i++;
    out.push_back(s.substr(from, i - from));
  }
  return out;
}

// Strips quotes of either kind from both ends without checking that they pair up.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

}  // namespace

// The number must take up the whole trimmed text, so trailing characters make it fail.
std::optional<double> parseNumber(std::string_view s) {
  s = TrimSpace(s);
  scanner sc{s};
  auto v = sc.number();
  if (!v || sc.pos != s.size()) return std::nullopt;
  return v;
}

namespace {

// A length beyond the range of a double is no length, like a number beyond it.
std::optional<double> finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// ref is the length that 100% stands for; no other unit uses it. With no font at hand, em and rem
// count as 16 pixels and ex as 8, so a caller that knows the font size goes through parseEm.
std::optional<double> parseLength(std::string_view s, double ref) {
  s = TrimSpace(s);
  scanner sc{s};
  auto v = sc.number();
  if (!v) return std::nullopt;
  double n = *v;
  std::string unit = AsciiLower(s.substr(sc.pos));
  if (unit.empty() || unit == "px") return n;
  if (unit == "%") return finite(ref * n / 100);
  // The absolute units all rest on 96 pixels to the inch: 72pt, 6pc, 2.54cm, 25.4mm and 101.6q
  // each come to 96.
  if (unit == "pt") return finite(4 * n / 3);
  if (unit == "pc") return finite(16 * n);
  if (unit == "in") return finite(96 * n);
  if (unit == "cm") return finite(96 * n / 2.54);
  if (unit == "mm") return finite(96 * n / 25.4);
  if (unit == "q") return finite(96 * n / 101.6);
  if (unit == "em" || unit == "rem") return finite(16 * n);
  if (unit == "ex") return finite(8 * n);
  return std::nullopt;
}

std::optional<double> parseEm(std::string_view s, double font_size) {
  std::string lower = AsciiLower(s);
  std::string_view l = lower;
  // "rem" ends in "em" too and has to be kept out, as it does not follow the element's font size;
  // parseLength gives it its fixed 16.
  if (l.ends_with("em") && !l.ends_with("rem")) {
    if (auto n = parseNumber(l.substr(0, l.size() - 2))) return finite(*n * font_size);
  }
  // Passing font_size as the reference makes percentages follow the font: at size 20 both "150%"
  // and "1.5em" give 30.
  return parseLength(s, font_size);
}

// parent is the size that larger, smaller, em and percentages build on; the named sizes ignore it.
// Zero is a valid size, a negative one is refused.
std::optional<double> parseFontSize(std::string_view s, double parent) {
  struct keyword {
    std::string_view name;
    double size;
  };
  constexpr keyword kKeywords[] = {{"xx-small", 9}, {"x-small", 10}, {"small", 13},   {"medium", 16},
                                   {"large", 18},   {"x-large", 24}, {"xx-large", 32}};
  for (const auto& k : kKeywords) {
    if (s == k.name) return k.size;
  }
  if (s == "larger") return parent * 1.2;
  if (s == "smaller") return parent / 1.2;
  auto v = parseEm(s, parent);
  if (!v || *v < 0) return std::nullopt;
  return v;
}

std::optional<int> parseWeight(std::string_view s, int parent) {
  if (s == "normal") return 400;
  if (s == "bold") return 700;
  // Relative weights move in steps that depend on the parent: from 400, bolder gives 700 and
  // lighter 100; from 600 they give 900 and 400.
  if (s == "bolder") return parent < 350 ? 400 : parent >= 550 ? 900 : 700;
  if (s == "lighter") return parent < 550 ? 100 : parent >= 750 ? 700 : 400;
  auto v = parseNumber(s);
  if (!v || *v < 1 || *v > 1000) return std::nullopt;
  // The range is tested before the fraction is cut, so 400.9 becomes 400 but 1000.5 is refused.
  return static_cast<int>(*v);
}

// The fallback serves only text that is not a number. A number out of range is clamped instead:
// "150%" gives 1 and "-0.5" gives 0.
double parseOpacity(std::string_view s, double fallback) {
  bool pct = !s.empty() && s.back() == '%';
  if (pct) s.remove_suffix(1);
  auto v = parseNumber(s);
  if (!v) return fallback;
  return std::clamp(pct ? *v / 100 : *v, 0.0, 1.0);
}

// An empty result means a solid line. Any other result meets what dash asks of its pattern: even
// in length, no negative entry, and a positive sum. One bad entry discards the whole list.
std::vector<double> parseDashes(std::string_view s, double ref) {
  if (s == "none") return {};
  std::vector<double> out;
  double sum = 0;
  for (auto f : fields(s, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; })) {
    auto v = parseLength(f, ref);
    if (!v || *v < 0) return {};
    out.push_back(*v);
    sum += *v;
  }
  // Catches an empty list and one of zeros only, which would give dash a pattern of no length. A
  // sum that overflows to infinity passes, and dash scales such a pattern down itself.
  if (!(sum > 0)) return {};
  if (out.size() % 2 == 1) {
    // An odd list is repeated once, so 5 3 2 becomes 5 3 2 5 3 2, because dash tells dashes from
    // gaps by even and odd index. The count is taken first, as out grows inside the loop.
    size_t n = out.size();
    out.reserve(2 * n);
    for (size_t i = 0; i < n; i++) out.push_back(out[i]);
  }
  return out;
}

// Returns the name after the # in url(#name), with or without quotes. Everything else gives an
// empty string, including a reference that does not start with #. Text after the closing bracket
// is ignored here; parsePaintAt reads it as the fallback paint.
std::string urlID(std::string_view s) {
  s = TrimSpace(s);
  if (!s.starts_with("url(")) return "";
  size_t close = s.find(')');
  if (close == std::string_view::npos) return "";
  std::string_view ref = trimQuotes(TrimSpace(s.substr(4, close - 4)));
  if (!ref.starts_with("#")) return "";
  return std::string(ref.substr(1));
}

namespace {

// fallback is true only for the text that follows a url(). An empty optional means the paint could
// not be read, which differs from "none", a valid paint that draws nothing.
std::optional<paintSpec> parsePaintAt(std::string_view s, bool fallback) {
  if (s == "none") return paintSpec{};
  if (EqualFoldAscii(s, "currentColor")) return paintSpec{paintSpec::kCurrent, {}, "", 0};
  if (s == "context-fill") return paintSpec{paintSpec::kContextFill, {}, "", 0};
  if (s == "context-stroke") return paintSpec{paintSpec::kContextStroke, {}, "", 0};
  if (!s.starts_with("url(")) {
    auto c = parseColor(s);
    if (!c) return std::nullopt;
    return paintSpec{paintSpec::kColor, *c, "", 0};
  }
  // A fallback may not be a reference; refusing it here also keeps a chain of
  // url() values from recursing once per reference.
  if (fallback) return std::nullopt;
  paintSpec p{paintSpec::kRef, {}, urlID(s), 0};
  if (p.id.empty()) return std::nullopt;
  // The bracket is sure to be there, since urlID gives a name only after finding it.
  std::string_view rest = TrimSpace(s.substr(s.find(')') + 1));
  if (!rest.empty()) {
    auto f = parsePaintAt(rest, true);
    // Depends on the order of paintSpec's kinds: those above kCurrent are refused as a fallback. A
    // bad fallback fails the whole paint, not just its own part.
    if (!f || f->kind > paintSpec::kCurrent) return std::nullopt;
    // "url(#g) red" stays a kRef with id g, and carries kColor and red for use as the fallback.
    p.fallback = f->kind;
    p.color = f->color;
  }
  return p;
}

}  // namespace

std::optional<paintSpec> parsePaint(std::string_view s) { return parsePaintAt(s, false); }

// Malformed input yields the default aspect instead of an error. A leading "defer" is skipped.
aspect parseAspect(std::string_view s) {
  auto f = fields(s, isBlank);
  if (!f.empty() && f[0] == "defer") f.erase(f.begin());
  if (f.empty()) return {};
  if (f[0] == "none") return {true, 0.5, 0.5, false};
  auto align = [](std::string_view a) -> std::optional<double> {
    if (a == "Min") return 0.0;
    if (a == "Mid") return 0.5;
    if (a == "Max") return 1.0;
    return std::nullopt;
  };
  std::string_view a = f[0];
  // The length test comes first and makes the fixed positions valid to read. In "xMidYMax" the
  // letters 1 to 3 give 0.5 for x and 5 to 7 give 1 for y.
  if (a.size() != 8 || a[0] != 'x' || a[4] != 'Y') return {};
  auto ax = align(a.substr(1, 3));
  auto ay = align(a.substr(5, 3));
  if (!ax || !ay) return {};
  // Only the exact second word "slice" sets the flag; "meet", another word or none leaves it off.
  return {false, *ax, *ay, f.size() > 1 && f[1] == "slice"};
}

std::optional<box> parseViewBox(std::string_view s) {
  auto n = numbers(s);
  // Written as negated comparisons so that a NaN is refused along with zero and negative sizes.
  if (n.size() != 4 || !(n[2] > 0) || !(n[3] > 0)) return std::nullopt;
  return box{n[0], n[1], n[2], n[3]};
}

// Maps the view box x, y, w, h onto a port of w_port by h_port. ax and ay, from 0 to 1, say what
// share of the leftover room goes before the picture.
matrix viewBoxTransform(bool none, bool slice, double x, double y, double w, double h, double ax, double ay,
                        double w_port, double h_port) {
  // An empty view box would divide by zero below, so it gets the default matrix.
  if (!(w > 0) || !(h > 0)) return {};
  double sx = w_port / w, sy = h_port / h;
  if (none) return {sx, 0, 0, sy, -x * sx, -y * sy};
  // A 100 by 50 box in a 200 by 200 port has scales 2 and 4. Without slice it takes 2, and the 100
  // left over in height is split by ay, 50 above at 0.5. With slice it takes 4, and the width
  // overshoots by 200, so ax 0.5 shifts it by -100.
  double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  return {s, 0, 0, s, (w_port - w * s) * ax - x * s, (h_port - h * s) * ay - y * s};
}

}  // namespace vesk::svg

namespace vesk::svg {

namespace {

using copier = void (*)(style&, const style&);

// Maps each property to the code that copies its fields, built once on first use. The shorthands
// font and marker copy several fields. A property that computeStyle handles needs an entry here
// too, or inherit, initial and unset would silently do nothing for it.
const std::unordered_map<std::string_view, copier>& copiers() {
  static const std::unordered_map<std::string_view, copier> kTable = {
      {"fill", [](style& d, const style& s) { d.fill = s.fill; }},
      {"stroke", [](style& d, const style& s) { d.stroke = s.stroke; }},
      {"fill-opacity", [](style& d, const style& s) { d.fillOpacity = s.fillOpacity; }},
      {"stroke-opacity", [](style& d, const style& s) { d.strokeOpacity = s.strokeOpacity; }},
      {"fill-rule", [](style& d, const style& s) { d.fillEvenOdd = s.fillEvenOdd; }},
      {"clip-rule", [](style& d, const style& s) { d.clipEvenOdd = s.clipEvenOdd; }},
      {"stroke-width", [](style& d, const style& s) { d.strokeWidth = s.strokeWidth; }},
      {"stroke-miterlimit", [](style& d, const style& s) { d.miterLimit = s.miterLimit; }},
      {"stroke-linecap", [](style& d, const style& s) { d.cap = s.cap; }},
      {"stroke-linejoin", [](style& d, const style& s) { d.join = s.join; }},
      {"stroke-dasharray", [](style& d, const style& s) { d.dashes = s.dashes; }},
      {"stroke-dashoffset", [](style& d, const style& s) { d.dashOffset = s.dashOffset; }},
      {"color",
       [](style& d, const style& s) {
         // The colour and the flag that it was set travel together, so a copied style never pairs
         // one source's colour with another's flag.
         d.color = s.color;
         d.colorSet = s.colorSet;
       }},
      {"visibility", [](style& d, const style& s) { d.visible = s.visible; }},
      {"paint-order", [](style& d, const style& s) { d.strokeFirst = s.strokeFirst; }},
      {"font",
       [](style& d, const style& s) {
         d.fontFamily = s.fontFamily;
         d.fontSize = s.fontSize;
         d.fontWeight = s.fontWeight;
         d.italic = s.italic;
       }},
      {"font-family", [](style& d, const style& s) { d.fontFamily = s.fontFamily; }},
      {"font-size", [](style& d, const style& s) { d.fontSize = s.fontSize; }},
      {"font-weight", [](style& d, const style& s) { d.fontWeight = s.fontWeight; }},
      {"font-style", [](style& d, const style& s) { d.italic = s.italic; }},
      {"letter-spacing", [](style& d, const style& s) { d.letterSpacing = s.letterSpacing; }},
      {"text-anchor", [](style& d, const style& s) { d.anchor = s.anchor; }},
      {"dominant-baseline", [](style& d, const style& s) { d.baseline = s.baseline; }},
      {"white-space", [](style& d, const style& s) { d.preserve = s.preserve; }},
      {"marker",
       [](style& d, const style& s) {
         d.markerStart = s.markerStart;
         d.markerMid = s.markerMid;
         d.markerEnd = s.markerEnd;
       }},
      {"marker-start", [](style& d, const style& s) { d.markerStart = s.markerStart; }},
      {"marker-mid", [](style& d, const style& s) { d.markerMid = s.markerMid; }},
      {"marker-end", [](style& d, const style& s) { d.markerEnd = s.markerEnd; }},
      {"opacity", [](style& d, const style& s) { d.opacity = s.opacity; }},
      {"display", [](style& d, const style& s) { d.display = s.display; }},
      {"clip-path", [](style& d, const style& s) { d.clipPath = s.clipPath; }},
      {"mask", [](style& d, const style& s) { d.mask = s.mask; }},
      {"mask-type", [](style& d, const style& s) { d.maskAlpha = s.maskAlpha; }},
      {"stop-color", [](style& d, const style& s) { d.stopColor = s.stopColor; }},
      {"stop-opacity", [](style& d, const style& s) { d.stopOpacity = s.stopOpacity; }},
      {"alignment-baseline", [](style& d, const style& s) { d.align = s.align; }},
      {"overflow", [](style& d, const style& s) { d.overflow = s.overflow; }},
  };
  return kTable;
}

// Decides what unset means for a property. The list has to match the fields that computeStyle
// resets before its loop; otherwise unset would differ from leaving the declaration out.
bool notInherited(std::string_view name) {
  return name == "opacity" || name == "display" || name == "clip-path" || name == "mask" || name == "mask-type" ||
         name == "stop-color" || name == "stop-opacity" || name == "alignment-baseline" || name == "overflow";
}

// Sets only what differs from the defaults of style's own members: fill and stop colour become
// opaque black.
style makeInitial() {
  style s;
  s.fill = {paintSpec::kColor, {0, 0, 0, 1}, "", 0};
  s.stopColor = {paintSpec::kColor, {0, 0, 0, 1}, "", 0};
  return s;
}

// Matches exactly, case included. The empty result lets callers keep the earlier value for an
// unknown word.
std::optional<uint8_t> keyword(std::string_view v, std::initializer_list<std::pair<std::string_view, uint8_t>> table) {
  for (const auto& [k, code] : table) {
    if (v == k) return code;
  }
  return std::nullopt;
}

}  // namespace

const style& initialStyle() {
  static const style kInitial = makeInitial();
  return kInitial;
}

// Serves both dominant-baseline and alignment-baseline. Several names share a code, and 0, the
// plain baseline, is also the value computeStyle resets align to.
std::optional<uint8_t> baselineCode(std::string_view v) {
  return keyword(v, {{"auto", 0},
                     {"baseline", 0},
                     {"alphabetic", 0},
                     {"middle", 1},
                     {"central", 2},
                     {"hanging", 3},
                     {"text-top", 4},
                     {"before-edge", 4},
                     {"text-before-edge", 4},
                     {"text-bottom", 5},
                     {"after-edge", 5},
                     {"ideographic", 5},
                     {"text-after-edge", 5},
                     {"mathematical", 6}});
}

// src need not be the parent: computeStyle passes the initial style for initial, and for unset on
// a property that does not inherit. Unknown names change nothing.
void style::inherit(std::string_view name, const style& src) {
  auto it = copiers().find(name);
  if (it != copiers().end()) it->second(*this, src);
}

// The first word that serves as a size splits the value: style and weight stand before it, the
// family after it. Without a size the declaration is dropped and no field changes.
void style::font(std::string_view value, const style& parent) {
  auto tok = fields(value, isBlank);
  size_t at = tok.size();
  double size = 0;
  for (size_t i = 0; i < tok.size(); i++) {
    std::string_view t = tok[i];
    if (auto v = parseFontSize(t.substr(0, t.find('/')), parent.fontSize)) {
      // A bare number also reads as a size in pixels, so "700 12px Arial"
      // would be 700 pixels tall; a number that is a weight stands for the
      // weight while a size follows it.
      if (parseNumber(t) && parseWeight(t, parent.fontWeight)) {
        // In "300 Arial" no size follows, so 300 is taken as the size after all.
        bool later = false;
        for (size_t k = i + 1; k < tok.size() && !later; k++) {
          later = parseFontSize(tok[k].substr(0, tok[k].find('/')), parent.fontSize).has_value();
        }
        if (later) continue;
      }
      at = i;
      size = *v;
      break;
    }
  }
  if (at == tok.size()) return;
  fontSize = size;
  size_t from = at + 1;
  // Steps over a line height written as its own word, as in "12px /1.5 Arial", so it does not end
  // up in the family. One attached to the size, as in "12px/1.5", was cut off when the size was
  // read.
  if (from < tok.size() && tok[from].starts_with("/")) from++;
  std::string family;
  for (size_t i = from; i < tok.size(); i++) {
    if (i > from) family += ' ';
    family += tok[i];
  }
  fontFamily = family;
  // The shorthand resets style and weight even when it names neither, so an earlier font-weight on
  // the same element is lost while a later one still wins.
  italic = false;
  fontWeight = 400;
  for (size_t i = 0; i < at; i++) {
    if (tok[i] == "italic" || tok[i] == "oblique") italic = true;
    else if (auto w = parseWeight(tok[i], parent.fontWeight)) fontWeight = *w;
  }
}

// parent stays untouched while s changes, so relative sizes and weights build on the parent's
// values and do not compound when a property is declared twice. vw and vh serve only as the base
// for percentages.
style computeStyle(const elem& e, const style& parent, double vw, double vh) {
  const style& initial = initialStyle();
  style s = parent;
  // These fields do not inherit, so the values copied from the parent are replaced before any
  // declaration is read.
  s.opacity = 1;
  s.display = true;
  s.clipPath.clear();
  s.mask.clear();
  s.maskAlpha = false;
  s.stopColor = initial.stopColor;
  s.stopOpacity = 1;
  s.align = 0;
  s.overflow = false;
  // Percentages of stroke width, dashes and dash offset refer to this normalised diagonal. For 700
  // by 100 it is 500, so a width of 10% is 50.
  double ref = std::sqrt((vw * vw + vh * vh) / 2);
  // Letter spacing resolves against the final font size of this element,
  // wherever the font-size declaration stands.
  std::optional<std::string> letter;
  for (const auto& d : e.props) {
    std::string_view name = d.name, v = d.value;
    bool keyword_value = v == "inherit" || v == "initial" || v == "unset";
    // A keyword replaces a length noted earlier. If that length stayed pending, it would overwrite
    // the copied value after the loop.
    if (name == "letter-spacing" && keyword_value) letter.reset();
    if (v == "inherit") {
      s.inherit(name, parent);
      continue;
    }
    if (v == "initial") {
      s.inherit(name, initial);
      continue;
    }
    if (v == "unset") {
      s.inherit(name, notInherited(name) ? initial : parent);
      continue;
    }
    if (name == "fill" || name == "stroke") {
      // A paint that cannot be read leaves the earlier one in place.
      if (auto p = parsePaint(v)) (name == "fill" ? s.fill : s.stroke) = std::move(*p);
    } else if (name == "fill-opacity") {
      s.fillOpacity = parseOpacity(v, s.fillOpacity);
    } else if (name == "stroke-opacity") {
      s.strokeOpacity = parseOpacity(v, s.strokeOpacity);
    } else if (name == "opacity") {
      s.opacity = parseOpacity(v, s.opacity);
    } else if (name == "stop-opacity") {
      s.stopOpacity = parseOpacity(v, s.stopOpacity);
    } else if (name == "fill-rule" || name == "clip-rule") {
      bool& f = name == "fill-rule" ? s.fillEvenOdd : s.clipEvenOdd;
      if (v == "evenodd") f = true;
      else if (v == "nonzero") f = false;
    } else if (name == "stroke-width") {
      if (auto w = parseLength(v, ref); w && *w >= 0) s.strokeWidth = *w;
    } else if (name == "stroke-linecap") {
      if (auto k = keyword(v, {{"butt", 0}, {"round", 1}, {"square", 2}})) s.cap = *k;
    } else if (name == "stroke-linejoin") {
      // miter-clip and arcs fall back to a plain miter. The codes are the ones stroker uses for
      // its joins, as those for line caps above are for its caps.
      if (auto k = keyword(v, {{"miter", 0}, {"miter-clip", 0}, {"arcs", 0}, {"round", 1}, {"bevel", 2}})) s.join = *k;
    } else if (name == "stroke-miterlimit") {
      if (auto m = parseNumber(v); m && *m >= 1) s.miterLimit = *m;
    } else if (name == "stroke-dasharray") {
      auto list = parseDashes(v, ref);
      // Here a bad list does not keep the earlier value: it clears the pattern, just as "none"
      // does. The list is const and held by shared pointer, so styles copied from this one share
      // it without copying the numbers.
      s.dashes = list.empty() ? nullptr : std::make_shared<const std::vector<double>>(std::move(list));
    } else if (name == "stroke-dashoffset") {
      if (auto o = parseLength(v, ref)) s.dashOffset = *o;
    } else if (name == "color") {
      // On color itself, currentColor would refer to itself, so the colour in force simply stays.
      if (!EqualFoldAscii(v, "currentColor")) {
        if (auto c = parseColor(v)) {
          s.color = *c;
          s.colorSet = true;
        }
      }
    } else if (name == "display") {
      s.display = v != "none";
    } else if (name == "visibility") {
      if (v == "visible") s.visible = true;
      else if (v == "hidden" || v == "collapse") s.visible = false;
    } else if (name == "paint-order") {
      s.strokeFirst = false;
      // The first of the two words decides and others are passed over, so "markers stroke fill"
      // puts the stroke first. With neither word, as in "normal", the fill comes first.
      for (auto w : fields(v, isBlank)) {
        if (w == "fill" || w == "stroke") {
          s.strokeFirst = w == "stroke";
          break;
        }
      }
    } else if (name == "clip-path") {
      // "none" is not a url, so it gives an empty name and clears the clip path; mask and the
      // markers work the same way.
      s.clipPath = urlID(v);
    } else if (name == "mask") {
      s.mask = urlID(v);
    } else if (name == "mask-type") {
      s.maskAlpha = v == "alpha";
    } else if (name == "stop-color") {
      // Kept as a reference to the current colour instead of being resolved here, because a later
      // color declaration can still change s.color.
      if (EqualFoldAscii(v, "currentColor")) s.stopColor = {paintSpec::kCurrent, {}, "", 0};
      else if (auto c = parseColor(v)) s.stopColor = {paintSpec::kColor, *c, "", 0};
    } else if (name == "font") {
      s.font(v, parent);
    } else if (name == "font-family") {
      s.fontFamily = v;
    } else if (name == "font-size") {
      if (auto f = parseFontSize(v, parent.fontSize)) s.fontSize = *f;
    } else if (name == "font-weight") {
      if (auto w = parseWeight(v, parent.fontWeight)) s.fontWeight = *w;
    } else if (name == "font-style") {
      s.italic = v == "italic" || v.starts_with("oblique");
    } else if (name == "letter-spacing") {
      std::string_view ls = v == "normal" ? "0" : v;
      // Only a check that the text is a length; the result, worked out with a font size of 0, is
      // thrown away. Bad text leaves the length noted earlier in force.
      if (parseEm(ls, 0)) letter = std::string(ls);
    } else if (name == "text-anchor") {
      if (auto k = keyword(v, {{"start", 0}, {"middle", 1}, {"end", 2}})) s.anchor = *k;
    } else if (name == "dominant-baseline") {
      if (auto k = baselineCode(v)) s.baseline = *k;
    } else if (name == "alignment-baseline") {
      if (auto k = baselineCode(v)) s.align = *k;
    } else if (name == "white-space") {
      // The prefix test takes in pre, pre-wrap and pre-line alike.
      s.preserve = v.starts_with("pre") || v == "break-spaces";
    } else if (name == "marker") {
      s.markerStart = s.markerMid = s.markerEnd = urlID(v);
    } else if (name == "marker-start") {
      s.markerStart = urlID(v);
    } else if (name == "marker-mid") {
      s.markerMid = urlID(v);
    } else if (name == "marker-end") {
      s.markerEnd = urlID(v);
    } else if (name == "overflow") {
      s.overflow = v == "visible" || v == "auto";
    }
  }
  if (letter) {
    // With "letter-spacing: 0.5em" followed by "font-size: 20px" this gives 10, the same as in the
    // reverse order.
    if (auto l = parseEm(*letter, s.fontSize)) s.letterSpacing = *l;
  }
  return s;
}

}  // namespace vesk::svg
