#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

struct Window {
  testing::TestHost host;
  engine e{&host};
  std::vector<std::pair<std::chrono::nanoseconds, std::function<void()>>> later;
  Window() {
    e.access = true;
    e.accessPace = milliseconds(100);
    e.accessLater = [this](std::chrono::nanoseconds d, std::function<void()> fn) {
      later.push_back({d, std::move(fn)});
    };
  }
};

TEST(Access, UpdatesArePaced) {
  struct Case {
    const char* name;
    std::function<void(engine&)> between;
    bool waits;
  };
  const Case kCases[] = {
      {"same structure", [](engine&) {}, true},
      {"focus moved", [](engine& e) { e.focused = e.root; }, false},
      {"announcement", [](engine& e) { e.said.push_back("saved"); }, false},
      {"after input", [](engine& e) { e.accessUrgent = true; }, false},
      {"resized", [](engine& e) { e.width = 50; }, false},
  };
  for (const auto& c : kCases) {
    Window w;
    w.e.tellAccess();
    w.host.advance(milliseconds(30));
    w.e.mark(w.e.root, kDirtyAccess);
    c.between(w.e);
    w.e.tellAccess();
    EXPECT_EQ(w.e.accessDue, c.waits) << c.name;
    if (!c.waits) {
      EXPECT_TRUE(w.later.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(w.later.size(), 1u) << c.name;
    EXPECT_EQ(w.later[0].first, milliseconds(70)) << c.name;
    // A second put-off update does not schedule again.
    w.e.tellAccess();
    EXPECT_EQ(w.later.size(), 1u);
    w.host.frameRequests = 0;
    w.e.asked = false;  // as after a frame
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
    for (node& n : e.nodes) n.dirty = 0;
    Theme t = *e.theme;
    c.edit(t);
    uint32_t gen = e.textStyleGen;
    SetTheme(e.ctx, std::make_shared<const Theme>(t));
    EXPECT_EQ(e.n(a.id).dirty & 0xFFFF, c.own) << c.name;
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
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(ThemeOf(e.ctx), dark);
  // Setting the same theme again changes nothing.
  SetTheme(e.ctx, dark);
  EXPECT_EQ(reads, 2);
  SetTheme(e.ctx, nullptr);
  EXPECT_FALSE(e.themeSet);
  SetThemes(e.ctx, LightTheme(), nullptr);
  EXPECT_EQ(e.themes[0], nullptr);
  auto light = LightTheme();
  SetThemes(e.ctx, light, DarkTheme());
  EXPECT_TRUE(e.theme->Dark);  // the current theme is dark, so the dark entry
  EXPECT_EQ(Now(e.ctx), host.now());
  Time seen{};
  e.beforeLayout.push_back([&] { seen = Now(e.ctx); });
  host.advance(milliseconds(5));
  e.frame(host.now() - milliseconds(1));
  EXPECT_EQ(seen, host.now() - milliseconds(1));
}

}  // namespace
}  // namespace vesk::ui
