/*
 * Checks the path geometry from commands to pixels. Paths are built, flattened into a flatPath,
 * and their points, options, masks and keys compared with values worked out by hand. Fills and
 * strokes are also compared with cairo's rendering of the same commands, within tolerances. The
 * key tests run framePath before pathKey, because framing snaps the points that the key is made
 * from. NaN, infinite and oversized input must give a defined result, such as a default, an empty
 * path or a refused frame.
 */
#include "framework/ui/path.h"

#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "framework/internal/scene/atlas.h"

namespace vesk::ui {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::vector<pathPt>> Polylines(const flatPath& f) {
  std::vector<std::vector<pathPt>> out;
  for (size_t s = 0; s < f.count(); s++) {
    auto P = f.sub(s);
    out.emplace_back(P.begin(), P.end());
  }
  return out;
}

TEST(PathFlatten, Subpaths) {
  struct Case {
    const char* name;
    void (*build)(Path&);
    std::vector<std::vector<pathPt>> want;
    std::vector<uint8_t> closed;
  };
  const Case kCases[] = {
      {"a lone move draws nothing", [](Path& p) { p.MoveTo(1, 1); }, {}, {}},
      {"a one-point subpath after a move is dropped",
       [](Path& p) {
         p.MoveTo(0, 0);
         p.MoveTo(5, 5);
         p.LineTo(6, 5);
       },
       {{{5, 5}, {6, 5}}},
       {0}},
      {"close does not repeat the start",
       [](Path& p) {
         // The closing edge from (4, 4) to (0, 0) is told by the flag 1 alone; a repeated start
         // point would give four points.
         p.MoveTo(0, 0);
         p.LineTo(4, 0);
         p.LineTo(4, 4);
         p.Close();
       },
       {{{0, 0}, {4, 0}, {4, 4}}},
       {1}},
      {"a line after a close starts its subpath at its own point",
       [](Path& p) {
         // After the close, (4, 4) is the new subpath's first point, with no edge leading to it
         // from (0, 0). Cairo would draw that edge, so the shapes compared with cairo start each
         // new subpath with a move.
         p.MoveTo(0, 0);
         p.LineTo(4, 0);
         p.Close();
         p.LineTo(4, 4);
         p.LineTo(0, 4);
       },
       {{{0, 0}, {4, 0}}, {{4, 4}, {0, 4}}},
       {1, 0}},
      {"a close with no points does nothing",
       [](Path& p) {
         p.Close();
         p.MoveTo(1, 2);
         p.LineTo(3, 4);
       },
       {{{1, 2}, {3, 4}}},
       {0}},
  };
  for (const auto& c : kCases) {
    Path p;
    c.build(p);
    flatPath f;
    p.flattenInto(f, 1);
    EXPECT_EQ(Polylines(f), c.want) << c.name;
    EXPECT_EQ(f.closed, c.closed) << c.name;
  }
}

TEST(PathFlatten, ScaleAndOptions) {
  Path p;
  p.MoveTo(1, 2);
  p.LineTo(3, 2);
  const float pattern[] = {2, 1};
  p.Dash(pattern, 0.5f);
  p.Join(LineJoin::Miter);
  p.MiterLimit(7);
  p.Cap(LineCap::Square);
  p.FillRule(FillRule::EvenOdd);
  flatPath f;
  // Lengths double with the scale: the dash 2, 1 becomes 4, 2, its period 6, and the offset 0.5
  // becomes 1. The miter limit is a ratio and stays 7.
  p.flattenInto(f, 2);
  EXPECT_EQ(Polylines(f), (std::vector<std::vector<pathPt>>{{{2, 4}, {6, 4}}}));
  EXPECT_EQ(f.dash, (std::vector<float>{4, 2}));
  EXPECT_EQ(f.period, 6);
  EXPECT_EQ(f.phase, (std::vector<float>{1}));
  EXPECT_EQ(f.miter, 7);
  EXPECT_EQ(f.cap, 2);
  EXPECT_EQ(f.join, 1);
  EXPECT_TRUE(f.evenOdd);

  // Bad options fall back to their defaults.
  struct Case {
    const char* name;
    float miter;
    std::vector<float> dash;
  };
  const Case kCases[] = {
      {"zero miter, no period", 0, {0, 0}},
      {"negative miter, negative period", -3, {1, -2}},
      {"NaN miter, NaN dash", kNaN, {kNaN, 1}},
      {"infinite miter, infinite dash", kInf, {kInf, 1}},
  };
  // |f| still holds the dash and the limit 7 from above, so flattening has to overwrite them, not
  // just skip the bad values.
  for (const auto& c : kCases) {
    p.MiterLimit(c.miter);
    p.Dash(c.dash, 0);
    p.flattenInto(f, 1);
    EXPECT_EQ(f.miter, 4) << c.name;
    EXPECT_TRUE(f.dash.empty()) << c.name;
    EXPECT_EQ(f.period, 0) << c.name;
  }

  // Both |p| and |f| still carry the square cap, miter join and even-odd rule, so Reset and
  // flattening must each replace them.
  p.Reset();
  p.MoveTo(0, 0);
  p.LineTo(1, 1);
  p.flattenInto(f, 1);
  EXPECT_EQ(f.cap, 0);
  EXPECT_EQ(f.join, 0);
  EXPECT_FALSE(f.evenOdd);
  EXPECT_FALSE(f.trimmed);
  EXPECT_TRUE(f.dash.empty());
}

TEST(PathFlatten, CurveSteps) {
  struct Case {
    const char* name;
    pathPt p0, p1, p2, p3;
    int want;
  };
  // The count is twice the square root of the control polygon's length, truncated and held to 2 to
  // 64. A length of 30 gives 10.95 and so 10; 10,000 gives 200 and so 64.
  const Case kCases[] = {
      {"a 1-pixel polygon still gets two", {0, 0}, {0.5f, 0}, {1, 0}, {1, 0}, 2},
      {"100 pixels give 2·√100", {0, 0}, {50, 0}, {100, 0}, {100, 0}, 20},
      {"truncated, not rounded", {0, 0}, {0, 0}, {0, 0}, {30, 0}, 10},
      {"10,000 pixels are clamped to 64", {0, 0}, {10000, 0}, {10000, 0}, {10000, 0}, 64},
      {"NaN counts as the minimum", {kNaN, 0}, {1, 0}, {2, 0}, {3, 0}, 2},
      {"infinity counts as the minimum", {0, 0}, {kInf, 0}, {2, 0}, {3, 0}, 2},
  };
  for (const auto& c : kCases) EXPECT_EQ(curveSteps(c.p0, c.p1, c.p2, c.p3), c.want) << c.name;

  // The flattened curve ends exactly at its end point with that many segments.
  Path p;
  p.MoveTo(0, 0);
  p.CubeTo(0, 0, 0, 0, 30, 0);
  p.QuadTo(30, 50, 80, 50);
  flatPath f;
  p.flattenInto(f, 1);
  ASSERT_EQ(f.count(), 1u);
  const auto P = f.sub(0);
  // A quadratic passes its end point twice, which adds no length: 50 + 50 pixels give 20 steps.
  // With the start and the cubic's 10 steps that makes 31 points, and index 10 is where the curves
  // meet.
  const int quad = curveSteps({30, 0}, {30, 50}, {80, 50}, {80, 50});
  EXPECT_EQ(P.size(), static_cast<size_t>(1 + 10 + quad));
  EXPECT_EQ(P[10], (pathPt{30, 0}));
  EXPECT_EQ(P.back(), (pathPt{80, 50}));
}

TEST(PathTrim, KeptRuns) {
  // Two horizontal subpaths of length 10 each.
  auto twoLines = [](Path& p) {
    p.MoveTo(0, 0);
    p.LineTo(10, 0);
    p.MoveTo(0, 5);
    p.LineTo(10, 5);
  };
  struct Case {
    const char* name;
    float a, b;
    std::vector<std::vector<pathPt>> want;
    float kept;
  };
  // The total length is 20, so 0.25 to 0.75 means 5 to 15 and is cut at 10, where the second line
  // begins. The kept length is the one asked for: -1 to 2 gives 3 · 20 = 60, though the lines are
  // just 20 long.
  const Case kCases[] = {
      {"the first half is exactly the first subpath", 0, 0.5f, {{{0, 0}, {10, 0}}}, 10},
      {"a run never joins two subpaths", 0.25f, 0.75f, {{{5, 0}, {10, 0}}, {{0, 5}, {5, 5}}}, 10},
      {"start after end keeps nothing", 0.8f, 0.2f, {}, 0},
      {"fractions are not clamped", -1, 2, {{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}}, 60},
      {"NaN keeps nothing", kNaN, 1, {}, 0},
  };
  for (const auto& c : kCases) {
    Path p;
    twoLines(p);
    p.Trim(c.a, c.b);
    flatPath f;
    p.flattenInto(f, 1);
    EXPECT_TRUE(f.trimmed) << c.name;
    EXPECT_EQ(Polylines(f), c.want) << c.name;
    for (auto cl : f.closed) EXPECT_EQ(cl, 0) << c.name << ": trimmed runs are open";
    EXPECT_FLOAT_EQ(f.kept, c.kept) << c.name;
    EXPECT_EQ(f.keptStarts.size(), 2u) << c.name << ": the untrimmed polylines are kept";
  }
}

TEST(PathTrim, ClosingSegmentAndDashPhase) {
  // A closed 10 × 10 square: the closing segment counts, and a zero-length
  // segment neither adds a point nor ends the run.
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 10);
  p.LineTo(0, 10);
  p.Close();
  p.MoveTo(20, 0);
  p.LineTo(30, 0);
  const float pattern[] = {1, 1};
  p.Dash(pattern, 3);
  p.Trim(0.125f, 0.9f);  // total length 50: from 6.25 to 45
  flatPath f;
  p.flattenInto(f, 1);
  // The square is 40 long with its closing side, so the range ends 5 pixels into the second line.
  // The first run ends on the corner (0, 0), and the doubled point (10, 0) appears once.
  const std::vector<std::vector<pathPt>> want = {
      {{6.25f, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{20, 0}, {25, 0}}};
  EXPECT_EQ(Polylines(f), want);
  EXPECT_FLOAT_EQ(f.kept, 38.75f);
  // Each run's phase is its start minus where its source subpath began, plus
  // the offset.
  EXPECT_EQ(f.phase, (std::vector<float>{6.25f + 3, 0 + 3}));
}

TEST(PathStroke, ReachAndCapFade) {
  struct Case {
    const char* name;
    uint8_t cap, join;
    float miter, hw, want;
  };
  // The largest reach that applies wins: hw itself, hw · √2 for square caps, hw · limit for miter
  // joins. With a limit of 1.2 the miter reaches 2.4, less than the cap's 2.83, so the cap
  // decides.
  const Case kCases[] = {
      {"round", 0, 0, 4, 2, 2},
      {"square caps reach the corner", 2, 0, 4, 2, 2 * 1.4142135f},
      {"miter joins reach their limit", 0, 1, 4, 2, 8},
      {"a miter limit under the square cap", 2, 1, 1.2f, 2, 2 * 1.4142135f},
      {"a fill reaches nothing", 2, 1, 4, 0, 0},
  };
  for (const auto& c : kCases) {
    flatPath f;
    f.cap = c.cap;
    f.join = c.join;
    f.miter = c.miter;
    EXPECT_FLOAT_EQ(f.reach(c.hw), c.want) << c.name;
  }

  struct Fade {
    const char* name;
    bool trimmed;
    uint8_t cap;
    float kept, W, want;
  };
  // The fade is the kept length over the width, at most 1, so 2.5 of 10 gives 0.25. A width of 0
  // gives 1 rather than 0 / 0.
  const Fade kFades[] = {
      {"untrimmed", false, 0, 1, 10, 1},
      {"butt caps never fade", true, 1, 1, 10, 1},
      {"shorter than the width", true, 0, 2.5f, 10, 0.25f},
      {"square caps too", true, 2, 0, 10, 0},
      {"as long as the width", true, 0, 10, 10, 1},
      {"no width", true, 0, 0, 0, 1},
  };
  for (const auto& c : kFades) {
    flatPath f;
    f.trimmed = c.trimmed;
    f.cap = c.cap;
    f.kept = c.kept;
    EXPECT_FLOAT_EQ(f.capFade(c.W), c.want) << c.name;
  }
}

// ---- masks against cairo ----

struct Shape {
  const char* name;
  void (*build)(Path&);
  float width;  // 0: a fill
  LineCap cap = LineCap::Round;
  LineJoin join = LineJoin::Round;
  float miter = 4;
  std::vector<float> dash = {};
  FillRule rule = FillRule::NonZero;
};

constexpr int kW = 96, kH = 96;

// The job takes half the width, so a width of 0 selects a fill. The mask's pixels are a span, so
// they are copied out before |ps| is destroyed.
std::vector<uint8_t> OurMask(const Shape& s) {
  Path p;
  s.build(p);
  p.Cap(s.cap);
  p.Join(s.join);
  p.MiterLimit(s.miter);
  p.Dash(s.dash, 0);
  p.FillRule(s.rule);
  pathState ps;
  p.flatten(ps, 1);
  ps.job = {&ps.flat, kW, kH, s.width / 2, 0, 0, false, &ps, nullptr};
  auto m = ps.job.rasterize();
  return {m.pix.begin(), m.pix.end()};
}

std::vector<uint8_t> CairoMask(const Shape& s) {
  Path p;
  s.build(p);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
  cairo_t* cr = cairo_create(surf);
  // The current point is followed by hand for quadratics, which need their start. A close leaves
  // it unchanged, so a quadratic must not come straight after a close.
  pathPt cur{0, 0};
  for (const auto& c : p.cmds()) {
    switch (c.op) {
      case 0:
        cairo_move_to(cr, c.pts[0][0], c.pts[0][1]);
        cur = c.pts[0];
        break;
      case 1:
        cairo_line_to(cr, c.pts[0][0], c.pts[0][1]);
        cur = c.pts[0];
        break;
      case 2: {
        const pathPt q = c.pts[0], e = c.pts[1];
        // Cairo has no quadratic curves. The equal cubic has its control points two thirds of the
        // way from each end to the quadratic's: from (12, 50) with control (10, 10) the first is
        // about (10.67, 23.33).
        cairo_curve_to(cr, cur[0] + 2.0 / 3 * (q[0] - cur[0]), cur[1] + 2.0 / 3 * (q[1] - cur[1]),
                       e[0] + 2.0 / 3 * (q[0] - e[0]), e[1] + 2.0 / 3 * (q[1] - e[1]), e[0], e[1]);
        cur = e;
        break;
      }
      case 3:
        cairo_curve_to(cr, c.pts[0][0], c.pts[0][1], c.pts[1][0], c.pts[1][1], c.pts[2][0],
                       c.pts[2][1]);
        cur = c.pts[2];
        break;
      case 4:
        cairo_close_path(cr);
        break;
    }
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  if (s.width > 0) {
    cairo_set_line_width(cr, s.width);
    cairo_set_line_cap(cr, s.cap == LineCap::Butt     ? CAIRO_LINE_CAP_BUTT
                           : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, s.join == LineJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                            : s.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                        : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_miter_limit(cr, s.miter);
    std::vector<double> d(s.dash.begin(), s.dash.end());
    cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), 0);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, s.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                        : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  // Cairo needs the flush before its pixels are read directly. Its rows can be longer than the
  // width, so they are copied by stride.
  cairo_surface_flush(surf);
  std::vector<uint8_t> out(kW * kH);
  const unsigned char* data = cairo_image_surface_get_data(surf);
  const int stride = cairo_image_surface_get_stride(surf);
  for (int y = 0; y < kH; y++) {
    for (int x = 0; x < kW; x++) out[y * kW + x] = data[y * stride + x];
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  return out;
}

void Blob(Path& p) {
  p.MoveTo(48, 8);
  p.CubeTo(80, 8, 90, 40, 70, 60);
  p.CubeTo(50, 85, 10, 90, 12, 50);
  p.QuadTo(10, 10, 48, 8);
  p.Close();
}
void Star(Path& p) {
  // A five-pointed star drawn in one stroke: its centre is wound twice.
  for (int i = 0; i < 5; i++) {
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    const float x = 48 + 38 * static_cast<float>(std::cos(a));
    const float y = 50 + 38 * static_cast<float>(std::sin(a));
    if (i == 0) p.MoveTo(x, y);
    else p.LineTo(x, y);
  }
  p.Close();
}
// The shared part is 25 × 25 pixels with a winding of 2, filled by the non-zero rule and left open
// by the even-odd rule.
void Squares(Path& p) {
  // Two overlapping squares in the same direction.
  p.MoveTo(10, 10);
  p.LineTo(60, 10);
  p.LineTo(60, 60);
  p.LineTo(10, 60);
  p.Close();
  p.MoveTo(35, 35);
  p.LineTo(85, 35);
  p.LineTo(85, 85);
  p.LineTo(35, 85);
  p.Close();
}
// The three corners have miter lengths of about 3.2, 3.9 and 1.53 line widths. The default limit
// of 4 mitres all three, and 1.5 turns all three into bevels.
void Zigzag(Path& p) {
  p.MoveTo(10, 80);
  p.LineTo(30, 20);
  p.LineTo(50, 80);
  p.LineTo(60, 30);
  p.LineTo(88, 40);
}
void Triangle(Path& p) {
  p.MoveTo(20, 75);
  p.LineTo(48, 18);
  p.LineTo(78, 75);
  p.Close();
}
void Wave(Path& p) {
  p.MoveTo(8, 48);
  p.CubeTo(30, 0, 60, 96, 88, 48);
}

TEST(PathMask, MatchesCairo) {
  const Shape kShapes[] = {
      {"curved blob", Blob, 0},
      {"star, non-zero", Star, 0},
      {"star, even-odd leaves the centre", Star, 0, LineCap::Round, LineJoin::Round, 4, {},
       FillRule::EvenOdd},
      {"overlapping squares, non-zero", Squares, 0},
      {"overlapping squares, even-odd", Squares, 0, LineCap::Round, LineJoin::Round, 4, {},
       FillRule::EvenOdd},
      {"open zigzag, round", Zigzag, 6},
      {"open zigzag, butt and bevel", Zigzag, 6, LineCap::Butt, LineJoin::Bevel},
      {"open zigzag, square and miter", Zigzag, 6, LineCap::Square, LineJoin::Miter},
      {"miter limit turns sharp joins to bevels", Zigzag, 6, LineCap::Butt, LineJoin::Miter, 1.5f},
      {"closed triangle, round", Triangle, 8},
      {"closed triangle, miter", Triangle, 8, LineCap::Butt, LineJoin::Miter, 10},
      {"closed blob stroke", Blob, 3},
      {"curve, round caps", Wave, 5},
      {"dashed curve, butt", Wave, 3, LineCap::Butt, LineJoin::Round, 4, {9, 5}},
      {"dashed zigzag, round", Zigzag, 3, LineCap::Round, LineJoin::Round, 4, {12, 6, 2, 6}},
      {"stroke of a star crossing itself", Star, 3, LineCap::Butt, LineJoin::Miter},
  };
  for (const auto& s : kShapes) {
    const auto ours = OurMask(s);
    const auto ref = CairoMask(s);
    ASSERT_EQ(ours.size(), ref.size()) << s.name;
    double sumOurs = 0, sumRef = 0;
    // |worst| bounds one pixel's error and |off| counts those above 24, since edge pixels differ a
    // little between two rasterisers. The sums catch a small error spread over many pixels, which
    // neither of these would notice.
    int worst = 0, off = 0;
    for (size_t i = 0; i < ours.size(); i++) {
      sumOurs += ours[i];
      sumRef += ref[i];
      const int d = std::abs(ours[i] - ref[i]);
      worst = std::max(worst, d);
      if (d > 24) off++;
    }
    // Guards the next check: an empty reference would accept an empty mask.
    EXPECT_GT(sumRef, 0) << s.name;
    EXPECT_NEAR(sumOurs, sumRef, sumRef * 0.01) << s.name << ": total coverage";
    EXPECT_LE(worst, 96) << s.name << ": largest difference of one pixel";
    EXPECT_LE(off, 40) << s.name << ": pixels that differ by more than a tenth";
  }
}

int Covered(const std::vector<uint8_t>& m) {
  int n = 0;
  for (auto v : m) n += v > 127;
  return n;
}

TEST(PathMask, SinglePointStrokes) {
  struct Case {
    const char* name;
    LineCap cap;
    int lo, hi;
  };
  // A point at (40, 40) stroked 20 wide.
  const Case kCases[] = {
      {"round: a disc", LineCap::Round, 300, 330},  // π·10² ≈ 314
      {"square: a square", LineCap::Square, 395, 405},
      {"butt: nothing", LineCap::Butt, 0, 0},
  };
  for (const auto& c : kCases) {
    // A lone move would be dropped, so the point is repeated. The line has no length and no
    // direction, and what appears comes from the caps alone: 20 × 20 = 400 pixels for the square
    // one.
    Shape s{c.name, [](Path& p) {
              p.MoveTo(40, 40);
              p.LineTo(40, 40);
              p.LineTo(40, 40);
            },
            20, c.cap};
    const int n = Covered(OurMask(s));
    EXPECT_GE(n, c.lo) << c.name;
    EXPECT_LE(n, c.hi) << c.name;
  }
}

TEST(PathMask, TriangleRing) {
  Shape s{"ring", Triangle, 8};
  const auto m = OurMask(s);
  auto at = [&](int x, int y) { return m[y * kW + x]; };
  EXPECT_EQ(at(48, 55), 0) << "the inside stays open";
  EXPECT_EQ(at(48, 18), 255) << "the apex is covered";
  // The round corner ends 4 pixels above the apex, at y = 14, while a mitred one would run up to
  // about y = 9 and cover this pixel.
  EXPECT_EQ(at(48, 11), 0) << "a round outer corner does not reach a miter's tip";
  EXPECT_GT(at(48, 14), 0);
}

TEST(PathMask, LongDashedLineStopsCuttingAtTheBudget) {
  // A period of 0.01 pixel over 10,000 pixels would cut a million pieces.
  Path p;
  p.MoveTo(0, 4);
  p.LineTo(10000, 4);
  const float pattern[] = {0.005f, 0.005f};
  p.Dash(pattern, 0);
  p.Cap(LineCap::Butt);
  pathState ps;
  p.flatten(ps, 1);
  ps.raster.Reset(10000, 8);
  strokeInto(ps.raster, ps.stroke, ps.flat, 2, 0, 0);
  EXPECT_EQ(ps.stroke.cuts, kDashCutsMax);
  std::vector<uint8_t> m(10000 * 8);
  ASSERT_TRUE(ps.raster.Mask(m, 10000));
  // Past the cut pieces (about 655 pixels) the rest is stroked whole.
  EXPECT_EQ(m[4 * 10000 + 5000], 255);
  // Dashes this fine would cover about half of each pixel, so 255 here means a solid line.
  EXPECT_EQ(m[4 * 10000 + 9990], 255);
}

TEST(PathMask, ClosedDashJoinsItsEnds) {
  // A square of perimeter 160 with dashes of 35 on, 10 off: the last piece
  // runs into the first, so the start corner is covered with a join.
  Shape s{"closed dash", [](Path& p) {
            p.MoveTo(20, 20);
            p.LineTo(60, 20);
            p.LineTo(60, 60);
            p.LineTo(20, 60);
            p.Close();
          },
          6, LineCap::Butt, LineJoin::Miter, 4, {35, 10}};
  // The dashes run over 0–35, 45–80, 90–125 and 135–160, where the last is cut short by the end of
  // the square and continues into the first.
  const auto m = OurMask(s);
  // Two butt ends would leave the square from 17 to 20 outside the corner empty; the miter fills
  // it.
  EXPECT_EQ(m[18 * kW + 18], 255) << "the start corner is mitred, not two butt ends";
  // x = 57 is 37 along the side, inside the gap from 35 to 45. The next dash starts round the
  // corner at y = 25, so it does not touch this row.
  EXPECT_EQ(m[20 * kW + 57], 0) << "the gap after the first dash";
  EXPECT_EQ(m[20 * kW + 40], 255) << "the first dash";
}

TEST(PathMask, Jobs) {
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 10);
  p.Close();
  pathState ps;
  p.flatten(ps, 1);
  scene::Atlas atlas(1, 64, 64);
  struct Case {
    const char* name;
    int w, h;
    bool full;
    bool pixels;
  };
  // A mask exactly as wide as the atlas is refused too. A refused mask still reports its size, but
  // has no pixels.
  const Case kCases[] = {
      {"fits the atlas", 12, 12, false, true},
      {"as wide as the atlas", 64, 12, false, false},
      {"taller than the atlas", 12, 100, false, false},
      {"full", 4, 4, true, true},
  };
  for (const auto& c : kCases) {
    ps.rasterized = false;
    ps.job = {&ps.flat, c.w, c.h, 0, 0, 0, c.full, &ps, &atlas};
    const auto m = ps.job.rasterize();
    EXPECT_EQ(m.w, c.w) << c.name;
    EXPECT_EQ(m.h, c.h) << c.name;
    EXPECT_EQ(!m.pix.empty(), c.pixels) << c.name;
    EXPECT_EQ(ps.rasterized, c.pixels) << c.name;
    // The triangle leaves pixels such as (0, 3) open, so 255 everywhere shows that a full job does
    // not depend on the path.
    if (c.full) {
      for (auto v : m.pix) EXPECT_EQ(v, 255) << c.name;
    }
  }
}

TEST(Path, BoundsAndContains) {
  Path p;
  Squares(p);
  const scene::Rect b = p.Bounds();
  EXPECT_EQ(b.X, 10);
  EXPECT_EQ(b.Y, 10);
  EXPECT_EQ(b.W, 75);
  EXPECT_EQ(b.H, 75);
  struct Case {
    const char* name;
    FillRule rule;
    float x, y;
    bool want;
  };
  // (50, 50) lies in both squares, so the rule decides. (80, 15) is inside the bounding box but in
  // neither square, so a box test would not be enough.
  const Case kCases[] = {
      {"one square", FillRule::NonZero, 20, 20, true},
      {"overlap, non-zero", FillRule::NonZero, 50, 50, true},
      {"overlap, even-odd", FillRule::EvenOdd, 50, 50, false},
      {"outside both", FillRule::NonZero, 80, 15, false},
  };
  for (const auto& c : kCases) {
    p.FillRule(c.rule);
    EXPECT_EQ(p.Contains(c.x, c.y), c.want) << c.name;
  }

  Path q;
  q.MoveTo(0, 0);
  q.CubeTo(50, -20, 60, 90, 10, 10);
  const scene::Rect cb = q.Bounds();
  EXPECT_EQ(cb.Y, -20) << "control points count";
  EXPECT_EQ(cb.H, 110);

  Path c;
  c.Circle(20, 20, 10);
  EXPECT_TRUE(c.Contains(20, 20));
  // 7 · √2 ≈ 9.9 is just inside the radius of 10, and 8 · √2 ≈ 11.3 is outside.
  EXPECT_TRUE(c.Contains(27, 27));
  EXPECT_FALSE(c.Contains(28, 28));
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

struct Keyed {
  pathFrame fr;
  uint64_t key = 0;
  flatPath f;
};
// Frames first, since framePath moves the points in |k.f| onto the grid and the key is taken from
// them there. The key stays 0 when the frame is refused.
Keyed KeyOf(const Path& p, float width, float scale = 1) {
  Keyed k;
  p.flattenInto(k.f, scale);
  k.fr = framePath(k.f, width);
  std::vector<uint8_t> buf;
  if (k.fr.ok) k.key = pathKey(k.f, k.fr, buf);
  return k;
}

Path Tri(float dx, float dy) {
  Path p;
  p.MoveTo(10.3f + dx, 10.1f + dy);
  p.LineTo(30.6f + dx, 12.2f + dy);
  p.LineTo(20.1f + dx, 28.9f + dy);
  p.Close();
  return p;
}

TEST(PathKey, FramesAndKeys) {
  const Keyed base = KeyOf(Tri(0, 0), 0);
  ASSERT_TRUE(base.fr.ok);
  EXPECT_EQ(base.fr.x0, 10);
  EXPECT_EQ(base.fr.y0, 10);
  EXPECT_EQ(base.fr.w, 22);  // ⌈30.6 − 10⌉ + 1
  EXPECT_EQ(base.fr.h, 20);
  // Points sit on the quarter-pixel grid of the frame.
  for (const auto& p : base.f.pts) {
    EXPECT_EQ(p[0] * 4, std::floor(p[0] * 4)) << p[0];
    EXPECT_EQ(p[1] * 4, std::floor(p[1] * 4)) << p[1];
  }

  struct Case {
    const char* name;
    Path p;
    float width;
    bool same;
  };
  Path evenOdd = Tri(0, 0);
  evenOdd.FillRule(FillRule::EvenOdd);
  Path open;
  open.MoveTo(10.3f, 10.1f);
  open.LineTo(30.6f, 12.2f);
  open.LineTo(20.1f, 28.9f);
  const Case kCases[] = {
      {"moved by whole pixels", Tri(7, -3), 0, true},
      {"moved far by whole pixels", Tri(3000, 1000), 0, true},
      {"moved by a quarter pixel", Tri(0.25f, 0), 0, false},
      {"the even-odd rule", evenOdd, 0, false},
      {"stroked", Tri(0, 0), 2, false},
      {"open instead of closed", open, 0, false},
  };
  // A whole-pixel move shifts the frame's origin with the points, so their places within it and
  // the key stay. A quarter pixel moves x from 10.3 to 10.55, which keeps the origin at 10 and
  // changes the place.
  for (const auto& c : kCases) {
    const Keyed k = KeyOf(c.p, c.width);
    ASSERT_TRUE(k.fr.ok) << c.name;
    EXPECT_EQ(k.key == base.key, c.same) << c.name;
  }

  // Stroke options are part of a stroke's key.
  auto stroked = [](void (*set)(Path&)) {
    Path p = Tri(0, 0);
    set(p);
    return KeyOf(p, 3).key;
  };
  const uint64_t plain = stroked([](Path&) {});
  EXPECT_NE(plain, stroked([](Path& p) { p.Cap(LineCap::Square); }));
  EXPECT_NE(plain, stroked([](Path& p) { p.Join(LineJoin::Bevel); }));
  // Corners near 60° have miter lengths of about 2 widths, so limits 4 and 9 draw the same pixels.
  // The keys differ all the same, because the key goes by the option and not by the result.
  EXPECT_NE(stroked([](Path& p) { p.Join(LineJoin::Miter); }),
            stroked([](Path& p) {
              p.Join(LineJoin::Miter);
              p.MiterLimit(9);
            }));
  EXPECT_EQ(plain, stroked([](Path& p) { p.MiterLimit(9); })) << "the limit counts only for miters";
  EXPECT_NE(plain, stroked([](Path& p) {
    const float d[] = {3, 2};
    p.Dash(d, 0);
  }));
  EXPECT_NE(stroked([](Path& p) {
              const float d[] = {3, 2};
              p.Dash(d, 0);
            }),
            stroked([](Path& p) {
              const float d[] = {3, 2};
              p.Dash(d, 1);
            }))
      << "the dash phase";

  // A tile's place is part of its key, and the same arguments must give the same key for a tile to
  // be found again.
  EXPECT_NE(tileKey(base.key, 0, 0, 511, 511), tileKey(base.key, 511, 0, 511, 511));
  EXPECT_EQ(tileKey(base.key, 511, 0, 511, 511), tileKey(base.key, 511, 0, 511, 511));
}

TEST(PathKey, FramesTooLargeOrNotFinite) {
  struct Case {
    const char* name;
    float x, y, width;
  };
  const Case kCases[] = {
      {"NaN point", kNaN, 0, 0},
      {"infinite point", kInf, 0, 0},
      {"wider than 2^22 pixels", 4194304, 0, 0},
      {"an infinite width", 10, 10, kInf},
  };
  for (const auto& c : kCases) {
    Path p;
    p.MoveTo(0, 0);
    p.LineTo(c.x, c.y);
    p.LineTo(5, 5);
    flatPath f;
    p.flattenInto(f, 1);
    EXPECT_FALSE(framePath(f, c.width).ok) << c.name;
  }
  Path p;
  p.MoveTo(0, 0);
  // 4,194,000 plus the stroke stays about 300 pixels below the limit of 4,194,304.
  p.LineTo(4194000, 0);
  flatPath f;
  p.flattenInto(f, 1);
  EXPECT_TRUE(framePath(f, 2).ok) << "just within the span";
}

// Within the span float32 holds every quarter pixel of a frame that starts
// at 0, so points already on the grid keep their place however far out.
TEST(PathKey, FarPointsOnTheGridStay) {
  // From 2,097,152 on, float32 has steps of 0.25, and x · 4 has steps of 1. Rounding by adding 0.5
  // to 2500000.25 · 4 = 10000001 would give 10000002 and move the point a quarter pixel; the odd
  // quarters catch that.
  for (float x : {1000000.25f, 2500000.25f, 3000000.75f, 4000000.5f, 4100000.0f}) {
    Path p;
    p.MoveTo(0, 0);
    p.LineTo(x, 0);
    p.LineTo(x, 3);
    flatPath f;
    p.flattenInto(f, 1);
    ASSERT_TRUE(framePath(f, 0).ok) << x;
    EXPECT_EQ(f.pts[1][0], x) << std::setprecision(10) << x << " became " << f.pts[1][0];
    EXPECT_EQ(f.pts[2][0], x) << std::setprecision(10) << x << " became " << f.pts[2][0];
  }
}

}  // namespace
}  // namespace vesk::ui
