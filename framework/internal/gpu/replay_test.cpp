#include <gtest/gtest.h>

#include <cstring>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"
#include "framework/internal/scene/differ.h"

namespace vesk::gpu {
namespace {

using testing::CheckFrame;
using testing::Fill;
using testing::Glyphs;
using testing::NewScene;
using testing::Pop;
using testing::Push;

// Scenes of one window share their atlases; a new atlas object starts over.
scene::Scene WindowScene(int64_t w = 400, int64_t h = 400) {
  static const auto mask = std::make_shared<scene::Atlas>(1, 256, 256);
  static const auto color = std::make_shared<scene::Atlas>(4, 256, 256);
  scene::Scene s = NewScene(w, h);
  s.MaskAtlas = mask;
  s.ColorAtlas = color;
  return s;
}

// The renderer's order: diff, build with replay, remember.
struct Renderer {
  scene::Differ differ;
  Builder b;
  Renderer() {
    differ.Reach = 2;
    b.Differ = &differ;
  }
  void Frame(const scene::Scene& s, bool remember = true) {
    differ.Diff(s);
    testing::BuildChecked(b, s);
    if (remember) differ.Remember(s);
  }
};

void SetOptions(Builder& b, bool opaque) {
  b.Classes = true;
  b.Opaque = opaque;
}

void ExpectSameBuild(const Builder& got, const Builder& want, const std::string& name) {
  ASSERT_EQ(got.Instances.size(), want.Instances.size()) << name;
  for (size_t i = 0; i < got.Instances.size(); i++) {
    EXPECT_EQ(std::memcmp(&got.Instances[i], &want.Instances[i], sizeof(Instance)), 0)
        << name << ": instance " << i;
  }
  ASSERT_EQ(got.Batches.size(), want.Batches.size()) << name;
  for (size_t i = 0; i < got.Batches.size(); i++) {
    const Batch& g = got.Batches[i];
    const Batch& w = want.Batches[i];
    EXPECT_EQ(g.Start, w.Start) << name << ": batch " << i;
    EXPECT_EQ(g.Count, w.Count) << name << ": batch " << i;
    EXPECT_EQ(g.Scissor, w.Scissor) << name << ": batch " << i;
    EXPECT_EQ(g.Image, w.Image) << name << ": batch " << i;
    EXPECT_EQ(g.Opaque, w.Opaque) << name << ": batch " << i;
    EXPECT_EQ(g.Class, w.Class) << name << ": batch " << i;
    EXPECT_EQ(g.Joined, w.Joined) << name << ": batch " << i;
    EXPECT_EQ(g.Continuous, w.Continuous) << name << ": batch " << i;
    EXPECT_EQ(g.Hole, w.Hole) << name << ": batch " << i;
  }
  EXPECT_EQ(got.OpStart, want.OpStart) << name;
  EXPECT_EQ(got.OpaqueCores, want.OpaqueCores) << name;
}

// A small window: cards of a fill, a shadow and a label under a clip, a
// scrolled list, a multi-stop fill, an image and a large opaque panel.
struct Layout {
  int64_t w = 800, h = 600;
  float scroll = 0;
  float panel_x = 500;  // The opaque panel hides what lies under it.
  uint8_t label_shade = 0;
  bool new_mask_atlas = false;
  bool rounded_list = false;
};

scene::Scene Make(const Layout& l, std::shared_ptr<scene::Image> image) {
  scene::Scene s = WindowScene(l.w, l.h);
  if (l.new_mask_atlas) s.MaskAtlas = std::make_shared<scene::Atlas>(1, 256, 256);
  s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 1}};
  for (int i = 0; i < 4; i++) {
    const float y = 10 + 60.0f * i;
    scene::Op shadow;
    shadow.Kind = scene::kOpShadow;
    shadow.Rect = {10, y, 200, 50};
    shadow.Blur = 8;
    shadow.Color = {0, 0, 0, 80};
    s.Ops.push_back(shadow);
    scene::Op card = Fill({10, y, 200, 50}, {250, 250, 250, 255});
    card.Radii = {6, 6, 6, 6};
    s.Ops.push_back(card);
    s.Ops.push_back(Push({10, y, 200, 50}));
    scene::Op label = Glyphs(s, 20, y + 20, 6);
    if (i == 2) {
      for (int32_t g = label.Start; g < label.End; g++) s.Glyphs[g].Color = {l.label_shade, 0, 0, 255};
    }
    s.Ops.push_back(label);
    s.Ops.push_back(Pop());
  }
  s.Ops.push_back(Push({250, 10, 200, 400}, l.rounded_list ? scene::Quad{12, 12, 12, 12} : scene::Quad{}));
  for (int i = 0; i < 8; i++) s.Ops.push_back(Fill({250, 10 + 50.0f * i - l.scroll, 200, 40}, {200, 220, 240, 255}));
  s.Ops.push_back(Pop());
  scene::Op stops = Fill({10, 300, 100, 100});
  stops.Paint = scene::kPaintStops;
  stops.Gradient = {10, 300, 110, 400};
  stops.Stops = {0, 2};
  s.Ops.push_back(stops);
  scene::Op img;
  img.Kind = scene::kOpImage;
  img.Image = image;
  img.Rect = {120, 300, 64, 64};
  img.Src = {0, 0, 16, 16};
  s.Ops.push_back(img);
  // Two fills under the panel, between ones it does not reach.
  s.Ops.push_back(Fill({600, 20, 20, 20}, {10, 10, 10, 255}));
  s.Ops.push_back(Fill({520, 20, 20, 20}, {20, 20, 20, 255}));
  s.Ops.push_back(Fill({600, 20, 20, 20}, {30, 30, 30, 255}));
  s.Ops.push_back(Fill({l.panel_x, 0, 300, 100}, {40, 40, 40, 255}));
  return s;
}

TEST(Replay, EqualsAFreshBuild) {
  auto image = scene::Image::Make(16, 16, std::vector<uint8_t>(16 * 16 * 4, 255));
  struct Case {
    const char* name;
    Layout second;
    bool opaque_option_second = false;
    bool replays;  // The second frame replays something.
  };
  const Case kCases[] = {
      {"unchanged", {}, false, true},
      {"one label changed", {.label_shade = 90}, false, true},
      {"list scrolled", {.scroll = 17}, false, true},
      {"list clip rounded", {.rounded_list = true}, false, true},
      {"resized", {.w = 900}, false, false},
      {"mask atlas replaced", {.new_mask_atlas = true}, false, false},
      {"option changed", {}, true, false},
      // The panel moves off the first fill of the hidden run, which now draws.
      {"culled op inside a run", {.panel_x = 560}, false, true},
  };
  for (const Case& c : kCases) {
    Renderer r;
    SetOptions(r.b, false);
    const scene::Scene first = Make({}, image);
    r.Frame(first);
    EXPECT_EQ(r.b.Replayed, 0) << c.name << ": the first build has nothing to copy";
    const scene::Scene second = Make(c.second, image);
    SetOptions(r.b, c.opaque_option_second);
    r.Frame(second);
    EXPECT_EQ(r.b.Replayed > 0, c.replays) << c.name;
    Builder fresh;
    SetOptions(fresh, c.opaque_option_second);
    testing::BuildChecked(fresh, second);
    ExpectSameBuild(r.b, fresh, c.name);
    // And once more unchanged after the change: everything eligible replays.
    r.Frame(second);
    EXPECT_GT(r.b.Replayed, 0) << c.name;
    ExpectSameBuild(r.b, fresh, std::string(c.name) + ", again");
  }
}

TEST(Replay, CountsAndRuns) {
  // Ops: 0 fill, 1 fill, 2 fill (changes), 3 fill, 4 fill, 5 multi-stop fill.
  auto make = [](uint8_t shade) {
    scene::Scene s = WindowScene();
    s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 1}};
    for (int i = 0; i < 5; i++) {
      s.Ops.push_back(Fill({10.0f + 30 * i, 10, 20, 20}, {i == 2 ? shade : uint8_t{100}, 0, 0, 255}));
    }
    scene::Op stops = Fill({10, 100, 100, 100});
    stops.Paint = scene::kPaintStops;
    stops.Gradient = {10, 100, 110, 200};
    stops.Stops = {0, 2};
    s.Ops.push_back(stops);
    return s;
  };
  Renderer r;
  r.Frame(make(0));
  r.Frame(make(0));
  EXPECT_EQ(r.b.Replayed, 5) << "all but the multi-stop fill";
  r.Frame(make(50));
  EXPECT_EQ(r.b.Replayed, 4) << "a run of two, the changed op, a run of two";

  // Lone unchanged ops between changed ones go through recordOp.
  auto alternating = [](uint8_t shade) {
    scene::Scene s = WindowScene();
    for (int i = 0; i < 5; i++) {
      s.Ops.push_back(Fill({10.0f + 30 * i, 10, 20, 20}, {i % 2 == 0 ? shade : uint8_t{100}, 0, 0, 255}));
    }
    return s;
  };
  Renderer a;
  a.Frame(alternating(0));
  a.Frame(alternating(1));
  EXPECT_EQ(a.b.Replayed, 2);
}

// Runs go on through clip pushes and pops, and every op of a run is still
// checked against the clip it is drawn under this frame.
TEST(Replay, RunsAcrossClips) {
  struct Layout {
    float outer_x = 0;     // The list's clip; cards 0 and 1 lie in it.
    float inner_w = 100;   // Card 1's clip.
    uint8_t shade = 0;     // Card 2's label.
    bool rotated = false;  // Card 2's clip needs a mask.
    bool stray_pop = false;
  };
  auto make = [](const Layout& l) {
    scene::Scene s = WindowScene();
    if (l.stray_pop) s.Ops.push_back(Pop());
    s.Ops.push_back(Push({l.outer_x, 0, 300, 300}));
    for (int i = 0; i < 3; i++) {
      const float y = 10 + 40.0f * i;
      if (i == 2) s.Ops.push_back(Pop());
      s.Ops.push_back(Fill({10, y, 120, 30}, {240, 240, 240, 255}));
      scene::Op push = Push({12, y + 2, i == 1 ? l.inner_w : 100, 26});
      if (i == 2 && l.rotated) push.Transform = scene::Rotation(10);
      s.Ops.push_back(push);
      scene::Op label = Glyphs(s, 14, y + 8, 4);
      if (i == 2) {
        for (int32_t g = label.Start; g < label.End; g++) s.Glyphs[g].Color = {l.shade, 0, 0, 255};
      }
      s.Ops.push_back(label);
      s.Ops.push_back(Pop());
    }
    return s;
  };
  struct Case {
    const char* name;
    Layout first, second;
    int64_t replayed;
  };
  const Case kCases[] = {
      {"unchanged", {}, {}, 6},
      {"a label changed", {}, {.shade = 90}, 5},
      // The outer push changed: the fills under it are drawn anew, the labels
      // under their own clips, which it still holds whole, are not.
      {"enclosing clip moved", {}, {.outer_x = 1}, 4},
      // Card 1's push changed: its label is drawn anew, its fill is not.
      {"inner clip resized", {}, {.inner_w = 90}, 5},
      // A push that needs a mask ends the run; its label is never replayed.
      {"masked clip in the run", {.rotated = true}, {.rotated = true}, 5},
      {"pop without a push", {.stray_pop = true}, {.shade = 90, .stray_pop = true}, 5},
  };
  for (const Case& c : kCases) {
    Renderer r;
    SetOptions(r.b, false);
    r.Frame(make(c.first));
    const scene::Scene second = make(c.second);
    r.Frame(second);
    EXPECT_EQ(r.b.Replayed, c.replayed) << c.name;
    Builder fresh;
    SetOptions(fresh, false);
    testing::BuildChecked(fresh, second);
    ExpectSameBuild(r.b, fresh, c.name);
    r.Frame(second);
    ExpectSameBuild(r.b, fresh, std::string(c.name) + ", again");
  }
}

TEST(Replay, WhenNothingIsReplayed) {
  const scene::Scene s = [] {
    scene::Scene s = WindowScene();
    s.Ops = {Fill({0, 0, 10, 10}), Fill({20, 0, 10, 10}), Fill({40, 0, 10, 10})};
    return s;
  }();
  struct Case {
    const char* name;
    std::function<void(Renderer&)> setup;
    bool remember = true;
  };
  const Case kCases[] = {
      {"no replay option", [](Renderer& r) { r.b.NoReplay = true; }},
      {"no differ", [](Renderer& r) { r.b.Differ = nullptr; }},
      {"wide colours the differ does not track", [](Renderer& r) { r.b.Wide = true; }},
      // A frame that failed to draw is not remembered: the next build cannot
      // trust the last one's records.
      {"frame not remembered", [](Renderer&) {}, false},
  };
  for (const Case& c : kCases) {
    Renderer r;
    c.setup(r);
    r.Frame(s, c.remember);
    r.Frame(s);
    EXPECT_EQ(r.b.Replayed, 0) << c.name;
    if (c.remember) {
      r.Frame(s);
      EXPECT_EQ(r.b.Replayed, 0) << c.name;
    }
  }
  Renderer wide;
  wide.b.Wide = true;
  wide.differ.Wide = true;
  wide.Frame(s);
  wide.Frame(s);
  EXPECT_EQ(wide.b.Replayed, 3) << "wide colours tracked by the differ";
}

TEST(Replay, NeverReplayed) {
  auto image = scene::Image::Make(4, 4, std::vector<uint8_t>(64, 255));
  scene::Op img;
  img.Kind = scene::kOpImage;
  img.Image = image;
  img.Rect = {0, 0, 20, 20};
  img.Src = {0, 0, 4, 4};
  scene::Op hole;
  hole.Kind = scene::kOpHole;
  hole.Rect = {30, 30, 20, 20};
  scene::Op masked_push = Push({0, 0, 300, 300});
  masked_push.Transform = scene::Rotation(10);
  struct Case {
    const char* name;
    std::vector<scene::Op> ops;
  };
  const Case kCases[] = {
      {"image", {img, img}},
      {"hole", {hole, hole}},
      {"under a masked clip", {masked_push, Fill({10, 10, 20, 20}), Fill({40, 10, 20, 20}), Pop()}},
  };
  for (const Case& c : kCases) {
    scene::Scene s = WindowScene();
    s.Ops = c.ops;
    Renderer r;
    r.Frame(s);
    r.Frame(s);
    EXPECT_EQ(r.b.Replayed, 0) << c.name;
  }
}

TEST(Replay, PlanCacheKeepsCulling) {
  scene::Scene s = WindowScene();
  s.Ops = {Fill({10, 10, 20, 20}), Glyphs(s, 12, 12, 2), Fill({0, 0, 100, 100}, {1, 2, 3, 255})};
  Renderer r;
  r.Frame(s);
  EXPECT_EQ(r.b.Culled, 2);
  r.Frame(s);
  EXPECT_EQ(r.b.Culled, 2);
  EXPECT_EQ(r.b.Replayed, 1) << "culled ops are not replayed";
  ASSERT_EQ(r.b.rp.plan.size(), 3u);
  EXPECT_TRUE(r.b.rp.plan[1].glyphsOK) << "the glyph extent travels with the cache entry";
}

}  // namespace
}  // namespace vesk::gpu
