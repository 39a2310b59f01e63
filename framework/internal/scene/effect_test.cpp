/*
 * Checks the effect geometry and record handling against values worked out by hand, mostly as
 * tables of named cases whose name is printed on failure. The backdrop tests cover planning and
 * sampling separately: BackdropOf is checked on its numbers alone, while Sample runs on a small
 * synthetic image built by Texels. The record tests point spans at local arrays, which stay alive
 * for as long as the ops that view them are used. Edge cases such as NaN, infinity, short buffers
 * and partial records sit beside the ordinary ones.
 */
#include "framework/internal/scene/effect.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::scene {
namespace {

TEST(BackdropOf, Geometry) {
  struct Case {
    const char* name;
    float blur;
    int64_t down;
    float sigma;
    int64_t radius;
    IRect area;  // For r = (100, 100, 50, 20) in a 1000 x 1000 target.
  };
  // The areas follow from a margin of down * (radius + 1) on each side. Blur 8 gives 4 * 7 = 28,
  // so 100..150 becomes 72..178. Blur 100 gives 8 * 39 = 312, which passes the target's left and
  // top edges and is cut to 0 there. The pair 3.99 and 4 straddles the first step in Down.
  const Case kCases[] = {
      {"no blur", 0, 1, 0, 0, IRect::Of(99, 99, 151, 121)},
      {"negative blur", -3, 1, 0, 0, IRect::Of(99, 99, 151, 121)},
      {"just below 4", 3.99f, 1, std::sqrt(3.99f * 3.99f - 1 / 12.0f), 12, IRect::Of(87, 87, 163, 133)},
      {"4", 4, 2, std::sqrt(16 - 4 / 12.0f) / 2, 6, IRect::Of(86, 86, 164, 134)},
      {"8", 8, 4, std::sqrt(64 - 16 / 12.0f) / 4, 6, IRect::Of(72, 72, 178, 148)},
      {"16", 16, 8, std::sqrt(256 - 64 / 12.0f) / 8, 6, IRect::Of(44, 44, 206, 176)},
      {"100", 100, 8, std::sqrt(10000 - 64 / 12.0f) / 8, 38, IRect::Of(0, 0, 462, 432)},
  };
  for (const Case& c : kCases) {
    const Backdrop b = BackdropOf(1000, 1000, {100, 100, 50, 20}, c.blur);
    EXPECT_EQ(b.Down, c.down) << c.name;
    EXPECT_NEAR(b.Sigma, c.sigma, 1e-5) << c.name;
    EXPECT_EQ(b.Radius, c.radius) << c.name;
    EXPECT_EQ(b.Area, c.area) << c.name;
  }
  // Blur 4 leaves a margin of Down x (Radius + 1) = 14 pixels.
  EXPECT_NEAR(BackdropOf(1000, 1000, {0, 0, 1, 1}, 4).Sigma, 1.979f, 1e-3);
}

TEST(BackdropOf, CutAtTheTarget) {
  const Backdrop edge = BackdropOf(100, 80, {90, -5, 20, 20}, 0);
  // Without blur the margin is 1, so the area would be 89..111 by -6..16 before it is cut to the
  // 100 x 80 target.
  EXPECT_EQ(edge.Area, IRect::Of(89, 0, 100, 16));
  const Backdrop out = BackdropOf(100, 80, {300, 300, 10, 10}, 4);
  EXPECT_TRUE(out.Area.Empty());
  EXPECT_EQ(out.Size(), (IPoint{0, 0}));
  // Size rounds up per Down.
  Backdrop b;
  b.Area = IRect::Of(0, 0, 9, 4);
  b.Down = 4;
  EXPECT_EQ(b.Size(), (IPoint{3, 1}));
  // Non-finite input yields a usable (empty or clipped) area, not a crash.
  const float inf = std::numeric_limits<float>::infinity();
  // An infinite blur would satisfy the doubling condition for ever, so this shows that the cap of
  // 8 ends the loop.
  const Backdrop huge = BackdropOf(100, 100, {0, 0, 10, 10}, inf);
  EXPECT_EQ(huge.Down, 8);
  EXPECT_TRUE(BackdropOf(100, 100, {std::nanf(""), 0, 10, 10}, 2).Area.Empty());
}

TEST(ImageArea, NegativeSizesMirror) {
  // A negative size extends left and up from the given corner: x = 30 with width -10 covers
  // 20..30.
  EXPECT_EQ(ImageArea(100, 100, {30, 40, -10, -20}), ImageArea(100, 100, {20, 20, 10, 20}));
  EXPECT_EQ(ImageArea(100, 100, {10.5f, 0.2f, 5, 5}), IRect::Of(10, 0, 16, 6));
  EXPECT_EQ(ImageArea(50, 50, {40, 40, 30, 30}), IRect::Of(40, 40, 50, 50));
  EXPECT_TRUE(ImageArea(50, 50, {60, 60, 5, 5}).Empty());
}

TEST(BlurWeight, Table) {
  EXPECT_EQ(BlurWeight(3, 0), 1);
  EXPECT_EQ(BlurWeight(3, -1), 1);
  EXPECT_EQ(BlurWeight(0, 2), 1);
  // The exponent is -(2 * 2) / (2 * 2 * 2) = -0.5.
  EXPECT_FLOAT_EQ(BlurWeight(2, 2), static_cast<float>(std::exp(-0.5)));
  EXPECT_EQ(BlurWeight(-2, 2), BlurWeight(2, 2));
}

// Builds a backdrop whose red is the column and green the row, so a sampled colour reads directly
// as a position in texels. Blue is constant and shows that the filter weights add up to 1. The
// corner at (10, 20) and a Down of 2 make a mistake in offset or scale visible; column i has its
// centre at x = 10 + 2 * (i + 0.5).
BackdropImage Texels(int64_t w, int64_t h) {
  BackdropImage b;
  b.Area = IRect::Of(10, 20, 10 + 2 * w, 20 + 2 * h);
  b.Down = 2;
  b.W = w;
  b.H = h;
  b.Pix.resize(static_cast<size_t>(w * h * 4));
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) {
      float* p = &b.Pix[static_cast<size_t>((y * w + x) * 4)];
      p[0] = static_cast<float>(x);
      p[1] = static_cast<float>(y);
      p[2] = 0.5f;
      p[3] = 1;
    }
  }
  return b;
}

TEST(BackdropImage, Sample) {
  const BackdropImage b = Texels(4, 3);
  struct Case {
    const char* name;
    float x, y;
    float r, g;
  };
  // Expected values are the texel position less one half, held to 0..3 across and 0..2 down. For
  // 3.25 across that is 2.75, a blend of a quarter of column 2 and three quarters of column 3. The
  // cases at 1e9 and beyond exceed the integer range in Sample and so exercise its floating-point
  // branch.
  const Case kCases[] = {
      {"texel centre", 10 + 2 * 1.5f, 20 + 2 * 2.5f, 1, 2},
      {"between texels", 10 + 2 * 2.0f, 20 + 2 * 1.5f, 1.5f, 1},
      {"left of the image", -100, 20 + 2 * 0.5f, 0, 0},
      {"right and below", 1000, 1000, 3, 2},
      {"just left of the first centre", 10 + 2 * 0.25f, 20 + 2 * 2.5f, 0, 2},
      {"between the last two centres", 10 + 2 * 3.25f, 20 + 2 * 2.0f, 2.75f, 1.5f},
      {"far left and above", -1e9f, -3e9f, 0, 0},
      {"far right and below", 1e9f, 3e38f, 3, 2},
  };
  for (const Case& c : kCases) {
    const auto got = b.Sample(c.x, c.y);
    EXPECT_FLOAT_EQ(got[0], c.r) << c.name;
    EXPECT_FLOAT_EQ(got[1], c.g) << c.name;
    EXPECT_FLOAT_EQ(got[2], 0.5f) << c.name;
  }
  // The transform maps local points first.
  BackdropImage t = Texels(4, 3);
  // Local (3, 1) moves to (13, 21), the centre of column 1 in row 0.
  t.Transform = Affine::Translation(10, 20);
  const auto got = t.Sample(2 * 1.5f, 2 * 0.5f);
  EXPECT_FLOAT_EQ(got[0], 1);
  EXPECT_FLOAT_EQ(got[1], 0);
  // Missing texels read as black instead of out of bounds.
  BackdropImage short_pix = Texels(4, 3);
  // A 4 x 3 image needs 48 floats, so 10 must trigger the size check.
  short_pix.Pix.resize(10);
  EXPECT_EQ(short_pix.Sample(12, 22)[0], 0);
}

TEST(SDRoundRect, Table) {
  const Rect r{0, 0, 100, 50};
  struct Case {
    const char* name;
    float x, y;
    Quad radii;
    float want;
  };
  // The corner of the box lies 10 * sqrt(2) from the arc's centre at (10, 10), and the arc itself
  // is 10 away from it.
  const float corner = 10 * (std::sqrt(2.0f) - 1);
  // In the last case only the top-left radius is set, so the top-right corner is square and its
  // tip lies exactly on the edge.
  const Case kCases[] = {
      {"centre, square corners", 50, 25, {0, 0, 0, 0}, -25},
      {"on the top edge", 50, 0, {0, 0, 0, 0}, 0},
      {"outside the right edge", 110, 25, {0, 0, 0, 0}, 10},
      {"top-left corner point", 0, 0, {10, 0, 0, 0}, corner},
      {"bottom-right corner point", 100, 50, {0, 0, 10, 0}, corner},
      {"top-right uses its own radius", 100, 0, {10, 0, 0, 0}, 0},
  };
  for (const Case& c : kCases) EXPECT_NEAR(SDRoundRect(r, c.x, c.y, c.radii), c.want, 1e-4) << c.name;

  // A box a billion pixels tall, such as a long list's background: its near
  // edges keep their fractions however far the opposite sides lie.
  const Rect tall{0, 0, 40, 1e9f};
  // Floats near 1e9 are 64 apart, so a distance of 0.25 survives only if the far side stays out of
  // the sum.
  EXPECT_NEAR(SDRoundRect(tall, 20, 0.25f, {}), -0.25f, 1e-4);
  EXPECT_NEAR(SDRoundRect(tall, 0.75f, 10, {}), -0.75f, 1e-4);
  EXPECT_NEAR(SDRoundRect(tall, 4, 4, {8, 8, 8, 8}), 4 * std::sqrt(2.0f) - 8, 1e-4);
}

TEST(EffectOp, InstanceRect) {
  std::vector<uint32_t> words;
  // Two records of seven words. Record 1 starts at the eighth value, so its rectangle is 10, 20,
  // 30, 40 and its extra floats are 50 and 60; a record 2 would start at the very end.
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 0.0f}) {
    words.push_back(std::bit_cast<uint32_t>(f));
  }
  EffectOp e;
  e.Instances = words;
  e.InstanceWords = 7;
  const auto r = e.InstanceRect(1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->Rect.X, 10);
  EXPECT_EQ(r->Rect.H, 40);
  EXPECT_EQ(r->Extra[1], 60);
  EXPECT_FALSE(e.InstanceRect(2).has_value());
  EXPECT_FALSE(e.InstanceRect(-1).has_value());
  e.InstanceWords = 3;
  EXPECT_FALSE(e.InstanceRect(0).has_value()) << "fewer than 6 words is no instancing";
}

// Partial trailing records are not instances, and a record's own data never
// reaches past Instances.
TEST(EffectOp, InstanceCountAndData) {
  std::vector<uint32_t> words(17);
  // Each word holds its own index, so the expected data below are simply word positions.
  for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<uint32_t>(i);
  struct Case { int32_t per; int64_t count; int64_t record; std::vector<uint32_t> data; };
  // With 8 words per record, 17 words make two records and one left over. At 6 a record is all
  // rectangle and extras, so its data is empty; at 18 not even one record fits.
  const Case kCases[] = {
      {8, 2, 1, {14, 15}}, {8, 2, 2, {}}, {6, 2, 0, {}}, {5, 0, 0, {}}, {17, 1, 0, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {18, 0, 0, {}},      {8, 2, -1, {}},
  };
  for (const Case& c : kCases) {
    EffectOp e;
    e.Instances = words;
    e.InstanceWords = c.per;
    EXPECT_EQ(e.InstanceCount(), c.count) << c.per;
    auto d = e.InstanceData(c.record);
    EXPECT_EQ(std::vector<uint32_t>(d.begin(), d.end()), c.data) << c.per << " " << c.record;
  }
}

TEST(EffectOp, Same) {
  auto fx = std::make_shared<Effect>();
  const uint32_t u1[] = {1, 2}, u2[] = {1, 3}, inst[] = {0, 0, 0, 0, 0, 0};
  EffectOp base;
  base.Effect = fx;
  base.Blur = 4;
  base.Params[2][1] = 0.5f;
  base.Uniforms = u1;
  base.Glyphs = {3, 5};
  EXPECT_TRUE(base.Same(base));
  struct Case {
    const char* name;
    void (*change)(EffectOp&);
    bool want;
  };
  // The lambdas below convert to plain function pointers and so cannot capture; static pointers
  // let them reach the local arrays.
  static const uint32_t* g_u2 = u2;
  static const uint32_t* g_inst = inst;
  const Case kCases[] = {
      {"other effect", [](EffectOp& e) { e.Effect = std::make_shared<Effect>(); }, false},
      {"blur", [](EffectOp& e) { e.Blur = 5; }, false},
      {"param NaN", [](EffectOp& e) { e.Params[0][0] = std::nanf(""); }, false},
      {"uniform word", [](EffectOp& e) { e.Uniforms = std::span<const uint32_t>(g_u2, 2); }, false},
      {"fewer uniforms", [](EffectOp& e) { e.Uniforms = e.Uniforms.subspan(0, 1); }, false},
      {"glyphs moved, same length", [](EffectOp& e) { e.Glyphs = {10, 12}; }, true},
      {"glyphs longer", [](EffectOp& e) { e.Glyphs = {3, 6}; }, false},
      {"glyphs empty", [](EffectOp& e) { e.Glyphs = {0, 0}; }, false},
      {"origin", [](EffectOp& e) { e.Origin[1] = 1; }, false},
      {"instance", [](EffectOp& e) { e.Instance = 2; }, false},
      {"instances", [](EffectOp& e) { e.Instances = std::span<const uint32_t>(g_inst, 6); }, false},
      {"wide uniforms", [](EffectOp& e) { e.WideUniforms = std::span<const uint32_t>(g_u2, 1); }, false},
      {"image", [](EffectOp& e) { e.Images[3] = Image::Make(1, 1, std::vector<uint8_t>(4)); }, false},
  };
  for (const Case& c : kCases) {
    EffectOp other = base;
    c.change(other);
    EXPECT_EQ(base.Same(other), c.want) << c.name;
    // Compared both ways round, because the result must not depend on which record is the
    // receiver.
    EXPECT_EQ(other.Same(base), c.want) << c.name;
  }
  EffectOp with_image = base;
  with_image.Images[0] = Image::Make(1, 1, std::vector<uint8_t>(4));
  EXPECT_FALSE(with_image.Same(with_image)) << "image contents cannot be compared";
}

TEST(ShaderLayout, Pack) {
  ShaderLayout l;
  // There are five offsets but four words, so bytes 4 to 7 stay zero. The third word is cut at the
  // end of the buffer. The fourth, at -2, is dropped whole, although its upper two bytes would
  // fall on 0 and 1.
  l.Lanes = {0, 8, 14, -2, 4};
  l.Size = 16;
  const uint32_t words[] = {0x04030201, 0x08070605, 0x0c0b0a09, 0xffffffff};
  const std::vector<uint8_t> got = l.Pack(words);
  const std::vector<uint8_t> want = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 9, 10};
  EXPECT_EQ(got, want);
}

// EmbeddedCode keeps only a pointer, so the array needs static lifetime.
constexpr uint8_t kBlob[] = {0xde, 0xad, 0xbe, 0xef};

TEST(EffectCode, CompiledOnlyWhenTheDigestMatches) {
  EffectCode c;
  c.Source = "float4 main() { return 0; }";
  c.Compiled = EmbeddedCode::Of(kBlob);
  c.Sum = "abc";
  EXPECT_EQ(c.CompiledFor("abc").size(), 4u);
  EXPECT_TRUE(c.CompiledFor("abd").empty());
  EXPECT_TRUE(c.CompiledFor("").empty());
  c.Sum.clear();
  EXPECT_TRUE(c.CompiledFor("").empty()) << "no digest, no trust";
  EffectCode none;
  none.Sum = "abc";
  // A matching digest is not enough when there are no bytes to hand out.
  EXPECT_TRUE(none.CompiledFor("abc").empty());
}

}  // namespace
}  // namespace vesk::scene
