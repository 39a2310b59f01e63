/*
 * Checks the style layers of a single node, which are merged into one application style and then
 * composed with the base style and the theme. addLayer hands out a slot, setLayer puts a style id
 * into it and returns the merged id, and setStyle applies that id to the node. Styles are
 * interned, so equal styles share one id and the tests can compare ids directly.
 */
#include <gtest/gtest.h>

#include "framework/ui/cstyle.h"
#include "framework/ui/element.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

// Bit 32 lies just above what a 32-bit style id can hold, so it can mark an entry as bound without
// clashing with an id.
constexpr uint64_t kBound = uint64_t{1} << 32;

struct Window {
  testing::TestHost host;
  engine e{&host};
  nodeID a = 0;
  Window() {
    a = e.alloc(kBox);
    e.insert(e.root, a, 0);
  }
  // A style id with the width set to |w| (and Grow when asked).
  uint32_t Width(float w) {
    cstyle r{};
    r.Width = style::Length(w);
    // Assigning the field does not mark it as set; the mark is a separate step, with number 2 for
    // the width and 23 for Grow.
    r.MarkSet(2);
    return e.styles.internp(r);
  }
  uint32_t Grow() {
    cstyle r{};
    r.Grow = 1;
    r.MarkSet(23);
    return e.styles.internp(r);
  }
};

TEST(Layers, Modes) {
  Window w;
  engine& e = w.e;
  // One constant layer: styled 1, later constants merge into it.
  EXPECT_EQ(e.addLayer(w.a, false), 0u);
  e.setStyle(w.a, e.setLayer(w.a, 0, w.Width(10)));
  EXPECT_EQ(e.n(w.a).styled, 1);
  EXPECT_EQ(e.addLayer(w.a, false), 0u);
  e.setStyle(w.a, e.setLayer(w.a, 0, w.Grow()));
  EXPECT_EQ(e.styles.get(e.n(w.a).app).Width.v, 10);
  EXPECT_EQ(e.styles.get(e.n(w.a).app).Grow, 1);
  // A bound layer makes several; a constant after it gets a layer of its own,
  // and the next constant merges into that one.
  EXPECT_EQ(e.addLayer(w.a, true), 1u);
  EXPECT_EQ(e.n(w.a).styled, 3);
  EXPECT_EQ(e.addLayer(w.a, false), 2u);
  EXPECT_EQ(e.addLayer(w.a, false), 2u);
  e.setStyle(w.a, e.setLayer(w.a, 1, w.Width(20)));
  EXPECT_EQ(e.styles.get(e.n(w.a).style).Width.v, 20);
  // Later slots win over earlier ones: the width goes from 10 in slot 0 to 20 and now to 30.
  e.setStyle(w.a, e.setLayer(w.a, 2, w.Width(30)));
  EXPECT_EQ(e.styles.get(e.n(w.a).style).Width.v, 30);
  EXPECT_EQ(e.x(w.a).layers.size(), 3u);
  EXPECT_TRUE(e.x(w.a).layers[1] & kBound);
  EXPECT_EQ(e.boundStyle(w.a, e.n(w.a).gen, 1), w.Width(20));
  // A generation that does not match the node gives 0 and not the style of whatever is in that
  // slot now.
  EXPECT_EQ(e.boundStyle(w.a, e.n(w.a).gen + 1, 1), 0u);
  // One bound layer on a fresh node writes app directly.
  nodeID b = e.alloc(kBox);
  EXPECT_EQ(e.addLayer(b, true), 0u);
  EXPECT_EQ(e.n(b).styled, 2);
  EXPECT_EQ(e.setLayer(b, 0, w.Width(5)), w.Width(5));
}

TEST(Layers, CompositionUnderThemeMetrics) {
  struct Case {
    const char* name;
    bool natural;
    float padding, radius, width;
    float spacing, theme_radius;
    float want_padding, want_radius, want_width;
  };
  // A spacing of 8 doubles and one of 4 changes nothing, so a padding of 4 becomes 8 and a width
  // of 100 becomes 200. A theme radius of -4 ends up as 0.
  const Case kCases[] = {
      {"scaled", false, 4, 6, 100, 8, 10, 8, 10, 200},
      {"natural keeps spacing", true, 4, 6, 100, 8, 10, 4, 10, 100},
      {"width 1 stays", false, 4, 6, 1, 8, 6, 8, 6, 1},
      {"percentage stays", false, 4, 6, -1000050, 8, 6, 8, 6, -1000050},
      {"radius never negative", false, 4, 6, 10, 4, -4, 4, 0, 10},
  };
  for (const auto& c : kCases) {
    Window w;
    Theme t = *LightTheme();
    t.Spacing = c.spacing;
    t.Radius = c.theme_radius;
    SetTheme(w.e.ctx, std::make_shared<const Theme>(t));
    cstyle r{};
    r.Padding = style::Pad({c.padding});
    for (int u = 8; u <= 12; u++) r.MarkSet(u);
    r.Radius = c.radius;
    r.MarkSet(66);
    r.themeRadius = true;
    r.natural = c.natural;
    r.Width = style::Length(c.width);
    r.MarkSet(2);
    w.e.setBase(w.a, w.e.styles.internp(r));
    const cstyle& got = w.e.styles.get(w.e.n(w.a).style);
    EXPECT_EQ(got.Padding.Top, c.want_padding) << c.name;
    EXPECT_EQ(got.Radius, c.want_radius) << c.name;
    EXPECT_EQ(got.Width.v, c.want_width) << c.name;
    // The root composes without theme metrics.
    w.e.setBase(w.e.root, w.e.styles.internp(r));
    EXPECT_EQ(w.e.styles.get(w.e.n(w.e.root).style).Padding.Top, c.padding) << c.name;
  }
}

TEST(Layers, GrowYieldsToAnApplicationWidth) {
  Window w;
  w.e.setBase(w.a, w.Grow());
  w.e.addLayer(w.a, false);
  w.e.setStyle(w.a, w.e.setLayer(w.a, 0, w.Width(50)));
  const cstyle& got = w.e.styles.get(w.e.n(w.a).style);
  EXPECT_EQ(got.yieldGrow & 1, 1);
  EXPECT_EQ(got.Width.v, 50);
}

TEST(Layers, QueuedMergesRunOnceAfterTheFlush) {
  Window w;
  engine& e = w.e;
  auto x = reactive::NewSignal(1);
  nodeID gone = e.alloc(kBox);
  e.insert(e.root, gone, 0);
  for (nodeID id : {w.a, gone}) {
    e.addLayer(id, true);
    e.addLayer(id, true);
  }
  int64_t restyled = e.stats.Restyled;
  auto owner = reactive::NewRoot();
  owner.Run([&] {
    for (uint32_t layer : {0u, 1u}) {
      reactive::NewEffect([&, layer] {
        // The signal is read before the check for a flush. The first run queues nothing, but it
        // still has to subscribe the effect to x.
        float v = static_cast<float>(x.Get() * 10 + layer);
        if (reactive::Flushing()) {
          e.queueLayer(w.a, layer, w.Width(v));
          e.queueLayer(gone, layer, w.Width(v));
        }
      });
    }
  });
  reactive::Batch([&] {
    x.Set(2);
    e.remove(gone);
  });
  // Four styles were queued, two for each node. The two for the live node merge into one restyle,
  // and those for the removed node add none.
  EXPECT_EQ(e.stats.Restyled - restyled, 1);
  // Layer 1 carries 2 * 10 + 1 = 21 and wins over the 20 of layer 0.
  EXPECT_EQ(e.styles.get(e.n(w.a).style).Width.v, 21);
  EXPECT_TRUE(e.layersDue.empty());
  owner.Dispose();
}

}  // namespace
}  // namespace vesk::ui
