#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Window {
  testing::TestHost host;
  engine e{&host};
  const cstyle& Of(const Element& el) { return e.styles.get(e.n(el.id).style); }
};

TEST(ApplyStyle, ConstantAndBoundLayers) {
  Window w;
  auto width = reactive::NewSignal(style::Length(20));
  Element a, b, none;
  w.e.mount([&] {
    a = Box().Style({style::Width(10), style::Height(5)}).Style({style::Width(12)});
    b = Box().Style({style::Width(1), style::Width(width), style::Height(7)});
    none = Box().Style({});
  });
  EXPECT_EQ(w.e.n(a.id).styled, 1);  // later constants merge into the one layer
  EXPECT_EQ(w.Of(a).Width.v, 12);
  EXPECT_EQ(w.Of(a).Height.v, 5);
  EXPECT_EQ(w.e.n(b.id).styled, 3);
  ASSERT_EQ(w.e.x(b.id).layers.size(), 3u);  // constant, bound, constant
  EXPECT_EQ(w.Of(b).Width.v, 20);
  EXPECT_EQ(w.Of(b).Height.v, 7);
  width.Set(style::Length(30));
  EXPECT_EQ(w.Of(b).Width.v, 30);
  EXPECT_EQ(w.e.n(none.id).styled, 0);
  // A stale element is left alone.
  w.e.remove(a.id);
  EXPECT_EQ(a.Style({style::Width(99)}).node(), 0u);
}

TEST(ApplyStyle, ShortConstantListsComeFromTheCache) {
  Window w;
  Element a, b, c;
  w.e.mount([&] {
    a = Box().Style({style::Width(10), style::Height(5)});
    b = Box().Style({style::Width(10), style::Height(5)});
    c = Box().Style({style::Width(10), style::Height(6)});
  });
  EXPECT_EQ(w.e.n(a.id).app, w.e.n(b.id).app);
  EXPECT_NE(w.e.n(a.id).app, w.e.n(c.id).app);
  EXPECT_EQ(w.Of(c).Height.v, 6);
  // Seven constants skip the cache and still make one constant layer.
  Element many;
  in(w.e.ctx, w.e.root, 0, [&] {
    many = Box().Style({style::Width(1), style::Width(2), style::Width(3), style::Width(4), style::Width(5),
                        style::Width(6), style::Height(7)});
  });
  EXPECT_EQ(w.e.n(many.id).styled, 1);
  EXPECT_EQ(w.Of(many).Width.v, 6);
}

TEST(ApplyStyle, WhenFollowsItsCondition) {
  Window w;
  auto on = reactive::NewSignal(false);
  Element a;
  w.e.mount([&] { a = Box().Style({style::When(on, style::Width(40))}); });
  EXPECT_EQ(w.e.n(a.id).app, 0u);
  on.Set(true);
  EXPECT_EQ(w.Of(a).Width.v, 40);
  on.Set(false);
  EXPECT_EQ(w.e.n(a.id).style, 0u);
}

}  // namespace
}  // namespace vesk::ui
