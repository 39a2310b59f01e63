#include "framework/internal/svg/render.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "framework/internal/svg/draw_testutil.h"

namespace vesk::svg {
namespace {

using Px = std::array<int, 4>;
using testing::draw;
using testing::repeat;

std::string doc(std::string_view body, int size = 10) {
  std::string s = std::to_string(size);
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 " + s + " " + s + "'>" + std::string(body) + "</svg>";
}

TEST(Bytes, ScaleOverPremul) {
  struct Case {
    uint32_t x, f, want;
  };
  const Case kCases[] = {{255, 255, 255}, {255, 0, 0}, {255, 128, 128}, {128, 128, 64}, {1, 127, 0}, {1, 128, 1},
                         {200, 100, 78}};
  for (const auto& c : kCases) EXPECT_EQ(scale8(c.x, c.f), c.want) << c.x << " " << c.f;
  // Every product is the exactly rounded quotient.
  for (uint32_t x = 0; x < 256; x++) {
    for (uint32_t f = 0; f < 256; f++) {
      ASSERT_EQ(scale8(x, f), (x * f + 127) / 255) << x << " " << f;
    }
  }
  uint8_t p[4] = {0, 0, 255, 255};
  over(p, 128, 0, 0, 128);
  EXPECT_EQ((Px{p[0], p[1], p[2], p[3]}), (Px{128, 0, 127, 255}));

  uint8_t out[4];
  premul(1, 0.5, 0, 1, 0.5, out);
  EXPECT_EQ((Px{out[0], out[1], out[2], out[3]}), (Px{128, 64, 0, 128}));
  premul(2, -1, 0.5, 3, 1, out);  // clamped channels and alpha
  EXPECT_EQ((Px{out[0], out[1], out[2], out[3]}), (Px{255, 0, 128, 255}));
}

TEST(Render, CoverageAndSolidPaint) {
  // An opaque colour over full coverage is exact; half a pixel is (128, 0, 0, 128).
  auto p = draw(doc("<rect x='0' y='0' width='2.5' height='10' fill='red'/>"), 10, 10);
  EXPECT_EQ(p.at(1, 5), (Px{255, 0, 0, 255}));
  EXPECT_EQ(p.at(2, 5), (Px{128, 0, 0, 128}));
  EXPECT_EQ(p.at(3, 5), (Px{0, 0, 0, 0}));
  // The fill closes an open polygon.
  auto tri = draw(doc("<path d='M0 0 L10 0 L10 10'/>"), 10, 10);
  EXPECT_EQ(tri.at(8, 2), (Px{0, 0, 0, 255}));
}

TEST(Render, NothingDrawnOutOfRange) {
  struct Case {
    const char* body;
    bool dirty;  // the layer's dirty rectangle may grow though no pixel changes
  };
  const Case kCases[] = {
      {"<path d='M0 0 L16777216 0 L0 10 Z'/>", false},
      {"<rect x='20' y='20' width='5' height='5'/>", false},
      {"<rect width='10' height='10' transform='scale(1e300)'/>", false},
      {"<rect width='10' height='10' fill='none' stroke='red' stroke-width='0'/>", false},
      {"<rect width='10' height='10' transform='matrix(0 0 0 0 0 0)' stroke='red'/>", true},
  };
  for (const auto& c : kCases) {
    auto d = testing::mustParse(doc(c.body));
    renderer r;
    r.resize(10, 10);
    auto l = r.take();
    r.node(*d.Root(), *l, 1, {});
    if (!c.dirty) {
      EXPECT_TRUE(l->dirty.empty()) << c.body;
    }
    for (uint8_t b : l->pix) ASSERT_EQ(b, 0) << c.body;
    r.release(std::move(l));
  }
}

TEST(Render, GroupOpacity) {
  // Overlapping squares in a half-opaque group: the overlap is as transparent as the rest.
  auto two = draw(doc("<g opacity='0.5'><rect width='6' height='6'/><rect x='4' width='6' height='6'/></g>"), 10, 10);
  EXPECT_EQ(two.at(5, 2), (Px{0, 0, 0, 128}));
  EXPECT_EQ(two.at(1, 2), (Px{0, 0, 0, 128}));
  // One square is drawn directly with the opacity folded in.
  auto one = testing::mustParse(doc("<g opacity='0.5'><rect width='6' height='6' fill='#f00'/></g>"));
  EXPECT_TRUE(one.Root()->kids[0]->single);
  EXPECT_EQ(draw(one, 10, 10).at(2, 2), (Px{128, 0, 0, 128}));
}

TEST(Render, PaintOrderStrokeFirst) {
  auto p = draw(doc("<rect x='2' y='2' width='6' height='6' fill='#00f' stroke='#f00' stroke-width='2' "
                    "paint-order='stroke'/>"),
                10, 10);
  EXPECT_EQ(p.at(2, 5), (Px{0, 0, 255, 255}));  // the stroke's inner half is under the fill
  EXPECT_EQ(p.at(1, 5), (Px{255, 0, 0, 255}));
}

TEST(Gradient, At) {
  struct Case {
    uint8_t spread;
    double x;
    std::optional<double> want;
  };
  const Case kCases[] = {
      {0, 1.25, 1}, {1, 1.25, 0.75}, {2, 1.25, 0.25}, {0, -3, 0}, {1, -0.25, 0.25}, {2, -0.25, 0.75},
  };
  for (const auto& c : kCases) {
    gradient g;
    g.spread = c.spread;
    auto t = g.at(c.x, 0);
    ASSERT_TRUE(t.has_value());
    EXPECT_DOUBLE_EQ(*t, *c.want) << int(c.spread) << " " << c.x;
  }
  gradient same;
  same.x2 = 0;
  EXPECT_EQ(same.at(7, 7), 1.0);
  gradient r0;
  r0.radial = true;
  r0.r = 0;
  EXPECT_EQ(r0.at(3, 3), 1.0);
  gradient nan;
  EXPECT_FALSE(nan.at(NAN, 0).has_value());
  // A plain radial: distance from the centre over the radius.
  gradient rad;
  rad.radial = true;
  EXPECT_NEAR(*rad.at(0.75, 0.5), 0.5, 1e-12);
}

// Ends that lie apart, however near or far: the squared length of the vector
// underflowed to nothing, taken for ends that coincide, or overflowed, so the
// parameter was undefined and nothing was painted.
TEST(Gradient, AtAlongTinyAndHugeVectors) {
  struct Case {
    double x1, x2, y2, x;
    std::optional<double> want;
  };
  const Case kCases[] = {
      {0, 1e-170, 0, -1, 0},
      {0, 1e-170, 0, 5e-171, 0.5},
      {0, 1e-170, 0, 1, 1},
      {0, 0, 1e-170, 0, 0},
      {0, 1e-320, 0, 2.5e-321, 0.25},
      {0, 1e200, 0, 5e199, 0.5},
      {-1e300, 1e300, 0, 0, 0.5},
      {0, 1e308, 1e308, 1e308, 0.5},
      {0, 1, 0, 0.25, 0.25},
  };
  for (const auto& c : kCases) {
    gradient g;
    g.x1 = c.x1;
    g.x2 = c.x2;
    g.y2 = c.y2;
    auto t = g.at(c.x, 0);
    ASSERT_TRUE(t.has_value()) << c.x1 << " " << c.x2 << " " << c.y2 << " at " << c.x;
    EXPECT_NEAR(*t, *c.want, 1e-12) << c.x1 << " " << c.x2 << " " << c.y2 << " at " << c.x;
  }
}

TEST(Gradient, Lut) {
  gradient g;
  g.stops = {{0, {1, 0, 0, 1}, false, 1}, {0.5, {0, 0, 1, 1}, false, 0.5}, {0.5, {0, 1, 0, 1}, false, 1}};
  uint8_t t[256][4];
  g.lut(t, {}, 1);
  EXPECT_EQ((Px{t[0][0], t[0][1], t[0][2], t[0][3]}), (Px{255, 0, 0, 255}));
  // Interpolated unpremultiplied: half way red to half-transparent blue.
  EXPECT_EQ((Px{t[64][0], t[64][1], t[64][2], t[64][3]}), (Px{95, 0, 96, 191}));
  EXPECT_EQ((Px{t[128][0], t[128][1], t[128][2], t[128][3]}), (Px{0, 255, 0, 255}));
  EXPECT_EQ((Px{t[255][0], t[255][1], t[255][2], t[255][3]}), (Px{0, 255, 0, 255}));
  gradient cur;
  cur.stops = {{0, {}, true, 1}};
  cur.lut(t, {0, 0, 1, 1}, 0.5);
  EXPECT_EQ((Px{t[9][0], t[9][1], t[9][2], t[9][3]}), (Px{0, 0, 128, 128}));
}

TEST(Render, GradientPaint) {
  auto p = draw(doc("<linearGradient id='g'><stop stop-color='#000'/><stop offset='1' stop-color='#fff'/>"
                    "</linearGradient><rect width='10' height='10' fill='url(#g)'/>"),
                10, 10);
  EXPECT_EQ(p.at(0, 5), (Px{13, 13, 13, 255}));
  EXPECT_EQ(p.at(9, 5), (Px{242, 242, 242, 255}));
  // Bounding-box units on a zero-height box paint nothing.
  auto line = draw(doc("<linearGradient id='g'><stop stop-color='red'/></linearGradient>"
                       "<line x1='0' y1='5' x2='10' y2='5' stroke='url(#g)' stroke-width='4'/>"),
                   10, 10);
  EXPECT_EQ(line.at(5, 5), (Px{0, 0, 0, 0}));
}

// A vector too short or too long to square within a double, across the middle
// of the square: the short one painted its last stop everywhere, the long one
// nothing at all.
TEST(Render, GradientPaintAlongTinyAndHugeVectors) {
  struct Case {
    const char* vector;
    Px left, right;
  };
  const Case kCases[] = {
      {"x1='0' x2='1e-170'", {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"x1='0' x2='0' y2='-1e-170'", {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"x1='-1e300' x2='1e300'", {127, 0, 128, 255}, {127, 0, 128, 255}},
  };
  for (const auto& c : kCases) {
    auto p = draw(doc(std::string("<linearGradient id='g' gradientUnits='userSpaceOnUse' "
                                  "gradientTransform='translate(5)' ") +
                      c.vector + "><stop stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                                 "<rect width='10' height='10' fill='url(#g)'/>"),
                  10, 10);
    EXPECT_EQ(p.at(2, 5), c.left) << c.vector;
    EXPECT_EQ(p.at(7, 5), c.right) << c.vector;
  }
}

TEST(Render, ReleaseClearsDirtyRowsOnly) {
  renderer r;
  r.resize(8, 8);
  auto l = r.take();
  shape s;
  s.path.rect(2, 3, 2, 2, 0, 0);
  s.fill = {paint::kColor, {1, 1, 1, 1}, nullptr};
  s.stroke = {};
  r.fill(s, *l, 1, {}, {});
  EXPECT_EQ(l->dirty, (irect{2, 3, 5, 6}));  // the spare column and row
  r.release(std::move(l));
  ASSERT_EQ(r.free.size(), 1u);
  for (uint8_t b : r.free[0]->pix) ASSERT_EQ(b, 0);
  EXPECT_TRUE(r.free[0]->dirty.empty());
}

// Every nested isolated group held a full-size layer at once; past the limit a
// node is left out instead.
TEST(Render, LayersAliveAreBounded) {
  std::string body;
  for (int i = 0; i < 256; i++) body += "<g opacity='0.99'><rect width='1' height='1'/>";
  for (int i = 0; i < 256; i++) body += "<rect width='1' height='1'/></g>";
  auto d = testing::mustParse(doc(body));
  renderer r;
  r.resize(4, 4);
  auto l = r.take();
  r.node(*d.Root(), *l, 1, {});
  r.release(std::move(l));
  EXPECT_EQ(r.live, 0);
  EXPECT_LE(r.free.size(), static_cast<size_t>(kMaxLayers));
}

// Marker contents are drawn at every vertex and mask contents for every masked
// node, so nesting either multiplied a few kilobytes into billions of draws
// and the draw never came back; every gradient paint walked all its stops, and
// every clipped node built a mask for each clip path of a long chain of empty
// ones, every dashed stroke walked all of its dash list, and nodes of opacity
// 0, clip path children that cover nothing and paths of lone moves or of curves
// dashed into nothing were walked for nothing, however many times a marker or
// a clipped node repeated them. Within the allowance everything is drawn; past
// it the rest is left out, here the red square that comes last.
TEST(Render, DrawWorkIsBounded) {
  auto steps = [](int n) {
    std::string d = "M0 0";
    for (int i = 0; i < n; i++) d += " h0.01";
    return d;
  };
  auto markers = [&](int levels, int vertices, int shapes) {
    std::string body = "<marker id='m0' markerUnits='userSpaceOnUse' overflow='visible'>";
    for (int i = 0; i < shapes; i++) body += "<rect width='1' height='1'/>";
    body += "</marker>";
    for (int l = 1; l < levels; l++) {
      body += "<marker id='m" + std::to_string(l) + "' markerUnits='userSpaceOnUse' overflow='visible'><path d='" +
              steps(vertices) + "' marker-mid='url(#m" + std::to_string(l - 1) + ")'/></marker>";
    }
    return body + "<g transform='translate(-50 -50)'><path d='" + steps(vertices) + "' marker-mid='url(#m" +
           std::to_string(levels - 1) + ")'/></g>";
  };
  auto masks = [](int levels, int shapes) {
    std::string body = "<mask id='k0'><rect width='10' height='10' fill='white'/></mask>";
    for (int l = 1; l <= levels; l++) {
      body += "<mask id='k" + std::to_string(l) + "'>";
      for (int i = 0; i < shapes; i++) {
        body += "<rect width='10' height='10' fill='white' mask='url(#k" + std::to_string(l - 1) + ")'/>";
      }
      body += "</mask>";
    }
    return body + "<rect width='5' height='10' fill='blue' mask='url(#k" + std::to_string(levels) + ")'/>";
  };
  auto gradient = [](int stops, int shapes) {
    std::string body = "<linearGradient id='g'>";
    for (int i = 0; i < stops; i++) body += "<stop/>";
    body += "</linearGradient>";
    for (int i = 0; i < shapes; i++) body += "<rect width='1' height='1' fill='url(#g)'/>";
    return body;
  };
  auto invisible = [&](int vertices, int shapes) {
    std::string body = "<marker id='z' markerUnits='userSpaceOnUse' overflow='visible'>";
    for (int i = 0; i < shapes; i++) body += "<rect width='1' height='1' opacity='0'/>";
    return body + "</marker><path d='" + steps(vertices) + "' marker-mid='url(#z)'/>";
  };
  auto loneMoves = [&](int vertices, int moves) {
    std::string body = "<marker id='l' markerUnits='userSpaceOnUse' overflow='visible'><path d='M0 0" +
                       repeat(moves, "M0 0") + "'/></marker>";
    return body + "<path d='" + steps(vertices) + "' marker-mid='url(#l)'/>";
  };
  auto dashedAway = [&](int vertices, int curves) {
    std::string body = "<marker id='d' markerUnits='userSpaceOnUse' overflow='visible'><path d='M0 0" +
                       repeat(curves, "c0 1000 1000 1000 1000 0") +
                       "' fill='none' stroke='black' stroke-dasharray='0 1000000000'/></marker>";
    return body + "<path d='" + steps(vertices) + "' marker-mid='url(#d)'/>";
  };
  auto emptyKids = [](int kids, int shapes) {
    std::string body = "<clipPath id='e'>" + repeat(kids, "<path d='M0 0'/>") + "<rect width='5' height='10'/></clipPath>";
    return body + repeat(shapes, "<rect width='5' height='10' clip-path='url(#e)'/>");
  };
  auto clips = [](int levels, int shapes) {
    std::string body;
    for (int l = 0; l < levels; l++) {
      body += "<clipPath id='c" + std::to_string(l) + "' clip-path='url(#c" + std::to_string(l + 1) + ")'/>";
    }
    for (int i = 0; i < shapes; i++) body += "<rect width='10' height='10' clip-path='url(#c0)'/>";
    return body;
  };
  auto dashList = [](int numbers, int shapes) {
    return "<g stroke='black' stroke-dasharray='" + repeat(numbers, "1 ") + "'>" +
           repeat(shapes, "<path d='M0 0h1'/>") + "</g>";
  };
  struct Case {
    const char* name;
    std::string body;
    bool last;
  };
  const Case kCases[] = {
      {"a thousand vertices of a hundred shapes", markers(1, 1000, 100), true},
      {"a hundred invisible squares at a hundred vertices", invisible(100, 100), true},
      {"two thousand invisible squares at a thousand vertices", invisible(1000, 2000), false},
      {"two thousand lone moves at a hundred vertices", loneMoves(100, 2000), true},
      {"twenty thousand lone moves at a thousand vertices", loneMoves(1000, 20000), false},
      {"fifty curves dashed into nothing at a hundred vertices", dashedAway(100, 50), true},
      {"five hundred curves dashed into nothing at six hundred vertices", dashedAway(600, 500), false},
      {"a hundred squares clipped by a hundred children that cover nothing", emptyKids(100, 100), true},
      {"a thousand squares clipped by two thousand children that cover nothing", emptyKids(2000, 1000), false},
      {"a hundred squares clipped by a chain of empty clip paths", clips(64, 100), true},
      {"ten thousand squares clipped by a chain of empty clip paths", clips(64, 10000), false},
      {"two hundred masked squares", masks(1, 200), true},
      {"markers of markers, 10^8 draws", markers(3, 100, 100), false},
      {"masks of masks, 10^8 draws", masks(8, 10), false},
      {"ten stops on ten thousand squares", gradient(10, 10000), true},
      {"a hundred thousand stops on ten thousand squares", gradient(100000, 10000), false},
      {"a dash list of two on ten thousand lines", dashList(2, 10000), true},
      {"a dash list of a hundred thousand on ten thousand lines", dashList(100000, 10000), false},
  };
  for (const auto& c : kCases) {
    auto p = draw(doc(c.body + "<rect x='5' width='5' height='10' fill='red'/>"), 10, 10);
    EXPECT_EQ(p.at(7, 5), c.last ? (Px{255, 0, 0, 255}) : (Px{0, 0, 0, 0})) << c.name;
  }
}

// Pooled renderers kept their free layers for the last target size for ever.
TEST(Render, IdleRenderersKeepBoundedLayers) {
  struct Case {
    int size;
    size_t kept;
  };
  const Case kCases[] = {{100, 3}, {1024, 3}, {1500, 1}, {2100, 0}};
  for (const auto& c : kCases) {
    renderer r;
    r.resize(c.size, c.size);
    auto a = r.take(), b = r.take(), d = r.take();
    r.release(std::move(a));
    r.release(std::move(b));
    r.release(std::move(d));
    r.ext = reinterpret_cast<const extras*>(&r);
    r.idle();
    EXPECT_EQ(r.free.size(), c.kept) << c.size;
    EXPECT_EQ(r.ext, nullptr);
  }
}

TEST(Clip, CoverageUnionsAndIntersections) {
  // Clip rectangles unite; where two each cover half a pixel it keeps 75 %.
  auto u = draw(doc("<clipPath id='c'><rect width='10' height='2.5'/><rect width='10' y='2.5' height='0.5'/>"
                    "<rect x='0' y='5' width='5.5' height='5'/><rect x='5.5' y='5' width='4.5' height='5'/>"
                    "</clipPath><rect width='10' height='10' clip-path='url(#c)'/>"),
                10, 10);
  EXPECT_EQ(u.at(5, 1), (Px{0, 0, 0, 255}));
  EXPECT_EQ(u.at(5, 2), (Px{0, 0, 0, 192}));
  EXPECT_EQ(u.at(5, 7), (Px{0, 0, 0, 192}));
  EXPECT_EQ(u.at(2, 7), (Px{0, 0, 0, 255}));
  EXPECT_EQ(u.at(5, 4), (Px{0, 0, 0, 0}));

  struct Case {
    const char* body;
    Px inside, outside;
  };
  const Case kCases[] = {
      // An empty clip path removes the node.
      {"<clipPath id='c'/><rect width='10' height='10' clip-path='url(#c)'/>", {0, 0, 0, 0}, {0, 0, 0, 0}},
      // A missing clip path leaves it alone.
      {"<rect width='10' height='10' clip-path='url(#none)'/>", {0, 0, 0, 255}, {0, 0, 0, 255}},
      // Bounding-box units on a zero-width box remove it.
      {"<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='1' height='1'/></clipPath>"
       "<line x1='5' y1='0' x2='5' y2='10' stroke='#000' stroke-width='4' clip-path='url(#c)'/>",
       {0, 0, 0, 0},
       {0, 0, 0, 0}},
      // A clip path with a clip of its own clips to both.
      {"<clipPath id='d'><rect width='4' height='10'/></clipPath><clipPath id='c' clip-path='url(#d)'>"
       "<rect width='10' height='4'/></clipPath><rect width='10' height='10' clip-path='url(#c)'/>",
       {0, 0, 0, 255},
       {0, 0, 0, 0}},
      // Bounding-box units scale the clip to the node.
      {"<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='0.5'/></clipPath>"
       "<rect width='10' height='10' clip-path='url(#c)'/>",
       {0, 0, 0, 255},
       {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    auto p = draw(doc(c.body), 10, 10);
    EXPECT_EQ(p.at(1, 1), c.inside) << c.body;
    EXPECT_EQ(p.at(7, 7), c.outside) << c.body;
  }
}

TEST(Mask, LuminanceAlphaAndRegion) {
  struct Case {
    const char* mask;
    Px at_center;
  };
  const Case kCases[] = {
      {"<mask id='m'><rect width='10' height='10' fill='#fff'/></mask>", {255, 0, 0, 255}},
      {"<mask id='m'><rect width='10' height='10' fill='#000'/></mask>", {0, 0, 0, 0}},
      {"<mask id='m'><rect width='10' height='10' fill='#fff' fill-opacity='0.5'/></mask>", {128, 0, 0, 128}},
      {"<mask id='m' style='mask-type:alpha'><rect width='10' height='10' fill='#000'/></mask>", {255, 0, 0, 255}},
      {"<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='2' height='2'><rect width='10' height='10' "
       "fill='#fff'/></mask>",
       {0, 0, 0, 0}},
      {"<mask id='m' maskContentUnits='objectBoundingBox'><rect width='1' height='1' fill='#fff'/></mask>",
       {255, 0, 0, 255}},
  };
  for (const auto& c : kCases) {
    auto p = draw(doc(std::string(c.mask) + "<rect x='2' y='2' width='6' height='6' fill='red' mask='url(#m)'/>"),
                  10, 10);
    EXPECT_EQ(p.at(5, 5), c.at_center) << c.mask;
  }
  // A zero-height group box removes the node with box units.
  auto flat = draw(doc("<mask id='m'><rect width='10' height='10' fill='#fff'/></mask>"
                       "<line x1='0' y1='5' x2='10' y2='5' stroke='red' stroke-width='4' mask='url(#m)'/>"),
                   10, 10);
  EXPECT_EQ(flat.at(5, 5), (Px{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vesk::svg
