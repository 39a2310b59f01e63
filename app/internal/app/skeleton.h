// Loading placeholders: the shimmer that sweeps a soft band across grey bones,
// the bone and text-line primitives, and the grid column rule of the skeleton
// grids. The five page layouts are App methods (skeleton.cpp).
//
// The shimmer has no clock of its own: the phase comes from the painter's
// clock at paint time, so every bone of every window is in step.
//
// THREAD-SAFETY: UI thread only; pageShimmer and gridColumnCount read the
// current UI context.
#ifndef APP_INTERNAL_APP_SKELETON_H_
#define APP_INTERNAL_APP_SKELETON_H_

#include <array>
#include <cstdint>
#include <functional>

#include "framework/style/color.h"
#include "framework/ui/element.h"
#include "framework/ui/painter.h"

namespace orvan::app {

// Widths (percent) that vary placeholder text lines.
inline constexpr std::array<float, 12> kSkeletonLineWidths = {64, 46, 78, 54, 70, 40, 66, 50, 82, 58, 43, 74};

// The band, 260 wide, and the periods of the sweep.
inline constexpr int64_t kShimmerPeriodNs = 1'600'000'000;
inline constexpr int64_t kShimmerSweepNs = 1'100'000'000;
inline constexpr float kShimmerBandHalf = 130;
inline constexpr float kShimmerDefaultSpan = 1200;

// What one bone paints at one instant.
struct shimmerPlan {
  enum Kind : uint8_t {
    kPlain,      // a base fill, nothing scheduled
    kPlainWait,  // a base fill, repainted after waitNs
    kPlainSweep, // a base fill during the sweep (frames at 60 a second)
    kBand,       // the gradient with stops at |stops| (frames at 60 a second)
  };
  Kind kind = kPlain;
  int64_t waitNs = 0;
  float centre = 0;
  std::array<float, 3> stops{};
};

// The plan for a bone at x of width w, |now_ns| since the Unix epoch, with the
// travel width |span| (not above 0 or not a number: 1200).
shimmerPlan planShimmer(bool reduced_motion, int64_t now_ns, float span, float x, float w);

struct shimmer {
  vesk::style::Color base, sheen;
  std::function<float()> span;

  // A bone that does not shrink, painting its whole box with corner |radius|;
  // the caller sizes it.
  vesk::ui::Element bone(float radius) const;
  // A placeholder text line of height font size × line height whose bar is
  // 0.78 × font size high, centred; the caller sets the width.
  vesk::ui::Element text(float font_size, float line_height) const;
  void paint(vesk::ui::Painter& p, float x, float y, float w, float h, float radius) const;
};

// The shimmer of the current window.
shimmer pageShimmer();

// Columns for a skeleton grid of cards |card_width| wide with |gap| between
// them: the window width (tracked) less the sidebar and the page padding, 2
// to 8.
int gridColumnCount(float card_width, float gap);
// The same rule for a given window width.
int gridColumnCountFor(float window_width, float card_width, float gap);

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_SKELETON_H_
