// Layout runs whenever a grid is measured or arranged: once the pools have
// grown, a layout (nested grids included) allocates nothing.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "framework/internal/gridlayout/table_host_testing.h"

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

namespace vesk::gridlayout {
namespace {

using namespace testing;

TEST(Allocations, WarmLayouts) {
  Container inner;
  inner.cols = {Fr(1, 20)};
  inner.colsRepeat = 2;
  inner.flow = 3;
  for (int i = 0; i < 50; i++) {
    Cell c;
    c.h = 5;
    c.cspan = i % 3;
    inner.cells.push_back(c);
  }
  Container outer;
  outer.cols = {Auto(), Fr(1, 0, 0, true), Pct(20)};
  outer.autoRows = {Auto(10)};
  outer.justify = 5;
  outer.gapX = 4;
  for (int i = 0; i < 30; i++) {
    Cell c;
    c.minW = float(i), c.maxW = float(2 * i), c.h = 7;
    c.align = i % 4 == 0 ? 8 : 0;
    c.baseline = 3;
    if (i % 7 == 0) c.nest = 2;
    outer.cells.push_back(c);
  }
  TableHost h;
  h.grids[1] = outer;
  h.grids[2] = inner;
  for (bool arrange : {true, false}) {
    layout(h, 1, arrange, 600, kIndefinite);
    allocations = 0;
    counting = true;
    layout(h, 1, arrange, 600, kIndefinite);
    layout(h, 1, arrange, 500, 900);
    counting = false;
    EXPECT_EQ(allocations, 0) << arrange;
  }
}

}  // namespace
}  // namespace vesk::gridlayout
