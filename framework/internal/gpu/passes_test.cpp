#include <gtest/gtest.h>

#include <cstddef>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/scene/effect.h"

namespace vesk::gpu {
namespace {

// The programs read the buffer at these byte offsets.
static_assert(offsetof(PassConstants, Origin) == 0 && offsetof(PassConstants, Limit) == 8 &&
              offsetof(PassConstants, Shift) == 16 && offsetof(PassConstants, Dir) == 24 &&
              offsetof(PassConstants, Down) == 32 && offsetof(PassConstants, Radius) == 36 &&
              offsetof(PassConstants, Sigma) == 40 && offsetof(PassConstants, Mode) == 44 &&
              offsetof(PassConstants, Tail) == 48);

TEST(Passes, ConstantsOfTheDownAndBlurPasses) {
  scene::Backdrop bd;
  bd.Area = scene::IRect{{10, 20}, {31, 40}};  // 21 x 20, shrunk by 4: 6 x 5
  bd.Down = 4;
  bd.Radius = 3;
  bd.Sigma = 1.5f;
  struct row {
    const char* name;
    PassConstants got, want;
  };
  const row rows[] = {
      {"down", DownPass(bd), {{10, 20}, {30, 39}, {10, 20}, {0, 0}, 4, 0, 0, 0}},
      {"image down", ImageDownPass(bd), {{10, 20}, {30, 39}, {0, 0}, {0, 0}, 4, 0, 0, kPassClear}},
      {"rows", BlurPass(bd, 1, 0), {{0, 0}, {5, 4}, {0, 0}, {1, 0}, 0, 3, 1.5f, 0}},
      {"image columns", ImageBlurPass(bd, 0, 1), {{0, 0}, {5, 4}, {0, 0}, {0, 1}, 0, 3, 1.5f, kPassClear}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.want);
  }
}

// A kernel longer than the lines walks only up to the longest line and sums
// the weight past it; one far wider than that leaves the centre tap nothing.
TEST(Passes, BlurKernelsStopAtTheLongestLine) {
  scene::Backdrop bd;
  bd.Area = scene::IRect{{0, 0}, {10, 4}};
  bd.Down = 1;
  struct row {
    int64_t radius;
    float sigma;
    int32_t wantRadius;
    float wantTail;  // < 0: the sum of the weights from 10 to |radius|
  };
  const row rows[] = {
      {3, 1.5f, 3, 0},
      {9, 4, 9, 0},
      {40, 12, 9, -1},
      {int64_t{1} << 40, 1e12f, 0, 1e30f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.radius);
    bd.Radius = r.radius;
    bd.Sigma = r.sigma;
    for (const PassConstants& c : {BlurPass(bd, 1, 0), ImageBlurPass(bd, 0, 1)}) {
      EXPECT_EQ(c.Radius, r.wantRadius);
      float want = r.wantTail;
      if (want < 0) {
        want = 0;
        for (int64_t i = 10; i <= r.radius; i++) want += scene::BlurWeight(i, r.sigma);
      }
      EXPECT_FLOAT_EQ(c.Tail, want);
    }
  }
}

TEST(Passes, FarOffAreasSaturate) {
  scene::Backdrop bd;
  bd.Area = scene::IRect{{-(int64_t{1} << 40), 0}, {int64_t{1} << 40, 8}};
  bd.Down = 1;
  const PassConstants c = DownPass(bd);
  EXPECT_EQ(c.Origin[0], INT32_MIN);
  EXPECT_EQ(c.Limit[0], INT32_MAX);
}

}  // namespace
}  // namespace vesk::gpu
