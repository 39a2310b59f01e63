// The player drawer's frame and its tracks and playback tabs, mounted by a test
// view that supplies openness, the panel slot and the three callbacks, over
// sessions of every kind and the real libmpv player, in English and Chinese.
#include "app/internal/app/player_drawer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/emby/client.h"
#include "app/internal/filesource/backend.h"
#include "app/internal/localfs/localfs.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/plex/backend.h"
#include "app/internal/smb/smb.h"
#include "app/internal/webdav/webdav.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/platform/access.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/motion_animated.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::PageWindow;

// A session of |kind|: "emby", "jellyfin", "plex", "smb", "webdav", "local"
// or "standalone"; the backends are the real drivers, made without a request.
std::shared_ptr<playerSession> sessionOf(const std::string& kind, const std::string& folder) {
  // Starts from the system engine and direct play of a film; tests that need something else change
  // the session before they mount it.
  auto s = std::make_shared<playerSession>();
  s->Engine = "system";
  s->PlayMethod = "DirectPlay";
  s->Item.ID = "i1";
  s->Item.Name = "Film";
  s->Item.Type = "Movie";
  if (kind == "emby" || kind == "jellyfin") {
    auto c = emby::Client::NewClient("http://127.0.0.1:9", "dev");
    // Both kinds use the same client class, and this call is all that tells them apart.
    c->SetServerType(kind);
    s->Client = c;
  } else if (kind == "plex") {
    s->Client = plex::Backend::NewBackendWithStore("http://127.0.0.1:9", "dev", nullptr);
  } else if (kind == "smb") {
    auto fs = smb::NewFS("smb://127.0.0.1/films", "guest", "");
    EXPECT_TRUE(fs) << (fs ? "" : fs.error().Message());
    // A failed driver leaves the session without a client after the EXPECT has recorded it, in
    // place of dereferencing an empty result.
    if (fs) s->Client = filesource::NewBackend(*fs, nullptr, "guest", "", "dev");
  } else if (kind == "webdav") {
    auto fs = webdav::NewFS("http://127.0.0.1:9/dav", "", "");
    EXPECT_TRUE(fs) << (fs ? "" : fs.error().Message());
    if (fs) s->Client = filesource::NewBackend(*fs, nullptr, "", "", "dev");
  } else if (kind == "local") {
    auto fs = localfs::NewFS(folder, "films");
    EXPECT_TRUE(fs) << folder;
    if (fs) s->Client = filesource::NewBackend(*fs, nullptr, "local", "", "dev");
  } else if (kind == "standalone") {
    // Standalone is a flag on the session and not a kind of server, so Client stays null.
    s->Standalone = true;
  }
  return s;
}

// A player track; |external| names its file when it is one.
mpv::Track trackOf(int id, const char* type, const char* title, const char* lang, const char* external = "") {
  mpv::Track t;
  t.ID = id;
  t.Type = type;
  t.Title = title;
  t.Lang = lang;
  // Derived from the file name, so the flag and the name cannot disagree: an empty name makes an
  // embedded track.
  t.External = *external != 0;
  t.ExternalFilename = external;
  return t;
}

// Reads the state bit that the engine keeps for accessibility, so the tests check what a screen
// reader is told and not a colour.
bool Selected(PageWindow& w, vesk::ui::nodeID id) {
  return (w.engine().x(id).states & vesk::platform::StateSelected) != 0;
}
// Tells a choice, such as a tab button or a row, from a text or a plain button with the same
// words.
bool Selectable(PageWindow& w, vesk::ui::nodeID id) {
  return (w.engine().x(id).states & vesk::platform::StateSelectable) != 0;
}

// The drawer mounted by a test view: fully open, every callback recorded.
struct Drawer {
  // Takes the part of the player view around the drawer: it supplies the openness, takes the panel
  // element and records what the callbacks receive. A test sets its signals, and withOSD if
  // needed, before Mount, since the first build reads them, and calls Settle after each later
  // change.
  PageWindow w;
  std::shared_ptr<playerSession> session;
  vesk::ui::Element panel;
  int panelWrites = 0, paints = 0;
  std::vector<std::string> rates, messages;
  std::vector<std::chrono::nanoseconds> seeks;
  bool withOSD = true;
  vesk::ui::Animated openness;

  explicit Drawer(std::shared_ptr<playerSession> s, const std::string& lang = "en") : session(std::move(s)) {
    w.SetLanguage(lang);
    // The drawer is marked open from the start, as a closing drawer takes no input.
    w.app().playerDrawer.Set(true);
  }
  App& app() { return w.app(); }
  void Mount() {
    w.Mount([this](App& a) {
      openness = vesk::ui::NewAnimated(1, vesk::ui::Animation{});
      // The drawer gets a copy of this handle, and the paint test later drives the panel through
      // the member, so both must stand for the same value.
      vesk::ui::Animated open = openness;
      vesk::ui::Box()
          .Style({vesk::style::Width(vesk::style::Percent(100)), vesk::style::Height(vesk::style::Percent(100))})
          .Children([&] {
            // Left empty when withOSD is false, so the drawer is tested with no function to call
            // for its messages.
            App::drawerOSD osd;
            if (withOSD) osd = [this](const std::string& m) { messages.push_back(m); };
            a.playerSideDrawer(
                session,
                [this](vesk::ui::Element el) {
                  panel = el;
                  ++panelWrites;
                },
                open, [this] { ++paints; }, [this](const std::string& r) { rates.push_back(r); },
                [this](std::chrono::nanoseconds d) { seeks.push_back(d); }, osd);
          });
    });
  }
  // Counts all nodes with the label, buttons without a selectable state included; the close button
  // is found this way and not through Control.
  int Labelled(const std::string& l) { return static_cast<int>(w.WithLabel(l).size()); }
  // The selectable control labelled |l| (its text child carries the same words).
  vesk::ui::nodeID Control(const std::string& l) {
    // Returns the first selectable match, or 0, which the tests use as the mark for no control.
    for (vesk::ui::nodeID id : w.WithLabel(l)) {
      if (Selectable(w, id)) return id;
    }
    return 0;
  }
  // A missing control is recorded as a failure and then reads as not selected, so a check that
  // expects false cannot pass quietly on a wrong label.
  bool IsSelected(const std::string& l) {
    const vesk::ui::nodeID id = Control(l);
    EXPECT_NE(id, 0u) << "no control " << l;
    return id && Selected(w, id);
  }
  // Settles after the click, so the caller sees the page with the click's effects. The ASSERT
  // leaves only this helper; the test itself goes on.
  void Click(const std::string& l) {
    const vesk::ui::nodeID id = Control(l);
    ASSERT_NE(id, 0u) << "no control " << l;
    w.ClickNode(id);
    w.Settle();
  }
};

// Ids run from q0 to q(n-1), so each entry is distinct, and every entry has the same |type|.
ItemList queueOf(int n, const std::string& type) {
  ItemList q;
  for (int i = 0; i < n; ++i) {
    auto it = std::make_shared<emby::BaseItem>();
    it->ID = fmt::format("q{}", i);
    it->Type = type;
    q.push_back(it);
  }
  return q;
}

// --- Frame -----------------------------------------------------------------------

TEST(DrawerFrame, SessionKindsDecideTitlesStripAndTheInfoCorrection) {
  // Declared outside the loops because each "local" session needs an existing folder while its
  // driver is made.
  vesk::testing::TempDir folder("orvan-drawer-local");
  struct Case {
    const char* kind;
    bool local;    // no Info button; "info" falls back to "tracks"
    bool quality;  // the Video tab's title names quality
  };
  const Case kCases[] = {{"emby", false, true},  {"jellyfin", false, true}, {"plex", false, true},
                         {"smb", false, false},  {"webdav", false, false},  {"local", true, false},
                         {"standalone", true, false}};
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    for (const Case& c : kCases) {
      const std::string what = std::string(c.kind) + "/" + lang;
      Drawer d(sessionOf(c.kind, folder.path()), lang);
      // Written before the mount, so the correction has to happen on the drawer's first run and
      // not only on a later change.
      d.app().playerDrawerTab.Set("info");
      d.Mount();
      // Peek reads the signal itself: a local session must have the tab rewritten to "tracks", not
      // merely show another body under the old key.
      EXPECT_EQ(d.app().playerDrawerTab.Peek(), c.local ? "tracks" : "info") << what;
      const char* info_title = zh ? "简介与评分" : "Overview & Ratings";
      const char* tracks_title = zh ? "音轨与字幕" : "Audio & Subtitles";
      // The corrected tab has to change the title too: local kinds show the tracks title once, the
      // others the info title once.
      EXPECT_EQ(d.w.CountText(c.local ? tracks_title : info_title), 1) << what;
      EXPECT_EQ(d.Control(zh ? "简介" : "Info") != 0, !c.local) << what;
      EXPECT_NE(d.Control(zh ? "音轨" : "Tracks"), 0u) << what;
      EXPECT_NE(d.Control(zh ? "统计" : "Stats"), 0u) << what;
      EXPECT_EQ(d.Control(zh ? "手机扫码遥控" : "Phone Remote"), 0u) << what << ": no strip button for remote";
      EXPECT_EQ(d.Labelled(zh ? "关闭面板" : "Close Drawer"), 1) << what;
      // From here the test is on the Video tab, whose title names quality only for the server
      // kinds that can transcode in this table.
      d.Click(zh ? "画面" : "Video");
      const char* video_title = c.quality ? (zh ? "播放与画质" : "Playback & Quality")
                                          : (zh ? "播放与画面" : "Playback & Video");
      EXPECT_EQ(d.w.CountText(video_title), 1) << what;
      EXPECT_EQ(d.app().playerDrawerTab.Peek(), "playback") << what;
    }
  }
}

// Checks when the list button exists, what it is called and what happens to a tab that has lost
// its list. The tab is set before the mount, so each case also covers the first run.
TEST(DrawerFrame, ListKindWatchIncludingItsFirstRun) {
  vesk::testing::TempDir folder("orvan-drawer-list");
  struct Case {
    const char* name;
    const char* kind;
    int queue;
    const char* type;
    int chapters;
    const char* tab;
    const char* want_tab;
    const char* button;  // the list button's text, "" for none
    const char* title;
  };
  // One queued entry is no list, while three are. In the fifth row three local films read
  // "Playlist"; on a server the same films still read "Episodes". An unknown key keeps its value
  // and only shows the tracks title, whereas "list" with nothing to list is rewritten.
  const Case kCases[] = {
      {"nothing to list on the list tab", "emby", 1, "Episode", 0, "list", "tracks", "", "Audio & Subtitles"},
      {"chapters only", "emby", 0, "Movie", 2, "list", "list", "Chapters", "Chapters"},
      {"server queue of episodes", "emby", 3, "Episode", 0, "list", "list", "Episodes", "Season Episodes"},
      {"server queue of movies still reads episodes", "emby", 3, "Movie", 2, "list", "list", "Episodes",
       "Season Episodes"},
      {"local queue of movies", "local", 3, "Movie", 0, "list", "list", "Playlist", "Playlist"},
      {"unknown tab shows tracks", "emby", 0, "Movie", 0, "bogus", "bogus", "", "Audio & Subtitles"},
      {"remote has its title", "emby", 0, "Movie", 0, "remote", "remote", "", "Phone Remote"},
  };
  for (const Case& c : kCases) {
    auto s = sessionOf(c.kind, folder.path());
    s->Item.Type = c.type;
    Drawer d(s);
    d.app().playerQueue.Set(queueOf(c.queue, c.type));
    std::vector<emby::Chapter> chapters;
    // Ticks are 100 ns, so 10,000,000 of them put the chapters one second apart.
    for (int i = 0; i < c.chapters; ++i) chapters.push_back(emby::Chapter{i * 10'000'000LL, "C", "", ""});
    d.app().playerChapters.Set(chapters);
    d.app().playerDrawerTab.Set(c.tab);
    d.Mount();
    EXPECT_EQ(d.app().playerDrawerTab.Peek(), c.want_tab) << c.name;
    if (*c.button) {
      EXPECT_NE(d.Control(c.button), 0u) << c.name;
    } else {
      for (const char* b : {"Chapters", "Episodes", "Playlist"}) EXPECT_EQ(d.Control(b), 0u) << c.name << b;
    }
    // Where title and button share a word, as "Chapters" does, the page holds it twice; otherwise
    // the title stands alone.
    const bool title_is_button = std::string(c.title) == c.button;
    EXPECT_EQ(d.w.CountText(c.title), title_is_button ? 2 : 1) << c.name;
    for (const char* k : {"Tracks", "Video", "Info", "Stats", "Chapters", "Episodes", "Playlist"}) {
      // Walks over every possible strip button and skips those the session lacks. The nested
      // choice maps a button's words to its tab key, so exactly the wanted tab may be selected;
      // for "bogus" and "remote" no button may be.
      if (vesk::ui::nodeID id = d.Control(k)) {
        EXPECT_EQ(Selected(d.w, id), std::string(c.want_tab) == (k == std::string("Tracks")      ? "tracks"
                                                                  : k == std::string("Video") ? "playback"
                                                                  : k == std::string("Info")  ? "info"
                                                                  : k == std::string("Stats") ? "stats"
                                                                                              : "list"))
            << c.name << ": " << k;
      }
    }
  }
}

// "remote" has no strip button: opened from the overlay it shows the pairing
// card with nothing in the strip highlighted.
TEST(DrawerFrame, RemoteFromTheOverlayShowsThePairingCard) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    Drawer d(sessionOf("emby", ""), lang);
    // With the remote off, the card has a fixed text to look for.
    d.app().remoteEnabled.Set(false);
    d.app().playerDrawerTab.Set("tracks");
    d.Mount();
    // The drawer is already open on another tab, so the toggle has to switch tabs and leave the
    // drawer open.
    d.app().togglePlayerDrawerTab("remote");
    d.w.Settle();
    EXPECT_TRUE(d.app().playerDrawer.Peek()) << lang;
    EXPECT_EQ(d.w.CountText(zh ? "手机扫码遥控" : "Phone Remote"), 1) << lang;
    EXPECT_EQ(d.w.CountText(zh ? "手机网页遥控器未开启" : "Phone Remote is off"), 1) << lang;
    // Holds the labels of both languages; those of the other language give 0 from Control and are
    // skipped.
    for (const char* k : {"Tracks", "Video", "Info", "Stats", "音轨", "画面", "简介", "统计"}) {
      if (vesk::ui::nodeID id = d.Control(k)) {
        EXPECT_FALSE(Selected(d.w, id)) << lang << ": " << k;
      }
    }
  }
}

// The list tab is showing when its list goes away: three entries become one, so the button
// vanishes and the tab falls back. Chapters then bring the button back, but the tab stays where
// the fallback put it.
TEST(DrawerFrame, QueueShrinkingOnTheListTabFallsBackToTracks) {
  Drawer d(sessionOf("emby", ""));
  d.app().playerQueue.Set(queueOf(3, "Episode"));
  d.app().playerDrawerTab.Set("list");
  d.Mount();
  ASSERT_NE(d.Control("Episodes"), 0u);
  d.app().playerQueue.Set(queueOf(1, "Episode"));
  d.w.Settle();
  EXPECT_EQ(d.Control("Episodes"), 0u);
  EXPECT_EQ(d.app().playerDrawerTab.Peek(), "tracks");
  EXPECT_EQ(d.w.CountText("Audio & Subtitles"), 1);
  d.app().playerChapters.Set({emby::Chapter{0, "Only", "", ""}});
  d.w.Settle();
  EXPECT_NE(d.Control("Chapters"), 0u) << "the list button returns with chapters";
  EXPECT_EQ(d.app().playerDrawerTab.Peek(), "tracks") << "the tab is not chosen for the user";
}

// Header, strip and backdrop stay; only the body follows the tab key.
TEST(DrawerFrame, BodyRegionRebuildsOnlyOnATabChange) {
  auto s = sessionOf("emby", "");
  emby::MediaStream eng;
  eng.Type = "Audio";
  eng.Index = 1;
  eng.DisplayTitle = "English";
  s->AudioStreams = {eng};
  Drawer d(s);
  d.app().playerDrawerTab.Set("tracks");
  d.Mount();
  // Node ids serve as identity here: the same id later means the element was kept, a different one
  // means it was built again.
  const vesk::ui::nodeID close = d.w.WithLabel("Close Drawer").at(0);
  const vesk::ui::nodeID row = d.Control("English");
  ASSERT_NE(row, 0u);
  // The engine's count of elements made so far; comparing it before and after a change shows
  // whether anything was built.
  const auto made = d.w.engine().stats.Made;
  // What the title, the list button and the selections read, but not the key.
  d.app().playerQueue.Set(queueOf(4, "Episode"));
  d.app().playerChapters.Set({emby::Chapter{0, "A", "", ""}});
  d.app().playerAudio.Set("1");
  d.app().mpvSnap.Set(mpv::Snapshot{});
  d.w.Settle();
  EXPECT_EQ(d.Control("English"), row) << "the body was rebuilt";
  EXPECT_TRUE(d.IsSelected("English"));
  // A new base line, because the list button that just appeared raised the count.
  const auto after_list_button = d.w.engine().stats.Made;
  EXPECT_GT(after_list_button, made) << "the list button appeared";
  d.app().playerAudio.Set("2");
  // Writing the key it already has must not rebuild the body, and moving the audio choice to a
  // stream without a row only clears a selection.
  d.app().playerDrawerTab.Set("tracks");
  d.w.Settle();
  EXPECT_EQ(d.w.engine().stats.Made, after_list_button) << "same key, no rebuild";
  d.app().playerDrawerTab.Set("playback");
  d.w.Settle();
  EXPECT_EQ(d.Control("English"), 0u);
  EXPECT_EQ(d.w.CountText("PLAYBACK SPEED"), 1);
  // Coming back builds the tracks body again, while the header keeps its id through both changes.
  d.app().playerDrawerTab.Set("tracks");
  d.w.Settle();
  EXPECT_NE(d.Control("English"), 0u);
  EXPECT_EQ(d.w.WithLabel("Close Drawer").at(0), close) << "the header stayed";
  EXPECT_EQ(d.panelWrites, 1) << "the panel slot is written once per mount";
  EXPECT_GT(d.paints, 0) << "the panel calls onPaint as it paints";
}

// Closing must clear the open flag, keep the tab for next time, drop the focus and stop input at
// once, although the panel itself may still be fading out.
TEST(DrawerFrame, CloseWritesOnlyTheOpenFlagAndInputStopsAtOnce) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    Drawer d(sessionOf("emby", ""), lang);
    d.app().playerDrawerTab.Set("playback");
    d.Mount();
    const vesk::ui::nodeID pill = d.Control("1.5x");
    ASSERT_NE(pill, 0u);
    // Focus is put on a control inside the panel, so there is something for the closing drawer to
    // give up.
    d.w.engine().setFocus(pill, false);
    ASSERT_EQ(d.w.engine().focused, pill);
    const vesk::ui::nodeID close = d.w.WithLabel(zh ? "关闭面板" : "Close Drawer").at(0);
    // Goes to the node directly, since the close button is not selectable and Click would not find
    // it.
    d.w.ClickNode(close);
    d.w.Settle();
    EXPECT_FALSE(d.app().playerDrawer.Peek()) << lang;
    EXPECT_EQ(d.app().playerDrawerTab.Peek(), "playback") << lang << ": the last tab is kept";
    EXPECT_NE(d.w.engine().focused, pill) << lang << ": focus leaves the closing panel";
    // The openness here stays at 1, so the panel is still in place: a click on
    // a strip button must not reach it.
    const vesk::scene::Rect r = d.w.Box(d.Control(zh ? "音轨" : "Tracks"));
    d.w.Click(r.X + r.W / 2, r.Y + r.H / 2);
    d.w.Settle();
    EXPECT_EQ(d.app().playerDrawerTab.Peek(), "playback") << lang << ": a closing drawer takes no input";
    // The pill's place is still known, so this click lands where a speed choice would have been
    // recorded.
    const vesk::scene::Rect p = d.w.Box(pill);
    d.w.Click(p.X + p.W / 2, p.Y + p.H / 2);
    EXPECT_TRUE(d.rates.empty()) << lang;
  }
}

// Reads red, green and blue from an image of four bytes a pixel stored row by row. With a width of
// 1280, the point 200, 10 starts at (10 × 1280 + 200) × 4 = 52,000. Fractions are cut off and
// nothing checks the bounds, so the point must lie inside the image.
std::array<int, 3> pixelAt(const vesk::testing::RGBAImage& img, float x, float y) {
  const size_t i = (size_t(y) * img.w + size_t(x)) * 4;
  return {img.pix[i], img.pix[i + 1], img.pix[i + 2]};
}

// Painted by the CPU renderer over the light page, so the dark panel shows.
TEST(DrawerPaint, PanelFillSelectedPillAndOpennessAtPaintTime) {
  Drawer d(sessionOf("emby", ""));
  d.w.SetTheme("light");
  d.app().playerDrawerTab.Set("playback");
  d.app().playerRate.Set("1.5x");
  d.Mount();
  const vesk::scene::Rect panel = d.w.Box(d.panel.node());
  // In a window of 1280 by 800 the panel is 342 wide, ends 16 from the right edge, starts at 62
  // and ends 118 above the bottom, which leaves 620 for its height.
  EXPECT_FLOAT_EQ(panel.W, 342);
  EXPECT_FLOAT_EQ(panel.X + panel.W, 1280 - 16);
  EXPECT_FLOAT_EQ(panel.Y, 62);
  EXPECT_FLOAT_EQ(panel.Y + panel.H, 800 - 118);
  const vesk::scene::Rect on = d.w.Box(d.Control("1.5x"));
  const vesk::scene::Rect off = d.w.Box(d.Control("1.0x"));
  auto img = d.w.Draw();
  // Five units in from the left edge and half way down: on the pill's fill, beside its text.
  const auto accent = pixelAt(img, on.X + 5, on.Y + on.H / 2);
  // The accent colour, with room for blending and rounding in the renderer.
  EXPECT_NEAR(accent[0], 244, 14);
  EXPECT_NEAR(accent[1], 102, 14);
  EXPECT_NEAR(accent[2], 79, 14);
  const auto plain = pixelAt(img, off.X + 5, off.Y + off.H / 2);
  EXPECT_LT(plain[0], 120) << "an unselected pill is a faint white over the dark panel";
  const float y = panel.Y + panel.H - 8;
  const auto inside = pixelAt(img, panel.X + panel.W / 2, y);
  const auto outside = pixelAt(img, 200, y);  // clear of the panel's shadow
  EXPECT_GT(outside[0] - inside[0], 100) << "the panel's dark gradient";
  // Taken before the openness changes, to show below that fading is done while painting and makes
  // no element.
  const auto made = d.w.engine().stats.Made;
  d.openness.Set(0);
  d.w.Settle();
  img = d.w.Draw();
  const auto gone = pixelAt(img, panel.X + panel.W / 2, y);
  // Compares with the page beside the panel and not with a fixed colour, so the check does not
  // depend on the theme's exact shade.
  EXPECT_NEAR(gone[0], outside[0], 3) << "openness 0 paints the panel fully transparent";
  EXPECT_EQ(d.w.engine().stats.Made, made);
}

// --- Tracks tab: rules ---------------------------------------------------------------

TEST(DrawerSync, StepsRoundHalvesAwayFromZeroAndClamp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct DelayCase {
    double now, step, want;
    const char* shown;
  };
  // Results are rounded to tenths, halves away from zero: 0.25 + 0.1 = 0.35 gives 0.4, and -0.25 -
  // 0.1 gives -0.4. 0.16 - 0.2 = -0.04 gives 0 and must print "+0.0s", without a minus. A delay
  // that is not finite counts as 0 before the step.
  const DelayCase kDelays[] = {
      {-0.1, -0.2, -0.3, "-0.3s"}, {0, 0.1, 0.1, "+0.1s"},  {0.2, -0.2, 0, "+0.0s"},
      {0.16, -0.2, 0, "+0.0s"},    {0.25, 0.1, 0.4, "+0.4s"}, {-0.25, -0.1, -0.4, "-0.4s"},
      {nan, 0.2, 0.2, "+0.2s"},    {inf, -0.1, -0.1, "-0.1s"}};
  for (const DelayCase& c : kDelays) {
    const double got = nudgedDelay(c.now, c.step);
    EXPECT_DOUBLE_EQ(got, c.want) << c.now << " " << c.step;
    EXPECT_EQ(signedSeconds(got), c.shown) << c.now << " " << c.step;
  }
  struct ScaleCase {
    double now;
    bool up;
    double want;
    int pct;
  };
  // Steps of 0.1 kept between 0.5 and 2.0: 1.25 up is 1.35 and rounds to 1.4, 1.95 up stops at
  // 2.0. A scale of 0, below 0 or not a number starts from 1, so 0 up gives 1.1 and -3 down gives
  // 0.9.
  const ScaleCase kScales[] = {{2.0, true, 2.0, 200},  {0.5, false, 0.5, 50}, {0, true, 1.1, 110},
                               {-3, false, 0.9, 90},   {1.25, true, 1.4, 140}, {1.04, false, 0.9, 90},
                               {nan, true, 1.1, 110},  {1.95, true, 2.0, 200}, {0.55, false, 0.5, 50}};
  for (const ScaleCase& c : kScales) {
    const double got = nudgedSubScale(c.now, c.up);
    EXPECT_DOUBLE_EQ(got, c.want) << c.now << " " << c.up;
    EXPECT_EQ(subScalePercent(got), c.pct) << c.now;
  }
  struct ShownCase {
    double scale;
    int pct;
  };
  // A scale that rounds to 0 percent reads as 100, as 0.004 does, while 0.005 is just enough for
  // 1. The huge value checks that the result is capped before it becomes an int.
  const ShownCase kShown[] = {{0, 100}, {0.004, 100}, {0.005, 1}, {1.235, 124}, {nan, 100}, {-1, 100},
                              {1e300, 1000000}};
  for (const ShownCase& c : kShown) EXPECT_EQ(subScalePercent(c.scale), c.pct) << c.scale;
  EXPECT_EQ(signedSeconds(nan), "+0.0s");
  EXPECT_EQ(signedSeconds(-inf), "+0.0s");
}

// The lists are rebuilt when this key changes, so it must cover what the rows are made of and
// leave out what changes during playback.
TEST(DrawerSync, TrackKeyIgnoresSelectionsDelaysAndVideo) {
  mpv::Snapshot a;
  a.Tracks = {trackOf(1, "video", "", ""), trackOf(1, "audio", "Main", "eng"), trackOf(2, "sub", "", "chi")};
  mpv::Snapshot b = a;
  // These fields change from one snapshot to the next without changing any row's text; the title
  // below belongs to a video track, which has no row.
  b.AudioID = 1;
  b.SubID = 2;
  b.SubDelay = 1.5;
  b.Position = 123;
  b.Tracks[1].Selected = true;
  b.Tracks[0].Title = "other video";
  // Each audio or subtitle track adds type, id, language and title, closed by a bar; the video
  // track adds nothing.
  EXPECT_EQ(drawerTrackKey(a), "audio:1:eng:Main|sub:2:chi:|");
  EXPECT_EQ(drawerTrackKey(b), drawerTrackKey(a));
  b.Tracks[2].Lang = "eng";
  EXPECT_NE(drawerTrackKey(b), drawerTrackKey(a)) << "a language change rebuilds";
  b = a;
  b.Tracks.push_back(trackOf(3, "sub", "Ext", "", "/tmp/x.srt"));
  EXPECT_NE(drawerTrackKey(b), drawerTrackKey(a)) << "an added track rebuilds";
}

// --- Tracks tab: system form and server rows ---------------------------------------

emby::MediaStream streamOf(const char* type, int64_t index, const char* title) {
  emby::MediaStream st;
  st.Type = type;
  st.Index = index;
  st.DisplayTitle = title;
  return st;
}

// Without libmpv the rows come from the session's streams and the selection from the app's two
// signals, which the test writes itself. The second part checks that a session without streams
// shows no headings.
TEST(DrawerTracks, SystemFormListsServerStreamsAndRestartsOnChoice) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    auto s = sessionOf("emby", "");
    s->AudioStreams = {streamOf("Audio", 1, "English"), streamOf("Audio", 2, "Japanese")};
    s->SubtitleStreams = {streamOf("Subtitle", 3, "Chinese")};
    Drawer d(s, lang);
    d.app().playerDrawerTab.Set("tracks");
    // The choice is a stream's index as text, or "off" for no subtitles.
    d.app().playerAudio.Set("1");
    d.app().playerSub.Set("off");
    d.Mount();
    // In Chinese the heading and the strip's tab use the same word, so two are expected there and
    // one in English.
    EXPECT_EQ(d.w.CountText(zh ? "音轨" : "AUDIO TRACK"), zh ? 2 : 1) << lang << ": the heading (and the strip's tab)";
    EXPECT_EQ(d.w.CountText(zh ? "字幕" : "SUBTITLES"), 1) << lang;
    EXPECT_EQ(d.w.CountText(zh ? "同步与外观" : "SYNC & APPEARANCE"), 0) << lang << ": no sync card";
    EXPECT_TRUE(d.IsSelected("English")) << lang;
    EXPECT_FALSE(d.IsSelected("Japanese")) << lang;
    EXPECT_TRUE(d.IsSelected(zh ? "关闭" : "Off")) << lang;
    d.app().playerSub.Set("3");
    d.w.Settle();
    EXPECT_TRUE(d.IsSelected("Chinese")) << lang;
    EXPECT_FALSE(d.IsSelected(zh ? "关闭" : "Off")) << lang;
  }
  auto s = sessionOf("emby", "");
  Drawer d(s);
  d.Mount();
  EXPECT_EQ(d.w.CountText("AUDIO TRACK"), 0) << "no streams, no sections";
  EXPECT_EQ(d.w.CountText("SUBTITLES"), 0);
}

// The player behind the tracks tests: the five-stream clip, paused at the start.
std::shared_ptr<mpv::Player> tracksPlayer() {
  // One player for the whole test program, opened on first use. It keeps its state between tests,
  // so a test that changes a track or a delay has to put it back.
  static std::shared_ptr<mpv::Player> shared = [] {
    mpv::OpenOptions o;
    o.URL = mpv::testing::TracksClip();
    auto p = mpv::Player::Open(std::move(o));
    EXPECT_TRUE(p) << (p ? "" : p.error().Message());
    // A failed open is kept as null and not tried again; tests that use the player's data assert
    // on the pointer first.
    std::shared_ptr<mpv::Player> pl = p ? std::shared_ptr<mpv::Player>(std::move(*p)) : nullptr;
    if (pl) pl->Pause();
    return pl;
  }();
  return shared;
}

// Publishes the player's snapshots, as the session's callback does, until
// |done| holds on one of them (bounded).
bool feedUntil(Drawer& d, const std::function<bool(const mpv::Snapshot&)>& done, int rounds = 500) {
  for (int i = 0; i < rounds; ++i) {
    // Needs a session with a player: MPV is dereferenced without a test.
    const mpv::Snapshot sn = d.session->MPV->Snapshot();
    d.app().mpvSnap.Set(sn);
    d.w.Settle(4);
    // |done| sees the snapshot the page has just settled on, so once it holds, the page can be
    // checked right away.
    if (done(sn)) return true;
    // The default 500 rounds make 5 seconds of sleep at most, plus the time the page needs to
    // settle.
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Sessions made here share the player of tracksPlayer, so their drawers show and change the same
// tracks.
std::shared_ptr<playerSession> mpvSessionOf(const std::string& kind) {
  auto s = sessionOf(kind, "");
  s->Engine = "libmpv";
  s->MPV = tracksPlayer();
  return s;
}

// Server rows: which row is selected follows the burned-in index, the fetch in
// flight, the player's loaded file and the last request, in that order.
TEST(DrawerTracks, ServerRowsSelectionOrderAndLoadingMarker) {
  // The four inputs that compete for the selection, and the row that has to win. A |loading| of -1
  // stands for no fetch in flight.
  struct Case {
    const char* name;
    std::optional<int64_t> burned;
    int64_t loading, target;
    int subID;
    const char* externalFile;  // of player track 5, "" for an embedded one
    std::vector<const char*> selected;
    bool offSelected;
    const char* loadingRow;  // "" when no row shows the loading text
  };
  // Each row takes away the input that won before. The first has all of them and the burned-in
  // stream 4 wins; then the fetch of 4 beats the loaded file of 3; then the file of 3 beats the
  // target 4. In the last, the player names track 9, which is not in its list, so the target
  // decides.
  const Case kCases[] = {
      {"burned in wins over all", 4, 3, 3, 5, "/c/three.srt", {"Four"}, false, ""},
      {"fetch in flight", std::nullopt, 4, 3, 5, "/c/three.srt", {"Four"}, false, "Four"},
      {"subtitles off in the player", std::nullopt, -1, 3, 0, "", {}, true, ""},
      {"loaded file of stream 3 beats the target", std::nullopt, -1, 4, 5, "/c/three.srt", {"Three"}, false, ""},
      {"file matched by the subtitle address", std::nullopt, -1, -2, 5, "http://srv/sub4.srt", {"Four"}, false, ""},
      {"embedded track falls back to the target", std::nullopt, -1, 4, 5, "", {"Four"}, false, ""},
      {"no such track falls back to the target", std::nullopt, -1, 3, 9, "", {"Three"}, false, ""},
  };
  for (const Case& c : kCases) {
    auto s = mpvSessionOf("emby");
    // The source of this transcode lists subtitle streams, which is what makes the tab show server
    // rows and not the player's list.
    s->PlayMethod = "Transcode";
    auto src = std::make_shared<emby::MediaSource>();
    src->MediaStreams = {streamOf("Video", 0, "Video"), streamOf("Subtitle", 3, "Three"),
                         streamOf("Subtitle", 4, "Four")};
    s->Source = src;
    // Gives stream 4 an address and, in the next statement, stream 3 a local path, so a loaded
    // file can be matched to its stream in two ways.
    s->ExternalSubtitles = {emby::ExternalSubtitle{4, "http://srv/sub4.srt", "Four", "eng"}};
    s->setLoadedSubPath(3, "/c/three.srt");
    s->BurnedSubIndex = c.burned;
    Drawer d(s);
    d.app().playerDrawerTab.Set("tracks");
    d.app().playerSubLoading.Set(c.loading);
    d.app().playerSubTarget.Set(c.target);
    mpv::Snapshot sn;
    sn.Tracks = {trackOf(1, "audio", "", "eng"), trackOf(5, "sub", "", "eng", c.externalFile)};
    sn.SubID = c.subID;
    d.app().mpvSnap.Set(sn);
    d.Mount();
    for (const char* row : {"Three", "Four"}) {
      // Both rows are checked in every case, so a second selected row fails as surely as a missing
      // one.
      bool want = false;
      for (const char* w : c.selected) want = want || std::string(w) == row;
      EXPECT_EQ(d.IsSelected(row), want) << c.name << ": " << row;
    }
    EXPECT_EQ(d.IsSelected("Off"), c.offSelected) << c.name;
    EXPECT_EQ(d.w.CountText("Loading…"), *c.loadingRow ? 1 : 0) << c.name;
    if (*c.loadingRow) {
      // The text is searched for inside the row's own node, because a count over the page would
      // not tell which row shows it.
      const auto texts = d.w.Texts(d.Control(c.loadingRow));
      EXPECT_NE(std::find(texts.begin(), texts.end(), "Loading…"), texts.end()) << c.name;
    }
  }
}

// A playback whose transcode lists no subtitle stream shows the player's list.
TEST(DrawerTracks, PlayerListWithoutServerSubtitles) {
  for (const char* method : {"DirectPlay", "Transcode"}) {
    auto s = mpvSessionOf("emby");
    s->PlayMethod = method;
    auto src = std::make_shared<emby::MediaSource>();
    // Only a video stream, so there is no server subtitle to list.
    src->MediaStreams = {streamOf("Video", 0, "Video")};
    s->Source = src;
    Drawer d(s);
    d.app().playerDrawerTab.Set("tracks");
    mpv::Snapshot sn;
    // A second track repeats the id, with a long title of bad bytes.
    std::string odd(3000, 'x');
    // Neither byte can occur in UTF-8, and the track's language below is a lead byte with nothing
    // after it; the label still has to be made and laid out.
    odd += "\xff\xfe tail";
    sn.Tracks = {trackOf(7, "sub", "Signs", "eng"), trackOf(7, "sub", odd.c_str(), "\xc3")};
    sn.SubID = 7;
    d.app().mpvSnap.Set(sn);
    d.Mount();
    EXPECT_EQ(d.w.CountText("Default audio track"), 1) << method << ": no audio tracks";
    EXPECT_TRUE(d.IsSelected(d.app().fmtMPVTrackLabel(sn.Tracks[0]))) << method;
    const std::string odd_label = d.app().fmtMPVTrackLabel(sn.Tracks[1]);
    // Selection goes by track id, so two rows with the id 7 are both marked.
    EXPECT_TRUE(d.IsSelected(odd_label)) << method << ": both rows of the id";
    EXPECT_LT(d.w.Box(d.Control(odd_label)).H, 40) << method << ": the long title stays on one line";
    // 342 is the panel's full width: the title is cut and does not push the row wider.
    EXPECT_LE(d.w.Box(d.Control(odd_label)).W, 342) << method;
    EXPECT_FALSE(d.IsSelected("Off")) << method;
  }
}

// --- Tracks tab on the real player -----------------------------------------------

// A subtitle the server serves slowly: its row shows the loading text while the
// fetch runs, then the player's loaded file keeps it selected.
TEST(DrawerTracks, SlowExternalSubtitleLoadsThenStaysSelected) {
  testing::EmbyFixture emby;
  const std::string path = "/Videos/v1/v1/Subtitles/4/0/Stream.srt";
  // The delay keeps the fetch running long enough for the checks between the click and the reply
  // to see the loading state.
  emby.server().On("GET", path).Handle([](const vesk::testing::RecordedRequest&) {
    std::this_thread::sleep_for(800ms);
    return vesk::testing::Reply::Text(200, "1\n00:00:00,000 --> 00:00:03,000\nSlow\n\n");
  });
  // A player of its own and not the shared one, since this test adds a track to it and closes it.
  mpv::OpenOptions o;
  o.URL = mpv::testing::TracksClip();
  auto opened = mpv::Player::Open(std::move(o));
  ASSERT_TRUE(opened) << opened.error().Message();
  std::shared_ptr<mpv::Player> player(std::move(*opened));
  player->Pause();
  auto s = std::make_shared<playerSession>();
  s->SessionKey = 1;
  s->Engine = "libmpv";
  s->MPV = player;
  s->PlayMethod = "Transcode";
  s->Client = emby::Client::NewClient(emby.url(), "dev");
  auto src = std::make_shared<emby::MediaSource>();
  src->MediaStreams = {streamOf("Video", 0, "Video"), streamOf("Subtitle", 3, "Three"),
                       streamOf("Subtitle", 4, "Four")};
  s->Source = src;
  s->ExternalSubtitles = {emby::ExternalSubtitle{4, emby.url() + path, "Four", "eng"}};
  Drawer d(s);
  s->SessionKey = d.app().playSeq.load();  // the fetch's result is for the current playback only
  // The test mounts the drawer without going through the app's own start of playback, so it sets
  // the values that the subtitle choice reads.
  d.app().streamOpenings = false;
  d.app().playerSubLoading.Set(-1);
  d.app().playerSubTarget.Set(-2);
  // Makes this session the app's current playback, as the click below acts through the app.
  d.app().player.Set(s);
  d.app().playerDrawerTab.Set("tracks");
  d.Mount();
  // The clip's five streams have to be listed before the click, so that a later track can only be
  // the fetched file.
  ASSERT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) { return sn.Tracks.size() >= 5; }));
  d.Click("Four");
  // Checked right after the click, while the server is still holding its answer back.
  EXPECT_EQ(d.app().playerSubLoading.Peek(), 4);
  ASSERT_EQ(d.w.CountText("Loading…"), 1);
  const auto texts = d.w.Texts(d.Control("Four"));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Loading…"), texts.end()) << "on the row being fetched";
  EXPECT_TRUE(d.IsSelected("Four")) << "a loading row keeps its selected look";
  EXPECT_FALSE(d.IsSelected("Off"));
  EXPECT_FALSE(d.IsSelected("Three"));
  EXPECT_TRUE(feedUntil(
      d,
      [&](const mpv::Snapshot& sn) {
        // Done only when the fetch has ended and the player has a subtitle chosen that comes from
        // a file; an embedded track with an id above 0 would not do.
        if (d.app().playerSubLoading.Peek() >= 0 || sn.SubID <= 0) return false;
        for (const auto& t : sn.Tracks) {
          if (t.Type == "sub" && t.ID == sn.SubID && !t.ExternalFilename.empty()) return true;
        }
        return false;
      },
      1000));
  EXPECT_EQ(d.w.CountText("Loading…"), 0);
  EXPECT_TRUE(d.IsSelected("Four")) << "the loaded file names stream 4";
  EXPECT_FALSE(d.IsSelected("Off"));
  // The app lets go of the session before the player is closed, so nothing on the page still works
  // with a closed player.
  d.app().player.Set(nullptr);
  d.w.Settle();
  player->Close();
}


// Follows each choice the whole way: the click, the message shown, the player's own snapshot and
// the text back on the page. The loop runs twice on the shared player, so its end has to restore
// what its start expects.
TEST(DrawerTracks, RealPlayerChoicesAndNudgesReachThePlayer) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    auto s = mpvSessionOf("emby");
    ASSERT_TRUE(s->MPV);
    Drawer d(s, lang);
    d.app().playerDrawerTab.Set("tracks");
    d.Mount();
    // Waits for two audio and two subtitle tracks; if they do not come, the message lists the
    // tracks that did.
    ASSERT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) {
      int audio = 0, subs = 0;
      for (const auto& t : sn.Tracks) {
        audio += t.Type == "audio";
        subs += t.Type == "sub";
      }
      return audio == 2 && subs == 2;
    })) << lang << ": " << [&] {
      std::string all;
      for (const auto& t : d.app().mpvSnap.Peek().Tracks) all += t.Type + ":" + std::to_string(t.ID) + " ";
      return all;
    }();
    const mpv::Snapshot first = d.app().mpvSnap.Peek();
    std::vector<mpv::Track> audio;
    for (const auto& t : first.Tracks) {
      if (t.Type == "audio") audio.push_back(t);
    }
    // The second audio track, so that choosing it is a real change from the first.
    const std::string jpn = d.app().fmtMPVTrackLabel(audio.at(1));
    EXPECT_NE(jpn.find("Commentary"), std::string::npos) << jpn;
    d.Click(jpn);
    EXPECT_TRUE(feedUntil(d, [&](const mpv::Snapshot& sn) { return sn.AudioID == audio.at(1).ID; })) << lang;
    EXPECT_TRUE(d.IsSelected(jpn)) << lang;
    ASSERT_FALSE(d.messages.empty());
    EXPECT_EQ(d.messages.back(), (zh ? "音轨：" : "Audio: ") + jpn);

    // Subtitles off from the player list.
    d.Click(zh ? "关闭" : "Off");
    // The player reports a subtitle id of 0 once subtitles are off.
    EXPECT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) { return sn.SubID == 0; })) << lang;
    EXPECT_EQ(d.messages.back(), zh ? "字幕：关闭" : "Subtitles: Off");

    // Two clicks before the next snapshot step from the same value. libmpv
    // keeps these as floats, so the values come back a little off.
    const std::vector<vesk::ui::nodeID> pluses = d.w.WithLabel("+");
    // The three plus buttons come in page order: subtitle delay, subtitle size, audio delay.
    ASSERT_EQ(pluses.size(), 3u) << lang;
    d.w.ClickNode(pluses[0]);
    // Both clicks start from the 0 of the last snapshot and ask for 0.2, so the message says +0.2s
    // and not +0.4s.
    d.w.ClickNode(pluses[0]);
    EXPECT_EQ(d.messages.back(), zh ? "字幕偏移 +0.2s" : "Sub Delay +0.2s");
    EXPECT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) { return std::abs(sn.SubDelay - 0.2) < 1e-4; }))
        << lang;
    EXPECT_EQ(d.w.CountText("+0.2s"), 1) << lang;
    d.w.ClickNode(pluses[2]);
    EXPECT_EQ(d.messages.back(), zh ? "音频偏移 +0.1s" : "Audio Delay +0.1s");
    EXPECT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) { return std::abs(sn.AudioDelay - 0.1) < 1e-4; }));
    d.w.ClickNode(pluses[1]);
    EXPECT_EQ(d.messages.back(), zh ? "字幕大小 110%" : "Sub Size 110%");
    // A float nearest to 1.1 is not the double 1.1, so an exact comparison would never hold.
    EXPECT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) { return std::abs(sn.SubScale - 1.1) < 1e-4; }));
    EXPECT_EQ(d.w.CountText("110%"), 1);

    // The resets, by their labels.
    struct Reset {
      const char* en;
      const char* zh;
      const char* msg_en;
      const char* msg_zh;
    };
    const Reset kResets[] = {{"Reset Subtitle Offset", "重置字幕偏移", "Sub Delay Reset", "字幕偏移已重置"},
                             {"Reset Subtitle Size", "重置字幕大小", "Sub Size 100%", "字幕大小 100%"},
                             {"Reset Audio Delay", "重置音频偏移", "Audio Delay Reset", "音频偏移已重置"}};
    for (const Reset& r : kResets) {
      const auto btn = d.w.WithLabel(zh ? r.zh : r.en);
      // The reset labels must be unique, or the click could reset a different value.
      ASSERT_EQ(btn.size(), 1u) << r.en;
      d.w.ClickNode(btn[0]);
      EXPECT_EQ(d.messages.back(), zh ? r.msg_zh : r.msg_en);
    }
    EXPECT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) {
      // The delays can be compared exactly, because 0 has an exact form as a float; the size keeps
      // its tolerance.
      return sn.SubDelay == 0 && sn.AudioDelay == 0 && std::abs(sn.SubScale - 1) < 1e-4;
    })) << lang;
    // The subtitle and the audio delay each show their own zero.
    EXPECT_EQ(d.w.CountText("+0.0s"), 2) << lang;
    EXPECT_EQ(d.w.CountText("100%"), 1) << lang;
    // Leave the shared player as the next test expects it.
    s->MPV->SetAudioTrack(audio.at(0).ID);
    feedUntil(d, [&](const mpv::Snapshot& sn) { return sn.AudioID == audio.at(0).ID; });
  }
}

// The 200-ms snapshot stream must not rebuild the lists.
TEST(DrawerTracks, HundredsOfSnapshotsRebuildNothing) {
  auto s = mpvSessionOf("emby");
  ASSERT_TRUE(s->MPV);
  Drawer d(s);
  d.app().playerDrawerTab.Set("tracks");
  d.Mount();
  ASSERT_TRUE(feedUntil(d, [](const mpv::Snapshot& sn) { return sn.Tracks.size() >= 5; }));
  const mpv::Snapshot base = d.app().mpvSnap.Peek();
  int audio_a = 0, audio_b = 0;
  std::vector<std::string> labels = {"Off"};
  for (const auto& t : base.Tracks) {
    // The first audio track's id goes to audio_a and the next one's to audio_b, as audio_a is then
    // no longer 0.
    if (t.Type == "audio") (audio_a ? audio_b : audio_a) = t.ID;
    if (t.Type == "audio" || t.Type == "sub") labels.push_back(d.app().fmtMPVTrackLabel(t));
  }
  std::vector<vesk::ui::nodeID> rows;
  for (const std::string& l : labels) rows.push_back(d.Control(l));
  // Control gives 0 for a missing row, and two zeros would pass as the same element below.
  ASSERT_EQ(std::count(rows.begin(), rows.end(), 0u), 0) << "every track has its row";
  // Makes snapshot |i| with the same tracks and other figures. Every tenth comes fresh from the
  // player, so real data takes part; the fields set here then overwrite its own.
  auto vary = [&](int i, bool selections) {
    mpv::Snapshot sn = i % 10 == 0 ? s->MPV->Snapshot() : base;
    sn.Position = i * 200'000'000LL;
    sn.Paused = i % 3 == 0;
    sn.Buffering = i % 7 == 0;
    // The && binds before the question mark: the second track is used only with |selections| on
    // and an odd |i|.
    sn.AudioID = selections && i % 2 ? audio_b : audio_a;
    sn.SubID = selections ? i % 4 : 0;
    sn.SubDelay = (i % 11) * 0.1;
    sn.AudioDelay = -(i % 5) * 0.1;
    // Runs through the whole range, from 0.5 up to 0.5 + 15 × 0.1 = 2.0.
    sn.SubScale = 0.5 + (i % 16) * 0.1;
    d.app().mpvSnap.Set(sn);
    d.w.Settle(1);
  };
  // Only the bound values change: not one element is made.
  vary(0, false);
  const auto made = d.w.engine().stats.Made;
  // Multiples of ten, so each of these 199 rounds starts from a fresh snapshot of the player.
  for (int i = 1; i < 200; ++i) vary(i * 10, false);
  EXPECT_EQ(d.w.engine().stats.Made, made) << "a snapshot with the same tracks made elements";
  // Selections move the check marks, but the rows stay the same elements.
  for (int i = 0; i < 200; ++i) vary(i, true);
  // This part compares the rows and not the count of elements, since a moving check mark may make
  // some.
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(d.Control(labels[i]), rows[i]) << labels[i];
  mpv::Snapshot more = base;
  more.Tracks.push_back(trackOf(9, "sub", "Added", "fre", "/tmp/added.srt"));
  d.app().mpvSnap.Set(more);
  d.w.Settle();
  // The counterpart: if the count could not rise at all, the equality above would prove nothing.
  EXPECT_GT(d.w.engine().stats.Made, made) << "a new track rebuilds the lists";
}

// --- Playback tab -----------------------------------------------------------------------

TEST(DrawerPlayback, SectionsFollowTheEngineAndTheServerKind) {
  vesk::testing::TempDir folder("orvan-drawer-pb");
  struct Case {
    const char* kind;
    bool mpv;
    bool quality;
  };
  // Engine and server kind vary apart from each other: libmpv brings the aspect and deinterlace
  // controls, the server kind brings the quality list. "jellyfin" here has both and "webdav" has
  // neither.
  const Case kCases[] = {{"emby", false, true},    {"plex", false, true},    {"jellyfin", true, true},
                         {"smb", true, false},     {"webdav", false, false}, {"local", true, false},
                         {"standalone", false, false}};
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    for (const Case& c : kCases) {
      const std::string what = std::string(c.kind) + (c.mpv ? "/mpv/" : "/system/") + lang;
      auto s = sessionOf(c.kind, folder.path());
      if (c.mpv) {
        s->Engine = "libmpv";
        s->MPV = tracksPlayer();
      }
      Drawer d(s, lang);
      d.app().playerDrawerTab.Set("playback");
      d.Mount();
      EXPECT_EQ(d.w.CountText(zh ? "播放倍速" : "PLAYBACK SPEED"), 1) << what;
      EXPECT_EQ(d.w.CountText(zh ? "画面比例" : "ASPECT RATIO"), c.mpv ? 1 : 0) << what;
      EXPECT_EQ(d.Control(zh ? "反交错" : "Deinterlace") != 0, c.mpv) << what;
      EXPECT_EQ(d.w.CountText(zh ? "视频画质" : "STREAM QUALITY"), c.quality ? 1 : 0) << what;
      // The speed pills must be there for every engine and every kind.
      for (const char* l : {"0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "1.75x", "2.0x"}) {
        EXPECT_NE(d.Control(l), 0u) << what << l;
      }
    }
  }
}

// Speed and aspect take different ways: a speed click only calls the callback, while an aspect
// click writes the app's signal itself.
TEST(DrawerPlayback, SpeedAndAspectPills) {
  auto s = mpvSessionOf("emby");
  Drawer d(s, "zh");
  d.app().playerDrawerTab.Set("playback");
  d.app().playerRate.Set("1.25x");
  d.app().playerAspect.Set("auto");
  d.Mount();
  EXPECT_TRUE(d.IsSelected("1.25x"));
  EXPECT_FALSE(d.IsSelected("1.0x"));
  d.Click("1.75x");
  // The test's callback records the rate and sets nothing, so the highlight moves only when
  // playerRate is written.
  EXPECT_EQ(d.rates, std::vector<std::string>{"1.75x"}) << "speed goes through setRate";
  // A rate that no pill offers must leave all of them unselected and not pick the nearest.
  d.app().playerRate.Set("3x");
  d.w.Settle();
  for (const char* l : {"0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "1.75x", "2.0x"}) {
    EXPECT_FALSE(d.IsSelected(l)) << "a rate outside the list highlights " << l;
  }
  EXPECT_TRUE(d.IsSelected("自动"));
  d.Click("填充裁剪");
  // The signal holds the internal key, the message the translated words.
  EXPECT_EQ(d.app().playerAspect.Peek(), "cover");
  EXPECT_TRUE(d.IsSelected("填充裁剪"));
  EXPECT_FALSE(d.IsSelected("自动"));
  ASSERT_FALSE(d.messages.empty());
  EXPECT_EQ(d.messages.back(), "画面比例：填充裁剪");
  d.Click("拉伸铺满");
  EXPECT_EQ(d.messages.back(), "画面比例：拉伸铺满");
  d.Click("自动");
  EXPECT_EQ(d.app().playerAspect.Peek(), "auto");
}

TEST(DrawerPlayback, DeinterlaceTogglesTwiceBackToTheStart) {
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    auto s = mpvSessionOf("emby");
    Drawer d(s, lang);
    // Has to be set before Mount, which decides there whether the drawer gets a message function.
    d.withOSD = false;
    d.app().playerDrawerTab.Set("playback");
    d.app().playerDeinterlace.Set(false);
    d.Mount();
    const char* label = zh ? "反交错" : "Deinterlace";
    EXPECT_EQ(d.w.CountText(zh ? "关闭" : "Off"), 1) << lang;
    d.Click(label);
    EXPECT_TRUE(d.app().playerDeinterlace.Peek()) << lang;
    EXPECT_TRUE(d.IsSelected(label)) << lang;
    EXPECT_EQ(d.w.CountText(zh ? "开启" : "On"), 1) << lang;
    EXPECT_TRUE(d.messages.empty()) << "no osd given: none shown, nothing crashes";
  }
  // The second half runs with messages on and checks that two clicks give one message each, in
  // order, and end at the starting state.
  auto s = mpvSessionOf("emby");
  Drawer d(s);
  d.app().playerDrawerTab.Set("playback");
  d.Mount();
  d.Click("Deinterlace");
  d.Click("Deinterlace");
  EXPECT_FALSE(d.app().playerDeinterlace.Peek());
  EXPECT_EQ(d.messages, (std::vector<std::string>{"Deinterlace: On", "Deinterlace: Off"}));
  EXPECT_EQ(d.w.CountText("Off"), 1);
}

TEST(DrawerPlayback, QualityRowsFollowBothSettingsAndClicksApply) {
  struct Case {
    const char* mode;
    int64_t cap;
    const char* selected;  // "" for none
  };
  // A row is selected only if mode and cap both fit it. A cap of 20,000,000 has no row, and
  // "direct" with a cap of 4,000,000 matches neither the original row nor the 4 Mbps one.
  const Case kCases[] = {{"auto", 0, "Auto (Match Speed)"},
                         {"direct", 0, "Original (Direct Play)"},
                         {"hls", 40000000, "4K · 40 Mbps"},
                         {"hls", 8000000, "1080p · 8 Mbps"},
                         {"hls", 20000000, ""},
                         {"direct", 4000000, ""}};
  // All rows are checked for each setting, which also shows that at most one is selected.
  const char* kRows[] = {"Auto (Match Speed)", "Original (Direct Play)", "4K · 40 Mbps",
                         "1080p · 15 Mbps",    "1080p · 8 Mbps",         "720p · 4 Mbps"};
  auto s = sessionOf("emby", "");
  Drawer d(s);
  d.app().playerDrawerTab.Set("playback");
  d.Mount();
  for (const Case& c : kCases) {
    d.app().playMode.Set(c.mode);
    d.app().maxBitrate.Set(c.cap);
    d.w.Settle();
    for (const char* r : kRows) EXPECT_EQ(d.IsSelected(r), std::string(r) == c.selected) << c.mode << c.cap << r;
  }
  // One click has to write both settings; if only one changed, the row would not read as selected.
  d.Click("720p · 4 Mbps");
  EXPECT_EQ(d.app().playMode.Peek(), "hls");
  EXPECT_EQ(d.app().maxBitrate.Peek(), 4000000);
  EXPECT_TRUE(d.IsSelected("720p · 4 Mbps"));
}

TEST(DrawerPlayback, StatusLine) {
  struct Case {
    const char* method;
    int64_t bitrate;
    bool lan;
    int64_t measured;
    const char* en;
    const char* zh;
  };
  // Parts that do not apply are left out with their separators: direct play shows no bitrate even
  // at 9,000,000, and a bitrate or speed of 0 is dropped. Bitrate and speed are written
  // differently, "640 kbps" against "800 Kbps", and a speed of 150 Mbps has no decimal. A method
  // without a translation is shown as it is.
  const Case kCases[] = {
      {"DirectPlay", 9000000, true, 0, "Active: Direct Play · LAN", "当前：直接播放 · 局域网"},
      {"Transcode", 8000000, false, 23400000, "Active: Transcode · 8.0 Mbps · Speed 23.4 Mbps",
       "当前：转码播放 · 8.0 Mbps · 测速 23.4 Mbps"},
      {"DirectStream", 640000, false, 0, "Active: Direct Stream · 640 kbps", "当前：直接串流 · 640 kbps"},
      {"Transcode", 0, false, 800000, "Active: Transcode · Speed 800 Kbps", "当前：转码播放 · 测速 800 Kbps"},
      {"Odd", 0, false, 150000000, "Active: Odd · Speed 150 Mbps", "当前：Odd · 测速 150 Mbps"},
  };
  for (const char* lang : {"en", "zh"}) {
    const bool zh = std::string(lang) == "zh";
    for (const Case& c : kCases) {
      auto s = sessionOf("emby", "");
      s->PlayMethod = c.method;
      // The line takes its bitrate from the session and its speed from the network profile, so
      // each is set in its own place.
      s->EffectiveBitrate = c.bitrate;
      Drawer d(s, lang);
      d.app().playerDrawerTab.Set("playback");
      emby::NetworkProfile p;
      p.IsLAN = c.lan;
      p.MeasuredBps = c.measured;
      // Set before the mount; the part after the loops covers a profile that arrives later.
      d.app().netProfile.Set(p);
      d.Mount();
      EXPECT_EQ(d.w.CountText(zh ? c.zh : c.en), 1) << c.method << " " << lang;
    }
  }
  // A new measurement updates the line in place.
  auto s = sessionOf("emby", "");
  s->PlayMethod = "DirectPlay";
  Drawer d(s);
  d.app().playerDrawerTab.Set("playback");
  d.Mount();
  // With a default profile there is neither a place nor a speed to add, so the method stands
  // alone.
  EXPECT_EQ(d.w.CountText("Active: Direct Play"), 1);
  emby::NetworkProfile lan;
  lan.IsLAN = true;
  d.app().netProfile.Set(lan);
  d.w.Settle();
  EXPECT_EQ(d.w.CountText("Active: Direct Play · LAN"), 1);
}

}  // namespace
}  // namespace orvan::app
