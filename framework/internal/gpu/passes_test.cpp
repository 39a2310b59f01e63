#include <gtest/gtest.h>

#include <cstddef>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {
namespace {

// The programs read the buffer at these byte offsets.
static_assert(offsetof(PassConstants, Origin) == 0 && offsetof(PassConstants, Limit) == 8 &&
              offsetof(PassConstants, Shift) == 16 && offsetof(PassConstants, Dir) == 24 &&
              offsetof(PassConstants, Down) == 32 && offsetof(PassConstants, Radius) == 36 &&
              offsetof(PassConstants, Sigma) == 40 && offsetof(PassConstants, Mode) == 44);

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
