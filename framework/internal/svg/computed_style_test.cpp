/*
 * Checks how presentation attributes, style rules and style attributes end up as one computed
 * style per element. stylesOf takes each document the whole way: parse, collect the sheets,
 * cascade, then compute from the root down, handing each element's style to its children. The
 * tests look the results up by id and compare single fields. The lookup is map's operator[], so an
 * id missing from the markup gives a default style instead of a failure. The last test needs no
 * document and copies groups of properties between two styles directly.
 */
#include <cmath>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "framework/internal/svg/css.h"
#include "framework/internal/svg/style.h"

namespace vesk::svg {
namespace {

// Computed styles by element id for a document cascaded in the light pass,
// in a 300 x 400 viewport.
std::map<std::string, style> stylesOf(std::string_view doc) {
  // The steps build on each other: parseSheets reads the rules out of the parsed tree, cascade
  // writes the winning declarations into that tree, and only then can computeStyle turn them into
  // values.
  auto r = parseXML(doc);
  // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void. The
  // early return below keeps a failed parse from being dereferenced.
  EXPECT_TRUE(r) << r.error().Message();
  std::map<std::string, style> out;
  if (!r) return out;
  sheet sh = parseSheets(**r, nullptr);
  cascade(**r, sh, false, nullptr);
  // A lambda cannot name itself, so it receives itself as self. The return type is spelled out
  // because the recursive call could not be deduced.
  auto visit = [&](auto& self, const elem& e, const style& parent) -> void {
    style s = computeStyle(e, parent, 300, 400);
    // An id used twice keeps the style of the element visited last.
    if (const std::string* id = e.attr("id")) out[*id] = s;
    for (const auto& k : e.kids) {
      if (k->name != "#text") self(self, *k, s);
    }
  };
  visit(visit, **r, initialStyle());
  return out;
}

const rgba kRed{1, 0, 0, 1};
const rgba kBlack{0, 0, 0, 1};

TEST(ComputeStyle, InheritanceAndKeywords) {
  auto s = stylesOf(
      "<svg><style>#i{fill:blue}</style><g fill='red' opacity='0.5' stop-color='red' color='red' id='g'>"
      "<rect id='plain'/><rect id='i' style='fill:inherit'/><rect id='uo' style='opacity:unset'/>"
      "<rect id='uf' style='fill:unset'/><rect id='if' style='fill:initial'/>"
      "<stop id='us' style='stop-color:unset'/><rect id='cc' color='currentColor'/>"
      "<rect id='case' fill='INHERIT'/></g><rect id='bare'/></svg>");
  EXPECT_EQ(s["plain"].fill.color, kRed);
  EXPECT_EQ(s["plain"].opacity, 1);  // opacity is not inherited
  // The style attribute outranks the #i rule, so its inherit wins over blue and takes the red of
  // the g.
  EXPECT_EQ(s["i"].fill.color, kRed);
  EXPECT_EQ(s["uo"].opacity, 1);
  EXPECT_EQ(s["uf"].fill.color, kRed);
  EXPECT_EQ(s["if"].fill.color, kBlack);
  // stop-color is not inherited, so unset means its initial black although the g says red. For
  // fill, which is inherited, unset gave the parent's value above.
  EXPECT_EQ(s["us"].stopColor.color, kBlack);
  // currentColor on color itself stands for the inherited colour and still counts as setting it.
  EXPECT_EQ(s["cc"].color, kRed);
  EXPECT_TRUE(s["cc"].colorSet);
  EXPECT_EQ(s["case"].fill.color, kRed);  // not a keyword: an invalid paint keeps the inherited one
  EXPECT_FALSE(s["bare"].colorSet);
  EXPECT_EQ(s["g"].opacity, 0.5);
}

// Every element keeps a style of its own, and the compiler keeps one for
// each level it is inside: a family list or reference of a megabyte copied
// into each made 2 GB of an 8 MB document nested 250 deep, and minutes of
// copying over ten thousand groups. What is inherited is the parent's text.
TEST(ComputeStyle, InheritedTextIsNotCopied) {
  // Too long for a small-string buffer, so equal pointers below can only mean shared text.
  const std::string big(1000, 'x');
  auto s = stylesOf("<svg><g id='g' font-family='" + big + "' marker='url(#" + big + ")' fill='url(#" + big +
                    ")' stroke='url(#" + big + ") red'><rect id='r' opacity='0.5'/></g></svg>");
  // Both references stay valid because a map does not move its nodes when another key is looked up
  // or added.
  const style& g = s["g"];
  const style& r = s["r"];
  struct Field {
    const char* name;
    std::string_view parent, child;
  };
  // The one marker attribute has to fill all three marker fields, and each of them must share the
  // parent's text.
  const Field kFields[] = {
      {"font-family", g.fontFamily, r.fontFamily}, {"marker-start", g.markerStart, r.markerStart},
      {"marker-mid", g.markerMid, r.markerMid},    {"marker-end", g.markerEnd, r.markerEnd},
      {"fill", g.fill.id, r.fill.id},              {"stroke", g.stroke.id, r.stroke.id},
  };
  for (const auto& f : kFields) {
    // The size is checked as well because two empty texts could have equal pointers and prove
    // nothing.
    EXPECT_EQ(f.child.size(), big.size()) << f.name;
    EXPECT_EQ(f.child.data(), f.parent.data()) << f.name;
  }
}

TEST(ComputeStyle, LetterSpacing) {
  auto s = stylesOf(
      "<svg><g letter-spacing='5' font-size='10' id='g'>"
      "<text id='em' style='letter-spacing:0.1em;font-size:20px'/>"
      "<text id='normal' style='letter-spacing:normal'/>"
      "<text id='inh' style='letter-spacing:3;letter-spacing:inherit'/>"
      "<text id='pct' style='letter-spacing:50%'/><text id='bad' style='letter-spacing:wide'/></g></svg>");
  // An em counts from the element's own font size even when font-size is declared later: 0.1 x 20
  // = 2, where the parent's 10 would give 1.
  EXPECT_DOUBLE_EQ(s["em"].letterSpacing, 2);
  EXPECT_EQ(s["normal"].letterSpacing, 0);
  // Had inherit been turned down as invalid, the earlier 3 would have stayed.
  EXPECT_EQ(s["inh"].letterSpacing, 5);
  // A percentage is turned down just like the unknown word below, which leaves the inherited 5.
  EXPECT_EQ(s["pct"].letterSpacing, 5);
  EXPECT_EQ(s["bad"].letterSpacing, 5);
}

TEST(ComputeStyle, InvalidValuesKeepThePrevious) {
  auto s = stylesOf(
      "<svg><rect id='r' style='fill:red;fill:bogus;stroke-width:-1;stroke-miterlimit:0.5;"
      "stroke-linecap:ROUND;visibility:maybe;text-anchor:center'/>"
      "<rect id='w' style='stroke-width:10%;stroke-dasharray:10% 5;stroke-dashoffset:-2'/>"
      "<rect id='d' style='stroke-dasharray:1 2;stroke-dasharray:1 -2'/></svg>");
  const style& r = s["r"];
  // Only fill has an earlier valid declaration to fall back on; the other properties end at their
  // initial values.
  EXPECT_EQ(r.fill.color, kRed);
  EXPECT_EQ(r.strokeWidth, 1);
  EXPECT_EQ(r.miterLimit, 4);
  EXPECT_EQ(r.cap, 0);
  EXPECT_TRUE(r.visible);
  EXPECT_EQ(r.anchor, 0);
  const style& w = s["w"];
  // Percentages of a stroke length refer to the viewport diagonal over the square root of two:
  // (300² + 400²) / 2 = 125000, whose root is about 353.55, so 10% is about 35.36.
  double ref = std::sqrt(125000.0);
  EXPECT_NEAR(w.strokeWidth, 0.1 * ref, 1e-9);
  ASSERT_TRUE(w.dashes);
  EXPECT_EQ(w.dashes->size(), 2u);
  EXPECT_NEAR((*w.dashes)[0], 0.1 * ref, 1e-9);
  // A negative offset is valid, unlike a negative width or dash length.
  EXPECT_EQ(w.dashOffset, -2);
  EXPECT_FALSE(s["d"].dashes);  // an invalid list gives a solid stroke
}

TEST(ComputeStyle, FontShorthand) {
  auto s = stylesOf(
      "<svg><g font-weight='bold' font-size='10' font-style='italic' font-family='Old'>"
      "<text id='full' style='font:italic bold 12px/1.5 Arial, sans-serif'/>"
      "<text id='nosize' style='font:bold Arial'/><text id='plain' style='font:12px serif'/>"
      "<text id='slash' style='font:2em /2 Mono'/><text id='bare' style='font:larger'/></g></svg>");
  const style& f = s["full"];
  EXPECT_TRUE(f.italic);
  EXPECT_EQ(f.fontWeight, 700);
  EXPECT_EQ(f.fontSize, 12);
  EXPECT_EQ(f.fontFamily, "Arial, sans-serif");
  // Without a size the whole shorthand is invalid, so size and family stay those of the g, and the
  // 700 below comes from the g's bold.
  EXPECT_EQ(s["nosize"].fontSize, 10);
  EXPECT_EQ(s["nosize"].fontFamily, "Old");
  EXPECT_EQ(s["nosize"].fontWeight, 700);
  // A valid shorthand resets what it does not mention, so the bold and italic of the g are gone.
  EXPECT_EQ(s["plain"].fontWeight, 400);
  EXPECT_FALSE(s["plain"].italic);
  // 2em counts from the parent's 10, and the line height is skipped even with a space before its
  // slash.
  EXPECT_EQ(s["slash"].fontSize, 20);
  EXPECT_EQ(s["slash"].fontFamily, "Mono");
  // larger is 1.2 times the parent's 10. With no family given, the inherited Old is not kept.
  EXPECT_EQ(s["bare"].fontSize, 12);
  EXPECT_EQ(s["bare"].fontFamily, "");
}

// A numeric weight before the size was read as a size of that many pixels.
TEST(ComputeStyle, FontShorthandNumericWeight) {
  struct Case {
    const char* font;
    double size;
    int weight;
    const char* family;
  };
  // A number is taken as the weight only when a size follows it, with or without a unit. 1200 is
  // out of range for a weight, so it becomes the size and all the text after it the family.
  const Case kCases[] = {
      {"700 12px Arial", 12, 700, "Arial"},
      {"italic 300 14px/1.2 Roboto, sans-serif", 14, 300, "Roboto, sans-serif"},
      {"700 12 Arial", 12, 700, "Arial"},
      {"12 Arial", 12, 400, "Arial"},      // a lone number is still the size
      {"1200 12px Arial", 1200, 400, "12px Arial"},  // no weight above 1000
  };
  for (const auto& c : kCases) {
    auto s = stylesOf(std::string("<svg><text id='t' style='font:") + c.font + "'/></svg>");
    const style& t = s["t"];
    EXPECT_EQ(t.fontSize, c.size) << c.font;
    EXPECT_EQ(t.fontWeight, c.weight) << c.font;
    EXPECT_EQ(t.fontFamily, c.family) << c.font;
  }
}

TEST(ComputeStyle, Keywords) {
  auto s = stylesOf(
      "<svg><rect id='a' style='display:inline;font-style:oblique 10deg;paint-order:markers stroke fill;"
      "overflow:scroll;white-space:pre-line;stroke-linejoin:arcs;mask-type:alpha;dominant-baseline:hanging;"
      "alignment-baseline:text-after-edge;fill-rule:evenodd;clip-rule:evenodd;visibility:collapse'/>"
      "<rect id='b' style='display:none;font-style:normal;paint-order:markers;overflow:auto;"
      "white-space:break-spaces;stroke-linejoin:bevel;mask-type:luminance;text-anchor:end'/>"
      "<rect id='c' style='fill:none;stroke:url(#g) red;marker:url(#m);marker-end:url(x#y);"
      "clip-path:url(#c);mask:none;stop-color:CurrentColor;font-weight:lighter;font-size:Large'/></svg>");
  const style& a = s["a"];
  EXPECT_TRUE(a.display);
  EXPECT_TRUE(a.italic);
  // Stroke is named before fill here; markers alone, as in b, leaves the usual order.
  EXPECT_TRUE(a.strokeFirst);
  EXPECT_FALSE(a.overflow);
  EXPECT_TRUE(a.preserve);
  EXPECT_EQ(a.join, 0);
  EXPECT_TRUE(a.maskAlpha);
  EXPECT_EQ(a.baseline, 3);
  EXPECT_EQ(a.align, 5);
  EXPECT_TRUE(a.fillEvenOdd);
  EXPECT_TRUE(a.clipEvenOdd);
  EXPECT_FALSE(a.visible);
  const style& b = s["b"];
  EXPECT_FALSE(b.display);
  EXPECT_FALSE(b.italic);
  EXPECT_FALSE(b.strokeFirst);
  EXPECT_TRUE(b.overflow);
  EXPECT_TRUE(b.preserve);
  EXPECT_EQ(b.join, 2);
  EXPECT_FALSE(b.maskAlpha);
  EXPECT_EQ(b.anchor, 2);
  const style& c = s["c"];
  EXPECT_EQ(c.fill.kind, paintSpec::kNone);
  EXPECT_EQ(c.stroke.kind, paintSpec::kRef);
  EXPECT_EQ(c.stroke.fallback, paintSpec::kColor);
  EXPECT_EQ(c.stroke.color, kRed);
  EXPECT_EQ(c.markerStart, "m");
  EXPECT_EQ(c.markerMid, "m");
  // marker sets all three fields first, then marker-end overrides its own. A reference with text
  // before the # gives no id.
  EXPECT_EQ(c.markerEnd, "");
  EXPECT_EQ(c.clipPath, "c");
  EXPECT_EQ(c.mask, "");
  EXPECT_EQ(c.stopColor.kind, paintSpec::kCurrent);
  // lighter than the initial 400 is 100.
  EXPECT_EQ(c.fontWeight, 100);
  EXPECT_EQ(c.fontSize, 16);
}

TEST(Style, InheritGroups) {
  style src;
  src.fontFamily = "A";
  src.fontSize = 30;
  src.fontWeight = 900;
  src.italic = true;
  src.markerMid = "m";
  src.color = kRed;
  src.colorSet = true;
  style d;
  // font and marker each stand for several fields. The unknown name further down must pass without
  // changing anything.
  d.inherit("font", src);
  d.inherit("marker", src);
  d.inherit("color", src);
  d.inherit("bogus", src);
  EXPECT_EQ(d.fontFamily, "A");
  EXPECT_EQ(d.fontSize, 30);
  EXPECT_EQ(d.fontWeight, 900);
  EXPECT_TRUE(d.italic);
  EXPECT_EQ(d.markerMid, "m");
  EXPECT_TRUE(d.colorSet);
  EXPECT_EQ(initialStyle().fill.color, kBlack);
  EXPECT_EQ(initialStyle().stroke.kind, paintSpec::kNone);
}

}  // namespace
}  // namespace vesk::svg
