// The pure rules behind the player overlay's views: the status texts, the
// title lines and picture choices of the status cards, the time bubble of the
// seek row and the shapes its painters draw. The views (player_view_*.cpp)
// read their inputs and call these; nothing here touches a signal.
//
// THREAD-SAFETY: pure functions; any thread.
#ifndef APP_INTERNAL_APP_PLAYER_VIEW_RULES_H_
#define APP_INTERNAL_APP_PLAYER_VIEW_RULES_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/app/components.h"
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/types.h"
#include "framework/style/color.h"

namespace orvan::app {

// A byte rate as "512 B/s", "2 KB/s" or "5.5 MB/s" (units of 1024); empty for
// 0 and below.
std::string formatTransferSpeed(int64_t bytes_per_second);
// The first word of a codec description, the text trimmed; only a blank cuts.
std::string shortCodec(std::string_view codec);
// The episode code, " · " and the name; the name alone without a code.
std::string itemTitleLine(const emby::BaseItem& item);
// The up-next card's picture: the item's own poster, the series poster, else
// the backdrop (kind "Backdrop"); an empty id when none.
imageChoice upNextImageFor(const emby::BaseItem& item);

// The libmpv status line's buffering percentage, shown only from 1 to 99.
bool showsCachePercent(int pct);

// Seconds of the player signals as a duration: non-finite and negative values
// are 0, huge ones saturate.
std::chrono::nanoseconds seekDuration(double seconds);
// A skip interval from the settings as a step: settings are outside data, so
// the step stays within a day either way.
std::chrono::nanoseconds skipStep(int64_t seconds);
// The start of a chapter in seconds: (ticks / 10) × 1000 ns, 0 for ticks of 0
// or below, saturating instead of overflowing.
double chapterStartSeconds(int64_t ticks);
// The name of the chapter playing at |t|; empty for none.
std::string chapterNameAt(const std::vector<emby::Chapter>& chapters, std::chrono::nanoseconds t);

// What the seek row's bubble reads of the row and the player.
struct scrubBubbleInputs {
  bool scrubbing = false;
  bool hover = false;
  float hoverFrac = -1;
  double seek = 0;      // playerSeek
  double duration = 0;  // durationSec
};
// The bubble's text: the clock (and "  ·  " and the chapter's name); empty
// when it is hidden.
std::string scrubBubbleText(const scrubBubbleInputs& in, const std::vector<emby::Chapter>& chapters);
// The bubble's place along the track, 0 to 1.
float scrubBubbleFrac(const scrubBubbleInputs& in);
// The bubble's left edge in per cent of the track box: 8 to 92.
float bubbleLeftPercent(float frac);
// "-" and the clock of the time left; never negative.
std::string remainingTimeText(double duration, double seek);
// The pointer's fraction along a slider |width| wide at |x|; none (false) for
// a slider of 1 pixel or less.
bool pointerFraction(float x, float width, float* frac);

// One shape of a painter: a filled rounded rectangle, or its blurred shadow
// (offset 0, 2, blur 8) when |shadow|.
struct trackShape {
  enum Kind { kBackground, kBuffered, kHover, kProgress, kTick, kKnobShadow, kKnob, kLevel };
  Kind kind = kBackground;
  float x = 0, y = 0, w = 0, h = 0, radius = 0;
  vesk::style::Color color;
};
// What the seek track's painter reads.
struct scrubTrackInputs {
  float x = 0, y = 0, w = 0, h = 0;
  float thickness = 3.5f, knob = 0;
  double duration = 0;  // durationSecNow; 0 or below counts as 1
  double seek = 0;      // playerSeek
  double buffered = 0;  // seconds held ahead of the position
  bool hover = false;
  float hoverFrac = -1;
};
// The seek track's shapes in painting order.
std::vector<trackShape> scrubTrackShapes(const scrubTrackInputs& in, const std::vector<emby::Chapter>& chapters);
// The volume bar's shapes in painting order.
std::vector<trackShape> volumeBarShapes(float x, float y, float w, float h, double volume, bool muted, float knob);

// The level bar of the on-screen message: |level| × 100 clamped to 0..100 per
// cent; no bar (false) below 0 or for a level that is not a number.
bool osdLevelPercent(double level, float* percent);
// The next-episode pill's label, fixed when it is built: "Next · S01E03" when
// the queue has an entry after |index| with an episode code, else "Next Episode".
std::string nextEpisodeLabel(const std::vector<std::shared_ptr<const emby::BaseItem>>& queue, int64_t index, bool zh);

// The top bar's height and side paddings for the title-bar insets.
struct topBarMetrics {
  float height = 0, padLeft = 0, padRight = 0, gap = 0;
  friend bool operator==(const topBarMetrics&, const topBarMetrics&) = default;
};
topBarMetrics topBarMetricsFor(bool pip, float inset_height, float inset_left, float inset_right);
// The top bar's title of a non-PiP layout: whether it takes the episode form
// (series logo or name, separator, code and name), and the episode line.
bool episodeTitleForm(const emby::BaseItem& item);
std::string episodeTitleText(const emby::BaseItem& item);

// The bottom bar's readers.
bool queueHasPrevious(size_t queue_len, int64_t index);
bool queueHasNext(size_t queue_len, int64_t index);
bool volumeShowsMuted(bool muted, double volume);

// The tool cluster's tooltips.
std::string directPlayTooltip(const emby::NetworkProfile& profile, bool zh);
std::string episodesTooltip(size_t queue_len, size_t chapters, bool own_queue, bool zh);

// The key of the libmpv overlay region: it rebuilds only when one differs.
struct mpvOverlayState {
  std::string errText;
  bool upNext = false;
  bool buffering = false;
  friend bool operator==(const mpvOverlayState&, const mpvOverlayState&) = default;
};

// The picture's clicks: a click 250 ms or more after the last accepted first
// click (or the first ever) is a first click; a closer one is the second of a
// double click.
inline constexpr std::chrono::milliseconds kDoubleClickWindow{250};
inline constexpr std::chrono::milliseconds kSingleClickDelay{260};

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_PLAYER_VIEW_RULES_H_
