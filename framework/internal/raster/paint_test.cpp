#include "framework/internal/raster/paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/internal/raster/raster_testutil.h"

namespace vesk::raster {
namespace {

using testing::Band;
using testing::FillOp;
using testing::Px;

TEST(Quantise, Table) {
  struct Case {
    float v;
    uint8_t want;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {NAN, 0}, {0.5f, 128}, {1, 255}, {2, 255}, {1.0f / 255, 1}};
  for (const Case& c : cases) EXPECT_EQ(q(c.v), c.want) << c.v;
  for (uint32_t t : {0u, 255u, 128u * 255u, 255u * 255u, 1000u})
    EXPECT_EQ(div255(t), static_cast<uint32_t>(std::lround(t / 255.0))) << t;
}

TEST(Painter, ConicStartsStraightUp) {
  scene::Scene s;
  s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 1}};
  scene::Op op;
  op.Paint = scene::kPaintConic;
  op.Gradient = {50, 50, 0, 0};
  op.Stops = {0, 2};
  EXPECT_FLOAT_EQ(conicT(0, -10, 0), 0);
  EXPECT_FLOAT_EQ(conicT(10, 0, 0), 0.25f);
  EXPECT_FLOAT_EQ(conicT(0, 10, 0), 0.5f);
  const painter p = newPainter(op, s.Stops, 1);
  const RGBA up = p.at(50, 40);
  EXPECT_FLOAT_EQ(up[0], 1);
  EXPECT_FLOAT_EQ(up[2], 0);
  const RGBA right = p.at(60, 50);
  EXPECT_NEAR(right[0], 0.75f, 1e-5);
  EXPECT_NEAR(right[2], 0.25f, 1e-5);
}

TEST(Painter, StopsAndDegenerateInput) {
  scene::Scene s;
  // Two stops at the same position switch colour there.
  s.Stops = {{{255, 0, 0, 255}, 0}, {{255, 0, 0, 255}, 0.5f}, {{0, 255, 0, 255}, 0.5f},
             {{0, 255, 0, 255}, 1}};
  scene::Op op;
  op.Paint = scene::kPaintStops;
  op.Gradient = {0, 0, 100, 0};
  op.Stops = {0, 4};
  const painter p = newPainter(op, s.Stops, 1);
  EXPECT_FLOAT_EQ(p.at(49, 0)[0], 1);
  EXPECT_FLOAT_EQ(p.at(51, 0)[1], 1);
  EXPECT_FLOAT_EQ(p.at(-50, 0)[0], 1);  // Before the first stop.
  EXPECT_FLOAT_EQ(p.at(150, 0)[1], 1);  // After the last.
  // An invalid stop range paints nothing.
  op.Stops = {3, 1};
  EXPECT_FALSE(newPainter(op, s.Stops, 1).visible());
  // An Oklab mix of two transparent colours is transparent.
  scene::Op ok;
  ok.Paint = scene::kPaintLinearOklab;
  ok.Color = {255, 0, 0, 0};
  ok.Color2 = {0, 0, 255, 0};
  ok.Gradient = {0, 0, 10, 0};
  const RGBA c = newPainter(ok, {}, 1).at(5, 0);
  for (float v : c) EXPECT_EQ(v, 0);
  // A zero-length two-colour gradient gives the first colour.
  scene::Op lin;
  lin.Paint = scene::kPaintLinear;
  lin.Color = {255, 0, 0, 255};
  lin.Color2 = {0, 0, 255, 255};
  lin.Gradient = {5, 5, 5, 5};
  EXPECT_FLOAT_EQ(newPainter(lin, {}, 1).at(100, 100)[0], 1);
}

TEST(Painter, OklabEndpointsRoundTrip) {
  scene::Op op;
  op.Paint = scene::kPaintLinearOklab;
  op.Color = {200, 40, 10, 255};
  op.Color2 = {10, 90, 250, 255};
  op.Gradient = {0, 0, 100, 0};
  const painter p = newPainter(op, {}, 1);
  const RGBA a = p.at(0, 0), b = p.at(100, 0);
  EXPECT_NEAR(a[0], 200 / 255.0f, 2e-3);
  EXPECT_NEAR(a[1], 40 / 255.0f, 2e-3);
  EXPECT_NEAR(b[2], 250 / 255.0f, 2e-3);
  EXPECT_NEAR(srgb(0.5f), toSRGB(0.5f), 1e-5);
}

TEST(Dash, TopBorderSegments) {
  // 30 px long, 2 wide: 3 dashes of 6 px separated by gaps of 6.
  const scene::Rect r{0, 0, 30, 20};
  const std::array<float, 4> w{2, 0, 0, 0};
  EXPECT_FLOAT_EQ(dash(r, 3, 1, w), 1);   // First dash.
  EXPECT_FLOAT_EQ(dash(r, 9, 1, w), 0);   // First gap.
  EXPECT_FLOAT_EQ(dash(r, 15, 1, w), 1);  // Second dash.
  EXPECT_FLOAT_EQ(dash(r, 27, 1, w), 1);  // Last dash.
  EXPECT_FLOAT_EQ(dash(r, 6, 1, w), 0.5f);  // Edge of a dash.
}

TEST(Blend, Routines) {
  uint8_t p[4] = {0, 0, 0, 255};
  blend(p, 0.5f, 1, 1, 1, 1);  // Half white over opaque black.
  EXPECT_EQ(p[0], 128);
  EXPECT_EQ(p[3], 255);
  uint8_t row[16] = {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255};
  blendSpan(row, 1, 3, 1, {1, 0, 0, 1});
  EXPECT_EQ(row[0], 10);  // Outside the span.
  EXPECT_EQ(row[4 + 2], 255);
  EXPECT_EQ(row[4 + 0], 0);
  EXPECT_EQ(row[12], 10);
  blendSpan(row, 0, 1, 0.5f, {0, 0, 1, 1});  // Half blue: B = 128 + div255(10 * 127).
  EXPECT_EQ(row[0], 128 + div255(10 * 127));
  EXPECT_EQ(row[3], 255);
}

// Translucent spans are blended several pixels at a time with a pixel-by-pixel
// tail: every length and start gives each byte min(255, source + dest * (255 -
// alpha) / 255), the source and alpha bytes rounded.
TEST(Blend, TranslucentSpansOfEveryLength) {
  struct Case {
    float a;
    RGBA c;
  };
  const Case kCases[] = {
      {1, {0.2f, 0.4f, 0.6f, 0.65f}},
      {0.3f, {1, 1, 1, 1}},
      {0.77f, {0.05f, 0, 0.5f, 0.5f}},
      {1, {0, 0, 0, 0.01f}},
  };
  for (const Case& c : kCases) {
    const uint32_t sa = static_cast<uint32_t>(255 * c.c[3] * c.a + 0.5f);
    const uint32_t src[4] = {q(c.c[2] * c.a), q(c.c[1] * c.a), q(c.c[0] * c.a), sa};
    for (int64_t from = 0; from < 3; from++) {
      for (int64_t n = 1; n <= 11; n++) {
        uint8_t row[4 * 16];
        for (int i = 0; i < 4 * 16; i++) row[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
        uint8_t want[4 * 16];
        std::memcpy(want, row, sizeof row);
        for (int64_t i = 4 * from; i < 4 * (from + n); i++) {
          want[i] = static_cast<uint8_t>(std::min<uint32_t>(255, src[i % 4] + div255(want[i] * (255 - sa))));
        }
        blendSpan(row, from, from + n, c.a, c.c);
        for (int i = 0; i < 4 * 16; i++) {
          ASSERT_EQ(row[i], want[i]) << "alpha " << c.c[3] << " from " << from << " length " << n << " byte " << i;
        }
      }
    }
  }
}

TEST(Fill, BorderRules) {
  // A transparent border colour draws no border at all.
  Band b(20, 20);
  scene::Op op = FillOp({2, 2, 16, 16}, {0, 0, 255, 255});
  op.Border = {2, 0, 0, 0};
  op.BorderColor = {255, 0, 0, 0};
  b.r.fill(op);
  EXPECT_EQ(b.at(10, 2), (Px{255, 0, 0, 255}));
  // An opaque border colours its ring, and the body fills the inside.
  op.BorderColor = {255, 0, 0, 255};
  b.r.fill(op);
  EXPECT_EQ(b.at(10, 2), (Px{0, 0, 255, 255}));
  EXPECT_EQ(b.at(10, 10), (Px{255, 0, 0, 255}));
}

// A pixel half covered by a clip and inside a border is blended once: with a
// body and border of the same colour it gets exactly half the colour.
TEST(Fill, PartlyClippedBorderBlendsOnce) {
  Band b(20, 20);
  scene::Op clipOp;
  clipOp.Kind = scene::kOpPushClip;
  clipOp.Rect = {0, 0, 10.5f, 20};
  b.r.pushClip(clipOp);
  scene::Op op = FillOp({0, 0, 20, 20}, {255, 255, 255, 255});
  op.Border = {0, 0, 0, 12};
  op.BorderColor = {255, 255, 255, 255};
  b.r.fill(op);
  EXPECT_EQ(b.at(10, 5), (Px{128, 128, 128, 128}));
  EXPECT_EQ(b.at(9, 5), (Px{255, 255, 255, 255}));
  EXPECT_EQ(b.at(11, 5), (Px{0, 0, 0, 0}));
}

TEST(Fill, GradientAndOpacity) {
  Band b(10, 4);
  scene::Op op = FillOp({0, 0, 10, 4}, {0, 0, 0, 255});
  op.Paint = scene::kPaintLinear;
  op.Color2 = {255, 255, 255, 255};
  op.Gradient = {0, 0, 10, 0};
  b.r.fill(op);
  EXPECT_EQ(b.at(0, 0)[0], q(0.05f));
  EXPECT_EQ(b.at(9, 0)[0], q(0.95f));
  // Opacity 0 draws like 1; 0.5 at half.
  Band c(4, 4);
  scene::Op solid = FillOp({0, 0, 4, 4}, {255, 0, 0, 255});
  solid.Opacity = 0;
  c.r.fill(solid);
  EXPECT_EQ(c.at(1, 1), (Px{0, 0, 255, 255}));
  Band d(4, 4);
  solid.Opacity = 0.5f;
  d.r.fill(solid);
  EXPECT_EQ(d.at(1, 1), (Px{0, 0, 128, 128}));
}

// A gradient running across the rectangle has one colour per column, which the
// fill evaluates once for all rows: every pixel must still get its own
// column's colour, also at partly covered edges and where a clip cuts the rows.
TEST(Fill, HorizontalGradientsGiveEachColumnItsColour) {
  struct Case {
    const char* name;
    uint8_t paint;
    scene::Rect rect;
    float radius;
    float clip_x;  // left edge of a clip, 0 for none
  };
  const Case kCases[] = {
      {"two colours", scene::kPaintLinear, {2, 1, 24, 10}, 0, 0},
      {"two colours in Oklab", scene::kPaintLinearOklab, {2, 1, 24, 10}, 0, 0},
      {"stops", scene::kPaintStops, {2, 1, 24, 10}, 0, 0},
      {"stops in Oklab", scene::kPaintStopsOklab, {2, 1, 24, 10}, 0, 0},
      {"half-covered edge columns", scene::kPaintStops, {2.5f, 1, 23, 10}, 0, 0},
      {"rounded corners", scene::kPaintStopsOklab, {2, 1, 24, 10}, 3, 0},
      {"clipped on the left", scene::kPaintStops, {2, 1, 24, 10}, 0, 9},
      {"clipped, two colours", scene::kPaintLinearOklab, {2.5f, 1, 23, 10}, 0, 9},
  };
  for (const Case& c : kCases) {
    Band b(30, 12);
    b.fillAll({40, 80, 120, 255});
    b.s.Stops = {{{255, 255, 255, 30}, 0.1f}, {{255, 255, 255, 90}, 0.45f}, {{20, 200, 90, 200}, 0.8f}};
    scene::Op op = FillOp(c.rect, {200, 30, 10, 160});
    op.Paint = c.paint;
    op.Color2 = {10, 90, 250, 230};
    op.Stops = {0, 3};
    op.Gradient = {c.rect.X, 6, c.rect.X + c.rect.W, 6};
    op.Radii = {c.radius, c.radius, c.radius, c.radius};
    if (c.clip_x > 0) {
      scene::Op clipOp;
      clipOp.Kind = scene::kOpPushClip;
      clipOp.Rect = {c.clip_x, 0, 30 - c.clip_x, 12};
      b.r.pushClip(clipOp);
    }
    b.r.fill(op);
    const painter paint = newPainter(op, b.s.Stops, 1);
    const float left = std::max(c.rect.X, c.clip_x), right = c.rect.X + c.rect.W;
    int checked = 0;
    // Rows clear of the corners; columns inside, or half covered at the edges.
    for (int64_t y = static_cast<int64_t>(c.rect.Y + c.radius); y < static_cast<int64_t>(c.rect.Y + c.rect.H - c.radius); y++) {
      for (int64_t x = 0; x < 30; x++) {
        const float px = static_cast<float>(x), cx = px + 0.5f;
        const float cover = std::min(px + 1, right) - std::max(px, left);
        if (cover != 1 && cover != 0.5f) continue;
        uint8_t want[4] = {40, 80, 120, 255};
        blend(want, cover, paint.at(cx, static_cast<float>(y) + 0.5f));
        EXPECT_EQ(b.at(x, y), (Px{want[0], want[1], want[2], want[3]})) << c.name << " at " << x << "," << y;
        checked++;
      }
    }
    EXPECT_GT(checked, 0) << c.name;
  }
}

}  // namespace
}  // namespace vesk::raster
