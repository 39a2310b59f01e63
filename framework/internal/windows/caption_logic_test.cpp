/*
 * Checks the caption bar's pure functions against fixed numbers, mostly at 96 DPI, where one DIP
 * is one pixel, with 144 DPI cases for the scaling. No window or device is needed, since the
 * inputs are plain values. Tables carry a case name or the coverage into the failure message, so a
 * broken row can be found without a debugger.
 */
#include "framework/internal/windows/caption_logic.h"

#include <gtest/gtest.h>

#include "framework/internal/windows/win_values.h"

namespace vesk::windows {
namespace {

using B = captionButton;

TEST(ShownButtons, Table) {
  using V = std::vector<B>;
  EXPECT_EQ(shownButtons(true, true, true), V{});
  EXPECT_EQ(shownButtons(false, false, false), V{B::close});
  // A minimise box alone still brings a maximise button, which the next check expects to be
  // disabled.
  EXPECT_EQ(shownButtons(false, true, false), (V{B::minimize, B::maximize, B::close}));
  EXPECT_FALSE(buttonEnabled(B::maximize, true, false, true));
  EXPECT_FALSE(buttonEnabled(B::close, true, true, false));
  EXPECT_TRUE(buttonEnabled(B::minimize, true, false, false));
}

TEST(CaptionSize, ScalesAtDPI) {
  // Height 0 selects the default of 32 DIPs; at 144 DPI the factor is 1.5, so 46 becomes 69 and 32
  // becomes 48.
  const auto m = captionSize(0, 144);
  EXPECT_EQ(m.buttonW, 69);
  EXPECT_EQ(m.buttonH, 48);
  EXPECT_EQ(m.buttonW * 3, 207);
  EXPECT_EQ(captionSize(40, 96).buttonH, 40);
}

TEST(TitleBarFor, Table) {
  // Three buttons of 46 DIPs make 138, the room the content must leave on the right.
  EXPECT_EQ(titleBarFor(true, false, 0, 3).Right, 138);
  EXPECT_EQ(titleBarFor(true, false, 0, 3).Height, 32);
  EXPECT_EQ(titleBarFor(true, false, 40, 1).Bottom, 40);
  const platform::TitleBar zero{};
  // No caption bar, full screen and an empty button list each suffice on their own to give zeros.
  for (auto t : {titleBarFor(false, false, 0, 3), titleBarFor(true, true, 0, 3), titleBarFor(true, false, 0, 0)}) {
    EXPECT_EQ(t.Height, zero.Height);
    EXPECT_EQ(t.Right, zero.Right);
  }
}

TEST(CaptionHit, Table) {
  // With these metrics the buttons cover x 0 to 45, 46 to 91 and 92 to 137, and y 0 to 31. The
  // rows below probe the last pixel inside and the first one outside.
  const captionMetrics m{46, 32};
  const std::vector<B> all = {B::minimize, B::maximize, B::close};
  struct Case {
    const char* name;
    int64_t x, y;
    std::vector<B> shown;
    bool minbox, maxbox, closable;
    int64_t want;
  };
  const Case kCases[] = {
      {"minimise", 10, 10, all, true, true, true, wv::kHtMinButton},
      {"maximise", 50, 10, all, true, true, true, wv::kHtMaxButton},
      {"close", 137, 31, all, true, true, true, wv::kHtClose},
      {"disabled maximise is client", 50, 10, all, true, false, true, wv::kHtClient},
      {"close that may not close", 100, 10, all, true, true, false, wv::kHtClient},
      {"at the bottom edge", 10, 32, all, true, true, true, wv::kHtClient},
      {"left of the bar", -1, 10, all, true, true, true, wv::kHtClient},
      {"past the last button", 138, 10, all, true, true, true, wv::kHtClient},
      {"only close", 10, 10, {B::close}, false, false, true, wv::kHtClose},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(captionHit(c.x, c.y, m, c.shown, c.minbox, c.maxbox, c.closable), c.want) << c.name;
}

TEST(TopEdgeHit, Table) {
  // 96 DPI: corner 16. The strip spans the client unless caption buttons take the corner.
  EXPECT_EQ(topEdgeHit(5, 800, 800, 96), wv::kHtTopLeft);
  EXPECT_EQ(topEdgeHit(400, 800, 800, 96), wv::kHtTop);
  EXPECT_EQ(topEdgeHit(790, 800, 800, 96), wv::kHtTopRight);
  // 800 less three buttons of 46 leaves a strip of 662.
  EXPECT_EQ(topEdgeHit(650, 662, 800, 96), wv::kHtTop);  // caption buttons: never top-right
  // The corner grows to 24 pixels at 144 DPI, so x = 20 is still inside it; at 96 DPI it would be
  // past 16.
  EXPECT_EQ(topEdgeHit(20, 800, 800, 144), wv::kHtTopLeft);
  EXPECT_EQ(resizeBorderFallback(144), 12);
}

TEST(SysCommandAndGlyph, FollowTheMaximisedState) {
  EXPECT_EQ(sysCommandFor(B::maximize, false), wv::kScMaximize);
  EXPECT_EQ(sysCommandFor(B::maximize, true), wv::kScRestore);
  // Only the maximise button depends on the maximised flag.
  EXPECT_EQ(sysCommandFor(B::minimize, true), wv::kScMinimize);
  EXPECT_EQ(sysCommandFor(B::close, false), wv::kScClose);
  EXPECT_EQ(glyphFor(B::maximize, false), u'\uE922');
  EXPECT_EQ(glyphFor(B::maximize, true), u'\uE923');
  EXPECT_EQ(glyphFor(B::close, false), u'\uE8BB');
  EXPECT_EQ(glyphFor(B::minimize, false), u'\uE921');
}

TEST(ColorsFor, Table) {
  struct Case {
    const char* name;
    B b;
    buttonState s;
    bool dark, fluent;
    buttonColors want;
  };
  // The state fields run enabled, hot, pressed, active. The disabled row is also hot, which pins
  // that disabled wins over hover.
  const Case kCases[] = {
      {"disabled", B::minimize, {false, true, false, true}, true, true, {{0, 0, 0, 1}, {255, 255, 255, 92}}},
      {"close hot, fluent red", B::close, {true, true, false, true}, false, true,
       {{196, 43, 28, 255}, {255, 255, 255, 255}}},
      {"close hot and pressed, fallback red", B::close, {true, true, true, true}, false, false,
       {{232, 17, 35, 204}, {255, 255, 255, 255}}},
      {"other hot, light", B::minimize, {true, true, false, true}, false, true, {{0, 0, 0, 26}, {0, 0, 0, 228}}},
      {"other pressed, dark", B::maximize, {true, true, true, true}, true, true,
       {{255, 255, 255, 51}, {255, 255, 255, 255}}},
      {"idle active", B::close, {true, false, false, true}, false, true, {{0, 0, 0, 1}, {0, 0, 0, 228}}},
      {"idle inactive", B::close, {true, false, false, false}, true, true, {{0, 0, 0, 1}, {255, 255, 255, 114}}},
  };
  for (const auto& c : kCases) EXPECT_EQ(colorsFor(c.b, c.s, c.dark, c.fluent), c.want) << c.name;
}

TEST(DrawsHot, PressedElsewhere) {
  EXPECT_TRUE(drawsHot(1, 1, -1));
  EXPECT_TRUE(drawsHot(1, 1, 1));
  // Neither button draws hot in this situation: the pressed one is no longer under the mouse, and
  // the hovered one is not the pressed one.
  EXPECT_FALSE(drawsHot(1, 1, 0));  // pressed on minimise, moved to maximise
  EXPECT_FALSE(drawsHot(2, 1, -1));
}

TEST(CombinePixel, Premultiplied) {
  const buttonColors red{{232, 17, 35, 255}, {255, 255, 255, 255}};
  struct Case {
    uint8_t coverage;
    buttonColors c;
    uint32_t want;
  };
  // The 128 row mixes half glyph and half background: green is (128 × 255 + 127 × 17) / 255 = 136,
  // or 0x88. In the last row the glyph's alpha 92 leaves 163 × 1 / 255, which truncates to 0, so
  // alpha stays 0x5C.
  const Case kCases[] = {
      {0, red, 0xFFE81123},                                        // background only
      {255, red, 0xFFFFFFFF},                                      // glyph only
      {128, red, 0xFFF38891},
      {0, {{0, 0, 0, 1}, {0, 0, 0, 228}}, 0x01000000},             // hit-testable transparent
      {255, {{0, 0, 0, 1}, {255, 255, 255, 92}}, 0x5C5C5C5C},      // the background alpha of 1 rounds away
  };
  // The coverage is widened to int because a uint8_t would print as a character.
  for (const auto& c : kCases) EXPECT_EQ(combinePixel(c.coverage, c.c), c.want) << int{c.coverage};
}

TEST(ClampIndexes, PastTheEnd) {
  using P = std::pair<int64_t, int64_t>;
  EXPECT_EQ(clampIndexes(2, -1, 1), P(-1, -1));
  // A valid hot index is dropped too when the pressed one is past the end.
  EXPECT_EQ(clampIndexes(0, 2, 1), P(-1, -1));
  EXPECT_EQ(clampIndexes(0, -1, 3), P(0, -1));
}

}  // namespace
}  // namespace vesk::windows
