// The seek row and the volume bar of the player's bottom bar: the rules of
// the bubble and the shapes of both painters, then the two builders.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/internal/app/app.h"
#include "app/internal/app/player_view_rules.h"
#include "app/internal/app/themes.h"
#include "app/internal/emby/types.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/button.h"
#include "framework/ui/control.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/motion_live_attrs.h"
#include "framework/ui/painter.h"
#include "framework/ui/regions.h"
#include "framework/ui/slider.h"
#include "framework/ui/text_node.h"
#include "framework/ui/tooltip.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;
template <typename T>
using Signal = vesk::reactive::Signal<T>;

namespace {

// Stands in for NaN and both infinities before a value enters the painter's divisions, so one bad
// number cannot spread into every shape's position and width.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Any non-finite value becomes 0, infinity included, so an infinite position lands at the start
// and not at the end. The check has to come first: std::clamp hands NaN straight back.
float clamp01(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

}  // namespace

std::chrono::nanoseconds seekDuration(double seconds) { return secondsToDuration(seconds); }

// The clamp runs on plain seconds, before the conversion to nanoseconds multiplies by 1e9. Beyond
// about 9.2e9 seconds that product would no longer fit in 64 bits.
std::chrono::nanoseconds skipStep(int64_t seconds) {
  return std::chrono::seconds(std::clamp<int64_t>(seconds, -86400, 86400));
}

double chapterStartSeconds(int64_t ticks) {
  if (ticks <= 0) return 0;
  // The largest microsecond count whose product with 1000 still fits in int64_t. It is compared
  // before multiplying, since signed overflow is undefined. For 15,000,000 ticks the path is
  // 1,500,000 µs, then 1.5e9 ns, then 1.5 s.
  constexpr int64_t kMaxMicros = std::numeric_limits<int64_t>::max() / 1000;
  const int64_t micros = ticks / 10;
  const int64_t ns = micros > kMaxMicros ? std::numeric_limits<int64_t>::max() : micros * 1000;
  return static_cast<double>(ns) / 1e9;
}

// Keeps the name of the last chapter that starts at or before the time and stops at the first
// later one, so the list must be in ascending order of start. With starts at 0.5, 60 and 3599.5 s,
// a time of 75 s gives the second name. Of two chapters with the same start the later entry wins.
std::string chapterNameAt(const std::vector<emby::Chapter>& chapters, std::chrono::nanoseconds t) {
  const int64_t ns = t.count();
  // A tick is 100 ns. The time is cut to whole microseconds first, the same grain
  // chapterStartSeconds uses: 75 s is 75e9 ns and so 750,000,000 ticks.
  const int64_t ticks = ns > 0 ? (ns / 1000) * 10 : 0;
  std::string name;
  for (const emby::Chapter& c : chapters) {
    if (c.StartPositionTicks > ticks) break;
    name = c.Name;
  }
  return name;
}

std::string scrubBubbleText(const scrubBubbleInputs& in, const std::vector<emby::Chapter>& chapters) {
  double at = 0;
  // A drag takes its time from the seek value and ignores the hover, so the bubble stays up when
  // the pointer slips off the bar.
  if (in.scrubbing) {
    at = in.seek;
  } else {
    // Written as a negated comparison so that NaN is refused along with the -1 that means no
    // position yet. A fraction of 0.1 on 3600 s then gives 360 s, shown as 6:00.
    if (!in.hover || !(in.hoverFrac >= 0)) return "";
    at = static_cast<double>(in.hoverFrac) * in.duration;
  }
  const std::chrono::nanoseconds t = seekDuration(at);
  std::string text = emby::FormatClock(t);
  const std::string name = chapterNameAt(chapters, t);
  if (!name.empty()) text += "  ·  " + name;
  return text;
}

float scrubBubbleFrac(const scrubBubbleInputs& in) {
  if (in.scrubbing) {
    // Without a known duration there is nothing to divide by, so a drag leaves the bubble at the
    // start. A seek of 250 on a duration of 100 gives 2.5, which clamps to 1.
    if (!(in.duration > 0)) return 0;
    return clamp01(in.seek / in.duration);
  }
  return clamp01(in.hoverFrac);
}

float bubbleLeftPercent(float frac) {
  // NaN would pass through the clamp below, so it is replaced by 0 first and ends at 8 per cent.
  const float pct = std::isfinite(frac) ? 100 * frac : 0;
  return std::clamp(pct, 8.0f, 92.0f);
}

// Both times pass through seekDuration before the subtraction. Being non-negative and saturated,
// they can neither overflow the difference nor carry NaN into it. A seek past the end gives a
// negative difference, which max turns into "-0:00".
std::string remainingTimeText(double duration, double seek) {
  const int64_t d = seekDuration(duration).count();
  const int64_t p = seekDuration(seek).count();
  std::string out(1, '-');
  out.append(emby::FormatClock(std::chrono::nanoseconds(std::max<int64_t>(0, d - p))));
  return out;
}

bool pointerFraction(float x, float width, float* frac) {
  // Leaves the caller's fraction untouched on failure. The negated comparison also refuses a NaN
  // width, and the limit of 1 covers a slider that has no width yet.
  if (!(width > 1) || !std::isfinite(x)) return false;
  *frac = std::clamp(x / width, 0.0f, 1.0f);
  return true;
}

// Builds the list back to front: track, buffered part, hover part, progress, chapter ticks, then
// the knob over its shadow. The order matters because the buffered and hover parts both start at
// the left edge and rely on the white progress covering what lies behind the position.
std::vector<trackShape> scrubTrackShapes(const scrubTrackInputs& in, const std::vector<emby::Chapter>& chapters) {
  std::vector<trackShape> out;
  const float x = in.x, w = std::max(in.w, 0.0f);
  // The bar is centred on the box's height: a box 20 high at y 0 with a thickness of 3.5 has its
  // middle at 10 and the bar's top at 8.25.
  const float cy = in.y + in.h / 2;
  const float t = std::isfinite(in.thickness) ? std::max(in.thickness, 0.0f) : 3.5f;
  const float r = t / 2;
  const float ty = cy - r;
  double d = finiteOr(in.duration, 0);
  if (d <= 0) d = 1;
  const double seek = finiteOr(in.seek, 0);
  const float p = clamp01(seek / d);

  out.push_back({trackShape::kBackground, x, ty, w, t, r, rgba(255, 255, 255, 56)});
  const double buffered = finiteOr(in.buffered, 0);
  if (buffered > 0) {
    // With seek 50, 10 seconds buffered and a duration of 100, b is 0.6, or 120 px of a 200 px
    // track. It is limited to the range from p to 1 while still a double, so a buffer of 1e18
    // seconds fills the track and the part is never shorter than the progress.
    const double b = (seek + buffered) / d;
    float frac = 0;
    if (p > b) {
      frac = p;
    } else if (b > 1) {
      frac = 1;
    } else {
      frac = static_cast<float>(b);
    }
    if (frac > 0.002f) out.push_back({trackShape::kBuffered, x, ty, w * frac, t, r, rgba(255, 255, 255, 87)});
  }
  // A hover behind the position draws nothing, as the opaque progress would hide it. The -1 of an
  // absent pointer also fails here, because p is never below 0.
  if (in.hover && in.hoverFrac > p) {
    const float hf = std::min(in.hoverFrac, 1.0f);
    out.push_back({trackShape::kHover, x, ty, hf * w, t, r, rgba(255, 255, 255, 71)});
  }
  // The width is at least the thickness, so that the rounded ends keep their full radius. On 200
  // px a fraction of 0.002 would be 0.4 px wide and is drawn 3.5 wide instead.
  if (p > 0.001f) out.push_back({trackShape::kProgress, x, ty, std::max(w * p, t), t, r, rgba(255, 255, 255, 255)});
  for (const emby::Chapter& c : chapters) {
    const double start = chapterStartSeconds(c.StartPositionTicks);
    // Ticks within a second of either end are left out. On 100 s, starts of 1 and 99 are dropped
    // while 1.5 and 98.9 stay. A duration that counts as 1 drops every tick. Skipping instead of
    // stopping means this loop does not depend on the chapters' order.
    if (start <= 1 || start >= d - 1) continue;
    // Half of the tick's 1.5 width is taken off, so its middle sits on the chapter's start.
    const float cx = x + static_cast<float>(start / d) * w - 0.75f;
    out.push_back({trackShape::kTick, cx, ty, 1.5f, t, 0, rgba(14, 14, 16, 191)});
  }
  const float k = std::isfinite(in.knob) ? in.knob : 0;
  if (k > 0.02f) {
    const float size = 12 * k;
    // The right limit is applied first and the left one last, so on a track narrower than the knob
    // the left edge wins. At width 5 and size 12 the right limit lies 7 px left of the track, and
    // std::clamp may not be called with its bounds crossed like that.
    const float kx = std::max(x, std::min(x + w * p - size / 2, x + w - size));
    const float ky = cy - size / 2;
    out.push_back({trackShape::kKnobShadow, kx, ky, size, size, size / 2, rgba(0, 0, 0, 115)});
    out.push_back({trackShape::kKnob, kx, ky, size, size, size / 2, rgba(255, 255, 255, 255)});
  }
  return out;
}

std::vector<trackShape> volumeBarShapes(float x, float y, float w, float h, double volume, bool muted, float knob) {
  std::vector<trackShape> out;
  w = std::max(w, 0.0f);
  // Mute draws as level 0 without touching the stored volume, so the former level is back in the
  // bar once mute ends. The knob moves to the left edge meanwhile.
  const float v = muted ? 0 : clamp01(volume);
  const float cy = y + h / 2;
  out.push_back({trackShape::kBackground, x, cy - 2, w, 4, 2, rgba(255, 255, 255, 51)});
  // A level just above the threshold is still 4 px wide, the height of the bar: 0.01 of 70 px is
  // 0.7 and is drawn as 4.
  if (v > 0.005f) out.push_back({trackShape::kLevel, x, cy - 2, std::max(w * v, 4.0f), 4, 2, rgba(255, 255, 255, 255)});
  const float k = std::isfinite(knob) ? knob : 0;
  if (k > 0.02f) {
    const float size = 11 * k;
    // Same limits as the seek knob. At full level on 70 px the 11 px knob starts at 59, flush with
    // the right end.
    const float kx = std::max(x, std::min(x + w * v - size / 2, x + w - size));
    out.push_back({trackShape::kKnob, kx, cy - size / 2, size, size, size / 2, rgba(255, 255, 255, 255)});
  }
  return out;
}

}  // namespace orvan::app

namespace orvan::app {

namespace {

const s::Color kScrubPrimary = rgba(255, 255, 255, 255);
const s::Color kScrubSecondary = rgba(255, 255, 255, 194);

vesk::ui::Animation springOf(int ms, double bounce) {
  vesk::ui::Animation a;
  a.Spring.Duration = std::chrono::milliseconds(ms);
  a.Spring.Bounce = bounce;
  return a;
}

// Moves an element left by half its own width.
s::Transform centredPose() {
  s::Transform t;
  t.XPercent = -50;
  return t;
}

// The seek and volume bars are drawn from the left in either writing
// direction, with the hover and the bubble measured from the left too; so the
// slider's own pointer and arrow-key handling stays left to right. Mirrored, a
// press in a right-to-left window set the value at the far side of the bar
// from the pointer, away from the time the bubble showed.
void drawnLeftToRight(const Element& slider) {
  if (slider.node()) slider.eng()->x(slider.id).dir = 1;
}

// Draws in list order, so later shapes cover earlier ones. A new kind in trackShape is filled like
// the rest unless it gets a branch here.
void paintShapes(vesk::ui::Painter& p, const std::vector<trackShape>& shapes) {
  for (const trackShape& sh : shapes) {
    if (sh.kind == trackShape::kKnobShadow) {
      p.Shadow(sh.x, sh.y, sh.w, sh.h, sh.radius, 0, 2, 8, 0, sh.color);
    } else {
      p.Fill(sh.x, sh.y, sh.w, sh.h, sh.radius, sh.color);
    }
  }
}

}  // namespace

// The slider writes playerSeek itself while it is dragged; the player hears of it through seekTo,
// at the release. scrubbing belongs to the caller and outlives the row. The plain readers are
// called where a change must be noticed, in texts, bubble and effect; the Now readers are called
// while painting, next to Peek.
void App::cinemaScrubRow(std::function<double()> durationSec, std::function<double()> durationSecNow,
                         Signal<bool> scrubbing, std::function<void(std::chrono::nanoseconds)> seekTo,
                         std::function<void()> showHUD, std::function<std::chrono::nanoseconds()> bufferedAhead,
                         std::function<std::chrono::nanoseconds()> bufferedAheadNow, bool compact) {
  Signal<double> seek = playerSeek;
  Signal<bool> show_rem = playerShowRem;
  Signal<std::vector<emby::Chapter>> chapters = playerChapters;
  auto hover = vesk::ui::NewSignal<bool>(false);
  auto hover_frac = vesk::ui::NewSignal<float>(-1.0f);
  // A drag counts as active even after the pointer leaves the bar, so the track stays thick and
  // the knob stays out until the release.
  auto active = [hover, scrubbing] { return hover.Get() || scrubbing.Get(); };
  vesk::ui::Animated thickness =
      vesk::ui::AnimateTo([active] { return active() ? 6.5f : 3.5f; }, springOf(180, 0.08));
  vesk::ui::Animated knob = vesk::ui::AnimateTo([active] { return active() ? 1.0f : 0.0f; }, springOf(180, 0.12));
  // Called inside the closures of the bubble's text and place, so each of them follows all five
  // inputs through Get and the two always use the same rules for drag and hover.
  auto bubble_in = [seek, scrubbing, hover, hover_frac, durationSec] {
    scrubBubbleInputs in;
    in.scrubbing = scrubbing.Get();
    in.hover = hover.Get();
    in.hoverFrac = hover_frac.Get();
    in.seek = seek.Get();
    in.duration = durationSec();
    return in;
  };
  auto bubble_text = [bubble_in, chapters] { return scrubBubbleText(bubble_in(), chapters.Get()); };
  auto bubble_frac = [bubble_in] { return scrubBubbleFrac(bubble_in()); };
  // Read once as the row is built. The labels made from it keep that language until the row is
  // built again.
  const bool zh = isZHPeek();

  vesk::ui::Row().Style({s::Width(s::Percent(100)), s::Align(s::Alignment::Center), s::Gap(12)}).Children([&] {
    if (!compact) {
      vesk::ui::Text([seek] { return emby::FormatClock(seekDuration(seek.Get())); })
          .Style({s::MinWidth(44), s::FontSize(11.5f), s::FontWeight(500), s::TextColor(kScrubSecondary),
                  s::NoShrink(true)});
    }
    vesk::ui::Row()
        .Style({s::Grow(1), s::MinWidth(0), s::Height(20), s::Align(s::Alignment::Center)})
        .Children([&] {
          vesk::ui::Show([bubble_text] { return !bubble_text().empty(); },
                         [bubble_text, bubble_frac] {
                           // The left edge follows the fraction, then the pose pulls the bubble
                           // back by half its own width, which centres it over the pointer however
                           // long the chapter name is.
                           Element bubble = vesk::ui::Box().Style(
                               {s::Position(s::PositionMode::Absolute), s::Top(-44), s::Padding(4, 11),
                                s::Radius(999), s::Background(rgba(14, 14, 17, 214)), s::BorderWidth(0.5),
                                s::BorderColor(rgba(255, 255, 255, 36)),
                                s::Shadow(s::BoxShadow{.X = 0, .Y = 1, .Blur = 0, .Spread = 0,
                                                       .Color = rgba(255, 255, 255, 26), .Inset = true},
                                          s::BoxShadow{.X = 0, .Y = 6, .Blur = 18, .Spread = -2,
                                                       .Color = rgba(0, 0, 0, 128)}),
                                s::Dynamic([bubble_frac] { return s::Left(s::Percent(bubbleLeftPercent(bubble_frac()))); }),
                                vesk::ui::LivePose(centredPose())});
                           vesk::ui::PassThrough(bubble, true);
                           bubble.Children([&] {
                             vesk::ui::Text(bubble_text).Style({s::FontSize(11.5f), s::FontWeight(600),
                                                                s::TextColor(kScrubPrimary), s::NoWrap(true)});
                           });
                         });
          // The upper bound is a function and not a number, so the range can follow a duration
          // that arrives after the row is built.
          Element slider = vesk::ui::SliderBase(seek, 0.0, durationSec);
          drawnLeftToRight(slider);
          slider.Label(zh ? "播放进度" : "Seek");
          vesk::ui::FocusRing(slider, false);
          slider.Style({s::Width(s::Percent(100)), s::Height(20)});
          slider.OnHover([hover, hover_frac](bool in) {
            hover.Set(in);
            // Clearing the fraction as well keeps the next visit from opening the bubble at the
            // old place: it waits for a move to give a real position.
            if (!in) hover_frac.Set(-1.0f);
          });
          slider.OnPointerMove([slider, hover_frac, showHUD](float x, float) {
            if (showHUD) showHUD();
            float f = 0;
            if (pointerFraction(x, slider.Bounds().W, &f)) hover_frac.Set(f);
          });
          // Whether the drag under way began on this row's slider.
          auto pressed_here = std::make_shared<bool>(false);
          // Release and cancel act only while scrubbing is on, so a release that follows a cancel
          // does not seek. The fraction is refreshed on these events too, which leaves the bubble
          // at the pointer when a drag turns back into a hover.
          slider.OnPointer([slider, hover_frac, scrubbing, seek, seekTo,
                            pressed_here](const vesk::ui::PointerEvent& ev) {
            float f = 0;
            if (pointerFraction(ev.X, slider.Bounds().W, &f)) hover_frac.Set(f);
            if (ev.Kind == 1) {
              *pressed_here = true;
              scrubbing.Set(true);
            } else if (ev.Kind == 3 && scrubbing.Peek()) {
              *pressed_here = false;
              scrubbing.Set(false);
              // The slider has already put the chosen time in seek. scrubbing is cleared first, so
              // whatever seekTo sets off sees the drag as finished.
              if (seekTo) seekTo(seekDuration(seek.Peek()));
            } else if (ev.Kind == 4 && scrubbing.Peek()) {
              // A cancelled press (focus lost, the system took the pointer)
              // ends the drag without seeking, so the HUD can hide again and
              // the engine's positions reach the row.
              *pressed_here = false;
              scrubbing.Set(false);
            }
          });
          // The bar builds the row again when picture-in-picture flips, which
          // can happen mid-drag (a key, the phone, the window going
          // fullscreen). The release then reaches neither slider, so the row
          // that goes ends its drag as a cancel would; else scrubbing
          // stayed on, holding the HUD up, the bubble out and the engine's
          // positions away from the bar until another press.
          vesk::reactive::OnCleanup([scrubbing, pressed_here] {
            // The flag keeps a row that goes away from ending a drag that began on another row,
            // since both share scrubbing.
            if (*pressed_here && scrubbing.Peek()) scrubbing.Set(false);
          });
          if (slider.node()) {
            // Runs at paint time and takes its signals through Peek, so painting subscribes to
            // nothing. The effect below does the watching.
            slider.eng()->x(slider.id).draw = [seek, durationSecNow, bufferedAheadNow, chapters, hover, hover_frac,
                                               thickness, knob](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
              scrubTrackInputs in;
              in.x = box.X;
              in.y = box.Y;
              in.w = box.W;
              in.h = box.H;
              in.thickness = thickness.Peek();
              in.knob = knob.Peek();
              // Without a reader the duration is 0, which scrubTrackShapes counts as 1, so the
              // division stays defined.
              in.duration = durationSecNow ? durationSecNow() : 0;
              in.seek = seek.Peek();
              in.buffered = bufferedAheadNow ? static_cast<double>(bufferedAheadNow().count()) / 1e9 : 0;
              in.hover = hover.Peek();
              in.hoverFrac = hover_frac.Peek();
              paintShapes(p, scrubTrackShapes(in, chapters.Peek()));
            };
          }
          // The values are thrown away; reading them is what subscribes the effect. Whatever the
          // draw callback peeks at needs a tracked read here, or the bar keeps its old look until
          // something else changes.
          vesk::ui::Effect([slider, seek, durationSec, bufferedAhead, chapters, thickness, knob, hover_frac, hover] {
            seek.Get();
            if (durationSec) durationSec();
            if (bufferedAhead) bufferedAhead();
            chapters.Get();
            thickness.Get();
            knob.Get();
            hover_frac.Get();
            hover.Get();
            slider.Repaint();
          });
        });
    if (!compact) {
      Element toggle = vesk::ui::ButtonBase().Label(zh ? "切换剩余/总时长" : "Toggle Remaining Time");
      vesk::ui::Tooltip(toggle, [show_rem, zh] {
        // The tooltip names what a click would switch to, the opposite of what the label shows
        // now.
        if (show_rem.Get()) return std::string(zh ? "显示总时长" : "Show Total");
        return std::string(zh ? "显示剩余时间" : "Show Remaining");
      });
      toggle.Style({s::MinWidth(48), s::Justify(s::Alignment::End), s::Padding(2, 4), s::Radius(4),
                    s::Background(rgba(0, 0, 0, 0)), s::Hover(s::Background(rgba(255, 255, 255, 26))),
                    s::NoShrink(true)});
      vesk::ui::FocusRing(toggle, false);
      toggle.OnClick([show_rem] { show_rem.Set(!show_rem.Peek()); });
      toggle.Children([&] {
        vesk::ui::Text([show_rem, seek, durationSec] {
          // The duration is read before the branch, so both forms follow it, while the position is
          // read for the remaining time alone. At 30 of 120 seconds the label is "-1:30" or
          // "2:00".
          const double d = durationSec ? durationSec() : 0;
          if (!show_rem.Get()) return emby::FormatClock(seekDuration(d));
          return remainingTimeText(d, seek.Get());
        }).Style({s::FontSize(11.5f), s::FontWeight(500), s::TextColor(kScrubSecondary), s::NoWrap(true)});
      });
    }
  });
}

// The slider is bound straight to playerVolume over 0 to 1, so a press takes effect at once and
// there is no step at the release as in the seek row. playerMuted is only read, for painting.
void App::cinemaVolumeBar() {
  Signal<double> volume = playerVolume;
  Signal<bool> muted = playerMuted;
  auto hover = vesk::ui::NewSignal<bool>(false);
  vesk::ui::Animated knob = vesk::ui::AnimateTo([hover] { return hover.Get() ? 1.0f : 0.0f; }, springOf(180, 0.1));
  Element slider = vesk::ui::SliderBase(volume, 0.0, 1.0);
  drawnLeftToRight(slider);
  slider.Label(isZHPeek() ? "音量" : "Volume");
  vesk::ui::FocusRing(slider, false);
  slider.Style({s::Width(70), s::Height(22), s::NoShrink(true)});
  slider.OnHover([hover](bool in) { hover.Set(in); });
  if (slider.node()) {
    slider.eng()->x(slider.id).draw = [volume, muted, knob](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      paintShapes(p, volumeBarShapes(box.X, box.Y, box.W, box.H, volume.Peek(), muted.Peek(), knob.Peek()));
    };
  }
  // Same pairing as in the seek row: the draw callback peeks, and these reads trigger the repaint.
  // hover is missing because it reaches the painter only through the knob.
  vesk::ui::Effect([slider, volume, muted, knob] {
    volume.Get();
    muted.Get();
    knob.Get();
    slider.Repaint();
  });
}

}  // namespace orvan::app
