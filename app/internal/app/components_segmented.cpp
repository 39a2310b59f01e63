// Segmented controls: text segments on a rounded track with a sliding thumb.
// The thumb and the dividers belong to one painter of the group, so the thumb
// can glide between segments and the dividers it passes over hide under it.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/internal/app/components.h"
#include "app/internal/app/tables.h"
#include "app/internal/app/themes.h"
#include "framework/style/options.h"
#include "framework/ui/bindings.h"
#include "framework/ui/motion_animated.h"
#include "framework/ui/painter.h"
#include "framework/ui/segmented.h"
#include "framework/ui/text_node.h"
#include "framework/ui/theme.h"

namespace orvan::app {

namespace s = vesk::style;
using vesk::ui::Element;

namespace {

// Equal to the corner radius of the segments, so the thumb and a pressed segment have the same
// shape.
constexpr float kThumbRadius = 7;

// Divider i stands between segments i - 1 and i, and the thumb covers v to v + 1. With four
// segments and the thumb resting on 1, dividers 1 and 2 at its edges are hidden and 3 is drawn.
// Halfway to the next, at 1.5, all three are hidden.
bool dividerHidden(int i, float v) {
  const float d = static_cast<float>(i) - v;
  return d > -1 && d < 2;
}

vesk::ui::Animation thumbSpring() {
  vesk::ui::Animation a;
  a.Spring.Duration = std::chrono::milliseconds(280);
  a.Spring.Bounce = 0.08;
  return a;
}

// Measures with the weight that segmentLook draws with, and callers pass the same font size to
// both; if they drift apart, labels no longer fit their segments. A failed shaping counts as width
// 0, leaving just the callers' extra room.
float labelWidth(const std::string& text, float font_size) {
  auto l = vesk::ui::ShapeText(vesk::ui::Current(), text, s::Of(s::FontSize(font_size), s::FontWeight(500)), 0);
  return l ? l->Width : 0;
}

// The order is the stacking: dividers, then the thumb's shadows, then the thumb over both.
void paintGeometry(vesk::ui::Painter& p, const segmentGeometry& g) {
  const s::Color divider = p.resolve(tables().segmentThumbEdge);
  const s::Color thumb = p.resolve(tables().segmentThumbBg);
  for (const segmentRect& d : g.dividers) p.Fill(d.x, d.y, d.w, d.h, 0, divider);
  const segmentRect& t = g.thumb;
  // The shadows are for light themes only. When no theme is known the painter is treated as light.
  if (!(p.e && p.e->theme && p.e->theme->Dark)) {
    p.Shadow(t.x, t.y, t.w, t.h, kThumbRadius, 0, 0.5f, 1, 0, rgba(0, 0, 0, 51));
    p.Shadow(t.x, t.y, t.w, t.h, kThumbRadius, 0, 1, 3, 0, rgba(0, 0, 0, 15));
  }
  p.Fill(t.x, t.y, t.w, t.h, kThumbRadius, thumb);
}

void segmentLook(Element seg, const std::string& option, float font_size) {
  const colorTokens& c = appColors();
  seg.Label(option);
  seg.Children([&] {
    vesk::ui::Text(option).Style(
        {s::FontSize(font_size), s::FontWeight(500), s::TextColor(c.text), s::SingleLine(true)});
  });
}

void watchSelected(vesk::reactive::Signal<int> selected, std::function<void(int)> on_change) {
  if (!on_change) return;
  // Shared with the watcher, which uses it to let its first run pass, so that building the control
  // does not report the initial selection as a change.
  auto primed = std::make_shared<bool>(false);
  vesk::ui::watch([selected] { return selected.Get(); },
                  [primed, on_change = std::move(on_change)](const int& now, const int& old) {
                    if (!*primed) {
                      *primed = true;
                      return;
                    }
                    // Since it is the signal that is watched, a selection set by other code is
                    // reported as well as one made by the user.
                    if (now != old) on_change(now);
                  },
                  nullptr);
}

}  // namespace

// For equal segments. With three of width 60, v = 0 and a height of 28 at the origin, the thumb is
// at 2, 2 with a size of 60 by 24; divider 1 is hidden and divider 2 is drawn at 121.5, centred on
// the boundary at 122.
segmentGeometry segmentedGeometry(int n, float seg_w, float v, float x, float y, float h) {
  segmentGeometry g;
  for (int i = 1; i < n; ++i) {
    if (dividerHidden(i, v)) continue;
    g.dividers.push_back({x + 2 + seg_w * static_cast<float>(i) - 0.5f, y + 6, 1, h - 12});
  }
  g.thumb = {x + 2 + v * seg_w, y + 2, seg_w, h - 4};
  return g;
}

segmentGeometry segmentedFillGeometry(const float* xs, const float* ws, int n, float v, float x, float y, float w,
                                      float h) {
  segmentGeometry g;
  // Needed before the clamp and the indexing below, which both assume at least one segment.
  if (n <= 0) return g;
  for (int i = 1; i < n; ++i) {
    if (dividerHidden(i, v)) continue;
    g.dividers.push_back({xs[i] - 0.5f, y + 6, 1, h - 12});
  }
  // The spring can overshoot, so the position is held to valid segments before it becomes an
  // index; a value that is not finite counts as 0.
  float vc = std::isfinite(v) ? std::clamp(v, 0.0f, static_cast<float>(n - 1)) : 0.0f;
  const int i0 = static_cast<int>(std::floor(vc));
  const int i1 = std::min(i0 + 1, n - 1);
  const float f = vc - static_cast<float>(i0);
  // Position and width are blended between the two neighbours. With starts 2 and 62, widths 60 and
  // 100 and v = 0.5, the thumb is 80 wide and starts at 32.
  const float tw = ws[i0] + (ws[i1] - ws[i0]) * f;
  float tx = xs[i0] + (xs[i1] - xs[i0]) * f;
  // Keeps the thumb 2 inside both ends of the track. If it is wider than the track, the left edge
  // wins.
  tx = std::max(x + 2, std::min(tx, x + w - 2 - tw));
  g.thumb = {tx, y + 2, tw, h - 4};
  return g;
}

void segmentedControl(vesk::reactive::Signal<int> selected, const std::string& label,
                      std::function<void(int)> on_change, const std::vector<std::string>& options) {
  float seg_w = 0;
  // The widest label sets the width of all segments, so the thumb keeps one size and only its
  // position moves.
  for (const std::string& o : options) seg_w = std::max(seg_w, labelWidth(o, 12.5f) + 24);
  vesk::ui::SegmentedParts parts = vesk::ui::SegmentedBase(selected);
  auto v = vesk::ui::AnimateTo([selected] { return static_cast<float>(selected.Get()); }, thumbSpring());
  Element group = parts.Group;
  group.Label(label);
  group.Style({s::Height(28), s::Padding(2), s::Radius(8), s::Background(tables().segmentTrackBg),
               s::NoShrink(true)});
  const int n = static_cast<int>(options.size());
  if (group.node()) {
    // Peek and not Get: painting should read the position without subscribing to it. The effect
    // further down does the subscribing.
    group.eng()->x(group.id).draw = [v, n, seg_w](vesk::ui::Painter& p, const vesk::scene::Rect& box) {
      paintGeometry(p, segmentedGeometry(n, seg_w, v.Peek(), box.X, box.Y, box.H));
    };
  }
  group.Children([&] {
    for (const std::string& o : options) {
      Element seg = parts.Segment();
      // The checked segment has a transparent background because the group paints the thumb
      // beneath it; a fill here would cover the thumb.
      seg.Style({s::Width(seg_w), s::Height(24), s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center),
                 s::Radius(7), s::Pressed(s::Background(tables().segmentThumbEdge)),
                 s::Checked(s::Background(transparentColor()))});
      segmentLook(seg, o, 12.5f);
    }
  });
  vesk::ui::Effect([v, group] {
    // The read makes the effect depend on the animated value, so each step of the glide asks for a
    // repaint.
    v.Get();
    group.Repaint();
  });
  watchSelected(selected, std::move(on_change));
}

void segmentedControlFill(vesk::reactive::Signal<int> selected, const std::string& label,
                          std::function<void(int)> on_change, const std::vector<std::string>& options) {
  if (options.empty()) return;
  auto weights = std::make_shared<std::vector<float>>();
  float sum = 0;
  for (const std::string& o : options) {
    // The label's width plus 18, at least 44, is the segment's share of the track: a label of 20
    // counts as 44, one of 40 as 58.
    weights->push_back(std::max(labelWidth(o, 12) + 18, 44.0f));
    sum += weights->back();
  }
  vesk::ui::SegmentedParts parts = vesk::ui::SegmentedBase(selected);
  auto v = vesk::ui::AnimateTo([selected] { return static_cast<float>(selected.Get()); }, thumbSpring());
  Element group = parts.Group;
  group.Label(label);
  group.Style({s::Width(s::Percent(100)), s::Height(30), s::Padding(2), s::Radius(8),
               s::Background(tables().segmentTrackBg), s::NoShrink(true)});
  // Shared with the draw closure, which needs the segments' real bounds at each paint, after this
  // call has returned.
  auto segments = std::make_shared<std::vector<Element>>();
  group.Children([&] {
    for (size_t i = 0; i < options.size(); ++i) {
      Element seg = parts.Segment();
      // Growing by weight from a minimum width of 0 lets the segments fill the track and also
      // shrink in a narrow one.
      seg.Style({s::Grow((*weights)[i]), s::MinWidth(0), s::Height(26), s::Padding(0, 6),
                 s::Align(s::Alignment::Center), s::Justify(s::Alignment::Center), s::Radius(7),
                 s::Pressed(s::Background(tables().segmentThumbEdge)),
                 s::Checked(s::Background(transparentColor()))});
      segmentLook(seg, options[i], 12);
      segments->push_back(seg);
    }
  });
  if (group.node()) {
    group.eng()->x(group.id).draw = [v, weights, segments, sum](vesk::ui::Painter& p,
                                                                const vesk::scene::Rect& box) {
      const int n = static_cast<int>(segments->size());
      // Up to eight segments use arrays on the stack, so an ordinary repaint allocates nothing for
      // them; beyond that the vectors take over.
      std::array<float, 8> xs_fixed{}, ws_fixed{};
      std::vector<float> xs_big, ws_big;
      float* xs = xs_fixed.data();
      float* ws = ws_fixed.data();
      if (n > 8) {
        xs_big.resize(n);
        ws_big.resize(n);
        xs = xs_big.data();
        ws = ws_big.data();
      }
      const float avail = std::max(box.W - 4, 1.0f);
      float run = box.X + 2;
      for (int i = 0; i < n; ++i) {
        const vesk::scene::Rect b = (*segments)[i].Bounds();
        // A segment without a real width, as before its first layout, gets an estimate from its
        // weight. With weights 50, 50 and 100 in a box of 204, 200 are available and the widths
        // come out as 50, 50 and 100.
        if (b.W > 1) {
          xs[i] = b.X;
          ws[i] = b.W;
        } else {
          xs[i] = run;
          ws[i] = (*weights)[i] / std::max(sum, 1.0f) * avail;
          run += ws[i];
        }
      }
      paintGeometry(p, segmentedFillGeometry(xs, ws, n, v.Peek(), box.X, box.Y, box.W, box.H));
    };
  }
  vesk::ui::Effect([v, group] {
    v.Get();
    group.Repaint();
  });
  watchSelected(selected, std::move(on_change));
}

}  // namespace orvan::app
