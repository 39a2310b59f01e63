/*
 * Checks clip masks at two levels. Tables exercise the pure functions that match shapes, choose a
 * mask's area and fit it to an existing image, while the other tests build scenes and look at the
 * resulting instances and mask slots. Those scene tests mostly pass an image hook that counts
 * renders, so reuse shows up as a count that does not rise. Slots live in the Builder, so tests of
 * reuse across frames build repeatedly with the same one, and the order of their frames matters.
 */
#include <gtest/gtest.h>

#include <map>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"

namespace vesk::gpu {
namespace {

using scene::ClipShape;
using scene::IRect;
using testing::CheckFrame;
using testing::Fill;
using testing::NewScene;
using testing::Pop;
using testing::Push;

ClipShape Shape(scene::Rect r, scene::Quad radii = {}) {
  ClipShape s;
  s.Rect = r;
  s.Radii = radii;
  return s;
}

TEST(ClipMaskShift, Table) {
  ClipShape rotated = Shape({0, 0, 10, 10});
  rotated.Transform = scene::Rotation(10);
  ClipShape painted = Shape({0, 0, 10, 10});
  painted.Paint = scene::kPaintLinear;
  // Only the rectangle moves here; the gradient's points stay put, so the old mask would show the
  // wrong alpha and the pair must not match.
  ClipShape moved_painted = painted;
  moved_painted.Rect.X = 5;
  struct Case {
    const char* name;
    std::vector<ClipShape> old, now;
    shift want;
  };
  // The rejections each break one condition of shiftedShapes. A move of 10.5 is not whole, 2097152
  // is twice the limit of 1048576, and in "second moved differently" the first shape sets an
  // offset of (1, 0) that the second does not follow.
  const Case kCases[] = {
      {"identical", {Shape({1, 2, 30, 40}, {4, 4, 4, 4})}, {Shape({1, 2, 30, 40}, {4, 4, 4, 4})}, {0, 0, true}},
      {"identical with transform", {rotated}, {rotated}, {0, 0, true}},
      {"down 10", {Shape({1, 2, 30, 40}, {4, 4, 4, 4})}, {Shape({1, 12, 30, 40}, {4, 4, 4, 4})}, {0, 10, true}},
      {"both moved alike", {Shape({0, 0, 50, 50}), Shape({5, 5, 20, 20}, {2, 2, 2, 2})},
       {Shape({-7, 3, 50, 50}), Shape({-2, 8, 20, 20}, {2, 2, 2, 2})}, {-7, 3, true}},
      {"second moved differently", {Shape({0, 0, 50, 50}), Shape({5, 5, 20, 20})},
       {Shape({1, 0, 50, 50}), Shape({5, 5, 20, 20})}, {}},
      {"half pixel", {Shape({0, 0, 10, 10})}, {Shape({0, 10.5f, 10, 10})}, {}},
      {"too far", {Shape({0, 0, 10, 10})}, {Shape({2097152, 0, 10, 10})}, {}},
      {"NaN", {Shape({0, 0, 10, 10})}, {Shape({NAN, 0, 10, 10})}, {}},
      {"resized", {Shape({0, 0, 10, 10})}, {Shape({1, 0, 11, 10})}, {}},
      {"radii changed", {Shape({0, 0, 10, 10}, {1, 1, 1, 1})}, {Shape({1, 0, 10, 10}, {2, 1, 1, 1})}, {}},
      {"transformed", {rotated}, {[&] { ClipShape r = rotated; r.Rect.X = 1; return r; }()}, {}},
      {"painted", {painted}, {moved_painted}, {}},
      {"lengths differ", {Shape({0, 0, 10, 10})}, {Shape({0, 0, 10, 10}), Shape({0, 0, 10, 10})}, {}},
      {"empty", {}, {}, {}},
  };
  // The offsets are compared for rejected pairs as well, so a refusal has to come back with dx and
  // dy at zero.
  for (const Case& c : kCases) {
    const shift got = shiftedShapes(c.old, c.now);
    EXPECT_EQ(got.ok, c.want.ok) << c.name;
    EXPECT_EQ(got.dx, c.want.dx) << c.name;
    EXPECT_EQ(got.dy, c.want.dy) << c.name;
  }
}

TEST(ClipMaskArea, Natural) {
  const Scissor frame{0, 0, 1000, 800};
  ClipShape persp = Shape({0, 0, 10, 10});
  // The A and D of an identity plus a small G make a transform that has perspective and little
  // else.
  persp.Transform.Set = true;
  persp.Transform.A = persp.Transform.D = 1;
  persp.Transform.G = 0.001f;
  ClipShape rotated = Shape({0, 0, 100, 100});
  rotated.Transform = scene::Rotation(45);
  struct Case {
    const char* name;
    std::vector<ClipShape> shapes;
    Scissor sc;
    IRect want;
  };
  // Most cases where the scissor is wanted back stand for one fallback each. The rotated square
  // has corners near (0, 0), (70.7, 70.7), (0, 141.4) and (-70.7, 70.7), which round outward to
  // -71..71 by 0..142. Its scissor is empty, so the check that the box contains the scissor is
  // skipped.
  const Case kCases[] = {
      {"one shape", {Shape({10.5f, 20.2f, 30, 40})}, {20, 30, 30, 40}, IRect::Of(10, 20, 41, 61)},
      {"intersection", {Shape({0, 0, 100, 100}), Shape({50, 60, 100, 100})}, {60, 70, 80, 90},
       IRect::Of(50, 60, 100, 100)},
      {"disjoint", {Shape({0, 0, 10, 10}), Shape({50, 50, 10, 10})}, {1, 2, 3, 4}, IRect::Of(1, 2, 3, 4)},
      {"perspective", {persp}, {1, 2, 3, 4}, IRect::Of(1, 2, 3, 4)},
      {"rotated bounds", {rotated}, {}, IRect::Of(-71, 0, 71, 142)},
      {"wider than the frame", {Shape({-10, 0, 1100, 10})}, {0, 0, 50, 10}, IRect::Of(0, 0, 50, 10)},
      {"does not hold the scissor", {Shape({0, 0, 10, 10})}, {5, 5, 20, 20}, IRect::Of(5, 5, 20, 20)},
      {"no shapes", {}, {1, 2, 3, 4}, IRect::Of(1, 2, 3, 4)},
      {"NaN", {Shape({NAN, 0, 10, 10})}, {1, 2, 3, 4}, IRect::Of(1, 2, 3, 4)},
      {"huge", {Shape({-1e30f, -1e30f, 2e30f, 2e30f})}, {1, 2, 3, 4}, IRect::Of(1, 2, 3, 4)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(naturalMaskArea(c.shapes, c.sc, frame), c.want) << c.name;
  }
}

TEST(ClipMaskArea, KeepsReusableSizes) {
  const Scissor frame{0, 0, 1000, 800};
  // Only the dimensions are filled in, because maskArea reads nothing else of the image.
  auto img = [](int64_t w, int64_t h) {
    auto i = std::make_shared<scene::Image>();
    i->W = w;
    i->H = h;
    return i;
  };
  struct Case {
    const char* name;
    IRect area;
    std::shared_ptr<scene::Image> image;
    IRect want;
  };
  // The quarter rule compares pixel counts: 30 x 30 is 900, and 4 * 900 equals the 3600 of a 60 x
  // 60 image, so the size is kept, while 29 x 30 gives 3480 and is not. When growing, 190 wide
  // exceeds twice 60 and is taken as it is, and twice 600 is cut to the frame's 1000.
  const Case kCases[] = {
      {"no image", IRect::Of(10, 10, 50, 50), nullptr, IRect::Of(10, 10, 50, 50)},
      {"fits: keeps the size", IRect::Of(10, 10, 50, 50), img(60, 60), IRect::Of(10, 10, 70, 70)},
      {"exactly a quarter", IRect::Of(10, 10, 40, 40), img(60, 60), IRect::Of(10, 10, 70, 70)},
      {"below a quarter: new size", IRect::Of(10, 10, 39, 40), img(60, 60), IRect::Of(10, 10, 39, 40)},
      {"grows twofold", IRect::Of(10, 10, 80, 50), img(60, 60), IRect::Of(10, 10, 130, 70)},
      {"grows at least to the need", IRect::Of(10, 10, 200, 50), img(60, 60), IRect::Of(10, 10, 200, 70)},
      {"twofold limited by the frame", IRect::Of(0, 0, 900, 50), img(600, 60), IRect::Of(0, 0, 1000, 60)},
      {"pushed back into the frame", IRect::Of(980, 790, 1000, 800), img(30, 20), IRect::Of(970, 780, 1000, 800)},
      {"still covers the area", IRect::Of(-20, 0, 10, 10), img(40, 10), IRect::Of(-20, 0, 20, 10)},
  };
  for (const Case& c : kCases) EXPECT_EQ(maskArea(c.area, c.image.get(), frame), c.want) << c.name;
}

// An image hook that hands out one handle per image and counts the renders it
// sees (an image's version rises at every render).
struct Uploads {
  std::map<const scene::Image*, uint64_t> handles;
  std::map<const scene::Image*, uint64_t> versions;
  int renders = 0;
  uint64_t operator()(const scene::Image& img) {
    // Handles start at 1, because 0 tells the builder that there is no texture.
    auto [it, fresh] = handles.try_emplace(&img, handles.size() + 1);
    // An image not seen before starts at version 0 here, so its first render is counted once
    // Version() has risen above that.
    auto& v = versions[&img];
    if (v != img.Version()) renders++;
    v = img.Version();
    (void)fresh;
    return it->second;
  }
};

// A clip that can only be masked: continuous corners around rotated content.
std::vector<scene::Op> MaskedScene(float dy) {
  scene::Op push = Push({100, 100 + dy, 200, 200}, {20, 20, 20, 20});
  push.Continuous = true;
  scene::Op rotated = Fill({150, 150 + dy, 50, 50});
  rotated.Transform = scene::Rotation(20);
  return {push, rotated, Pop()};
}

// One Builder carries the slot from step to step, so each step's outcome depends on where the mask
// was last rendered, not on the previous step's position.
TEST(ClipMaskSlots, ReusedByNumberAndWholePixelMoves) {
  Builder b;
  Uploads up;
  scene::Scene s = NewScene();
  struct Step {
    const char* name;
    float dy;
    int renders;  // Renders so far.
  };
  // The mask is first rendered at 0, and 10 is a whole-pixel move from there. 20.5 is not, so it
  // renders again and the slot now stands at 20.5. From there 10.5 is a move of -10, which needs
  // no render.
  const Step kSteps[] = {
      {"first frame renders", 0, 1},
      {"same frame again", 0, 1},
      {"moved down 10", 10, 1},
      {"moved down 10.5: re-rendered", 20.5f, 2},
      {"moved back by whole pixels", 10.5f, 2},
  };
  const scene::Image* image = nullptr;
  IRect first_area;
  for (const Step& st : kSteps) {
    s.Ops = MaskedScene(st.dy);
    b.Build(s, ImageHook(up));
    CheckFrame(b, s);
    ASSERT_EQ(b.Instances.size(), 1u) << st.name;
    EXPECT_EQ(b.Instances[0].Transform1[3], 1) << st.name;
    EXPECT_EQ(up.renders, st.renders) << st.name;
    ASSERT_EQ(b.maskSlots.size(), 1u) << st.name;
    // Re-rendering reuses the slot's image.
    if (image == nullptr) {
      image = b.maskSlots[0].image.get();
      first_area = b.maskSlots[0].area;
    }
    EXPECT_EQ(b.maskSlots[0].image.get(), image) << st.name;
  }
  // The record's area is the slot's moved by the shift: after the whole-pixel
  // move of the third step the instance's clip is 10 lower than the slot's.
  s.Ops = MaskedScene(0);
  // The slot was last rendered at 20.5, so this frame renders it anew at 0. The next frame, at 10,
  // then finds it with a shift of 10.
  b.Build(s, ImageHook(up));
  s.Ops = MaskedScene(10);
  b.Build(s, ImageHook(up));
  // Still the area for dy = 0, since a shifted reuse leaves the slot where it was.
  const IRect a = b.maskSlots[0].area;
  EXPECT_EQ(b.Instances[0].Clip, (F4{static_cast<float>(a.Min.X), static_cast<float>(a.Min.Y + 10),
                                     static_cast<float>(a.Dx()), static_cast<float>(a.Dy())}));
}

TEST(ClipMaskSlots, SharedWithinAFrame) {
  Builder b;
  Uploads up;
  scene::Scene s = NewScene();
  s.Ops = MaskedScene(0);
  const std::vector<scene::Op> again = MaskedScene(0);
  s.Ops.insert(s.Ops.end(), again.begin(), again.end());
  b.Build(s, ImageHook(up));
  CheckFrame(b, s);
  ASSERT_EQ(b.Instances.size(), 2u);
  EXPECT_EQ(b.maskSlots.size(), 1u);
  // The second push finds the slot that the first one filled a moment before, in the same frame.
  EXPECT_EQ(up.renders, 1);
  EXPECT_EQ(b.Batches.front().ClipMask, b.Batches.back().ClipMask);
}

// The slot keeps its own copy of the stops: comparing with the next frame
// must not read the stops of a scene that is gone.
TEST(ClipMaskSlots, StopsOutliveTheirScene) {
  // The scene and its stops are destroyed when the lambda returns, so the second call compares
  // against what the slot holds itself.
  auto frame = [](Builder& b, Uploads& up) {
    scene::Scene s = NewScene();
    s.Stops = {{{255, 255, 255, 255}, 0}, {{255, 255, 255, 128}, 0.5f}, {{255, 255, 255, 0}, 1}};
    scene::Op push = Push({100, 100, 200, 200});
    push.Paint = scene::kPaintStops;
    // Runs diagonally, so linearClipTexture turns it down and the only slot is that of the full
    // mask.
    push.Gradient = {100, 100, 300, 300};
    push.Stops = {0, 3};
    s.Ops = {push, Fill({120, 120, 50, 50}), Pop()};
    b.Build(s, ImageHook(up));
    CheckFrame(b, s);
    EXPECT_EQ(b.Instances.size(), 1u);
  };
  Builder b;
  Uploads up;
  frame(b, up);
  frame(b, up);
  // A painted shape can match only when Same finds it equal, so a single render shows that the
  // comparison with the stored stops succeeded.
  EXPECT_EQ(up.renders, 1);
  ASSERT_EQ(b.maskSlots.size(), 1u);
  ASSERT_EQ(b.maskSlots[0].shapes[0].Stops.size(), 3u);
  EXPECT_EQ(b.maskSlots[0].shapes[0].Stops.data(), b.maskSlots[0].stops.data());
}

// With a handle of 0 there is no mask to clip with, and drawing the op unmasked would show pixels
// outside the clip, so nothing may be emitted.
TEST(ClipMaskSlots, NoTextureDropsTheInstance) {
  Builder b;
  scene::Scene s = NewScene();
  s.Ops = MaskedScene(0);
  auto none = [](const scene::Image&) -> uint64_t { return 0; };
  b.Build(s, ImageHook(none));
  CheckFrame(b, s);
  EXPECT_TRUE(b.Instances.empty());
}

TEST(ClipMaskSlots, IdleOnesDroppedBeyondBudget) {
  const int64_t mib = 1 << 20;
  // Slots by last use; the builder is in frame 10.
  struct Slot {
    uint64_t frame;
    int64_t bytes;
  };
  struct Case {
    const char* name;
    std::vector<Slot> slots;
    int64_t budget;
    std::vector<uint64_t> kept;  // Frames of the slots left, newest first.
  };
  // In the first case the four newest idle slots use up 32 MiB and the fifth, from frame 5, takes
  // the budget to -8 MiB. With a budget of 0 even a one-byte idle slot goes, while both 64 MiB
  // slots of frame 10 stay.
  const Case kCases[] = {
      {"40 MiB idle trimmed to 32", {{5, 8 * mib}, {9, 8 * mib}, {7, 8 * mib}, {8, 8 * mib}, {6, 8 * mib}},
       32 * mib, {9, 8, 7, 6}},
      {"exactly the budget stays", {{9, 16 * mib}, {8, 16 * mib}}, 32 * mib, {9, 8}},
      {"current ones never go", {{10, 64 * mib}, {9, 1}, {10, 64 * mib}}, 0, {10, 10}},
      {"current ones do not count", {{10, 64 * mib}, {9, 1 * mib}}, 2 * mib, {10, 9}},
  };
  for (const Case& c : kCases) {
    Builder b;
    b.frame = 10;
    for (const Slot& sl : c.slots) {
      clipMaskSlot& m = b.maskSlots.emplace_back();
      m.frame = sl.frame;
      m.image = std::make_shared<scene::Image>();
      // Reserving is enough, since dropIdleMasks counts capacity rather than size. The
      // exact-budget case relies on reserve giving no more than was asked for.
      m.image->Pix.reserve(static_cast<size_t>(sl.bytes));
    }
    b.dropIdleMasks(c.budget);
    std::vector<uint64_t> got;
    for (const clipMaskSlot& m : b.maskSlots) got.push_back(m.frame);
    EXPECT_EQ(got, c.kept) << c.name;
  }
}

// A clip whose alpha fades from 255 to 0 between the two points of |g|, given as x0, y0, x1, y1.
scene::Op GradientPush(scene::Rect r, std::array<float, 4> g) {
  scene::Op op = Push(r);
  op.Paint = scene::kPaintLinear;
  op.Color = {255, 255, 255, 255};
  op.Color2 = {255, 255, 255, 0};
  op.Gradient = g;
  return op;
}

TEST(ClipMaskGradient, StripsAndFallbacks) {
  struct Case {
    const char* name;
    std::vector<scene::Op> ops;
    float mode;
    F4 clip;     // Of the last instance.
    F4 area;     // Its ClipRadii when a strip.
    int renders;
  };
  scene::Op translated = Fill({10, 10, 30, 30});
  translated.Transform = scene::Affine::Translation(5, 7);
  // For the translated op the clip becomes 100 - 5 and 50 - 7, while the strip's area stays in
  // frame coordinates. The 30-pixel corner of the clip at (90, 40) reaches to (120, 70) and so
  // into the gradient clip at (100, 50); the corner of the one at (0, 0) ends at (30, 30), well
  // clear of it.
  const Case kCases[] = {
      {"horizontal strip", {GradientPush({100, 50, 200, 80}, {100, 0, 300, 0}), Fill({120, 60, 30, 30}), Pop()},
       2, {100, 50, 200, 80}, {100, 50, 200, 80}, 1},
      {"vertical strip", {GradientPush({100, 50, 200, 80}, {0, 50, 0, 130}), Fill({120, 60, 30, 30}), Pop()},
       2, {100, 50, 200, 80}, {100, 50, 200, 80}, 1},
      // One strip per push however many ops draw under it.
      {"two fills, one strip",
       {GradientPush({100, 50, 200, 80}, {100, 0, 300, 0}), Fill({120, 60, 30, 30}), Fill({200, 60, 30, 30}), Pop()},
       2, {100, 50, 200, 80}, {100, 50, 200, 80}, 1},
      {"translated op", {GradientPush({100, 50, 200, 80}, {100, 0, 300, 0}), translated, Pop()},
       2, {95, 43, 200, 80}, {100, 50, 200, 80}, 1},
      {"diagonal: full mask", {GradientPush({100, 50, 200, 80}, {100, 50, 300, 130}), Fill({120, 60, 30, 30}), Pop()},
       1, {100, 50, 200, 80}, {}, 1},
      // A rounded clip whose corners reach into the gradient clip's pixels.
      {"rounded below: full mask",
       {Push({90, 40, 220, 100}, {30, 30, 30, 30}), GradientPush({100, 50, 200, 80}, {100, 0, 300, 0}),
        Fill({120, 60, 30, 30}), Pop(), Pop()},
       1, {100, 50, 200, 80}, {}, 1},
      {"rounded below, clear of it",
       {Push({0, 0, 600, 600}, {30, 30, 30, 30}), GradientPush({100, 50, 200, 80}, {100, 0, 300, 0}),
        Fill({120, 60, 30, 30}), Pop(), Pop()},
       2, {100, 50, 200, 80}, {100, 50, 200, 80}, 1},
  };
  for (const Case& c : kCases) {
    Builder b;
    Uploads up;
    scene::Scene s = NewScene();
    s.Ops = c.ops;
    b.Build(s, ImageHook(up));
    CheckFrame(b, s);
    ASSERT_FALSE(b.Instances.empty()) << c.name;
    const Instance& in = b.Instances.back();
    EXPECT_EQ(in.Transform1[3], c.mode) << c.name;
    EXPECT_EQ(up.renders, c.renders) << c.name;
    if (c.mode == 2) {
      EXPECT_EQ(in.Clip, c.clip) << c.name;
      EXPECT_EQ(in.ClipRadii, c.area) << c.name;
      ASSERT_EQ(b.maskSlots.size(), 1u) << c.name;
      const IRect a = b.maskSlots[0].area;
      EXPECT_TRUE(a.Dx() == 1 || a.Dy() == 1) << c.name << ": a strip of one pixel";
    } else {
      EXPECT_EQ(in.Clip, c.clip) << c.name;
    }
  }
}

}  // namespace
}  // namespace vesk::gpu
