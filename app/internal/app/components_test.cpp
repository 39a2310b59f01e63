/*
 * Checks the component kit mostly through its plain functions, each driven by a table of cases
 * that is looped over with the case's name in the failure message. Where a result exists only as
 * elements, a small window fixture mounts the builder, runs one frame, and the test then reads
 * sizes and texts from the node tree. Media items come from one helper that fills in a bare item
 * and lets the case edit it. Colours are compared as text when they are plain, and as whole values
 * or split into light and dark when they are themed.
 */
#include "app/internal/app/components.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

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

// Gives the channels as hex and the alpha in decimal, such as #e0483b/153. It reads the plain
// channels, so a themed colour is split with Pair before it comes here.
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
  // An empty or unknown kind gets the Emby look, the same as "emby" itself. Its colours come from
  // the palette, so they are compared as whole colours and not as text.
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
  // Leading blanks are skipped, the first code point is upper-cased, also beyond ASCII, and a
  // blank name gives U. Malformed UTF-8 becomes the replacement character: a stray continuation
  // byte, or a lead byte with nothing after it. The literal "\x80" "abc" is split because a hex
  // escape would otherwise take in a, b and c as further digits.
  const Case cases[] = {
      {"alice", "A"}, {"  bob", "B"}, {"", "U"}, {" \t\n ", "U"}, {"张三", "张"}, {"éva", "É"},
      {"😀x", "😀"}, {"\x80" "abc", "\uFFFD"}, {"\xe5", "\uFFFD"}, {"9lives", "9"},
  };
  for (const Case& c : cases) EXPECT_EQ(userInitial(c.name), c.want) << c.name;
}

// Hosts one built piece of the kit on a 400 by 300 surface. The member order matters: the engine
// takes the host's address, and destruction in reverse order ends the engine before the host and
// the app whose elements it holds. The mounted builder keeps this, so the object must stay where
// it was constructed.
struct KitWin {
  AppHarness h{AppHarness::Options{"", false}};
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e{&host};
  explicit KitWin(std::function<void(App&)> build) {
    e.width = 400;
    e.height = 300;
    e.mount([this, build] { build(h.app()); });
    // One frame lays the tree out, so node sizes can be read as soon as the constructor returns.
    e.frame(host.now());
  }
  std::vector<vesk::ui::nodeID> Kids(vesk::ui::nodeID id) {
    std::vector<vesk::ui::nodeID> out;
    // Children form a linked list through first and next, and the id 0 ends it.
    for (vesk::ui::nodeID k = e.n(id).first; k != 0; k = e.n(k).next) out.push_back(k);
    return out;
  }
  // Every text in the tree, in order.
  std::vector<std::string> Texts(vesk::ui::nodeID id) {
    std::vector<std::string> out;
    // The text table is indexed by node id and may be shorter than the tree, hence the bounds
    // check. A node's own text comes before those of its children.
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
    // The whole tree is compared, so the empty list for a local library also proves that no
    // initial is left beneath the folder.
    EXPECT_EQ(w.Texts(w.e.root), c.texts) << c.kind;
  }
}

TEST(ServerBadges, BadgeHoldsItsLabelOnOneLine) {
  KitWin w([](App&) { serverTypeBadge("webdav"); });
  const auto badge = w.Kids(w.e.root).at(0);
  EXPECT_EQ(w.Texts(badge), std::vector<std::string>{"WebDAV"});
  EXPECT_GT(w.e.n(badge).w, 12);
}


// Two palette values, accent and card, have hover colours of their own in the tables; other
// colours are mixed 12% towards white, alpha included. Transparent black shows the sum: 0.12 × 255
// = 30.6, which rounds to 31, or 1f in hex.
TEST(Pills, HoverColourRecognisesOnlyThePaletteValues) {
  const colorTokens& k = appColors();
  const Color white = vesk::style::Hex("#ffffff");
  Color accent_light, accent_dark;
  ASSERT_TRUE(k.accent.Pair(&accent_light, &accent_dark));
  EXPECT_EQ(pillHoverColor(k.accent), tables().accentPillHover);
  EXPECT_EQ(pillHoverColor(k.card), tables().pillHover);
  // The accent's light value as a plain colour is no palette value: the mix.
  EXPECT_EQ(Text(pillHoverColor(accent_light)), Text(accent_light.Mix(white, 0.12f)));
  EXPECT_FALSE(pillHoverColor(accent_light).Themed());
  EXPECT_EQ(pillHoverColor(white), white);
  // Alpha moves towards 255 too.
  EXPECT_EQ(Text(pillHoverColor(vesk::style::Hex("#00000000"))), "#1f1f1f/31");
  // A pair stays a pair, each side mixed.
  Color l, d;
  // The text colour is themed but is not one of the two recognised values, so it takes the mix,
  // once for each side.
  ASSERT_TRUE(pillHoverColor(k.text).Pair(&l, &d));
  Color tl, td;
  ASSERT_TRUE(k.text.Pair(&tl, &td));
  EXPECT_EQ(Text(l), Text(tl.Mix(white, 0.12f)));
  EXPECT_EQ(Text(d), Text(td.Mix(white, 0.12f)));
}

// Along v the play glyph goes from scale 1 to 0.4 as 1 - 0.6 × v, and the pause glyph the other
// way as 0.4 + 0.6 × v. Opacity is held between 0 and 1 but scale is not: at 1.08 the pause scale
// is 0.4 + 0.648 = 1.048. At 0.005 the pause opacity must be exactly 0 and not 0.005, a gap far
// wider than the 1e-4 tolerance.
TEST(PlayPause, GlyphPosesAlongTheSpring) {
  struct Case {
    float v;
    float play_opacity, play_scale, pause_opacity, pause_scale;
  };
  const Case kCases[] = {
      {0, 1, 1, 0, 0.4f},
      {0.005f, 0.995f, 0.997f, 0, 0.403f},
      {0.5f, 0.5f, 0.7f, 0.5f, 0.7f},
      {1, 0, 0.4f, 1, 1},
      // Overshoot: the pause glyph grows past full size at full opacity.
      {1.08f, 0, 0.352f, 1, 1.048f},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(playGlyphPose(c.v).opacity, c.play_opacity, 1e-4) << c.v;
    EXPECT_NEAR(playGlyphPose(c.v).scale, c.play_scale, 1e-4) << c.v;
    EXPECT_NEAR(pauseGlyphPose(c.v).opacity, c.pause_opacity, 1e-4) << c.v;
    EXPECT_NEAR(pauseGlyphPose(c.v).scale, c.pause_scale, 1e-4) << c.v;
  }
  // A position that is not a number hides the glyph instead of handing a NaN opacity on.
  EXPECT_EQ(pauseGlyphPose(std::nanf("")).opacity, 0);
}

// The edit runs last, so a case can override the defaults. The ID "i1" is the one the image cases
// expect for the item's own pictures.
emby::BaseItem Item(std::string type, std::function<void(emby::BaseItem&)> edit = nullptr) {
  emby::BaseItem it;
  it.ID = "i1";
  it.Name = "Name";
  it.Type = std::move(type);
  if (edit) edit(it);
  return it;
}

// A finite percentage above zero is used first, divided by 100. Otherwise the position is divided
// by the runtime, if both are positive. The result is capped at 1, but an infinite percentage is
// discarded, not capped.
TEST(Cards, WatchedFraction) {
  struct Case {
    const char* name;
    double pct;
    int64_t pos, runtime;
    double want;
  };
  // The largest 64-bit value catches integer arithmetic: multiplying such a position before the
  // division would overflow.
  const int64_t huge = std::numeric_limits<int64_t>::max();
  const Case kCases[] = {
      {"percentage", 40, 0, 0, 0.4},
      {"percentage wins over position", 25, 50, 100, 0.25},
      {"position over runtime", 0, 30, 120, 0.25},
      {"no runtime", 0, 30, 0, 0},
      {"capped at one", 170, 0, 0, 1},
      {"negative percentage falls to the position", -5, 1, 4, 0.25},
      {"negative position", 0, -10, 100, 0},
      {"huge position", 0, huge, 1, 1},
      {"huge runtime", 0, 1, huge, 1.0 / static_cast<double>(huge)},
      {"not a number", std::nan(""), 0, 0, 0},
      {"infinite", std::numeric_limits<double>::infinity(), 0, 0, 0},
  };
  for (const Case& c : kCases) {
    auto it = Item("Movie", [&](emby::BaseItem& i) {
      i.UserData.PlayedPercentage = c.pct;
      i.UserData.PlaybackPositionTicks = c.pos;
      i.RunTimeTicks = c.runtime;
    });
    EXPECT_DOUBLE_EQ(watchedFraction(it), c.want) << c.name;
  }
}

// The poster is the item's own primary image, else the series' one, else nothing. The landscape
// picture asks for a Backdrop, and without a backdrop tag it carries the poster's item and tag
// under that type. Episodes differ: a primary image of their own is used for the landscape too,
// unless it is a video frame and a parent backdrop exists.
TEST(Cards, ImageChoice) {
  struct Case {
    const char* name;
    emby::BaseItem item;
    imageChoice poster, landscape;
  };
  const Case kCases[] = {
      {"own primary", Item("Movie", [](auto& i) { i.ImageTags["Primary"] = "p"; }), {"i1", "Primary", "p"},
       {"i1", "Backdrop", "p"}},
      {"a season without its own shows the series poster", Item("Season", [](auto& i) {
         i.SeriesID = "s1";
         i.SeriesPrimaryImageTag = "sp";
       }),
       {"s1", "Primary", "sp"}, {"s1", "Backdrop", "sp"}},
      {"an empty primary tag counts as none", Item("Episode", [](auto& i) {
         i.ImageTags["Primary"] = "";
         i.SeriesID = "s1";
         i.SeriesPrimaryImageTag = "sp";
       }),
       {"s1", "Primary", "sp"}, {"s1", "Backdrop", "sp"}},
      {"nothing", Item("Movie"), {}, {"", "Backdrop", ""}},
      {"an episode's frame gives way to a real backdrop", Item("Episode", [](auto& i) {
         // The vthumb: prefix marks a frame taken from the video. It remains the poster, while the
         // landscape goes to the parent's backdrop, here s1 with tag bd.
         i.ImageTags["Primary"] = "vthumb:abc";
         i.ParentBackdropItemID = "s1";
         i.ParentBackdropTags = {"bd"};
       }),
       {"i1", "Primary", "vthumb:abc"}, {"s1", "Backdrop", "bd"}},
      {"an episode's frame stays without one", Item("Episode", [](auto& i) { i.ImageTags["Primary"] = "vthumb:abc"; }),
       {"i1", "Primary", "vthumb:abc"}, {"i1", "Primary", "vthumb:abc"}},
      {"an episode's artwork wins over the backdrop", Item("Episode", [](auto& i) {
         i.ImageTags["Primary"] = "art";
         i.ParentBackdropItemID = "s1";
         i.ParentBackdropTags = {"bd"};
       }),
       {"i1", "Primary", "art"}, {"i1", "Primary", "art"}},
      {"a movie keeps its backdrop", Item("Movie", [](auto& i) {
         i.ImageTags["Primary"] = "p";
         i.BackdropImageTags = {"b0"};
       }),
       {"i1", "Primary", "p"}, {"i1", "Backdrop", "b0"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(posterImageFor(c.item), c.poster) << c.name;
    EXPECT_EQ(landscapeImageFor(c.item), c.landscape) << c.name;
  }
  // The prefix has to match exactly: at the very start, in lower case and with its colon. Nothing
  // needs to follow it.
  for (const char* tag : {"vthumb", "VTHUMB:x", " vthumb:x", "vthum:"}) EXPECT_FALSE(isVideoThumbTag(tag)) << tag;
  EXPECT_TRUE(isVideoThumbTag("vthumb:"));
}

// The played tick comes before both the unplayed count and the favourite mark, and it suppresses
// the progress bar even at 40 per cent. The count is for series. A series shows progress from its
// percentage alone, while a movie also needs a saved position.
TEST(Cards, BadgesAndProgressConditions) {
  struct Case {
    const char* name;
    emby::BaseItem item;
    statusBadge badge;
    bool progress;
  };
  const Case kCases[] = {
      {"played series with unplayed episodes: the tick", Item("Series", [](auto& i) {
         i.UserData.Played = true;
         i.UserData.UnplayedItemCount = 4;
         i.UserData.PlayedPercentage = 40;
       }),
       statusBadge::kPlayed, false},
      {"played favourite: the tick", Item("Movie", [](auto& i) {
         i.UserData.Played = true;
         i.UserData.IsFavorite = true;
       }),
       statusBadge::kPlayed, false},
      {"series with unplayed episodes and a percentage", Item("Series", [](auto& i) {
         i.UserData.UnplayedItemCount = 3;
         i.UserData.PlayedPercentage = 40;
       }),
       statusBadge::kUnplayedCount, true},
      {"a movie never shows a count", Item("Movie", [](auto& i) { i.UserData.UnplayedItemCount = 3; }),
       statusBadge::kNone, false},
      {"series with nothing", Item("Series"), statusBadge::kNone, false},
      {"favourite", Item("Episode", [](auto& i) { i.UserData.IsFavorite = true; }), statusBadge::kFavorite, false},
      {"a movie with a percentage but no position", Item("Movie", [](auto& i) { i.UserData.PlayedPercentage = 40; }),
       statusBadge::kNone, false},
      {"a started movie", Item("Movie", [](auto& i) {
         i.UserData.PlaybackPositionTicks = 10;
         i.RunTimeTicks = 100;
       }),
       statusBadge::kNone, true},
      {"one per cent is no bar", Item("Movie", [](auto& i) {
         // 1 of 100 ticks is a fraction of 0.01, too little for a bar; the 10 of 100 in the case
         // before gives 0.1 and shows one.
         i.UserData.PlaybackPositionTicks = 1;
         i.RunTimeTicks = 100;
       }),
       statusBadge::kNone, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(statusBadgeFor(c.item), c.badge) << c.name;
    EXPECT_EQ(posterShowsProgress(c.item, watchedFraction(c.item)), c.progress) << c.name;
  }
}

// A saved position turns Play into Resume with its time and adds Play from Beginning, except for a
// series, which keeps Play Next Episode. The entry leading to the series needs a SeriesID. A
// folder has neither details nor a watched mark. In the expected lists "-" stands for a separator
// and a leading "*" for a first entry that is checked apart.
TEST(ItemMenu, EntriesPerTypeAndUserData) {
  using E = itemMenuEntry;
  struct Case {
    const char* name;
    emby::BaseItem item;
    bool zh;
    std::vector<std::string> want;
  };
  // Positions count 10,000,000 ticks to the second. 725 seconds read 12:05, and 3723 seconds read
  // 1:02:03, as the hour appears once there is one.
  const int64_t t12m5s = (12 * 60 + 5) * 10'000'000LL, t1h2m3s = (3600 + 2 * 60 + 3) * 10'000'000LL;
  const Case kCases[] = {
      {"folder", Item("Folder"), false, {"Open Folder", "-", "Add to Favorites"}},
      {"favourite folder in Chinese", Item("Folder", [](auto& i) { i.UserData.IsFavorite = true; }), true,
       {"打开文件夹", "-", "取消收藏"}},
      {"new movie", Item("Movie"), false, {"Play", "View Details", "-", "Mark as Watched", "Add to Favorites"}},
      {"started movie", Item("Movie", [&](auto& i) { i.UserData.PlaybackPositionTicks = t12m5s; }), false,
       {"Resume · 12:05", "Play from Beginning", "View Details", "-", "Mark as Watched", "Add to Favorites"}},
      {"started episode in Chinese", Item("Episode", [&](auto& i) {
         i.UserData.PlaybackPositionTicks = t1h2m3s;
         i.SeriesID = "s1";
         i.UserData.Played = true;
       }),
       true, {"继续播放 · 1:02:03", "从头播放", "前往剧集", "查看详情", "-", "标记为未看", "加入收藏"}},
      {"episode without a series", Item("Episode"), false,
       {"Play", "View Details", "-", "Mark as Watched", "Add to Favorites"}},
      {"series with a position", Item("Series", [&](auto& i) { i.UserData.PlaybackPositionTicks = t12m5s; }), false,
       {"Play Next Episode", "View Details", "-", "Mark as Watched", "Add to Favorites"}},
      {"a position near the 64-bit limit saturates", Item("Video", [](auto& i) {
         i.UserData.PlaybackPositionTicks = std::numeric_limits<int64_t>::max();
       }),
       false, {"*", "Play from Beginning", "View Details", "-", "Mark as Watched", "Add to Favorites"}},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> got;
    for (const E& e : itemMenuEntries(c.item, c.zh)) got.push_back(e.action == E::kSeparator ? "-" : e.text);
    // The exact time of the saturated position is left open. The prefix must be right, and a minus
    // sign would betray a value that wrapped to negative. The entry then becomes "*" so that the
    // rest of the list is still compared.
    if (!c.want.empty() && c.want[0] == "*") {
      ASSERT_FALSE(got.empty());
      EXPECT_TRUE(got[0].starts_with("Resume · ")) << got[0];
      EXPECT_EQ(got[0].find('-'), std::string::npos) << got[0];
      got[0] = "*";
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The alpha is multiplied and held within 0 to 255: 255 × 0.6 = 153, while 200 × 3 = 600 ends at
// 255. A themed colour stays a pair.
TEST(Kit, ScaledAlphaAndLogoWidth) {
  EXPECT_EQ(Text(scaledAlpha(vesk::style::Hex("#e0483b"), 0.6f)), "#e0483b/153");
  EXPECT_EQ(Text(scaledAlpha(rgba(1, 2, 3, 100), 0.24f)), "#010203/24");
  EXPECT_EQ(scaledAlpha(rgba(1, 2, 3, 100), -1).A, 0);
  EXPECT_EQ(scaledAlpha(rgba(1, 2, 3, 200), 3).A, 255);
  Color l, d;
  ASSERT_TRUE(scaledAlpha(appColors().accent, 0.6f).Pair(&l, &d));
  EXPECT_EQ(l.A, 153);

  struct Case {
    float max_w, h;
    int64_t pw, ph;
    float want;
  };
  // The width is the height times the picture's aspect ratio: 58 × 400 / 100 = 232. It is held
  // between 16 and the maximum: 4000 by 100 would give 2320 and ends at 360, 10 by 100 would give
  // 5.8 and ends at 16. A side of zero leaves no ratio, so the maximum is used.
  for (const Case& c : {Case{360, 58, 400, 100, 232}, Case{360, 58, 4000, 100, 360}, Case{360, 58, 10, 100, 16},
                        Case{360, 58, 400, 0, 360}, Case{360, 58, 0, 100, 360}}) {
    EXPECT_FLOAT_EQ(clearLogoWidth(c.max_w, c.h, c.pw, c.ph), c.want) << c.pw << "x" << c.ph;
  }
}

// An episode joins its padded code and its series name, leaving out the code when it has no
// numbers. A box set shows its recursive or child count, with a singular for one, or a generic
// word when empty. Other items show the year, else the type's name, and an unknown type appears as
// it is.
TEST(Cards, Subtitles) {
  struct Case {
    const char* name;
    emby::BaseItem item;
    const char* en;
    const char* zh;
  };
  const Case kCases[] = {
      {"episode with code and series", Item("Episode", [](auto& i) {
         i.ParentIndexNumber = 2;
         i.IndexNumber = 5;
         i.SeriesName = "Show";
       }),
       "S02E05 · Show", "S02E05 · Show"},
      {"episode with a series only", Item("Episode", [](auto& i) { i.SeriesName = "Show"; }), "Show", "Show"},
      {"box set by recursive count", Item("BoxSet", [](auto& i) { i.RecursiveItemCount = 12; }), "12 titles",
       "12 部影片"},
      {"box set of one", Item("BoxSet", [](auto& i) { i.ChildCount = 1; }), "1 title", "1 部影片"},
      {"empty box set", Item("BoxSet"), "Collection", "合集"},
      {"year", Item("Movie", [](auto& i) { i.ProductionYear = 1999; }), "1999", "1999"},
      {"type", Item("Series"), "Series", "剧集"},
      {"no type", Item(""), "", ""},
      {"a type is text, never a format", Item("%s%n"), "%s%n", "%s%n"},
  };
  AppHarness h;
  for (const Case& c : kCases) {
    // The harness is shared by all cases and each one ends in Chinese, so the language has to be
    // set again before the English check.
    h.app().SetLanguageMode("en");
    EXPECT_EQ(h.app().posterSubtitle(c.item), c.en) << c.name;
    h.app().SetLanguageMode("zh");
    EXPECT_EQ(h.app().posterSubtitle(c.item), c.zh) << c.name;
  }
}

}  // namespace
}  // namespace orvan::app
