// The seek row and the volume bar: the bubble's text and place, the painters'
// shapes for ordinary and hostile numbers, then the row on the page window
// with its drag, release and cancelled press.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/themes.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/element.h"
#include "framework/ui/regions.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::PageWindow;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns seconds into ticks of 100 ns, so 60 becomes 600,000,000. The entries keep the order given,
// and chapterNameAt needs them ascending.
std::vector<emby::Chapter> Chapters(std::initializer_list<std::pair<double, const char*>> at) {
  std::vector<emby::Chapter> out;
  for (const auto& [sec, name] : at) {
    emby::Chapter c;
    c.StartPositionTicks = static_cast<int64_t>(sec * 1e7);
    c.Name = name;
    out.push_back(c);
  }
  return out;
}

TEST(ScrubBubble, TextFromHoverOrDrag) {
  const auto chapters = Chapters({{0.5, "Cold Open"}, {60, "Act One"}, {3599.5, "Credits"}});
  struct Case {
    const char* name;
    scrubBubbleInputs in;
    const char* want;
  };
  // The inputs are in field order: scrubbing, hover, hoverFrac, seek, duration. A fraction of
  // 0.0002 on 3600 s is 0.72 s, already past the chapter at 0.5 and shown as 0:01, so the clock
  // rounds here and does not cut.
  const Case kCases[] = {
      {"no hover, no drag: hidden", {false, false, 0.5f, 30, 100}, ""},
      {"hover without a position yet", {false, true, -1, 30, 100}, ""},
      {"hover at a tenth", {false, true, 0.1f, 30, 3600}, "6:00  ·  Act One"},
      {"chapter within the first second still names its time", {false, true, 0.0002f, 30, 3600}, "0:01  ·  Cold Open"},
      {"before the first chapter: no name", {false, true, 0, 30, 3600}, "0:00"},
      {"chapter within the last second", {false, true, 1, 30, 3600}, "1:00:00  ·  Credits"},
      {"drag follows the seek, hover or not", {true, false, -1, 75, 3600}, "1:15  ·  Act One"},
      {"non-finite seek during a drag counts as 0", {true, false, -1, kNaN, 3600}, "0:00"},
      {"huge duration hover", {false, true, 1, 0, 1e300}, nullptr},
  };
  for (const Case& c : kCases) {
    const std::string got = scrubBubbleText(c.in, chapters);
    if (c.want) {
      EXPECT_EQ(got, c.want) << c.name;
    } else {
      EXPECT_FALSE(got.empty()) << c.name;
    }
  }
  EXPECT_EQ(scrubBubbleText({false, true, 0.5f, 0, 120}, {}), "1:00") << "no chapters: the clock alone";
}

TEST(ScrubBubble, PlaceClampedToTheTrack) {
  struct Case {
    scrubBubbleInputs in;
    float frac, left;
  };
  // The hover cases show the fraction passing through and the edge stopping at 8 and 92. In the
  // drag cases 250 of 100 clamps to 1, while a zero duration and an infinite seek both fall back
  // to 0.
  const Case kCases[] = {
      {{false, true, 0, 0, 100}, 0, 8},
      {{false, true, 1, 0, 100}, 1, 92},
      {{false, true, 0.5f, 0, 100}, 0.5f, 50},
      {{false, false, -1, 0, 100}, 0, 8},
      {{true, false, -1, 250, 100}, 1, 92},
      {{true, false, -1, 25, 0}, 0, 8},
      {{true, false, -1, kInf, 100}, 0, 8},
  };
  for (const Case& c : kCases) {
    const float f = scrubBubbleFrac(c.in);
    EXPECT_FLOAT_EQ(f, c.frac) << c.in.seek << " " << c.in.hoverFrac;
    EXPECT_FLOAT_EQ(bubbleLeftPercent(f), c.left);
  }
  // The fraction is made directly here, as scrubBubbleFrac does not return NaN.
  EXPECT_FLOAT_EQ(bubbleLeftPercent(std::nanf("")), 8);
}

TEST(RemainingTime, Table) {
  struct Case {
    double duration, seek;
    const char* want;
  };
  // The third case has the position 30 s past the end and still reads "-0:00". An infinite
  // duration saturates, so for it the loop checks just the leading minus.
  const Case kCases[] = {
      {100, 40, "-1:00"},  {100, 100, "-0:00"}, {100, 130, "-0:00"},
      {7200, 0, "-2:00:00"}, {kNaN, 10, "-0:00"}, {kInf, 0, nullptr},
  };
  for (const Case& c : kCases) {
    const std::string got = remainingTimeText(c.duration, c.seek);
    if (c.want) {
      EXPECT_EQ(got, c.want) << c.duration;
    } else {
      EXPECT_EQ(got.rfind("-", 0), 0u);
    }
  }
}

TEST(ChapterStart, TicksSaturateAndNegativesAreZero) {
  EXPECT_EQ(chapterStartSeconds(-5), 0);
  EXPECT_EQ(chapterStartSeconds(0), 0);
  EXPECT_DOUBLE_EQ(chapterStartSeconds(15'000'000), 1.5);
  // Ticks near the limit would overflow the nanoseconds; they saturate.
  const double huge = chapterStartSeconds(std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(std::isfinite(huge));
  // The saturated count is about 9.22e18 ns, or 9.22e9 seconds. An overflowed product would be
  // negative or far smaller.
  EXPECT_GT(huge, 9e9);
}

std::vector<trackShape> OfKind(const std::vector<trackShape>& all, trackShape::Kind k) {
  std::vector<trackShape> out;
  for (const trackShape& s : all)
    if (s.kind == k) out.push_back(s);
  return out;
}

// A track from x 10 to x 210 where, at a duration of 100, one second is 2 px. Buffer, hover and
// knob keep their defaults, so a case draws only what it sets.
scrubTrackInputs Track(double seek, double duration) {
  scrubTrackInputs in;
  in.x = 10;
  in.y = 0;
  in.w = 200;
  in.h = 20;
  in.seek = seek;
  in.duration = duration;
  return in;
}

TEST(ScrubPainter, FillsClampsAndMinimumWidths) {
  struct Case {
    const char* name;
    scrubTrackInputs in;
    float progress_w;  // -1: none drawn
    float buffered_w;  // -1: none drawn
    float hover_w;     // -1: none drawn
  };
  // Takes the inputs by value, so each case changes its own copy of the track.
  auto with = [](scrubTrackInputs in, double buffered, bool hover, float frac) {
    in.buffered = buffered;
    in.hover = hover;
    in.hoverFrac = frac;
    return in;
  };
  // Widths follow from 200 px: seek 25 gives 50 and hover 0.75 gives 150. The pair 0.2 and 0.09
  // lies on either side of the 0.001 threshold, the first raised from 0.4 px to the thickness and
  // the second dropped. With a duration of -50 counted as 1, a seek of 2 clamps to the full 200.
  const Case kCases[] = {
      {"at the start: track only", Track(0, 100), -1, -1, -1},
      {"half way", Track(50, 100), 100, -1, -1},
      {"tiny progress keeps the track's thickness", Track(0.2, 100), 3.5f, -1, -1},
      {"just under 0.1 %: none", Track(0.09, 100), -1, -1, -1},
      {"buffered ahead", with(Track(50, 100), 10, false, -1), 100, 120, -1},
      {"buffered beyond the end stops at the track", with(Track(50, 100), 1e12, false, -1), 100, 200, -1},
      {"huge buffer on a zero duration", with(Track(0, 0), 1e18, false, -1), -1, 200, -1},
      {"negative buffer: none", with(Track(50, 100), -5, false, -1), 100, -1, -1},
      {"hover beyond the progress", with(Track(25, 100), 0, true, 0.75f), 50, -1, 150},
      {"hover behind the progress: none", with(Track(75, 100), 0, true, 0.25f), 150, -1, -1},
      {"duration 0 counts as 1", Track(0.5, 0), 100, -1, -1},
      {"negative duration counts as 1", Track(2, -50), 200, -1, -1},
      {"non-finite seek is 0", Track(kNaN, 100), -1, -1, -1},
      {"infinite seek is the end", Track(kInf, 100), -1, -1, -1},
      {"non-finite duration counts as 1", Track(0.5, kNaN), 100, -1, -1},
  };
  for (const Case& c : kCases) {
    const auto shapes = scrubTrackShapes(c.in, {});
    // Holds for every shape of every case, whatever the input: finite numbers and nothing past the
    // right edge at 210, with a little room for float rounding.
    for (const trackShape& s : shapes) {
      EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.w) && std::isfinite(s.h)) << c.name;
      EXPECT_LE(s.x + s.w, 210.001f) << c.name;
    }
    ASSERT_EQ(OfKind(shapes, trackShape::kBackground).size(), 1u) << c.name;
    const auto progress = OfKind(shapes, trackShape::kProgress);
    const auto buffered = OfKind(shapes, trackShape::kBuffered);
    const auto hover = OfKind(shapes, trackShape::kHover);
    if (c.progress_w < 0 && std::string(c.name) != "infinite seek is the end") {
      EXPECT_TRUE(progress.empty()) << c.name;
    } else if (c.progress_w >= 0) {
      ASSERT_EQ(progress.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(progress[0].w, c.progress_w) << c.name;
    }
    if (c.buffered_w < 0) {
      EXPECT_TRUE(buffered.empty()) << c.name;
    } else {
      ASSERT_EQ(buffered.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(buffered[0].w, c.buffered_w) << c.name;
      if (!progress.empty()) {
        // The buffered part starts at the same left edge as the progress drawn over it, so a
        // shorter one could not be seen at all.
        EXPECT_GE(buffered[0].w, progress[0].w) << c.name;
      }
    }
    if (c.hover_w < 0) {
      EXPECT_TRUE(hover.empty()) << c.name;
    } else {
      ASSERT_EQ(hover.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(hover[0].w, c.hover_w) << c.name;
    }
  }
}

TEST(ScrubPainter, ChapterTicksSkipTheEnds) {
  // 100 s on 200 px from x = 10.
  const auto chapters = Chapters({{0, "a"}, {1, "b"}, {1.5, "c"}, {50, "d"}, {98.9, "e"}, {99, "f"}, {500, "g"}});
  // Adds two starts that must not reach the track: a negative one, which becomes 0, and the
  // largest tick count, which saturates billions of seconds past the end.
  std::vector<emby::Chapter> odd = chapters;
  odd.push_back({-100, "negative", "", ""});
  odd.push_back({std::numeric_limits<int64_t>::max(), "huge", "", ""});
  const auto ticks = OfKind(scrubTrackShapes(Track(10, 100), odd), trackShape::kTick);
  // Of the nine chapters only 1.5, 50 and 98.9 survive. The ones at exactly 1 and 99 show that
  // both limits are themselves excluded.
  ASSERT_EQ(ticks.size(), 3u);
  // Each is the track's x, plus 2 px per second, less half the tick's width: 98.9 s lies 197.8 px
  // along.
  const float want[] = {10 + 3 - 0.75f, 10 + 100 - 0.75f, 10 + 197.8f - 0.75f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(ticks[i].x, want[i], 1e-3) << i;
    EXPECT_FLOAT_EQ(ticks[i].w, 1.5f);
    EXPECT_FLOAT_EQ(ticks[i].radius, 0);
  }
  EXPECT_TRUE(OfKind(scrubTrackShapes(Track(10, 100), {}), trackShape::kTick).empty());
  // Ticks are drawn over the fills: after every fill.
  const auto all = scrubTrackShapes(Track(60, 100), chapters);
  // Starts at the end of the list and only moves down. If no tick were drawn it would stay at the
  // size, so the three ticks counted above matter to this check as well.
  size_t last_fill = 0, first_tick = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind == trackShape::kProgress || all[i].kind == trackShape::kBackground) last_fill = i;
    if (all[i].kind == trackShape::kTick) first_tick = std::min(first_tick, i);
  }
  EXPECT_LT(last_fill, first_tick);
}

TEST(ScrubPainter, KnobSizeAndClamp) {
  struct Case {
    const char* name;
    double seek;
    float knob, width;
    float want_x;  // NaN: no knob
    float want_size;
  };
  const float none = std::nanf("");
  // At knob 0.021 the size is 12 × 0.021 = 0.252, so the left edge is 0.126 before the middle at
  // 110. On the 5 px track the right limit would be 3, left of the track, and the knob stays at
  // 10.
  const Case kCases[] = {
      {"at rest: no knob", 50, 0, 200, none, 0},
      {"just above the threshold", 50, 0.021f, 200, 10 + 100 - 0.126f, 0.252f},
      {"middle", 50, 1, 200, 10 + 100 - 6, 12},
      {"start clamps to the left edge", 0, 1, 200, 10, 12},
      {"end clamps to the right edge", 100, 1, 200, 10 + 200 - 12, 12},
      {"a track narrower than the knob: the left edge wins", 100, 1, 5, 10, 12},
  };
  for (const Case& c : kCases) {
    scrubTrackInputs in = Track(c.seek, 100);
    in.w = c.width;
    in.knob = c.knob;
    const auto all = scrubTrackShapes(in, {});
    const auto knob = OfKind(all, trackShape::kKnob);
    const auto shadow = OfKind(all, trackShape::kKnobShadow);
    // NaN marks a case without a knob. It needs isnan because NaN compares unequal even to itself.
    if (std::isnan(c.want_x)) {
      EXPECT_TRUE(knob.empty() && shadow.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(knob.size(), 1u) << c.name;
    ASSERT_EQ(shadow.size(), 1u) << c.name;
    EXPECT_NEAR(knob[0].x, c.want_x, 1e-3) << c.name;
    EXPECT_NEAR(knob[0].w, c.want_size, 1e-4) << c.name;
    EXPECT_NEAR(knob[0].radius, c.want_size / 2, 1e-4) << c.name;
    // The box is 20 high from y 0, so the knob is centred on 10 whatever its size.
    EXPECT_FLOAT_EQ(knob[0].y, 10 - c.want_size / 2) << c.name;
    // Shadow and knob share one place; the offset that makes the shadow show is added by
    // paintShapes.
    EXPECT_EQ(shadow[0].x, knob[0].x) << c.name;
    EXPECT_EQ(shadow[0].color, rgba(0, 0, 0, 115)) << c.name;
  }
}

TEST(VolumePainter, LevelKnobAndMute) {
  struct Case {
    const char* name;
    double volume;
    bool muted;
    float knob;
    float level_w;  // -1: none
    float knob_x;   // NaN: none
  };
  const float none = std::nanf("");
  // On 70 px, half is 35, and 0.01 would be 0.7 but is raised to 4. At 0.005 nothing is drawn,
  // because the comparison is strict and both sides are the same float. Over full, the knob ends
  // flush right at 70 - 11 = 59.
  const Case kCases[] = {
      {"half", 0.5, false, 0, 35, none},
      {"tiny level keeps 4 px", 0.01, false, 0, 4, none},
      {"at 0.005: none", 0.005, false, 0, -1, none},
      {"muted: empty, knob at the left", 0.8, true, 1, -1, 0},
      {"over full clamps", 7, false, 1, 70, 70 - 11},
      {"non-finite volume is 0", kNaN, false, 1, -1, 0},
      {"negative volume is 0", -3, false, 0, -1, none},
  };
  for (const Case& c : kCases) {
    const auto all = volumeBarShapes(0, 0, 70, 22, c.volume, c.muted, c.knob);
    ASSERT_FALSE(all.empty()) << c.name;
    EXPECT_EQ(all[0].kind, trackShape::kBackground) << c.name;
    // The middle of a 22 px box is 11, and the bar 4 px high starts 2 above it.
    EXPECT_FLOAT_EQ(all[0].y, 9) << c.name;
    EXPECT_FLOAT_EQ(all[0].h, 4) << c.name;
    const auto level = OfKind(all, trackShape::kLevel);
    if (c.level_w < 0) {
      EXPECT_TRUE(level.empty()) << c.name;
    } else {
      ASSERT_EQ(level.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(level[0].w, c.level_w) << c.name;
    }
    const auto knob = OfKind(all, trackShape::kKnob);
    if (std::isnan(c.knob_x)) {
      EXPECT_TRUE(knob.empty()) << c.name;
    } else {
      ASSERT_EQ(knob.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(knob[0].x, c.knob_x) << c.name;
      EXPECT_FLOAT_EQ(knob[0].w, 11) << c.name;
    }
  }
}

// A row 600 wide over playerSeek, with the seeks it makes recorded. Each
// change of |build| builds the row again, as the bar does when
// picture-in-picture flips.
struct RowFixture {
  PageWindow w;
  vesk::reactive::Signal<bool> scrubbing = vesk::reactive::NewSignal<bool>(false);
  vesk::reactive::Signal<int> build = vesk::reactive::NewSignal<int>(0);
  std::vector<std::chrono::nanoseconds> seeks;
  int hud = 0;
  // Language and position are set before mounting, because the row reads its language once while
  // it is built. The top padding leaves room for the bubble, which sits 44 above the row.
  explicit RowFixture(bool compact = false, const std::string& lang = "en") {
    w.SetLanguage(lang);
    w.app().playerSeek.Set(30);
    w.Mount([this, compact](App& a) {
      vesk::ui::Box().Style({vesk::style::Width(600), vesk::style::Padding(60, 0, 0, 0)}).Children([&] {
        // Reading build here is what ties the inner part to it: a new value tears the old row
        // down, which runs its cleanup, and builds another over the same scrubbing signal.
        vesk::ui::DynamicOn([this] { return build.Get(); }, [this, &a, compact](int) {
          // The duration is a constant 120 s, so a quarter of the bar is 30 s and the middle is 60
          // s. Seeks and HUD calls are recorded instead of acted on.
          a.cinemaScrubRow([] { return 120.0; }, [] { return 120.0; }, scrubbing,
                           [this](std::chrono::nanoseconds d) { seeks.push_back(d); }, [this] { ++hud; },
                           [] { return std::chrono::nanoseconds(0); }, [] { return std::chrono::nanoseconds(0); },
                           compact);
        });
      });
    });
  }
  // Finds the slider by its label in either language and returns 0 when there is none. It is
  // looked up on each call, since a rebuilt row has a new slider.
  vesk::ui::nodeID slider() {
    auto ids = w.WithLabel("Seek");
    if (ids.empty()) ids = w.WithLabel("播放进度");
    return ids.empty() ? 0 : ids[0];
  }
  // Sends a raw event through the window, so the press takes the same way to the slider as a real
  // one and the capture and cancel rules are tested too.
  void Pointer(int kind, float x, float y) {
    vesk::platform::SurfaceEvent ev;
    ev.Kind = kind;
    ev.X = x;
    ev.Y = y;
    w.Event(ev);
  }
};

TEST(ScrubRow, LabelsInBothFormsAndLanguages) {
  struct Case {
    bool compact;
    const char* lang;
    std::vector<std::string> texts;
  };
  // At 30 of 120 s the row reads 0:30 and -1:30 in both languages. The compact form has no texts,
  // and no bubble text appears since nothing hovers.
  const Case kCases[] = {
      {false, "en", {"0:30", "-1:30"}},
      {true, "en", {}},
      {false, "zh", {"0:30", "-1:30"}},
  };
  for (const Case& c : kCases) {
    RowFixture f(c.compact, c.lang);
    EXPECT_NE(f.slider(), 0u) << c.lang;
    EXPECT_EQ(f.w.Texts(f.w.engine().root), c.texts) << c.lang << c.compact;
    const bool zh = std::string(c.lang) == "zh";
    EXPECT_EQ(f.w.WithLabel(zh ? "切换剩余/总时长" : "Toggle Remaining Time").size(), c.compact ? 0u : 1u);
  }
}

TEST(ScrubRow, ToggleShowsTotalFromAnHourOn) {
  RowFixture f;
  // At the end of the 120 s the remaining time is zero. After the click the total equals the
  // elapsed time, so the same text must be found twice.
  f.w.app().playerSeek.Set(120);
  f.w.Settle();
  EXPECT_EQ(f.w.CountText("-0:00"), 1);
  f.w.ClickNode(f.w.WithLabel("Toggle Remaining Time").at(0));
  f.w.Settle();
  // The row starts by showing the remaining time, so one click turns the signal off.
  EXPECT_FALSE(f.w.app().playerShowRem.Peek());
  EXPECT_EQ(f.w.CountText("2:00"), 2) << "elapsed and total";
}


TEST(ScrubRow, DragSeeksOnceAtTheReleaseAndACancelEndsTheDrag) {
  namespace k = vesk::platform::event_kind;
  struct Case {
    const char* name;
    vesk::platform::SurfaceEventKind end;  // what ends the press; 0: the row is built again
    bool seeks;
  };
  // An end of 0 is no event: the loop then changes build in the middle of the drag. Only the
  // release may seek.
  const Case kCases[] = {
      {"release", k::kPointerUp, true},
      {"press cancelled", k::kPressCancelled, false},
      {"focus lost during the drag", k::kFocusLost, false},
      {"the row built again during the drag", 0, false},
  };
  for (const Case& c : kCases) {
    // A fresh window for each case, so recorded seeks and a drag left open cannot leak into the
    // next one.
    RowFixture f;
    const vesk::scene::Rect r = f.w.Box(f.slider());
    ASSERT_GT(r.W, 100) << c.name;
    const float y = r.Y + r.H / 2;
    f.w.Hover(r.X + r.W / 4, y);
    f.Pointer(k::kPointerDown, r.X + r.W / 4, y);
    f.w.Settle();
    EXPECT_TRUE(f.scrubbing.Peek()) << c.name;
    f.Pointer(k::kPointerMove, r.X + r.W / 2, y);
    f.w.Settle();
    // The slider has moved playerSeek to the middle of 120 s already, though no seek has been
    // asked for. The tolerance covers the rounding of pointer positions.
    EXPECT_NEAR(f.w.app().playerSeek.Peek(), 60, 1) << c.name;
    EXPECT_TRUE(f.seeks.empty()) << c.name << ": no seek while dragging";
    EXPECT_GT(f.hud, 0) << c.name;
    if (c.end != 0) {
      f.Pointer(c.end, r.X + r.W / 2, y);
    } else {
      // Replaces the row while the button is still down, so it is the cleanup and not a pointer
      // event that has to end the drag.
      f.build.Set(1);
    }
    f.w.Settle();
    EXPECT_FALSE(f.scrubbing.Peek()) << c.name;
    if (c.seeks) {
      ASSERT_EQ(f.seeks.size(), 1u) << c.name;
      EXPECT_NEAR(static_cast<double>(f.seeks[0].count()) / 1e9, 60, 1) << c.name;
    } else {
      EXPECT_TRUE(f.seeks.empty()) << c.name;
    }
    // After the drag the bubble needs the hover again and the engine's
    // position reaches the row.
    f.w.app().playerSeek.Set(90);
    f.w.Settle();
    // The elapsed label alone may read 1:30. Were scrubbing still on, the bubble would follow the
    // position as well and the count would be 2.
    EXPECT_EQ(f.w.CountText("1:30"), 1) << c.name;
  }
}

// The bars are drawn from the left in a right-to-left window as well, so a
// press sets the value under the pointer, the time the bubble showed, and the
// arrow keys move the knob the way they point.
TEST(ScrubRow, RightToLeftWindowSeeksUnderThePointer) {
  namespace k = vesk::platform::event_kind;
  RowFixture f;
  // Starting at 60 makes the result telling: the press must bring 30, a mirrored bar would bring
  // 90, and a press that did nothing would leave 60.
  f.w.app().playerSeek.Set(60);
  f.w.engine().setDirection(true);
  f.w.Settle();
  const vesk::scene::Rect r = f.w.Box(f.slider());
  ASSERT_GT(r.W, 100);
  const float x = r.X + r.W / 4, y = r.Y + r.H / 2;
  f.w.Hover(x, y);
  f.w.Settle();
  // Elapsed and remaining read 1:00 and -1:00 at this point, so the one 0:30 can only be the
  // bubble.
  EXPECT_EQ(f.w.CountText("0:30"), 1) << "the bubble at a quarter of the bar";
  f.Pointer(k::kPointerDown, x, y);
  f.Pointer(k::kPointerUp, x, y);
  f.w.Settle();
  ASSERT_EQ(f.seeks.size(), 1u);
  EXPECT_NEAR(static_cast<double>(f.seeks[0].count()) / 1e9, 30, 1);
  f.w.engine().setFocus(f.slider(), true);
  f.w.Key(vesk::platform::key::kRight);
  f.w.Settle();
  // The expected step is 1.2 s, a hundredth of the duration. The tolerance of 0.5 still tells it
  // from a step the other way, which would end near 28.8.
  EXPECT_NEAR(f.w.app().playerSeek.Peek(), 30 + 1.2, 0.5) << "Right steps forward";

  PageWindow v;
  // Full volume at the start, so 0.25 can come only from the press; a mirrored bar would give
  // 0.75.
  v.app().playerVolume.Set(1);
  v.Mount([](App& a) { a.cinemaVolumeBar(); });
  v.engine().setDirection(true);
  v.Settle();
  const vesk::scene::Rect b = v.Box(v.WithLabel("Volume").at(0));
  ASSERT_GT(b.W, 10);
  vesk::platform::SurfaceEvent ev;
  ev.X = b.X + b.W / 4;
  ev.Y = b.Y + b.H / 2;
  // One event is reused at the same place and only its kind changes, so press and release make a
  // click without a drag.
  for (auto kind : {k::kPointerDown, k::kPointerUp}) {
    ev.Kind = kind;
    v.Event(ev);
  }
  v.Settle();
  EXPECT_NEAR(v.app().playerVolume.Peek(), 0.25, 0.05) << "the level under the pointer";
}

TEST(ScrubRow, BubbleShowsOnHoverAndLeavesWithThePointer) {
  RowFixture f;
  f.w.app().playerChapters.Set(Chapters({{0, "Intro"}, {60, "Main"}}));
  const vesk::scene::Rect r = f.w.Box(f.slider());
  // Three quarters of 120 s is 90 s, which is 1:30 and past the chapter at 60.
  f.w.Hover(r.X + r.W * 0.75f, r.Y + r.H / 2);
  f.w.Settle();
  EXPECT_EQ(f.w.CountText("1:30  ·  Main"), 1);
  // Goes far above the row, beyond the bubble too, so the pointer is over neither of them.
  f.w.Hover(r.X + 2, r.Y - 200);
  f.w.Settle();
  // The dot stands only between the bubble's clock and a chapter name. With a chapter at 0 every
  // bubble here would carry one, so finding none means the bubble is gone.
  for (const std::string& t : f.w.Texts(f.w.engine().root)) EXPECT_EQ(t.find("·"), std::string::npos) << t;
}

// The painter reaches the pixels: white progress before the position, the
// faint track after it, in the drawn frame.
TEST(ScrubRow, ProgressPixels) {
  RowFixture f;
  // The middle of the bar, so that the samples at a quarter and at three quarters lie well away
  // from the edge of the progress. There are no chapters whose ticks could darken a sample.
  f.w.app().playerSeek.Set(60);
  f.w.Settle();
  const vesk::scene::Rect r = f.w.Box(f.slider());
  const auto img = f.w.Draw();
  auto px = [&](float x) {
    // Four bytes for each pixel, row after row. Layout coordinates are used as pixel positions
    // directly, so the frame has to be drawn at a scale of 1.
    const size_t i = (size_t(r.Y + r.H / 2) * img.w + size_t(x)) * 4;
    return std::array<int, 3>{img.pix[i], img.pix[i + 1], img.pix[i + 2]};
  };
  const auto before = px(r.X + r.W * 0.25f), after = px(r.X + r.W * 0.75f);
  for (int c = 0; c < 3; ++c) {
    // The progress is opaque white, so each channel is near 255. The track is white at an alpha of
    // 56 over the page, and a gap of 60 tells them apart without fixing the background's colour.
    EXPECT_GT(before[c], 240) << c;
    EXPECT_LT(after[c], before[c] - 60) << c;
  }
}

}  // namespace
}  // namespace orvan::app
