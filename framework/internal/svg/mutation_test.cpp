// Random mutations of a few small documents and sheets through every stage of
// the renderer, from the element tree to drawn pixels. It checks only that nothing crashes or hangs; the
// sanitizer build turns memory faults into failures.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/svg/css.h"
#include "framework/internal/svg/stroke.h"
#include "framework/internal/svg/style.h"
#include "framework/internal/svg/svg.h"

namespace vesk::svg {
namespace {

// Besides broad syntax coverage, these hold reference loops: gradients l and r name each other,
// mask m and marker k use themselves, and clip path c uses a path clipped by c. The third has
// custom properties that expand others twice.
const char* const kSeeds[] = {
    R"svg(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
viewBox="0 0 24 24"><style><![CDATA[.a{fill:var(--c, red)} g > rect:root{stroke:#0f08}
@media (prefers-color-scheme: dark){.a{--c:hsl(120 100% 50% / .5)}}]]></style>
<g class="a" transform="rotate(30 12 12) scale(2)" style="--c:blue;stroke-dasharray:1 2;stroke-linecap:round">
<path d="M0 0 L10 0 A5 5 0 1 1 10 10 Q3 3 6 0 T12 0 z m1 1 h2 v3 c1 1 2 2 3 3 s1 1 2 2"/>
<rect id="r" x="1" y="1" width="5" height="5" rx="1" stroke-linejoin="round" stroke-width="2"/></g>
<text font="italic bold 12px/1.5 Arial" letter-spacing="0.1em">A &amp; B<tspan>&#x43;</tspan></text></svg>)svg",
    R"svg(<!DOCTYPE svg [<!ENTITY a "x">]><s:svg xmlns:s="x"><s:g><circle/></g><use u:href="#r" href="#q"/>
<style>@import url(a); @font-face{x:y} a:hover,b+c{fill:red} @media not print and (min-width:1px){rect{fill:url(#g) red}}</style>
<polyline stroke-dasharray="0 4" stroke-width="3" stroke-linejoin="miter" stroke-miterlimit="1.5"/></s:svg>)svg",
    R"svg(<svg><style>svg > g g > rect.a.b#x{--v0:var(--v1)var(--v1);--v1:var(--v2);fill:var(--v0, green)}</style>
<g><g><rect class="a b" id="x" style="font:bold 2em serif;stroke:currentColor;color:rgb(300,-5,0)"/></g></g></svg>)svg",
    R"svg(<svg viewBox="0 0 24 24" width="24"><defs><linearGradient id="l" href="#r" x2="50%"><stop offset=".2"
stop-color="currentColor" stop-opacity=".5"/><stop offset="1" stop-color="#08f"/></linearGradient><radialGradient
id="r" href="#l" fx="0.9" spreadMethod="reflect" gradientTransform="skewX(20)"/><clipPath id="c"
clipPathUnits="objectBoundingBox" clip-path="url(#c2)"><circle cx=".5" cy=".5" r=".4"/><use href="#p"/></clipPath>
<clipPath id="c2"><rect width="20" height="20" clip-rule="evenodd"/></clipPath><mask id="m" maskContentUnits=
"objectBoundingBox"><rect width="1" height=".5" fill="#fff" mask="url(#m)"/></mask><marker id="k" viewBox="0 0 4 4"
refX="2" refY="2" orient="auto-start-reverse" markerWidth="3"><path d="M0 0 L4 2 L0 4z" fill="context-stroke"
marker-start="url(#k)"/></marker><symbol id="s" viewBox="0 0 10 10"><use href="#p"/></symbol></defs>
<path id="p" d="M2 2 L20 4 A8 6 30 1 0 4 20 Z" fill="url(#l)" stroke="url(#r) red" marker-mid="url(#k)"
marker-start="url(#k)" clip-path="url(#c)" opacity=".7"/><g opacity=".5" mask="url(#m)"><use href="#s" x="2"
width="10" height="10"/><svg x="1" width="8" height="8" viewBox="0 0 2 2"><rect width="3" height="3"
fill="url(#missing) blue"/></svg><switch><rect requiredExtensions="x"/><ellipse rx="3" ry="2" cx="5" cy="5"/>
</switch></g></svg>)svg",
};

// The array size counts the written NUL and the terminator, so a NUL is drawn for two of the
// indexes.
const char kPunct[] = "<>&;:{}()[]/\"'#.,*-+eE0123456789 \n\x80\xff\0";

// Applies one to four edits: overwrite a byte, insert one, delete up to 15, copy up to 31
// elsewhere, or cut off the tail. Works on its own copy and may return an empty string.
std::string mutate(std::string s, std::mt19937& rng) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; i++) {
    // May equal the size, meaning the end. Insert, erase, substr and resize accept that position,
    // so only the direct write below needs a check.
    size_t at = pick(s.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(at, 1, kPunct[pick(sizeof(kPunct))]);
        break;
      case 2:
        s.erase(at, pick(16));
        break;
      case 3: {
        size_t len = pick(32);
        std::string chunk = s.substr(at, len);
        s.insert(pick(s.size() + 1), chunk);
        break;
      }
      default:
        s.resize(at);
        break;
    }
  }
  return s;
}

// Gives the same text to each parser by itself, whatever it really is, then takes a document that
// parses through cascade, computed styles, stroking and drawing.
void exercise(std::string_view doc) {
  report rep;
  auto root = parseXML(doc);
  sheet direct;
  direct.parse(doc, kLight | kDark, &rep);
  path raw;
  parsePathAt(doc, raw);
  (void)parseTransform(doc);
  (void)parsePaint(doc);
  // Text that is not a readable element tree has had its turn in the parsers above and stops here.
  if (!root) return;
  sheet sh = parseSheets(**root, &rep);
  for (bool dark : {false, true}) {
    cascade(**root, sh, dark, &rep);
    // The lambda receives itself as an argument in order to recurse, and needs the explicit void
    // because a deduced return type would not be known yet at the inner call.
    auto visit = [&](auto& self, const elem& e, const style& parent) -> void {
      style s = computeStyle(e, parent, 24, 24);
      if (const std::string* d = e.attr("d")) {
        path p;
        parsePathAt(*d, p);
        // Adds a rounded rectangle after whatever was read, so there is geometry to flatten even
        // when the path data yields none.
        p.rect(1, 1, 5, 5, 1, 1);
        (void)p.bounds();
        polys flat, dashed, outline;
        p.flatten(false, flat, parseTransform(e.attr("transform") ? *e.attr("transform") : ""));
        stroker st;
        // The stroker takes half the width, as in renderer::stroke.
        st.hw = s.strokeWidth / 2;
        st.cap = s.cap;
        st.join = s.join;
        st.miter = s.miterLimit;
        st.out = &outline;
        if (s.dashes) {
          // The number of dashes is capped, so tiny dash lengths on a long path cannot run on
          // without end.
          dash(flat, *s.dashes, dashed, kMaxDashes, s.dashOffset);
          st.stroke(dashed);
        } else {
          st.stroke(flat);
        }
      }
      // Children inherit from the style just computed, so the walk has to go from parent to child.
      for (const auto& k : e.kids) self(self, *k, s);
    };
    visit(visit, **root, initialStyle());
  }
  reportElems(**root, &rep);
  // Starts again from the text through the public entry point, independent of the tree used above.
  if (auto d = Parse(doc)) {
    // 9 by 7 pixels of 4 bytes: rows of 36 bytes, 252 in all.
    std::vector<uint8_t> pix(9 * 7 * 4, 0);
    DrawOptions opts;
    opts.Dark = true;
    d->Draw({pix, 9 * 4, {0, 0, 9, 7}}, opts);
  }
}

TEST(Mutation, NothingCrashesOrHangs) {
  // A fixed seed, with the values reduced by % rather than by a library distribution, gives the
  // same edits on every run, so a failure can be repeated.
  std::mt19937 rng(20261219);
  for (const char* seed : kSeeds) exercise(seed);
  for (int i = 0; i < 3000; i++) {
    // Goes through the four seeds in turn, 750 mutations of each, always starting from the
    // unedited text.
    std::string doc = kSeeds[i % std::size(kSeeds)];
    exercise(mutate(doc, rng));
  }
}

}  // namespace
}  // namespace vesk::svg
