#include "framework/ui/motion_match.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "framework/internal/reactive/signal.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/element.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_testing.h"
#include "framework/ui/text_node.h"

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


// A flight whose progress ends while its size is already within a fraction of
// a pixel of the target lands at once; that last jump of the size must not set
// off layout moves of the children, as the end of any size animation does not.
TEST(MatchedGeometry, LandingFlightStartsNoChildGlide) {
  auto open = reactive::NewSignal(false);
  Transition moves;
  moves.Animation = Animation{.Duration = milliseconds(100), .Ease = Linear};
  moves.Position = true;
  Element dst, below;
  Window w([&] {
    Column().Children([&] {
      Box().Style({s::Width(40), s::Height(20), s::Background(kRed), Animate(Keyed("card", true))});
      Show(open, [&] {
        dst = Column().Style({s::Width(100), s::Height(60), Animate(Keyed("card", true))}).Children([&] {
          Box().Style({s::Height(s::Percent(50))});
          below = Box().Style({s::Height(5), Animate(moves)});
        });
      });
    });
  });
  w.Step(16);
  w.Handle([&] { open.Set(true); });
  w.Frame();
  ASSERT_NE(matchOf(*w.e, dst.id), nullptr);
  // 199.5 ms into the 200 ms flight the size is 99.85 by 59.9.
  w.host.advance(std::chrono::microseconds(199500));
  w.Frame();
  ASSERT_TRUE(w.Moving(dst));
  EXPECT_FALSE(w.Moving(below));
  w.Step(1);
  EXPECT_EQ(matchOf(*w.e, dst.id), nullptr) << "landed";
  EXPECT_FLOAT_EQ(w.e->n(dst.id).h, 60);
  EXPECT_FALSE(w.Moving(below)) << "the child glides for a twentieth of a pixel";
  EXPECT_FALSE(w.e->needsFrame());
}

struct NoEquality {
  int v;
};
static_assert(std::is_constructible_v<matchKey, int> && std::is_constructible_v<matchKey, std::string>);
static_assert(!std::is_constructible_v<matchKey, NoEquality>, "a key must be comparable");

TEST(MatchedGeometry, Keys) {
  struct Case {
    matchKey a, b;
    bool same;
  };
  const Case kCases[] = {
      {"card", std::string("card"), true}, {"card", "list", false}, {7, 7, true},
      {7, 7L, false},  // types differ
      {matchKey{}, matchKey{}, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.a == c.b, c.same);
    if (c.same) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
  }
}

TEST(MatchedGeometry, Angles) {
  struct Case {
    float a, b, want;
  };
  // The start angle equal to a modulo 360 that is nearest to the target.
  const Case kTurns[] = {{350, 10, -10}, {10, 350, 370}, {-170, 170, 190}, {90, 0, 90}, {720, 0, 0}, {180, 0, 180}};
  for (const auto& c : kTurns) EXPECT_FLOAT_EQ(nearTurn(c.a, c.b), c.want) << c.a << " near " << c.b;
  struct Pixels {
    float a, b, scale, want;
  };
  // What is left of a whole device pixel between a follower and its lead.
  const Pixels kPixels[] = {{10.3f, 0, 1, 0.3f}, {10.5f, 0, 1, -0.5f}, {10.25f, 0, 2, -0.25f},
                            {3, 1, 1.5f, 0}, {5.2f, 1, 0, 0}, {-0.5f, 0, 1, 0.5f}};
  for (const auto& c : kPixels)
    EXPECT_NEAR(pixelsLeft(c.a, c.b, c.scale), c.want, 1e-5) << c.a << " from " << c.b << " at " << c.scale;
}

// The flight's shown style: a follower fades out in the second half, the
// destination fades in along a quarter circle while a follower shows, and a
// scaled destination's corners are drawn by the inverse of its scale.
TEST(MatchedGeometry, AdjustedStyles) {
  auto lead = std::make_shared<matchState>();
  lead->hasK = true;
  auto follower = std::make_shared<matchState>();
  follower->lead = lead;
  follower->alpha = 0.6f;
  lead->src = {1, 1};
  lead->srcMS = follower;
  motionState r;
  struct Case {
    float p;
    float follower, destination;
  };
  const Case kCases[] = {{0, 0.6f, 0},    {0.25f, 0.6f, 0.8660254f}, {0.5f, 0.6f, 1},
                         {0.725f, 0.3f, 1}, {0.95f, 0, 1},             {1, 0, 1}};
  for (const auto& c : kCases) {
    lead->k.value[0] = c.p;
    cstyle f{}, d{};
    adjustMatch(*follower, f, r);
    adjustMatch(*lead, d, r);
    EXPECT_NEAR(f.Opacity.v, c.follower, 1e-5) << "follower at " << c.p;
    EXPECT_TRUE(f.Opacity.set);
    EXPECT_NEAR(d.Opacity.v, c.destination, 1e-5) << "destination at " << c.p;
  }
  follower->hide = true;
  lead->k.value[0] = 0.25f;
  cstyle f{}, d{};
  d.Opacity = {0.5f, true, {}};
  adjustMatch(*follower, f, r);
  adjustMatch(*lead, d, r);
  EXPECT_EQ(f.Opacity.v, 0) << "a hidden follower";
  EXPECT_EQ(d.Opacity.v, 0.5f) << "no visible follower: the destination keeps its own opacity";

  auto held = std::make_shared<matchState>();
  held->hold = true;
  cstyle h{};
  adjustMatch(*held, h, r);
  EXPECT_EQ(h.Opacity.v, 0);
  EXPECT_TRUE(h.Opacity.set);

  matchState scaled;
  scaled.scaled = true;
  scaled.w0 = 200, scaled.h0 = 100;
  track size{};
  r.tracks[kSlotSize] = &size;
  r.w = 100, r.h = 50;
  cstyle card{};
  card.Radius = 12;
  adjustMatch(scaled, card, r);
  EXPECT_FLOAT_EQ(card.Radius, 24) << "shown at half its size, so drawn at twice the radius";
  cstyle corners{};
  corners.Corners = {12, 0, 6, 0, true, {}};
  adjustMatch(scaled, corners, r);
  EXPECT_FLOAT_EQ(corners.Corners.TopLeft, 24);
  EXPECT_FLOAT_EQ(corners.Corners.BottomRight, 12);
  r.tracks[kSlotSize] = nullptr;
}

// When no match starts: the node then plays its own enter look.
TEST(MatchedGeometry, WhenNothingMatches) {
  struct Case {
    const char* name;
    std::function<void(Window&, reactive::Signal<bool>&)> between;
    bool matches;
  };
  const Case kCases[] = {
      {"the source was shown in the last frame", nullptr, true},
      {"reduced motion", [](Window& w, reactive::Signal<bool>&) { w.e->reduceMotion = true; }, false},
      {"a frame was presented without the source",
       [](Window& w, reactive::Signal<bool>& gone) {
         w.Handle([&] { gone.Set(true); });
         w.Step(16);
       },
       false},
  };
  for (const auto& c : kCases) {
    auto open = reactive::NewSignal(false), gone = reactive::NewSignal(false);
    Element dst;
    Window w([&] {
      Column().Children([&] {
        Show([&] { return !gone.Get(); }, [&] { Box().Style({s::Width(40), s::Height(20), Animate(Keyed("k", true))}); });
        Show(open, [&] {
          dst = Box().Style({s::Width(100), s::Height(60), s::Enter(s::Opacity(0)), Animate(Keyed("k", true))});
        });
      });
    });
    w.Step(16);
    if (c.between) c.between(w, gone);
    w.Handle([&] { open.Set(true); });
    w.Frame();
    EXPECT_EQ(matchOf(*w.e, dst.id) != nullptr, c.matches) << c.name;
    EXPECT_EQ(w.e->n(dst.id).lifted, c.matches) << c.name;
  }
}

// A destination that appears where nothing is laid out, hidden or inside a
// hidden box, never starts its flight; it must not keep the window drawing
// frames while it waits, and a later showing does not take off from an old
// place.
TEST(MatchedGeometry, DestinationNeverLaidOutStopsMoving) {
  struct Case {
    const char* name;
    bool selfHidden;
  };
  const Case kCases[] = {{"hidden itself", true}, {"inside a hidden box", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto open = reactive::NewSignal(false), hide = reactive::NewSignal(true);
    Element dst;
    Window w([&] {
      Column().Children([&] {
        Box().Style({s::Width(40), s::Height(20), Animate(Keyed("k", true))});
        Show(open, [&] {
          if (c.selfHidden) {
            dst = Box().Style({s::Width(100), s::Height(60), Animate(Keyed("k", true))}).Hidden(hide);
          } else {
            Box().Hidden(hide).Children(
                [&] { dst = Box().Style({s::Width(100), s::Height(60), Animate(Keyed("k", true))}); });
          }
        });
      });
    });
    w.Step(16);
    w.Handle([&] { open.Set(true); });
    for (int i = 0; i < 5; i++) w.Step(16);
    EXPECT_TRUE(w.e->moving.empty());
    w.Handle([&] { hide.Set(false); });
    w.Step(16);
    EXPECT_FALSE(w.e->n(dst.id).lifted) << "no flight from a place recorded long ago";
  }
}

// A source removed in the frame its destination appears flies along: drawn
// stretched over the destination, fading out in the second half, removed when
// the flight ends. Its container, removed without an exit, is held invisible
// until then; without Fly the held container goes before the next layout.
TEST(MatchedGeometry, LeavingSourceFollowsOrIsDropped) {
  struct Case {
    const char* name;
    bool fly;
  };
  const Case kCases[] = {{"flying", true}, {"not flying", false}};
  for (const auto& c : kCases) {
    auto open = reactive::NewSignal(false);
    Element src, box, dst, other;
    Window w([&] {
      Column().Children([&] {
        Show(
            open,
            [&] {
              dst = Box().Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", c.fly))});
            },
            [&] {
              box = Column().Style({s::Width(50), s::Height(50)}).Children([&] {
                src = Box().Style({s::Width(40), s::Height(20), s::Background(kRed), Animate(Keyed("card", c.fly))});
                other = Box().Style({s::Width(40), s::Height(20), s::Background(kGreen)});
              });
            });
      });
    });
    w.Step(16);
    const uint32_t src_gen = w.e->n(src.id).gen, box_gen = w.e->n(box.id).gen;
    w.Handle([&] { open.Set(true); });
    w.Frame();
    ASSERT_NE(matchOf(*w.e, dst.id), nullptr) << c.name;
    if (!c.fly) {
      EXPECT_FALSE(w.e->alive(box.id, box_gen)) << "the held container is gone";
      EXPECT_FALSE(FillOf(w, kRed).found);
      continue;
    }
    ASSERT_TRUE(w.e->alive(src.id, src_gen));
    const matchState* f = matchOf(*w.e, src.id);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->lead) << "the source follows";
    EXPECT_TRUE(w.e->n(src.id).lifted);
    EXPECT_TRUE(w.e->alive(box.id, box_gen)) << "held while the flight runs";
    EXPECT_FALSE(FillOf(w, kGreen).found) << "the rest of the held subtree is invisible";
    struct At {
      int ms;
      scene::Rect rect;
      float follower, destination;  // shown opacities
    };
    // Over the destination's rectangle; the destination fades in on a
    // quarter circle, the follower out from p = 0.5 to 0.95.
    const At kAt[] = {{50, {0, 0, 55, 30}, 1, 0.8660254f},
                      {50, {0, 0, 70, 40}, 1, 1},
                      {50, {0, 0, 85, 50}, 1 - 0.25f / 0.45f, 1}};
    for (const At& a : kAt) {
      w.Step(a.ms);
      const drawnFill red = FillOf(w, kRed), blue = FillOf(w, kBlue);
      ASSERT_TRUE(red.found && blue.found) << a.ms;
      ExpectRect(blue.r, a.rect, "destination");
      ExpectRect(red.r, a.rect, "follower drawn over the destination");
      EXPECT_NEAR(w.Shown(src).Opacity.v, a.follower, 1e-4) << "follower";
      EXPECT_NEAR(w.Shown(dst).Opacity.v, a.destination, 1e-4) << "destination";
    }
    w.Step(50);
    w.Step(16);
    EXPECT_FALSE(w.e->alive(src.id, src_gen)) << "the follower is removed after the flight";
    EXPECT_FALSE(w.e->alive(box.id, box_gen)) << "and its held container";
    EXPECT_EQ(matchOf(*w.e, dst.id), nullptr);
  }
}

// A source inside a layer without exit looks: closing the layer keeps it as a
// ghost while a destination flies from the source, and lets the ghost go once
// nothing claimed it.
TEST(MatchedGeometry, ClosedLayerHoldsItsSource) {
  struct Case {
    const char* name;
    bool claimed;  // a destination appears as the layer closes
  };
  const Case kCases[] = {{"claimed", true}, {"unclaimed", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto open = reactive::NewSignal(false);
    Element src, dst;
    Window w([&] {
      Show(open, [&] {
        dst = Box().Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", true))});
      });
    });
    layer pop;
    w.Handle([&] {
      w.e->pushLayer(pop, [&](Element root) {
        root.Children([&] {
          src = Box().Style({s::Width(40), s::Height(20), s::Background(kRed), Animate(Keyed("card", true))});
        });
      });
    });
    w.Step(16);
    w.Step(16);
    const uint32_t src_gen = w.e->n(src.id).gen;
    w.Handle([&] {
      w.e->popLayer(pop);
      if (c.claimed) open.Set(true);
    });
    ASSERT_EQ(w.e->layers.size(), 1u);
    EXPECT_TRUE(w.e->layers[0].ghost);
    w.Frame();
    if (!c.claimed) {
      EXPECT_FALSE(w.e->alive(src.id, src_gen));
      EXPECT_TRUE(w.e->layers.empty()) << "the ghost goes with its last held node";
      continue;
    }
    ASSERT_TRUE(w.e->alive(src.id, src_gen));
    ASSERT_NE(matchOf(*w.e, src.id), nullptr);
    EXPECT_TRUE(matchOf(*w.e, src.id)->lead) << "the source follows the destination";
    ASSERT_NE(matchOf(*w.e, dst.id), nullptr);
    for (int i = 0; i < 20 && w.e->alive(src.id, src_gen); i++) w.Step(16);
    EXPECT_FALSE(w.e->alive(src.id, src_gen)) << "the follower goes after the flight";
    EXPECT_TRUE(w.e->layers.empty());
    EXPECT_EQ(matchOf(*w.e, dst.id), nullptr);
  }
}

// The destination removed mid-flight: at the next tick its follower stops
// following and goes, with its held container.
TEST(MatchedGeometry, DestinationRemovedMidFlight) {
  auto open = reactive::NewSignal(false), keep = reactive::NewSignal(true);
  Element src, dst;
  Window w([&] {
    Column().Children([&] {
      Show(
          open,
          [&] {
            Show(keep, [&] { dst = Box().Style({s::Width(100), s::Height(60), Animate(Keyed("card", true))}); });
          },
          [&] { src = Box().Style({s::Width(40), s::Height(20), Animate(Keyed("card", true))}); });
    });
  });
  w.Step(16);
  const uint32_t gen = w.e->n(src.id).gen;
  w.Handle([&] { open.Set(true); });
  w.Frame();
  w.Step(50);
  ASSERT_TRUE(w.e->alive(src.id, gen));
  ASSERT_NE(matchOf(*w.e, src.id), nullptr);
  w.Handle([&] { keep.Set(false); });
  w.Step(16);
  w.Step(16);
  EXPECT_FALSE(w.e->alive(src.id, gen));
  EXPECT_TRUE(static_cast<matchTable&>(*w.e->matches).lifted(*w.e, w.e->root).empty());
}

// A style change that cuts a flying destination's motion (here one made while
// content is mounted, which never animates) ends its flight: the node comes
// down into its tree and is painted there again, and its follower goes.
TEST(MatchedGeometry, CutFlightLandsTheDestination) {
  auto open = reactive::NewSignal(false);
  Element src, dst;
  Window w([&] {
    Column().Children([&] {
      Show(
          open,
          [&] {
            dst = Box().Style({s::Width(100), s::Height(60), s::Background(kBlue),
                               s::Hover(s::Background(kGreen)), Animate(Keyed("card", true))});
          },
          [&] { src = Box().Style({s::Width(40), s::Height(20), s::Background(kRed), Animate(Keyed("card", true))}); });
    });
  });
  w.Step(16);
  const uint32_t gen = w.e->n(src.id).gen;
  w.Handle([&] { open.Set(true); });
  w.Frame();
  w.Step(50);
  ASSERT_TRUE(w.e->n(dst.id).lifted);
  ASSERT_NE(matchOf(*w.e, src.id), nullptr) << "the source flies along";
  w.e->instant = true;
  w.Hover(dst, true);
  w.Step(16);
  w.Step(16);
  EXPECT_FALSE(w.e->n(dst.id).lifted);
  EXPECT_EQ(matchOf(*w.e, dst.id), nullptr);
  EXPECT_FALSE(w.e->alive(src.id, gen));
  const drawnFill f = FillOf(w, kGreen);
  ASSERT_TRUE(f.found) << "painted in its tree";
  ExpectRect(f.r, {0, 0, 100, 60}, "at its own place");
}
// A flight inside a clipping container is painted at its window place above
// it and is hit there; once it lands, the clip holds again.
TEST(MatchedGeometry, LiftedNodeEscapesClipsAndIsHitFirst) {
  auto open = reactive::NewSignal(false);
  Element dst;
  int clicks = 0;
  Window w([&] {
    Column().Children([&] {
      Box().Style({s::Width(40), s::Height(20), Animate(Keyed("card", true))});
      Column().Style({s::Width(120), s::Height(30), s::Overflow(s::OverflowMode(2))}).Children([&] {
        Show(open, [&] {
          dst = Box()
                    .Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", true))})
                    .OnClick([&] { clicks++; });
        });
      });
    });
  });
  w.Step(16);
  w.Handle([&] { open.Set(true); });
  w.Frame();
  w.Step(150);
  ASSERT_TRUE(w.e->n(dst.id).lifted);
  const scene::Rect r = shownRect(*w.e, dst.id);
  ASSERT_GT(r.Y + r.H, 60) << "reaches below the container's clip at 50";
  EXPECT_EQ(w.e->hit(10, 55), dst.id) << "a press below the clip reaches the flight";
  w.Step(100);
  ASSERT_FALSE(w.e->n(dst.id).lifted);
  EXPECT_NE(w.e->hit(10, 55), dst.id) << "landed inside the clip";
}

// Scrolling the container of a destination mid-flight moves the flight's
// end, not its place on screen; the flight keeps its end time.
TEST(MatchedGeometry, FlightFollowsItsScrolledContainer) {
  auto open = reactive::NewSignal(false);
  Element dst, list;
  Window w([&] {
    Column().Children([&] {
      Box().Style({s::Width(40), s::Height(20), Animate(Keyed("card", true))});
      list = Column()
                 .Style({s::Width(120), s::Height(60), s::Overflow(s::OverflowMode::ScrollY)})
                 .Children([&] {
                   Box().Style({s::Width(100), s::Height(40)});
                   Show(open, [&] {
                     dst = Box().Style(
                         {s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", true))});
                   });
                 });
    });
  });
  w.Step(16);
  w.Handle([&] { open.Set(true); });
  w.Frame();
  w.Step(50);
  const scene::Rect before = shownRect(*w.e, dst.id);
  w.Handle([&] { w.e->scrollBy(list.id, 0, 20); });
  ASSERT_FLOAT_EQ(w.e->x(list.id).scrollY, 20);
  w.Frame();
  ExpectRect(shownRect(*w.e, dst.id), before, "just after the scroll");
  w.Step(150);
  w.Step(16);
  EXPECT_EQ(matchOf(*w.e, dst.id), nullptr) << "landed on time";
  ExpectRect(shownRect(*w.e, dst.id), w.e->absRect(dst.id), "at its scrolled place");
  EXPECT_NEAR(w.e->absRect(dst.id).Y, 40, 0.05);
}

ContentTransition Morphs() {
  ContentTransition t;
  t.Morph = true;
  t.Animation = Animation{.Duration = milliseconds(200), .Ease = Linear};
  return t;
}

// Snapshots of a text node: reused as they are while the text stands, taken
// afresh when it changes; a destination morphs from them unless motion is
// reduced.
TEST(MatchedGeometry, TextSnapshots) {
  auto text = reactive::NewSignal(std::string("Dune"));
  Element label;
  Window w([&] { label = Text(text).Style({s::FontSize(12)}).ContentTransition(Morphs()); });
  const std::shared_ptr<contentNode> c = w.e->ext[label.id]->content;
  std::shared_ptr<morphShot> a = c->shot(*w.e, label.id, nullptr);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->gs.glyphs.size(), 4u);
  a->gs.glyphs[0].x = -99;  // marks the capture
  std::shared_ptr<morphShot> b = c->shot(*w.e, label.id, a);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->gs.glyphs[0].x, -99) << "an unchanged plain text is not captured again";
  w.Handle([&] { text.Set("Arrival"); });
  w.Step(300);
  b = c->shot(*w.e, label.id, a);
  EXPECT_EQ(b, a) << "the snapshot is reused";
  EXPECT_EQ(b->gs.glyphs.size(), 7u);
  EXPECT_NE(b->gs.glyphs[0].x, -99);

  w.e->reduceMotion = true;
  EXPECT_FALSE(c->matchFrom(*w.e, label.id, b)) << "reduced motion";
  w.e->reduceMotion = false;
  EXPECT_FALSE(c->matchFrom(*w.e, label.id, std::make_shared<morphShot>())) << "no glyphs";
  EXPECT_TRUE(c->matchFrom(*w.e, label.id, b));
  EXPECT_TRUE(static_cast<contentMotion&>(*c).morphing);
}

// A keyed text that flies with a morph: the destination's glyphs start from
// the source's and the follower is hidden at once.
TEST(MatchedGeometry, FlightWithTextMorph) {
  auto open = reactive::NewSignal(false);
  Element src, dst;
  Window w([&] {
    Column().Children([&] {
      Show(
          open,
          [&] {
            dst = Text("Dune").Style({s::FontSize(24), Animate(Keyed("title", true))}).ContentTransition(Morphs());
          },
          [&] {
            src = Text("Dune").Style({s::FontSize(12), Animate(Keyed("title", true))}).ContentTransition(Morphs());
          });
    });
  });
  w.Step(16);
  w.Handle([&] { open.Set(true); });
  w.Frame();
  const matchState* m = matchOf(*w.e, dst.id);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->morphs);
  const auto& content = static_cast<contentMotion&>(*w.e->ext[dst.id]->content);
  EXPECT_TRUE(content.morphing);
  const matchState* f = matchOf(*w.e, src.id);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->hide);
  EXPECT_FALSE(w.e->n(src.id).lifted);
}

// A source whose text was fading from its old one when it started to follow
// loses that fade with its other tracks, and with it the old text.
TEST(MatchedGeometry, FollowerForgetsTheTextItWasFadingFrom) {
  auto open = reactive::NewSignal(false);
  auto text = reactive::NewSignal(std::string("Dune"));
  ContentTransition fades;
  fades.Animation = Animation{.Duration = milliseconds(200), .Ease = Linear};
  Element src, dst;
  Window w([&] {
    Column().Children([&] {
      Show(
          open, [&] { dst = Text("Dune").Style({s::FontSize(24), Animate(Keyed("title", true))}); },
          [&] { src = Text(text).Style({s::FontSize(12), Animate(Keyed("title", true))}).ContentTransition(fades); });
    });
  });
  w.Step(16);
  w.Handle([&] { text.Set("Arrival"); });
  w.Step(16);
  const auto& content = static_cast<contentMotion&>(*w.e->ext[src.id]->content);
  ASSERT_TRUE(content.old) << "the change is fading";
  w.Handle([&] { open.Set(true); });
  w.Frame();
  const matchState* f = matchOf(*w.e, src.id);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->lead) << "the source follows";
  EXPECT_FALSE(contentProgress(*w.e, src.id).has_value());
  EXPECT_FALSE(content.old) << "the old text is let go";
}

matchTable& TableOf(Window& w) { return static_cast<matchTable&>(*w.e->matches); }

// Records: one per key, from the last keyed node recorded after a present,
// its box through the transforms of its ancestors, and gone two frames after
// the last refresh.
TEST(MatchedGeometry, Records) {
  auto shown = reactive::NewSignal(true);
  Element a, b;
  Window w([&] {
    Column().Children([&] {
      Show(shown, [&] {
        Box().Style({s::Width(100), s::Height(50), s::Scale(2)}).Children([&] {
          a = Box().Style({s::Width(40), s::Height(20), Animate(Keyed("k", true))});
        });
        b = Box().Style({s::Width(30), s::Height(10), Animate(Keyed("k", true))});
      });
    });
  });
  w.Step(16);
  w.e->n(w.e->n(a.id).parent).dirty |= kDirtyPaint;
  w.Handle([&] { w.e->markTree(w.e->root, kDirtyPaint); });
  w.Frame();
  auto it = TableOf(w).recs.find("k");
  ASSERT_NE(it, TableOf(w).recs.end());
  EXPECT_EQ(it->second.id, b.id) << "the last one recorded is the source";
  ExpectRect(matchBox(*w.e, a.id), {-50, -25, 80, 40}, "inside a card scaled about its centre");
  EXPECT_EQ(TableOf(w).nodes.size(), 2u);
  w.Handle([&] { shown.Set(false); });
  w.Frame();
  EXPECT_EQ(TableOf(w).recs.count("k"), 1u) << "kept for one frame more";
  w.Handle([&] { w.e->markTree(w.e->root, kDirtyPaint); });
  w.Step(16);
  EXPECT_EQ(TableOf(w).recs.count("k"), 0u);
  EXPECT_TRUE(TableOf(w).nodes.empty()) << "removed nodes leave the list";
}

// ScaleContent lays the destination out once at its final size and scales
// its painting; without it the node is laid out at the flight's size.
TEST(MatchedGeometry, ScaleContentLaysOutOnce) {
  struct Case {
    const char* name;
    bool scale;
    float laidW;  // at 100 ms
  };
  const Case kCases[] = {{"ScaleContent", true, 100}, {"laid out every frame", false, 70}};
  for (const auto& c : kCases) {
    auto open = reactive::NewSignal(false);
    Element dst;
    Transition t = Keyed("card", true);
    t.ScaleContent = c.scale;
    Window w([&] {
      Column().Children([&] {
        Box().Style({s::Width(40), s::Height(20), s::Radius(12), Animate(t)});
        Show(open, [&] {
          dst = Box().Style({s::Width(100), s::Height(60), s::Radius(12), s::Background(kBlue), Animate(t)});
        });
      });
    });
    w.Step(16);
    w.Handle([&] { open.Set(true); });
    w.Frame();
    w.Step(100);
    EXPECT_FLOAT_EQ(w.e->n(dst.id).w, c.laidW) << c.name;
    const drawnFill f = FillOf(w, kBlue);
    ASSERT_TRUE(f.found) << c.name;
    ExpectRect(f.r, {0, 10, 70, 40}, c.name);
    const float inverse = 2 / (70.0f / 100 + 40.0f / 60);
    EXPECT_NEAR(w.Shown(dst).Radius, c.scale ? 12 * inverse : 12, 1e-3) << c.name;
  }
}

// A container that glides while a flight inside it runs carries the flight
// along, so it keeps its path on screen; a hidden ancestor stops its painting.
TEST(MatchedGeometry, FlightsInsideMovingOrHiddenContainers) {
  auto open = reactive::NewSignal(false), above = reactive::NewSignal(false);
  Element box, dst;
  Transition moves;
  moves.Animation = Animation{.Duration = milliseconds(200), .Ease = Linear};
  moves.Position = true;
  Window w([&] {
    Column().Children([&] {
      Box().Style({s::Width(40), s::Height(20), Animate(Keyed("card", true))});
      Show(above, [&] { Box().Style({s::Width(10), s::Height(30)}); });
      box = Column().Style({s::Width(120), s::Height(80), Animate(moves)}).Children([&] {
        Show(open, [&] {
          dst = Box().Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", true))});
        });
      });
    });
  });
  w.Step(16);
  w.Handle([&] { open.Set(true); });
  w.Frame();
  w.Step(50);
  const scene::Rect before = shownRect(*w.e, dst.id);
  w.Handle([&] { above.Set(true); });
  w.Frame();
  ASSERT_TRUE(w.Moving(box)) << "the container glides";
  ExpectRect(shownRect(*w.e, dst.id), before, "the flight stays where it was");
  ExpectRect(FillOf(w, kBlue).r, before, "and is drawn there");
  w.e->n(box.id).flags |= kHidden;
  w.Handle([&] { w.e->markTree(w.e->root, kDirtyPaint); });
  w.Step(16);
  EXPECT_FALSE(FillOf(w, kBlue).found) << "a hidden ancestor hides the lifted node";
}

// Pointer input on a lifted node undoes its own transform only: its
// ancestors' do not apply to it.
TEST(MatchedGeometry, UnposedStopsAtALiftedNode) {
  Element card, inner;
  Window w([&] {
    card = Box().Style({s::Width(100), s::Height(100), s::Scale(2)}).Children([&] {
      inner = Box().Style({s::Width(10), s::Height(10)});
    });
  });
  auto [ok, x, y] = w.e->unposedOk(inner.id, 50, 50);
  ASSERT_TRUE(ok);
  EXPECT_FLOAT_EQ(x, 50) << "the centre stays under the scale";
  auto [ok2, x2, y2] = w.e->unposedOk(inner.id, 0, 0);
  EXPECT_FLOAT_EQ(x2, 25) << "scaled about the centre";
  w.e->n(inner.id).lifted = true;
  auto [ok3, x3, y3] = w.e->unposedOk(inner.id, 0, 0);
  EXPECT_TRUE(ok3);
  EXPECT_FLOAT_EQ(x3, 0) << "lifted: the card's scale is not undone";
  EXPECT_FLOAT_EQ(y3, 0);
  (void)y, (void)ok2, (void)y2;
}

// A list row that a destination flies from is held for the flight, whether
// the list loses that row among others or is emptied at once.
TEST(MatchedGeometry, ListRowSourceIsHeldAsTheListEmpties) {
  struct Case {
    const char* name;
    std::vector<int> after;
  };
  const Case kCases[] = {{"replaced", {2}}, {"emptied", {}}};
  for (const auto& c : kCases) {
    auto open = reactive::NewSignal(false);
    auto items = reactive::NewSignal(std::vector<int>{1});
    std::map<int, Element> src;
    Element dst;
    Window w([&] {
      Column().Children([&] {
        For(items, [](int k) { return k; }, [&](int k) {
          src[k] = Box().Style(
              {s::Width(40), s::Height(20), s::Background(kRed), Animate(Keyed(k == 1 ? "card" : "other", true))});
        });
        Show(open, [&] {
          dst = Box().Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", true))});
        });
      });
    });
    w.Step(16);
    const Element one = src[1];
    w.Handle([&] {
      items.Set(c.after);
      open.Set(true);
    });
    w.Frame();
    ASSERT_NE(matchOf(*w.e, dst.id), nullptr) << c.name;
    EXPECT_TRUE(one.node()) << c.name << ": held while the flight runs";
    w.Step(100);
    EXPECT_TRUE(FillOf(w, kRed).found) << c.name << ": the source follows";
    w.Step(150);
    w.Step(16);
    EXPECT_FALSE(one.node()) << c.name << ": and goes after the flight";
  }
}

// A row held for a flight that its list takes back before the next frame is
// the list's again: it stays, and shows, whether a flight took off from it, or
// from a card deep inside it, or not.
TEST(MatchedGeometry, HeldRowTakenBackStaysAndShows) {
  struct Case {
    const char* name;
    bool destination;  // a flying destination appears as the row goes
    bool nested;       // the keyed card lies two boxes down in the row
  };
  const Case kCases[] = {{"nothing took off", false, false},
                         {"a flight took off", true, false},
                         {"a flight took off from inside it", true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto open = reactive::NewSignal(false);
    auto items = reactive::NewSignal(std::vector<int>{1, 2});
    std::map<int, Element> src, card;
    Window w([&] {
      Column().Children([&] {
        For(items, [](int k) { return k; }, [&](int k) {
          auto keyed = [&] {
            return Box().Style({s::Width(40), s::Height(20), s::Background(k == 1 ? kRed : kGreen),
                                Animate(Keyed(k == 1 ? "card" : "other", true))});
          };
          if (!c.nested) {
            src[k] = card[k] = keyed();
            return;
          }
          src[k] = Box().Style({s::Width(60), s::Height(30)}).Children([&] {
            Box().Style({s::Width(50), s::Height(25)}).Children([&] { card[k] = keyed(); });
          });
        });
        Show(open, [&] {
          Box().Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", true))});
        });
      });
    });
    w.Step(16);
    const Element one = src[1], inner = card[1];
    w.Handle([&] {
      items.Set({2});
      if (c.destination) open.Set(true);
    });
    ASSERT_TRUE(w.e->n(one.id).flags & kLeaving) << "held";
    w.Handle([&] { items.Set({1, 2}); });
    ASSERT_EQ(src[1], one) << "taken back, not built again";
    for (int i = 0; i < 20; i++) w.Step(16);
    ASSERT_TRUE(one.node());
    ASSERT_TRUE(inner.node());
    EXPECT_FALSE(w.e->n(one.id).flags & kLeaving);
    EXPECT_FALSE(w.e->n(inner.id).flags & kLeaving);
    EXPECT_EQ(matchOf(*w.e, one.id), nullptr);
    EXPECT_EQ(matchOf(*w.e, inner.id), nullptr);
    EXPECT_EQ(FillOf(w, kRed).alpha, 255);
  }
}

// A row that fades out as its list drops it, while a flight takes off from a
// card deep inside it, and that the list then takes back: the card comes back
// with it instead of going when the flight ends.
TEST(MatchedGeometry, ExitingRowTakenBackKeepsACardThatFlew) {
  auto open = reactive::NewSignal(false);
  auto items = reactive::NewSignal(std::vector<int>{1, 2});
  std::map<int, Element> rows, cards;
  Transition fade;
  fade.Animation = Animation{.Duration = milliseconds(200), .Ease = Linear};
  Window w([&] {
    Column().Children([&] {
      Show(open, [&] {
        Box().Style({s::Width(100), s::Height(60), s::Background(kBlue), Animate(Keyed("card", true))});
      });
      For(items, [](int k) { return k; }, [&](int k) {
        rows[k] = Box().Style({s::Width(60), s::Height(30), Animate(fade), s::Exit(s::Opacity(0))}).Children([&] {
          Box().Style({s::Width(50), s::Height(25)}).Children([&] {
            cards[k] = Box().Style({s::Width(40), s::Height(20), s::Background(k == 1 ? kRed : kGreen),
                                    Animate(Keyed(k == 1 ? "card" : "other", true))});
          });
        });
      });
    });
  });
  w.Step(16);
  const Element row = rows[1], card = cards[1];
  w.Handle([&] {
    open.Set(true);
    items.Set({2});
  });
  ASSERT_NE(matchOf(*w.e, card.id), nullptr);
  ASSERT_TRUE(matchOf(*w.e, card.id)->lead) << "the card flies along";
  w.Step(16);
  w.Handle([&] { items.Set({1, 2}); });
  ASSERT_EQ(rows[1], row) << "taken back, not built again";
  for (int i = 0; i < 30; i++) w.Step(16);
  ASSERT_TRUE(row.node());
  ASSERT_TRUE(card.node());
  EXPECT_FALSE(w.e->n(card.id).flags & kLeaving);
  EXPECT_EQ(matchOf(*w.e, card.id), nullptr);
  EXPECT_EQ(FillOf(w, kRed).alpha, 255);
}

}  // namespace
}  // namespace vesk::ui
