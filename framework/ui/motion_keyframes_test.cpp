/*
 * Checks what a keyframe sequence shows at chosen times and whether it reports its end. A table of
 * cases goes through one loop that samples each sequence at an offset from a shared start time and
 * compares value and final flag. A separate test covers a cycle length too large for 64 bits.
 */
#include "framework/ui/motion_keyframes.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Not the clock's zero, so a sampler that forgot to subtract the start would fail.
const Time kStart = Time{} + std::chrono::hours(1);

// Fills the aggregate by position, so it depends on the field order of sequence.
sequence Seq(std::vector<Keyframe> frames, KeyframeOptions o, float from = 0) {
  return sequence{std::move(frames), o, kStart, from};
}

TEST(Keyframes, Sampling) {
  const std::vector<Keyframe> up{{milliseconds(0), 0, nullptr}, {milliseconds(100), 1, nullptr}};
  const std::vector<Keyframe> three{
      {milliseconds(0), 0, nullptr}, {milliseconds(100), 10, nullptr}, {milliseconds(300), 20, EaseOut}};
  struct Case {
    const char* name;
    sequence s;
    // Offset from kStart; negative means before the sequence begins.
    int at_ms;
    float want;
    bool final;
  };
  // With a 100 ms cycle and a 50 ms hold the period is 150 ms: 175 ms is 25 ms into cycle 1,
  // giving 0.25, and 250 ms is 100 ms into it, already final.
  const Case cases[] = {
      {"before the start shows from", Seq(up, {}, 7), -5, 7, false},
      {"the start of cycle 0 starts from the shown value", Seq(up, {}, 0.5f), 50, 0.75f, false},
      {"middle", Seq(up, {}), 50, 0.5f, false},
      {"end of a single cycle is final", Seq(up, {}), 100, 1, true},
      {"second segment", Seq(three, {}), 200, 10 + EaseOut(0.5f) * 10, false},
      {"alternate plays the second cycle backwards",
       Seq(up, {.Repeat = 1, .Alternate = true}), 150, 0.5f, false},
      {"alternate with an odd repeat ends on the first value",
       Seq(up, {.Repeat = 1, .Alternate = true}), 250, 0, true},
      {"alternate with an even repeat ends on the last value",
       Seq(up, {.Repeat = 2, .Alternate = true}), 400, 1, true},
      {"repeat restarts from the first keyframe", Seq(up, {.Repeat = 1}, 0.5f), 150, 0.5f, false},
      {"repeat delay holds the end", Seq(up, {.Repeat = 1, .RepeatDelay = milliseconds(50)}), 120, 1, false},
      {"after the hold the next cycle", Seq(up, {.Repeat = 1, .RepeatDelay = milliseconds(50)}), 175, 0.25f, false},
      {"the last cycle ends without its hold", Seq(up, {.Repeat = 1, .RepeatDelay = milliseconds(50)}), 250, 1, true},
      {"for ever never ends", Seq(up, {.Repeat = -1}), 100050, 0.5f, false},
      {"for ever alternating", Seq(up, {.Repeat = -1, .Alternate = true}), 100150, 0.5f, false},
      // One keyframe at the start with no hold has a cycle of no length.
      {"a zero period is final at once", Seq({{milliseconds(0), 3, nullptr}}, {.Repeat = -1}, 9), 0, 3, true},
      {"a zero period later", Seq({{milliseconds(0), 3, nullptr}}, {.Repeat = 2}, 9), 40, 3, true},
      {"a first keyframe after the start holds from until it",
       Seq({{milliseconds(50), 4, nullptr}, {milliseconds(100), 8, nullptr}}, {}, 2), 20, 2, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto got = tc.s.at(kStart + milliseconds(tc.at_ms));
    EXPECT_NEAR(got.value, tc.want, 1e-5);
    EXPECT_EQ(got.final, tc.final);
  }
}

TEST(Keyframes, HugeRepeatDelayDoesNotOverflow) {
  // The 100 ms length plus this delay overflows, so the period falls back to 100 ms and 50 ms is
  // half-way.
  const auto s = Seq({{milliseconds(0), 0, nullptr}, {milliseconds(100), 1, nullptr}},
                     {.Repeat = -1, .RepeatDelay = nanoseconds(std::numeric_limits<int64_t>::max())});
  const auto got = s.at(kStart + milliseconds(50));
  EXPECT_NEAR(got.value, 0.5f, 1e-6);
  EXPECT_FALSE(got.final);
}

}  // namespace
}  // namespace vesk::ui
