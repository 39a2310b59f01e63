// The steady-state paths that run every frame must not allocate: a cache hit,
// and relayout in place of a layout that has grown to its text.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "framework/internal/text/raster_testutil.h"
#include "framework/internal/text/system.h"

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (counting) allocations++;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Every form that the deletes below may free comes from malloc too: the
// nothrow form serves std::stable_sort's buffer, which a sanitizer build
// would otherwise see freed by the wrong allocator.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting) allocations++;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vesk::text {
namespace {

template <typename F>
int allocationsOf(F&& f) {
  allocations = 0;
  counting = true;
  f();
  counting = false;
  return allocations;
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
