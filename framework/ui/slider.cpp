/*
 * Turns key presses and pointer positions into values on a slider's range and writes them to the
 * bound signal. The key and pointer handlers only compute a wish; propose clamps it, puts it on
 * the step grid and drops it if it is not finite. newSlider makes the element and the shared
 * state, the caller then binds the two bounds, and finishSlider attaches the handlers and an
 * effect that republishes after each change of the value.
 */
#include "framework/ui/slider.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "framework/internal/platform/surface_event.h"
#include "framework/ui/layout.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

namespace {

namespace key = platform::key;
constexpr uint8_t kRoleSlider = 7;

}  // namespace

// Reads the answer off the shortest scientific form that parses back to x: digits after the dot
// minus the exponent. 2.5 prints as 2.5e+00 and gives 1 - 0; 0.05 prints as 5e-02 and gives 0 + 2.
int decimals(double x) {
  x = std::fabs(x);
  if (!std::isfinite(x)) return 0;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  if (ec != std::errc()) return 0;
  const char* first = buf;
  const char* e = std::find(first, static_cast<const char*>(end), 'e');
  if (e == end) return 0;
  int exp = 0;
  const char* p = e + 1;
  // from_chars takes a minus sign but rejects a plus, which to_chars writes for exponents of zero
  // and above.
  if (p < end && *p == '+') p++;
  if (std::from_chars(p, static_cast<const char*>(end), exp).ec != std::errc()) return 0;
  const char* dot = std::find(first, e, '.');
  const int after = dot == e ? 0 : static_cast<int>(e - dot - 1);
  return std::max(after - exp, 0);
}

double snap(double v, double lo, double hi, double step) {
  if (!(step > 0) || !std::isfinite(step)) return v;
  const double n = std::round((v - lo) / step);
  double g = n * step + lo;
  // Rounding may land a step past hi. The slack keeps a grid point that exceeds hi by float noise
  // alone, and the min at the return trims it.
  if (g > hi + 1e-9 * step) g -= step;
  const int d = std::max(decimals(step), decimals(lo));
  if (d < 15 && std::isfinite(g)) {
    char buf[512];
    // Printing with the decimals that step and lo need and parsing back yields the double nearest
    // the decimal value, so 0.30000000000000004 becomes 0.3.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, g, std::chars_format::fixed, d);
    if (ec == std::errc()) {
      double back = 0;
      if (std::from_chars(buf, end, back).ec == std::errc()) return std::min(back, hi);
    }
  }
  return std::min(g, hi);
}

namespace internal {

bool sliderState::live() const { return el.node() != 0; }

void sliderState::publish() {
  if (!live()) return;
  nodeExt& x = e->x(id);
  x.ranged = true;
  x.min = lo;
  x.max = hi;
  x.now = value.Peek();
  e->mark(id, kDirtyAccess);
}

void sliderState::propose(double x) {
  if (!live()) return;
  double v = x;
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  v = snap(v, lo, hi, opt.Step);
  if (!std::isfinite(v)) return;
  setByUser(value, *e, id, v);
}

bool sliderState::key(const KeyEvent& ev) {
  if (ev.Mods != 0 || !live()) return false;
  const double span = hi - lo;
  const double small = opt.Step > 0 ? opt.Step : span / 100;
  double large = opt.LargeStep;
  if (!(large > 0)) {
    large = std::max(small, span / 10);
    // A derived page step is a whole number of steps: span 10 and step 0.3 give 1, which rounds to
    // 3 steps or 0.9.
    if (opt.Step > 0) large = std::max(opt.Step, std::round(large / opt.Step) * opt.Step);
  }
  int k = ev.Key;
  if (opt.Orientation != 2 && rightToLeft(*e, id)) {
    if (k == key::kLeft) {
      k = key::kRight;
    } else if (k == key::kRight) {
      k = key::kLeft;
    }
  }
  const double v = value.Peek();
  switch (k) {
    case key::kHome: propose(lo); return true;
    case key::kEnd: propose(hi); return true;
    case key::kPageUp: propose(v + large); return true;
    case key::kPageDown: propose(v - large); return true;
    case key::kRight:
    case key::kUp: propose(v + small); return true;
    case key::kLeft:
    case key::kDown: propose(v - small); return true;
    default: return false;
  }
}

void sliderState::pointer(const PointerEvent& ev) {
  if ((ev.Kind != 1 && ev.Kind != 2) || ev.Button != 0 || !live()) return;
  const edges4 ed = edges(e->style(id));
  const node& n = e->n(id);
  double t = 0;
  if (opt.Orientation == 2) {
    // Y grows downwards, so the top of the content box maps to hi. The floor of 1 avoids dividing
    // by zero in a box without content size.
    t = 1 - (ev.Y - ed.t) / std::max(n.h - ed.t - ed.b, 1.0f);
  } else {
    t = (ev.X - ed.l) / std::max(n.w - ed.l - ed.r, 1.0f);
    if (rightToLeft(*e, id)) t = 1 - t;
  }
  // clamp would pass a NaN through, so it becomes the low end first.
  t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
  propose(lo + t * (hi - lo));
}

std::shared_ptr<sliderState> newSlider(reactive::Signal<double> value, std::span<const SliderOptions> opts) {
  if (opts.size() > 1) throw Misuse("ui: SliderBase takes at most one SliderOptions");
  SliderOptions o = opts.empty() ? SliderOptions{} : opts[0];
  if (o.Step < 0 || o.LargeStep < 0) throw Misuse("ui: SliderBase's Step and LargeStep must not be negative");
  Element el = add(kBox, "ui.SliderBase");
  auto s = std::make_shared<sliderState>();
  s->el = el;
  s->e = el.eng();
  s->id = el.id;
  s->gen = el.gen;
  s->value = value;
  s->opt = o;
  engine& e = *s->e;
  makeFocusable(e, el.id);
  nodeExt& x = e.x(el.id);
  x.role = kRoleSlider;
  x.control = true;
  if (o.Orientation == 2) el.Orientation(2);
  if (o.Step > 0) el.Step(o.Step);
  return s;
}

void finishSlider(const std::shared_ptr<sliderState>& s) {
  Element el = s->el;
  el.OnPointer([s](const PointerEvent& ev) { s->pointer(ev); });
  el.OnKey([s](const KeyEvent& ev) { return s->key(ev); });
  Effect([s] {
    // The result is unused: this read ties the effect to the signal, since publish only peeks at
    // it.
    s->value.Get();
    s->publish();
  });
}

}  // namespace internal

}  // namespace vesk::ui
