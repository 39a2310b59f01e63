#include "framework/ui/motion_match.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "framework/internal/reactive/signal.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/element.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_testing.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using testing::Window;
namespace s = style;

const style::Color kRed = style::RGBA(255, 0, 0, 1), kBlue = style::RGBA(0, 0, 255, 1),
                   kGreen = style::RGBA(0, 255, 0, 1);

Transition Keyed(const char* key, bool fly, int ms = 200) {
  Transition t;
  t.Animation = Animation{.Duration = milliseconds(ms), .Ease = Linear};
  t.Match = key;
  t.Fly = fly;
  t.Opacity = true;
  return t;
}

// The last fill of |c| in the presented scene, as drawn: its rectangle through
// its transform, in dips (the test window's scale is 1).
struct drawnFill {
  bool found = false;
  scene::Rect r;
  uint8_t alpha = 0;
};
drawnFill FillOf(Window& w, style::Color c) {
  drawnFill out;
  for (const scene::Op& op : w.e->prev.Ops) {
    if (op.Kind != scene::kOpFill || op.Color.R != c.R || op.Color.G != c.G || op.Color.B != c.B) continue;
    out.found = true;
    out.r = op.Transform.Set ? op.Transform.Bounds(op.Rect) : op.Rect;
    out.alpha = op.Color.A;
  }
  return out;
}

void ExpectRect(const scene::Rect& got, const scene::Rect& want, const std::string& what) {
  EXPECT_NEAR(got.X, want.X, 0.05) << what;
  EXPECT_NEAR(got.Y, want.Y, 0.05) << what;
  EXPECT_NEAR(got.W, want.W, 0.05) << what;
  EXPECT_NEAR(got.H, want.H, 0.05) << what;
}

// A source that stays on screen is untouched; the destination takes off from
// its box and lands on its own, with or without being lifted.
TEST(MatchedGeometry, DestinationFliesFromTheSourceBox) {
  struct Case {
    const char* name;
    bool fly;
  };
  const Case kCases[] = {{"flying", true}, {"not flying", false}};
  for (const auto& c : kCases) {
    auto open = reactive::NewSignal(false);
    Element src, dst;
    Window w([&] {
      Column().Children([&] {
        src = Box().Style({s::Width(40), s::Height(20), s::Background(kRed), Animate(Keyed("card", c.fly))});
        Show(open, [&] {
          dst = Box().Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", c.fly))});
        });
      });
    });
    w.Step(16);
    w.Handle([&] { open.Set(true); });
    w.Frame();
    ASSERT_NE(matchOf(*w.e, dst.id), nullptr) << c.name;
    EXPECT_EQ(w.e->n(dst.id).lifted, c.fly) << c.name;
    EXPECT_EQ(matchOf(*w.e, src.id), nullptr) << c.name << ": the source stays as it is";
    struct At {
      int ms;
      scene::Rect want;
    };
    // From (0, 0, 40, 20) to (0, 20, 100, 60) over 200 ms, linearly.
    const At kAt[] = {{0, {0, 0, 40, 20}}, {100, {0, 10, 70, 40}}, {100, {0, 20, 100, 60}}};
    for (const At& a : kAt) {
      if (a.ms) w.Step(a.ms);
      ExpectRect(shownRect(*w.e, dst.id), a.want, std::string(c.name) + " shown");
      const drawnFill f = FillOf(w, kBlue);
      ASSERT_TRUE(f.found) << c.name;
      ExpectRect(f.r, a.want, std::string(c.name) + " drawn");
    }
    w.Step(16);
    EXPECT_EQ(matchOf(*w.e, dst.id), nullptr) << c.name << ": landed";
    EXPECT_FALSE(w.e->n(dst.id).lifted) << c.name;
    EXPECT_FALSE(w.Moving(dst)) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
