/*
 * Tests dynamic regions on a real engine with a test host. Each test mounts a small tree, changes
 * a signal, which reruns the region's effect within the Set or Batch call, and then looks at the
 * nodes left under the region. Focus is the exception: it is handed back by a callback queued for
 * the next frame, so that test has to run a frame before checking. The last test covers the child
 * paths on which this focus return relies.
 */
#include "framework/ui/regions.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Window {
  // Declared before the engine, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse.
  testing::TestHost host;
  engine e{&host};
  Window() { e.width = e.height = 100; }
  // Walks the linked children, so nodes that are still leaving would be listed too.
  std::vector<nodeID> Kids(nodeID p) {
    std::vector<nodeID> out;
    for (nodeID k = e.n(p).first; k; k = e.nodes[k].next) out.push_back(k);
    return out;
  }
  std::vector<std::string> Labels(nodeID p) {
    std::vector<std::string> out;
    for (nodeID k : Kids(p)) out.push_back(e.ext[k] ? e.ext[k]->label : "");
    return out;
  }
};

TEST(Dynamic, RebuildsWhatItRead) {
  Window w;
  auto n = reactive::NewSignal(2);
  Element region;
  int cleanups = 0;
  w.e.mount([&] {
    region = Dynamic([&] {
      reactive::OnCleanup([&] { cleanups++; });
      for (int i = 0; i < n.Get(); i++) Box().Label(fmt::format("row {}", i));
    });
  });
  EXPECT_EQ(w.Labels(region.id), (std::vector<std::string>{"row 0", "row 1"}));
  // The ids are copied before the change, because the rebuild unlinks these nodes from the region.
  auto old = w.Kids(region.id);
  int64_t made = w.e.stats.Made;
  n.Set(3);
  EXPECT_EQ(w.Labels(region.id), (std::vector<std::string>{"row 0", "row 1", "row 2"}));
  EXPECT_EQ(cleanups, 1);
  for (nodeID k : old) EXPECT_TRUE(w.e.n(k).flags & kRetired);
  // A rebuild allocates the temporary group and takes one off the counter again, so three new rows
  // add exactly 3.
  EXPECT_EQ(w.e.stats.Made, made + 3);  // the temporary group is not counted
  EXPECT_EQ(w.e.replacing, 0u);
}

// The defaulted comparison uses == on the double, so a key with a NaN does not equal even itself.
// This is what sends sameDynamicKey to the printed form.
struct Key {
  int kind;
  double v;
  friend bool operator==(const Key&, const Key&) = default;
};

}  // namespace
}  // namespace vesk::ui

// The printed form that makes NaN-holding keys compare alike.
template <>
struct fmt::formatter<vesk::ui::Key> : fmt::formatter<std::string> {
  // Key{1, NaN} prints as "Key:1/nan" each time, so two such keys count as the same. The
  // specialization has to stand before the first use of DynamicOn with Key, which is why the
  // namespace is closed and opened again around it.
  auto format(const vesk::ui::Key& k, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(fmt::format("Key:{}/{}", k.kind, k.v), ctx);
  }
};

namespace vesk::ui {
namespace {

TEST(Dynamic, KeyedRegionsRebuildOnRealKeyChanges) {
  Window w;
  auto k = reactive::NewSignal(Key{1, std::nan("")});
  auto other = reactive::NewSignal(0);
  int builds = 0;
  w.e.mount([&] {
    DynamicOn([k] { return k.Get(); }, [&](const Key&) {
      builds++;
      other.Get();  // not tracked
      Box();
    });
  });
  EXPECT_EQ(builds, 1);
  // DynamicOn enters its build with Run instead of Within, so this signal was read without
  // becoming a dependency.
  other.Set(1);
  k.Set(Key{1, std::nan("")});  // holds a NaN, alike: no rebuild
  EXPECT_EQ(builds, 1);
  k.Set(Key{1, 2});
  EXPECT_EQ(builds, 2);
  k.Set(Key{1, 2});
  EXPECT_EQ(builds, 2);
  k.Set(Key{2, 2});
  EXPECT_EQ(builds, 3);
  // Keys that hold a NaN and print alike do not rebuild.
  EXPECT_TRUE(sameDynamicKey(std::nan(""), std::nan("")));
  EXPECT_FALSE(sameDynamicKey(1.0, 2.0));
}

TEST(Dynamic, FailingBuildsKeepTheOldContent) {
  Window w;
  auto fail = reactive::NewSignal(false);
  auto gen = reactive::NewSignal(0);
  Element region;
  w.e.mount([&] {
    region = Dynamic([&] {
      Box().Label(fmt::format("gen {}", gen.Get()));
      if (fail.Get()) throw std::runtime_error("bad data");
    });
  });
  // The batch makes both changes visible to a single rerun. That rerun builds a "gen 1" box in the
  // temporary group and then throws; run disposes the new owner, removes the group and throws
  // again, before it has touched the old content.
  EXPECT_THROW(reactive::Batch([&] {
                 fail.Set(true);
                 gen.Set(1);
               }),
               std::runtime_error);
  EXPECT_EQ(w.Labels(region.id), (std::vector<std::string>{"gen 0"}));
  EXPECT_EQ(w.e.replacing, 0u);
  EXPECT_EQ(w.e.building, 0u);
  EXPECT_EQ(contextDepth(), 0u);
  // A failing first build leaves the region empty.
  Window v;
  Element empty;
  EXPECT_THROW(v.e.mount([&] {
                 empty = Dynamic([] {
                   Box();
                   throw std::runtime_error("first");
                 });
               }),
               std::runtime_error);
  EXPECT_TRUE(v.Kids(empty.id).empty());
}

// Has both bases because the region holds the new node's widget as a Widget and looks for
// editCarrier with a dynamic_cast.
struct carrierWidget : Widget, editCarrier {
  std::shared_ptr<Widget> got;
  void carry(const std::shared_ptr<Widget>& previous) override { got = previous; }
};

TEST(Dynamic, FocusReturnsToTheSamePath) {
  struct Case {
    const char* name;
    bool focusable_after;
    bool moved;
  };
  const Case kCases[] = {{"focusable", true, true}, {"not focusable", false, false}};
  for (const auto& c : kCases) {
    Window w;
    auto gen = reactive::NewSignal(0);
    Element region;
    std::shared_ptr<carrierWidget> last;
    w.e.mount([&] {
      region = Dynamic([&] {
        int g = gen.Get();
        Box();
        Element input = Box();
        if (g == 0 || c.focusable_after) {
          // The queued callback gives focus to a node with kFocusable or kTextEdit and to no
          // other, so leaving this flag out makes the second case end without focus.
          w.e.n(input.id).flags |= kTextEdit;
          last = std::make_shared<carrierWidget>();
          w.e.x(input.id).widget = last;
        }
      });
    });
    // Kept aside because the rebuild overwrites last, and carry must receive the widget that was
    // replaced.
    auto first = last;
    nodeID input = w.Kids(region.id)[1];
    w.e.setFocus(input, true);
    gen.Set(1);
    EXPECT_EQ(w.e.focused, 0u) << c.name;
    w.e.frame(w.host.now());
    if (c.moved) {
      EXPECT_EQ(w.e.focused, w.Kids(region.id)[1]) << c.name;
      EXPECT_EQ(last->got, first) << c.name;
      EXPECT_TRUE(w.e.focusVisible) << c.name;
    } else {
      EXPECT_EQ(w.e.focused, 0u) << c.name;
    }
  }
}

// The inner region's content hangs on a root owner of its own, which the outer rebuild does not
// dispose by itself. The cleanup registered in newDynamic passes the disposal on, and it clears
// shown first so that the content is disposed once.
TEST(Dynamic, RegionRemovedByAnEnclosingRebuildStops) {
  Window w;
  auto outer = reactive::NewSignal(0);
  auto inner = reactive::NewSignal(0);
  int inner_builds = 0, inner_cleanups = 0;
  w.e.mount([&] {
    Dynamic([&] {
      if (outer.Get() == 0) {
        Dynamic([&] {
          inner.Get();
          inner_builds++;
          reactive::OnCleanup([&] { inner_cleanups++; });
        });
      }
    });
  });
  outer.Set(1);
  EXPECT_EQ(inner_cleanups, 1);
  inner.Set(1);
  EXPECT_EQ(inner_builds, 1);
}

TEST(Paths, PathOfAndAt) {
  Window w;
  Element a, b, c;
  w.e.mount([&] {
    a = Box();
    b = Box().Children([&] {
      Box();
      c = Box();
    });
  });
  w.e.remove(a.id);  // retired siblings do not count
  auto p = w.e.pathOf(c.id);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.layer, -1);
  // With a removed, b is child 0 of the root, and c is child 1 of b.
  EXPECT_EQ(p.steps, (std::vector<int>{0, 1}));
  EXPECT_EQ(w.e.at(-1, p.steps), c.id);
  EXPECT_EQ(w.e.at(3, p.steps), 0u);
  EXPECT_EQ(w.e.at(-1, {5}), 0u);
  // A node without a parent that is neither the main root nor a layer's root has no path. Once it
  // is registered as a layer, the same node resolves to layer 0.
  nodeID loose = w.e.alloc(kBox);
  EXPECT_FALSE(w.e.pathOf(loose).ok);
  w.e.layers.push_back(layer{loose});
  EXPECT_EQ(w.e.pathOf(loose).layer, 0);
}

}  // namespace
}  // namespace vesk::ui
