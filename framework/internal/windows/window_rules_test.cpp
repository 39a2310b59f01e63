#include "framework/internal/windows/window_rules.h"

#include <gtest/gtest.h>

#include "framework/internal/windows/win_values.h"

namespace vesk::windows {
namespace {

using platform::Rect;
using platform::WindowOptions;

WindowOptions normal() {
  WindowOptions o;
  o.Resizable = o.Minimizable = o.Maximizable = o.Focusable = o.Closable = o.Movable = true;
  o.Width = 800;
  o.Height = 600;
  return o;
}

TEST(Styles, Table) {
  const uint32_t kBase = wv::kClipChildren | wv::kCaption | wv::kSysMenu | wv::kMinimizeBox;
  struct Case {
    const char* name;
    void (*edit)(WindowOptions&);
    bool no_redirect;
    styleBits want;
  };
  const Case kCases[] = {
      {"resizable", [](WindowOptions&) {}, false, {kBase | wv::kThickFrame | wv::kMaximizeBox, 0}},
      {"fixed, no boxes", [](WindowOptions& o) { o.Resizable = o.Minimizable = o.Maximizable = false; }, false,
       {kBase & ~wv::kMinimizeBox, 0}},
      {"plain popup", [](WindowOptions& o) { o.Frameless = true, o.Resizable = false; }, false,
       {(kBase & ~wv::kCaption) | wv::kPopup, 0}},
      {"frameless with radius keeps its caption", [](WindowOptions& o) {
         o.Frameless = true, o.Resizable = false, o.CornerRadius = 8;
       }, false, {kBase, 0}},
      {"panel", [](WindowOptions& o) { o.Panel = true, o.Resizable = false; }, false,
       {kBase & ~wv::kSysMenu, wv::kExToolWindow | wv::kExTopmost}},
      {"not focusable, no redirect", [](WindowOptions& o) { o.Focusable = false, o.Resizable = false; }, true,
       {kBase, wv::kExNoActivate | wv::kExNoRedirectionBitmap}},
  };
  for (const auto& c : kCases) {
    auto o = normal();
    c.edit(o);
    EXPECT_EQ(styles(o, c.no_redirect), c.want) << c.name;
  }
}

TEST(Styles, Flyouts) {
  auto o = normal();
  o.Flyout = platform::Flyout{};
  EXPECT_EQ(flyoutStyles(o, false, false), (styleBits{wv::kPopup | wv::kClipChildren, wv::kExToolWindow | wv::kExNoActivate}));
  o.Flyout->Focusable = true;
  o.Flyout->Tray = reinterpret_cast<platform::Tray*>(8);
  EXPECT_EQ(flyoutStyles(o, true, false),
            (styleBits{wv::kPopup | wv::kClipChildren, wv::kExToolWindow | wv::kExTopmost | wv::kExNoRedirectionBitmap}));
  o.Flyout->Tray = nullptr;
  EXPECT_EQ(flyoutStyles(o, false, true).exStyle, wv::kExToolWindow | wv::kExTopmost);
}

TEST(HiddenTitleBar, Table) {
  struct Case {
    const char* style;
    bool frameless, want;
  };
  const Case kCases[] = {{"hidden", false, true}, {"hiddenInset", false, true}, {"hidden", true, false},
                         {"", false, false}, {"default", false, false}};
  for (const auto& c : kCases) {
    WindowOptions o;
    o.TitleBarStyle = c.style;
    o.Frameless = c.frameless;
    EXPECT_EQ(hiddenTitleBar(o), c.want) << c.style << " frameless " << c.frameless;
  }
}

TEST(NeedsNoRedirect, FirstMatchingLineWins) {
  struct Case {
    const char* name;
    void (*edit)(WindowOptions&);
    uint32_t build;
    bool composition, want, asks;
  };
  const Case kCases[] = {
      {"flyout follows composition", [](WindowOptions& o) { o.Flyout = platform::Flyout{}; }, 19041, true, true, true},
      {"flyout without device", [](WindowOptions& o) { o.Flyout = platform::Flyout{}; }, 19041, false, false, true},
      {"transparent surface", [](WindowOptions& o) { o.Transparent = o.Surface = true; }, 19041, false, false, true},
      {"transparent page", [](WindowOptions& o) { o.Transparent = true; }, 19041, false, true, false},
      {"no vibrancy", [](WindowOptions& o) { o.Surface = true; }, 26100, true, false, false},
      {"old build", [](WindowOptions& o) { o.Vibrancy = "mica"; }, 22620, true, false, false},
      {"framed page", [](WindowOptions& o) { o.Vibrancy = "mica"; }, 22621, false, true, false},
      {"surface with vibrancy", [](WindowOptions& o) { o.Vibrancy = "mica", o.Surface = true; }, 22621, true, true, true},
  };
  for (const auto& c : kCases) {
    auto o = normal();
    c.edit(o);
    bool asked = false;
    EXPECT_EQ(needsNoRedirect(o, c.build, [&] { asked = true; return c.composition; }), c.want) << c.name;
    EXPECT_EQ(asked, c.asks) << c.name;
  }
}

TEST(InitialWindowBounds, Table) {
  dipSpace space({{{0, 0, 2880, 1620}, {0, 0, 2880, 1580}, 144, 0}}, 96);
  auto o = normal();
  o.X = 100, o.Y = 50;
  EXPECT_EQ(initialWindowBounds(o, space), (pixelBox{150, 75, 1350, 975}));
  o.Center = true;
  EXPECT_EQ(initialWindowBounds(o, space), (pixelBox{}));
  o.StateBounds = Rect{10, 20, 300, 200};
  EXPECT_EQ(initialWindowBounds(o, space), (pixelBox{10, 20, 310, 220}));
  auto f = normal();
  f.Flyout = platform::Flyout{};
  EXPECT_EQ(initialWindowBounds(f, space), (pixelBox{}));
}

TEST(CenterIn, WorkArea) {
  // A centred 800 × 600 DIP window at 144 DPI is 1200 × 900 pixels.
  const int64_t w = scaleToDPI(800, 144), h = scaleToDPI(600, 144);
  EXPECT_EQ(centerIn({0, 0, 2880, 1580}, w, h), (pixelBox{840, 340, 2040, 1240}));
  EXPECT_EQ(centerIn({-1920, 0, 1920, 1040}, 1001, 1001), (pixelBox{-1461, 19, -460, 1020}));
}

TEST(RestoreStateBounds, Table) {
  const std::vector<screenDisplay> two = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, 0},
      {{1920, 0, 2880, 1620}, {1920, 0, 2880, 1580}, 144, 0},
  };
  struct Case {
    const char* name;
    Rect saved;
    std::optional<Rect> want;
  };
  const Case kCases[] = {
      {"mostly on the second: its DPI sizes it", {1800, 100, 1000, 700}, Rect{1800, 100, 1200, 900}},
      {"on the first", {100, 100, 500, 400}, Rect{100, 100, 800, 600}},
      {"monitor gone", {6000, 100, 800, 600}, std::nullopt},
      {"empty saved", {100, 100, 0, 400}, std::nullopt},
      {"touching only", {1920 + 2880, 0, 100, 100}, std::nullopt},
      {"too little inside any work area", {4790, 1575, 800, 600}, std::nullopt},
  };
  for (const auto& c : kCases) {
    auto o = normal();
    EXPECT_EQ(restoreStateBounds(o, c.saved, two), c.want) << c.name;
  }
}

TEST(CornerRadius, Table) {
  struct Case {
    const char* name;
    bool embedded;
    uint32_t build;
    bool full, maxed, frameless, rounded;
    int64_t want;
  };
  const Case kCases[] = {
      {"windows 10", false, 19045, false, false, false, false, 0},
      {"framed on 11", false, 22000, false, false, false, false, 8},
      {"maximised", false, 22000, false, true, false, false, 0},
      {"full screen", false, 22000, true, false, false, false, 0},
      {"embedded", true, 22000, false, false, false, false, 0},
      {"frameless square", false, 22000, false, false, true, false, 0},
      {"frameless rounded", false, 22000, false, false, true, true, 8},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(cornerRadius(c.embedded, c.build, c.full, c.maxed, c.frameless, c.rounded), c.want) << c.name;
}

TEST(RoundedCorners, Rules) {
  EXPECT_TRUE(roundedCorners(true, false, false, 0));
  EXPECT_FALSE(roundedCorners(true, true, true, 0));  // a plain-popup panel stays square
  EXPECT_TRUE(roundedCorners(false, false, true, 4));
  EXPECT_FALSE(roundedCorners(false, false, false, 4));
  EXPECT_TRUE(plainPopup(true, false, false, 0, false));
  EXPECT_FALSE(plainPopup(true, false, false, 0, true));
  EXPECT_FALSE(plainPopup(true, true, false, 0, false));
}

TEST(BackdropType, Names) {
  struct Case {
    const char* name;
    uint32_t want;
  };
  const Case kCases[] = {{"", wv::kBackdropNone},           {"mica", wv::kBackdropMainWindow},
                         {"tabbed", wv::kBackdropTabbedWindow}, {"acrylic", wv::kBackdropTransientWindow},
                         {"popover", wv::kBackdropTransientWindow}, {"fullscreen-ui", wv::kBackdropTransientWindow},
                         {"sidebar", wv::kBackdropMainWindow}, {"Mica", wv::kBackdropMainWindow}};
  for (const auto& c : kCases) EXPECT_EQ(backdropType(c.name), c.want) << c.name;
}

TEST(Glass, Margins) {
  EXPECT_EQ(glassFor(false, true, 500), (glassMargins{}));
  EXPECT_EQ(glassFor(true, false, 500), (glassMargins{-1, -1, -1, -1}));
  EXPECT_EQ(glassFor(true, true, 500), (glassMargins{0, 0, 0, 500}));
  EXPECT_EQ(glassFor(true, true, 0), (glassMargins{0, 0, 0, 1}));
  EXPECT_EQ(glassFor(true, true, INT64_MAX).Bottom, INT32_MAX);

  EXPECT_TRUE(glassFromBottom(true, false, true, false));
  EXPECT_FALSE(glassFromBottom(true, true, false, true));
  EXPECT_FALSE(glassFromBottom(false, false, true, true));
  EXPECT_TRUE(glassFromBottom(false, false, false, true));
  EXPECT_FALSE(glassFromBottom(false, false, false, false));

  EXPECT_EQ(shadowMargins(true, 0), (glassMargins{0, 0, 1, 0}));
  EXPECT_EQ(shadowMargins(true, 1), (glassMargins{}));
  EXPECT_EQ(shadowMargins(false, 0), (glassMargins{}));
}

TEST(Layering, Table) {
  struct Case {
    double opacity;
    bool ignore;
    layering want;
  };
  const Case kCases[] = {{1, false, {false, 255}}, {0.5, false, {true, 128}}, {1, true, {true, 255}},
                         {0, false, {true, 0}},    {-2, false, {true, 0}}};
  for (const auto& c : kCases) EXPECT_EQ(layeringFor(c.opacity, c.ignore), c.want) << c.opacity;
}

TEST(FittedStyle, FollowsThePlainPopupRule) {
  const uint32_t popup = wv::kPopup | wv::kClipChildren;
  const uint32_t framed = wv::kCaption | wv::kClipChildren;
  EXPECT_EQ(fittedStyle(popup, true), std::nullopt);
  EXPECT_EQ(fittedStyle(framed, false), std::nullopt);
  EXPECT_EQ(fittedStyle(popup, false), framed);  // a shadow turns the popup into a captioned window
  EXPECT_EQ(fittedStyle(framed, true), popup);
  EXPECT_EQ(ncRenderingPolicy(false, false), 1u);
  EXPECT_EQ(ncRenderingPolicy(true, false), 0u);
  EXPECT_EQ(ncRenderingPolicy(false, true), 0u);
}

}  // namespace
}  // namespace vesk::windows
