/*
 * Drives an engine on a test host and checks access updates, theming and window visibility by
 * reading engine state directly. The access tests advance the host's clock by hand and hold
 * delayed callbacks in a list, so nothing waits on real time. The theme tests switch themes and
 * look at dirty bits, effect runs and shared pointer identity. The scope tests build small node
 * trees, hang themes on nodes and ask which theme a node resolves to. The last test feeds surface
 * event numbers and watches a reactive flag.
 */
#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

struct Window {
  testing::TestHost host;
  // Holds a pointer to host, so host has to be declared first: it is then built before the engine
  // and destroyed after it.
  engine e{&host};
  std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> later;
  Window() {
    e.access = true;
    e.accessPace = milliseconds(100);
    // The callback is stored with its delay instead of being run, so a test decides when it fires.
    // The lambda captures this, so a Window must stay where it was built.
    e.accessLater = [this](std::chrono::nanoseconds d, std::function<void()> fn) {
      later.push_back({d, std::move(fn)});
    };
  }
};

TEST(Access, UpdatesArePaced) {
  struct Case {
    const char* name;
    std::function<void(engine&)> between;
    // True when the second update must be put off until the pace has passed, false when the change
    // is urgent enough to go out at once.
    bool waits;
    std::function<void(engine&)> before{};  // the window as the first tree saw it
  };
  auto modalOpen = [](engine& e) {
    layer dlg;
    dlg.flags = kLayerModal;
    e.pushLayer(dlg, [](Element) {});
  };
  const Case kCases[] = {
      {"same structure", [](engine&) {}, true},
      {"focus moved", [](engine& e) { e.focused = e.root; }, false},
      {"announcement", [](engine& e) { e.said.push_back("saved"); }, false},
      {"after input", [](engine& e) { e.accessUrgent = true; }, false},
      {"resized", [](engine& e) { e.width = 50; }, false},
      {"modal layer still open", [](engine&) {}, true, modalOpen},
      // Playing its exit, the layer stays on the stack, but what lies below
      // it is in the tree again.
      {"modal layer turned ghost", [](engine& e) { e.layers.back().ghost = true; }, false, modalOpen},
  };
  for (const auto& c : kCases) {
    Window w;
    if (c.before) c.before(w.e);
    w.e.tellAccess();
    w.host.advance(milliseconds(30));
    // Gives the second tellAccess a change to report in every case, including those where between
    // does nothing.
    w.e.mark(w.e.root, kDirtyAccess);
    c.between(w.e);
    w.e.tellAccess();
    EXPECT_EQ(w.e.accessDue, c.waits) << c.name;
    if (!c.waits) {
      EXPECT_TRUE(w.later.empty()) << c.name;
      continue;
    }
    // An ASSERT, because the lines below index later[0] and would read past the end of an empty
    // list.
    ASSERT_EQ(w.later.size(), 1u) << c.name;
    // The pace is 100 ms and 30 ms have passed since the first tree, so 70 ms remain.
    EXPECT_EQ(w.later[0].first, milliseconds(70)) << c.name;
    // A second put-off update does not schedule again.
    w.e.tellAccess();
    EXPECT_EQ(w.later.size(), 1u);
    w.host.frameRequests = 0;
    w.e.asked = false;  // as after a frame
    // The delayed callback sends no tree itself: it marks the engine dirty and requests one frame.
    w.later[0].second();
    EXPECT_TRUE(w.e.accessDirty);
    EXPECT_EQ(w.host.frameRequests, 1);
  }
}

TEST(Access, AnnouncementsWithoutAClient) {
  Window w;
  w.e.access = false;
  w.e.tellAccess();
  EXPECT_TRUE(w.host.heardTexts.empty());
  // Filled before said, yet heard after it: the order comes from which list a text is in, not from
  // when it was pushed.
  w.e.announcing.push_back("second");
  w.e.said.push_back("first");
  w.e.tellAccess();
  EXPECT_EQ(w.host.heardTexts, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(w.e.announcing.empty());
  EXPECT_TRUE(w.e.said.empty());
  // A host re-entering while it is handed a tree only marks the engine.
  w.e.access = true;
  w.e.accessTelling = true;
  w.e.tellAccess();
  EXPECT_TRUE(w.e.accessDirty);
}

TEST(Themes, SwitchingMarksWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(Theme&)> edit;
    uint32_t own;  // own bits every node gets
  };
  const Case kCases[] = {
      {"colours", [](Theme& t) { t.Background = style::Hex("#010203"); }, 0x4},
      {"font", [](Theme& t) { t.FontSize = 20; }, 0x7},
      {"spacing", [](Theme& t) { t.Spacing = 8; }, 0x5},
      {"invalid spacing counts as 4", [](Theme& t) { t.Spacing = -1; }, 0x4},
  };
  for (const auto& c : kCases) {
    testing::TestHost host;
    engine e{&host};
    Element a;
    e.mount([&] { a = Box(); });
    // Mounting leaves marks of its own; they are cleared so that only the bits set by SetTheme are
    // compared.
    for (node& n : e.nodes) n.dirty = 0;
    Theme t = *e.theme;
    c.edit(t);
    uint32_t gen = e.textStyleGen;
    SetTheme(e.ctx, std::make_shared<const Theme>(t));
    EXPECT_EQ(e.n(a.id).dirty & 0xFFFF, c.own) << c.name;
    // The generation moves on even for a change of colours alone.
    EXPECT_NE(e.textStyleGen, gen) << c.name;
    EXPECT_TRUE(e.themeSet) << c.name;
  }
}

TEST(Themes, ContextMethods) {
  testing::TestHost host;
  engine e{&host};
  int reads = 0;
  e.mount([&] {
    reactive::NewEffect([&] {
      ThemeOf(e.ctx);
      reads++;
    });
  });
  auto dark = DarkTheme();
  SetTheme(e.ctx, dark);
  // One run when the effect was created and one for the switch to dark.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(ThemeOf(e.ctx), dark);
  // Setting the same theme again changes nothing.
  SetTheme(e.ctx, dark);
  EXPECT_EQ(reads, 2);
  SetTheme(e.ctx, nullptr);
  EXPECT_FALSE(e.themeSet);
  SetThemes(e.ctx, LightTheme(), nullptr);
  // A pair with one half missing is not taken, so the light entry stays null although a light
  // theme was passed.
  EXPECT_EQ(e.themes[0], nullptr);
  auto light = LightTheme();
  SetThemes(e.ctx, light, DarkTheme());
  EXPECT_TRUE(e.theme->Dark);  // the current theme is dark, so the dark entry
  EXPECT_EQ(Now(e.ctx), host.now());
  Time seen{};
  e.beforeLayout.push_back([&] { seen = Now(e.ctx); });
  host.advance(milliseconds(5));
  // The frame is given a time 1 ms behind the host's clock, which shows that Now returns the
  // frame's time while a frame runs.
  e.frame(host.now() - milliseconds(1));
  EXPECT_EQ(seen, host.now() - milliseconds(1));
}

// Views that read the theme run again when the chosen theme changes, and only
// then: dimming an inactive window changes what is drawn, not what was chosen.
TEST(Themes, ReadersFollowTheChosenTheme) {
  auto light = LightTheme();
  auto dark = DarkTheme();
  struct Case {
    const char* name;
    std::function<void(engine&)> act;
    int runs;  // further runs of the reader
  };
  const Case kCases[] = {
      {"window deactivated", [](engine& e) { e.setActive(false); }, 0},
      {"window deactivated and activated", [](engine& e) {
         e.setActive(false);
         e.setActive(true);
       }, 0},
      {"same theme set while inactive", [light](engine& e) {
         e.setActive(false);
         SetTheme(e.ctx, light);
       }, 0},
      {"other theme set while inactive", [dark](engine& e) {
         e.setActive(false);
         SetTheme(e.ctx, dark);
       }, 1},
      {"other theme set", [dark](engine& e) { SetTheme(e.ctx, dark); }, 1},
  };
  for (const auto& c : kCases) {
    testing::TestHost host;
    engine e{&host};
    int reads = 0;
    e.mount([&] {
      reactive::NewEffect([&] {
        ThemeOf(e.ctx);
        reads++;
      });
    });
    SetTheme(e.ctx, light);
    // Counted after the light theme is set, so neither the effect's first run nor that switch adds
    // to the result.
    const int before = reads;
    c.act(e);
    EXPECT_EQ(reads - before, c.runs) << c.name;
  }
}

TEST(ScopedThemes, NearestScopeAboveANode) {
  Window w;
  engine& e = w.e;
  Element outer, inner, leaf, plain, popup_root, popup_kid;
  w.e.mount([&] {
    outer = Box().Children([&] { inner = Box().Children([&] { leaf = Box(); }); });
    plain = Box();
  });
  auto blue = LightTheme()->WithAccent(style::Hex("#0000ff"));
  auto wide = std::make_shared<Theme>(*LightTheme());
  wide->Spacing = 8;
  // An overlay layer whose root hangs under no parent, opened from leaf.
  popup_root = Element(&e, e.alloc(kBox));
  popup_kid = Element(&e, e.alloc(kBox));
  e.insert(popup_root.id, popup_kid.id, 0);
  layer l;
  l.root = popup_root.id;
  l.from = leaf.id;
  // The opener's generation is stored along with its id, so that a link to a node since retired
  // can be recognised.
  l.fromGen = e.n(leaf.id).gen;
  e.layers.push_back(l);

  EXPECT_EQ(e.themeOf(leaf.id), e.theme);  // nothing carries a theme yet
  e.x(outer.id).theme = blue;
  e.x(inner.id).theme = wide;
  EXPECT_EQ(e.themeOf(leaf.id), e.theme);  // and themed is not set
  e.themed = true;
  struct Case {
    const char* name;
    nodeID id;
    std::shared_ptr<const Theme> want;
  };
  const Case kCases[] = {
      {"the scope's own node", outer.id, blue},
      {"the nearest of two", leaf.id, wide},
      {"outside every scope", plain.id, e.theme},
      {"a layer follows its opener", popup_kid.id, wide},
  };
  for (const Case& c : kCases) EXPECT_EQ(e.themeOf(c.id), c.want) << c.name;
  // The composition metrics follow the scope: spacing 8 doubles lengths.
  EXPECT_EQ(e.metricsOf(leaf.id).first, 2);
  EXPECT_EQ(e.metricsOf(plain.id).first, 1);
  // A retired opener leads nowhere.
  e.remove(leaf.id);
  EXPECT_EQ(e.themeOf(popup_kid.id), e.theme);
  // withTheme swaps the drawn theme for the call only, also when it throws.
  const auto drawn = e.theme;
  EXPECT_THROW(e.withTheme(outer.id, [&] {
    EXPECT_EQ(e.theme, blue);
    throw std::runtime_error("painter failed");
  }), std::runtime_error);
  EXPECT_EQ(e.theme, drawn);
}

// Layer a was opened from b and b from a, and neither carries a theme. The search must stop
// instead of circling, and gives null, where themeOf would fall back to the window's theme.
TEST(ScopedThemes, LayersOpenedFromEachOtherEnd) {
  Window w;
  engine& e = w.e;
  nodeID a = e.alloc(kBox), b = e.alloc(kBox);
  e.layers.push_back(layer{.root = a, .from = b, .fromGen = e.n(b).gen});
  e.layers.push_back(layer{.root = b, .from = a, .fromGen = e.n(a).gen});
  e.themed = true;
  EXPECT_EQ(e.scopedTheme(a), nullptr);
}

TEST(ScopedThemes, InactiveWindowsDimThem) {
  Window w;
  engine& e = w.e;
  Element scoped;
  w.e.mount([&] { scoped = Box(); });
  auto own = LightTheme()->WithAccent(style::Hex("#ff0000"));
  e.x(scoped.id).theme = own;
  e.themed = true;
  e.setActive(false);
  auto dim = e.themeOf(scoped.id);
  EXPECT_EQ(dim->Accent, style::Hex("#71717a"));
  // Compares pointers: a second lookup must return the same dimmed theme object, not an equal new
  // one.
  EXPECT_EQ(e.themeOf(scoped.id), dim);  // cached
  EXPECT_EQ(e.n(scoped.id).dirty & kDirtyPaint, kDirtyPaint);
  e.setActive(true);
  // Activating gives back the very theme object set on the node, so dimming never replaced it
  // there.
  EXPECT_EQ(e.themeOf(scoped.id), own);
}

TEST(WindowHidden, FollowsSurfaceEvents) {
  struct Case {
    const char* name;
    bool occluded;
    // Event numbers fed in order. In the covered case, 16 makes the window count as visible, then
    // 17 makes it hidden again because the host still reports it occluded; with no occlusion, 17
    // leaves it visible.
    std::vector<int> kinds;
    bool want;
  };
  const Case kCases[] = {
      {"starts occluded", true, {}, true},
      {"hidden", false, {26}, true},
      {"hidden then shown", false, {26, 25}, false},
      {"focus lost while visible", false, {17}, false},
      {"focus lost while covered", true, {16, 17}, true},
      {"focus gained", true, {16}, false},
      {"other kinds", false, {26, 3, 1}, true},
  };
  for (const Case& c : kCases) {
    Window w;
    w.host.occludedOn = c.occluded;
    auto hidden = WindowHidden(w.e.ctx);
    int seen = 0;
    auto watch = reactive::NewEffect([&] {
      hidden();
      seen++;
    });
    for (int k : c.kinds) w.e.hiddenEvent(k);
    EXPECT_EQ(hidden(), c.want) << c.name;
    // The flag starts out equal to occluded, so a different end value means it changed and the
    // effect must have run again. When both are equal, as after 26 then 25, the number of runs is
    // left open.
    if (c.want != c.occluded) {
      EXPECT_GT(seen, 1) << c.name;  // readers were told
    }
    // Ends the effect while the locals it captures by reference and the window still exist.
    watch.Dispose();
  }
}

}  // namespace
}  // namespace vesk::ui
