// Animated loading indicators: custom-painted elements that keep their own
// animation clock, hold it while paused, stand still under reduced motion and
// draw vector shapes on a design grid. The one kind is the ring: a faint full
// circle with a quarter arc turning around it.
//
// THREAD-SAFETY: UI thread only. Ring is called while a view is built or while
// a window's handler or effect runs; the paint callback and the Paused effect
// run on that window's UI thread.
#ifndef FRAMEWORK_PLUGINS_LOADING_LOADING_H_
#define FRAMEWORK_PLUGINS_LOADING_LOADING_H_

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "framework/base/misuse.h"
#include "framework/style/color.h"
#include "framework/ui/element.h"
#include "framework/ui/host.h"
#include "framework/ui/matrix.h"
#include "framework/ui/path.h"

namespace vesk::ui {
class Painter;
}

namespace vesk::loading {

enum class Easing : uint8_t { Linear = 0, InOut = 1, InOutLinear = 2 };
// 0: arcs stroked as open paths with round ends; 1: arcs filled as closed
// bands with flat ends.
enum class Cap : uint8_t { Round = 0, Band = 1 };
// Accepted for other indicator kinds; the ring reads none of them.
enum class Sweep : uint8_t {};
enum class RippleDirection : uint8_t {};
enum class WaveOrigin : uint8_t {};

struct Options {
  float Size = 0;                       // element height in px; 0 or less: 20
  style::Color Color{};                 // the zero colour: the theme's text colour
  std::chrono::nanoseconds Duration{};  // one cycle; 0 or less: the kind's own
  std::function<bool()> Paused{};       // read in an effect; true holds the phase
  float FrameRate = 0;                  // above 0: repaint at about this rate
  loading::Easing Easing = loading::Easing::Linear;
  loading::Cap Cap = loading::Cap::Round;
  loading::Sweep Sweep{};
  RippleDirection Direction{};
  WaveOrigin Origin{};
};

// ---- internals of the indicator kinds, reachable for tests ----

// (x, y) → (a·x + c·y + e, b·x + d·y + f).
struct affine {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // This map after |n|: (m·n)(p) = m(n(p)).
  affine mul(const affine& n) const;
  std::array<float, 2> apply(float x, float y) const;
  float det() const { return a * d - b * c; }
  affine move(float dx, float dy) const;
  affine rotate(float degrees, float cx, float cy) const;
  affine scale(float sx, float sy, float cx, float cy) const;
  friend bool operator==(const affine&, const affine&) = default;
};

// A path whose points are mapped through m as they are appended.
struct shape {
  ui::Path path;
  affine m;

  // Empties the path and every option, keeping its buffers.
  void reset();
  void moveTo(float x, float y);
  void lineTo(float x, float y);
  void cube(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close() { path.Close(); }
  // An arc from angle a0 to a1 (radians, clockwise on screen), as at most one
  // cubic per quarter turn; the first point is a move or a line.
  void arc(bool moveFirst, float cx, float cy, float r, float a0, float a1);
};

// The CSS cubic-Bézier timing function through (x1, y1) and (x2, y2).
std::function<double(double)> bezier(double x1, double y1, double x2, double y2);
// The spinner's ease in-out.
double ease(double x);

struct drawing;
// One indicator kind: its cycle, its width over height, and its routine.
struct indicator {
  std::chrono::nanoseconds cycle{};
  float aspect = 1;
  void (*draw)(drawing&) = nullptr;
};

// What one paint hands to a kind's routine.
struct drawing {
  ui::Painter* p = nullptr;
  shape* sh = nullptr;
  float x = 0, y = 0, s = 0;  // the drawing box's left, top and height in px
  double cycles = 0;          // elapsed time over the cycle length
  style::Color color;
  const Options* o = nullptr;
  bool still = false;

  // The eased fraction of the current cycle (x itself when still).
  double turn(bool reverse, double x) const;
  // The angle of the current cycle in radians (x itself when still).
  double spin(bool reverse, double x) const;
  // |color| with its alpha scaled by |alpha|.
  style::Color alphaColor(float alpha) const;
  // Fills the shape's path.
  void fill(float alpha);
  // An arc of radius r and the given width from angle a0 to a1, on grid m.
  void stroke(const affine& m, float cx, float cy, float r, float width, float a0, float a1,
              float alpha);
  // Runs fn under a painter rotation by |angle| about m(cx, cy), handing it the
  // matrix to build the shape with.
  void turned(const affine& m, float cx, float cy, float angle,
              const std::function<void(const affine&)>& fn);
  // A rounded box (a border when width > 0) at (x, y) on grid m.
  void rounded(const affine& m, float x, float y, float w, float h, float radius, float width,
               float alpha);
  void roundedIn(const ui::Matrix& m, float w, float h, float radius, float width, float alpha);
};

// The ring's kind.
const indicator& ringKind();
void drawRing(drawing& d);

// Builds an indicator element of kind |k| in |c|.
ui::Element show(const ui::Context& c, const indicator& k, std::span<const Options> opts);

// A ring spinner in the current window.
template <typename... O>
  requires(std::same_as<O, Options> && ...)
ui::Element Ring(O... opts) {
  ui::Context c = ui::Current();
  const Options list[sizeof...(O) + 1] = {opts..., Options{}};
  return show(c, ringKind(), std::span<const Options>(list, sizeof...(O)));
}

}  // namespace vesk::loading

#endif  // FRAMEWORK_PLUGINS_LOADING_LOADING_H_
