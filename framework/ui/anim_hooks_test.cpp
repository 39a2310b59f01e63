/*
 * Checks matrix composition and the hooks a custom paint callback can use: repaint requests, the
 * paint clock and the scoped transform. Most hook tests put a callback in a one-box window, run
 * frames and count how often the box is drawn. Time moves only when a test advances the host's
 * clock, and due timers run on fireDue, so delays are checked exactly. A request made in a paint
 * shows up as a draw in a later frame, which is why the tests run extra frames before they compare
 * counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "framework/ui/engine.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing::Filled;
using testing::PaintWin;
using testing::Rgb;

// Applies m to a point with the perspective divide, independently of the engine's own mapping. The
// caller must pick a point where w is not zero.
std::pair<float, float> Map(const Matrix& m, float x, float y) {
  const float w = m.G * x + m.H * y + 1;
  return {(m.A * x + m.C * y + m.X) / w, (m.B * x + m.D * y + m.Y) / w};
}

TEST(Matrix, Then) {
  struct Case {
    const char* name;
    Matrix first, next;
    float x, y, want_x, want_y;
  };
  // The first two cases differ only in order: (1 + 10) * 2 = 22 against 1 * 2 + 10 = 12. In the
  // perspective case x = 1 moves to 2, w becomes 2 + 1 = 3, and the result is 2/3.
  const Case kCases[] = {
      {"translate then scale", Matrix::Translate(10, 0), Matrix::Scale(2, 2), 1, 0, 22, 0},
      {"scale then translate", Matrix::Scale(2, 2), Matrix::Translate(10, 0), 1, 0, 12, 0},
      {"identity first", Matrix::Identity(), Matrix::Translate(3, 4), 1, 1, 4, 5},
      {"perspective after translate", Matrix::Translate(1, 0), Matrix{1, 0, 0, 1, 0, 0, 1, 0}, 1,
       0, 2.0f / 3, 0},
  };
  for (const auto& c : kCases) {
    const auto [x, y] = Map(c.first.Then(c.next), c.x, c.y);
    EXPECT_NEAR(x, c.want_x, 1e-5) << c.name;
    EXPECT_NEAR(y, c.want_y, 1e-5) << c.name;
  }
  // The bottom-right entry of the product is -1 + 1: nothing to divide by.
  EXPECT_EQ(Matrix::Translate(-1, 0).Then(Matrix{1, 0, 0, 1, 0, 0, 1, 0}),
            (Matrix{0, 0, 0, 0, 0, 0, 0, 0}));
}

// A window with one custom-painted box whose paint callback the test supplies.
struct HookWin : PaintWin {
  nodeID box = 0;
  int draws = 0;
  std::function<void(Painter&)> paint;
  HookWin() {
    box = Box(e.root, Filled(40, 20, Rgb(255, 0, 0)));
    // The count goes up before the callback runs, so a callback that asks for nothing still counts
    // as a draw.
    X(box).draw = [this](Painter& p, const scene::Rect& r) {
      draws++;
      if (paint) paint(p);
      p.Fill(r.X, r.Y, 4, 4, 0, Rgb(0, 0, 0));
    };
    Frame();
    // The first frame's draw is dropped, so a test's counts start at its own Repaint.
    draws = 0;
  }
  void Repaint() {
    e.mark(box, kDirtyPaint);
    Frame();
  }
};

TEST(PainterHooks, AnimationFrame) {
  struct Case {
    const char* name;
    bool copying;
    int want_draws;  // over three frames after the request
  };
  const Case kCases[] = {
      {"asks once", false, 2},
      {"while copying a cached element", true, 1},
  };
  // The callback asks only in its first draw. That draw and the one it asked for make 2, and the
  // third frame adds none; with copying set the request is ignored and the count stays at 1.
  for (const auto& c : kCases) {
    HookWin w;
    bool asked = false;
    w.paint = [&](Painter& p) {
      if (asked) return;
      asked = true;
      const bool was = p.copying;
      p.copying = c.copying;
      p.AnimationFrame();
      p.copying = was;
    };
    w.Repaint();
    w.Frame();
    w.Frame();
    EXPECT_EQ(w.draws, c.want_draws) << c.name;
    EXPECT_TRUE(w.e.nextPaint.empty()) << c.name;
  }
  // Outside an element's paint nothing is listed.
  HookWin w;
  w.e.painter.AnimationFrame();
  EXPECT_TRUE(w.e.nextPaint.empty());
}

TEST(PainterHooks, AnimationFrameAsksAheadOnlyWhenTheHostCan) {
  for (bool can : {false, true}) {
    HookWin w;
    w.host.frameAheadOn = can;
    // Starts at -1 so that a callback that never ran matches neither expected value.
    int during = -1;
    w.paint = [&](Painter& p) {
      const int before = w.host.frameRequests;
      p.AnimationFrame();
      during = w.host.frameRequests - before;
    };
    w.Repaint();
    EXPECT_EQ(during, can ? 1 : 0) << can;
    // The request is listed either way, so a frame is still due when the host cannot be asked
    // ahead.
    EXPECT_TRUE(w.e.needsFrame()) << can;
  }
}

TEST(PainterHooks, AnimationFrameForARemovedNode) {
  HookWin w;
  w.paint = [](Painter& p) { p.AnimationFrame(); };
  w.Repaint();
  w.paint = nullptr;
  // The node goes after its request was listed but before the frame that would serve it, so the
  // count stays at the first draw.
  w.e.remove(w.box);
  w.Frame();
  EXPECT_EQ(w.draws, 1);
}

TEST(PainterHooks, RepaintAgainMarksOnlyLiveEntries) {
  struct Case {
    const char* name;
    int genDelta;  // the recorded generation against the node's
    bool retire;
    bool marked;
  };
  const Case cases[] = {
      {"a live node repaints", 0, false, true},
      {"another generation of the id does not", -1, false, false},
      {"a retired node does not", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Win w;
    nodeID box = w.Box(w.e.root);
    // Cleared so that a repaint bit found below can only come from repaintAgain.
    w.e.n(box).dirty = 0;
    w.e.n(w.e.root).dirty = 0;
    w.e.nextPaint.emplace_back(box, w.e.n(box).gen + c.genDelta);
    if (c.retire) w.e.n(box).flags |= kRetired;
    w.e.repaintAgain();
    EXPECT_EQ((w.e.n(box).dirty & kDirtyRepaint) != 0, c.marked);
    EXPECT_TRUE(w.e.nextPaint.empty());  // taken, so a paint may ask again
  }
}

TEST(PainterHooks, RepaintAfterEarliestWins) {
  struct Case {
    const char* name;
    std::vector<milliseconds> delays;
    milliseconds want;
  };
  const Case kCases[] = {
      {"long then short", {milliseconds(1000), milliseconds(100)}, milliseconds(100)},
      {"short then long", {milliseconds(100), milliseconds(1000)}, milliseconds(100)},
      {"negative counts as zero", {milliseconds(-50)}, milliseconds(0)},
  };
  for (const auto& c : kCases) {
    HookWin w;
    bool asked = false;
    // Asking only once keeps the timed repaint from setting another timer. Whichever order the
    // delays come in, one timer is left, at the earlier time.
    w.paint = [&](Painter& p) {
      if (asked) return;
      asked = true;
      for (auto d : c.delays) p.RepaintAfter(d);
    };
    const Time t0 = w.host.now();
    w.Repaint();
    ASSERT_EQ(w.e.timers.size(), 1u) << c.name;
    EXPECT_EQ(w.e.timers[0]->at, t0 + c.want) << c.name;
    w.host.advance(c.want);
    w.host.fireDue();
    w.Frame();
    // One draw from Repaint and one from the timer.
    EXPECT_EQ(w.draws, 2) << c.name;
  }
}

// A delay past the clock's range never comes due, and a shorter one asked
// later still wins; the wrapped sum looked earlier than any real time.
TEST(PainterHooks, RepaintAfterAHugeDelayWaits) {
  HookWin w;
  std::vector<std::chrono::nanoseconds> ask{std::chrono::nanoseconds::max()};
  w.paint = [&](Painter& p) {
    for (auto d : ask) p.RepaintAfter(d);
    ask.clear();
  };
  // Moves the clock on first, so that adding the largest delay to it would pass the end of the
  // range.
  w.host.advance(std::chrono::hours(1));
  w.Repaint();
  ASSERT_EQ(w.e.timers.size(), 1u);
  EXPECT_GT(w.e.timers[0]->at, w.host.now() + std::chrono::hours(24 * 365 * 100));
  w.host.advance(std::chrono::hours(24 * 365));
  w.host.fireDue();
  w.Frame();
  EXPECT_EQ(w.draws, 1);

  // The far-off request is still pending here; the new one is earlier, so it takes its place and
  // the timer count stays at one.
  ask = {milliseconds(100)};
  w.Repaint();
  const Time asked = w.host.now();
  ASSERT_EQ(w.e.timers.size(), 1u);
  EXPECT_EQ(w.e.timers[0]->at, asked + milliseconds(100));
  w.host.advance(milliseconds(100));
  w.host.fireDue();
  w.Frame();
  // The first Repaint, the second one and the timer's repaint.
  EXPECT_EQ(w.draws, 3);
}

TEST(PainterHooks, RepaintAfterForAReusedID) {
  HookWin w;
  w.paint = [](Painter& p) { p.RepaintAfter(milliseconds(10)); };
  w.Repaint();
  w.paint = nullptr;
  const nodeID old = w.box;
  w.e.remove(old);
  w.e.recycle();
  const nodeID again = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 255)));
  ASSERT_EQ(again, old) << "the fixture expects the id to be reused";
  // Uses up the new node's own first paint, so any dirty bit seen after the timer fires would come
  // from the old node's request.
  w.Frame();
  w.host.advance(milliseconds(10));
  w.host.fireDue();
  EXPECT_FALSE(w.N(again).dirty & kFrameDirty);
}

TEST(PainterHooks, Now) {
  HookWin w;
  w.host.advance(milliseconds(5));
  EXPECT_EQ(w.e.painter.Now(), w.host.now());
  Time seen{};
  w.paint = [&](Painter& p) { seen = p.Now(); };
  // The frame is given a time 3 ms behind the host's clock, so the callback can tell the two
  // apart: inside a paint, Now gives the frame's time.
  const Time frame_at = w.host.now() - milliseconds(3);
  w.e.mark(w.box, kDirtyPaint);
  w.e.frame(frame_at);
  EXPECT_EQ(seen, frame_at);
}

TEST(PainterHooks, Transform) {
  struct Case {
    const char* name;
    Matrix m;
    float scale;
    float want_x;  // where a point at x = 0 of the box lands, in pixels
  };
  const Case kCases[] = {
      {"identity", Matrix::Identity(), 1, 0},
      {"translate at scale 1", Matrix::Translate(10, 0), 1, 10},
      {"translate at scale 2", Matrix::Translate(10, 0), 2, 20},
  };
  for (const auto& c : kCases) {
    HookWin w;
    w.e.setSize(200, 120, c.scale);
    w.Frame();
    scene::Rect inner_clip{};
    scene::Op drawn{};
    w.paint = [&](Painter& p) {
      const scene::Affine xf = p.xf;
      const scene::Rect clip = p.clip;
      p.Transform(c.m, [&] {
        inner_clip = p.clip;
        // Remembers where the next op will land, so the fill made under the transform can be read
        // back.
        const size_t before = p.s->Ops.size();
        p.Fill(0, 0, 4, 4, 0, Rgb(0, 0, 0));
        drawn = p.s->Ops[before];
      });
      EXPECT_TRUE(p.xf.Equal(xf)) << c.name;
      EXPECT_TRUE(sameRect(p.clip, clip)) << c.name;
    };
    w.Repaint();
    const scene::PointF at = drawn.Transform.Set ? drawn.Transform.Point(drawn.Rect.X, drawn.Rect.Y)
                                                 : scene::PointF{drawn.Rect.X, drawn.Rect.Y};
    EXPECT_NEAR(at.X, c.want_x, 1e-4) << c.name;
    // An unbounded clip has no edge to compare. A bounded one is seen from inside the moved body:
    // shifted by 10, its left edge reads -10, at scale 2 as well, since the clip is not in pixels.
    if (!isEverywhere(inner_clip)) {
      EXPECT_NEAR(inner_clip.X, -c.m.X, 1e-4) << c.name;
    }
  }
}

TEST(PainterHooks, TransformRestoresWhenTheBodyThrows) {
  HookWin w;
  w.paint = [](Painter& p) {
    const scene::Affine xf = p.xf;
    const scene::Rect clip = p.clip;
    // The throw is caught inside the callback, so the painter can be examined right after
    // unwinding has put its state back.
    EXPECT_THROW(p.Transform(Matrix::Scale(3, 3), [] { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(p.xf.Equal(xf));
    EXPECT_TRUE(sameRect(p.clip, clip));
  };
  w.Repaint();
  EXPECT_EQ(w.draws, 1);
}

}  // namespace
}  // namespace vesk::ui
