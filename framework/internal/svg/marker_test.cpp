/*
 * Checks markers at three levels: the vertex directions and angle parsing as plain functions, the
 * node tree compiled from small documents, and the pixels finally drawn. The tree tests build a
 * document with one marker called m through markerDoc() and read the placed copies back with
 * instance(), which relies on the shape coming first in its group and its markers after it. Angles
 * and scales are recovered from the instance matrices rather than from stored values.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "framework/internal/svg/compile.h"
#include "framework/internal/svg/draw_testutil.h"

namespace vesk::svg {
namespace {

using Px = std::array<int, 4>;
using testing::draw;
using testing::mustParse;

// Ignores what the parser returns, so a mistyped path would show up only as a wrong vertex count.
path parsed(const char* d) {
  path p;
  parsePathAt(d, p);
  return p;
}

TEST(Markers, VerticesAndAngles) {
  struct Case {
    const char* d;
    std::vector<double> angles;
  };
  // At each corner the expected angle is halfway between the two directions: in the first case 0
  // and 90 give 45. The square's values are not reduced to one turn, hence 225 beside -45.
  const Case kCases[] = {
      {"M0 0 L10 0 L10 10", {0, 45, 90}},
      {"M0 0 H10 V10 H0 Z", {-45, 45, 135, 225, -45}},
      {"M0 0 A5 5 0 0 1 10 0", {-90, 90}},  // one vertex for the whole arc
      {"M0 0", {0}},
  };
  for (const auto& c : kCases) {
    auto vs = vertices(parsed(c.d));
    ASSERT_EQ(vs.size(), c.angles.size()) << c.d;
    for (size_t i = 0; i < vs.size(); i++) EXPECT_NEAR(vs[i].angle(), c.angles[i], 1e-9) << c.d << " " << i;
  }
  // The closing vertex sits at the start with the same directions.
  auto sq = vertices(parsed("M0 0 H10 V10 H0 Z"));
  EXPECT_EQ(sq.back().p, (point{0, 0}));
  // The first vertex has an incoming direction only because the close operation went back and
  // filled it in.
  EXPECT_EQ(sq.back().in, sq.front().in);
  EXPECT_EQ(sq.back().out, sq.front().out);
}

TEST(Markers, Direction) {
  EXPECT_EQ(direction({0, 0}, {0, 0}, {1, 2}), (point{1, 2}));
  EXPECT_EQ(direction({0, 0}, {3, 0}, {1, 2}), (point{3, 0}));
  EXPECT_EQ(direction({0, 0}, {0, 0}, {0, 0}), (point{0, 0}));
  // NaN is not zero, so it must come through instead of being replaced by the usable second
  // vector.
  EXPECT_TRUE(std::isnan(direction({NAN, 0}, {1, 0}, {0, 0}).x));
}

TEST(Markers, ParseAngle) {
  struct Case {
    const char* s;
    double want;
  };
  // The last three cases cover the fallbacks: a leading number is kept, while text without one and
  // empty text both give 0.
  const Case kCases[] = {{"0.25turn", 90}, {"90deg", 90}, {"100grad", 90}, {"90", 90}, {" 45 ", 45},
                         {"30x", 30},      {"abc", 0},    {"", 0}};
  for (const auto& c : kCases) EXPECT_NEAR(parseAngle(c.s), c.want, 1e-9) << c.s;
  // Kept out of the table because 1.5708 is a rounded quarter turn and needs a wider tolerance
  // than 1e-9.
  EXPECT_NEAR(parseAngle("1.5708rad"), 90, 1e-3);
}

// The marker text starts inside the opening tag, so it must supply the closing '>' itself, after
// any attributes and before the content.
std::string markerDoc(std::string_view marker, std::string_view shape) {
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 40 40'><defs><marker id='m' " + std::string(marker) +
         "</marker></defs>" + std::string(shape) + "</svg>";
}

// Kid 0 of the group is the shape itself, so instance i is kid i + 1. Gives null past the last
// one, but the root must have a first kid.
const node* instance(const Doc& d, size_t i) {
  const node* shape_group = d.Root()->kids[0];
  return i + 1 < shape_group->kids.size() ? shape_group->kids[i + 1] : nullptr;
}

TEST(Markers, Instances) {
  // Orientation auto on a polyline: 0, 45 and 90 degrees.
  Doc d = mustParse(markerDoc("orient='auto' markerWidth='4' markerHeight='2' refX='1' refY='1'>"
                              "<rect width='4' height='2'/>",
                              "<polyline points='0,0 10,0 10,10' fill='none' stroke='red' marker-start='url(#m)' "
                              "marker-mid='url(#m)' marker-end='url(#m)'/>"));
  // The shape and its three instances.
  ASSERT_EQ(d.Root()->kids[0]->kids.size(), 4u);
  const double kWant[] = {0, 45, 90};
  for (size_t i = 0; i < 3; i++) {
    const node* n = instance(d, i);
    // The first column of the matrix is the image of the x axis, so its angle is the rotation and
    // its length the scale.
    double a = std::atan2(n->m.b, n->m.a) * 180 / M_PI;
    EXPECT_NEAR(a, kWant[i], 1e-9) << i;
  }
  // Marker scaling by the stroke width, and translate(p) rotate scale translate(-ref).
  const node* mid = instance(d, 1);
  EXPECT_NEAR(std::hypot(mid->m.a, mid->m.b), 1, 1e-12);
  // The reference point (1,1) has to land on the middle vertex (10,0), whatever the rotation.
  point ref = mid->m.apply({1, 1});
  EXPECT_NEAR(ref.x, 10, 1e-12);
  EXPECT_NEAR(ref.y, 0, 1e-12);

  struct Case {
    const char* marker;
    const char* shape;
    size_t instances;
    double scale;  // of the first instance
  };
  // Covers the scale by stroke width and the ways to end up with no marker: zero stroke width, an
  // unsupported element, a zero marker size and empty content.
  const Case kCases[] = {
      {"><rect width='3' height='3'/>", "<path d='M0 0 L10 0' stroke-width='2' marker-start='url(#m)'/>", 1, 2},
      {"markerUnits='userSpaceOnUse'><rect width='3' height='3'/>",
       "<path d='M0 0 L10 0' stroke-width='2' marker-start='url(#m)'/>", 1, 1},
      {"><rect width='3' height='3'/>", "<path d='M0 0 L10 0' stroke-width='0' marker-start='url(#m)'/>", 0, 0},
      {"><rect width='3' height='3'/>", "<rect width='10' height='10' marker-start='url(#m)'/>", 0, 0},
      {"markerWidth='0'><rect width='3' height='3'/>", "<path d='M0 0 L10 0' marker-start='url(#m)'/>", 0, 0},
      {">", "<path d='M0 0 L10 0' marker-start='url(#m)'/>", 0, 0},
      {"><rect width='3' height='3'/>", "<path d='M0 0 L10 0 L20 0' marker-mid='url(#m)'/>", 1, 1},
      {"><rect width='3' height='3'/>", "<path d='M0 0' marker-start='url(#m)' marker-end='url(#m)'/>", 1, 1},
      // A marker whose content uses the same marker is drawn once.
      {"><path d='M0 0 L1 0' marker-start='url(#m)' stroke='red'/>",
       "<path d='M0 0 L10 0' marker-start='url(#m)'/>", 1, 1},
  };
  for (const auto& c : kCases) {
    Doc x = mustParse(markerDoc(c.marker, c.shape));
    const node* g = x.Root() && !x.Root()->kids.empty() ? x.Root()->kids[0] : nullptr;
    // Without markers the shape stands directly under the root with no group around it, so a node
    // that is itself a shape counts as zero instances.
    size_t n = g && !g->shape ? g->kids.size() - 1 : 0;
    EXPECT_EQ(n, c.instances) << c.marker << c.shape;
    if (n > 0) {
      const node* first = g->kids[1];
      EXPECT_NEAR(std::hypot(first->m.a, first->m.b), c.scale, 1e-12) << c.marker << c.shape;
      // The recursive content holds no markers of its own.
      const node* content = first->kids[0];
      // A nested marker would have wrapped the content's path in a group, so finding a shape as
      // the first kid shows that the recursion stopped.
      EXPECT_TRUE(content->kids.empty() || content->kids[0]->shape) << c.marker;
    }
  }
}

TEST(Markers, AutoStartReverse) {
  Doc d = mustParse(markerDoc("orient='auto-start-reverse'><rect width='3' height='3'/>",
                              "<path d='M0 0 L10 0' marker-start='url(#m)' marker-end='url(#m)'/>"));
  // The line runs along the x axis, so the start copy is turned by 180 degrees and the end copy
  // stays at 0.
  EXPECT_NEAR(std::atan2(instance(d, 0)->m.b, instance(d, 0)->m.a) * 180 / M_PI, 180, 1e-9);
  EXPECT_NEAR(std::atan2(instance(d, 1)->m.b, instance(d, 1)->m.a) * 180 / M_PI, 0, 1e-9);
}

TEST(Markers, ContextPaints) {
  // Two shapes with different strokes show differently coloured copies.
  Doc d = mustParse(markerDoc("markerUnits='userSpaceOnUse' markerWidth='4' markerHeight='4'>"
                              "<rect width='4' height='4' fill='context-stroke'/>",
                              "<path d='M5 5 L6 5' stroke='#f00' marker-start='url(#m)'/>"
                              "<path d='M25 25 L26 25' stroke='#00f' marker-start='url(#m)'/>"));
  auto p = draw(d, 40, 40);
  // The 4 by 4 marker placed at (5,5) covers 5 to 9, so (7,7) is well inside; the second copy
  // covers 25 to 29.
  EXPECT_EQ(p.at(7, 7), (Px{255, 0, 0, 255}));
  EXPECT_EQ(p.at(27, 27), (Px{0, 0, 255, 255}));
  // The marker's viewport clips its content unless overflow is visible.
  Doc clipped = mustParse(markerDoc("markerUnits='userSpaceOnUse' markerWidth='4' markerHeight='4'>"
                                    "<rect width='10' height='10' fill='red'/>",
                                    "<path d='M5 5 L6 5' marker-start='url(#m)'/>"));
  // The 10 by 10 content would reach 15, but the marker's viewport ends at 9, so (12,12) is
  // painted only when overflow is visible.
  EXPECT_EQ(draw(clipped, 40, 40).at(12, 12), (Px{0, 0, 0, 0}));
  Doc visible = mustParse(markerDoc("markerUnits='userSpaceOnUse' markerWidth='4' markerHeight='4' "
                                    "overflow='visible'><rect width='10' height='10' fill='red'/>",
                                    "<path d='M5 5 L6 5' marker-start='url(#m)'/>"));
  EXPECT_EQ(draw(visible, 40, 40).at(12, 12), (Px{255, 0, 0, 255}));
}

}  // namespace
}  // namespace vesk::svg
