/*
 * Draws runs of a single glyph and checks pixels, often just their alpha, against values worked
 * out from the geometry. A mask or colour atlas is filled from its origin, Glyph describes a white
 * glyph of a given size, and OneGlyphRun stores it in the scene and returns an op spanning only
 * that glyph. The op's transform is set before drawing, and the atlas must be in the scene by
 * then, or the glyph is skipped. The band test goes through the whole drawer instead of calling
 * transformedGlyphs itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "framework/internal/raster/raster_testutil.h"
#include "framework/internal/scene/atlas.h"
#include "framework/internal/scene/differ.h"

namespace vesk::raster {
namespace {

using testing::Band;
using testing::Px;

std::shared_ptr<scene::Atlas> MaskWith(int w, int h, uint8_t v) {
  auto a = std::make_shared<scene::Atlas>(1, 256, 256);
  std::vector<uint8_t> pix(static_cast<size_t>(w * h), v);
  a->Put(0, 0, w, h, pix, w);
  return a;
}

// The scene keeps its own copy of g, so the glyph has to be complete before this call.
scene::Op OneGlyphRun(scene::Scene& s, const scene::Glyph& g) {
  s.Glyphs.push_back(g);
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = static_cast<int32_t>(s.Glyphs.size() - 1);
  op.End = op.Start + 1;
  return op;
}

scene::Glyph Glyph(int w, int h) {
  scene::Glyph g;
  g.UW = static_cast<uint16_t>(w);
  g.VH = static_cast<uint16_t>(h);
  g.W = w;
  g.H = h;
  g.Color = {255, 255, 255, 255};
  return g;
}

// The glyph covers x from 2.25 to 10.25. Its scale is exactly 1, so it is sampled bilinearly and
// the soft edges come from transformedCoverage.
TEST(TransformedGlyphs, SubpixelTranslation) {
  Band b(20, 10);
  b.s.MaskAtlas = MaskWith(8, 8, 255);
  scene::Glyph g = Glyph(8, 8);
  g.X = 2;
  g.Y = 1;
  scene::Op op = OneGlyphRun(b.s, g);
  op.Transform = scene::Affine::Translation(0.25f, 0);
  b.r.transformedGlyphs(op);
  EXPECT_EQ(b.at(5, 4)[3], 255);
  // The left edge is anti-aliased: column 2 is three quarters covered.
  EXPECT_NEAR(b.at(2, 4)[3], 191, 2);
  // Column 10 is covered for its first quarter: 0.25 * 255 is about 64.
  EXPECT_NEAR(b.at(10, 4)[3], 64, 2);
  EXPECT_EQ(b.at(11, 4)[3], 0);
}

TEST(TransformedGlyphs, AreaModeNearUnitScale) {
  // A glyph of alternating columns scaled by 0.95 is box filtered.
  auto a = std::make_shared<scene::Atlas>(1, 64, 64);
  std::vector<uint8_t> pix(16 * 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) pix[y * 16 + x] = x % 2 ? 255 : 0;
  a->Put(0, 0, 16, 16, pix, 16);
  // 1.0526 is 1 / 0.95, the texels one device pixel spans at this scale. The box lies half over
  // blank column 4 and half over inked column 5.
  const atlasValue v = atlasArea(*a, 0, 0, 16, 16, 5.0f, 5.0f, 1.0526f, 1.0526f);
  EXPECT_NEAR(v[0], 0.5f, 0.03f);
  const atlasValue corner = atlasSample(*a, 0, 0, 16, 16, 1.5f, 1.5f);
  EXPECT_FLOAT_EQ(corner[0], 1);
  Band b(20, 20);
  b.s.MaskAtlas = a;
  scene::Op op = OneGlyphRun(b.s, Glyph(16, 16));
  op.Transform = scene::Affine::Scale(0.95f, 0.95f);
  b.r.transformedGlyphs(op);
  int mid = 0;
  // Counts grey pixels, which show that neighbouring columns were mixed: at x = 7 the box runs
  // from about 7.37 to 8.42, six tenths of it over inked column 7.
  for (int x = 0; x < 15; x++) mid += b.at(x, 5)[3] > 40 && b.at(x, 5)[3] < 215;
  EXPECT_GT(mid, 3);
}

TEST(TransformedGlyphs, RangeBeyondGlyphsDrawsNothing) {
  Band b(10, 10);
  b.s.MaskAtlas = MaskWith(4, 4, 255);
  scene::Op op = OneGlyphRun(b.s, Glyph(4, 4));
  // The scene holds one glyph, so this end is out of range and even the glyph that exists is not
  // drawn.
  op.End = 5;
  op.Transform = scene::Rotation(10);
  b.r.transformedGlyphs(op);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 10; x++) ASSERT_EQ(b.at(x, y)[3], 0);
}

TEST(TransformedGlyphs, RotatedLargeGlyphUsesCells) {
  // A 64 x 64 glyph with ink only in its top-left tile.
  auto a = std::make_shared<scene::Atlas>(1, 128, 128);
  std::vector<uint8_t> pix(64 * 64, 0);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) pix[y * 64 + x] = 255;
  a->Put(0, 0, 64, 64, pix, 64);
  Band b(120, 120);
  b.s.MaskAtlas = a;
  // A background other than 0 makes untouched pixels recognisable.
  b.fillAll({3, 3, 3, 3});
  scene::Glyph g = Glyph(64, 64);
  scene::Op op = OneGlyphRun(b.s, g);
  op.Transform = scene::Rotation(30);
  op.Transform.X = 40;
  op.Transform.Y = 10;
  const scene::Affine inv = *op.Transform.Inverse();
  const auto [cells, cols] = b.r.inkCells(*a, b.s.Glyphs[0], op.Transform, inv, 0, 0, 120, 120, 0, 0, 64, 64);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cols, 8);
  // The last cell starts at pixel 112 both ways, out of reach of the inked tile even with its
  // margins.
  EXPECT_FALSE(cells[7 * 8 + 7]);
  b.r.transformedGlyphs(op);
  EXPECT_EQ(b.at(100, 100), (Px{3, 3, 3, 3}));  // Far from the ink: untouched.
  // (4, 4) is the middle of the 8 x 8 ink, well away from its soft edges.
  const scene::PointF p = op.Transform.Point(4, 4);
  EXPECT_GT(b.at(static_cast<int64_t>(p.X), static_cast<int64_t>(p.Y))[3], 200);
}

// A glyph magnified 20 times and placed at 3.45 is drawn from row 60 on, in
// the band above the one its unrounded position reaches: parallel bands must
// still draw those rows.
TEST(TransformedGlyphs, MagnifiedGlyphDrawnWholeAcrossBands) {
  scene::Scene s;
  s.Reset(1920, 1080, {0, 0, 0, 255});
  s.MaskAtlas = MaskWith(8, 8, 255);
  scene::Glyph g = Glyph(8, 8);
  g.X = 3.45f;
  g.Y = 3.45f;
  scene::Op run = OneGlyphRun(s, g);
  run.Transform = scene::Affine::Scale(20, 20);
  s.Ops.push_back(run);
  scene::Differ diff;
  diff.Reach = 1;
  diff.Diff(s);
  Image par, ser;
  par.Resize(1920, 1080);
  ser.Resize(1920, 1080);
  drawer dp, ds;
  dp.procs = 8;
  ds.procs = 1;
  dp.draw(par, s, IRect::Of(0, 0, 1920, 1080), diff.Bounds());
  ds.draw(ser, s, IRect::Of(0, 0, 1920, 1080), diff.Bounds());
  // With a single worker both images would be drawn alike and the comparison would prove nothing.
  ASSERT_GT(dp.lastPlan.workers, 1);
  // Row 61 lies between 60, where the rounded glyph starts, and 69, where the unrounded one would.
  EXPECT_EQ(testing::PxAt(ser, 100, 61), (Px{255, 255, 255, 255}));
  EXPECT_EQ(testing::PxAt(par, 100, 61), (Px{255, 255, 255, 255}));
  EXPECT_EQ(std::memcmp(par.Pix, ser.Pix, static_cast<size_t>(par.Len())), 0);
}

TEST(TransformedGlyphs, PaintColourAndSubpixel) {
  // A gradient-painted coverage glyph takes the painter's colour.
  Band b(20, 20);
  b.s.MaskAtlas = MaskWith(8, 8, 255);
  scene::Op op = OneGlyphRun(b.s, Glyph(8, 8));
  // The quarter turn sends (x, y) to (10 - y, x), so pixel (6, 4) shows the glyph near (4.5, 3.5),
  // well inside it.
  op.Transform = scene::Rotation(90);
  op.Transform.X = 10;
  op.Paint = scene::kPaintLinear;
  // Both colours are the same, so the result does not hang on the place along the gradient; green
  // instead of the glyph's white shows the painter was used.
  op.Color = {0, 255, 0, 255};
  op.Color2 = {0, 255, 0, 255};
  op.Gradient = {0, 0, 1, 0};
  b.r.transformedGlyphs(op);
  EXPECT_EQ(b.at(6, 4), (Px{0, 255, 0, 255}));
  // A subpixel glyph under rotation is the average of its three channels.
  Band c(20, 20);
  auto col = std::make_shared<scene::Atlas>(4, 64, 64);
  std::vector<uint8_t> pix(8 * 8 * 4);
  for (size_t i = 0; i < pix.size(); i += 4) {
    pix[i] = 255;
    pix[i + 1] = 0;
    pix[i + 2] = 0;
  }
  // The stride is in bytes: 8 texels of 4 bytes make 32.
  col->Put(0, 0, 8, 8, pix, 32);
  c.s.ColorAtlas = col;
  scene::Glyph g = Glyph(8, 8);
  g.Subpixel = true;
  scene::Op sp = OneGlyphRun(c.s, g);
  sp.Transform = op.Transform;
  c.r.transformedGlyphs(sp);
  EXPECT_EQ(c.at(6, 4)[3], 85);  // One third.
}

}  // namespace
}  // namespace vesk::raster
