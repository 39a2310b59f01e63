#include "app/internal/app/components.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/themes.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
using vesk::style::Color;

std::string Text(const Color& c) { return fmt::format("#{:02x}{:02x}{:02x}/{}", c.R, c.G, c.B, c.A); }

TEST(ServerBadges, LabelsAndColoursByKind) {
  struct Case {
    const char* kind;
    const char* label;
    const char* bg;
    const char* text;
  };
  const Case cases[] = {
      {"smb", "SMB", "#2dd4bf/46", "#2dd4bf/255"},
      {"plex", "Plex", "#e5a00d/46", "#fbbf24/255"},
      {"local", "Local", "#34d399/46", "#34d399/255"},
      {"webdav", "WebDAV", "#38bdf8/46", "#38bdf8/255"},
      {"jellyfin", "Jellyfin", "#aa5cc3/46", "#c084fc/255"},
  };
  for (const Case& c : cases) {
    const serverBadgeLook l = serverBadgeLookOf(c.kind);
    EXPECT_EQ(l.label, c.label);
    EXPECT_EQ(Text(l.background), c.bg) << c.kind;
    EXPECT_EQ(Text(l.text), c.text) << c.kind;
    EXPECT_FALSE(l.background.Themed()) << c.kind;  // the same in both themes
  }
  for (const char* other : {"emby", "", "EMBY", "ftp"}) {
    const serverBadgeLook l = serverBadgeLookOf(other);
    EXPECT_EQ(l.label, "Emby") << other;
    EXPECT_EQ(l.background, appColors().card) << other;
    EXPECT_EQ(l.text, appColors().textSecondary) << other;
  }
}

TEST(Avatars, Initials) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"alice", "A"}, {"  bob", "B"}, {"", "U"}, {" \t\n ", "U"}, {"张三", "张"}, {"éva", "É"},
      {"😀x", "😀"}, {"\x80" "abc", "\uFFFD"}, {"\xe5", "\uFFFD"}, {"9lives", "9"},
  };
  for (const Case& c : cases) EXPECT_EQ(userInitial(c.name), c.want) << c.name;
}

struct KitWin {
  AppHarness h{AppHarness::Options{"", false}};
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e{&host};
  explicit KitWin(std::function<void(App&)> build) {
    e.width = 400;
    e.height = 300;
    e.mount([this, build] { build(h.app()); });
    e.frame(host.now());
  }
  std::vector<vesk::ui::nodeID> Kids(vesk::ui::nodeID id) {
    std::vector<vesk::ui::nodeID> out;
    for (vesk::ui::nodeID k = e.n(id).first; k != 0; k = e.n(k).next) out.push_back(k);
    return out;
  }
  // Every text in the tree, in order.
  std::vector<std::string> Texts(vesk::ui::nodeID id) {
    std::vector<std::string> out;
    if (id < e.texts.size() && !e.texts[id].empty()) out.push_back(e.texts[id]);
    for (auto k : Kids(id)) {
      auto more = Texts(k);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
};

TEST(Avatars, ProfilesByKind) {
  struct Case {
    const char* kind;
    const char* user;
    const char* user_id;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      // Local libraries show a folder, no initial.
      {"local", "me", "", {}},
      // Emby without a user id has no picture URL: the initial.
      {"emby", "carol", "", {"C"}},
      {"", "dave", "", {"D"}},
      {"plex", "erin", "u1", {"E"}},
      {"smb", "", "", {"U"}},
      // With a user id the picture loads from a server that is not there: the
      // initial stays.
      {"jellyfin", "frank", "u2", {"F"}},
  };
  for (const Case& c : cases) {
    config::ServerProfile p;
    p.ServerType = c.kind;
    p.Username = c.user;
    p.UserID = c.user_id;
    p.URL = "http://127.0.0.1:9";
    KitWin w([&](App& a) { a.serverProfileAvatar(32, p); });
    const auto root = w.Kids(w.e.root).at(0);
    EXPECT_EQ(w.e.n(root).w, 32) << c.kind;
    EXPECT_EQ(w.e.n(root).h, 32) << c.kind;
    EXPECT_EQ(w.Texts(w.e.root), c.texts) << c.kind;
  }
}

TEST(ServerBadges, BadgeHoldsItsLabelOnOneLine) {
  KitWin w([](App&) { serverTypeBadge("webdav"); });
  const auto badge = w.Kids(w.e.root).at(0);
  EXPECT_EQ(w.Texts(badge), std::vector<std::string>{"WebDAV"});
  EXPECT_GT(w.e.n(badge).w, 12);
}

}  // namespace
}  // namespace orvan::app
