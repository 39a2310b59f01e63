/*
 * Checks the small decisions behind a frame: which class an instance falls in, how batches report
 * classes, how large the stop and backdrop textures are, and how pixels and source text are
 * prepared. Classification rows start from the plain instance of Box() and change a few fields, so
 * a failure points at those fields. Pixel tests build RGBA data through Gray() and compare whole
 * buffers. Each test makes its own objects, so they can run in any order.
 */
#include "framework/internal/gpu/gpu.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk::gpu {
namespace {

// The baseline must classify as plain, since rows of the ClassOf table change only what they test.
// The two transform rows hold the identity with no offset, and Params carries the kind in slot 0
// and full opacity in slot 3.
Instance Box() {
  Instance in{};
  in.Rect = {0, 0, 10, 10};
  in.Params = {kKindBox, 0, 0, 1};
  in.Transform0 = {1, 0, 0, 0};
  in.Transform1 = {0, 1, 0, 0};
  return in;
}

TEST(ClassOf, ByKindAndFields) {
  struct Case {
    const char* name;
    void (*edit)(Instance&);
    Class want;
    bool cont;
  };
  // A negative radius marks a continuous corner, and the flag is reported beside the class. The -0
  // row needs a numeric comparison: -0.0f is not less than zero, though its sign bit is set. The
  // transformed row has radii of -4 yet wants false, because the general class does not report the
  // flag there.
  const Case kCases[] = {
      {"plain box", [](Instance&) {}, kClassPlain, false},
      {"half opacity", [](Instance& in) { in.Params[3] = 0.5f; }, kClassFill, false},
      {"thin border", [](Instance& in) { in.UV[1] = 0.01f; }, kClassFill, false},
      {"painted", [](Instance& in) { in.Params[2] = 1; }, kClassFill, false},
      {"radii -0 not continuous", [](Instance& in) { in.Radii = {-0.0f, -0.0f, -0.0f, -0.0f}; },
       kClassPlain, false},
      {"radius -4 continuous", [](Instance& in) { in.Radii = {-4, -4, -4, -4}; }, kClassPlain,
       true},
      {"inner negative", [](Instance& in) { in.Inner[2] = -1; }, kClassPlain, true},
      {"transformed", [](Instance& in) { in.Transform0[3] = 1; in.Radii = {-4, -4, -4, -4}; },
       kClassGeneral, false},
      {"shadow", [](Instance& in) { in.Params[0] = kKindShadow; }, kClassShadow, false},
      {"mask glyph, analytic continuous clip",
       [](Instance& in) { in.Params[0] = kKindGlyph; in.ClipRadii = {-3, -3, -3, -3}; },
       kClassGlyph, true},
      {"colour glyph", [](Instance& in) { in.Params[0] = kKindColorGlyph; }, kClassImage, false},
      {"image, continuous radii",
       [](Instance& in) { in.Params[0] = kKindImage; in.Radii = {-2, -2, -2, -2}; },
       kClassImage, true},
      // In mode 1 ClipRadii are not radii, whatever they hold.
      {"image, mask clip",
       [](Instance& in) {
         in.Params[0] = kKindImage;
         // This slot selects the clip mode. The mask glyph row above leaves it 0, and there the
         // same ClipRadii of -3 do count as continuous.
         in.Transform1[3] = 1;
         in.ClipRadii = {-3, -3, -3, -3};
       },
       kClassImage, false},
      {"subpixel glyph", [](Instance& in) { in.Params[0] = kKindSubpixelGlyph; }, kClassSubpixel,
       false},
      {"effect", [](Instance& in) { in.Params[0] = kKindEffect; }, kClassGeneral, false},
  };
  for (const Case& c : kCases) {
    // A fresh instance per row keeps one edit from leaking into the next.
    Instance in = Box();
    c.edit(in);
    const auto [cls, cont] = classOf(in);
    EXPECT_EQ(cls, c.want) << c.name;
    EXPECT_EQ(cont, c.cont) << c.name;
  }
}

TEST(ClassOf, BuilderOptions) {
  Instance glyph = Box();
  glyph.Params[0] = kKindGlyph;
  Instance box = Box();
  Builder b;
  EXPECT_EQ(b.classOf(box).first, kClassGeneral) << "classes off by default";
  b.Classes = true;
  EXPECT_EQ(b.classOf(box).first, kClassPlain);
  EXPECT_EQ(b.classOf(glyph).first, kClassGlyph);
  // GeneralClasses is a bit mask indexed by class; a set bit sends that class to general.
  b.GeneralClasses = 1u << kClassGlyph;
  EXPECT_EQ(b.classOf(glyph), std::make_pair(kClassGeneral, false));
  EXPECT_EQ(b.classOf(box).first, kClassPlain) << "other classes unaffected";
  // Classes is still true here, so this shows that NoClasses wins over it.
  b.NoClasses = true;
  EXPECT_EQ(b.classOf(box).first, kClassGeneral);
}

TEST(Batch, Classes) {
  Batch b;
  b.Class = kClassFill;
  EXPECT_EQ(b.Classes(), 1u << 2);
  // A nonzero Joined replaces the bit derived from Class; 0b110 stands for classes 1 and 2.
  b.Joined = 0b110;
  EXPECT_EQ(b.Classes(), 0b110u);
  b.Joined = 0;
  // 40 is beyond a 32-bit mask, and shifting 1u that far is undefined in C++, so an out-of-range
  // class must give an empty mask.
  b.Class = 40;
  EXPECT_EQ(b.Classes(), 0u);
}

TEST(Builder, StopsSize) {
  struct Case { size_t values; std::pair<int64_t, int64_t> want; };
  // The sizes fit rows of 1024 texels with four values each: 4096 values fill one row, 4104 need a
  // second and 16384 fill four. Three values do not make a texel, so the size stays zero.
  const Case kCases[] = {
      {0, {0, 0}}, {3, {0, 0}}, {8, {1024, 1}}, {8 * 512, {1024, 1}},
      {8 * 513, {1024, 2}}, {16384, {1024, 4}},
  };
  for (const Case& c : kCases) {
    Builder b;
    b.Stops.assign(c.values, 0);
    EXPECT_EQ(b.StopsSize(), c.want) << c.values;
  }
}

TEST(Builder, BackdropSize) {
  Builder b;
  EXPECT_EQ(b.BackdropSize(), (std::array<int64_t, 4>{}));
  b.Backdrops.push_back({scene::IRect::Of(0, 0, 100, 10), 4, 0, 0});
  b.Backdrops.push_back({scene::IRect::Of(5, 5, 15, 55), 1, 0, 0});
  // Each number is a separate maximum. The rects are 100 x 10 and 10 x 50, giving 100 and 50;
  // after dividing by their factors 4 and 1, the widest is 100 / 4 = 25 and the tallest 50.
  EXPECT_EQ(b.BackdropSize(), (std::array<int64_t, 4>{100, 50, 25, 50}));
}

TEST(Builder, Summary) {
  Builder b;
  EXPECT_EQ(b.Summary(),
            "0 instances in 0 batches (0 opaque; by class general 0, plain 0, fill 0, shadow 0, "
            "glyph 0, subpixel 0, image 0), 0 ops culled, 0 opaque cores");
  // The batches keep equal default counts, so the 7 in the text has to come from the size of
  // Instances, not from adding up four batches.
  b.Instances.resize(7);
  b.Batches.resize(4);
  b.Batches[0].Class = kClassPlain;
  b.Batches[0].Opaque = true;
  b.Batches[1].Class = kClassImage;
  b.Batches[2].Class = kClassImage;
  b.Batches[3].Joined = 0b110;  // Joined batches count as general.
  b.Culled = 3;
  b.OpaqueCores = 1;
  EXPECT_EQ(b.Summary(),
            "7 instances in 4 batches (1 opaque; by class general 1, plain 1, fill 0, shadow 0, "
            "glyph 0, subpixel 0, image 2), 3 ops culled, 1 opaque cores");
}

TEST(Builder, ReleaseRestoresZeroValue) {
  Builder b;
  b.Classes = true;
  b.Instances.resize(3);
  b.Chroma = [](const scene::Image&) -> uint64_t { return 1; };
  b.Culled = 2;
  b.Release();
  EXPECT_FALSE(b.Classes);
  // Capacity, not size, is checked because clear() would empty the vector but keep its memory.
  EXPECT_EQ(b.Instances.capacity(), 0u);
  EXPECT_FALSE(b.Chroma);
  EXPECT_EQ(b.Culled, 0);
}

TEST(SourceSum, LineEndsAndDigest) {
  // The known SHA-256 digest of "abc" in lowercase hex fixes both the algorithm and the output
  // format.
  EXPECT_EQ(SourceSum("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SourceSum("a\r\nb\r\n"), SourceSum("a\nb\n"));
  // A lone CR is kept.
  EXPECT_NE(SourceSum("a\rb"), SourceSum("ab"));
  EXPECT_EQ(SourceSum("x\r"), SourceSum("x\r"));
  // A CR that ends the input has no LF after it, so it is kept and changes the digest.
  EXPECT_NE(SourceSum("x\r"), SourceSum("x"));
}

TEST(TextureSize, Table) {
  struct Case { int64_t w, h, max, ww, wh; };
  // The longer side is brought down to max and the other follows in proportion: 10 x 20000 scales
  // by 0.2048, so the width 2.048 becomes 2. For 1 x 10000 the width would be 0.41, and it is held
  // at 1.
  const Case kCases[] = {
      {100, 50, 4096, 100, 50},   {4096, 4096, 4096, 4096, 4096},
      {5000, 2500, 4096, 4096, 2048}, {10, 20000, 4096, 2, 4096},
      {1, 10000, 4096, 1, 4096},  {10000, 1, 4096, 4096, 1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(TextureSize(c.w, c.h, c.max), std::make_pair(c.ww, c.wh)) << c.w << "x" << c.h;
  }
}

// Each value becomes one opaque RGBA pixel, so n values make 4n bytes.
std::vector<uint8_t> Gray(std::initializer_list<uint8_t> v) {
  std::vector<uint8_t> out;
  for (uint8_t x : v) out.insert(out.end(), {x, x, x, 255});
  return out;
}

TEST(ScalePixels, BoxFilter) {
  // 4 x 4 to 2 x 2 averages each 2 x 2 block, rounding halves up.
  const std::vector<uint8_t> four = Gray({0, 2, 10, 10,    //
                                          1, 2, 10, 11,    //
                                          100, 100, 7, 7,  //
                                          100, 101, 7, 7});
  // The block sums are 5, 41, 401 and 28; divided by 4 they give 1.25, 10.25, 100.25 and 7.
  EXPECT_EQ(ScalePixels(four, 4, 4, 2, 2), Gray({1, 10, 100, 7}));
  // 3 x 1 to 2 x 1: column 0 alone, then columns 1 and 2.
  EXPECT_EQ(ScalePixels(Gray({9, 20, 30}), 3, 1, 2, 1), Gray({9, 25}));
  // Same size copies.
  EXPECT_EQ(ScalePixels(Gray({1, 2}), 2, 1, 2, 1), Gray({1, 2}));
}

TEST(ScalePixels, RefusesWhatWouldReadPastTheBuffer) {
  // Three pixels are 12 bytes where 4 x 1 needs 16. Refusal is an empty result.
  EXPECT_TRUE(ScalePixels(Gray({1, 2, 3}), 4, 1, 2, 1).empty()) << "short buffer";
  EXPECT_TRUE(ScalePixels(Gray({1, 2}), 2, 1, 3, 1).empty()) << "growing";
  EXPECT_TRUE(ScalePixels(Gray({1, 2}), 2, 1, 0, 1).empty()) << "zero size";
}

TEST(TexturePixels, RestoreScaleAndShortBuffers) {
  auto img = scene::Image::Make(2, 2, Gray({10, 20, 30, 40}));
  EXPECT_EQ(TexturePixels(*img, 2, 2), Gray({10, 20, 30, 40}));
  EXPECT_EQ(TexturePixels(*img, 1, 1), Gray({25}));

  // Released pixels come back through Restore and stay in the image.
  auto released = scene::Image::Make(1, 1, {});
  int restores = 0;
  // The counter is captured by reference so the test can see how often the hook runs.
  released->Restore = [&] { restores++; return Gray({5}); };
  EXPECT_EQ(TexturePixels(*released, 1, 1), Gray({5}));
  EXPECT_EQ(released->Pix, Gray({5}));
  // The second call must use the stored Pix; restoring again would raise the count to 2.
  EXPECT_EQ(TexturePixels(*released, 1, 1), Gray({5}));
  EXPECT_EQ(restores, 1);

  // No pixels and no Restore, a Restore that gives none, or a buffer of the
  // wrong length: nothing to show.
  auto none = scene::Image::Make(1, 1, {});
  EXPECT_EQ(TexturePixels(*none, 1, 1), std::nullopt);
  auto empty_restore = scene::Image::Make(1, 1, {});
  empty_restore->Restore = [] { return std::vector<uint8_t>{}; };
  EXPECT_EQ(TexturePixels(*empty_restore, 1, 1), std::nullopt);
  auto short_pix = scene::Image::Make(4, 4, Gray({1, 2, 3}));
  EXPECT_EQ(TexturePixels(*short_pix, 2, 2), std::nullopt);
  // No scaling is needed at equal size, so the length has to be checked on this path too: 12 bytes
  // are held and 64 needed.
  EXPECT_EQ(TexturePixels(*short_pix, 4, 4), std::nullopt);
}

}  // namespace
}  // namespace vesk::gpu
