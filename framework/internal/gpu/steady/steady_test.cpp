// A steady UI builds its frames without allocating: every list of the builder
// keeps its capacity, glyph instances are filled in place and the cull plan
// reuses its lists.
#include <gtest/gtest.h>

#include <vector>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/scene/atlas.h"

#include "framework/base/testing/counting_new.h"

namespace vesk::gpu {
namespace {

// A frame of cards: shadow, rounded fill, clipped label, ring, image, hole and
// an opaque cover that culls what lies under it.
scene::Scene Cards() {
  scene::Scene s;
  s.Reset(1280, 720, scene::Color{});
  s.MaskAtlas = std::make_shared<scene::Atlas>(1, 256, 256);
  s.ColorAtlas = std::make_shared<scene::Atlas>(4, 256, 256);
  // The 16 bytes are 2 by 2 pixels of four bytes each, and all 60 cards share this one image.
  auto image = scene::Image::Make(2, 2, std::vector<uint8_t>(16, 255));
  s.Ops.push_back([] {
    scene::Op cover;
    cover.Kind = scene::kOpFill;
    cover.Rect = {0, 0, 1280, 720};
    cover.Color = {30, 30, 30, 255};
    return cover;
  }());
  for (int i = 0; i < 60; i++) {
    // Ten cards to a row at a pitch of 120 by 110; both divisions are on integers. For i = 23 the
    // column is 3 and the row 2, so x = 370 and y = 230.
    const float x = static_cast<float>(i % 10) * 120 + 10, y = static_cast<float>(i / 10) * 110 + 10;
    scene::Op sh;
    sh.Kind = scene::kOpShadow;
    // The drawn rectangle extends the 100 by 90 cast by 4 on every side, which gives 108 by 98.
    sh.Rect = {x - 4, y - 4, 108, 98};
    sh.Cast = {x, y, 100, 90};
    sh.CastRadii = {8, 8, 8, 8};
    sh.Radii = {8, 8, 8, 8};
    sh.Blur = 8;
    sh.Color = {0, 0, 0, 90};
    s.Ops.push_back(sh);
    scene::Op card;
    card.Kind = scene::kOpFill;
    card.Rect = {x, y, 100, 90};
    card.Radii = {8, 8, 8, 8};
    card.Color = {250, 250, 250, 255};
    card.Border = {1, 1, 1, 1};
    card.BorderColor = {0, 0, 0, 40};
    s.Ops.push_back(card);
    scene::Op push;
    push.Kind = scene::kOpPushClip;
    // The pop after the glyph run matches this push, so the image, ring and hole are not clipped
    // by it.
    push.Rect = {x + 4, y + 4, 92, 20};
    s.Ops.push_back(push);
    scene::Op run;
    run.Kind = scene::kOpGlyphs;
    // Start and End are the size of the shared glyph list before and after the loop, so a run is a
    // half-open range: 10 to 20 for the second card.
    run.Start = static_cast<int32_t>(s.Glyphs.size());
    for (int g = 0; g < 10; g++) {
      scene::Glyph gl;
      gl.X = x + 6 + g * 8.5f;
      gl.Y = y + 8;
      gl.U = static_cast<uint16_t>(g * 9);
      gl.UW = 8;
      gl.VH = 11;
      gl.Color = {0, 0, 0, 255};
      s.Glyphs.push_back(gl);
    }
    run.End = static_cast<int32_t>(s.Glyphs.size());
    s.Ops.push_back(run);
    scene::Op pop;
    pop.Kind = scene::kOpPopClip;
    s.Ops.push_back(pop);
    scene::Op img;
    img.Kind = scene::kOpImage;
    img.Rect = {x + 4, y + 30, 40, 40};
    img.Src = {0, 0, 2, 2};
    img.Image = image;
    s.Ops.push_back(img);
    scene::Op ring;
    ring.Kind = scene::kOpFill;
    ring.Rect = {x + 50, y + 30, 40, 40};
    ring.Radii = {6, 6, 6, 6};
    ring.Border = {2, 2, 2, 2};
    ring.BorderColor = {0, 0, 255, 255};
    s.Ops.push_back(ring);
    scene::Op hole;
    hole.Kind = scene::kOpHole;
    hole.Rect = {x + 90, y + 80, 4, 4};
    s.Ops.push_back(hole);
  }
  // A large ring and a large shadow take the band and surround paths.
  scene::Op big_ring;
  big_ring.Kind = scene::kOpFill;
  big_ring.Rect = {100, 100, 600, 400};
  big_ring.Radii = {24, 24, 24, 24};
  big_ring.Border = {6, 6, 6, 6};
  big_ring.BorderColor = {255, 0, 0, 255};
  s.Ops.push_back(big_ring);
  scene::Op big_shadow;
  big_shadow.Kind = scene::kOpShadow;
  big_shadow.Rect = {200, 200, 400, 300};
  big_shadow.Cast = {200, 200, 400, 300};
  big_shadow.CastRadii = {16, 16, 16, 16};
  big_shadow.Continuous = true;
  big_shadow.Blur = 6;
  big_shadow.Color = {0, 0, 0, 80};
  s.Ops.push_back(big_shadow);
  return s;
}

// Builds one scene twice with the same builder and counts during the second build only. The first
// build may grow the lists; the second has to find that capacity in place, so a fresh builder
// would defeat the test.
TEST(SteadyFrame, SecondBuildAllocatesNothing) {
  const scene::Scene s = Cards();
  Builder b;
  b.Classes = true;
  b.Opaque = true;
  // The lambda captures nothing and returns a constant, so its body adds nothing to the count.
  auto hook = [](const scene::Image&) -> uint64_t { return 3; };
  b.Build(s, ImageHook(hook));
  // The cards alone hold 60 * 10 = 600 glyphs, so passing this floor shows that the scene really
  // was built and the zero counts below mean something.
  ASSERT_GT(b.Instances.size(), 600u);
  vesk::testing::StartCountingAllocations();
  b.Build(s, ImageHook(hook));
  // Counting ends before the checks, so whatever the test macros allocate is not included.
  const auto counts = vesk::testing::StopCountingAllocations();
  EXPECT_EQ(counts.all, 0);
  EXPECT_EQ(counts.aligned, 0);
}

}  // namespace
}  // namespace vesk::gpu
