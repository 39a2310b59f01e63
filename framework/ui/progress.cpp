/*
 * Builds the progress bar's element and paints its fill. newProgress creates a state shared by the
 * element's draw callback and by progressValue, which stores a new value, updates the accessible
 * range and asks for a repaint. The callback reads that value at paint time: a negative one runs
 * the sweep, and others draw a fixed fill.
 */
#include "framework/ui/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "framework/style/options.h"
#include "framework/ui/painter.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

namespace {

constexpr uint8_t kRoleProgress = 8;
constexpr uint8_t kBorder = 5, kAccent = 8;
constexpr int64_t kSweepMs = 1400;

}  // namespace

namespace internal {

struct progressState {
  Element el;
  double value = 0;
};

namespace {

// Stored as the node's widget, this owns the state that the draw callback reaches through a raw
// pointer. Replacing the widget while the callback stays would leave that pointer dangling.
struct holder : Widget {
  explicit holder(std::shared_ptr<progressState> s) : s(std::move(s)) {}
  std::shared_ptr<progressState> s;
};

}  // namespace

std::shared_ptr<progressState> newProgress() {
  Element el = add(kBox, "ui.ProgressBar");
  auto s = std::make_shared<progressState>();
  s->el = el;
  el.baseStyle({style::Height(6), style::Radius(3), style::Background(roleColor(kBorder)),
                style::MinWidth(40), style::TextColor(roleColor(kAccent))});
  el.Role(kRoleProgress);
  if (!el.node()) return s;
  engine& e = *el.eng();
  e.x(el.id).ranged = true;
  // The node keeps the state for as long as it paints.
  e.x(el.id).draw = [st = s.get()](Painter& p, const scene::Rect& box) {
    if (!st->el.node()) return;
    engine& E = *st->el.eng();
    const nodeID id = st->el.id;
    const style::Color fill = E.textStyleOf(id).color;
    const float r = box.H / 2;
    const bool end = fromEnd(E, id);
    if (st->value < 0) {
      p.AnimationFrame();
      const int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(p.Now().time_since_epoch()).count();
      // The second modulo keeps the result in range for a clock before its epoch: -100 ms gives
      // 1300, not -100.
      const int64_t m = ((ms % kSweepMs) + kSweepMs) % kSweepMs;
      const float phase = static_cast<float>(m) / kSweepMs;
      const float d = 0.3f * box.W;
      // The travel includes the segment's own width, so it starts just outside one edge and leaves
      // fully past the other before it wraps.
      const float travel = (box.W + d) * phase;
      const float left = end ? box.X + box.W - travel : box.X - d + travel;
      p.Clip(box.X, box.Y, box.W, box.H, r, [&] { p.Fill(left, box.Y, d, box.H, r, fill); });
      return;
    }
    const float f = std::clamp(static_cast<float>(st->value), 0.0f, 1.0f);
    if (!(f > 0)) return;
    // At least as wide as it is high, so the rounded ends stay whole: 1% of a 100 by 6 bar paints
    // 6 wide, not 1.
    const float w = std::max(f * box.W, box.H);
    const float left = end ? box.X + box.W - w : box.X;
    p.Fill(left, box.Y, w, box.H, r, fill);
  };
  e.x(el.id).widget = std::make_shared<holder>(s);
  return s;
}

void progressValue(const std::shared_ptr<progressState>& s, double x) {
  if (std::isnan(x)) x = 0;
  s->value = x;
  if (!s->el.node()) return;
  engine& e = *s->el.eng();
  nodeExt& X = e.x(s->el.id);
  X.ranged = true;
  X.min = 0;
  X.max = 1;
  // Any negative value is reported as -1, while a value above 1 is passed on unclamped.
  X.now = x < 0 ? -1 : x;
  s->el.Repaint();
  e.mark(s->el.id, kDirtyAccess);
}

Element progressElement(const progressState& s) { return s.el; }

}  // namespace internal

bool fromEnd(const engine& e, nodeID id) {
  return rightToLeft(e, id) != e.style(id).Reverse;
}

}  // namespace vesk::ui
