// The strongest check of the programs: scenes drawn by the CPU renderer and,
// through the builder, by the general programs on lavapipe agree within 2 per
// channel on at least 99.9 % of pixels.
#include <gtest/gtest.h>

#include <cstdio>

#include "framework/internal/gpu/d3d11/testing/lavapipe.h"
#include "framework/internal/gpu/gpu.h"
#include "framework/internal/raster/raster.h"

namespace vesk::gpu::d3d11 {
namespace {

scene::Op Fill(scene::Rect r, scene::Color c) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = r;
  op.Color = c;
  return op;
}

struct Agreement {
  double share = 0;
  int largest = 0;
};

Agreement Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int64_t good = 0;
  int largest = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    int d = 0;
    for (size_t c = 0; c < 4; c++) d = std::max(d, std::abs(int{a[i + c]} - int{b[i + c]}));
    largest = std::max(largest, d);
    if (d <= 2) good++;
  }
  return {static_cast<double>(good) / static_cast<double>(a.size() / 4), largest};
}

class Pixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto l = testing::Lavapipe::Open();
    ASSERT_TRUE(l) << l.error().Message();
    lava_ = std::move(*l).release();
  }
  static void TearDownTestSuite() {
    delete lava_;
    lava_ = nullptr;
  }
  static testing::Lavapipe* lava_;
};
testing::Lavapipe* Pixels::lava_ = nullptr;

TEST_F(Pixels, AgreeWithTheCPURenderer) {
  struct Case {
    const char* name;
    std::function<void(scene::Scene&)> make;
  };
  const Case kCases[] = {
      {"solid fills",
       [](scene::Scene& s) {
         s.Ops.push_back(Fill({10, 10, 100, 60}, {200, 30, 40, 255}));
         s.Ops.push_back(Fill({50.5f, 40.25f, 80, 50}, {20, 120, 240, 160}));
       }},
      {"rounded",
       [](scene::Scene& s) {
         scene::Op op = Fill({20, 20, 150, 90}, {30, 160, 90, 255});
         op.Radii = {12, 4, 30, 0};
         s.Ops.push_back(op);
       }},
      {"border",
       [](scene::Scene& s) {
         scene::Op op = Fill({20, 20, 150, 90}, {250, 250, 250, 255});
         op.Radii = {10, 10, 10, 10};
         op.Border = {2, 4, 6, 1};
         op.BorderColor = {20, 20, 20, 255};
         s.Ops.push_back(op);
       }},
      {"two-colour gradient",
       [](scene::Scene& s) {
         scene::Op op = Fill({10, 10, 180, 100}, {255, 0, 0, 255});
         op.Paint = scene::kPaintLinear;
         op.Color2 = {0, 0, 255, 255};
         op.Gradient = {10, 10, 190, 110};
         s.Ops.push_back(op);
       }},
      {"rotated",
       [](scene::Scene& s) {
         scene::Op op = Fill({60, 30, 80, 60}, {90, 40, 200, 255});
         op.Transform = scene::Rotation(20);
         s.Ops.push_back(op);
       }},
  };
  for (const Case& c : kCases) {
    scene::Scene s;
    s.Reset(200, 130, scene::Color{255, 255, 255, 255});
    c.make(s);
    raster::Image cpu;
    cpu.Resize(s.Width, s.Height);
    raster::Render(cpu, s);
    std::vector<uint8_t> want(cpu.Pix, cpu.Pix + cpu.Len());
    Builder b;
    b.Build(s, ImageHook{});
    auto got = lava_->Draw(b, s, {});
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
    const Agreement ag = Compare(*got, want);
    std::printf("%s: %.4f%% within 2, largest difference %d\n", c.name, 100 * ag.share, ag.largest);
    EXPECT_GE(ag.share, 0.999) << c.name;
  }
}

}  // namespace
}  // namespace vesk::gpu::d3d11
