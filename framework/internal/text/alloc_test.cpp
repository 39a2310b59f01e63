// The steady-state paths that run every frame must not allocate: a cache hit,
// and relayout in place of a layout that has grown to its text.
#include <gtest/gtest.h>

#include "framework/base/testing/counting_new.h"
#include "framework/internal/text/raster_testutil.h"
#include "framework/internal/text/system.h"

namespace vesk::text {
namespace {

// Only this thread's: other tests of the binary may leave helpers running.
template <typename F>
long allocationsOf(F&& f) {
  return vesk::testing::AllocationsOf(f, vesk::testing::CountOn::kThisThread);
}

Params request(float width) {
  Params p;
  p.Text = "first paragraph of text\nsecond one, a little longer\nthird";
  p.Style.Size = 16;
  p.Width = width;
  return p;
}

TEST(Allocations, CacheHit) {
  System sys([] { return std::make_unique<stubEngine>(); });
  const Params p = request(0);
  auto first = sys.Layout(p);
  std::shared_ptr<const Layout> again;
  EXPECT_EQ(allocationsOf([&] { again = sys.LayoutFrom(first.get(), p); }), 0);
  EXPECT_EQ(again.get(), first.get());
  const Params other = request(7);  // A miss builds, and the count sees it.
  EXPECT_GT(allocationsOf([&] { sys.Layout(other); }), 0);
}

TEST(Allocations, LayoutIntoOnceGrown) {
  System sys([] { return std::make_unique<stubEngine>(); });
  Layout l;
  for (float w : {0.0f, 100.0f, 0.0f}) sys.LayoutInto(l, request(w));
  const Params wide = request(200);
  EXPECT_EQ(allocationsOf([&] { sys.LayoutInto(l, wide); }), 0);
  EXPECT_EQ(l.Lines.size(), 3u);
  EXPECT_EQ(l.Params.Width, 200);
}

// Glyphs found in the fast cache cost no allocation: no key is built and no
// font reference is copied for a hit.
TEST(Allocations, PaintingAWarmFrame) {
  boxSystem b;
  b.eng->sizeOf = [](uint32_t) { return std::pair<int64_t, int64_t>{3, 5}; };
  auto l = b.sys->Layout(request(0));
  std::vector<scene::Glyph> quads;
  auto paint = [&] {
    quads.clear();
    b.sys->BeginFrame();
    b.sys->AppendGlyphs(quads, *l, 0, false, true, 0, 0, 0, 1.5f, 0, 0, -1e9f, 1e9f, 0xFF000000u);
    b.sys->EndFrame();
  };
  paint();
  paint();
  ASSERT_FALSE(quads.empty());
  EXPECT_EQ(allocationsOf(paint), 0);
}

}  // namespace
}  // namespace vesk::text
