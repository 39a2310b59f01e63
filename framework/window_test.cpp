/*
 * Checks the small pure helpers behind windows first, then windows themselves inside a running
 * application. The pure tests push tables of inputs through the token, colour and fit functions
 * and compare plain values. The in-app tests create hidden windows, drive them through the public
 * calls, and read the effect back from the headless native window, which Native looks up on the
 * main thread. They share the application's window list, its focused window and the headless theme
 * flag. Several tests expect the list to be empty at the end, so windows are destroyed and the
 * theme flag is put back before a test finishes.
 */
#include "framework/window.h"

#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/misuse.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"

namespace vesk {
namespace {

using platform::Color;

// Each character of a window's secret is worth its full five bits: a last
// character made of the few bits left over would come from a fraction of the
// alphabet only.
TEST(RandomTokenTest, EveryPlaceTakesTheWholeAlphabet) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  // One set per place of the token. With 2000 even draws the chance that a given letter misses a
  // given place is (31/32)^2000, about 3e-28, so a missing letter means a skewed place and not bad
  // luck.
  std::vector<std::set<char>> seen(26);
  for (int i = 0; i < 2000; ++i) {
    const std::string t = randomToken();
    // This has to be an ASSERT: a longer token would index past the 26 sets in the loop below.
    ASSERT_EQ(t.size(), 26u) << t;
    for (size_t k = 0; k < t.size(); ++k) seen[k].insert(t[k]);
  }
  // A set of 32 distinct characters that all come from the 32-letter alphabet is the alphabet
  // itself, so the two checks together prove full coverage.
  for (size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].size(), kAlphabet.size()) << "place " << k;
    for (char c : seen[k]) EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << c;
  }
}

TEST(ColorTest, Strings) {
  struct Case {
    const char* text;
    std::optional<Color> want;
  };
  // A short hex form doubles its digits, so A becomes 0xAA = 170 and the d of #abcd gives alpha
  // 0xDD = 221. In rgb(), 50% of 255 is 127.5 and rounds to 128. Finite numbers out of range are
  // clamped, as 300 to 255 and -5 to 0, while NaN, infinities and the overflowing 1e999 refuse the
  // whole colour.
  const Case cases[] = {
      {"#ABC", Color{170, 187, 204, 255}},
      {"#abcd", Color{170, 187, 204, 221}},
      {"#abcde", std::nullopt},
      {"#0a141e28", Color{10, 20, 30, 40}},
      {"#0a141e", Color{10, 20, 30, 255}},
      {"#0g141e", std::nullopt},
      {"#", std::nullopt},
      {"rgb(255 0 0 / 50%)", Color{255, 0, 0, 128}},
      {"rgba(10, 20, 30, 0.5)", Color{10, 20, 30, 128}},
      {"rgb(300, -5, 0)", Color{255, 0, 0, 255}},
      {"rgb(10, 20)", std::nullopt},
      {"rgb(1, 2, 3, 4, 5)", std::nullopt},
      {"rgb(50%, 0.5, 2.5)", Color{128, 1, 3, 255}},  // halves round away from zero
      {"RGB( 1 ,, 2 // 3 )", Color{1, 2, 3, 255}},
      {"rgb(nan, 0, 0)", std::nullopt},
      {"rgb(inf, 0, 0)", std::nullopt},
      {"rgb(1e999, 0, 0)", std::nullopt},
      {"rgb(0, 0, 0, -inf)", std::nullopt},
      {"rgb(1, 2, 3", std::nullopt},
      {"rgb)1, 2, 3(", std::nullopt},
      {"  TransParent ", Color{0, 0, 0, 0}},
      {"red", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parseColor(c.text);
    // Stops on a mismatch, because the branch below dereferences c.want whenever a colour was
    // parsed.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // quoted text after it differs from case to case.
      EXPECT_EQ(got.error().Message().rfind("vesk: invalid color \"", 0), 0u) << got.error().Message();
    }
  }
  // The error quotes the lowered, trimmed text, escapes included.
  EXPECT_EQ(parseColor("  Bad\n ").error().Message(), "vesk: invalid color \"bad\"");
  EXPECT_EQ(parseColor("x\x01").error().Message(), "vesk: invalid color \"x\\x01\"");
}

TEST(ColorTest, LightDarkPairs) {
  // The text holds three commas and only the last one separates two readable colours. Splitting at
  // the first would leave "rgb(0" as the light half.
  auto pair = parseBackground("light-dark(rgb(0, 0, 0), #fff)");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->light, (Color{0, 0, 0, 255}));
  EXPECT_EQ(pair->dark, (Color{255, 255, 255, 255}));
  auto one = parseBackground(" #123 ");
  ASSERT_TRUE(one);
  // A plain colour fills both halves, so callers need no separate case for it.
  EXPECT_EQ(one->light, one->dark);
  // Errors quote the text as passed in.
  EXPECT_EQ(parseBackground("Light-Dark(#fff)").error().Message(), "vesk: invalid color \"Light-Dark(#fff)\"");
  EXPECT_EQ(parseBackground("light-dark(#fff, #000").error().Message(),
            "vesk: invalid color \"light-dark(#fff, #000\"");
  // One bad half refuses the pair; the good half is not used alone.
  EXPECT_FALSE(parseBackground("light-dark(red, #000)"));
  EXPECT_FALSE(parseBackground(""));
  // A long text is quoted, not copied raw.
  std::string long_text(100000, '\x7f');
  // The byte 0x7f is not printable, so finding it raw in the message would mean the input was
  // copied in without escaping.
  auto err = parseBackground(long_text);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message().find('\x7f'), std::string::npos);
}

// Hundreds of thousands of commas: every one splits the pair anew, and reading
// both halves whole at each of them took minutes.
TEST(ColorTest, LightDarkPairsWithManyCommas) {
  std::string zeros, words;
  for (int i = 0; i < 300000; ++i) zeros += ",0";
  for (int i = 0; i < 200000; ++i) words += "rgb,";
  struct Case {
    std::string text;
    std::optional<Color> light, dark;
  };
  // Together the rows cover a light half that reads early, a dark half that reads nowhere, and a
  // light half that cannot read before the last comma because no parenthesis comes sooner. In the
  // #123 row the light half reads at the first comma, but what follows is only zeros and commas,
  // so there is no pair.
  const Case cases[] = {
      // What follows the last ')' of rgb() is not read, so the light half
      // reads at every comma; the dark one only at the last.
      {"light-dark(rgb(1, 2, 3)" + zeros + ", #fff)", Color{1, 2, 3, 255}, Color{255, 255, 255, 255}},
      {"light-dark(rgb(1, 2, 3)" + zeros + ")", std::nullopt, std::nullopt},
      {"light-dark(" + words + "rgb(4 5 6), transparent)", Color{4, 5, 6, 255}, Color{0, 0, 0, 0}},
      {"light-dark(" + words + "rgb(4 5 6 7 8), transparent)", std::nullopt, std::nullopt},
      {"light-dark(#123" + zeros + ")", std::nullopt, std::nullopt},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    auto got = parseBackground(cases[k].text);
    ASSERT_EQ(got.has_value(), cases[k].light.has_value()) << k;
    // A refused pair has no colours to compare, and the wanted ones are empty optionals here.
    if (!got) continue;
    EXPECT_EQ(got->light, *cases[k].light) << k;
    EXPECT_EQ(got->dark, *cases[k].dark) << k;
  }
}

TEST(FitTest, Arithmetic) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    platform::Size min, max;
    // A limit of 0 leaves the height unbounded. When max also bounds the height the smaller one
    // wins: a limit of 400 under a max of 500 gives 400.
    int64_t limit;
    // The content size comes first, then the two scroll bar sizes. sb widens the result when the
    // height is cut, as in 300 + 15 = 315 at limit 700, and hsb adds to the height, as in 200 + 20
    // = 220.
    double w, h, sb, hsb, zoom;
    fitResult want;
  };
  // Sizes round up to whole pixels except for tiny excess: 300.2 becomes 301, but 300.004 stays
  // 300. A zoom that is zero, negative or not finite counts as 1. Results stay between 1 and 65536
  // in these rows, and a negative, NaN or infinite content size yields a default fitResult,
  // whereas a scroll bar size that is not finite is merely left out.
  const Case cases[] = {
      {"rounding noise", {}, {}, 0, 300.004, 200, 0, 0, 1, {300, 200, true}},
      {"a real fraction", {}, {}, 0, 300.2, 200, 0, 0, 1, {301, 200, true}},
      {"zoom", {}, {}, 0, 100, 100, 0, 0, 1.5, {150, 150, true}},
      {"zoom 0", {}, {}, 0, 100, 100, 0, 0, 0, {100, 100, true}},
      {"negative zoom", {}, {}, 0, 100, 100, 0, 0, -2, {100, 100, true}},
      {"non-finite zoom", {}, {}, 0, 100, 100, 0, 0, kNaN, {100, 100, true}},
      {"taller than the limit", {}, {}, 700, 300, 900, 15, 0, 1, {315, 700, true}},
      {"min width", {400, 0}, {}, 0, 250, 100, 0, 0, 1, {400, 100, true}},
      {"max height", {}, {0, 500}, 0, 300, 900, 15, 0, 1, {315, 500, true}},
      {"limit below max", {}, {0, 500}, 400, 300, 900, 0, 0, 1, {300, 400, true}},
      {"horizontal bar", {}, {}, 0, 300, 200, 0, 20, 1, {300, 220, true}},
      {"capped", {}, {}, 0, 1e12, 1e12, 0, 0, 1, {65536, 65536, true}},
      {"empty page", {}, {}, 0, 0, 0, 0, 0, 1, {1, 1, true}},
      {"negative width", {}, {}, 0, -1, 100, 0, 0, 1, {}},
      {"NaN height", {}, {}, 0, 100, kNaN, 0, 0, 1, {}},
      {"infinite width", {}, {}, 0, kInf, 100, 0, 0, 1, {}},
      {"infinite bar ignored", {}, {}, 100, 300, 900, kInf, kNaN, 1, {300, 100, true}},
  };
  for (const Case& c : cases) {
    // A new object for each row, so that nothing an earlier fit may have kept can reach the next
    // one.
    fitContent f;
    f.min = c.min;
    f.max = c.max;
    fitResult r = f.fit(c.limit, c.w, c.h, c.sb, c.hsb, c.zoom);
    EXPECT_EQ(r.Accepted, c.want.Accepted) << c.name;
    EXPECT_EQ(r.Width, c.want.Width) << c.name;
    EXPECT_EQ(r.Height, c.want.Height) << c.name;
  }
}

// In a running application.

using platform::headless::HeadlessWindow;
// The reference form of dynamic_cast throws std::bad_cast if the application runs on another
// backend, so a wrong setup fails at once.
platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }
// The lookup runs on the main thread and hands back a bare pointer that does not keep the window
// alive, so use it before the window is destroyed. A native window of another type gives null.
HeadlessWindow* Native(const std::shared_ptr<Window>& w) {
  return onMainValue<HeadlessWindow*>([&] { return dynamic_cast<HeadlessWindow*>(w->native()); });
}
// Lets everything posted so far run.
[[maybe_unused]] void Settle() {
  onMain([] {});
  onMain([] {});
}

IN_APP_TEST(WindowApp, OptionsBecomeNativeOptions) {
  // The defaults row sets no title and expects this name in its place.
  App.SetName("Orvan Test");
  struct Case {
    const char* name;
    std::function<void(WindowOptions&)> set;
    std::function<void(const platform::WindowOptions&)> check;
  };
  // In each row, set edits the public options and check inspects what reached the native window.
  // The colour row expects the light half, where #111 is 0x11 = 17 per channel.
  const Case cases[] = {
      {"defaults", [](WindowOptions&) {},
       [](const platform::WindowOptions& n) {
         EXPECT_EQ(n.Width, 800);
         EXPECT_EQ(n.Height, 600);
         // X and Y are zero here too, yet the window is centred: zeros left at their default do
         // not count as a position.
         EXPECT_TRUE(n.Center);
         EXPECT_EQ(n.Title, "Orvan Test");
         EXPECT_TRUE(n.Resizable && n.Movable && n.Minimizable && n.Maximizable && n.Closable && n.Focusable &&
                     n.Fullscreenable && n.HasShadow);
         EXPECT_EQ(n.Opacity, 1);
         EXPECT_EQ(n.Zoom, 1);
         EXPECT_TRUE(n.TabFocusesLinks);
         EXPECT_FALSE(n.BackgroundColor);
       }},
      {"position at the origin", [](WindowOptions& o) { o.Position = Point{0, 0}; },
       [](const platform::WindowOptions& n) {
         // An explicit Position of 0,0 is a real place, unlike X and Y left at zero, so centring
         // is off.
         EXPECT_FALSE(n.Center);
         EXPECT_EQ(n.X, 0);
       }},
      {"odd numbers",
       [](WindowOptions& o) {
         // Values out of range fall back instead of failing: opacity 1.5 and zoom 0 become 1, and
         // negative lengths become 0. The suffix loses its surrounding spaces, and X = 5 alone is
         // enough to turn centring off.
         o.Opacity = 1.5;
         o.TitleBarHeight = -3;
         o.CornerRadius = -2;
         o.Page.ZoomFactor = 0;
         o.Page.UserAgentSuffix = "  Orvan/1 ";
         o.X = 5;
       },
       [](const platform::WindowOptions& n) {
         EXPECT_EQ(n.Opacity, 1);
         EXPECT_EQ(n.TitleBarHeight, 0);
         EXPECT_EQ(n.CornerRadius, 0);
         EXPECT_EQ(n.Zoom, 1);
         EXPECT_EQ(n.UserAgentSuffix, "Orvan/1");
         EXPECT_FALSE(n.Center);
       }},
      {"negative opacity", [](WindowOptions& o) { o.Opacity = -1; },
       [](const platform::WindowOptions& n) { EXPECT_EQ(n.Opacity, 1); }},
      {"panel", [](WindowOptions& o) { o.Panel = true; },
       [](const platform::WindowOptions& n) {
         // The single Panel flag switches on three native options and switches off three others.
         EXPECT_TRUE(n.Panel && n.AlwaysOnTop && n.SkipTaskbar);
         EXPECT_FALSE(n.Minimizable || n.Maximizable || n.Fullscreenable);
       }},
      {"disabled",
       [](WindowOptions& o) {
         // The public flags say what is disabled and the native ones what is enabled, so the sense
         // is inverted on the way. SafariTabFocus is inverted too, and ends as TabFocusesLinks
         // being false.
         o.DisableResize = o.DisableClose = o.DisableShadow = true;
         o.Page.SafariTabFocus = true;
         o.Page.BackgroundThrottling = 1;
         o.Page.Autoplay = 2;
         o.Page.DevTools = 1;
       },
       [](const platform::WindowOptions& n) {
         EXPECT_FALSE(n.Resizable || n.Closable || n.HasShadow || n.TabFocusesLinks || n.Autoplay);
         EXPECT_TRUE(n.NoBackgroundThrottling && n.DevTools);
       }},
      {"colour", [](WindowOptions& o) { o.BackgroundColor = "light-dark(#111, #222)"; },
       [](const platform::WindowOptions& n) { EXPECT_EQ(n.BackgroundColor, (Color{17, 17, 17, 255})); }},
  };
  for (const Case& c : cases) {
    // The checks run inside lambdas that do not know the row, so the trace is what names it in a
    // failure.
    SCOPED_TRACE(c.name);
    WindowOptions o;
    o.Hidden = true;
    c.set(o);
    auto w = NewWindow(o);
    c.check(Native(w)->options());
    w->Destroy();
  }
}

IN_APP_TEST(WindowApp, CreationRules) {
  // A bad colour at creation throws, while SetBackgroundColor on an open window returns the error
  // as a Status.
  EXPECT_THROW(
      {
        WindowOptions o;
        o.BackgroundColor = "nope";
        NewWindow(o);
      },
      Misuse);
  WindowOptions o;
  o.Hidden = true;
  auto a = NewWindow(o), b = NewWindow(o);
  EXPECT_EQ(b->ID(), a->ID() + 1);
  for (const auto& w : {a, b}) {
    EXPECT_EQ(w->secret().size(), 26u);
    EXPECT_EQ(w->secret().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  }
  EXPECT_NE(a->secret(), b->secret());
  auto list = Windows();
  // Guards the index size() - 2 below, which would wrap around for a shorter list.
  ASSERT_GE(list.size(), 2u);
  // The list keeps creation order, so the newest window is last.
  EXPECT_EQ(list[list.size() - 2], a);
  EXPECT_EQ(list.back(), b);
  a->Destroy();
  b->Destroy();
  EXPECT_TRUE(Windows().empty());
}

IN_APP_TEST(WindowApp, TransparentWindowsForgetTheirBackground) {
  WindowOptions o;
  o.Hidden = true;
  o.BackgroundColor = "light-dark(#000, #fff)";
  auto plain = NewWindow(o);
  // The same options are used again, so the second window has the identical colour pair and
  // differs in transparency alone.
  o.Transparent = true;
  auto clear = NewWindow(o);
  EXPECT_EQ(Native(clear)->background(), (Color{0, 0, 0, 255}));
  onMain([] {
    // The flag and the update are handled in one main-thread task, so the backgrounds are
    // recomputed with the new theme already in place.
    Headless().dark = true;
    updateBackgrounds();
  });
  EXPECT_EQ(Native(plain)->background(), (Color{255, 255, 255, 255}));
  // The transparent window still has the light half it was created with, though the theme change
  // moved the plain one to white.
  EXPECT_EQ(Native(clear)->background(), (Color{0, 0, 0, 255}));
  // A single colour never follows the theme.
  EXPECT_TRUE(plain->SetBackgroundColor("#123"));
  onMain([] {
    Headless().dark = false;
    updateBackgrounds();
  });
  // #123 expands to 0x11, 0x22, 0x33, that is 17, 34, 51.
  EXPECT_EQ(Native(plain)->background(), (Color{17, 34, 51, 255}));
  Status st = plain->SetBackgroundColor("");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "vesk: invalid color \"\"");
  plain->Destroy();
  clear->Destroy();
}

IN_APP_TEST(WindowApp, OperationsOnOpenAndClosedWindows) {
  WindowOptions o;
  o.Hidden = true;
  // A fixed position lets the Bounds check below show that SetSize moves nothing.
  o.X = 10;
  o.Y = 20;
  o.Width = 300;
  o.Height = 200;
  auto w = NewWindow(o);
  int shows = 0, hides = 0;
  w->OnShow([&] { shows++; });
  w->OnHide([&] { hides++; });
  w->Hide();  // hidden already
  EXPECT_EQ(hides, 0);
  w->Show();
  // Showing a visible window is not a change, so the listener must not run a second time.
  w->Show();
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(w->IsVisible());
  w->Hide();
  EXPECT_EQ(hides, 1);
  w->SetSize(640, 480);
  EXPECT_EQ(w->Bounds(), (Rectangle{10, 20, 640, 480}));
  EXPECT_EQ(w->Size(), (std::pair<int64_t, int64_t>{640, 480}));
  w->ToggleFullScreen();
  EXPECT_TRUE(w->IsFullScreen());
  w->ToggleFullScreen();
  EXPECT_FALSE(w->IsFullScreen());
  w->ToggleMaximize();
  EXPECT_TRUE(w->IsMaximized());
  w->ToggleMaximize();
  EXPECT_FALSE(w->IsMaximized());
  w->SetTitle("Library");
  // The edited mark is a star in front of the native title only. It survives a new title, and
  // Title() keeps returning the text without it.
  w->SetDocumentEdited(true);
  EXPECT_EQ(Native(w)->title(), "*Library");
  w->SetTitle("Queue");
  EXPECT_EQ(Native(w)->title(), "*Queue");
  EXPECT_EQ(w->Title(), "Queue");
  // Negative and non-finite ratios are misuse and throw; 0 is accepted.
  for (double bad : {-1.0, std::nan(""), double(INFINITY)}) EXPECT_THROW(w->SetAspectRatio(bad), Misuse);
  w->SetAspectRatio(0);

  int closed = 0;
  w->OnClosed([&] { closed++; });
  w->Destroy();
  // The listener has already run when Destroy returns, so no waiting is needed.
  EXPECT_EQ(closed, 1);
  // Inert now: every getter gives the zero value, operations do nothing.
  EXPECT_FALSE(w->IsVisible() || w->IsFocused() || w->IsMinimized() || w->IsMaximized() || w->IsFullScreen());
  EXPECT_EQ(w->Bounds(), Rectangle{});
  EXPECT_EQ(w->ContentSize(), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(w->CornerRadius(), 0);
  EXPECT_EQ(w->NativeHandle(), 0u);
  EXPECT_EQ(w->Title(), "");
  // Even a call that returns a Status reports success on a closed window.
  EXPECT_TRUE(w->SetIcon("png"));
  w->Show();
  w->SetTitle("x");
  w->Close();
  w->Destroy();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(closed, 1);
}

IN_APP_TEST(WindowApp, PreventedCloseAndTheNativeButton) {
  WindowOptions o;
  o.Hidden = true;
  auto w = NewWindow(o);
  int asks = 0;
  auto off = w->OnClose([&](CloseEvent* e) {
    asks++;
    EXPECT_EQ(e->Window, w.get());
    e->PreventDefault();
  });
  // Close and the native button both ask the listener, which makes two asks, and preventing both
  // leaves the window in the list.
  w->Close();
  onMain([&] { Native(w)->UserClose(); });
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(Windows().size(), 1u);
  w->Destroy();  // no close event
  EXPECT_EQ(asks, 2);
  EXPECT_TRUE(Windows().empty());
}

// The close button of a window held by nothing but the window list, whose
// close listener destroys it itself: the answer to the button must not touch
// the window afterwards.
IN_APP_TEST(WindowApp, ACloseListenerMayDestroyItsWindow) {
  WindowOptions o;
  o.Hidden = true;
  auto w = NewWindow(o);
  int closed = 0;
  w->OnClose([](CloseEvent* e) { e->Window->Destroy(); });
  w->OnClosed([&] { closed++; });
  // Fetched before the reset below, since afterwards the test has no handle left to look it up
  // with.
  HeadlessWindow* n = Native(w);
  w.reset();
  onMain([&] { n->UserClose(); });
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(Windows().empty());
}

IN_APP_TEST(WindowApp, ClosingAParentDestroysItsChildrenFirst) {
  std::vector<std::string> order;
  int all_closed = 0;
  auto off = App.OnWindowAllClosed([&] {
    all_closed++;
    order.push_back("all closed");
  });
  WindowOptions o;
  o.Hidden = true;
  auto parent = NewWindow(o);
  o.Parent = parent;
  auto a = NewWindow(o);
  auto b = NewWindow(o);
  // Makes a tree of three levels: a and b under parent, and grandchild under a.
  o.Parent = a;
  auto grandchild = NewWindow(o);
  int child_close_events = 0;
  for (auto& [w, name] : std::vector<std::pair<std::shared_ptr<Window>, std::string>>{
           {parent, "parent"}, {a, "a"}, {b, "b"}, {grandchild, "grandchild"}}) {
    // The name is captured by value because the vector being looped over is a temporary that is
    // gone when the listeners run.
    w->OnClosed([&order, name] { order.push_back(name); });
    if (w != parent) w->OnClose([&](CloseEvent*) { child_close_events++; });
  }
  parent->Focus();
  EXPECT_EQ(FocusedWindow(), parent);
  parent->Close();
  // Depth first, with siblings in creation order: a is reached before b, but its own child has to
  // go before it. The application hears of it after the last window.
  EXPECT_EQ(order, (std::vector<std::string>{"grandchild", "a", "b", "parent", "all closed"}));
  EXPECT_EQ(all_closed, 1);
  // Children of a closing parent are destroyed without being asked, so their close listeners
  // cannot hold the parent back.
  EXPECT_EQ(child_close_events, 0);
  EXPECT_EQ(FocusedWindow(), nullptr);
  // The listener sits on the application and refers to locals of this test, so it must be removed
  // before they go out of scope.
  off();
}

IN_APP_TEST(WindowApp, FocusFollowsTheNativeWindow) {
  WindowOptions o;
  o.Hidden = true;
  auto a = NewWindow(o), b = NewWindow(o);
  int focus = 0, blur = 0;
  a->OnFocus([&] { focus++; });
  a->OnBlur([&] { blur++; });
  a->Focus();
  EXPECT_EQ(FocusedWindow(), a);
  b->Focus();
  EXPECT_EQ(FocusedWindow(), b);
  EXPECT_EQ(focus, 1);
  EXPECT_EQ(blur, 1);
  b->Destroy();
  // Focus does not pass to the remaining window when the focused one is destroyed.
  EXPECT_EQ(FocusedWindow(), nullptr);
  a->Destroy();
}

IN_APP_TEST(WindowApp, AfterShutdownIsTestedElsewhere) {
  // NewWindow from another thread before readiness waits; here it is ready.
  std::shared_ptr<Window> w;
  std::thread t([&] {
    WindowOptions o;
    o.Content = nullptr;
    o.Hidden = true;
    w = NewWindow(o);
  });
  // Besides waiting, the join makes the thread's write to w visible to the reads below.
  t.join();
  ASSERT_TRUE(w);
  EXPECT_TRUE(onMainValue<bool>([&] { return w->hasNative(); }));
  w->Destroy();
}

}  // namespace
}  // namespace vesk
