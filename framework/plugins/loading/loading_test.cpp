/*
 * Tests the indicator from the inside out: the curve, matrix and arc helpers by their numbers,
 * then the recorded paint operations for placement and angle, and last the rendered pixels.
 * RingWin mounts one ring in a test window whose clock is moved by hand. Its readers look at the
 * painted scene, so a clock step or a signal change needs a frame before Turn or Track can show
 * it.
 */
#include "framework/plugins/loading/loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/style/options.h"
#include "framework/ui/engine.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/painter.h"

namespace vesk::loading {
namespace {

using std::chrono::milliseconds;
using ui::testing::PaintWin;
using ui::testing::Rgb;
constexpr double kPi = std::numbers::pi;

// A window showing one ring built by |make| (in the view) and painted once.
struct RingWin : PaintWin {
  ui::Element el;
  explicit RingWin(const std::function<ui::Element()>& make, bool still = false)
      : PaintWin(200, 120) {
    // Set before the mount, so that the very first paint already sees it.
    e.reduceMotion = still;
    e.mount([&] { el = make(); });
    Frame();
  }
  void Advance(std::chrono::nanoseconds d) {
    // The clock moves before the frame, since the paint takes its time from it.
    host.advance(d);
    Frame();
  }
  // The arc's mask op: the one glyph run of the ring.
  const scene::Op* Arc() const {
    for (const auto& op : Painted().Ops)
      if (op.Kind == scene::kOpGlyphs) return &op;
    return nullptr;
  }
  // The arc's start angle in turns, in [0, 1).
  double Turn() const {
    const scene::Op* op = Arc();
    if (!op) return -1;
    // The op carries the rotation with a uniform half scale, so A and B are cosine and sine times
    // the same factor, which atan2 ignores.
    double t = std::atan2(op->Transform.B, op->Transform.A) / (2 * kPi);
    // Moves the negative half of atan2's range up by one turn: -0.25 becomes 0.75.
    t -= std::floor(t);
    // Rounding can leave a resting arc a hair below a full turn; reading that as 0 keeps
    // comparisons with 0 simple.
    return t > 1 - 1e-6 ? 0 : t;
  }
  // The track's border op mapped to the window.
  std::optional<scene::Rect> Track() const {
    for (const auto& op : Painted().Ops)
      if (op.Kind == scene::kOpFill && op.Transform.Set) return op.Transform.Bounds(op.Rect);
    return std::nullopt;
  }
};

double TurnGap(double a, double b) {
  double d = std::fabs(a - b);
  // Takes the shorter way round the circle: 0.99 and 0.01 are 0.02 apart, not 0.98.
  return std::min(d, 1 - d);
}

TEST(Bezier, SolvesTheCurve) {
  // y at the parameter whose x is the input, from the parametric form itself.
  auto at = [](double x1, double y1, double x2, double y2, double t) {
    auto b = [t](double p1, double p2) {
      // The Bernstein form with end points 0 and 1: the term of the first point vanishes and that
      // of the last is t cubed.
      return 3 * p1 * t * (1 - t) * (1 - t) + 3 * p2 * t * t * (1 - t) + t * t * t;
    };
    return std::pair{b(x1, x2), b(y1, y2)};
  };
  struct Case {
    const char* name;
    double x1, y1, x2, y2, t;
  };
  const Case kCases[] = {
      {"the spinner's curve, Newton converges", 0.42, 0, 0.58, 1, 0.25},
      {"the spinner's curve near the end", 0.42, 0, 0.58, 1, 0.97},
      // x'(t) is 0 at t = 0.5, so Newton wanders and bisection has to finish.
      {"a flat inflection in x", 1, 0, 0, 1, 0.6357},
      {"a steep start", 0, 0.9, 0.1, 1, 0.05},
  };
  for (const auto& c : kCases) {
    // Picking t first gives an exact pair of x and y, so the solver is checked without needing a
    // second solver.
    const auto [x, y] = at(c.x1, c.y1, c.x2, c.y2, c.t);
    EXPECT_NEAR(bezier(c.x1, c.y1, c.x2, c.y2)(x), y, 1e-6) << c.name;
  }
  // Outside (0, 1) the input comes back unchanged.
  for (double x : {-0.5, 0.0, 1.0, 1.5}) EXPECT_EQ(ease(x), x) << x;
  EXPECT_NEAR(ease(0.5), 0.5, 1e-9);
  // The control points (0.42, 0) and (0.58, 1) mirror each other about the middle, so values at x
  // and 1 - x add up to 1.
  EXPECT_NEAR(ease(0.2) + ease(0.8), 1, 1e-7) << "the curve is symmetric";
}

TEST(Affine, Helpers) {
  const affine m{2, 0, 0, 2, 10, 20};
  struct Case {
    const char* name;
    affine got;
    float x, y, want_x, want_y;
  };
  // Worked by hand: the origin moves to (1, 2) and m takes it to (2·1 + 10, 2·2 + 20) = (12, 24).
  // The point one unit right of (1, 0) lands one unit below it. Scaling about (5, 5) sends (6, 6)
  // to (5 + 2, 5 + 3).
  const Case kCases[] = {
      {"move happens before m", m.move(1, 2), 0, 0, 12, 24},
      {"rotate a quarter turn about (1, 0)", affine{}.rotate(90, 1, 0), 2, 0, 1, 1},
      {"scale about a centre keeps it", affine{}.scale(2, 3, 5, 5), 5, 5, 5, 5},
      {"scale about a centre", affine{}.scale(2, 3, 5, 5), 6, 6, 7, 8},
  };
  for (const auto& c : kCases) {
    const auto p = c.got.apply(c.x, c.y);
    EXPECT_NEAR(p[0], c.want_x, 1e-5) << c.name;
    EXPECT_NEAR(p[1], c.want_y, 1e-5) << c.name;
  }
}

TEST(ShapeArc, SplitsIntoCubicsOnTheCircle) {
  struct Case {
    const char* name;
    bool move;
    float a0, a1;
    size_t want_cubics;
  };
  // The quarter and the full turn divide exactly in float, because scaling by a power of two loses
  // no bits. The piece counts are therefore 1 and 4, with no extra sliver from rounding up.
  const Case kCases[] = {
      {"the ring's arc is just over a quarter", true, 0, 1.6f, 2},
      {"one quarter", true, 0, static_cast<float>(kPi / 2), 1},
      {"a full turn", true, 0, static_cast<float>(2 * kPi), 4},
      {"backwards, after a line", false, 1.6f, 0, 2},
      {"an empty sweep adds no segment", true, 1, 1, 0},
  };
  const affine m{2, 0, 0, 2, 100, 50};  // points land at 2·p + (100, 50)
  for (const auto& c : kCases) {
    shape sh;
    sh.m = m;
    sh.arc(c.move, 12, 12, 10, c.a0, c.a1);
    const auto cmds = sh.path.cmds();
    // One command more than the cubics: the leading move (op 0) or line (op 1).
    ASSERT_EQ(cmds.size(), c.want_cubics + 1) << c.name;
    EXPECT_EQ(cmds[0].op, c.move ? 0 : 1) << c.name;
    auto onCircle = [&](ui::pathPt p) {
      // Undoes m, so that distances are in grid units and can be compared with the radius of 10.
      return std::hypot((p[0] - 100) / 2 - 12, (p[1] - 50) / 2 - 12);
    };
    EXPECT_NEAR(cmds[0].pts[0][0], 100 + 2 * (12 + 10 * std::cos(c.a0)), 1e-4) << c.name;
    ui::pathPt from = cmds[0].pts[0];
    for (size_t i = 1; i < cmds.size(); i++) {
      ASSERT_EQ(cmds[i].op, 3) << c.name;
      const auto& [c1, c2, to] = cmds[i].pts;
      // The point of the cubic at its middle parameter. A wrong handle length shows up here, while
      // both end points would still lie on the circle.
      const ui::pathPt mid{(from[0] + 3 * c1[0] + 3 * c2[0] + to[0]) / 8,
                           (from[1] + 3 * c1[1] + 3 * c2[1] + to[1]) / 8};
      EXPECT_NEAR(onCircle(mid), 10, 0.01) << c.name << " segment " << i;
      EXPECT_NEAR(onCircle(to), 10, 1e-4) << c.name << " segment " << i;
      from = to;
    }
    const auto end = sh.m.apply(12 + 10 * std::cos(c.a1), 12 + 10 * std::sin(c.a1));
    EXPECT_NEAR(from[0], end[0], 1e-3) << c.name;
    EXPECT_NEAR(from[1], end[1], 1e-3) << c.name;
  }
}

TEST(Ring, ElementAndDrawingBox) {
  struct Case {
    const char* name;
    Options o;
    float style_w;  // 0: the ring's own width
    float want_w, want_h;
    float box_dx, box_s;  // the drawing box against the element
  };
  // In the last case the element is 60 wide but 16 high, so the height limits the ring and (60 -
  // 16) / 2 = 22 px remain on each side.
  const Case kCases[] = {
      {"size 0 falls back to 20", Options{}, 0, 20, 20, 0, 20},
      {"negative size falls back to 20", Options{.Size = -3}, 0, 20, 20, 0, 20},
      {"size 17", Options{.Size = 17}, 0, 17, 17, 0, 17},
      {"laid out wider keeps the ring square and centred", Options{.Size = 16}, 60, 60, 16, 22, 16},
  };
  for (const auto& c : kCases) {
    RingWin w([&] {
      ui::Element el = Ring(c.o);
      // Applied after Ring has set its base style, so this width wins over the ring's own.
      if (c.style_w > 0) el.Style({style::Width(c.style_w)});
      return el;
    });
    const scene::Rect b = w.el.Bounds();
    EXPECT_EQ(b.W, c.want_w) << c.name;
    EXPECT_EQ(b.H, c.want_h) << c.name;
    EXPECT_EQ(w.X(w.el.id).role, 8) << c.name;
    const auto track = w.Track();
    ASSERT_TRUE(track) << c.name;
    // The track is 22.5 units of the 24-unit grid, 0.75 units in.
    const float u = c.box_s / 24;
    // The tolerance leaves room for snapping to eighths of a grid unit, which is under an eighth
    // of a pixel here because u stays below 1. Width and height have two snapped edges, hence
    // twice as much below.
    EXPECT_NEAR(track->X, b.X + c.box_dx + 0.75f * u, 0.13f) << c.name;
    EXPECT_NEAR(track->Y, b.Y + 0.75f * u, 0.13f) << c.name;
    EXPECT_NEAR(track->W, 22.5f * u, 0.25f) << c.name;
    EXPECT_NEAR(track->H, 22.5f * u, 0.25f) << c.name;
  }
}

TEST(Ring, TimingAndEasing) {
  struct Case {
    const char* name;
    Options o;
    milliseconds at;
    double want_turn;
  };
  // Times are chosen against the cycle: 1000 ms over 800 ms is 1.25 turns, which shows as 0.25,
  // and 100 ms of a 400 ms cycle is again a quarter.
  const Case kCases[] = {
      {"linear: a quarter of the 800 ms turn", Options{}, milliseconds(200), 0.25},
      {"linear wraps into the next turn", Options{}, milliseconds(1000), 0.25},
      {"ease in-out at a quarter", Options{.Easing = Easing::InOut}, milliseconds(200), ease(0.25)},
      {"ease in-out halfway", Options{.Easing = Easing::InOut}, milliseconds(400), 0.5},
      {"two turns a cycle", Options{.Easing = Easing::InOutLinear}, milliseconds(200),
       ease(0.25) + 0.25},
      {"own duration", Options{.Duration = milliseconds(400)}, milliseconds(100), 0.25},
      {"a negative duration is the ring's own", Options{.Duration = milliseconds(-5)},
       milliseconds(200), 0.25},
  };
  for (const auto& c : kCases) {
    RingWin w([&] { return Ring(c.o); });
    EXPECT_NEAR(w.Turn(), 0, 1e-6) << c.name;
    w.Advance(c.at);
    // Wrapped into one turn, as Turn reports no whole turns.
    double want = c.want_turn - std::floor(c.want_turn);
    EXPECT_LT(TurnGap(w.Turn(), want), 1e-5) << c.name << ": " << w.Turn();
  }
}

TEST(Ring, PauseHoldsThePhase) {
  auto paused = reactive::NewSignal(false);
  RingWin w([&] { return Ring(Options{.Paused = [paused] { return paused.Get(); }}); });
  w.Advance(milliseconds(200));
  EXPECT_NEAR(w.Turn(), 0.25, 1e-5);

  paused.Set(true);
  // The signal only changes the flag; this paint is the one that stores the 200 ms.
  w.Frame();
  EXPECT_TRUE(w.e.nextPaint.empty()) << "a paused ring asks for no frames";
  // A clock still running would stand at 2200 ms, or 2.75 turns, and show 0.75.
  w.Advance(milliseconds(2000));
  EXPECT_NEAR(w.Turn(), 0.25, 1e-5);

  paused.Set(false);
  // Resuming sets the start to 2200 - 200 = 2000 ms, so this paint still shows 200 ms.
  w.Frame();
  EXPECT_NEAR(w.Turn(), 0.25, 1e-5) << "resumes from the held angle";
  EXPECT_FALSE(w.e.nextPaint.empty());
  w.Advance(milliseconds(100));
  // 2300 - 2000 = 300 ms, and 300 / 800 = 0.375.
  EXPECT_NEAR(w.Turn(), 0.375, 1e-5);
}

TEST(Ring, ReduceMotionIsStill) {
  RingWin w([] { return Ring(); }, true);
  EXPECT_NEAR(w.Turn(), 0, 1e-6) << "the arc rests at three o'clock";
  EXPECT_TRUE(w.e.nextPaint.empty());
  // Neither a next frame nor a timer may be pending, or a still ring would keep waking the window.
  EXPECT_EQ(w.host.liveWakeUps(), 0u);
  // Turning it off continues from the running clock, not a held phase.
  w.host.advance(milliseconds(200));
  w.e.reduceMotion = false;
  // The still ring asked for no frame, so the repaint has to be requested by hand.
  w.el.Repaint();
  w.Frame();
  EXPECT_NEAR(w.Turn(), 0.25, 1e-5);
  EXPECT_FALSE(w.e.nextPaint.empty());
}

TEST(Ring, FrameRatePacesRepaints) {
  struct Case {
    const char* name;
    float rate;
    bool want_next_frame;
    size_t want_wake_ups;
  };
  // The two ways of asking for a repaint leave different traces: without a rate the element joins
  // the next paint, with one the host holds a single timed wake-up.
  const Case kCases[] = {
      {"every frame", 0, true, 0},
      {"30 a second on a display of unknown rate", 30, false, 1},
  };
  for (const auto& c : kCases) {
    RingWin w([&] { return Ring(Options{.FrameRate = c.rate}); });
    EXPECT_EQ(!w.e.nextPaint.empty(), c.want_next_frame) << c.name;
    EXPECT_EQ(w.host.liveWakeUps(), c.want_wake_ups) << c.name;
  }
}

// Pixels of a still 96-pixel ring (u = 4: track radii 35 to 45, arc band 35
// to 45 from angle 0 to 1.6) in opaque blue.
TEST(Ring, Pixels) {
  struct Case {
    const char* name;
    Cap cap;
  };
  const Case kCases[] = {
      {"round ends", Cap::Round},
      {"flat band", Cap::Band},
  };
  for (const auto& c : kCases) {
    RingWin w([&] { return Ring(Options{.Size = 96, .Color = Rgb(0, 0, 255), .Cap = c.cap}); },
              true);
    const auto img = ui::testing::DrawScene(w.Painted());
    const scene::Rect b = w.el.Bounds();
    // Opaque blue has no red and the background has plenty, so the red byte falls as coverage
    // rises. The angle is measured from the ring's centre, 48 pixels in from each side.
    auto red = [&](float r, float a) {
      const int x = static_cast<int>(b.X + 48 + r * std::cos(a));
      const int y = static_cast<int>(b.Y + 48 + r * std::sin(a));
      return img.pix[4 * (y * img.w + x)];
    };
    const int bg = red(0, 0);
    EXPECT_GT(bg, 200) << c.name << ": the centre shows the background";
    // 0.8 is half of the 1.6 radian sweep, far from both ends, so the cap style plays no part.
    EXPECT_LT(red(40, 0.8f), 20) << c.name << ": the arc's middle";
    EXPECT_LT(red(36.5f, 0.8f), 40) << c.name << ": the arc's inner edge";
    EXPECT_LT(red(43.5f, 0.8f), 40) << c.name << ": the arc's outer edge";
    EXPECT_GT(red(47.5f, 0.8f), bg - 10) << c.name << ": outside the ring";
    // 3.5 radians lies beyond the arc, where only the track is painted; blue at 20 % leaves 80 %
    // of the background's red.
    const int track = red(40, 3.5f);
    EXPECT_NEAR(track, bg * 0.8, 12) << c.name << ": the track at 20 %";
    // 3 pixels past the end along the circle: inside a round cap only.
    const int past = red(40, 1.6f + 3.0f / 40);
    // A round cap on a 10-pixel stroke reaches 5 pixels beyond the end and covers this point,
    // while the band stops at 1.6 and leaves the bare track.
    if (c.cap == Cap::Round) {
      EXPECT_LT(past, 60) << c.name;
    } else {
      EXPECT_NEAR(past, track, 12) << c.name;
    }
  }
}

TEST(Ring, ZeroSizeBoxDrawsNothingVisible) {
  PaintWin w(40, 40);
  const ui::nodeID n = w.Box(w.e.root, ui::testing::Sized(20, 20));
  shape sh;
  const Options o;
  // Calls the routine directly from a box with a real size, so the zero comes only from the
  // drawing's own s.
  w.X(n).draw = [&](ui::Painter& p, const scene::Rect&) {
    drawing d;
    d.p = &p;
    d.sh = &sh;
    d.x = 10;
    d.y = 10;
    // The grid unit becomes 0: the track is skipped for its zero determinant, but the arc still
    // goes through the rotation with its points collapsed onto the pivot, where a division by
    // scale could yield NaN.
    d.s = 0;
    d.cycles = 0.3;
    d.color = Rgb(0, 0, 255);
    d.o = &o;
    drawRing(d);
  };
  w.Frame();
  const scene::Scene& s = w.Painted();
  for (const auto& op : s.Ops) {
    for (float v : {op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H, op.Transform.A, op.Transform.B,
                    op.Transform.C, op.Transform.D, op.Transform.X, op.Transform.Y})
      EXPECT_TRUE(std::isfinite(v)) << "op kind " << int(op.Kind);
  }
  for (const auto& g : s.Glyphs)
    for (float v : {g.X, g.Y, g.W, g.H}) EXPECT_TRUE(std::isfinite(v));
  const auto img = ui::testing::DrawScene(s);
  for (size_t i = 0; i + 3 < img.pix.size(); i += 4)
    ASSERT_EQ(img.pix[i], img.pix[0]) << "pixel " << i / 4 << " was painted";
  // The shape is refilled in place on every paint.
  const auto* before = sh.path.cmds().data();
  w.FrameFresh();
  // An unchanged address shows that reset emptied the path without giving up its buffer.
  EXPECT_EQ(sh.path.cmds().data(), before);
}

TEST(Ring, Raises) {
  try {
    (void)Ring();
    ADD_FAILURE() << "no raise outside a window";
  } catch (const Misuse& m) {
    EXPECT_EQ(std::string(m.what()),
              "ui.Current called outside a window: call it while a view is made or while the "
              "window's handlers and effects run, and give goroutines the context they need");
  }
  // The second check needs a window: Ring asks for the current context before show counts the
  // options, so outside one the other error would come first.
  PaintWin w;
  std::string error;
  w.e.mount([&] {
    try {
      Ring(Options{}, Options{.Size = 3});
    } catch (const Misuse& m) {
      error = m.what();
    }
  });
  EXPECT_EQ(error, "loading: at most one Options");
}

}  // namespace
}  // namespace vesk::loading
