/*
 * Runs the logo code on small made-up images whose results can be worked out by hand. BuildLogoSet
 * is checked from outside, through sizes, the backing flag and the centre pixel of each bitmap,
 * while the measuring, rounding and blurring steps are called directly.
 */
#include "app/internal/imgcache/logo.h"

#include <gtest/gtest.h>

namespace orvan::imgcache {
namespace {

using vesk::scene::Picture;

Picture Solid(int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Picture p;
  p.format = Picture::Format::kRGBAStraight;
  p.max_x = w;
  p.max_y = h;
  p.stride = w * 4;
  for (int64_t i = 0; i < w * h; ++i) p.pix.insert(p.pix.end(), {r, g, b, a});
  return p;
}

// The premultiplied pixel at the middle of a bitmap.
std::vector<uint8_t> Middle(const vesk::ui::Bitmap& b) {
  const auto& img = *b.img;
  // For an 80x50 bitmap this is row 25, column 40, far inside the shadow margin. An opaque logo
  // hides the shadow there, so the pixel shows the logo's colour alone.
  const size_t off = static_cast<size_t>((img.H / 2) * img.W * 4 + (img.W / 2) * 4);
  return {img.Pix[off], img.Pix[off + 1], img.Pix[off + 2], img.Pix[off + 3]};
}

TEST(BuildLogoSet, ChoosesVariantsByAnalysis) {
  struct Case {
    const char* name;
    uint8_t r, g, b, a;
    std::vector<uint8_t> dark_mid;  // empty: not checked
    std::vector<uint8_t> light_mid;
    int64_t light_pad;
    bool backing;
  };
  // One row for each way through the choice of variants. The light margin reveals the settings
  // used: 4 for recoloured, 6 for plain, 10 for the reused dark variant. The faint logo's alpha of
  // 40 is too low to be measured, so it takes the plain path.
  const Case kCases[] = {
      {"black", 0, 0, 0, 255, {243, 246, 251, 255}, {0, 0, 0, 255}, 6, false},
      {"white", 255, 255, 255, 255, {255, 255, 255, 255}, {19, 24, 32, 255}, 4, false},
      {"yellow", 255, 255, 0, 255, {255, 255, 0, 255}, {255, 255, 0, 255}, 10, true},
      {"faint", 0, 0, 0, 40, {}, {}, 6, false},
  };
  for (const auto& c : kCases) {
    const auto pic = Solid(60, 30, c.r, c.g, c.b, c.a);
    auto set = BuildLogoSet(&pic, 720);
    ASSERT_NE(set, nullptr) << c.name;
    EXPECT_EQ(set->Width, 80) << c.name;
    EXPECT_EQ(set->Height, 50) << c.name;
    EXPECT_EQ(set->Dark->w, 80) << c.name;
    EXPECT_EQ(set->Light->w, 60 + 2 * c.light_pad) << c.name;
    EXPECT_EQ(set->LightNeedsBacking, c.backing) << c.name;
    EXPECT_NE(set->Dark, set->Light) << c.name;
    if (!c.dark_mid.empty()) {
      EXPECT_EQ(Middle(*set->Dark), c.dark_mid) << c.name;
    }
    if (!c.light_mid.empty()) {
      EXPECT_EQ(Middle(*set->Light), c.light_mid) << c.name;
    }
  }
  EXPECT_EQ(BuildLogoSet(nullptr, 720), nullptr);
  // Already 720 wide, so it is not scaled and only gains 10 pixels on each side.
  const auto big = Solid(720, 280, 255, 255, 255, 255);
  auto set = BuildLogoSet(&big, 720);
  EXPECT_EQ(set->Width, 740);
  EXPECT_EQ(set->Height, 300);
}

TEST(AnalyzeLogoPixels, Shares) {
  // The black pixel's alpha of 47 is just under the cut-off. Were it counted, darkShare would not
  // be 0.
  NRGBA img{2, 1, 8, {255, 255, 0, 255, 0, 0, 0, 47}};
  auto st = analyzeLogoPixels(img);
  ASSERT_TRUE(st.ok);
  EXPECT_NEAR(st.meanLuma, 0.9278, 1e-4);
  EXPECT_NEAR(st.meanChroma, 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(st.brightShare, 1.0);
  EXPECT_DOUBLE_EQ(st.darkShare, 0.0);
  EXPECT_FALSE(analyzeLogoPixels(NRGBA{1, 1, 4, {9, 9, 9, 47}}).ok);
}

TEST(ClampU, Rounding) {
  struct Case {
    double v;
    uint8_t want;
  };
  constexpr Case kCases[] = {{-3, 0}, {0, 0}, {0.49, 0}, {0.5, 1}, {254.4, 254}, {254.5, 255}, {255, 255}, {900, 255}};
  for (const auto& c : kCases) EXPECT_EQ(clampU(c.v), c.want) << c.v;
}

TEST(BoxBlur2Pass, KeepsMassOfFlatFieldAndSkipsSmallRadius) {
  std::vector<float> flat(12, 0.5f);
  // Repeated edge pixels keep a flat field flat, even though the window of 5 is taller than the 3
  // rows.
  for (float v : boxBlur2Pass(flat, 4, 3, 2)) EXPECT_NEAR(v, 0.5f, 1e-6);
  std::vector<float> spike(25, 0.0f);
  spike[12] = 1.0f;
  // Exact equality holds because a radius of 0 returns the field untouched.
  EXPECT_EQ(boxBlur2Pass(spike, 5, 5, 0), spike);
  auto blurred = boxBlur2Pass(spike, 5, 5, 1);
  // Index 12 is the centre of the 5x5 field and 0 a corner; 11 and 13 are the centre's left and
  // right neighbours.
  EXPECT_GT(blurred[12], blurred[0]);
  EXPECT_FLOAT_EQ(blurred[11], blurred[13]);
}

}  // namespace
}  // namespace orvan::imgcache
