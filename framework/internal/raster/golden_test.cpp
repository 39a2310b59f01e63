// Composite scenes compared with reference images in testdata/. Run with
// VESK_UPDATE_GOLDENS=1 to rewrite the references after a deliberate change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "framework/base/testing/png_testutil.h"
#include "framework/internal/raster/raster_testutil.h"
#include "framework/internal/scene/atlas.h"

namespace vesk::raster {
namespace {

using testing::FillOp;
using vesk::testing::RGBAImage;

// Red alternates between 30 and 230 in cells of 4 pixels, while green grows with x and blue with
// y. A flipped, swapped or shifted image therefore changes the picture. The ramps stop short of
// 255: for w = 32 the last column has green 31 * 255 / 32 = 247.
std::shared_ptr<scene::Image> Checker(int64_t w, int64_t h) {
  std::vector<uint8_t> pix(static_cast<size_t>(4 * w * h));
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) {
      uint8_t* p = &pix[4 * (y * w + x)];
      const bool on = ((x / 4) + (y / 4)) % 2;
      p[0] = on ? 230 : 30;
      p[1] = static_cast<uint8_t>(x * 255 / w);
      p[2] = static_cast<uint8_t>(y * 255 / h);
      p[3] = 255;
    }
  }
  return scene::Image::Make(w, h, std::move(pix));
}

// Builds a single ring-shaped glyph, so the references do not depend on a font or a text shaper.
std::shared_ptr<scene::Atlas> Letters() {
  auto a = std::make_shared<scene::Atlas>(1, 64, 64);
  std::vector<uint8_t> m(8 * 12);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 8; x++) {
      // Distance of the pixel centre from a circle of radius 3 around (4, 6). Coverage is full up
      // to 0.5 away and gone at 1.5. Pixel (7, 6) is about 3.536 from the centre, so d is 0.536
      // and the byte is 245.
      const float d = std::fabs(std::hypot(x + 0.5f - 4, y + 0.5f - 6) - 3);
      m[y * 8 + x] = static_cast<uint8_t>(std::clamp(1.5f - d, 0.0f, 1.0f) * 255);
    }
  a->Put(0, 0, 8, 12, m, 8);
  return a;
}

void AddText(scene::Scene& s, float x, float y, int n, scene::Color c) {
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = static_cast<int32_t>(s.Glyphs.size());
  for (int i = 0; i < n; i++) {
    scene::Glyph g;
    // The fractional advance makes the spacing uneven once positions are rounded: from x = 30.3
    // the glyphs lie at 30.3, 39.7 and 49.1, which land on columns 30, 40 and 49.
    g.X = x + i * 9.4f;
    g.Y = y;
    g.W = g.UW = 8;
    g.H = g.VH = 12;
    g.Color = c;
    s.Glyphs.push_back(g);
  }
  op.End = static_cast<int32_t>(s.Glyphs.size());
  s.Ops.push_back(op);
}

// Ops are painted in the order they are pushed: shadow, card, clipped image with its shade, then
// text and button on top.
void CardScene(scene::Scene& s) {
  s.Width = 160;
  s.Height = 120;
  s.Clear = {236, 238, 242, 255};
  s.MaskAtlas = Letters();
  scene::Op sh;
  sh.Kind = scene::kOpShadow;
  sh.Rect = {20, 24, 120, 80};
  sh.Radii = {10, 10, 10, 10};
  sh.Color = {0, 0, 0, 110};
  sh.Blur = 12;
  // The cast rectangle is the card drawn next, while the shadow's own rectangle sits 6 lower.
  sh.Cast = {20, 18, 120, 80};
  sh.CastRadii = sh.Radii;
  s.Ops.push_back(sh);
  scene::Op card = FillOp({20, 18, 120, 80}, {255, 255, 255, 255});
  card.Radii = {10, 10, 10, 10};
  card.Continuous = true;
  card.Border = {1.5f, 1.5f, 1.5f, 1.5f};
  card.BorderColor = {180, 186, 200, 255};
  s.Ops.push_back(card);
  scene::Op clip;
  clip.Kind = scene::kOpPushClip;
  // The card's inner edge: position and radii move in by the border width of 1.5, so 20 becomes
  // 21.5 and 10 becomes 8.5, and the width loses 3. This keeps the image off the border.
  clip.Rect = {21.5f, 19.5f, 117, 44};
  clip.Radii = {8.5f, 8.5f, 0, 0};
  s.Ops.push_back(clip);
  scene::Op im;
  im.Kind = scene::kOpImage;
  im.Image = Checker(32, 16);
  im.Rect = {21.5f, 19.5f, 117, 44};
  im.Src = {0, 0, 32, 16};
  s.Ops.push_back(im);
  // The first colour is fully transparent, so the shade fades in from nothing. It runs down to y =
  // 64, and the clip cuts it at 63.5.
  scene::Op shade = FillOp({21.5f, 40, 117, 24}, {0, 0, 0, 0});
  shade.Paint = scene::kPaintLinearOklab;
  shade.Color2 = {20, 0, 60, 170};
  shade.Gradient = {0, 40, 0, 64};
  s.Ops.push_back(shade);
  scene::Op pop;
  // Must come before the text and button, which lie below the clip's bottom edge at 63.5 and would
  // otherwise be cut away.
  pop.Kind = scene::kOpPopClip;
  s.Ops.push_back(pop);
  AddText(s, 30.3f, 70.5f, 10, {30, 30, 40, 255});
  scene::Op btn = FillOp({96, 76, 36, 16}, {60, 110, 240, 255});
  btn.Radii = {8, 8, 8, 8};
  btn.Border = {1, 1, 1, 1};
  btn.BorderColor = {30, 60, 200, 255};
  btn.Dashed = true;
  s.Ops.push_back(btn);
}

void TransformScene(scene::Scene& s) {
  s.Width = 140;
  s.Height = 120;
  s.Clear = {20, 22, 30, 255};
  // The first and last stops share a colour, so the conic sweep closes without a visible seam.
  s.Stops = {{{255, 80, 0, 255}, 0}, {{0, 200, 255, 255}, 0.5f}, {{255, 80, 0, 255}, 1}};
  // The rectangle is centred on the origin, so the rotation turns it about its own centre before
  // the offset moves it to (40, 40).
  scene::Op conic = FillOp({-30, -30, 60, 60}, {0, 0, 0, 0});
  conic.Paint = scene::kPaintConicOklab;
  conic.Gradient = {0, 0, 0.3f, 0};
  conic.Stops = {0, 3};
  conic.Radii = {30, 30, 30, 30};
  conic.Transform = scene::Rotation(20);
  conic.Transform.X = 40;
  conic.Transform.Y = 40;
  s.Ops.push_back(conic);
  scene::Op clip;
  clip.Kind = scene::kOpPushClip;
  clip.Rect = {70, 10, 60, 100};
  clip.Radii = {12, 12, 12, 12};
  // The clip carries a gradient, so its content fades across the width, from alpha 255 at x = 70
  // to 40 at x = 130.
  clip.Paint = scene::kPaintLinear;
  clip.Color = {0, 0, 0, 255};
  clip.Color2 = {0, 0, 0, 40};
  clip.Gradient = {70, 0, 130, 0};
  s.Ops.push_back(clip);
  scene::Op im;
  im.Kind = scene::kOpImage;
  im.Image = Checker(24, 24);
  im.Rect = {0, 0, 60, 60};
  im.Src = {0, 0, 24, 24};
  im.Transform = scene::Affine{1, 0.2f, -0.1f, 1, 72, 30, 0.004f, 0.002f, true, false};
  s.Ops.push_back(im);
  scene::Op pop;
  pop.Kind = scene::kOpPopClip;
  s.Ops.push_back(pop);
  scene::Op hole;
  hole.Kind = scene::kOpHole;
  hole.Rect = {10, 80, 50, 30};
  hole.Radii = {6, 6, 6, 6};
  hole.Opacity = 0.6f;
  s.Ops.push_back(hole);
  scene::Op inset;
  inset.Kind = scene::kOpShadow;
  inset.Inset = true;
  inset.Cast = {14, 84, 42, 22};
  inset.CastRadii = {5, 5, 5, 5};
  // The inset shadow's rectangle lies 4 inside the cast rectangle on all sides.
  inset.Rect = {18, 88, 34, 14};
  inset.Radii = {3, 3, 3, 3};
  inset.Blur = 6;
  inset.Color = {255, 255, 255, 200};
  s.Ops.push_back(inset);
}

// A backdrop material that tints the blurred backdrop.
class tint : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, float, float, float, float, scene::Quad) override {}
  // Without a backdrop image the colour falls back to black, giving 0.4, 0.35, 0.3; a white
  // backdrop gives 1, 0.95, 0.9. Alpha is 1 either way.
  std::array<float, 4> Color(const scene::BackdropImage* b, float x, float y) const override {
    const auto c = b ? b->Sample(x, y) : std::array<float, 3>{0, 0, 0};
    return {c[0] * 0.6f + 0.4f, c[1] * 0.6f + 0.35f, c[2] * 0.6f + 0.3f, 1};
  }
};

// The stripes and the blurred image are pushed before the effect, because its backdrop is what has
// been painted so far. The image overlaps the effect's lower right corner.
void EffectScene(scene::Scene& s) {
  s.Width = 128;
  s.Height = 96;
  s.Clear = {0, 0, 0, 255};
  scene::Op stripes = FillOp({0, 0, 128, 96}, {250, 200, 40, 255});
  stripes.Paint = scene::kPaintStripes;
  stripes.Color2 = {40, 60, 200, 255};
  // A diagonal unit direction, then a stripe width of 6 in a period of 12, so both colours take
  // equal room.
  stripes.Gradient = {0.7071f, 0.7071f, 6, 12};
  s.Ops.push_back(stripes);
  scene::Op im;
  im.Kind = scene::kOpImage;
  im.Image = Checker(16, 16);
  im.Rect = {70, 50, 48, 36};
  im.Src = {0, 0, 16, 16};
  im.Blur = 4;
  s.Ops.push_back(im);
  auto fx = std::make_shared<scene::Effect>();
  fx->Backdrop = true;
  fx->Pixels = [] { return std::make_unique<tint>(); };
  scene::EffectOp e;
  e.Effect = fx;
  e.Blur = 10;
  scene::Op op;
  op.Kind = scene::kOpEffect;
  op.Rect = {12, 12, 70, 50};
  op.Radii = {14, 14, 14, 14};
  // For an effect op, Start holds the index returned by AddEffect rather than the start of a glyph
  // range.
  op.Start = s.AddEffect(e);
  s.Ops.push_back(op);
  scene::Op radial = FillOp({20, 66, 26, 26}, {0, 0, 0, 0});
  s.Stops = {{{255, 255, 255, 255}, 0}, {{255, 0, 120, 0}, 1}};
  radial.Paint = scene::kPaintRadial;
  // Centre and radius of the circle that just fits the rectangle. The last stop has alpha 0, so
  // the disc fades out by its rim and the corners stay empty.
  radial.Gradient = {33, 79, 13, 0};
  radial.Stops = {0, 2};
  s.Ops.push_back(radial);
}

struct GoldenCase {
  const char* name;
  std::function<void(scene::Scene&)> build;
};

TEST(Golden, CompositeScenes) {
  const GoldenCase cases[] = {{"card", CardScene}, {"transform", TransformScene}, {"effect", EffectScene}};
  // Just the presence of the variable counts, so setting it to 0 also rewrites the references.
  const bool update = std::getenv("VESK_UPDATE_GOLDENS") != nullptr;
  for (const GoldenCase& c : cases) {
    scene::Scene s;
    c.build(s);
    Image img;
    img.Resize(s.Width, s.Height);
    Render(img, s);
    RGBAImage got{s.Width, s.Height, img.RGBA()};
    // Tests run in their package's folder; __FILE__ may be relative to the
    // build folder (ccache's base_dir rewrites it), so it cannot locate the data.
    const std::string path = std::string("testdata/") + c.name + ".png";
    if (update) {
      ASSERT_TRUE(vesk::testing::WritePNG(path, got)) << path;
      continue;
    }
    RGBAImage want;
    ASSERT_TRUE(vesk::testing::ReadPNG(path, want)) << "missing golden " << path;
    ASSERT_EQ(want.w, got.w) << c.name;
    ASSERT_EQ(want.h, got.h) << c.name;
    // Differences of one level are tolerated (libm rounding); anything more is
    // shown in a diff image: red where the pixels differ.
    RGBAImage diff{got.w, got.h, std::vector<uint8_t>(got.pix.size())};
    int64_t bad = 0;
    for (size_t i = 0; i < got.pix.size(); i += 4) {
      int worst = 0;
      // The bytes widen to int before the subtraction, so negative differences survive until abs.
      // The worst of the four channels decides for the pixel.
      for (int k = 0; k < 4; k++) worst = std::max(worst, std::abs(got.pix[i + k] - want.pix[i + k]));
      // A third of green is at most 85, dim enough for the red marks to stand out.
      const uint8_t grey = static_cast<uint8_t>(got.pix[i + 1] / 3);
      diff.pix[i] = worst > 1 ? 255 : grey;
      diff.pix[i + 1] = worst > 1 ? 0 : grey;
      diff.pix[i + 2] = worst > 1 ? 0 : grey;
      diff.pix[i + 3] = 255;
      bad += worst > 1;
    }
    // A mismatch does not end the loop, so the remaining scenes are still compared. A missing
    // reference or a wrong size does end the test.
    if (bad > 0) {
      const std::string base = ::testing::TempDir() + "raster_" + c.name;
      vesk::testing::WritePNG(base + "_actual.png", got);
      vesk::testing::WritePNG(base + "_diff.png", diff);
      ADD_FAILURE() << c.name << ": " << bad << " pixels differ from " << path << "; diff image "
                    << base << "_diff.png, actual " << base << "_actual.png";
    }
  }
}

}  // namespace
}  // namespace vesk::raster
