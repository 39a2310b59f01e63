// The kit's builders on the page window: covers and avatars loading through
// the image cache, the form controls, the cards with their overlays and menu,
// the play entry they reach, and the kit sheet goldens.
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/app/themes.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/image_encode.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/image_element.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/spring.h"
#include "framework/ui/text_node.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::PageWindow;
namespace s = vesk::style;
using vesk::ui::nodeID;
using testing::EmbyFixture;

// All 40 × 60 pixels get the same three samples, as PNG colour type 2 is RGB without alpha: 2400
// pixels make 7200 samples. With one flat colour a test can tell which picture shows from a single
// pixel.
std::string SolidPNG(uint8_t r, uint8_t g, uint8_t b) {
  vesk::testing::PNGDesc d;
  d.w = 40;
  d.h = 60;
  d.color = 2;
  for (int i = 0; i < d.w * d.h; ++i) d.samples.insert(d.samples.end(), {r, g, b});
  auto png = vesk::testing::EncodePNG(d);
  return std::string(png.begin(), png.end());
}

// Owns the fixture server for as long as the object lives. A test that builds a new one starts
// with fresh request counts. The server member is initialised before the constructor body runs, so
// the routes below can be added to it at once.
struct Pics {
  std::unique_ptr<vesk::testing::FixtureServer> srv = vesk::testing::FixtureServer::Start();
  Pics() {
    srv->On("GET", "/red.png").ServeBytes(SolidPNG(220, 30, 30), "image/png");
    srv->On("GET", "/blue.png").ServeBytes(SolidPNG(30, 30, 220), "image/png");
    // The stall keeps the request in flight for 300 ms, long enough for a test to hide the cover
    // or change the URL before the answer comes.
    srv->On("GET", "/slow.png").StallBeforeHeaders(300ms).ServeBytes(SolidPNG(30, 220, 30), "image/png");
    srv->On("GET", "/missing.png").Status(404).Body("no");
    // The bytes start with a genuine PNG signature and then turn to text, so the request itself
    // succeeds and the failure comes only when the picture is decoded.
    srv->On("GET", "/corrupt.png").ServeBytes("\x89PNG\r\n\x1a\nnot really", "image/png");
  }
  std::string url(const std::string& path) const { return srv->Url(path); }
  // Counts what reached the server whatever the reply was, so a 404 or an undecodable picture
  // counts as one request too.
  size_t hits(const std::string& path) const { return srv->RequestsTo(path).size(); }
};

// The pixel at (x, y) of the last frame.
std::array<int, 3> PixelAt(PageWindow& w, int x, int y) {
  // Draws anew on each call. Pixels are four bytes each in rows of img.w, so (100, 150) starts at
  // byte (150 × img.w + 100) × 4; the fourth byte is dropped. The caller must keep x and y inside
  // the frame, as nothing checks them here.
  const auto img = w.Draw();
  const size_t i = (size_t(y) * img.w + x) * 4;
  return {img.pix[i], img.pix[i + 1], img.pix[i + 2]};
}

// Counts by exclusion: a node with a draw hook is a bone unless its widget is an image or an icon.
// Content with some other drawn element would therefore raise the count.
int Bones(PageWindow& w) {
  int n = 0;
  // Shimmer bones paint through a draw hook; pictures are image widgets.
  w.Walk([&](nodeID id) {
    // A node without a widget gives a null pointer to both casts, which yield null in turn, so a
    // bare draw hook still counts.
    const auto& x = w.engine().x(id);
    n += x.draw && !dynamic_cast<vesk::ui::imageState*>(x.widget.get()) &&
         !dynamic_cast<vesk::ui::iconState*>(x.widget.get());
  });
  return n;
}

// A cover in a 200 × 300 box at the window's top left.
void CoverBox(App& a, const std::string& url, bool placeholder) {
  // The fixed box lets the tests use known points: (100, 150) is its exact centre, where a
  // placeholder icon sits, and (20, 20) is plain cover away from it.
  vesk::ui::Box().Style({s::Width(200), s::Height(300)}).Children([&] {
    // The tests pass the same 400 to the image cache's Load and Peek, so that they ask about the
    // request this cover makes. Change them together.
    a.asyncCover(url, 400, placeholder ? tables().iconMovies : nullptr, 10);
  });
}

TEST(Covers, MemoryHitMissFailureAndEmpty) {
  struct Case {
    const char* name;
    const char* path;  // "" for an empty URL
    bool preload, placeholder;
    int first_bones;   // a shimmer in the first frame
    // Measured as a difference from the count taken just before mounting, so the preload's own
    // request does not show up here.
    size_t requests;   // after the preload
    bool red;          // the picture shows at the end
  };
  const Case kCases[] = {
      {"memory hit: the first frame, no load, no shimmer", "/red.png", true, true, 0, 0, true},
      {"miss: shimmer, one load, the picture", "/red.png", false, true, 1, 1, true},
      {"failure: the placeholder, never a retry", "/missing.png", false, true, 1, 1, false},
      {"corrupt picture: the placeholder", "/corrupt.png", false, true, 1, 1, false},
      {"empty url: no shimmer, no load", "", false, true, 0, 0, false},
      {"failure without a placeholder: the bare fill", "/missing.png", false, false, 1, 1, false},
  };
  for (const Case& c : kCases) {
    // A new server and a new window for each row keep a picture cached by one row from turning the
    // next row's miss into a hit.
    Pics pics;
    PageWindow w;
    const std::string url = *c.path ? pics.url(c.path) : "";
    if (c.preload) {
      // The preload has to finish before the cover is mounted; that is what makes the first row a
      // memory hit.
      ASSERT_TRUE(w.app().images->Load(vesk::Context::Background(), url, 400)) << c.name;
    }
    // In the preloaded row this is already 1, so a final count of 1 gives 1 - 1 = 0 new requests.
    // The empty URL has no path to count, and both sides stay 0.
    const size_t before = *c.path ? pics.hits(c.path) : 0;
    // Mounting on the engine and running one frame by hand shows the very first frame, before the
    // test waits for any load. Settling here first could hide the shimmer that first_bones is
    // about.
    w.engine().mount([&] { CoverBox(w.app(), url, c.placeholder); });
    w.engine().frame(w.host().now());
    EXPECT_EQ(Bones(w), c.first_bones) << c.name;
    if (c.red && c.preload) {
      EXPECT_EQ(PixelAt(w, 100, 150), (std::array<int, 3>{220, 30, 30})) << c.name;
    }
    // Rows that load wait for the shimmer to go. The others have no event to wait for, so a
    // predicate that stays false runs SettleUntil to its limit, giving an unwanted request the
    // chance to appear.
    if (c.requests) {
      ASSERT_TRUE(w.SettleUntil([&] { return Bones(w) == 0; })) << c.name;
    } else {
      w.SettleUntil([] { return false; }, 20);
    }
    EXPECT_EQ(Bones(w), 0) << c.name;
    EXPECT_EQ((*c.path ? pics.hits(c.path) : 0) - before, c.requests) << c.name;
    const auto px = PixelAt(w, 100, 150);
    EXPECT_EQ(px == (std::array<int, 3>{220, 30, 30}), c.red) << c.name;
    // The placeholder icon sits at the centre; without one the fill is even.
    if (!c.red) {
      EXPECT_EQ(px != PixelAt(w, 20, 20), c.placeholder) << c.name;
    }
  }
}

TEST(Covers, DisposalCancelsAndLeavesNoStep) {
  Pics pics;
  PageWindow w;
  auto shown = vesk::ui::NewSignal(true);
  w.Mount([&](App& a) {
    vesk::ui::Show([shown] { return shown.Get(); }, [&] { CoverBox(a, pics.url("/slow.png"), true); });
  });
  // The cover is hidden only once the server has seen the request; otherwise the test could pass
  // without a load ever being in flight.
  ASSERT_TRUE(w.SettleUntil([&] { return pics.hits("/slow.png") == 1; }));
  shown.Set(false);
  w.Settle();
  // A real sleep, as the server stalls in real time: 400 ms outlasts the 300 ms stall, so an
  // answer that was still coming has had its time. The Settle after it would then run whatever the
  // answer had queued.
  std::this_thread::sleep_for(400ms);
  w.Settle();
  // Nothing may be left queued on the host for a cover that no longer exists.
  EXPECT_EQ(w.host().pending(), 0u);
  EXPECT_EQ(Bones(w), 0);
  // A later cover of the same picture loads it afresh, as nothing stored it.
  EXPECT_EQ(w.app().images->Peek(pics.url("/slow.png"), 400), nullptr);
}

TEST(Avatars, InitialUntilThePictureAndANewURLDropsTheOldLoad) {
  Pics pics;
  PageWindow w;
  auto url = vesk::ui::NewSignal(std::string());
  // Two leading spaces, a lower-case letter and an accent in one name: the expected "É" needs the
  // spaces skipped and a letter outside ASCII turned to upper case.
  auto name = vesk::ui::NewSignal(std::string("  éva"));
  w.Mount([&](App& a) { a.userAvatar(url, [name] { return name.Get(); }, 48); });
  EXPECT_EQ(w.CountText("É"), 1);
  url.Set(pics.url("/slow.png"));
  w.Settle();
  // The first load must have reached the server before the URL changes, or there would be no old
  // load to drop.
  ASSERT_TRUE(w.SettleUntil([&] { return pics.hits("/slow.png") == 1; }));
  url.Set(pics.url("/blue.png"));
  ASSERT_TRUE(w.SettleUntil([&] { return w.CountText("É") == 0; }));
  // Gives the stalled green picture time to arrive after the blue one. The centre pixel of the
  // 48-point avatar must still be blue, so a late answer for the old URL may not replace the new
  // picture.
  std::this_thread::sleep_for(400ms);
  w.Settle();
  EXPECT_EQ(PixelAt(w, 24, 24), (std::array<int, 3>{30, 30, 220}));
  // Avatars ask for twice their size, at least 96.
  EXPECT_NE(w.app().images->Peek(pics.url("/blue.png"), 96), nullptr);
  // An empty name leaves no letter to show, and the picture that follows fails, so the avatar must
  // fall back to the fixed initial "U".
  name.Set("");
  url.Set(pics.url("/missing.png"));
  ASSERT_TRUE(w.SettleUntil([&] { return pics.hits("/missing.png") == 1; }));
  // The hit count rises when the request arrives, which is before the avatar has dealt with the
  // 404. The extra frames let the failure come through before the text is checked.
  w.SettleUntil([] { return false; }, 20);
  EXPECT_EQ(w.CountText("U"), 1);
}

TEST(Badges, HeadingsRatingsAndEmptyState) {
  PageWindow w;
  w.Mount([](App&) {
    vesk::ui::Column().Children([] {
      starRatingInline(7.26, 11.5f, appColors().text);
      starRatingInline(8, 13.5f, appColors().text);
      // Zero, negative and NaN ratings must add no node at all, and neither must the empty
      // official rating below. That is why nine calls leave only five children in the column.
      starRatingInline(0, 11.5f, appColors().text);
      starRatingInline(-2, 11.5f, appColors().text);
      starRatingInline(std::nan(""), 11.5f, appColors().text);
      officialRatingBadge("", false);
      officialRatingBadge("PG-13", true);
      emptyState(tables().iconMovies, "Nothing", "");
      emptyState(tables().iconMovies, "Still nothing", std::string(300, 'w'));
    });
  });
  const nodeID col = w.Kids(w.Kids(w.engine().root).at(0)).at(0);
  const auto rows = w.Kids(col);
  ASSERT_EQ(rows.size(), 5u);  // two ratings, one badge, two empty states
  // One decimal is shown in every case: 7.26 is rounded to 7.3, and a whole 8 keeps its zero as
  // 8.0.
  EXPECT_EQ(w.Texts(rows[0]), std::vector<std::string>{"7.3"});
  EXPECT_EQ(w.Texts(rows[1]), std::vector<std::string>{"8.0"});
  EXPECT_FLOAT_EQ(w.engine().n(w.Kids(rows[0]).at(0)).w, 10.5f);
  EXPECT_EQ(w.Texts(rows[2]), std::vector<std::string>{"PG-13"});
  EXPECT_EQ(w.Kids(rows[3]).size(), 2u);  // tile and title
  EXPECT_EQ(w.Kids(rows[4]).size(), 3u);
  // The third child is the message, 300 letters without a space to break at. Its box must still
  // stay within 400 points.
  EXPECT_LE(w.engine().n(w.Kids(rows[4]).at(2)).w, 400);
}

TEST(Overlays, ProgressWidthsAndPassThrough) {
  struct Case {
    double fraction;
    // The sentinel -1 stands for no node at all, which is a stricter demand than a fill of width
    // 0.
    float want;  // the fill's width in a 200-wide box; -1: no bar
  };
  // The fractions sit around the limits: 0.01 itself draws nothing, while 0.011 gives 0.011 × 200
  // = 2.2 points. 1.7 is held to the full 200, and NaN is treated like zero.
  for (const Case& c : {Case{0.01, -1}, Case{0, -1}, Case{-3, -1}, Case{std::nan(""), -1}, Case{0.011, 2.2f},
                        Case{0.5, 100}, Case{1.7, 200}}) {
    PageWindow w;
    int clicks = 0;
    w.Mount([&](App&) {
      vesk::ui::Box().Style({s::Width(200), s::Height(100)}).OnClick([&] { ++clicks; }).Children([&] {
        cardBottomProgress(c.fraction, 10);
      });
    });
    const nodeID box = w.Kids(w.Kids(w.engine().root).at(0)).at(0);
    const auto kids = w.Kids(box);
    if (c.want < 0) {
      EXPECT_TRUE(kids.empty()) << c.fraction;
      continue;
    }
    ASSERT_EQ(kids.size(), 1u) << c.fraction;
    // The bar's second child is the track, and the track's first child is the fill. Snapping to
    // quarter points moves a width by at most 0.125, hence the tolerance of 0.13 in the check
    // below.
    const nodeID track = w.Kids(kids[0]).at(1);
    // Layout snaps to quarter points.
    EXPECT_NEAR(w.engine().n(w.Kids(track).at(0)).w, c.want, 0.13) << c.fraction;
    // A click on the bar reaches the card below.
    w.Click(100, 98);
    // The click lands at y = 98 of a 100-high box, on the bar itself. It must count once on the
    // box's own handler.
    EXPECT_EQ(clicks, 1) << c.fraction;
  }
}

TEST(ClearLogo, EmptyURLCallsTheFallbackInPlace) {
  PageWindow w;
  int fallbacks = 0;
  w.Mount([&](App& a) {
    a.renderClearLogo("", false, [&] {
      ++fallbacks;
      vesk::ui::Text("Title instead");
    }, 58, 360);
  });
  EXPECT_EQ(fallbacks, 1);
  EXPECT_EQ(w.CountText("Title instead"), 1);
}

// The logo shows the fallback until it loads, then follows the theme without
// loading again.
TEST(ClearLogo, LoadsOnceAndFollowsTheTheme) {
  Pics pics;
  vesk::testing::PNGDesc d;
  d.w = 200;
  d.h = 50;
  // Colour type 6 is RGBA, so each pixel needs four samples; the alpha of 255 makes the logo fully
  // opaque.
  d.color = 6;
  for (int i = 0; i < d.w * d.h; ++i) d.samples.insert(d.samples.end(), {230, 120, 40, 255});
  auto png = vesk::testing::EncodePNG(d);
  pics.srv->On("GET", "/logo.png").ServeBytes(std::string(png.begin(), png.end()), "image/png");
  PageWindow w;
  int fallbacks = 0;
  // Walks the tree anew on each call and returns current ids. The picture's node appears only
  // after the load, so ids must not be collected before that.
  auto images = [&] {
    std::vector<nodeID> out;
    w.Walk([&](nodeID id) {
      if (dynamic_cast<vesk::ui::imageState*>(w.engine().x(id).widget.get())) out.push_back(id);
    });
    return out;
  };
  w.Mount([&](App& a) {
    vesk::ui::Row().Children([&] { a.renderClearLogo(pics.url("/logo.png"), false, [&] { ++fallbacks; }, 58, 360); });
  });
  // The logo has not loaded yet, so the fallback has been built exactly once in its place.
  EXPECT_EQ(fallbacks, 1);
  ASSERT_TRUE(w.SettleUntil([&] { return images().size() == 1; }));
  // 720 is twice the 360 points given to renderClearLogo; the lookup has to name the same size as
  // the logo's own request to find its set.
  auto set = w.app().images->PeekLogo(pics.url("/logo.png"), 720);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(set->Dark, nullptr);
  EXPECT_FLOAT_EQ(w.engine().n(images()[0]).w, clearLogoWidth(360, 58, set->Dark->w, set->Dark->h));
  EXPECT_FLOAT_EQ(w.engine().n(images()[0]).h, 58);
  // Returns the bitmap the picture node now holds, or null when its source is of another kind.
  // Comparing pointers with the cached set shows which variant is on screen without looking at
  // pixels.
  auto shown = [&] {
    auto* st = dynamic_cast<vesk::ui::imageState*>(w.engine().x(images().at(0)).widget.get());
    auto* bmp = std::get_if<std::shared_ptr<vesk::ui::Bitmap>>(&st->src);
    return bmp ? *bmp : nullptr;
  };
  EXPECT_EQ(shown(), set->Dark);
  // Taken after the load, so the later comparison covers the theme change alone: switching themes
  // may not build the fallback again.
  const int built = fallbacks;
  w.app().SetThemeMode("light");
  w.Settle();
  ASSERT_EQ(images().size(), 1u);
  // A logo without a light variant goes on showing its dark one in the light theme.
  EXPECT_EQ(shown(), set->Light ? set->Light : set->Dark);
  EXPECT_EQ(fallbacks, built);
  EXPECT_EQ(pics.hits("/logo.png"), 1u);
}

// Each call makes a new object that shares no state with earlier ones. The edit runs last, so it
// can also overwrite the id, name or type; left empty, it is skipped.
ItemPtr MakeItem(std::string id, std::string name, std::string type, std::function<void(emby::BaseItem&)> edit = {}) {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = std::move(id);
  it->Name = std::move(name);
  it->Type = std::move(type);
  if (edit) edit(*it);
  return it;
}

// A logo of one colour, 200 × 50, served at |path|.
void ServeLogo(Pics& pics, const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
  vesk::testing::PNGDesc d;
  d.w = 200;
  d.h = 50;
  d.color = 6;
  for (int i = 0; i < d.w * d.h; ++i) d.samples.insert(d.samples.end(), {r, g, b, 255});
  auto png = vesk::testing::EncodePNG(d);
  pics.srv->On("GET", path).ServeBytes(std::string(png.begin(), png.end()), "image/png");
}

// Which variant shows, on a plate or bare, per theme and the forced-dark
// switch; a forced-dark logo ignores later theme changes.
TEST(ClearLogo, VariantAndPlatePerThemeAndForcedDark) {
  enum class want { kDark, kLight };
  struct Case {
    const char* name;
    // The table uses two colours, yellow with b = 0 and white with b = 255. The backing check
    // further down takes b == 0 to mean yellow, so a row with another colour needs that check
    // looked at again.
    uint8_t r, g, b;
    bool force_dark;
    const char* theme;
    want shown;
    bool plate;
  };
  const Case kCases[] = {
      {"bright colour on light: the dark variant on a plate", 255, 255, 0, false, "light", want::kLight, true},
      {"bright colour on dark: bare", 255, 255, 0, false, "dark", want::kDark, false},
      {"bright colour forced dark on light: bare dark variant", 255, 255, 0, true, "light", want::kDark, false},
      {"white on light: recoloured, no plate", 255, 255, 255, false, "light", want::kLight, false},
      {"white forced dark on light", 255, 255, 255, true, "light", want::kDark, false},
  };
  for (const Case& c : kCases) {
    Pics pics;
    ServeLogo(pics, "/logo.png", c.r, c.g, c.b);
    PageWindow w;
    w.SetTheme(c.theme);
    nodeID row = 0;
    w.Mount([&](App& a) {
      // The row's id is kept because the logo's slot is its first child, and the plate checks
      // compare the picture's parent with that slot. The null fallback means nothing is drawn in
      // the logo's place while it loads.
      row = vesk::ui::Row().Children([&] { a.renderClearLogo(pics.url("/logo.png"), c.force_dark, nullptr, 58, 360); }).id;
    });
    auto image = [&] {
      nodeID found = 0;
      w.Walk([&](nodeID id) {
        if (dynamic_cast<vesk::ui::imageState*>(w.engine().x(id).widget.get())) found = id;
      });
      return found;
    };
    // No image node exists until the logo has loaded, so a nonzero id is the sign that it is ready
    // to be examined.
    ASSERT_TRUE(w.SettleUntil([&] { return image() != 0; })) << c.name;
    auto set = w.app().images->PeekLogo(pics.url("/logo.png"), 720);
    ASSERT_NE(set, nullptr) << c.name;
    ASSERT_NE(set->Light, nullptr) << c.name;
    // Yellow is bright and coloured: its light variant needs the plate.
    ASSERT_EQ(set->LightNeedsBacking, c.b == 0) << c.name;
    auto shown = [&] {
      auto* st = dynamic_cast<vesk::ui::imageState*>(w.engine().x(image()).widget.get());
      auto* bmp = st ? std::get_if<std::shared_ptr<vesk::ui::Bitmap>>(&st->src) : nullptr;
      return bmp ? *bmp : nullptr;
    };
    EXPECT_EQ(shown(), c.shown == want::kDark ? set->Dark : set->Light) << c.name;
    // The logo's own slot in the row; a bare picture sits right in it.
    const nodeID slot = w.Kids(row).at(0);
    const nodeID img = image();
    const nodeID parent = w.engine().n(img).parent;
    // A bare picture has the slot as its parent. A plate comes between the two, so a different
    // parent means a plate.
    EXPECT_EQ(parent != slot, c.plate) << c.name;
    if (c.plate) {
      // Padding 8 × 16 and a half-point border around the picture, which
      // keeps the width rule.
      const auto plate = w.Box(parent), pic = w.Box(img);
      EXPECT_EQ(w.engine().n(parent).parent, slot) << c.name;
      // Both sides count: 2 × 16 of padding plus 2 × 0.5 of border make 33 in width, and 2 × 8
      // plus 2 × 0.5 make 17 in height.
      EXPECT_FLOAT_EQ(plate.W, pic.W + 33) << c.name;
      EXPECT_FLOAT_EQ(plate.H, pic.H + 17) << c.name;
      EXPECT_FLOAT_EQ(pic.W, clearLogoWidth(360, 58, set->Light->w, set->Light->h)) << c.name;
    }
    if (c.force_dark) {
      // The theme goes to the opposite one and back. Both forced-dark rows start in the light
      // theme, so the return to light is the step where a logo that followed the theme would leave
      // its dark variant.
      w.app().SetThemeMode(std::string(c.theme) == "light" ? "dark" : "light");
      w.Settle();
      w.app().SetThemeMode(c.theme);
      w.Settle();
      EXPECT_EQ(shown(), set->Dark) << c.name;
      EXPECT_EQ(w.engine().n(image()).parent, w.Kids(row).at(0)) << c.name;
    }
    EXPECT_EQ(pics.hits("/logo.png"), 1u) << c.name;
  }
}

// The glyphs' live opacity and scale at fixed virtual times after a switch
// follow the 320 ms spring with a bounce of 0.25, both ways, overshoot
// included, and rest exactly at the end.
TEST(PlayPause, LiveValuesAtFixedVirtualTimes) {
  PageWindow w;
  auto playing = vesk::ui::NewSignal(false);
  w.Mount([&](App&) {
    vesk::ui::Row().Children([&] { playPauseIcon([playing] { return playing.Get(); }, 19); });
  });
  // Finds the node by the identity of its icon. Both glyphs are in the tree while paused, so the
  // two ids are looked up once and serve for the whole test.
  auto glyph = [&](const svgPtr& icon) {
    nodeID found = 0;
    w.Walk([&](nodeID id) {
      auto* st = dynamic_cast<vesk::ui::iconState*>(w.engine().x(id).widget.get());
      if (st && st->s == icon) found = id;
    });
    return found;
  };
  const nodeID play = glyph(tables().iconPlay), pause = glyph(tables().iconPause);
  ASSERT_NE(play, 0u);
  ASSERT_NE(pause, 0u);
  // One value v drives both glyphs: 0 is paused, 1 is playing, and an overshoot goes beyond that
  // range. The poses come from the same functions for any v, so the test checks the timing and not
  // a second copy of the curve.
  auto expect = [&](float v, const std::string& at) {
    const glyphPose p = playGlyphPose(v), q = pauseGlyphPose(v);
    EXPECT_NEAR(w.engine().shownStyle(play).Opacity.v, p.opacity, 0.01) << at;
    EXPECT_NEAR(w.engine().shownStyle(play).Pose.Scale, p.scale, 0.01) << at;
    EXPECT_NEAR(w.engine().shownStyle(pause).Opacity.v, q.opacity, 0.01) << at;
    EXPECT_NEAR(w.engine().shownStyle(pause).Pose.Scale, q.scale, 0.01) << at;
  };
  w.Settle();
  expect(0, "paused at rest");

  vesk::ui::SpringOptions spring;
  spring.Duration = std::chrono::milliseconds(320);
  spring.Bounce = 0.25;
  const int kTimes[] = {16, 48, 96, 160, 240, 320, 480};
  bool overshot = false;
  for (bool to_playing : {true, false}) {
    playing.Set(to_playing);
    // A frame at the moment of the switch, before the clock moves, starts the animation at time
    // zero. Without it the first sample would be taken against a later start.
    w.engine().frame(w.host().now());
    int at = 0;
    for (int t : kTimes) {
      // The table holds times since the switch, while the clock moves by steps, so only the
      // difference is added: 16, then 32, then 48 ms.
      w.host().advance(std::chrono::milliseconds(t - at));
      at = t;
      w.engine().frame(w.host().now());
      const double p = spring.Progress(std::chrono::milliseconds(t));
      // On the way back the same progress runs from 1 to 0: a progress of 1.02 gives v = -0.02, so
      // the overshoot then falls below zero.
      const float v = static_cast<float>(to_playing ? p : 1 - p);
      overshot |= to_playing && v > 1.001f;
      expect(v, fmt::format("{} ms towards {}", t, to_playing ? "pause" : "play"));
    }
    // The reverse switch must start from rest; otherwise the spring would begin at a value between
    // the two ends and the expected values would not fit.
    w.Settle();
    expect(to_playing ? 1 : 0, to_playing ? "playing at rest" : "paused again at rest");
  }
  // A bounce of 0.25 overshoots: the pause glyph grows past full size.
  EXPECT_TRUE(overshot);
}

// The overlay's toggles on a card in the library grid: each click sends its
// request to the server, and the card shows the new state from the updated
// list.
TEST(Overlays, TogglesSendTheirRequestsAndTheCardFollows) {
  EmbyFixture emby;
  testing::AppHarness::Options o;
  // Doubled braces are fmt's escape for literal ones. The active server id must equal the id of
  // the profile put into the list, as the connection asserted below depends on it.
  o.config_json = fmt::format(R"({{"language": "en", "active_server_id": "p1", "servers": [{}]}})",
                              emby.profileJSON("p1"));
  PageWindow w(o);
  App& a = w.app();
  ASSERT_TRUE(a.connected.Peek());
  // The item is put into the list directly, without a fetch. Its id "x" is the last part of the
  // request paths in the steps.
  a.libItems.Set({MakeItem("x", "Heat", "Movie")});
  w.Mount([&](App& app) {
    vesk::ui::Box().Style({s::Width(600), s::Height(400)}).Children([&] { app.libraryGrid("Movies", false); });
  });
  auto icons = [&](const svgPtr& icon) {
    int n = 0;
    w.Walk([&](nodeID id) {
      auto* st = dynamic_cast<vesk::ui::iconState*>(w.engine().x(id).widget.get());
      n += st && st->s == icon;
    });
    return n;
  };
  // Reads the list again on each call, so a check sees the entry that is there now even if an
  // update has put a new object in its place.
  auto item = [&] { return a.libItems.Peek().at(0); };
  ASSERT_EQ(icons(tables().iconHeartFilled), 0);
  ASSERT_EQ(icons(tables().iconCheck), 1);  // the watched toggle only

  // The list and the card are checked apart: done is what the test waits for, card is looked at
  // after one more settle.
  struct Step {
    const char* label;
    const char* path;
    const char* method;
    std::function<bool()> done;  // the list holds the new state
    std::function<bool()> card;  // and the card shows it
  };
  // The order matters, as the steps share one item: each DELETE works only because the POST on the
  // same path has turned the state on before it.
  const Step kSteps[] = {
      {"Toggle Favorite", "/Users/u1/FavoriteItems/x", "POST", [&] { return item()->UserData.IsFavorite; },
       [&] { return icons(tables().iconHeartFilled) >= 1; }},
      {"Toggle Watched", "/Users/u1/PlayedItems/x", "POST", [&] { return item()->UserData.Played; },
       [&] { return icons(tables().iconCheck) == 2; }},  // the played corner joins
      {"Toggle Favorite", "/Users/u1/FavoriteItems/x", "DELETE", [&] { return !item()->UserData.IsFavorite; },
       [&] { return icons(tables().iconHeartFilled) == 0; }},
      {"Toggle Watched", "/Users/u1/PlayedItems/x", "DELETE", [&] { return !item()->UserData.Played; },
       [&] { return icons(tables().iconCheck) == 1; }},
  };
  const route shown = a.currentRoute.Peek();
  for (const Step& st : kSteps) {
    const std::string at = fmt::format("{} {}", st.method, st.label);
    // POST and DELETE share a path, so the count carries over from earlier steps: it is 0 before
    // the first favourite click and 1 before the second. Exactly one more request is allowed for a
    // click.
    const size_t before = emby.server().RequestsTo(st.path).size();
    // The pointer is put on the card first, as the toggles belong to its overlay; the label must
    // then match exactly one node before it is clicked.
    w.HoverNode(w.WithLabel("Heat").at(0));
    ASSERT_EQ(w.WithLabel(st.label).size(), 1u) << at;
    w.ClickNode(w.WithLabel(st.label).at(0));
    ASSERT_TRUE(w.SettleUntil(st.done)) << at;
    w.Settle();
    const auto sent = emby.server().RequestsTo(st.path);
    ASSERT_EQ(sent.size(), before + 1) << at;
    EXPECT_EQ(sent.back().method, st.method) << at;
    EXPECT_TRUE(st.card()) << at;
    // The click stays on the toggle: the card below does not open the item.
    EXPECT_EQ(a.currentRoute.Peek(), shown) << at;
  }
}

TEST(FormControls, SearchFieldClearButtonAndPadding) {
  PageWindow w;
  auto value = vesk::ui::NewSignal(std::string());
  int cleared = 0;
  vesk::ui::Element input;
  w.Mount([&](App& a) {
    vesk::ui::Box().Style({s::Width(240), s::Padding(10)}).Children([&] {
      a.styledSearchField(value, "Search", "Search library", &input, nullptr, [&] { ++cleared; });
    });
  });
  ASSERT_NE(input.node(), 0u);
  EXPECT_EQ(w.WithLabel("Clear Search").size(), 0u);
  w.ClickNode(input.node());
  w.Type("a");
  EXPECT_EQ(value.Peek(), "a");
  ASSERT_EQ(w.WithLabel("Clear Search").size(), 1u);
  // The wider right padding goes with the clear button and keeps the text out from under it; with
  // the field empty again it returns to the plain 10.
  EXPECT_FLOAT_EQ(w.engine().style(input.node()).Padding.Right, 28);
  w.ClickNode(w.WithLabel("Clear Search").at(0));
  EXPECT_EQ(value.Peek(), "");
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(w.WithLabel("Clear Search").size(), 0u);
  EXPECT_FLOAT_EQ(w.engine().style(input.node()).Padding.Right, 10);
  // The caret stayed in the field.
  EXPECT_EQ(w.engine().currentAccessKey().focused, input.node());
  // Spaces are text.
  value.Set("   ");
  w.Settle();
  EXPECT_EQ(w.WithLabel("Clear Search").size(), 1u);
}

// Tab reaches the search field's clear button; pressing it from the keyboard
// took the focus away with the button, so the next key typed went nowhere.
TEST(FormControls, ClearFromTheKeyboardLeavesTheFocusInTheField) {
  // Enter and Space can both press a focused button, so each gets a run of its own in a fresh
  // window.
  for (const vesk::platform::Key k : {vesk::platform::key::kEnter, vesk::platform::key::kSpace}) {
    SCOPED_TRACE(k);
    PageWindow w;
    auto value = vesk::ui::NewSignal(std::string());
    vesk::ui::Element input;
    w.Mount([&](App& a) {
      vesk::ui::Box().Style({s::Width(240), s::Padding(10)}).Children([&] {
        a.styledSearchField(value, "Search", "Search library", &input, nullptr, nullptr);
      });
    });
    w.ClickNode(input.node());
    // The clear button is there only while the field holds text, so typing has to come before Tab
    // for there to be a second stop.
    w.Type("ab");
    w.Settle();
    w.Key(vesk::platform::key::kTab);
    w.Settle();
    ASSERT_EQ(w.WithLabel("Clear Search").size(), 1u);
    // Must hold before the key is pressed: with the focus still in the field, Space would be typed
    // as text and the test would not exercise the button.
    ASSERT_EQ(w.engine().currentAccessKey().focused, w.WithLabel("Clear Search").at(0));
    w.Key(k);
    w.Settle();
    EXPECT_EQ(value.Peek(), "");
    EXPECT_EQ(w.WithLabel("Clear Search").size(), 0u);
    EXPECT_EQ(w.engine().currentAccessKey().focused, input.node());
    // Typing without another click shows that the field really takes keys again. The result is "c"
    // and not "abc", so the old text is gone as well.
    w.Type("c");
    EXPECT_EQ(value.Peek(), "c");
  }
}

TEST(FormControls, SelectShowsItsValueAndAPopupAtLeast164Wide) {
  struct Case {
    float width;
    const char* value;
    float want_popup;
  };
  // A 100-wide control gets a popup of 164, the lower limit, while a 240-wide one keeps its own
  // width. "Elsewhere" is not among the options and must be shown all the same.
  for (const Case& c : {Case{100, "Two", 164}, Case{240, "Elsewhere", 240}}) {
    PageWindow w;
    auto value = vesk::ui::NewSignal(std::string(c.value));
    w.Mount([&](App& a) {
      vesk::ui::Box().Style({s::Padding(20)}).Children([&] {
        a.styledSelect(value, {"One", "Two", "Three"}, "Pick", c.width);
      });
    });
    EXPECT_EQ(w.CountText(c.value), 1);
    w.ClickNode(w.WithLabel("Pick").at(0));
    ASSERT_EQ(w.WithLabel("Three").size(), 1u) << c.width;
    const nodeID row = w.WithLabel("Three").at(0);
    // The option's parent is the popup, so its width is read from there and not from the row.
    EXPECT_FLOAT_EQ(w.engine().n(w.engine().n(row).parent).w, c.want_popup) << c.width;
    w.ClickNode(row);
    EXPECT_EQ(value.Peek(), "Three");
    EXPECT_EQ(w.WithLabel("Three").size(), 0u);
  }
}

TEST(FormControls, PasswordInputMasksButTheSignalHoldsPlainText) {
  PageWindow w;
  auto value = vesk::ui::NewSignal(std::string());
  int submitted = 0;
  w.Mount([&](App& a) { a.styledTextInput(value, "Password", "Password", true, [&] { ++submitted; }); });
  w.ClickNode(w.WithLabel("Password").at(0));
  w.Type("hunter2");
  w.Key(vesk::platform::key::kEnter);
  EXPECT_EQ(value.Peek(), "hunter2");
  EXPECT_EQ(submitted, 1);
  // The signal holds the typed text, yet no text node in the window may contain it.
  EXPECT_EQ(w.CountText("hunter2"), 0);
}

TEST(Pills, DynamicPillFollowsItsFunctions) {
  PageWindow w;
  auto on = vesk::ui::NewSignal(false);
  w.Mount([&](App&) {
    vesk::ui::Row().Children([&] {
      // Both functions read the same signal, so one Set changes the icon, the text and the
      // accessible label together. A null icon means the pill has no icon node.
      pillButtonDyn([on] { return on.Get() ? tables().iconCheck : nullptr; },
                    [on] { return on.Get() ? std::string("Done") : std::string("Do it"); }, appColors().card,
                    appColors().text);
    });
  });
  // The id is taken once and used again after the change, so the pill has to update in place; a
  // rebuilt node would leave this id behind.
  const nodeID pill = w.WithLabel("Do it").at(0);
  auto icons = [&] {
    int n = 0;
    // A std::function, because the lambda has to call itself. It visits the pill's subtree only,
    // so icons elsewhere in the window cannot affect the count.
    std::function<void(nodeID)> go = [&](nodeID id) {
      n += dynamic_cast<vesk::ui::iconState*>(w.engine().x(id).widget.get()) != nullptr;
      for (nodeID k : w.Kids(id)) go(k);
    };
    go(pill);
    return n;
  };
  EXPECT_EQ(w.Texts(pill), std::vector<std::string>{"Do it"});
  EXPECT_EQ(icons(), 0);
  on.Set(true);
  w.Settle();
  EXPECT_EQ(w.Label(pill), "Done");
  EXPECT_EQ(w.Texts(pill), std::vector<std::string>{"Done"});
  EXPECT_EQ(icons(), 1);
}

TEST(ItemMenu, TextsFollowTheLanguageWhenTheMenuOpens) {
  PageWindow w;
  ItemPtr movie = MakeItem("m1", "Heat", "Movie");
  w.Mount([&](App& a) { a.posterCard(160, 240, movie); });
  // The language changes after the card is mounted and before its menu opens, so menu texts fixed
  // at mounting would still read "Play".
  w.app().SetLanguageMode("zh");
  const auto box = w.Box(w.WithLabel("Heat").at(0));
  w.Click(box.X + 40, box.Y + 40, 1);
  EXPECT_EQ(w.CountText("播放"), 1);
  EXPECT_EQ(w.CountText("查看详情"), 1);
  EXPECT_EQ(w.CountText("Play"), 0);
}

TEST(CardsView, PlayButtonsMenuAndOpening) {
  PageWindow w;
  App& a = w.app();
  ItemPtr folder = MakeItem("f1", "Old Films", "Folder");
  // A tick is 100 ns, so 7,250,000,000 ticks are 725 seconds, which the menu below shows as 12:05.
  ItemPtr movie = MakeItem("m1", "Heat", "Movie", [](auto& i) { i.UserData.PlaybackPositionTicks = 7'250'000'000; });
  w.Mount([&](App& app) {
    vesk::ui::Row().Style({s::Gap(20), s::Padding(20)}).Children([&] {
      app.posterCard(160, 240, folder);
      app.posterCard(160, 240, movie);
      app.landscapeCard(260, 146, folder);
    });
  });
  // A folder's poster has no play button; its landscape card has one.
  EXPECT_EQ(w.WithLabel("Play").size(), 2u);

  w.HoverNode(w.WithLabel("Heat").at(0));
  // The folder's poster comes first in the row but has no play button, so the first "Play" belongs
  // to the movie's poster.
  w.ClickNode(w.WithLabel("Play").at(0));
  ASSERT_TRUE(a.player.Peek());
  EXPECT_EQ(a.player.Peek()->Item.ID, "m1");
  EXPECT_EQ(a.player.Peek()->Item.UserData.PlaybackPositionTicks, 7'250'000'000);
  // Ends the session so that the player found after the menu click can only come from that click.
  a.stopPlayerSession(true, true);

  // The secondary press opens the item's menu.
  const auto box = w.Box(w.WithLabel("Heat").at(0));
  w.Click(box.X + 40, box.Y + 40, 1);
  EXPECT_EQ(w.CountText("Resume · 12:05"), 1);
  EXPECT_EQ(w.CountText("Play from Beginning"), 1);
  w.ClickNode(w.WithText("Play from Beginning").at(0));
  ASSERT_TRUE(a.player.Peek());
  // Playing from the beginning must hand the player an item with position 0 and the same id,
  // without resetting the position stored on the card's item.
  EXPECT_EQ(a.player.Peek()->Item.UserData.PlaybackPositionTicks, 0);
  EXPECT_EQ(a.player.Peek()->Item.ID, "m1");
  a.stopPlayerSession(true, true);
  // The card's own item is untouched.
  EXPECT_EQ(movie->UserData.PlaybackPositionTicks, 7'250'000'000);

  w.ClickNode(w.WithLabel("Old Films").at(0));
  EXPECT_EQ(a.currentRoute.Peek(), (route{"library", "f1", "Old Films"}));
}

// Every builder at rest; in the dark sheet a round button held down, in the
// light ones a card under the pointer with its overlays shown and a pill held
// down.
void KitSheet(App& a, const ItemList& items) {
  const colorTokens& c = appColors();
  const appTables& t = tables();
  vesk::ui::Column().Style({s::Padding(24), s::Gap(18)}).Children([&] {
    vesk::ui::Row().Style({s::Gap(12), s::Align(s::Alignment::Center)}).Children([&] {
      brandLogo(true, 58);
      brandLogo(false, 34);
      iconButton(t.iconSettings, "Settings", 15, c.textSecondary);
      iconButton(t.iconRefresh, "Refresh", 17, c.text);
      roundButton("Bare", 14, c.text);
      pillButton(t.iconPlay, "Play", c.accent, c.onAccent);
      pillButton(nullptr, "Retry", c.card, c.text);
      pillButtonDyn([] { return tables().iconHeart; }, [] { return std::string("Liked"); }, c.card, c.text);
      pillButtonDyn(nullptr, [] { return std::string("No icon"); }, rgba(255, 255, 255, 255), rgba(0, 0, 0, 255));
      // Constant functions keep the two icons at rest, one showing each state, so no animation can
      // change the sheet between runs.
      playPauseIcon([] { return false; }, 19);
      playPauseIcon([] { return true; }, 15);
    });
    vesk::ui::Row().Style({s::Gap(14), s::Align(s::Alignment::Center)}).Children([&] {
      sectionHeading("Section heading");
      starRatingInline(7.26, 11.5f, c.textSecondary);
      starRatingInline(8, 13.5f, c.text);
      officialRatingBadge("PG-13", false);
      // The second form of the badge is drawn on a black box in both themes, unlike the plain one
      // beside it, which lies on the page.
      vesk::ui::Box().Style({s::Padding(4), s::Background(rgba(0, 0, 0, 255))}).Children([] {
        officialRatingBadge("TV-MA", true);
      });
    });
    vesk::ui::Row().Style({s::Gap(14), s::Width(720)}).Children([&] {
      vesk::ui::Box().Style({s::Width(220)}).Children([&] {
        a.styledSearchField(a.searchQuery, "Search", "Search library", nullptr, nullptr, nullptr);
      });
      vesk::ui::Box().Style({s::Width(220)}).Children([&] {
        a.styledTextInput(a.loginURL, "Server address", "Server", false, nullptr);
      });
      a.styledSelect(a.libSort, {"SortName", "Runtime"}, "Sort By", 148);
    });
    vesk::ui::Row().Style({s::Gap(18)}).Children([&] {
      for (const ItemPtr& it : items) a.posterCard(120, 180, it);
      // Takes the last item, so the order of SheetItems matters: the episode at its end is the one
      // with both a run time and a position to show.
      a.landscapeCard(240, 135, items.back());
      vesk::ui::Box().Style({s::Width(200)}).Children([] {
        emptyState(tables().iconHeart, "No favorites yet", "Mark movies with the heart.");
      });
    });
  });
}

ItemList SheetItems() {
  return {MakeItem("a", "Played", "Movie", [](auto& i) { i.UserData.Played = true; i.ProductionYear = 1999; }),
          MakeItem("b", "Series with a very long title", "Series", [](auto& i) {
            i.UserData.UnplayedItemCount = 128;
            i.UserData.PlayedPercentage = 40;
            i.CommunityRating = 8.1;
          }),
          MakeItem("c", "Favourite", "BoxSet", [](auto& i) {
            i.UserData.IsFavorite = true;
            i.ChildCount = 3;
          }),
          MakeItem("d", "Episode", "Episode", [](auto& i) {
            i.SeriesName = "Show";
            i.ParentIndexNumber = 1;
            i.IndexNumber = 4;
            // 30 of 100 billion ticks is 3000 of 10,000 seconds, so the episode is 30 percent
            // watched.
            i.RunTimeTicks = 100'000'000'000;
            i.UserData.PlaybackPositionTicks = 30'000'000'000;
          })};
}

TEST(KitSheet, GoldensInBothThemes) {
  struct Case {
    const char* theme;
    const char* golden;
    const char* target;  // accessible label of what the pointer is over
    bool press;          // and holds down
  };
  for (const Case& c : {Case{"dark", "kit_sheet_dark", "Refresh", true},
                        Case{"light", "kit_sheet_light", "Favourite", false},
                        Case{"light", "kit_sheet_light_pill_pressed", "Retry", true}}) {
    PageWindow w;
    w.SetTheme(c.theme);
    const ItemList items = SheetItems();
    w.Mount([&](App& a) { KitSheet(a, items); });
    const auto r = w.Box(w.WithLabel(c.target).at(0));
    w.Hover(r.X + r.W / 2, r.Y + r.H / 3);
    // The press is left open while the frame is drawn, because the pressed look exists only
    // between Down and Up. The release follows the golden check, at the same point.
    if (c.press) w.Event(vesk::ui::testing::Down(r.X + r.W / 2, r.Y + r.H / 3));
    w.Settle();
    EXPECT_TRUE(testing::MatchesGolden(c.golden, w.Draw())) << c.theme;
    if (c.press) w.Event(vesk::ui::testing::Up(r.X + r.W / 2, r.Y + r.H / 3));
  }
}

}  // namespace
}  // namespace orvan::app
